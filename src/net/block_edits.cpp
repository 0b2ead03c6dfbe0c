// Networked block edits: send while connected, then edit locally.
#include "net/block_edits.h"

#include "net/client.h"
#include "ship/placement.h"

// The result of the send is not looked at, so a failed send still leaves the block placed here;
// the return value speaks only for the local edit.
int PlaceBlockNetworked(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (IsConnectedToServer()) {
    SendPlaceBlockMessage(NetworkHost, ServerPeer, ship.listIndex, x, y, z, block);
  }
  return PlaceBlock(block, x, y, z, ship);
}

int RemoveBlockNetworked(uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (IsConnectedToServer()) SendRemoveBlockMessage(NetworkHost, ServerPeer, ship.listIndex, x, y, z);
  return RemoveBlock(x, y, z, ship);
}

int SetBlockComponentNetworked(uint16_t component, uint16_t x, uint16_t y, uint16_t z, Ship& ship) {
  if (IsConnectedToServer()) {
    // The message takes the component last, while the local edit takes it first.
    SendChangeBlockMessage(NetworkHost, ServerPeer, ship.listIndex, x, y, z, component);
  }
  return SetBlockComponent(component, x, y, z, ship);
}
