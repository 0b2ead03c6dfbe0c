// Network test fixtures: a real ENet server on 127.0.0.1 (port 0) serviced on its own thread
// with a deadline, collecting what it receives; a one-ship world with a small catalogue.
// Neither end of a loopback connection is ever timed out by ENet: what a case checks must not
// rest on how long the client's service step takes (under a sanitizer on a busy machine, a
// ship list can keep it away from its socket for a minute). The server's deadline and each
// wait's patience are what end a case that hangs.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <enet/time.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zlib.h>

#include "core/log.h"
#include "core/options.h"
#include "net/client.h"
#include "net/dispatcher.h"
#include "net/message_log.h"
#include "net/remote_players.h"
#include "net/server_budgets.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

// The same packet with its payload zlib-compressed and the type raised by 128, as a server's
// common sender sends every payload of 101 bytes or more.
inline std::vector<uint8_t> CompressedPacket(const std::vector<uint8_t>& packet) {
  uLongf size = compressBound(packet.size());
  std::vector<uint8_t> out(1 + size);
  out[0] = static_cast<uint8_t>(packet[0] + 128);
  EXPECT_EQ(compress(out.data() + 1, &size, packet.data() + 1, packet.size() - 1), Z_OK);
  out.resize(1 + size);
  return out;
}

// One packet the server received.
struct ReceivedPacket {
  std::vector<uint8_t> bytes;
  uint32_t flags;
  uint8_t channel;
};

// ENet measures a peer's silence as a difference of its millisecond clock, which it folds
// below ENET_TIME_OVERFLOW (a day): a timeout of that much is never reached.
constexpr enet_uint32 UnreachableTimeoutMs = ENET_TIME_OVERFLOW;

// Keeps ENet from ever timing the peer out, however long its host goes unserviced.
inline void NeverTimeOut(ENetPeer* peer) { enet_peer_timeout(peer, 0, UnreachableTimeoutMs, UnreachableTimeoutMs); }

class LoopbackServer {
 public:
  // Services its host until stopped or until the deadline passes, whichever comes first.
  explicit LoopbackServer(std::chrono::milliseconds lifetime = std::chrono::seconds(20)) {
    InitNetwork();
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    host_ = enet_host_create(&address, 4, 2, 0, 0);
    if (!host_) return;
    port_ = host_->address.port;
    deadline_ = std::chrono::steady_clock::now() + lifetime;
    thread_ = std::thread([this] { Run(); });
  }

  ~LoopbackServer() { Stop(); }

  // Stops servicing and closes the host: the port then answers nothing.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
  }

  bool ok() const { return host_ != nullptr && port_ != 0; }
  uint16_t port() const { return port_; }

  // Waits until at least count packets arrived; true when they did. The patience only guards
  // against a hang: it counts from the last packet that arrived, so a client slowed by a busy
  // machine still gets there.
  bool WaitForPackets(size_t count, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    size_t seen = 0;
    auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (received_.size() >= count) return true;
        if (received_.size() > seen) {
          seen = received_.size();
          until = std::chrono::steady_clock::now() + patience;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::vector<ReceivedPacket> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  // Queues bytes for the server thread to send to every connected client.
  void SendToClients(const std::vector<uint8_t>& bytes, uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.push_back(ReceivedPacket{bytes, flags, 0});
  }

  // Asks the server thread to disconnect every client at once.
  void DisconnectClients() { disconnect_ = true; }

  int connections() const { return connections_; }

  // Keeps the server's thread between two passes while the lock is held: a test that moves
  // ENet's clock, which both hosts read, does so while the server's cannot.
  std::unique_lock<std::mutex> HoldService() { return std::unique_lock<std::mutex>(serviceMutex_); }

 private:
  void Run() {
    // Every pass waits at most 2 ms; the loop ends at the deadline at the latest.
    while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
      std::lock_guard<std::mutex> servicing(serviceMutex_);
      ENetEvent event;
      int got = enet_host_service(host_, &event, 2);
      if (got > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
          // A client busy loading what it was sent takes no acknowledgements in: it is never
          // dropped for that, and the server's own life ends a case that hangs.
          NeverTimeOut(event.peer);
          ++connections_;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          std::lock_guard<std::mutex> lock(mutex_);
          received_.push_back(ReceivedPacket{
              std::vector<uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength),
              event.packet->flags, event.channelID});
          enet_packet_destroy(event.packet);
        }
      }
      std::vector<ReceivedPacket> sending;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sending.swap(outgoing_);
      }
      for (const ReceivedPacket& p : sending) {
        ENetPacket* packet = enet_packet_create(p.bytes.data(), p.bytes.size(), p.flags);
        enet_host_broadcast(host_, 0, packet);
      }
      if (!sending.empty()) enet_host_flush(host_);
      if (disconnect_.exchange(false)) {
        for (size_t i = 0; i < host_->peerCount; ++i) {
          if (host_->peers[i].state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect(&host_->peers[i], 0);
        }
        enet_host_flush(host_);
      }
    }
  }

  ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> disconnect_{false};
  std::atomic<int> connections_{0};
  std::mutex serviceMutex_;  // held by the server's thread through each pass
  std::mutex mutex_;
  std::vector<ReceivedPacket> received_;
  std::vector<ReceivedPacket> outgoing_;
};

// Runs the client's service step until `count` packets past `start` were taken in, or until
// the connection ends. The patience guards against a hang only: it
// counts from the last packet taken in, never from the start, so a long run of packets on a
// busy machine is waited for as long as it makes progress. True when the count was reached.
inline bool ServiceUntilHandled(uint64_t start, uint64_t count,
                                std::chrono::milliseconds patience = std::chrono::seconds(30)) {
  uint64_t seen = PacketsHandled;
  auto until = std::chrono::steady_clock::now() + patience;
  while (PacketsHandled - start < count && IsConnectedToServer() && std::chrono::steady_clock::now() < until) {
    ServiceNetwork();
    if (PacketsHandled != seen) {
      seen = PacketsHandled;
      until = std::chrono::steady_clock::now() + patience;
    }
  }
  return PacketsHandled - start == count;
}

// The reads of the files in one folder, as the kernel saw them: each file opened without
// writing and closed again, counted apart from the code that decides whether to read it. A
// download writes a temporary under another name and renames it, a rewrite opens for writing,
// and a file's status taken without opening it is not counted. The opens are watched too: the
// kernel folds an event into the one queued before it when the two are the same, and the
// open that starts a second read of a file comes between the first read's close and its own.
class FileReads {
 public:
  explicit FileReads(const char* folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0) << "inotify: " << strerror(errno);
    if (fd_ >= 0) {
      EXPECT_GE(inotify_add_watch(fd_, folder, IN_OPEN | IN_CLOSE_NOWRITE), 0) << folder << ": " << strerror(errno);
    }
  }
  ~FileReads() {
    if (fd_ >= 0) close(fd_);
  }
  FileReads(const FileReads&) = delete;
  FileReads& operator=(const FileReads&) = delete;

  // The reads of folder/name since the count began.
  size_t Of(const std::string& name) {
    Drain();
    auto found = reads_.find(name);
    return found == reads_.end() ? 0 : found->second;
  }

 private:
  void Drain() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        EXPECT_FALSE(event->mask & IN_Q_OVERFLOW) << "the kernel dropped reads";
        if (event->len > 0 && (event->mask & IN_CLOSE_NOWRITE)) ++reads_[event->name];
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

  int fd_ = -1;
  std::map<std::string, size_t> reads_;
};

// A fresh folder with its own errors.txt, a two-entry catalogue (a cube of steel) and a ship
// list of one empty ship.
class NetWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SaveCatalogue();
    savedList_ = ShipList;
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    InstallEmptyCatalogue(2, 2);
    SetTestMaterial(1, 150, 155, 165, 255);
    Components[1].typeId = 2;
    strcpy(Components[1].kind, "block");
    Components[1].fillPercent = 100;
    Components[1].graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    for (auto& voxel : Components[1].graphic->voxels) voxel.kind = 255;
    ShipList.aux = nullptr;
    ShipList.ships = static_cast<Ship*>(calloc(1, sizeof(Ship)));
    InitEmptyShip(ShipList.ships[0], 0);
    ShipList.count = 1;
    Options.ConnectedToServer = 0;
    ClearMessageLog();
    ResetServerBudgets();
  }

  void TearDown() override {
    CloseNetworkHost();
    for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
    free(ShipList.ships);
    ShipList = savedList_;
    FreeInstalledCatalogue();
    RestoreCatalogue(saved_);
    Options.ConnectedToServer = 0;
    ClearMessageLog();
    ResetServerBudgets();
  }

  // Connects the client to the loopback server, on a connection ENet never times out at
  // either end, and waits for its log-on and "|logged on".
  void ConnectTo(LoopbackServer& server) {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(CreateClientHost());
    ASSERT_TRUE(ConnectToServer("127.0.0.1", server.port()));
    LockMutex(&NetworkMutex);
    NeverTimeOut(ServerPeer.load());
    UnlockMutex(&NetworkMutex);
    ASSERT_TRUE(server.WaitForPackets(2));
  }

 public:
  // A cube of the fixture's catalogue, as the handlers and the helpers outside a test place it.
  static Block CubeBlock() {
    Block block{};
    block.flags = 2 | (1 << 2);
    block.material = 1;
    block.component = 1;
    block.temperature = 800;
    return block;
  }

 protected:
  FreshDirectory directory_;
  SavedCatalogue saved_;
  ShipListRecord savedList_;
};

// The world above with the local player's body given to the dispatcher and an empty list of
// remote players, as the receive handlers find them in a running client.
class NetPlayersTest : public NetWorldTest {
 protected:
  void SetUp() override {
    NetWorldTest::SetUp();
    body_ = PlayerBody{};
    NetworkPlayerBody = &body_;
    FreeRemotePlayers();
    AllocateRemotePlayers();
  }
  void TearDown() override {
    NetworkPlayerBody = nullptr;
    FreeRemotePlayers();
    NetWorldTest::TearDown();
  }

  PlayerBody body_;
};
