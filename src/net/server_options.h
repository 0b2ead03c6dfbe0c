// The settings of a dedicated game server (listen and data addresses, player limit, asteroid
// size, the IRC bridge) and the text file serveroptions that holds them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <enet/enet.h>

struct ServerOptions {
  ENetAddress address;      // host 0 ("any"), port 18150
  ENetAddress dataAddress;  // host 0, port 18160
  uint16_t players;
  uint8_t flags;  // bit 0 set by the defaults; not in the file
  int32_t runDataServer;
  uint16_t maxAsteroidSize;
  int32_t irc;
  char* ircServer;  // owned texts
  int32_t ircPort;
  char* ircNick;
  char* ircChannel;
  int32_t ircMumble;
};

constexpr uint16_t DefaultDataServerPort = 18160;
constexpr size_t ServerOptionsLineMax = 249;
constexpr size_t ServerOptionsWordMax = 63;
// A settings file is a few hundred bytes; a larger one than this is refused whole, never read
// in part (a cut could end a line in the middle of its number).
constexpr size_t MaxServerOptionsFileBytes = 1u << 20;

// The file the settings live in; tests point it elsewhere.
extern const char* ServerOptionsPath;

// The defaults (the three texts as new copies; old texts are not freed).
void InitServerOptions(ServerOptions* options);
// Frees the three texts.
void FreeServerOptions(ServerOptions* options);
// Applies the lines of a settings text. Each line is matched by its beginning: "Address",
// "DataAddress", the numbers, the three texts, then any other "IRC" line as the IRC number;
// other lines are ignored. A line that is too long, a word that is too long, a number that
// does not fit its member or an address that does not resolve logs one line and changes
// nothing. Returns the number of lines applied.
int ApplyServerOptionsText(ServerOptions* options, const char* text, size_t length);
// Reads serveroptions: 0 when it cannot be opened or read, or after one line when it is larger
// than MaxServerOptionsFileBytes (the record unchanged in each case), else 1.
int LoadServerOptions(ServerOptions* options);
// The file's text: every key in its fixed order, addresses in dotted form. Empty when the text
// would not fit the writer's buffer (texts set longer than the reader accepts).
std::string FormatServerOptions(const ServerOptions& options);
// Writes serveroptions whole; 1, or 0 when it cannot be written or its text does not fit the
// writer's buffer (one line; the old file kept).
int SaveServerOptions(ServerOptions* options);
