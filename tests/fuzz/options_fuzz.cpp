// Fuzzes the options file reader; what it read is written back and read again.
#include "core/options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  OptionsFilePath = "options";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile("options", data, size);
  SetDefaultOptions();
  if (LoadOptionsFile() == 1 && SaveOptionsFile() == 1) LoadOptionsFile();
  return 0;
}
