// assetgen ROOT: writes every generated file of the game's data tree under ROOT/config/.
#include <cstdio>

#include "assetgen.h"

int main(int argc, char** argv) {
  const char* root = argc > 1 ? argv[1] : ".";
  struct Step {
    const char* name;
    int (*run)(const char*);
  };
  const Step steps[] = {
      {"component pictures", GenerateComponentPictures},
      {"star field", GenerateStarfield},
      {"fonts", GenerateFonts},
      {"sounds", GenerateSounds},
      {"music", GenerateMusic},
      {"GUI pictures", GenerateGuiPictures},
  };
  for (const Step& step : steps) {
    if (!step.run(root)) {
      fprintf(stderr, "assetgen: %s failed\n", step.name);
      return 1;
    }
  }
  return 0;
}
