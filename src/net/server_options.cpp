// The server settings: defaults, the reader of their text and the writer.
#include "net/server_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_bytes.h"
#include "core/helpers.h"
#include "core/log.h"
#include "net/client.h"
#include "shipfiles/ship_file_io.h"

// The pointer itself is not const, and both LoadServerOptions and SaveServerOptions read it on
// each call, so assigning it redirects reading and writing together.
const char* ServerOptionsPath = "serveroptions";

namespace {

constexpr const char* DefaultIrcServer = "localhost";

// Compares only the beginning, so "Port" also matches "Ports 5", and a key that begins another key
// has to be tested after it. A line shorter than the key, or one with a blank before the key, does
// not match.
bool StartsWith(const std::string& line, const char* key) {
  return line.compare(0, strlen(key), key) == 0;
}

// The words of a line split at blanks and tabs; false when one is longer than the word limit.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  // A carriage return separates words too, so a line ending in "\r\n" leaves no stray character on
  // its value. After a false return the list holds only the words before the long one.
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Nothing lies between start and i when the line ends in blanks; without this test an empty
    // word would be added.
    if (i > start) {
      if (i - start > ServerOptionsWordMax) return false;
      words->push_back(line.substr(start, i - start));
    }
  }
  return true;
}

// A number as the formatted scan's %i reads it (decimal, octal with a leading 0, hexadecimal
// with 0x), taken wide and checked against the member's range.
bool ParseNumber(const std::string& word, long long low, long long high, long long* out) {
  // strtoll sets errno on overflow but never clears it, so an older ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  long long value = strtoll(word.c_str(), &end, 0);
  // An unmoved end means the word does not begin with a number. Characters after the digits are
  // let through: "64abc" gives 64.
  if (end == word.c_str() || errno == ERANGE || value < low || value > high) return false;
  *out = value;
  return true;
}

// Width and offset must agree with the member's real type, since StoreNumber writes raw bytes
// there and the compiler checks neither.
struct NumberKey {
  const char* key;
  int width;  // 16: unsigned 16-bit member, 32: signed 32-bit member
  size_t offset;
};

uint8_t* MemberAt(ServerOptions* options, size_t offset) {
  return reinterpret_cast<uint8_t*>(options) + offset;
}

// In the reader's order of matching.
const NumberKey NumberKeys[] = {
    {"MaxAsteroidSize", 16, offsetof(ServerOptions, maxAsteroidSize)},
    {"Port", 16, offsetof(ServerOptions, address) + offsetof(ENetAddress, port)},
    {"DataPort", 16, offsetof(ServerOptions, dataAddress) + offsetof(ENetAddress, port)},
    {"RunDataServer", 32, offsetof(ServerOptions, runDataServer)},
    {"Players", 16, offsetof(ServerOptions, players)},
    {"IRCMumble", 32, offsetof(ServerOptions, ircMumble)},
    {"IRCPort", 32, offsetof(ServerOptions, ircPort)},
};

// Any width other than 16 is handled as signed 32-bit. The range is checked before the write, so
// "Port 70000" returns false and the old port stays.
bool StoreNumber(ServerOptions* options, int width, size_t offset, const std::string& word) {
  long long value;
  if (width == 16) {
    if (!ParseNumber(word, 0, UINT16_MAX, &value)) return false;
    uint16_t narrow = static_cast<uint16_t>(value);
    memcpy(MemberAt(options, offset), &narrow, sizeof narrow);
  } else {
    if (!ParseNumber(word, INT32_MIN, INT32_MAX, &value)) return false;
    int32_t narrow = static_cast<int32_t>(value);
    memcpy(MemberAt(options, offset), &narrow, sizeof narrow);
  }
  return true;
}

// 1 applied, 0 ignored (no key of ours), -1 refused.
int ApplyLine(ServerOptions* options, const std::string& line) {
  // The line is split before its key is known, but a word that is too long counts only once a key
  // matches: an unknown line still returns 0. For a known key it refuses the line even when the
  // long word comes after the value.
  std::vector<std::string> words;
  bool wordsFit = SplitWords(line, &words);
  auto value = [&]() -> const std::string* {
    return wordsFit && words.size() >= 2 ? &words[1] : nullptr;
  };
  if (StartsWith(line, "Address") || StartsWith(line, "DataAddress")) {
    // "DataAddress" does not begin with "Address", so this one test tells the two apart.
    ENetAddress* address = StartsWith(line, "Address") ? &options->address : &options->dataAddress;
    const std::string* host = value();
    // The name is resolved into a copy and only the host is taken over, so a failed lookup changes
    // nothing and the port set by a "Port" line survives in either order.
    ENetAddress resolved = *address;
    if (!host || enet_address_set_host(&resolved, host->c_str()) != 0) return -1;
    address->host = resolved.host;
    return 1;
  }
  for (const NumberKey& key : NumberKeys) {
    if (!StartsWith(line, key.key)) continue;
    const std::string* number = value();
    return number && StoreNumber(options, key.width, key.offset, *number) ? 1 : -1;
  }
  struct TextKey {
    const char* key;
    char** member;
  } texts[] = {{"IRCServer", &options->ircServer},
               {"IRCNick", &options->ircNick},
               {"IRCChannel", &options->ircChannel}};
  // A text is one word: "IRCNick My Bot" stores "My".
  for (const TextKey& key : texts) {
    if (!StartsWith(line, key.key)) continue;
    const std::string* text = value();
    if (!text) return -1;
    ReplaceText(key.member, text->c_str());
    return 1;
  }
  // This must stay behind the longer IRC keys; tested earlier, "IRCPort 6667" would set irc to
  // 6667.
  if (StartsWith(line, "IRC")) {
    const std::string* number = value();
    return number && StoreNumber(options, 32, offsetof(ServerOptions, irc), *number) ? 1 : -1;
  }
  return 0;
}

// Writes the numeric address, not a host name; a failed conversion yields the "any" address.
std::string DottedHost(const ENetAddress& address) {
  char text[64];
  if (enet_address_get_host_ip(&address, text, sizeof text) != 0) return "0.0.0.0";
  return text;
}

}  // namespace

// Overwrites the text pointers without reading them, so the record may be uninitialised. The texts
// are copies because FreeServerOptions frees them, which a literal would not survive.
void InitServerOptions(ServerOptions* options) {
  options->address.host = ENET_HOST_ANY;
  options->address.port = DefaultServerPort;
  options->dataAddress.host = ENET_HOST_ANY;
  options->dataAddress.port = DefaultDataServerPort;
  options->players = 64;
  options->flags = 1;
  options->runDataServer = 1;
  options->maxAsteroidSize = 200;
  options->irc = 0;
  options->ircServer = CopyString(DefaultIrcServer);
  options->ircPort = 6667;
  options->ircNick = CopyString("UnknownTesselServerBot");
  options->ircChannel = CopyString("#tesselcraft");
  options->ircMumble = 1;
}

void FreeServerOptions(ServerOptions* options) {
  free(options->ircServer);
  free(options->ircNick);
  free(options->ircChannel);
  // With the pointers null, a second call does nothing and FormatServerOptions writes empty texts.
  options->ircServer = options->ircNick = options->ircChannel = nullptr;
}

// Lines change the record in place: keys that are absent keep their values, and the later of two
// equal keys wins. The text needs no terminating zero.
int ApplyServerOptionsText(ServerOptions* options, const char* text, size_t length) {
  int applied = 0;
  size_t start = 0;
  int lineNumber = 0;
  while (start < length) {
    const void* found = memchr(text + start, '\n', length - start);
    size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : length;
    ++lineNumber;
    std::string line(text + start, end - start);
    // Steps over the newline. For "Port 1\nIRC 1" (12 characters) end is 6, then 12; start becomes
    // 7, then 13, which ends the loop.
    start = end + 1;
    // A zero byte would cut the value short where it is passed on as a C string.
    if (line.size() > ServerOptionsLineMax || line.find('\0') != std::string::npos) {
      LogWarningFormat("serveroptions: line %d refused: too long or not text", lineNumber);
      continue;
    }
    int result = ApplyLine(options, line);
    if (result < 0) {
      LogWarningFormat("serveroptions: line %d refused: its value is missing, too long or out of range",
                       lineNumber);
    }
    if (result > 0) ++applied;
  }
  return applied;
}

int LoadServerOptions(ServerOptions* options) {
  std::vector<uint8_t> bytes;
  int read = ReadFileBytes(ServerOptionsPath, MaxServerOptionsFileBytes, &bytes);
  if (read == 0) return 0;
  if (read == 2) {
    LogWarningFormat("serveroptions refused: the file is larger than %zu bytes", MaxServerOptionsFileBytes);
    return 0;
  }
  // The count of applied lines is dropped, so the result is 1 even if every line was refused.
  ApplyServerOptionsText(options, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return 1;
}

std::string FormatServerOptions(const ServerOptions& options) {
  char buffer[1024];
  // The format's pairs and the arguments must stay in step, and each key must be spelled as
  // ApplyLine matches it.
  int length = snprintf(buffer, sizeof buffer,
           "%s %s\n%s %d\n%s %d\n%s %s\n%s %d\n%s %d\n%s %d\n%s %d\n%s %s\n%s %d\n%s %s\n%s %s\n"
           "%s %d\n",
           "Address", DottedHost(options.address).c_str(), "Port", options.address.port,
           "RunDataServer", options.runDataServer, "DataAddress",
           DottedHost(options.dataAddress).c_str(), "DataPort", options.dataAddress.port,
           "MaxAsteroidSize", options.maxAsteroidSize, "Players", options.players, "IRC",
           options.irc, "IRCServer", options.ircServer ? options.ircServer : "", "IRCPort",
           options.ircPort, "IRCNick", options.ircNick ? options.ircNick : "", "IRCChannel",
           options.ircChannel ? options.ircChannel : "", "IRCMumble", options.ircMumble);
  // A cut text would lose the keys after the cut without a word.
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return buffer;
}

int SaveServerOptions(ServerOptions* options) {
  // The text is built before the file is touched, so one that does not fit leaves the old file
  // alone.
  std::string text = FormatServerOptions(*options);
  if (text.empty()) {
    LogError("serveroptions not written: its texts are too long for the file");
    return 0;
  }
  return WriteFileWhole(ServerOptionsPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
