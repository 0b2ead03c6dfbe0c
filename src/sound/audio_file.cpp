#include "sound/audio_file.h"

#include <sys/stat.h>

#include "core/file_bytes.h"
#include "core/log.h"

uint64_t SongFileCapBytes() { return MachineFileCapBytes(); }

uint64_t SoundFileCapBytes() { return MachineFileCapBytes() / 16; }

int IsOpenableAudioFile(const char* path, uint64_t maxBytes) {
  struct stat info;
  if (stat(path, &info) != 0) return 1;  // missing: the opener reports it as it always has
  // The same rule as every other file the game reads; only the check is by path, since the
  // sound library opens the file itself.
  const FileRefusal refusal = CheckReadableFile(info, maxBytes);
  if (refusal == FileAccepted) return 1;
  char why[96];
  LogWarningFormat("Skipped audio file %s: %s", path, DescribeFileRefusal(refusal, maxBytes, why, sizeof why));
  return 0;
}
