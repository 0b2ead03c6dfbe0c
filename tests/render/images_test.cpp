#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/log.h"
#include "render/images.h"
#include "render/image_fixtures.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A destination with guard bytes behind the expected image, so an overrun shows.
struct Destination {
  explicit Destination(size_t pixels) : bytes(pixels * 4 + 16, 0xEE), pixelBytes(pixels * 4) {}
  uint8_t* data() { return bytes.data(); }
  Bytes Image() const { return Bytes(bytes.begin(), bytes.begin() + pixelBytes); }
  bool GuardIntact() const {
    for (size_t i = pixelBytes; i < bytes.size(); i++) {
      if (bytes[i] != 0xEE) return false;
    }
    return true;
  }
  Bytes bytes;
  size_t pixelBytes;
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitErrorLog(); }
  std::string Log() const { return ReadFile("errors.txt"); }
  FreshDirectory dir;
};

struct PngCase {
  const char* name;
  PngFixture fixture;
  Bytes expected;
};

std::vector<PngCase> PngCases() {
  std::vector<PngCase> cases;
  {
    PngFixture f;
    f.width = 2;
    f.colourType = PNG_COLOR_TYPE_GRAY;
    f.rows = {10, 200};
    cases.push_back({"gray", f, {10, 10, 10, 255, 200, 200, 200, 255}});
  }
  {
    PngFixture f;
    f.colourType = PNG_COLOR_TYPE_PALETTE;
    f.palette = {{1, 2, 3}};
    f.rows = {0};
    cases.push_back({"palette", f, {1, 2, 3, 255}});
  }
  {
    PngFixture f;
    f.width = 2;
    f.colourType = PNG_COLOR_TYPE_PALETTE;
    f.palette = {{1, 2, 3}, {4, 5, 6}};
    f.paletteAlpha = {77};
    f.rows = {0, 1};
    cases.push_back({"palette with transparency", f, {1, 2, 3, 77, 4, 5, 6, 255}});
  }
  {
    PngFixture f;
    f.width = 2;
    f.bitDepth = 16;
    f.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x01};
    cases.push_back({"16-bit RGB", f, {0x12, 0x56, 0x9A, 255, 0xFF, 0x00, 0x80, 255}});
  }
  {
    PngFixture f;
    f.colourType = PNG_COLOR_TYPE_RGBA;
    f.bitDepth = 16;
    f.rows = {1, 0, 2, 0, 3, 0, 4, 0};
    cases.push_back({"16-bit RGBA", f, {1, 2, 3, 4}});
  }
  {
    PngFixture f;
    f.width = 2;
    f.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    f.rows = {50, 60, 70, 80};
    cases.push_back({"gray with alpha", f, {50, 50, 50, 60, 70, 70, 70, 80}});
  }
  {
    PngFixture f;
    f.width = 8;
    f.colourType = PNG_COLOR_TYPE_GRAY;
    f.bitDepth = 1;
    f.rows = {0xA0};  // 1, 0, 1, 0, 0, 0, 0, 0
    Bytes expected;
    for (int k = 0; k < 8; k++) {
      const uint8_t g = (k == 0 || k == 2) ? 255 : 0;
      expected.insert(expected.end(), {g, g, g, 255});
    }
    cases.push_back({"1-bit gray", f, expected});
  }
  {
    PngFixture f;
    f.width = 3;
    f.height = 3;
    f.interlaced = true;
    f.colourType = PNG_COLOR_TYPE_RGBA;
    Bytes expected;
    for (uint8_t i = 0; i < 9; i++) {
      f.rows.insert(f.rows.end(), {i, static_cast<uint8_t>(i + 100), 7, 200});
      expected.insert(expected.end(), {i, static_cast<uint8_t>(i + 100), 7, 200});
    }
    cases.push_back({"interlaced RGBA, rows in file order", f, expected});
  }
  return cases;
}

TEST_F(ImageLoaderTest, PngOfEveryColourTypeBecomes8BitRgba) {
  for (const PngCase& c : PngCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePngFixture("picture.png", c.fixture));
    Destination out(c.fixture.width * c.fixture.height);
    EXPECT_EQ(LoadPng(out.data(), "picture.png", c.fixture.width, c.fixture.height), 1);
    EXPECT_EQ(out.Image(), c.expected);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(ImageLoaderTest, PngOfAnotherSizeIsRejectedAndNothingIsWritten) {
  ASSERT_TRUE(WritePngFixture("big.png", SolidRgbPng(4, 4, 9, 9, 9)));
  const uint32_t sizes[][2] = {{2, 2}, {4, 2}, {2, 4}, {8, 8}};
  for (const auto& size : sizes) {
    Destination out(size[0] * size[1]);
    EXPECT_EQ(LoadPng(out.data(), "big.png", size[0], size[1]), 0);
    EXPECT_EQ(out.Image(), Bytes(out.pixelBytes, 0xEE));
    EXPECT_TRUE(out.GuardIntact());
  }
  EXPECT_NE(Log().find("*ERR: PNG image does not have the expected size \n"), std::string::npos);
  EXPECT_NE(Log().find("info: Image size found 4x 4y 0z\n"), std::string::npos);
}

TEST_F(ImageLoaderTest, PngFailuresLogOneClearLine) {
  Destination out(1);
  EXPECT_EQ(LoadPng(out.data(), "missing.png", 1, 1), 0);
  EXPECT_NE(Log().find("*ERR: Unable to open png file \n"), std::string::npos);

  // A damaged file: a valid signature, header and chunk lengths, then garbage where the
  // pixel data should be.
  ASSERT_TRUE(WritePngFixture("good.png", SolidRgbPng(16, 16, 1, 2, 3)));
  const std::string good = ReadFile("good.png");
  const size_t pixelData = 8 + 25 + 8;  // after the signature, IHDR and the IDAT chunk's header
  ASSERT_EQ(good.substr(pixelData - 4, 4), "IDAT");
  size_t pixelBytes = 0;
  for (size_t i = pixelData - 8; i < pixelData - 4; i++) pixelBytes = pixelBytes << 8 | static_cast<uint8_t>(good[i]);
  std::string bytes = good;
  for (size_t i = pixelData; i < pixelData + pixelBytes; i++) bytes[i] = static_cast<char>(i * 37);
  WriteFile("damaged.png", bytes);
  Destination damaged(256);
  EXPECT_EQ(LoadPng(damaged.data(), "damaged.png", 16, 16), 0);
  EXPECT_NE(Log().find("*ERR: PNG IO error \n"), std::string::npos);
  EXPECT_TRUE(damaged.GuardIntact());

  // Garbage from the IDAT chunk's type on, its lengths included.
  bytes = good;
  for (size_t i = pixelData - 1; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 37);
  WriteFile("damaged.png", bytes);
  EXPECT_EQ(LoadPng(damaged.data(), "damaged.png", 16, 16), 0);
  EXPECT_TRUE(damaged.GuardIntact());

  // Cut short after the header.
  WriteFile("short.png", ReadFile("good.png").substr(0, 40));
  EXPECT_EQ(LoadPng(damaged.data(), "short.png", 16, 16), 0);
}

// A chunk length as PNG stores it, big-endian.
std::string PngLength(uint32_t length) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
  return bytes;
}

// A PNG chunk: its length, type, data and the CRC of type and data.
std::string PngChunk(const char* type, const std::string& data) {
  std::string chunk = PngLength(static_cast<uint32_t>(data.size())) + std::string(type, 4) + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(4 + data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((crc >> shift) & 0xFF));
  return chunk;
}

// The PNG format bounds no file: any number of chunks of up to 2 GiB each may sit beside the
// pixels. A 64 x 64 picture with a 1.5 MB text chunk (and one with a 10 MB private chunk) was
// refused over w x h x 8 + 1.3 MB; both load. Only a file past what the machine can hold for
// it is refused, unread, with a line naming it.
TEST_F(ImageLoaderTest, PngWithLargeChunksLoadsAndOnlyAFilePastTheMachinesShareIsRefused) {
  ASSERT_TRUE(WritePngFixture("plain.png", SolidRgbPng(64, 64, 4, 5, 6)));
  const std::string plain = ReadFile("plain.png");
  const size_t afterHeader = 8 + 25;  // the signature and the IHDR chunk
  struct Case {
    const char* label;
    std::string chunk;
  } cases[] = {
      {"1.5 MB text chunk", PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(1500000, 'x'))},
      {"10 MB private chunk", PngChunk("prVt", std::string(10000000, 'p'))},
  };
  Bytes solid;
  for (int i = 0; i < 64 * 64; i++) solid.insert(solid.end(), {4, 5, 6, 255});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile("large.png", plain.substr(0, afterHeader) + c.chunk + plain.substr(afterHeader));
    Destination out(64 * 64);
    EXPECT_EQ(LoadPng(out.data(), "large.png", 64, 64), 1) << Log();
    EXPECT_EQ(out.Image(), solid);
  }
  InitErrorLog();
  WriteFile("huge.png", plain);
  const uint64_t cap = MachineFileCapBytes();
  ASSERT_EQ(0, truncate("huge.png", static_cast<off_t>(cap + 1)));
  Destination out(64 * 64);
  EXPECT_EQ(LoadPng(out.data(), "huge.png", 64, 64), 0);
  EXPECT_NE(Log().find("WARN: File huge.png refused: it is larger than " + std::to_string(cap) + " bytes"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("*ERR: Unable to open png file \n"), std::string::npos);
}

// What libpng asks for while the loader decodes: this program is linked with
// png_create_read_struct wrapped (tests/CMakeLists.txt), so that the loader's read struct is
// made with memory functions that count every ask. An ask larger than any test picture
// needs is counted and refused, so that a loader that would take gigabytes fails here
// without taking them.
uint64_t PngAskedBytes = 0;
constexpr uint64_t LargestPngAskGranted = uint64_t{256} << 20;

png_voidp CountedPngMalloc(png_structp, png_alloc_size_t size) {
  PngAskedBytes += size;
  return size > LargestPngAskGranted ? nullptr : malloc(size);
}
void CountedPngFree(png_structp, png_voidp pointer) { free(pointer); }

}  // namespace

extern "C" png_structp __wrap_png_create_read_struct(png_const_charp version, png_voidp errorPointer,
                                                     png_error_ptr onError, png_error_ptr onWarning) {
  return png_create_read_struct_2(version, errorPointer, onError, onWarning, nullptr, CountedPngMalloc,
                                  CountedPngFree);
}

namespace {

// The largest memory this process has held so far, in bytes.
uint64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// A chunk header claiming more data than the file holds: a 2 x 2 palette picture whose sPLT
// chunk claimed 1.6 GB made libpng set aside 1.6 GB (it only warns past its own limit) and the
// failed read filled all of it, for a 103-byte file. Such a file is refused before decoding,
// at no cost beyond its bytes, while a file with bytes after its end chunk still loads. No
// file here may make libpng ask for more than a few times what the whole picture asks for:
// each is at most a few chunk headers larger.
TEST_F(ImageLoaderTest, PngChunkClaimingMoreThanTheFileHoldsIsRefusedWithoutSettingItAside) {
  PngFixture picture;
  picture.width = 2;
  picture.height = 2;
  picture.colourType = PNG_COLOR_TYPE_PALETTE;
  picture.palette = {{1, 2, 3}, {4, 5, 6}};
  picture.rows = {0, 1, 1, 0};
  ASSERT_TRUE(WritePngFixture("plain.png", picture));
  const std::string plain = ReadFile("plain.png");
  const size_t afterHeader = 8 + 25;  // the signature and the IHDR chunk
  const size_t endChunk = plain.size() - 12;
  ASSERT_EQ(plain.substr(endChunk + 4, 4), "IEND");
  // A chunk's length and type with only a few bytes of its data behind them.
  auto claimed = [](const char* type, uint32_t length) {
    return PngLength(length) + std::string(type, 4) + std::string(12, 'x');
  };
  struct Case {
    const char* label;
    std::string file;
  } cases[] = {
      {"sPLT claiming 1.6 GB after the header",
       plain.substr(0, afterHeader) + claimed("sPLT", 0x60000000u) + plain.substr(afterHeader)},
      {"private chunk claiming 2 GiB", plain.substr(0, afterHeader) + claimed("prVt", 0x7FFFFFFFu)},
      {"text chunk claiming 1 GB before the end chunk",
       plain.substr(0, endChunk) + claimed("tEXt", 1000000000u) + plain.substr(endChunk)},
      {"end chunk claiming 1 GB", plain.substr(0, endChunk) + claimed("IEND", 1000000000u)},
      // Its header the file's last 8 bytes: 41 bytes in all.
      {"sPLT header claiming 1.6 GB at the end", plain.substr(0, afterHeader) + PngLength(0x60000000u) + "sPLT"},
  };
  Destination whole(4);
  PngAskedBytes = 0;
  ASSERT_EQ(LoadPng(whole.data(), "plain.png", 2, 2), 1) << Log();
  const uint64_t pictureAsked = PngAskedBytes;
  ASSERT_GT(pictureAsked, 0u) << "the loader's read struct was not made with the counting memory functions";
  const uint64_t askedBound = 4 * pictureAsked;
  const uint64_t peakBefore = PeakResidentBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InitErrorLog();
    WriteFile("claims.png", c.file);
    Destination out(4);
    PngAskedBytes = 0;
    EXPECT_EQ(LoadPng(out.data(), "claims.png", 2, 2), 0);
    EXPECT_LE(PngAskedBytes, askedBound) << "the whole " << plain.size() << "-byte picture asked for " << pictureAsked
                                         << " bytes; this " << c.file.size() << "-byte file";
    EXPECT_NE(Log().find("*ERR: PNG chunk runs past the end of the file \n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("PNG IO error"), std::string::npos) << Log();
    EXPECT_TRUE(out.GuardIntact());
  }
  EXPECT_LT(PeakResidentBytes() - peakBefore, uint64_t{256} << 20);

  // Whatever follows the end chunk is never read, so it is never asked to fit.
  WriteFile("trailing.png", plain + claimed("prVt", 0x60000000u));
  Destination out(4);
  PngAskedBytes = 0;
  EXPECT_EQ(LoadPng(out.data(), "trailing.png", 2, 2), 1) << Log();
  EXPECT_LE(PngAskedBytes, askedBound);
  EXPECT_EQ(out.Image(), Bytes({1, 2, 3, 255, 4, 5, 6, 255, 4, 5, 6, 255, 1, 2, 3, 255}));
}

TEST_F(ImageLoaderTest, TgaHandedToThePngLoaderFailsSilentlyThenLoadsAsTga) {
  WriteFile("art.tga", TgaBytes(1, 1, 32, {10, 20, 30, 40}));
  InitErrorLog();
  const std::string before = Log();
  Destination out(1);
  EXPECT_EQ(LoadPng(out.data(), "art.tga", 1, 1), 0);
  EXPECT_EQ(Log(), before);
  EXPECT_EQ(LoadTga(out.data(), "art.tga", 1, 1), 1);
  EXPECT_EQ(out.Image(), (Bytes{30, 20, 10, 40}));
}

TEST_F(ImageLoaderTest, TgaPixelsBecomeRgbaInFileOrder) {
  struct Case {
    const char* name;
    std::string file;
    uint32_t width, height;
    Bytes expected;
  };
  const Case cases[] = {
      {"32-bit", TgaBytes(2, 1, 32, {10, 20, 30, 40, 1, 2, 3, 4}), 2, 1,
       {30, 20, 10, 40, 3, 2, 1, 4}},
      {"24-bit gets opaque alpha", TgaBytes(1, 2, 24, {10, 20, 30, 40, 50, 60}), 1, 2,
       {30, 20, 10, 255, 60, 50, 40, 255}},
      {"ID field skipped", TgaBytes(1, 1, 24, {7, 8, 9}, "an id field"), 1, 1, {9, 8, 7, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("art.tga", c.file);
    Destination out(c.width * c.height);
    EXPECT_EQ(LoadTga(out.data(), "art.tga", c.width, c.height), 1);
    EXPECT_EQ(out.Image(), c.expected);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(ImageLoaderTest, TgaThatCannotBeReadIsRejectedWithItsLine) {
  struct Case {
    const char* name;
    std::string file;
    const char* line;
  };
  const Case cases[] = {
      {"16-bit", TgaBytes(1, 1, 16, {1, 2}), "*ERR: Wrong TGA bits per pixel. I need 24 or 32. \n"},
      {"run-length coded", TgaBytes(1, 1, 32, {0x80, 1, 2, 3, 4}, "", 10),
       "*ERR: Only uncompressed true-colour TGA files can be read \n"},
      {"colour-mapped", TgaBytes(1, 1, 8, {0}, "", 1),
       "*ERR: Only uncompressed true-colour TGA files can be read \n"},
      {"larger than expected", TgaBytes(3, 3, 32, Bytes(36, 1)),
       "*ERR: TGA image does not have the expected size \n"},
      {"pixels cut short", TgaBytes(2, 2, 32, Bytes(12, 1)), "*ERR: Cannot read in image data \n"},
      {"header cut short", std::string(10, '\0'), "*ERR: Unable to read tga header \n"},
      {"second header part cut short", std::string(14, '\0'),
       "*ERR: Unable to read more of tga header \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitErrorLog();
    WriteFile("art.tga", c.file);
    Destination out(4);
    EXPECT_EQ(LoadTga(out.data(), "art.tga", 2, 2), 0);
    EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    EXPECT_TRUE(out.GuardIntact());
  }
  Destination out(1);
  EXPECT_EQ(LoadTga(out.data(), "missing.tga", 1, 1), 0);
  EXPECT_NE(Log().find("*ERR: Unable to open tga file \n"), std::string::npos);
}

}  // namespace
