// Fuzzes the packet readers: the first byte picks the packet type, the rest is its payload,
// read by that type's parser (and, for chat, by the message log).
#include <string>

#include "fuzz_support.h"
#include "net/message_log.h"
#include "net/packets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* payload = data + 1;
  size_t length = size - 1;
  ByteCursor cursor = MakeCursor(payload, length);
  switch (data[0] % 12) {
    case 0: { ShipFileRecord r; ParseShipFile(&cursor, &r); break; }
    case 1: { ShipStateRecord r; ParseShipState(&cursor, &r); break; }
    case 2: AddChatLine(payload, length); break;
    case 3: { MotionRecord r; ParseMotion(&cursor, &r); break; }
    case 4: { RemotePlayerStateRecord r; ParseRemotePlayerState(&cursor, &r); break; }
    case 5: { BlockPlaceRecord r; ParseBlockPlace(&cursor, &r); break; }
    case 6: { BlockRemoveRecord r; ParseBlockRemove(&cursor, &r); break; }
    case 7: { BlockComponentRecord r; ParseBlockComponent(&cursor, &r); break; }
    case 8: { PlayerListRecord r; ParsePlayerList(&cursor, &r); break; }
    case 9: { ShipListPacketRecord r; ParseShipList(&cursor, &r); break; }
    case 10: { NewShipRecord r; ParseNewShip(&cursor, &r); break; }
    default: { std::string t; ReadString16(&cursor, &t); break; }
  }
  if (cursor.position > cursor.length) abort();
  return 0;
}
