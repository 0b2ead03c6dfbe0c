// The ENet host, the connection to the server and every sender.
#include "net/client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_bytes.h"
#include "core/log.h"
#include "core/options.h"
#include "net/message_log.h"
#include "net/packets.h"
#include "net/remote_players.h"
#include "ship/ship.h"

std::atomic<ENetHost*> NetworkHost{nullptr};
std::atomic<ENetPeer*> ServerPeer{nullptr};
// ENet does no locking of its own, so calls that use the host or its peer are made while holding
// this.
Mutex NetworkMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

Mutex InitOnceMutex = PTHREAD_MUTEX_INITIALIZER;
int EnetStarted = 0;  // 0 not tried, 1 started, -1 failed; under InitOnceMutex

// Sends whole packet bytes under NetworkMutex; a packet that ENet refuses is destroyed here,
// since ENet only takes ownership of a packet it queued.
int SendPacketBytes(ENetHost* host, ENetPeer* peer, const uint8_t* data, size_t size,
                    uint32_t flags) {
  // A missing host or peer gives 0 without a warning, so senders may be called while offline.
  if (!host || !peer || !data || size == 0) return 0;
  LockMutex(&NetworkMutex);
  int sent = 0;
  ENetPacket* packet = enet_packet_create(data, size, flags);
  if (packet) {
    if (enet_peer_send(peer, NetChannel, packet) == 0) {
      sent = 1;
    } else {
      enet_packet_destroy(packet);
    }
    // Flushing sends the queued packet now instead of at the next enet_host_service call.
    enet_host_flush(host);
  }
  UnlockMutex(&NetworkMutex);
  // Logged after the unlock, so NetworkMutex is not held during the log call.
  if (!sent) LogWarning("A packet could not be sent to the server");
  return sent;
}

int SendPacket(ENetHost* host, ENetPeer* peer, const std::vector<uint8_t>& bytes, uint32_t flags) {
  return SendPacketBytes(host, peer, bytes.data(), bytes.size(), flags);
}

bool IsListedShip(int32_t shipIndex) {
  if (shipIndex >= 0 && shipIndex < static_cast<int32_t>(ShipList.count)) return true;
  LogError("Non-existant ship specified.");
  return false;
}

}  // namespace

bool IsConnectedToServer() { return Options.ConnectedToServer.load() != 0; }

// ENet is started at most once; a failure is remembered as -1, so later calls fail without trying
// again.
bool InitNetwork() {
  LockMutex(&InitOnceMutex);
  if (EnetStarted == 0) EnetStarted = enet_initialize() == 0 ? 1 : -1;
  int started = EnetStarted;
  UnlockMutex(&InitOnceMutex);
  if (started != 1) {
    LogError("Cannot initialize Enet");
    return false;
  }
  return true;
}

bool CreateNetworkHost() {
  if (!CreateClientHost()) return false;
  return ConnectToServer(Options.ServerURL ? Options.ServerURL : "localhost", DefaultServerPort);
}

bool CreateClientHost() {
  if (!InitNetwork()) return false;
  if (!AllocateRemotePlayers()) {
    LogError("Could not create enet host.");
    return false;
  }
  LockMutex(&NetworkMutex);
  ENetHost* host = NetworkHost.load();
  // An existing host is kept, so repeated calls do not create a second one.
  if (!host) {
    // A null address makes a client-only host: one peer, two channels and no bandwidth limits.
    host = enet_host_create(nullptr, 1, 2, 0, 0);
    if (host) {
      // A server cannot make us hold more than one ship file's worth of bytes.
      host->maximumPacketSize = MaxReceivedPacketBytes;
      NetworkHost = host;
    }
  }
  ServerPeer = nullptr;
  UnlockMutex(&NetworkMutex);
  if (!host) {
    LogError("Could not create enet host.");
    return false;
  }
  return true;
}

void CloseNetworkHost() {
  LockMutex(&NetworkMutex);
  // The flag and both pointers are cleared before the teardown, and the peer goes before the host
  // because enet_host_destroy frees the host's peers. A second call finds both null and does
  // nothing further.
  Options.ConnectedToServer = 0;
  ENetPeer* peer = ServerPeer.exchange(nullptr);
  ENetHost* host = NetworkHost.exchange(nullptr);
  if (peer) enet_peer_disconnect_now(peer, 0);
  if (host) enet_host_destroy(host);
  UnlockMutex(&NetworkMutex);
}

// Records an outcome while NetworkMutex is held and leaves the logging, the chat text and the
// login until after the unlock. SendPacketBytes takes the same mutex, so sending the login inside
// would lock it twice.
bool ConnectToServer(const char* hostText, uint16_t port) {
  Options.ConnectedToServer = 0;
  enum { NoHost, BadAddress, NoPeer, NoAnswer, Connected } outcome = NoHost;
  char dotted[33] = "";
  LockMutex(&NetworkMutex);
  ENetHost* host = NetworkHost.load();
  if (host) {
    // The host has a single peer slot, so the old connection must release it before
    // enet_host_connect can use it.
    ENetPeer* old = ServerPeer.exchange(nullptr);
    if (old) enet_peer_disconnect_now(old, 0);
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (!hostText || enet_address_set_host(&address, hostText) != 0) {
      outcome = BadAddress;
    } else {
      // The text is only for the log line, so a failed conversion does not stop the attempt.
      if (enet_address_get_host_ip(&address, dotted, 32) != 0) snprintf(dotted, sizeof dotted, "?");
      ENetPeer* peer = enet_host_connect(host, &address, 2, 0);
      if (!peer) {
        outcome = NoPeer;
      } else {
        ServerPeer = peer;
        ENetEvent event;
        // Waits up to ConnectTimeoutMs with the mutex held, so sends from other threads wait too.
        if (enet_host_service(host, &event, ConnectTimeoutMs) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
          outcome = Connected;
        } else {
          // A received packet belongs to the caller of enet_host_service and must be destroyed
          // here.
          if (event.type == ENET_EVENT_TYPE_RECEIVE && event.packet) enet_packet_destroy(event.packet);
          // The reset frees the slot at once without telling the server, so the next attempt can
          // use it.
          enet_peer_reset(peer);
          ServerPeer = nullptr;
          outcome = NoAnswer;
        }
      }
    }
  }
  UnlockMutex(&NetworkMutex);

  if (outcome == NoHost) return false;
  if (outcome != BadAddress) LogInfoString("Connecting to:", dotted);
  if (outcome != Connected) {
    if (outcome == BadAddress) LogWarning("The server address could not be resolved");
    LogWarning("Failed to connect to server.");
    AddChatText("Could not connect to server");
    return false;
  }
  LogInfo("Connected to server successfully!");
  // Set before the sends, because SendChat does nothing while this is 0. The login goes out first,
  // then the chat line, which ChatTextToSend passes unchanged because it starts with neither a
  // slash nor a colon.
  Options.ConnectedToServer = 1;
  SendLogin(Options.PlayerName ? Options.PlayerName : "");
  SendChat("|logged on");
  return true;
}

char* FormatIpAddress(uint32_t host) {
  char text[16];
  snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(host & 0xFF),
           static_cast<int>((host >> 8) & 0xFF), static_cast<int>((host >> 16) & 0xFF),
           static_cast<int>((host >> 24) & 0xFF));
  char* copy = static_cast<char*>(malloc(strlen(text) + 1));
  if (copy) memcpy(copy, text, strlen(text) + 1);
  return copy;
}

int SendMessage(ENetHost* host, ENetPeer* peer, const uint8_t* payload, size_t length,
                uint8_t type, uint32_t flags) {
  return SendPacket(host, peer, BuildMessagePacket(type, payload, length), flags);
}

int SendStringMessage(ENetHost* host, ENetPeer* peer, const char* text, uint8_t type, uint32_t flags) {
  size_t length = strlen(text);
  std::vector<uint8_t> payload;
  if (!WriteString(&payload, text, length)) {
    LogError("Message too long for simple message");
    return 0;
  }
  return SendMessage(host, peer, payload.data(), payload.size(), type, flags);
}

int SendRawPacket(ENetHost* host, ENetPeer* peer, const uint8_t* data, size_t size, uint32_t flags) {
  return SendPacketBytes(host, peer, data, size, flags);
}

int SendPlaceBlockMessage(ENetHost* host, ENetPeer* peer, int32_t shipIndex, uint16_t x,
                          uint16_t y, uint16_t z, const Block& block) {
  if (!IsListedShip(shipIndex)) return 0;
  return SendPacket(host, peer, BuildPlaceBlockPacket(shipIndex, x, y, z, block), DeliveryReliable);
}

int SendRemoveBlockMessage(ENetHost* host, ENetPeer* peer, int32_t shipIndex, uint16_t x,
                           uint16_t y, uint16_t z) {
  if (!IsListedShip(shipIndex)) return 0;
  return SendPacket(host, peer, BuildRemoveBlockPacket(shipIndex, x, y, z), DeliveryReliable);
}

int SendChangeBlockMessage(ENetHost* host, ENetPeer* peer, int32_t shipIndex, uint16_t x,
                           uint16_t y, uint16_t z, uint16_t component) {
  if (!IsListedShip(shipIndex)) return 0;
  return SendPacket(host, peer, BuildChangeBlockPacket(shipIndex, x, y, z, component),
                    DeliveryReliable);
}

int SendPositionMessage(ENetHost* host, ENetPeer* peer, int64_t x, int64_t y, int64_t z,
                        int32_t vx, int32_t vy, int32_t vz, int32_t shipIndex) {
  return SendPacket(host, peer, BuildShipStatePacket(shipIndex, x, y, z, vx, vy, vz),
                    DeliveryUnreliable);
}

int SendFile(ENetHost* host, ENetPeer* peer, const char* path, const char* name) {
  // Read through the common opener, which reads regular files only; a file larger than a ship
  // file may be (result 2) is not sent in part.
  std::vector<uint8_t> bytes;
  bool readable = path && ReadFileBytes(path, MaxNetworkShipFileBytes, &bytes) == 1;
  std::vector<uint8_t> packet;
  if (readable && name) packet = BuildShipFilePacket(name, bytes.data(), bytes.size());
  // One test covers a file that could not be read, a null name and a builder result with no bytes.
  if (packet.empty()) {
    LogError("Problem sending file.");
    return 0;
  }
  return SendPacket(host, peer, packet, DeliveryReliable);
}

void SendLogin(const char* name) {
  std::vector<uint8_t> payload = BuildLoginPayload(LoginVersion, name);
  // An empty payload means no login is sent, and nothing is logged.
  if (payload.empty()) return;
  SendMessage(NetworkHost, ServerPeer, payload.data(), payload.size(), LoginPacket, DeliveryReliable);
}

// Turns typed text into what goes to the server; false means send nothing. "/me waves" and ":
// waves" both become "|waves", "/help" is refused like other slash commands, and plain text passes
// as it is. 255 characters is the longest accepted.
bool ChatTextToSend(const char* text, std::string* sent) {
  size_t length = strlen(text);
  if (length >= 256) return false;
  if (text[0] == '/') {
    // The fourth character must be a space, so "/me" alone is refused like any other command.
    bool slashMe = length >= 4 && (text[1] == 'm' || text[1] == 'M') &&
                   (text[2] == 'e' || text[2] == 'E') && text[3] == ' ';
    if (!slashMe) return false;
    *sent = "|";
    sent->append(text + 4);
    return true;
  }
  if (text[0] == ':' && text[1] == ' ') {
    *sent = "|";
    sent->append(text + 2);
    return true;
  }
  *sent = text;
  return true;
}

void SendChat(const char* text) {
  if (!IsConnectedToServer() || !text) return;
  std::string sent;
  if (!ChatTextToSend(text, &sent)) return;
  SendStringMessage(NetworkHost, ServerPeer, sent.c_str(), ChatPacket, DeliveryReliable);
}

// Delivery is unreliable, so a lost state is not resent; the next call brings newer values.
void SendPlayerState(int64_t x, int64_t y, int64_t z, int32_t vx, int32_t vy, int32_t vz) {
  if (!IsConnectedToServer()) return;
  std::vector<uint8_t> payload = BuildPlayerStatePayload(x, y, z, vx, vy, vz);
  SendMessage(NetworkHost, ServerPeer, payload.data(), payload.size(), PlayerStatePacket,
              DeliveryUnreliable);
}

void SendShipState(int64_t x, int64_t y, int64_t z, int32_t vx, int32_t vy, int32_t vz,
                   int32_t shipIndex) {
  if (!IsConnectedToServer()) return;
  SendPositionMessage(NetworkHost, ServerPeer, x, y, z, vx, vy, vz, shipIndex);
}

void SendShortMessage(int16_t value) {
  // No connection test here; SendPacketBytes returns 0 when the host or peer is null. The same
  // holds for SendTextMessage and SendKeepAliveReply.
  std::vector<uint8_t> payload = BuildShortValuePayload(value);
  SendMessage(NetworkHost, ServerPeer, payload.data(), payload.size(), ShortValuePacket,
              DeliveryReliable);
}

void SendTextMessage(const char* text, uint8_t type, uint32_t flags) {
  SendStringMessage(NetworkHost, ServerPeer, text, type, flags);
}

void SendKeepAliveReply() {
  SendPacket(NetworkHost, ServerPeer, BuildKeepAliveReplyPacket(), DeliveryUnreliable);
}

void SendBlockPlace(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z, const Block& block) {
  SendPlaceBlockMessage(NetworkHost, ServerPeer, shipIndex, x, y, z, block);
}

void SendBlockRemove(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z) {
  SendRemoveBlockMessage(NetworkHost, ServerPeer, shipIndex, x, y, z);
}

// Overload for callers without a host at hand: it uses the current connection and drops the
// result.
void SendFile(const char* path, const char* name) { SendFile(NetworkHost, ServerPeer, path, name); }
