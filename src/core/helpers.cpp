/*
 * Stateless functions for heap strings, number conversions, random names, zlib buffers and
 * folders. Memory they hand out comes from malloc, calloc or realloc, so it is given back with
 * free. Those that swap a caller's block through a pointer to it finish the new block first, and
 * leave the old one in place on failure. Random state is seeded from the clock in whole seconds,
 * so two seedings within one second yield the same sequence.
 */
#include "core/helpers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

char* CopyString(const char* text) {
  if (!text) return nullptr;
  size_t length = strlen(text);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length + 1);
  return copy;
}

int ReplaceText(char** slot, const char* text) {
  char* copy = CopyString(text ? text : "");
  if (!copy) return 0;
  // Freed only after the copy is made, since text may point into the old block.
  free(*slot);
  *slot = copy;
  return 1;
}

char* ConcatStrings(const char* first, const char* second) {
  if (!first) first = "";
  if (!second) second = "";
  size_t a = strlen(first), b = strlen(second);
  char* joined = static_cast<char*>(malloc(a + b + 1));
  if (!joined) return nullptr;
  memcpy(joined, first, a);
  // b + 1 brings the second text's NUL along, which ends the joined text.
  memcpy(joined + a, second, b + 1);
  return joined;
}

// The buffer needs room for strlen(text) + 2 bytes: the character overwrites the old NUL and a new
// one follows it.
int AppendChar(char* text, char character) {
  int length = static_cast<int>(strlen(text));
  text[length] = character;
  text[length + 1] = '\0';
  return length;
}

int16_t CountUtf8Chars(const char* text) {
  int16_t count = 0;
  for (int i = 0; i < 1024 && text[i]; ++i) {
    // Continuation bytes have the form 10xxxxxx and are passed over, so the two bytes C3 A9 count
    // as one character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count == 1024 ? -1 : count;
}

float HashToUnitFloat(uint32_t x) {
  x = x ^ (x >> 16) ^ 61u;
  x = x * 9u;
  x = x ^ (x >> 4);
  x = x * 0x27D4EB2Du;
  x = x ^ (x >> 15);
  // A float holds 24 significant bits, so x from 4294967168 up rounds to 2^32 and gives exactly 1.
  return static_cast<float>(x) * (1.0f / 4294967296.0f);
}

int FloatToInt(float value) { return static_cast<int>(value); }

// An approximation worked on the float's bits: 4.0 (0x40800000) becomes 0x40000000, exactly 2.0,
// while 2.0 gives 1.5.
float FastSqrt(float x) {
  int32_t bits;
  memcpy(&bits, &x, sizeof bits);
  // Halving the exponent: subtract one from the exponent's bias, shift with the sign kept, re-bias.
  bits = ((bits - 0x800000) >> 1) + 0x20000000;
  float result;
  memcpy(&result, &bits, sizeof result);
  return result;
}

void SeedRandom(dsfmt_t* state) { dsfmt_init_gen_rand(state, static_cast<uint32_t>(time(nullptr))); }

int SumStringChars(const char* text) {
  int sum = 0;
  // The signed cast makes bytes from 0x80 up count as negative whatever the platform's char is:
  // 0xFF adds -1.
  for (const char* p = text; *p; ++p) sum += static_cast<signed char>(*p);
  return sum;
}

void CompressBuffer(uint8_t** buffer, uint32_t* length, bool freeOld) {
  uLongf bound = compressBound(*length);
  uint8_t* out = static_cast<uint8_t*>(malloc(bound ? bound : 1));
  if (!out) return;
  // bound goes in as the room in out and comes back as the compressed size.
  if (compress(out, &bound, *buffer, *length) != Z_OK) {
    free(out);
    return;
  }
  if (freeOld) free(*buffer);
  *buffer = out;
  *length = static_cast<uint32_t>(bound);
}

int DecompressBuffer(uint8_t** buffer, uint32_t* length, bool freeOld) {
  uint32_t n = *length;
  if (n == 0 || !*buffer) return 0;
  // The inflated size is not known beforehand, so the room doubles until it suffices: 1,000 bytes
  // that inflate to 5,000 are tried with 2,000, 4,000 and 8,000, each time from the start of the
  // stream.
  uint64_t capacity = 2ull * n;
  uint8_t* out = nullptr;
  for (;;) {
    if (capacity > MaxInflatedSize) capacity = MaxInflatedSize;
    uint8_t* grown = static_cast<uint8_t*>(realloc(out, capacity));
    if (!grown) {
      free(out);
      return 0;
    }
    out = grown;
    uLongf produced = static_cast<uLongf>(capacity);
    int result = uncompress(out, &produced, *buffer, n);
    if (result == Z_OK) {
      // Gives back the unused end; if that fails, the larger block still holds the data and is
      // kept.
      uint8_t* shrunk = static_cast<uint8_t*>(realloc(out, produced ? produced : 1));
      if (shrunk) out = shrunk;
      if (freeOld) free(*buffer);
      *buffer = out;
      *length = static_cast<uint32_t>(produced);
      return 1;
    }
    // Only a too-small output is worth another try; damaged data fails at once.
    if (result != Z_BUF_ERROR || capacity >= MaxInflatedSize) {
      free(out);
      return 0;
    }
    capacity *= 2;
  }
}

int MakeDirectory(const char* path) { return mkdir(path, 0775) == 0 ? 0 : -1; }

int TryMakeDirectory(const char* path) { return mkdir(path, 0775) == 0 ? 1 : 0; }

int RemoveTree(const char* path) {
  struct stat info;
  // lstat does not follow links, so a link to a folder is itself removed and the folder it names
  // is not entered.
  int status = lstat(path, &info);
  if (status != 0) return status;
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = opendir(path);
    if (dir) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string child = std::string(path) + "/" + entry->d_name;
        RemoveTree(child.c_str());
      }
      closedir(dir);
    }
  }
  return remove(path);
}

float QuarterUnitsToFloat(uint16_t quarters) { return quarters * 0.25f; }

uint16_t FloatToQuarterUnits(float value) {
  // Truncates toward zero: 1.3 becomes 5 quarters, which QuarterUnitsToFloat turns back into 1.25.
  return static_cast<uint16_t>(static_cast<int>(value * 4.0f));
}

void* ReallocZeroed(void* block, size_t newSize, size_t oldSize) {
  void* grown = realloc(block, newSize);
  if (!grown) return nullptr;
  // oldSize must be the block's real size, since zeroing starts there.
  if (newSize > oldSize) memset(static_cast<char*>(grown) + oldSize, 0, newSize - oldSize);
  return grown;
}

char* GenerateRandomName(uint8_t length, int8_t variation) {
  dsfmt_t state;
  dsfmt_init_gen_rand(&state, static_cast<uint32_t>(time(nullptr)));
  if (variation > 0) {
    double u = dsfmt_genrand_open_open(&state);
    // With length 6 and variation 2, a draw of 0.5 gives 0.6 * 4 - 2 + 6 = 6.4, cut to 6.
    length = static_cast<uint8_t>(static_cast<int>((u + 0.1) * 2 * variation - variation + length));
  }
  // Allocated after the varied length is known, so the name always fits.
  char* name = static_cast<char*>(calloc(length + 1u, 1));
  if (!name) return nullptr;
  static const char consonants[] = "bcdfghjklmnpqrstvwxyz";
  static const char vowels[] = "aeiou";
  for (int i = 0; i < length; ++i) {
    if (i % 2 == 0) {
      dsfmt_genrand_open_open(&state);  // one draw is discarded before every consonant
      name[i] = consonants[static_cast<int>(dsfmt_genrand_open_open(&state) * 19)];
    } else {
      name[i] = vowels[static_cast<int>(dsfmt_genrand_open_open(&state) * 5)];
    }
  }
  if (length > 0) name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
  printf("Name: %s \n", name);
  return name;
}

bool IsSafeFileName(const char* name, size_t maxLength) {
  if (!name || !name[0] || name[0] == '.') return false;
  size_t length = 0;
  for (const char* p = name; *p; ++p, ++length) {
    // Tested before the byte is counted, so with maxLength 3 "abc" passes and "abcd" is refused at
    // its fourth byte.
    if (length >= maxLength) return false;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  }
  return true;
}
