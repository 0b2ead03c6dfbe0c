#include "sound/audio_file.h"

#include <sys/stat.h>

#include "core/log.h"

int IsOpenableAudioFile(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return 1;  // missing: the opener reports it as it always has
  if (!S_ISREG(info.st_mode)) {
    LogWarningFormat("Skipped audio file %s: it is not a regular file", path);
    return 0;
  }
  if (info.st_size > MaxAudioFileBytes) {
    LogWarningFormat("Skipped audio file %s: it is larger than %lld bytes", path,
                     static_cast<long long>(MaxAudioFileBytes));
    return 0;
  }
  return 1;
}
