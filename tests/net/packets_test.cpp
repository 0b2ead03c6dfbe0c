// The wire format: golden bytes of every packet the client builds or reads, the ShortString
// forms, the compression rule and the parsers' refusal of every cut packet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "net/packets.h"

namespace {

// Spells out packets by hand from little-endian pieces and holds the library's output against
// them. Packets with a builder are compared directly, while those that go through ReadBack are
// parsed and written out again, so both kinds end in one byte comparison. GoldenPackets() is the
// shared table: the layout test compares its two byte columns, and the field and prefix tests cut
// their payloads from the same rows. The string, compression and list-count cases use small inputs
// of their own, and no case needs a connection.
typedef std::vector<uint8_t> Bytes;

// Little-endian bytes of a value of some width, for writing expected packets by offset.
Bytes Le(uint64_t value, int width) {
  Bytes out;
  // The lowest byte goes first: 1234 is 0x04D2, so Le(1234, 2) gives D2 04. Width must not pass 8,
  // since a shift by 64 bits or more is undefined; higher bytes than the width asks for are
  // dropped.
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// A braced part is a list of byte values, not a count and a fill: {42, 12} adds the two bytes 42
// and 12.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The bytes all differ, so two swapped fields or a reversed 16-bit value change the output:
// material 0x0203 must appear as 03 02, component 0x0405 as 05 04.
Block SampleBlock() {
  Block block{};
  block.flags = 0x86;  // intact, facing 1, registered
  block.reserved1 = 0x11;
  block.material = 0x0203;
  block.component = 0x0405;
  block.temperature = 0x0607;
  block.reserved8[0] = 8;
  block.reserved8[1] = 9;
  block.reserved8[2] = 10;
  block.reserved8[3] = 11;
  block.reserved12[0] = 12;
  block.reserved12[1] = 13;
  return block;
}

// X is negative and too large for 32 bits, and Y has eight different bytes, so a lost sign, a
// truncation or a wrong byte order shows up in the comparison.
const int64_t X = -5000000001LL, Y = 0x0102030405060708LL, Z = 42;
const int32_t VX = -7, VY = 0x11223344, VZ = 1;

// Takes 36 bytes: three 64-bit positions, then three 32-bit velocities. It is written with Le and
// not with the library's writers, so the expected side does not depend on the code under test.
Bytes MotionBytes() {
  return Cat({Le(static_cast<uint64_t>(X), 8), Le(static_cast<uint64_t>(Y), 8), Le(Z, 8),
              Le(static_cast<uint32_t>(VX), 4), Le(static_cast<uint32_t>(VY), 4), Le(VZ, 4)});
}

// Drops the type byte. The packet must hold at least that byte, or the range would start past its
// end.
Bytes PayloadOf(const Bytes& packet) { return Bytes(packet.begin() + 1, packet.end()); }

// Parses a payload the way a receiver of its type does; true when the cursor stayed whole.
bool ParsesWhole(uint8_t type, const Bytes& payload) {
  // Looks at the cursor once, after the whole parse, so a failure in any field has to stay set
  // until then. Bytes left over are not counted against the payload here; ReadBack checks those.
  ByteCursor cursor = MakeCursor(payload.data(), payload.size());
  switch (type) {
    case ShipFilePacket: { ShipFileRecord r; ParseShipFile(&cursor, &r); break; }
    case ShipStatePacket: { ShipStateRecord r; ParseShipState(&cursor, &r); break; }
    case ChatPacket: { std::string t; ParseChat(&cursor, &t); break; }
    case LocationChangePacket: { MotionRecord r; ParseMotion(&cursor, &r); break; }
    case RemotePlayerStatePacket: { RemotePlayerStateRecord r; ParseRemotePlayerState(&cursor, &r); break; }
    case BlockPlacePacket: { BlockPlaceRecord r; ParseBlockPlace(&cursor, &r); break; }
    case BlockRemovePacket: { BlockRemoveRecord r; ParseBlockRemove(&cursor, &r); break; }
    case BlockComponentPacket: { BlockComponentRecord r; ParseBlockComponent(&cursor, &r); break; }
    case PlayerListPacket: { PlayerListRecord r; ParsePlayerList(&cursor, &r); break; }
    case ShipListPacket: { ShipListPacketRecord r; ParseShipList(&cursor, &r); break; }
    case NewShipPacket: { NewShipRecord r; ParseNewShip(&cursor, &r); break; }
    default: return true;  // no payload to read
  }
  return !cursor.failed;
}

// Keeps the field order of MotionBytes; the motion packets' read-back matches only while the two
// agree.
void WriteMotionRecord(Bytes* out, const MotionRecord& m) {
  WriteInt64(out, m.x);
  WriteInt64(out, m.y);
  WriteInt64(out, m.z);
  WriteInt32(out, m.vx);
  WriteInt32(out, m.vy);
  WriteInt32(out, m.vz);
}

// A packet that only a server sends, read by our parser and written back field by field in
// the layout's order under its named type: equal to the packet only when the type constant and
// every field the parser read are right. Empty when the parse fails or leaves bytes unread.
Bytes ReadBack(const Bytes& packet) {
  Bytes payload = PayloadOf(packet);
  ByteCursor cursor = MakeCursor(payload.data(), payload.size());
  Bytes out;
  switch (packet[0]) {
    // The payload is not parsed here, but the check after the switch still demands that nothing
    // follows the type byte.
    case KeepAlivePacket: out = {KeepAlivePacket}; break;
    case NudgePacket: out = {NudgePacket}; break;
    case LocationChangePacket: {
      MotionRecord r;
      ParseMotion(&cursor, &r);
      out = {LocationChangePacket};
      WriteMotionRecord(&out, r);
      break;
    }
    case RemotePlayerStatePacket: {
      RemotePlayerStateRecord r;
      ParseRemotePlayerState(&cursor, &r);
      out = {RemotePlayerStatePacket};
      WriteInt16(&out, static_cast<int16_t>(r.playerNumber));
      WriteMotionRecord(&out, r.motion);
      break;
    }
    case PlayerListPacket: {
      PlayerListRecord r;
      ParsePlayerList(&cursor, &r);
      out = {PlayerListPacket};
      // The count is written from its own field and the entries from the vector, so a parser that
      // lets the two disagree gives bytes that differ from the packet.
      WriteInt16(&out, r.count);
      WriteInt16(&out, r.ownNumber);
      for (const PlayerListEntry& e : r.players) {
        WriteString(&out, e.name.data(), e.name.size());
        WriteInt64(&out, e.x);
        WriteInt64(&out, e.y);
        WriteInt64(&out, e.z);
      }
      break;
    }
    case ShipListPacket: {
      ShipListPacketRecord r;
      ParseShipList(&cursor, &r);
      out = {ShipListPacket};
      WriteInt32(&out, r.count);
      // Two loops, because the wire holds all the names first and then all the motions, not one
      // ship after another.
      for (const ShipListEntry& e : r.ships) WriteString(&out, e.fileName.data(), e.fileName.size());
      for (const ShipListEntry& e : r.ships) WriteMotionRecord(&out, e.motion);
      break;
    }
    case NewShipPacket: {
      NewShipRecord r;
      ParseNewShip(&cursor, &r);
      out = {NewShipPacket};
      WriteInt32(&out, r.count);
      WriteString(&out, r.ship.fileName.data(), r.ship.fileName.size());
      WriteMotionRecord(&out, r.ship.motion);
      break;
    }
    default: return Bytes();
  }
  // An empty result can't equal a golden packet, which has at least its type byte, so a failed or
  // incomplete read surfaces as a mismatch in the layout test.
  if (cursor.failed || CursorLeft(cursor) != 0) return Bytes();
  return out;
}

// One row of the table. The name labels failures and is also how the field test finds the player
// list.
struct GoldenPacket {
  const char* name;
  Bytes built;     // what our builder gives (for a server's packet: what our parser read, written back)
  Bytes expected;  // the bytes by the wire layout
  bool read;       // a packet type the client reads
};

// The order of the rows matters: the field test takes the ship list by its index, 15, so a row
// added before it moves that index. Rows built through BuildMessagePacket need payloads of at most
// 100 bytes, as longer ones come out compressed and would not match a plain layout.
std::vector<GoldenPacket> GoldenPackets() {
  Block block = SampleBlock();
  uint8_t blockBytes[BlockBytes] = {0x86, 0x11, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06, 8, 9, 10, 11, 12, 13};
  Bytes blockField(blockBytes, blockBytes + BlockBytes);
  // The ten bytes that the three block edits share: a 32-bit ship index and three 16-bit
  // coordinates. Placing and removing follow it with a zero byte, changing with a 16-bit
  // component.
  Bytes cell = Cat({Le(3, 4), Le(1234, 2), Le(9999, 2), Le(7, 2)});
  std::vector<uint8_t> login = BuildLoginPayload("0.23.0 Demo ", "Bob");
  std::vector<uint8_t> state = BuildPlayerStatePayload(X, Y, Z, VX, VY, VZ);
  // A negative value checks the two's complement form: -2 in 16 bits is 0xFFFE, on the wire FE FF.
  std::vector<uint8_t> shortValue = BuildShortValuePayload(-2);
  std::vector<uint8_t> chatPayload;
  WriteString(&chatPayload, "hi there");
  // These go into the packet straight after the name, with no length in front of them.
  uint8_t fileBytes[] = {0x1f, 0x8b, 8, 0, 1, 2};
  // Names of different lengths put the second entry at an offset that depends on the first: the
  // entries take 26 and 27 bytes, each a length byte, the name and three 64-bit positions.
  Bytes playerList = Cat({{70}, Le(2, 2), Le(1, 2), {1}, Text("A"), Le(1, 8), Le(2, 8), Le(3, 8),
                          {2}, Text("Bo"), Le(4, 8), Le(5, 8), Le(6, 8)});
  Bytes shipList = Cat({{80}, Le(2, 4), {4}, Text("NULL"), {5}, Text("Other"), MotionBytes(),
                        MotionBytes()});
  // Carries a count of 2 but only one ship: here the count does not tell how many entries follow.
  Bytes newShip = Cat({{81}, Le(2, 4), {5}, Text("Other"), MotionBytes()});
  return {
      {"login", BuildMessagePacket(LoginPacket, login.data(), login.size()),
       Cat({{42, 12}, Text("0.23.0 Demo "), {3}, Text("Bob"), {0}}), false},
      {"player state", BuildMessagePacket(PlayerStatePacket, state.data(), state.size()),
       Cat({{50}, MotionBytes()}), false},
      {"short value", BuildMessagePacket(ShortValuePacket, shortValue.data(), shortValue.size()),
       Cat({{15}, Le(0xFFFE, 2)}), false},
      {"chat", BuildMessagePacket(ChatPacket, chatPayload.data(), chatPayload.size()),
       Cat({{45, 8}, Text("hi there")}), true},
      {"ship state", BuildShipStatePacket(3, X, Y, Z, VX, VY, VZ),
       Cat({{20}, Le(3, 4), MotionBytes()}), true},
      {"place block", BuildPlaceBlockPacket(3, 1234, 9999, 7, block), Cat({{61}, cell, {0}, blockField}),
       true},
      {"remove block", BuildRemoveBlockPacket(3, 1234, 9999, 7), Cat({{62}, cell, {0}}), true},
      {"change block", BuildChangeBlockPacket(3, 1234, 9999, 7, 0xBEEF),
       Cat({{63}, cell, Le(0xBEEF, 2)}), true},
      {"keep-alive reply", BuildKeepAliveReplyPacket(), Bytes{44}, false},
      {"ship file", BuildShipFilePacket("Ship_1", fileBytes, sizeof fileBytes),
       Cat({{12, 6}, Text("Ship_1"), Bytes(fileBytes, fileBytes + sizeof fileBytes)}), true},
      // The server's packets: what our parser reads, written back (the builder's side).
      {"keep-alive", ReadBack(Bytes{43}), Bytes{43}, true},
      {"nudge", ReadBack(Bytes{53}), Bytes{53}, true},
      {"location change", ReadBack(Cat({{51}, MotionBytes()})), Cat({{51}, MotionBytes()}), true},
      {"remote player state", ReadBack(Cat({{52}, Le(2, 2), MotionBytes()})),
       Cat({{52}, Le(2, 2), MotionBytes()}), true},
      {"player list", ReadBack(playerList), playerList, true},
      {"ship list", ReadBack(shipList), shipList, true},
      {"new ship", ReadBack(newShip), newShip, true},
  };
}

TEST(GoldenPacketTest, EveryPacketMatchesItsLayoutByteForByte) {
  for (const GoldenPacket& golden : GoldenPackets()) {
    EXPECT_EQ(golden.built, golden.expected) << golden.name;
  }
}

// By the layouts above, the sizes are 41 bytes for a ship state (1 + 4 + 36), 26 for a placed
// block (1 + 10 + 1 + 14), 12 for a removal, 13 for a component change and 37 for a player state.
// The field values don't matter, as every field has a fixed width.
TEST(GoldenPacketTest, FixedPacketsHaveTheirSizes) {
  Block block = SampleBlock();
  EXPECT_EQ(BuildShipStatePacket(0, 1, 2, 3, 4, 5, 6).size(), ShipStatePacketBytes);
  EXPECT_EQ(BuildPlaceBlockPacket(0, 1, 2, 3, block).size(), BlockPlacePacketBytes);
  EXPECT_EQ(BuildRemoveBlockPacket(0, 1, 2, 3).size(), BlockRemovePacketBytes);
  EXPECT_EQ(BuildChangeBlockPacket(0, 1, 2, 3, 4).size(), BlockComponentPacketBytes);
  std::vector<uint8_t> state = BuildPlayerStatePayload(X, Y, Z, VX, VY, VZ);
  EXPECT_EQ(BuildMessagePacket(PlayerStatePacket, state.data(), state.size()).size(), MotionPacketBytes);
}

// Checks the parsed records themselves, which the byte comparison can't do for packets that have a
// builder: there the table never runs the parser.
TEST(GoldenPacketTest, ReadPacketsGiveBackTheirFields) {
  Bytes place = BuildPlaceBlockPacket(3, 1234, 9999, 7, SampleBlock());
  Bytes payload = PayloadOf(place);
  ByteCursor cursor = MakeCursor(payload.data(), payload.size());
  BlockPlaceRecord record;
  ParseBlockPlace(&cursor, &record);
  ASSERT_FALSE(cursor.failed);
  EXPECT_EQ(record.shipIndex, 3);
  EXPECT_EQ(record.x, 1234);
  EXPECT_EQ(record.y, 9999);
  EXPECT_EQ(record.z, 7);
  // The two blocks are compared in their wire form, so the check covers exactly what
  // WriteBlockBytes sends.
  Bytes again(BlockBytes);
  WriteBlockBytes(record.block, again.data());
  Bytes original(BlockBytes);
  WriteBlockBytes(SampleBlock(), original.data());
  EXPECT_EQ(again, original);

  for (const GoldenPacket& golden : GoldenPackets()) {
    // The checks below run for this row alone, so the text must stay equal to the name in the
    // table.
    if (golden.name != std::string("player list")) continue;
    Bytes list = PayloadOf(golden.expected);
    ByteCursor c = MakeCursor(list.data(), list.size());
    PlayerListRecord players;
    ParsePlayerList(&c, &players);
    ASSERT_FALSE(c.failed);
    ASSERT_EQ(players.players.size(), 2u);
    EXPECT_EQ(players.ownNumber, 1);
    EXPECT_EQ(players.players[1].name, "Bo");
    // The very last field of the list: it comes out as 6 only if every width and name length
    // before it was read correctly.
    EXPECT_EQ(players.players[1].z, 6);
  }

  // Row 15, counted from zero, is the ship list.
  Bytes ships = PayloadOf(GoldenPackets()[15].expected);
  ByteCursor s = MakeCursor(ships.data(), ships.size());
  ShipListPacketRecord list;
  ParseShipList(&s, &list);
  ASSERT_FALSE(s.failed);
  ASSERT_EQ(list.ships.size(), 2u);
  EXPECT_EQ(list.ships[0].fileName, "NULL");
  EXPECT_EQ(list.ships[1].fileName, "Other");
  EXPECT_EQ(list.ships[1].motion.x, X);
  EXPECT_EQ(list.ships[1].motion.vy, VY);
}

// Every proper prefix of every packet the client reads fails the cursor (the ship file's own
// bytes run to the end of the packet, so only cuts inside its name fail).
TEST(GoldenPacketTest, EveryPrefixOfAReadPacketFailsCleanly) {
  for (const GoldenPacket& golden : GoldenPackets()) {
    if (!golden.read) continue;
    uint8_t type = golden.expected[0];
    Bytes payload = PayloadOf(golden.expected);
    // The uncut payload has to parse first; otherwise the failures of its prefixes would prove
    // nothing about the cuts.
    EXPECT_TRUE(ParsesWhole(type, payload)) << golden.name;
    size_t mustFailBelow = payload.size();
    // The name field is a length byte and the six letters of "Ship_1". Cuts to 0 through 6 bytes
    // must fail; at 7 the name is complete and the file part merely empty, which is not required
    // to fail.
    if (type == ShipFilePacket) mustFailBelow = 1 + 6;
    // With an empty payload there is no shorter prefix to try.
    if (type == KeepAlivePacket || type == NudgePacket) continue;
    for (size_t n = 0; n < mustFailBelow; ++n) {
      // A copy of exactly n bytes, so that the sanitizers see any read past the end.
      uint8_t* cut = static_cast<uint8_t*>(malloc(n ? n : 1));
      if (n) memcpy(cut, payload.data(), n);
      Bytes prefix(cut, cut + n);
      // The prefix holds its own copy by now, and that copy is what the parser reads.
      free(cut);
      EXPECT_FALSE(ParsesWhole(type, prefix)) << golden.name << " cut to " << n;
    }
  }
}

struct ShortStringCase {
  size_t length;
  size_t wireBytes;  // 0: refused
  // Equals the length for 1 to 255 and is 0 for the long form; the refused row doesn't use it.
  uint8_t firstByte;
};

// Lengths 1 to 255 cost one byte in front of the text. A first byte of 0 marks the long form with
// a 16-bit length after it, three bytes in all, so 256 takes 259 bytes. An empty string can't use
// the short form, as its length byte would be that marker, and so takes 3 bytes. 65536 no longer
// fits 16 bits and is refused.
TEST(ShortStringTest, LengthsTakeTheirFormsAndReadBack) {
  const ShortStringCase cases[] = {
      {0, 3, 0}, {1, 2, 1}, {255, 256, 255}, {256, 259, 0}, {65535, 65538, 0}, {65536, 0, 0},
  };
  for (const ShortStringCase& c : cases) {
    std::string text(c.length, 'q');
    // A different last letter makes a lost or shifted final byte visible, which a run of equal
    // letters would hide.
    if (c.length) text[c.length - 1] = 'z';
    std::vector<uint8_t> out;
    int written = WriteString(&out, text.data(), text.size());
    // A refusal returns 0 and must append nothing, so that no half-written string stays in the
    // buffer.
    if (c.wireBytes == 0) {
      EXPECT_EQ(written, 0) << c.length;
      EXPECT_TRUE(out.empty()) << c.length;
      continue;
    }
    ASSERT_EQ(written, 1) << c.length;
    ASSERT_EQ(out.size(), c.wireBytes) << c.length;
    EXPECT_EQ(out[0], c.firstByte) << c.length;
    EXPECT_EQ(ShortStringBytes(c.length), c.wireBytes);
    ByteCursor cursor = MakeCursor(out.data(), out.size());
    std::string back;
    ReadString(&cursor, &back);
    EXPECT_FALSE(cursor.failed) << c.length;
    EXPECT_EQ(back, text) << c.length;
    EXPECT_EQ(CursorLeft(cursor), 0u) << c.length;
  }
}

TEST(ShortStringTest, The256ByteFormStartsWithZeroThenTheLength) {
  std::string text(256, 'a');
  std::vector<uint8_t> out;
  WriteString(&out, text.data(), text.size());
  // 256 is 0x0100, so the low byte 00 comes before the high byte 01; the reverse order would swap
  // the two checks below.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0x01);
}

TEST(ShortStringTest, ALengthByteOf200ReadsTwoHundredBytes) {
  // 200 lies above 127, so a length byte taken as signed would turn negative. The 7 appended after
  // the text must stay unread: the cursor stops at 1 + 200 = 201.
  std::vector<uint8_t> data{200};
  data.insert(data.end(), 200, 'x');
  data.push_back(7);
  ByteCursor cursor = MakeCursor(data.data(), data.size());
  std::string text;
  ReadString(&cursor, &text);
  EXPECT_EQ(text.size(), 200u);
  EXPECT_EQ(cursor.position, 201u);
}

TEST(ShortStringTest, ALengthRunningPastTheEndFailsAndGivesNothing) {
  // The long form claims 65535 bytes where two are left. The old text has to be cleared as well,
  // so that a caller can't mistake it for what was read.
  std::vector<uint8_t> data{0, 0xFF, 0xFF, 'a', 'b'};
  ByteCursor cursor = MakeCursor(data.data(), data.size());
  std::string text = "old";
  ReadString(&cursor, &text);
  EXPECT_TRUE(cursor.failed);
  EXPECT_TRUE(text.empty());
}

// This form has no marker byte: the 16-bit length comes first even for a short text, so 3 is
// written as 3, 0.
TEST(ShortStringTest, TheSixteenBitFormRoundTrips) {
  std::vector<uint8_t> out;
  ASSERT_EQ(WriteString16(&out, "abc", 3), 1);
  EXPECT_EQ(out, (Bytes{3, 0, 'a', 'b', 'c'}));
  ByteCursor cursor = MakeCursor(out.data(), out.size());
  std::string back;
  ReadString16(&cursor, &back);
  EXPECT_EQ(back, "abc");
  EXPECT_FALSE(cursor.failed);
}

// The limit counts payload bytes, not letters. 99 letters and their length byte make 100, sent
// plain as 101 bytes with the type; 100 letters make 101, which is compressed, and the type
// becomes 45 + 128 = 173.
TEST(CompressionTest, A99ByteChatGoesPlainAndA100ByteOneCompressed) {
  std::vector<uint8_t> plain;
  WriteString(&plain, std::string(99, 'c').c_str());
  Bytes packet = BuildMessagePacket(ChatPacket, plain.data(), plain.size());
  EXPECT_EQ(packet[0], ChatPacket);
  EXPECT_EQ(packet.size(), 101u);

  std::vector<uint8_t> longer;
  WriteString(&longer, std::string(100, 'c').c_str());
  ASSERT_EQ(longer.size(), 101u);
  Bytes compressed = BuildMessagePacket(ChatPacket, longer.data(), longer.size());
  EXPECT_EQ(compressed[0], 173);
  // The stream inflates back to the payload.
  uLongf size = 4096;
  Bytes inflated(size);
  // The size goes in as the buffer's capacity and comes out as the inflated length, which is why
  // the buffer is trimmed to it before the comparison.
  ASSERT_EQ(uncompress(inflated.data(), &size, compressed.data() + 1, compressed.size() - 1), Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, longer);
}

// 5000 bytes are far above the limit that BuildMessagePacket applies, yet the type stays without
// the added 128. The size is the type byte, four bytes for the name "Big" with its length, and the
// raw file.
TEST(CompressionTest, DirectlyBuiltPacketsAreNeverCompressed) {
  std::vector<uint8_t> big(5000, 'x');
  Bytes file = BuildShipFilePacket("Big", big.data(), big.size());
  EXPECT_EQ(file[0], ShipFilePacket);
  EXPECT_EQ(file.size(), 1 + 4 + big.size());
}

// As a signed 32-bit count, 0xFFFFFFFF is -1; zero ships are refused too. The last ship case
// claims three ships but brings the name and motion of one. No entry may be left in the record
// after a refusal.
TEST(PacketParserTest, ListCountsBeyondTheBytesOrTheCapAreRefusedBeforeReserving) {
  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"negative ships", Cat({Le(0xFFFFFFFF, 4)})},
      {"no ships", Cat({Le(0, 4)})},
      {"huge ships", Cat({Le(0x7FFFFFFF, 4), {4}, Text("NULL")})},
      {"more ships than bytes", Cat({Le(3, 4), {4}, Text("NULL"), MotionBytes()})},
  };
  for (const Case& c : cases) {
    ByteCursor cursor = MakeCursor(c.payload.data(), c.payload.size());
    ShipListPacketRecord record;
    ParseShipList(&cursor, &record);
    EXPECT_TRUE(cursor.failed) << c.name;
    EXPECT_TRUE(record.ships.empty()) << c.name;
  }
  // The player count has 16 bits, so 0xFFFF is -1 when read as signed.
  Bytes players = Cat({Le(0xFFFF, 2), Le(0, 2)});
  ByteCursor cursor = MakeCursor(players.data(), players.size());
  PlayerListRecord record;
  ParsePlayerList(&cursor, &record);
  EXPECT_TRUE(cursor.failed);
  // Claims 30000 players but holds a single entry of 26 bytes: a length byte, one letter and 24
  // zero bytes for the three positions.
  Bytes many = Cat({Le(30000, 2), Le(0, 2), {1}, Text("A"), Bytes(24, 0)});
  // A new cursor is needed because the last one has failed; the record is reused on purpose of the
  // check that it ends up without players.
  cursor = MakeCursor(many.data(), many.size());
  ParsePlayerList(&cursor, &record);
  EXPECT_TRUE(cursor.failed);
  EXPECT_TRUE(record.players.empty());
}

}  // namespace
