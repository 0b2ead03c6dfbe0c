// Small stateless helpers shared by every subsystem: heap strings, a UTF-8 count, a position
// hash, fast number conversions, random seeding, zlib buffers and directory operations.
#pragma once
#include <cstddef>
#include <cstdint>

#include <dSFMT.h>

char* CopyString(const char* text);                          // new heap copy, or null
// Puts a heap copy of text (null: "") in *slot and frees the old one; when no memory can be
// had the old text stays and 0 is returned.
int ReplaceText(char** slot, const char* text);
char* ConcatStrings(const char* first, const char* second);  // new heap text, or null
int AppendChar(char* text, char character);                  // returns the old length
int16_t CountUtf8Chars(const char* text);                    // -1 for 1,024 characters or more
float HashToUnitFloat(uint32_t x);                           // 0 to 1 inclusive
int FloatToInt(float value);                                 // truncates toward zero
float FastSqrt(float x);
void SeedRandom(dsfmt_t* state);  // seeds with the current time in whole seconds
int SumStringChars(const char* text);

// zlib compression of a heap buffer in place: *buffer and *length become the new ones.
void CompressBuffer(uint8_t** buffer, uint32_t* length, bool freeOld);
// Inflates a heap buffer in place. Returns 1 on success, 0 when the data is not a zlib stream
// or does not inflate within the size cap (then *buffer and *length are left unchanged).
int DecompressBuffer(uint8_t** buffer, uint32_t* length, bool freeOld);
// The largest inflated size DecompressBuffer accepts.
constexpr uint32_t MaxInflatedSize = 64u * 1024u * 1024u;

int MakeDirectory(const char* path);     // 0 on success, -1 on failure (mode 0775)
int TryMakeDirectory(const char* path);  // 1 when created, else 0
int RemoveTree(const char* path);        // 0 on success, else the failing call's status

float QuarterUnitsToFloat(uint16_t quarters);
uint16_t FloatToQuarterUnits(float value);

// Resizes a heap block; bytes from oldSize to newSize are zeroed. Null on failure, the old
// block then unchanged.
void* ReallocZeroed(void* block, size_t newSize, size_t oldSize);

// A random pronounceable name of about length letters, varied by up to variation.
char* GenerateRandomName(uint8_t length, int8_t variation);

// A name that becomes part of a path: letters, digits, '_', '-' and '.', not starting with
// '.', at most maxLength bytes, not empty.
bool IsSafeFileName(const char* name, size_t maxLength);
