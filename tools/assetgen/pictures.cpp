// Component pictures: one .3mp file per graphic name of config/text/components.
#include "assetgen.h"

int GenerateComponentPictures(const char*) { return 1; }
