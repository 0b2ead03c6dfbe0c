// Helpers the benchmark programs share: a wall clock, a dense test ship and a temporary
// working folder with a "saves" folder and its own error log.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/log.h"
#include "ship/placement.h"
#include "ship/ship.h"

inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A fresh ship of `blocks` blocks in whole chunks, starting away from the border; blockFor(n)
// gives the n-th block placed.
template <typename BlockFor>
void FillShipWith(Ship& ship, int blocks, BlockFor blockFor) {
  memset(&ship, 0, sizeof ship);
  InitShip(ship, 0);
  AllocateMegaChunkTable(ship);
  int placed = 0;
  for (int z = 100; placed < blocks; ++z)
    for (int y = 100; y < 200 && placed < blocks; ++y)
      for (int x = 100; x < 200 && placed < blocks; ++x, ++placed) {
        CellRef cell;
        EnsureCellLevels(ship, CellIndicesOf(x, y, z), &cell, nullptr);
        *cell.block = blockFor(placed);
      }
}

// Works in a new folder under /tmp for its lifetime, then goes back and removes it.
struct BenchFolder {
  BenchFolder() {
    char pattern[] = "/tmp/tesselcraft-bench-XXXXXX";
    path = mkdtemp(pattern);
    previous = getcwd(nullptr, 0);
    if (chdir(path.c_str()) != 0) abort();
    ErrorLogPath = "errors.txt";
    MakeDirectory("saves");
  }
  ~BenchFolder() {
    if (chdir(previous) != 0) abort();
    free(previous);
    RemoveTree(path.c_str());
  }
  std::string path;
  char* previous;
};
