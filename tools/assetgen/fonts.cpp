// The two fonts the GUI opens are TrueType files copied from Debian's DejaVu package.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "assetgen.h"

namespace {

// Copies in pieces of 64 KiB. After a short write ok stays false and && stops further writing.
bool CopyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  if (!in) return false;
  FILE* out = fopen(to.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char buffer[65536];
  size_t n;
  bool ok = true;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) ok = ok && fwrite(buffer, 1, n, out) == n;
  fclose(in);
  // fclose comes first so that it runs even after a failed write; it also flushes, so a full disk
  // may show only here.
  return (fclose(out) == 0) && ok;
}

}  // namespace

int GenerateFonts(const char* root) {
  const std::string base = std::string(root) + "/config/fonts";
  // mkdir makes one level at a time, so parents come first. Its result is ignored: a folder may
  // exist already.
  mkdir((std::string(root) + "/config").c_str(), 0775);
  mkdir(base.c_str(), 0775);
  mkdir((base + "/Short_Stack").c_str(), 0775);
  mkdir((base + "/VT323").c_str(), 0775);
  const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char* mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  if (!CopyFile(sans, base + "/Short_Stack/ShortStack-Regular.ttf") ||
      !CopyFile(mono, base + "/VT323/VT323.ttf")) {
    fprintf(stderr, "assetgen: cannot copy the DejaVu fonts (package fonts-dejavu-core)\n");
    return 0;
  }
  return 1;
}
