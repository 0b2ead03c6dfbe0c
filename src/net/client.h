// The client side of the network link: the ENet host and the server peer, connecting and
// logging on, the packet senders and the senders the rest of the game reports through.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <enet/enet.h>

#include "core/threads.h"
#include "ship/block.h"

constexpr uint16_t DefaultServerPort = 18150;
// The version text the log-on carries.
constexpr const char* LoginVersion = "0.23.0 Demo ";
constexpr uint32_t ConnectTimeoutMs = 500;
// The most bytes one received packet may hold; ENet drops longer ones before they reach us.
constexpr size_t MaxReceivedPacketBytes = (16u << 20) + 1024u;
// The largest ship file the client sends or accepts.
constexpr size_t MaxNetworkShipFileBytes = 16u << 20;

// Written only under NetworkMutex; loaded atomically so that senders on any thread can test
// them. Every ENet call on them is made with NetworkMutex held.
extern std::atomic<ENetHost*> NetworkHost;
extern std::atomic<ENetPeer*> ServerPeer;
// A leaf lock: nothing else is taken while it is held.
extern Mutex NetworkMutex;

// Starts ENet once for the whole run; later calls return the first result.
// "Cannot initialize Enet" on failure.
bool InitNetwork();
// The remote player list's first room, the host (no address, 1 peer, 2 channels), then
// ConnectToServer(ServerURL, DefaultServerPort). "Could not create enet host." on failure.
bool CreateNetworkHost();
// The first part alone: ENet, the remote player list's room and the host, no connection.
bool CreateClientHost();
// Connects and logs on; false after "Failed to connect to server." and the chat line
// "Could not connect to server" when no connection comes within ConnectTimeoutMs.
bool ConnectToServer(const char* host, uint16_t port);
// Drops the connection and destroys the host (tests and shutdown).
void CloseNetworkHost();
// The four bytes of an IPv4 host word, low byte first, as "a.b.c.d" in a new heap text.
char* FormatIpAddress(uint32_t host);

// --- Packet senders: each sends on channel 0 and flushes; 1 sent, 0 not -------------------
// A typed packet; payloads of 101 bytes or more go compressed with the type raised by 128.
int SendMessage(ENetHost* host, ENetPeer* peer, const uint8_t* payload, size_t length,
                uint8_t type, uint32_t flags);
// A text as one ShortString payload; 65,536 bytes or more: "Message too long for simple
// message" and nothing is sent.
int SendStringMessage(ENetHost* host, ENetPeer* peer, const char* text, uint8_t type, uint32_t flags);
// The bytes as they are.
int SendRawPacket(ENetHost* host, ENetPeer* peer, const uint8_t* data, size_t size, uint32_t flags);
// The block packets, refused with "Non-existant ship specified." for an index outside the
// ship list.
int SendPlaceBlockMessage(ENetHost* host, ENetPeer* peer, int32_t shipIndex, uint16_t x,
                          uint16_t y, uint16_t z, const Block& block);
int SendRemoveBlockMessage(ENetHost* host, ENetPeer* peer, int32_t shipIndex, uint16_t x,
                           uint16_t y, uint16_t z);
int SendChangeBlockMessage(ENetHost* host, ENetPeer* peer, int32_t shipIndex, uint16_t x,
                           uint16_t y, uint16_t z, uint16_t component);
int SendPositionMessage(ENetHost* host, ENetPeer* peer, int64_t x, int64_t y, int64_t z,
                        int32_t vx, int32_t vy, int32_t vz, int32_t shipIndex);
// A ship file: its name and bytes. "Problem sending file." when the file cannot be read or
// is larger than MaxNetworkShipFileBytes.
int SendFile(ENetHost* host, ENetPeer* peer, const char* path, const char* name);

// --- The game's senders, on the client's host and server peer -----------------------------
void SendLogin(const char* name);
// The chat rules: only while connected; 256 bytes or more dropped; "/me " (any case) and ": "
// are sent from a '|' in place of their blank; other texts starting with '/' are dropped.
void SendChat(const char* text);
// The chat text that would be sent for a typed line, or false when it is dropped.
bool ChatTextToSend(const char* text, std::string* sent);
void SendPlayerState(int64_t x, int64_t y, int64_t z, int32_t vx, int32_t vy, int32_t vz);
void SendShipState(int64_t x, int64_t y, int64_t z, int32_t vx, int32_t vy, int32_t vz,
                   int32_t shipIndex);
void SendShortMessage(int16_t value);
void SendTextMessage(const char* text, uint8_t type, uint32_t flags);
void SendKeepAliveReply();
void SendBlockPlace(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z, const Block& block);
void SendBlockRemove(int32_t shipIndex, uint16_t x, uint16_t y, uint16_t z);
void SendFile(const char* path, const char* name);

// While connected; read by every sender, written by the connection and the dispatcher.
bool IsConnectedToServer();
