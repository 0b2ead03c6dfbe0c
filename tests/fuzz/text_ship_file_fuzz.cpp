// Fuzzes the text ship file reader with its side files. The input is the ship file, then
// optionally the light-list file and the mesh-cache file, each after a line "~~side~~".
#include <string>

#include "fuzz_support.h"
#include "ship/ship.h"
#include "shipfiles/text_ship_file.h"

namespace {

const std::string SideMarker = "\n~~side~~\n";

TextShipSideBytes PartBytes(const std::string& part, bool present) {
  return TextShipSideBytes{reinterpret_cast<const uint8_t*>(part.data()), part.size(), present};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  InstallFuzzCatalogue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  int found = 0;
  size_t start = 0;
  for (; found < 2; ++found) {
    size_t at = input.find(SideMarker, start);
    if (at == std::string::npos) break;
    parts[found] = input.substr(start, at - start);
    start = at + SideMarker.size();
  }
  parts[found] = input.substr(start);
  TextShipFileBytes file{PartBytes(parts[0], true), PartBytes(parts[1], found >= 1),
                         PartBytes(parts[2], found >= 2)};

  Ship ship;
  InitEmptyShip(ship, 0);
  LoadTextShipBytes(ship, file, "fuzz input", 0, 0, 0);
  DestroyShip(ship);
  return 0;
}
