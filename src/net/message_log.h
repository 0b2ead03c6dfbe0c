// The message log: the last 16 chat and status lines that the HUD shows, newest first. It has
// its own lock; readers take a copy of the lines, so a push never frees a line being drawn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int MessageLogLines = 16;
// The most bytes of one chat line that are kept and logged: what the chat window holds (a typed
// line has at most 255 characters, and the sender drops longer ones). A longer chat line from
// outside is cut there, so a server cannot write kilobytes to errors.txt with one small packet.
constexpr size_t MaxMessageLineBytes = 255;
// The most bytes of a status line (a download, the player list): what one line of the message
// window can show. The HUD wraps a long line onto as many rows as it needs, and the rows of
// older lines move up, so a longer status text is cut here, and the player list is split into
// more lines between its names.
constexpr size_t MaxShownLineBytes = 1023;

// Every chat line is kept and logged as DisplayableLine makes it.
// Pushes the ShortString at the start of data as a chat line ("Error" when it cannot be read)
// and logs it as "Chat:".
void AddChatLine(const uint8_t* data, size_t length);
// Pushes a copy of a plain text (its first MaxShownLineBytes bytes, made displayable) and logs
// it as "Msg:".
void AddMessageLine(const char* text);
// Pushes a chat line given as text (the connection failure's line), logged as "Chat:".
void AddChatText(const char* text);
// Replaces the count newest lines (present or not) with copies of text.
void ReplaceNewestMessageLines(const char* text, int count);
// Copies every line, index 0 the newest; an empty string where no line is yet. Returns the
// number of lines present.
int CopyMessageLog(std::string lines[MessageLogLines]);
// Empties the log (for tests and a fresh start).
void ClearMessageLog();

// A text from outside made safe to log and draw: control characters (and DEL) become '?'.
std::string DisplayableText(const char* text, size_t length);
// DisplayableText of at most the first MaxMessageLineBytes bytes: one chat line.
std::string DisplayableLine(const char* text, size_t length);
