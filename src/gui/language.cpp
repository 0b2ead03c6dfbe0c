#include "gui/language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "ship/catalogue_text.h"
#include "ship/components.h"
#include "ship/materials.h"

char* LanguageLines[LanguageLineCount] = {};

namespace {

constexpr const char* LanguageFolder = "config/language/";
constexpr const char* DefaultLanguage = "english";
constexpr int LanguageNameSize = 64;

void ReplaceText(char** slot, const char* text) {
  free(*slot);
  *slot = CopyString(text);
}

// Reads the current physical line into buffer (at most LanguageLineMax characters), without
// its line end and carriage return; the rest of an over-long line is dropped with a warning
// so that the numbering of later lines stays.
void ReadTextLine(CatalogueText* text, char* buffer, int lineNumber) {
  int length = 0;
  bool cut = false;
  while (!AtTextEnd(text)) {
    char c = text->bytes[text->position++];
    if (c == '\n') {
      ++text->line;
      break;
    }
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

void ReadTextLines(CatalogueText* text) {
  ReplaceText(&LanguageLines[0], "");
  char buffer[LanguageLineMax + 1];
  for (int n = 1; n < LanguageLineCount && !AtTextEnd(text); ++n) {
    ReadTextLine(text, buffer, n);
    ReplaceText(&LanguageLines[n], buffer);
    if (strcmp(buffer, "0 #MatStart") == 0) return;
  }
}

// One "number word" entry of a name section. Returns 1 with the entry, 0 at the end of the
// file. An entry that does not parse is logged and given number 0.
int ReadNameEntry(CatalogueText* text, const char* errorLine, long long* number, char* word) {
  SkipTextSpace(text);
  if (AtTextEnd(text)) return 0;
  int64_t value = 0;
  if (!ReadTextInteger(text, &value)) {
    LogInfo(errorLine);
    SkipTextLine(text);
    *number = 0;
    word[0] = 0;
    return 1;
  }
  WordResult result = ReadTextWord(text, word, LanguageNameMax + 1);
  if (result == WordMissing) return 0;
  if (result == WordTooLong) LogInfoInt("Language file name cut to 127 characters: line", text->line);
  *number = value;
  return 1;
}

void ReadMaterialNames(CatalogueText* text) {
  long long number = 0;
  char word[LanguageNameMax + 1];
  while (ReadNameEntry(text, "Error in language file in Material section", &number, word)) {
    if (strcmp(word, "#ComStart") == 0) return;
    if (number == 0 || !Materials) continue;
    uint16_t id = static_cast<uint16_t>(number);
    int i = 1;
    while ((Materials[i].id & 0xFFFF) != 0 && static_cast<uint16_t>(Materials[i].id) != id) ++i;
    ReplaceText(&Materials[i].displayName, (Materials[i].id & 0xFFFF) != 0 ? word : "Unknown");
  }
}

void ReadComponentNames(CatalogueText* text) {
  long long number = 0;
  char word[LanguageNameMax + 1];
  while (ReadNameEntry(text, "Error in language file in Component section", &number, word)) {
    if (strcmp(word, "#CatStart") == 0) return;
    if (number == 0 || !Components) continue;
    uint16_t typeId = static_cast<uint16_t>(number);
    int i = 1;
    while (Components[i].typeId != 0 && Components[i].typeId != typeId) ++i;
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
  if (!language || !IsSafeFileName(language, LanguageNameSize - 1)) {
    LogInfoString("Language option refused, it must be a plain file name; using english:",
                  language ? language : "");
    language = DefaultLanguage;
  }
  snprintf(buffer, static_cast<size_t>(size), "%s%s", LanguageFolder, language);
}

int LoadLanguageFileFrom(const char* path) {
  CatalogueText text;
  if (!OpenCatalogueText(&text, path)) {
    LogError("Could not open language file!");
    return 0;
  }
  ReadTextLines(&text);
  ReadMaterialNames(&text);
  ReadComponentNames(&text);
  NameTheUnnamed();
  CloseCatalogueText(&text);
  LogInfo("Successfully loaded language file!");
  return 1;
}

int LoadLanguageFile() {
  char path[128];
  LanguageFilePath(path, sizeof path);
  return LoadLanguageFileFrom(path);
}

const char* LanguageLine(int n) {
  if (n < 0 || n >= LanguageLineCount || !LanguageLines[n]) return "";
  return LanguageLines[n];
}
