// Fuzzes the options file reader; what it read is written back and read again.
#include "core/options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  OptionsFilePath = "options";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDefaultOptions();
  // The write-back goes through the file, as the game's does; only what was read is written.
  if (LoadOptionsFromBytes(data, size) == 1 && SaveOptionsFile() == 1) LoadOptionsFile();
  return 0;
}
