#include "core/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/child_deadline.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that compress to several deflate blocks but not to nothing: words from a small set.
Bytes SampleData(size_t size) {
  static const char* const words[] = {"hull ", "lamp ", "steel ", "glass ", "thruster ", "door\n"};
  Bytes out;
  uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    for (const char* c = words[(state >> 16) % 6]; *c && out.size() < size; ++c) out.push_back(static_cast<uint8_t>(*c));
  }
  return out;
}

Bytes Gzip(const Bytes& data) {
  z_stream stream = {};
  EXPECT_EQ(Z_OK, deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
  Bytes out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void Write(const char* path, const Bytes& bytes) { WriteFile(path, std::string(bytes.begin(), bytes.end())); }

bool IsPrefixOf(const Bytes& part, const Bytes& whole, size_t length) {
  return part.size() >= length && whole.size() >= length && std::equal(part.begin(), part.begin() + length, whole.begin());
}

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorLogPath = "errors.txt";
    InitErrorLog();
  }
  FreshDirectory dir_;
};

// The reader inflated in 1 MiB steps and dropped a whole step on a stream error, so one bad
// byte in a ship of under a megabyte gave nothing at all.
TEST_F(FileBytesTest, AFlippedByteMidStreamKeepsEveryByteBeforeIt) {
  const Bytes data = SampleData(400 * 1024);
  Bytes packed = Gzip(data);
  packed[packed.size() / 2] ^= 0x5A;
  Write("damaged.gz", packed);
  Bytes out;
  EXPECT_EQ(2, ReadGzFile("damaged.gz", 1 << 24, &out));
  // The damage sits half-way through the compressed bytes; well over a third of the data
  // comes before it, byte for byte.
  EXPECT_TRUE(IsPrefixOf(out, data, data.size() * 2 / 5)) << out.size() << " of " << data.size();
}

// Only the trailer is wrong: every byte of the data was inflated and is kept, but the read is
// not called whole, so its callers treat the file as damaged.
TEST_F(FileBytesTest, AWrongChecksumOrLengthAloneKeepsEveryByte) {
  const Bytes data = SampleData(300 * 1024);
  const Bytes packed = Gzip(data);
  struct Case {
    const char* name;
    size_t fromEnd;  // the trailer: CRC-32 in the 8th to 5th last bytes, length in the last 4
  } cases[] = {{"checksum", 8}, {"length", 2}};
  for (const Case& c : cases) {
    Bytes bad = packed;
    bad[bad.size() - c.fromEnd] ^= 0x01;
    Write("trailer.gz", bad);
    Bytes out;
    EXPECT_EQ(2, ReadGzFile("trailer.gz", 1 << 24, &out)) << c.name;
    EXPECT_EQ(data, out) << c.name;
  }
}

TEST_F(FileBytesTest, ACutStreamKeepsWhatCameBeforeTheCut) {
  const Bytes data = SampleData(300 * 1024);
  Bytes packed = Gzip(data);
  packed.resize(packed.size() * 3 / 4);
  Write("cut.gz", packed);
  Bytes out;
  EXPECT_EQ(2, ReadGzFile("cut.gz", 1 << 24, &out));
  EXPECT_TRUE(IsPrefixOf(out, data, data.size() * 3 / 5)) << out.size();
  EXPECT_LT(out.size(), data.size());
}

// Past its cap a file is read only in part; calling it whole would let a ship over the cap
// load in part with no copy kept, and the next save would drop the rest. A plain file is read
// a step of 256 KiB first: the larger one goes on past that step.
TEST_F(FileBytesTest, DataPastTheCapIsReadUpToItAndNotCalledWhole) {
  const Bytes data = SampleData(200 * 1024), large = SampleData(700 * 1024);
  Write("ship.gz", Gzip(data));
  Write("plain.bin", data);
  Write("large.bin", large);
  constexpr size_t Step = 256 * 1024;
  struct Case {
    const char* path;
    const Bytes& bytes;
    size_t cap;
    int result;
  } cases[] = {
      {"ship.gz", data, data.size() - 1, 2},    {"ship.gz", data, 1000, 2},
      {"ship.gz", data, data.size(), 1},        {"plain.bin", data, data.size() - 1, 2},
      {"plain.bin", data, data.size(), 1},      {"large.bin", large, large.size(), 1},
      {"large.bin", large, large.size() + 1, 1}, {"large.bin", large, large.size() - 1, 2},
      {"large.bin", large, Step + 1, 2},         {"large.bin", large, Step, 2},
      {"large.bin", large, 1000, 2},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(c.result, ReadGzFile(c.path, c.cap, &out)) << c.path << " " << c.cap;
    const size_t kept = std::min(c.cap, c.bytes.size());
    EXPECT_EQ(Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(kept)), out)
        << c.path << " " << c.cap;
  }
}

TEST_F(FileBytesTest, PlainFilesAndJoinedMembersAreReadWhole) {
  const Bytes first = SampleData(70 * 1024), second = SampleData(1000);
  Write("plain.bin", first);
  Bytes joined = Gzip(first);
  const Bytes tail = Gzip(second);
  joined.insert(joined.end(), tail.begin(), tail.end());
  Write("joined.gz", joined);
  Write("empty.bin", {});
  Bytes out;
  EXPECT_EQ(1, ReadGzFile("plain.bin", 1 << 24, &out));
  EXPECT_EQ(first, out);
  EXPECT_EQ(1, ReadGzFile("joined.gz", 1 << 24, &out));
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(both, out);
  EXPECT_EQ(1, ReadGzFile("empty.bin", 1 << 24, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0, ReadGzFile("missing.gz", 1 << 24, &out));
  EXPECT_EQ(0, ReadFileBytes("missing.txt", 100, &out));
  EXPECT_EQ(ReadFile("errors.txt").find("refused"), std::string::npos);  // a missing file is the caller's to report
}

// The one rule behind every reader: what is not a regular file of at most the cap is refused
// unread, with one line that names it and says why; each read runs in a child with an alarm,
// so a reader that blocks fails here instead of hanging.
TEST_F(FileBytesTest, OnlyARegularFileWithinTheCapIsRead) {
  struct Case {
    const char* name;
    int (*make)(const char* path);
    const char* why;
    int plainResult;  // ReadFileBytes: 2 for a file over its cap, else 0
  } cases[] = {
      {"FIFO", [](const char* p) { return mkfifo(p, 0644); }, "it is a FIFO", 0},
      {"link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }, "it is a device", 0},
      {"folder", [](const char* p) { return mkdir(p, 0755); }, "it is a folder", 0},
      {"sparse 4 GiB file", [](const char* p) { return WriteFile(p, ""), truncate(p, 4ll << 30); },
       "it is larger than ", 2},  // each read names its own cap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitErrorLog();
    ASSERT_EQ(0, c.make("input"));
    const int plain = c.plainResult;
    const int status = RunInChildBeforeAlarm([plain] {
      Bytes out;
      int wrong = 0;
      if (ReadFileBytes("input", 1 << 20, &out) != plain || !out.empty()) wrong |= 1;
      if (ReadGzFile("input", 1 << 20, &out) != 0 || !out.empty()) wrong |= 2;
      uint64_t size = 0;
      if (OpenReadableFile("input", 1 << 20, &size) != -1) wrong |= 4;
      return wrong;
    }, 5);
    EXPECT_EQ(0, status) << (status == -1 ? "the read blocked" : "a read was not refused");
    const std::string log = ReadFile("errors.txt");
    const std::string line = std::string("WARN: File input refused: ") + c.why;
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(3u, count) << log;  // one line for each of the three reads
    ASSERT_EQ(0, c.name == std::string("folder") ? rmdir("input") : unlink("input"));
  }
}

TEST_F(FileBytesTest, ALinkToARegularFileIsFollowedAndAFileAtTheCapIsRead) {
  const Bytes data = SampleData(4096);
  Write("real.txt", data);
  ASSERT_EQ(0, symlink("real.txt", "link.txt"));
  Bytes out;
  EXPECT_EQ(1, ReadFileBytes("link.txt", data.size(), &out));
  EXPECT_EQ(data, out);
  EXPECT_EQ(2, ReadFileBytes("link.txt", data.size() - 1, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(2, ReadFileFirstBytes("link.txt", 100, &out));
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 100), out);
}

}  // namespace
