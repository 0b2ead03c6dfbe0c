// Fuzzes the packet dispatcher as a hostile server would feed it: every input is one received
// packet, applied to a one-ship world with the small in-memory catalogue.
#include <cstring>

#include "fuzz_support.h"
#include "net/dispatcher.h"
#include "net/remote_players.h"
#include "net/server_budgets.h"
#include "ship/ship.h"

namespace {

PlayerBody FuzzBody;

// Back to one empty ship, so that no input's effects pile up into the next.
void ResetWorld() {
  for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
  free(ShipList.ships);
  ShipList.ships = static_cast<Ship*>(calloc(1, sizeof(Ship)));
  InitShip(ShipList.ships[0], 0);
  AllocateMegaChunkTable(ShipList.ships[0]);
  ShipList.count = 1;
  FuzzBody = PlayerBody{};
  ResetServerBudgets();  // the store counted for the old world goes with it
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  InstallFuzzCatalogue();
  NetworkPlayerBody = &FuzzBody;
  AllocateRemotePlayers();
  // The fuzzer runs within 2 GiB of memory: the store budget of a machine of 1 GiB keeps a
  // list of large ships inside it, where a quarter of this machine's memory would not.
  SetServerStoreBudgetBytes(256u << 20);
  ResetWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HandlePacket(data, size);
  if (ShipList.count > 8) ResetWorld();
  if (NetworkPlayerBody->shipIndex >= ShipList.count) abort();
  return 0;
}
