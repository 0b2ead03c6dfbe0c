// The language file: the numbered UI texts, the material and component display names, and
// (read by the tutorial) the demo script, from config/language/<Language>.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int LanguageLineCount = 1024;
constexpr int LanguageLineMax = 191;   // characters kept of one text line
constexpr int LanguageNameMax = 127;   // characters kept of one display name

// Entry n is line n of the file without its line end; null counts as the empty text.
extern char* LanguageLines[LanguageLineCount];

// Reads config/language/<Language>: 1 when the file was read, 0 when it could not be opened.
int LoadLanguageFile();
// The same from a given path.
int LoadLanguageFileFrom(const char* path);
// The same from the file's bytes; always 1.
int LoadLanguageFromBytes(const uint8_t* data, size_t length);
// The text of entry n, never null.
const char* LanguageLine(int n);
// The path of the language file that the Language option names; a Language that is not a
// plain file name is refused (logged) and "english" used instead.
void LanguageFilePath(char* buffer, int size);
