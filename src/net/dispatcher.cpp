// The packet dispatcher and its handlers.
#include "net/dispatcher.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/file_write.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "net/client.h"
#include "net/message_log.h"
#include "net/packets.h"
#include "net/remote_players.h"
#include "net/server_budgets.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"
#include "ship/stored_block.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_choice.h"
#include "shipfiles/ship_file_io.h"

PlayerBody* NetworkPlayerBody = nullptr;
std::atomic<uint8_t> AwaitingServerSync{0};
std::atomic<uint64_t> PacketsHandled{0};
std::atomic<uint64_t> PacketsDropped{0};
std::atomic<double> LastShipListWorldMutexSeconds{0.0};

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Positions are 64-bit and wrap rather than overflow.
int64_t WrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Blocks from a ship's position to a point, as the renderer and the movement use them.
float RelativeBlocks(int64_t position, int64_t shipPosition) {
  return static_cast<float>(WrappingSub(position, shipPosition)) / 10000.0f;
}

// The current ship's position, or zeros when the player or the ship list has none.
void CurrentShipPosition(int64_t* x, int64_t* y, int64_t* z) {
  *x = *y = *z = 0;
  if (!NetworkPlayerBody || !ShipList.ships) return;
  uint16_t index = NetworkPlayerBody->shipIndex;
  if (index >= ShipList.count) return;
  const Ship& ship = ShipList.ships[index];
  *x = ship.posX;
  *y = ship.posY;
  *z = ship.posZ;
}

bool IsListedShipIndex(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(ShipList.count) && ShipList.ships) return true;
  LogError("Non-existant ship specified.");
  return false;
}

bool IsCellInGrid(uint16_t x, uint16_t y, uint16_t z) {
  if (IsInsideGrid(x, y, z)) return true;
  LogError("Block edit from the server refused: the cell is outside the grid");
  return false;
}

bool IsKnownComponent(uint16_t component) {
  if (IsBlockComponentIndex(component)) return true;
  LogError("Block edit from the server refused: unknown component");
  return false;
}

// A block from the server obeys the rule every ship file loader applies to stored blocks.
bool IsPlaceableBlock(const Block& block) {
  switch (CheckStoredBlock(block)) {
    case StoredBlockSound:
      return true;
    case StoredBlockNoMaterial:
      LogError("Block edit from the server refused: unknown material");
      return false;
    case StoredBlockNoComponent:
      IsKnownComponent(block.component);  // logs the component's refusal line
      return false;
    case StoredBlockBadState:
    case StoredBlockBadFacing:
      break;
  }
  LogError("Block edit from the server refused: state or facing out of range");
  return false;
}

// The path of a ship file a server names, or empty when the name may not become a path.
std::string ShipFilePathOf(const std::string& name) {
  if (!IsDownloadableShipName(name.c_str(), name.size())) return std::string();
  return "saves/" + name + ".hvb";
}

// The file a write of path lands on, named from the root: the end of its links (which need not
// exist yet) in its folder with that folder's own links resolved. Empty when that cannot be
// told: the links go round, or the folder is not there (so no write lands in it either).
std::string ResolvedWriteTarget(const std::string& path) {
  const std::string target = WriteTargetOf(path.c_str());
  if (target.empty()) return target;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  char* resolved = realpath(folder.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string whole = std::string(resolved) + "/" + target.substr(slash == std::string::npos ? 0 : slash + 1);
  free(resolved);
  return whole;
}

// Whether writing path would write a file that one of the player's own save names is or leads
// to: the same file (device and inode, links followed, so also a hard link to it), or the same
// place a write through either's links would land on, existing or not yet.
bool LeadsToPlayerShipFile(const std::string& path) {
  struct stat info, own;
  const bool exists = stat(path.c_str(), &info) == 0;
  const std::string target = ResolvedWriteTarget(path);
  const std::string base = std::string("saves/") + PlayerShipFileName;
  for (int n = -1; n <= MaxRedirectedSaveNames; ++n) {
    const std::string name = n < 0 ? base : n == 0 ? base + ".new" : base + ".new." + std::to_string(n);
    const std::string ownPath = name + ".hvb";
    if (exists && stat(ownPath.c_str(), &own) == 0 && own.st_dev == info.st_dev && own.st_ino == info.st_ino) {
      return true;
    }
    if (!target.empty() && ResolvedWriteTarget(ownPath) == target) return true;
  }
  return false;
}

// Where a ship the server names comes from, and how its lines call it.
enum class NamedShipSource : uint8_t { ShipList, NewShip };

struct NamedShipLines {
  const char* noun;
  const char* readsPassed;  // the ship's path, then the allowance in MiB
};

const NamedShipLines& LinesOf(NamedShipSource source) {
  static const NamedShipLines lines[] = {
      {"Listed ship", "Listed ship not loaded: %s: the list's ship files passed the %.0f MiB one list may read"},
      {"New ship",
       "New ship not loaded: %s: the ship files of the last ship list and the new ships after it passed the "
       "%.0f MiB they may read"},
  };
  return lines[source == NamedShipSource::ShipList ? 0 : 1];
}

// Whether the file at path (its status: info, when it is a regular file) may be read within
// what is left of the allowance of ship file reads: 1, or 0 after one line when its size alone
// says it cannot (a gzip stream never holds much more than its data), so it is refused before
// any of it is inflated.
int FileMayFitReads(const std::string& path, const struct stat* info, size_t left, const char* noun) {
  if (!info) return 1;  // the reader says why
  const uint64_t size = static_cast<uint64_t>(info->st_size);
  if (size <= GzFileCapBytes(left)) return 1;
  if (PacketMayLog(path.size() + 200)) {
    LogWarningFormat("%s not loaded: %s: its file of %.2f MiB cannot inflate within the %.2f MiB left of what the "
                     "ship files of a ship list and the new ships after it may read",
                     noun, path.c_str(), static_cast<double>(size) / (1024.0 * 1024.0),
                     static_cast<double>(left) / (1024.0 * 1024.0));
  }
  return 0;
}

// A fresh ship record for a ship the server names: prepared and, unless a list names it "NULL"
// or the name is unusable, loaded from saves/ when its store fits the budgets (listTotal: the
// store of the server's ships beside it) and the ship list and the new ships after it have not
// read their allowance of files. A file whose store was measured before and cannot fit is
// refused unread; the read of a file the store refuses counts against the allowance of refused
// reads, so it does not shut out the ships after it that fit. A ship gets its tables only once
// it holds blocks, so an empty one costs its record. The store the ship holds afterwards.
size_t PrepareNamedShip(Ship& ship, int32_t index, const ShipListEntry& entry, NamedShipSource source,
                        size_t listTotal) {
  memset(&ship, 0, sizeof ship);
  InitShip(ship, index);
  free(ship.fileName);
  std::string shown = DisplayableText(entry.fileName.data(), entry.fileName.size());
  ship.fileName = CopyString(shown.c_str());
  ship.posX = entry.motion.x;
  ship.posY = entry.motion.y;
  ship.posZ = entry.motion.z;
  ship.velX = entry.motion.vx;
  ship.velY = entry.motion.vy;
  ship.velZ = entry.motion.vz;
  const NamedShipLines& lines = LinesOf(source);
  if (source == NamedShipSource::ShipList && entry.fileName == "NULL") return 0;
  std::string path = ShipFilePathOf(entry.fileName);
  if (path.empty()) {
    if (PacketMayLog(80)) LogWarningFormat("%s not loaded: its name is not a usable file name", lines.noun);
    return 0;
  }
  if (ServerFileRefused(entry.fileName)) {
    // What saves/ holds under the name is older than what the server sent.
    if (PacketMayLog(path.size() + 80)) {
      LogWarningFormat("%s not loaded: its file %s from the server was refused this run", lines.noun, path.c_str());
    }
    return 0;
  }
  const size_t budget = ServerStoreBudgetBytes();
  const size_t room = listTotal < budget ? budget - listTotal : 0;
  // The ship is not in the list yet: it holds nothing before its load.
  std::string what = std::string("Loading ") + (source == NamedShipSource::ShipList ? "listed" : "new") +
                     " ship " + path;
  struct stat info;
  const bool regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  MeasuredShipFile measured;
  if (regular && FindMeasuredShipFile(info, &measured) && measured.bytes > room) {
    StoreFitsBudget(measured.bytes, measured.exact, listTotal, what.c_str());
    return 0;
  }
  const size_t left = ShipFileReadBytesLeft();
  if (left == 0) {
    if (PacketMayLog(path.size() + 160)) {
      LogWarningFormat(lines.readsPassed, path.c_str(),
                       static_cast<double>(ShipFileReadAllowanceBytes()) / (1024.0 * 1024.0));
    }
    return 0;
  }
  if (!FileMayFitReads(path, regular ? &info : nullptr, left, lines.noun)) return 0;
  if (PacketMayLog(path.size() + 24)) LogInfoString("Loading Ship:", path.c_str());
  // The reader and the damaged-stream rule of the player's own ship: a file cut or damaged
  // gives the records before the damage.
  std::vector<uint8_t> image;
  int read = ReadGzFile(path.c_str(), MaxShipFileBytes, &image);
  if (read == 0) return 0;  // a missing or unreadable file: the ship stays empty, as before
  size_t store = ShipImageStoreBytes(image.data(), image.size(), room);
  if (regular) NoteMeasuredShipFile(info, MeasuredShipFile{store, store <= room});
  if (!StoreFitsBudget(store, store <= room, listTotal, what.c_str())) {
    CountRefusedShipFileRead(image.size());
    return 0;
  }
  CountShipFileRead(image.size());
  ShipFileReport report;
  const ShipFileExtent extent = read == 2 ? ShipBytesUpToDamage : ShipBytesWhole;
  if (ApplyShipFileBytes(ship, image.data(), image.size(), ShipReadBlocks, extent, path.c_str(), &report)) {
    RebuildDerivedShipData(ship);
  }
  return MeasureShipStore(ship);
}

// A ship file from the server that is not written goes on the list of files refused this run,
// so that no list loads an older file of its name. A name longer than any a list may load is
// left off: it could only fill the list.
void NoteRefusedDownload(const std::string& name) {
  if (name.size() <= MaxDownloadNameBytes) NoteServerFileRefused(name);
}

// The first count bytes of a zlib stream, or fewer when it ends or breaks before them.
void InflateFront(const uint8_t* data, size_t length, size_t count, std::vector<uint8_t>* out) {
  out->assign(count, 0);
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) {
    out->clear();
    return;
  }
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(std::min<size_t>(length, UINT32_MAX));
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(count);
  inflate(&stream, Z_SYNC_FLUSH);
  out->resize(static_cast<size_t>(stream.total_out));
  inflateEnd(&stream);
}

// A compressed ship file that does not inflate within its cap is refused like any other: the
// name at its front is inflated alone (none of the rest) and noted.
void NoteRefusedCompressedShipFile(const uint8_t* data, size_t length) {
  std::vector<uint8_t> front;
  InflateFront(data, length, 1 + MaxDownloadNameBytes, &front);
  ByteCursor cursor = MakeCursor(front.data(), front.size());
  ShipFileRecord file;
  ParseShipFile(&cursor, &file);
  if (!cursor.failed) NoteRefusedDownload(file.name);
}

void DestroyShips(Ship* ships, int count) {
  if (!ships) return;
  for (int i = 0; i < count; ++i) DestroyShip(ships[i]);
  free(ships);
}

void KeepCurrentShipInRange() {
  if (NetworkPlayerBody && NetworkPlayerBody->shipIndex >= ShipList.count) {
    NetworkPlayerBody->shipIndex = 0;
  }
}

void HandleNudge(ByteCursor*) { ReportNudge(); }

// The one table of what a server may send: type, name for the log, least payload, handler.
const PacketKind PacketKinds[] = {
    {ShipFilePacket, "ship file", 2, ReceiveShipFile},
    {ShipStatePacket, "ship state", ShipStatePacketBytes - 1, ReceiveShipState},
    {KeepAlivePacket, "keep-alive", 0, AnswerKeepAlive},
    {ChatPacket, "chat", 0, ReceiveChat},
    {LocationChangePacket, "location change", MotionPacketBytes - 1, ReceiveLocationChange},
    {RemotePlayerStatePacket, "remote player state", RemotePlayerStatePacketBytes - 1,
     ReceivePlayerState},
    {NudgePacket, "nudge", 0, HandleNudge},
    {BlockPlacePacket, "block place", BlockPlacePacketBytes - 1, ApplyPlaceBlockMessage},
    {BlockRemovePacket, "block remove", BlockRemovePacketBytes - 1, ApplyRemoveBlockMessage},
    {BlockComponentPacket, "block component", BlockComponentPacketBytes - 1, ApplyChangeBlockMessage},
    {PlayerListPacket, "player list", 4, ReceivePlayerList},
    {ShipListPacket, "ship list", 4, ReceiveShipList},
    {NewShipPacket, "new ship", 4 + 2 + 36, ReceiveNewShip},
};

}  // namespace

int32_t SpeedOfVelocity(int32_t vx, int32_t vy, int32_t vz) {
  int64_t sum = std::llabs(static_cast<int64_t>(vx)) + std::llabs(static_cast<int64_t>(vy)) +
                std::llabs(static_cast<int64_t>(vz));
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

bool IsDownloadableShipName(const char* name, size_t length) {
  if (!name || strlen(name) != length) return false;  // a NUL inside the name
  if (!IsShipFileName(name, MaxDownloadNameBytes)) return false;
  return !IsPlayerShipFileName(name);
}

const PacketKind* FindPacketKind(uint8_t type) {
  for (const PacketKind& kind : PacketKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

namespace {

// Runs a whole zlib stream through inflate. With out null the bytes are only counted (through a
// small scratch buffer); counting stops at cap + 1. The inflated size, or -1 for a damaged or
// cut stream.
long long InflateStream(const uint8_t* data, size_t length, size_t cap, uint8_t* out) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return -1;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  uint8_t scratch[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    size_t produced = static_cast<size_t>(stream.total_out);
    if (out) {
      stream.next_out = out + produced;
      stream.avail_out = static_cast<uInt>(cap - produced);
    } else {
      if (produced > cap) break;
      stream.next_out = scratch;
      stream.avail_out = sizeof scratch;
    }
    result = inflate(&stream, Z_NO_FLUSH);
    // No progress means the stream wants input it does not have, or room it may not get.
    if (result == Z_BUF_ERROR || (result == Z_OK && stream.total_out == produced)) break;
  }
  long long total = static_cast<long long>(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? total : -1;
}

}  // namespace

// Counted first, then inflated into a buffer of its exact size: a stream that would pass the
// cap is refused before anything of its size is allocated.
int InflateCapped(const uint8_t* data, size_t length, size_t cap, std::vector<uint8_t>* out) {
  out->clear();
  if (!data || length == 0 || length > UINT32_MAX || cap > UINT32_MAX) return 0;
  long long size = InflateStream(data, length, cap, nullptr);
  if (size < 0 || static_cast<unsigned long long>(size) > cap) return 0;
  if (size == 0) return 1;
  out->resize(static_cast<size_t>(size));
  if (InflateStream(data, length, static_cast<size_t>(size), out->data()) != size) {
    out->clear();
    return 0;
  }
  return 1;
}

int HandlePacket(const uint8_t* data, size_t length) {
  PacketsHandled.fetch_add(1);
  if (!data || length == 0) {
    PacketsDropped.fetch_add(1);
    LogWarning("Dropped an empty packet from the server.");
    return 0;
  }
  uint8_t type = data[0];
  bool compressed = type >= 129;
  if (compressed) type = static_cast<uint8_t>(type - CompressedTypeFlag);
  const PacketKind* kind = FindPacketKind(type);
  if (!kind) {
    PacketsDropped.fetch_add(1);
    LogWarning("Unknown packet type received.");
    return 0;
  }
  const uint8_t* payload = data + 1;
  size_t payloadLength = length - 1;
  std::vector<uint8_t> inflated;
  if (compressed) {
    size_t cap = type == ShipFilePacket   ? MaxInflatedShipFileBytes
                 : type == ShipListPacket ? MaxInflatedShipListBytes
                 : type == PlayerListPacket ? MaxInflatedPlayerListBytes
                                            : MaxInflatedPacketBytes;
    if (!InflateCapped(payload, payloadLength, cap, &inflated)) {
      if (type == ShipFilePacket) NoteRefusedCompressedShipFile(payload, payloadLength);
      PacketsDropped.fetch_add(1);
      LogWarningFormat("Dropped a %s packet from the server: it does not inflate within %zu bytes",
                       kind->name, cap);
      return 0;
    }
    payload = inflated.data();
    payloadLength = inflated.size();
  }
  ByteCursor cursor = MakeCursor(payload, payloadLength);
  StartPacketLog(kind->name);
  if (payloadLength >= kind->minimumLength) kind->handler(&cursor);
  if (payloadLength < kind->minimumLength || cursor.failed) {
    PacketsDropped.fetch_add(1);
    LogWarningFormat("Dropped a %s packet from the server: %zu bytes are short or damaged",
                     kind->name, payloadLength);
    return 0;
  }
  return 1;
}

void ServiceNetwork() {
  if (!IsConnectedToServer()) return;
  for (int handled = 0; handled < MaxEventsPerServiceStep; ++handled) {
    ENetEvent event;
    LockMutex(&NetworkMutex);
    ENetHost* host = NetworkHost.load();
    int got = host ? enet_host_service(host, &event, 1) : 0;
    if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) {
      Options.ConnectedToServer = 0;
      if (ServerPeer.load() == event.peer) ServerPeer = nullptr;
    }
    UnlockMutex(&NetworkMutex);
    if (got <= 0) {
      if (got < 0) LogWarning("The network service failed.");
      return;
    }
    // The packet belongs to us now; it is handled outside the network's lock, since the
    // handlers take the world's locks and may send.
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      HandlePacket(event.packet->data, event.packet->dataLength);
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      ReplaceNewestMessageLines(DisconnectNotice, DisconnectNoticeLines);
      LogWarning("Disconnected from the server.");
      return;
    } else {
      LogWarning("Unknown Enet event occurred.");
    }
  }
}

// --- Handlers ---------------------------------------------------------------------------

void ReceiveChat(ByteCursor* payload) {
  // Every chat packet becomes a line: one whose text cannot be read becomes "Error".
  AddChatLine(payload->data + payload->position, CursorLeft(*payload));
  SkipBytes(payload, CursorLeft(*payload));
}

void AnswerKeepAlive(ByteCursor*) { SendKeepAliveReply(); }

void ReportNudge() { LogInfo("Server nudged our location. Are we cheating or lagging?"); }

void ReceiveShipFile(ByteCursor* payload) {
  ShipFileRecord file;
  ParseShipFile(payload, &file);
  if (payload->failed) return;
  std::string path = ShipFilePathOf(file.name);
  if (path.empty()) {
    if (file.name.size() == strlen(file.name.c_str()) && IsPlayerShipFileName(file.name.c_str())) {
      LogWarningFormat("Ship file from the server refused: %s is the name of one of the player's own ship files",
                       file.name.c_str());
    } else {
      LogWarning("Ship file from the server refused: its name is not a usable file name");
    }
    NoteRefusedDownload(file.name);
    return;
  }
  if (file.length > MaxNetworkShipFileBytes) {
    LogWarning("Ship file from the server refused: it is too large");
    NoteRefusedDownload(file.name);
    return;
  }
  if (!SavesFitBudget(file.length)) {
    NoteRefusedDownload(file.name);
    return;
  }
  if (LeadsToPlayerShipFile(path)) {
    LogWarningFormat("Ship file from the server refused: %s is, or leads to, one of the player's own ship files",
                     path.c_str());
    NoteRefusedDownload(file.name);
    return;
  }
  char line[160];
  snprintf(line, sizeof line, "Downloading ship %.127s ", file.name.c_str());
  AddMessageLine(line);
  if (!EnsureFolderOf(path.c_str()) || !WriteFileWhole(path.c_str(), file.data, file.length)) {
    LogError("Error writing ship file");
    NoteRefusedDownload(file.name);
    return;
  }
  NoteServerFileWritten(file.name);
}

void ReceiveShipState(ByteCursor* payload) {
  ShipStateRecord state;
  ParseShipState(payload, &state);
  if (payload->failed || !IsListedShipIndex(state.shipIndex)) return;
  LockMutex(&MovementMutex);
  Ship& ship = ShipList.ships[state.shipIndex];
  ship.posX = state.motion.x;
  ship.posY = state.motion.y;
  ship.posZ = state.motion.z;
  ship.velX = state.motion.vx;
  ship.velY = state.motion.vy;
  ship.velZ = state.motion.vz;
  UnlockMutex(&MovementMutex);
}

void ReceiveLocationChange(ByteCursor* payload) {
  MotionRecord motion;
  ParseMotion(payload, &motion);
  if (payload->failed) return;
  LogInfo("Server asked us to change location. Changing.");
  if (!NetworkPlayerBody) return;
  LockMutex(&MovementMutex);
  PlayerBody& body = *NetworkPlayerBody;
  body.x = motion.x;
  body.y = motion.y;
  body.z = motion.z;
  body.vx = motion.vx;
  body.vy = motion.vy;
  body.vz = motion.vz;
  body.speed = SpeedOfVelocity(motion.vx, motion.vy, motion.vz);
  UnlockMutex(&MovementMutex);
}

uint16_t ReadPlayerNumber(ByteCursor* payload) {
  uint16_t number = ReadU16(payload);
  if (payload->failed) return 0;
  LockMutex(&RemotePlayersMutex);
  bool listed = number < static_cast<uint16_t>(RemotePlayerCount > 0 ? RemotePlayerCount : 0);
  UnlockMutex(&RemotePlayersMutex);
  if (listed) return number;
  LogError("Player number wrong.");
  return 0;
}

void ReceivePlayerState(ByteCursor* payload) {
  RemotePlayerStateRecord state;
  ParseRemotePlayerState(payload, &state);
  if (payload->failed) return;
  int64_t sx, sy, sz;
  CurrentShipPosition(&sx, &sy, &sz);
  LockMutex(&RemotePlayersMutex);
  bool listed = RemotePlayers && state.playerNumber < RemotePlayerCount;
  if (listed) {
    PlayerBody& body = RemotePlayers[state.playerNumber];
    body.x = state.motion.x;
    body.y = state.motion.y;
    body.z = state.motion.z;
    body.vx = state.motion.vx;
    body.vy = state.motion.vy;
    body.vz = state.motion.vz;
    body.relX = RelativeBlocks(body.x, sx);
    body.relY = RelativeBlocks(body.y, sy);
    body.relZ = RelativeBlocks(body.z, sz);
  }
  UnlockMutex(&RemotePlayersMutex);
  if (!listed) LogError("Player number wrong");
}

void ReceivePlayerList(ByteCursor* payload) {
  // A negative count has its own line; the packet is then refused whole.
  if (CursorLeft(*payload) >= 2 && static_cast<int16_t>(LoadU16(payload->data + payload->position)) < 0) {
    LogError("Bad number of players from server.");
    SkipBytes(payload, CursorLeft(*payload));
    return;
  }
  PlayerListRecord list;
  ParsePlayerList(payload, &list);
  if (payload->failed) return;
  int64_t sx, sy, sz;
  CurrentShipPosition(&sx, &sy, &sz);
  std::vector<PlayerBody> bodies;
  std::vector<std::string> oldNames;
  CopyRemotePlayers(&bodies, &oldNames, nullptr);
  size_t kept = bodies.size();
  bodies.resize(list.players.size());
  std::vector<std::string> names(list.players.size());
  LogInfo("Got new player list:");
  int cut = 0;
  for (size_t i = 0; i < list.players.size(); ++i) {
    const PlayerListEntry& entry = list.players[i];
    PlayerBody& body = bodies[i];
    if (i >= kept) body = PlayerBody{};  // velocities of listed players stay as they were
    size_t length = entry.name.size();
    if (length > MaxPlayerNameBytes) {
      length = MaxPlayerNameBytes;
      ++cut;
    }
    names[i] = DisplayableText(entry.name.data(), length);
    body.name = const_cast<char*>(names[i].c_str());
    body.x = entry.x;
    body.y = entry.y;
    body.z = entry.z;
    body.relX = RelativeBlocks(entry.x, sx);
    body.relY = RelativeBlocks(entry.y, sy);
    body.relZ = RelativeBlocks(entry.z, sz);
    if (PacketMayLog(names[i].size() + 12)) LogInfoString("\t", names[i].c_str());
  }
  if (cut > 0) {
    LogWarningFormat(
        "Player list from the server: %d names were cut to the %zu bytes a player name may have", cut,
        MaxPlayerNameBytes);
  }
  if (!ReplaceRemotePlayers(bodies.data(), list.count, list.ownNumber)) {
    LogError("The player list could not be stored.");
  }
}

void ReceiveShipList(ByteCursor* payload) {
  // A list longer than its 16-bit count can hold has its own line; the packet is then refused.
  int32_t announced = static_cast<int32_t>(LoadU32(payload->data + payload->position));
  if (announced > MaxNetworkShips) {
    LogWarningFormat("Ship list from the server refused: %d ships, more than the %d a list can count",
                     announced, MaxNetworkShips);
    SkipBytes(payload, CursorLeft(*payload));
    return;
  }
  ShipListPacketRecord list;
  ParseShipList(payload, &list);
  if (payload->failed) return;
  printf("Recieving list of %i ships. \n", list.count);
  fflush(stdout);
  AddMessageLine("Loading Ships");
  // The new list is built aside, so the world is locked only for the swap. Its ships' store
  // replaces the old list's, so it is counted against the budgets on its own.
  Ship* ships = static_cast<Ship*>(calloc(static_cast<size_t>(list.count), sizeof(Ship)));
  std::vector<size_t> store(static_cast<size_t>(list.count), 0);
  if (!ships) {
    LogError("No memory for the ship list from the server.");
    return;
  }
  // The list's ships replace every ship read before it: its reads start the allowance afresh.
  StartShipFileReads();
  size_t listTotal = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    store[i] = PrepareNamedShip(ships[i], i, list.ships[i], NamedShipSource::ShipList, listTotal);
    listTotal += store[i];
  }
  LockMutex(&WorldMutex);
  LockMutex(&MovementMutex);
  double start = SteadySeconds();
  Ship* old = ShipList.ships;
  int oldCount = ShipList.count;
  ShipList.ships = ships;
  ShipList.count = static_cast<uint16_t>(list.count);
  KeepCurrentShipInRange();
  LastShipListWorldMutexSeconds = SteadySeconds() - start;
  UnlockMutex(&MovementMutex);
  UnlockMutex(&WorldMutex);
  SetServerShipStore(store.data(), list.count);
  DestroyShips(old, oldCount);
  AwaitingServerSync = 0;
  AddMessageLine("Server Sync Complete!");
}

void ReceiveNewShip(ByteCursor* payload) {
  NewShipRecord record;
  ParseNewShip(payload, &record);
  if (payload->failed) return;
  int count = ShipList.count;
  if (record.count != count + 1) {
    printf("NNOS: %i %i \n", record.count, count);
    fflush(stdout);
    LogError("We've lost a ship somewhere. Networking is unlikely to go well.");
    return;
  }
  if (record.count > MaxNetworkShips) {
    LogWarningFormat(
        "New ship from the server refused: the list would hold %d ships, more than the %d it can count",
        record.count, MaxNetworkShips);
    return;
  }
  Ship fresh;
  // The count follows the list as it stands before the ship is added; its file is read within
  // what the list and the new ships before it left of their allowance.
  size_t store = PrepareNamedShip(fresh, count, record.ship, NamedShipSource::NewShip, ServerStoreBytes());
  LockMutex(&WorldMutex);
  LockMutex(&MovementMutex);
  Ship* grown = static_cast<Ship*>(
      realloc(ShipList.ships, static_cast<size_t>(count + 1) * sizeof(Ship)));
  if (grown) {
    grown[count] = fresh;
    ShipList.ships = grown;
    ShipList.count = static_cast<uint16_t>(count + 1);
  }
  UnlockMutex(&MovementMutex);
  UnlockMutex(&WorldMutex);
  if (!grown) {
    DestroyShip(fresh);
    LogError("No memory for the new ship from the server.");
    return;
  }
  NoteServerShipAppended(store);
}

void ApplyPlaceBlockMessage(ByteCursor* payload) {
  BlockPlaceRecord edit;
  ParseBlockPlace(payload, &edit);
  if (payload->failed || !IsListedShipIndex(edit.shipIndex)) return;
  if (!IsCellInGrid(edit.x, edit.y, edit.z) || !IsPlaceableBlock(edit.block)) return;
  Ship& ship = ShipList.ships[edit.shipIndex];
  LockMutex(&WorldMutex);
  size_t more = StoreBytesToPlace(ship, edit.x, edit.y, edit.z);
  UnlockMutex(&WorldMutex);
  if (more > 0 && !StoreFitsBudget(more, true, ServerStoreBytes(), "Block edit from the server")) {
    return;
  }
  PlaceBlock(edit.block, edit.x, edit.y, edit.z, ship);
  AddServerShipStore(edit.shipIndex, more);
}

void ApplyRemoveBlockMessage(ByteCursor* payload) {
  BlockRemoveRecord edit;
  ParseBlockRemove(payload, &edit);
  if (payload->failed || !IsListedShipIndex(edit.shipIndex)) return;
  if (!IsCellInGrid(edit.x, edit.y, edit.z)) return;
  RemoveBlock(edit.x, edit.y, edit.z, ShipList.ships[edit.shipIndex]);
}

void ApplyChangeBlockMessage(ByteCursor* payload) {
  BlockComponentRecord edit;
  ParseBlockComponent(payload, &edit);
  if (payload->failed || !IsListedShipIndex(edit.shipIndex)) return;
  if (!IsCellInGrid(edit.x, edit.y, edit.z) || !IsKnownComponent(edit.component)) return;
  LockMutex(&WorldMutex);
  SetBlockComponent(edit.component, edit.x, edit.y, edit.z, ShipList.ships[edit.shipIndex]);
  UnlockMutex(&WorldMutex);
}
