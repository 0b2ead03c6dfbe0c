// Fuzzes the language file reader against the small in-memory catalogue it names.
#include "fuzz_support.h"
#include "gui/language.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  InstallFuzzCatalogue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadLanguageFromBytes(data, size);
  for (char*& line : LanguageLines) {
    free(line);
    line = nullptr;
  }
  ClearCatalogueNames();
  return 0;
}
