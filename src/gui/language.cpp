/*
 * Loads the chosen language file into the numbered interface lines and the display names of the
 * material and component catalogues. One cursor runs through the file's three sections in order,
 * and each reader stops at the marker that opens the next section. The catalogues should be loaded
 * first, since names are stored by looking up their ids; without them the entries are read and
 * dropped. A last pass names the records the file left out.
 */
#include "gui/language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "core/text_cursor.h"
#include "ship/catalogue_text.h"
#include "ship/components.h"
#include "ship/materials.h"

char* LanguageLines[LanguageLineCount] = {};

namespace {

constexpr const char* LanguageFolder = "config/language/";
constexpr const char* DefaultLanguage = "english";
constexpr int LanguageNameSize = 64;

// Reads the current physical line into buffer (at most LanguageLineMax characters), without
// its line end and carriage returns; the rest of an over-long line is dropped with a warning
// so that the numbering of later lines stays.
void ReadLanguageTextLine(TextCursor* text, char* buffer, int lineNumber) {
  // Read without a length limit, so that the cursor passes the whole line even when only its start
  // is kept.
  TextLine line = ReadTextLine(text, SIZE_MAX);
  int length = 0;
  bool cut = false;
  for (size_t i = 0; i < line.length; ++i) {
    char c = line.text[i];
    if (c == '\r') continue;
    if (length < LanguageLineMax) {
      buffer[length++] = c;
    } else {
      cut = true;
    }
  }
  buffer[length] = 0;
  if (cut) LogInfoInt("Language file line cut to 191 characters: line", lineNumber);
}

void ReadTextLines(TextCursor* text) {
  ReplaceText(&LanguageLines[0], "");
  char buffer[LanguageLineMax + 1];
  for (int n = 1; n < LanguageLineCount && !TextAtEnd(*text); ++n) {
    ReadLanguageTextLine(text, buffer, n);
    ReplaceText(&LanguageLines[n], buffer);
    // The marker is stored under its own number like other lines, and must match exactly: a
    // trailing space would let the loop run on into the material names.
    if (strcmp(buffer, "0 #MatStart") == 0) return;
  }
}

// One "number word" entry of a name section. Returns 1 with the entry, 0 at the end of the
// file. An entry that does not parse is logged and given number 0.
int ReadNameEntry(TextCursor* text, const char* errorLine, long long* number, char* word) {
  SkipTextSpace(text);
  if (TextAtEnd(*text)) return 0;
  int64_t value = 0;
  if (!TextNextIsInteger(*text)) {
    LogInfo(errorLine);
    // Moves past the bad entry; without this the caller's loop would meet the same text again and
    // never end.
    SkipTextLine(text);
    *number = 0;
    // Callers compare the word before they look at the number, so it must be a valid string here
    // too.
    word[0] = 0;
    return 1;
  }
  ReadTextInteger(text, &value);
  WordResult result = ReadTextWord(text, word, LanguageNameMax + 1);
  if (result == WordMissing) return 0;
  if (result == WordTooLong) LogInfoInt("Language file name cut to 127 characters: line", text->line);
  *number = value;
  return 1;
}

void ReadMaterialNames(TextCursor* text) {
  long long number = 0;
  char word[LanguageNameMax + 1];
  while (ReadNameEntry(text, "Error in language file in Material section", &number, word)) {
    // Tested before the number, so that a marker numbered 0, as in "0 #MatStart", ends the section
    // instead of being skipped as a bad entry.
    if (strcmp(word, "#ComStart") == 0) return;
    if (number == 0 || !Materials) continue;
    uint16_t id = static_cast<uint16_t>(number);
    int i = 1;
    while ((Materials[i].id & 0xFFFF) != 0 && static_cast<uint16_t>(Materials[i].id) != id) ++i;
    // An id that is not in the table leaves i on the closing record, which gets "Unknown" instead
    // of the word.
    ReplaceText(&Materials[i].displayName, (Materials[i].id & 0xFFFF) != 0 ? word : "Unknown");
  }
}

void ReadComponentNames(TextCursor* text) {
  long long number = 0;
  char word[LanguageNameMax + 1];
  while (ReadNameEntry(text, "Error in language file in Component section", &number, word)) {
    if (strcmp(word, "#CatStart") == 0) return;
    if (number == 0 || !Components) continue;
    uint16_t typeId = static_cast<uint16_t>(number);
    int i = 1;
    while (Components[i].typeId != 0 && Components[i].typeId != typeId) ++i;
    // The search ended on the closing record, so no component has this id.
    if (Components[i].typeId == 0) {
      LogInfoInt("Excess UID in language file:", static_cast<int>(number));
      ReplaceText(&Components[i].displayName, "Unknown");
    } else {
      ReplaceText(&Components[i].displayName, word);
    }
  }
}

void NameTheUnnamed() {
  for (int i = 1; Components && Components[i].typeId != 0; ++i) {
    Component& component = Components[i];
    if (component.displayName) continue;
    const char* baseName = nullptr;
    // baseLink counts from the component's own index: at index 12 a link of 3 reads record 15.
    // This needs the names from the file, so the pass runs after both name sections.
    if (component.baseLink != 0) baseName = Components[i + component.baseLink].displayName;
    component.displayName = CopyString(baseName ? baseName : "Unknown");
  }
  for (int i = 1; Materials && (Materials[i].id & 0xFFFF) != 0; ++i) {
    if (!Materials[i].displayName) Materials[i].displayName = CopyString("Unknown");
  }
}

}  // namespace

void LanguageFilePath(char* buffer, int size) {
  const char* language = Options.Language;
  // A name has at most 63 characters, so with the 16 of the folder the path takes 79 and fits the
  // 128-byte buffer of LoadLanguageFile.
  if (!language || !IsSafeFileName(language, LanguageNameSize - 1)) {
    LogInfoString("Language option refused, it must be a plain file name; using english:",
                  language ? language : "");
    language = DefaultLanguage;
  }
  snprintf(buffer, static_cast<size_t>(size), "%s%s", LanguageFolder, language);
}

int LoadLanguageFromBytes(const uint8_t* data, size_t length) {
  TextCursor text = MakeTextCursor(data, length);
  ReadTextLines(&text);
  ReadMaterialNames(&text);
  ReadComponentNames(&text);
  NameTheUnnamed();
  LogInfo("Successfully loaded language file!");
  return 1;
}

int LoadLanguageFileFrom(const char* path) {
  std::vector<uint8_t> bytes;
  // A failed read returns before a line or name is touched, so unnamed records stay null and are
  // not set to "Unknown".
  if (!ReadCatalogueFile(path, &bytes)) {
    LogError("Could not open language file!");
    return 0;
  }
  return LoadLanguageFromBytes(bytes.data(), bytes.size());
}

int LoadLanguageFile() {
  char path[128];
  LanguageFilePath(path, sizeof path);
  return LoadLanguageFileFrom(path);
}

const char* LanguageLine(int n) {
  // Gives an empty string for a number out of range or a line not loaded, so callers need no null
  // test.
  if (n < 0 || n >= LanguageLineCount || !LanguageLines[n]) return "";
  return LanguageLines[n];
}
