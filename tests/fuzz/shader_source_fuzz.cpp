// Fuzzes the shader-source reader (comments, the end byte); nothing is compiled.
#include "fuzz_support.h"
#include "render/shaders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t length = 0;
  char* text = ParseShaderSource(data, size, &length);
  if (text && strlen(text) > length) abort();  // the text must not run past its length
  free(text);
  return 0;
}
