// Reading a whole file into memory for the readers of outside input: the one opener that every
// file the game reads passes, and the thin reads that hand its bytes to a reader that takes bytes.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Why a path is not read. Only a regular file (links followed) within its reader's cap is read:
// a FIFO would block the open or the read for good, a device like /dev/zero never ends, and a
// huge (perhaps sparse) file would be read for many seconds.
enum FileRefusal : uint8_t {
  FileAccepted = 0,
  FileIsFifo,
  FileIsDevice,
  FileIsFolder,
  FileIsNotRegular,  // a socket or anything else
  FileOverCap,
};

// The rule on a file's status: FileAccepted for a regular file of at most capBytes.
FileRefusal CheckReadableFile(const struct stat& info, uint64_t capBytes);

// The reason as the end of a log line, e.g. "it is a FIFO" or "it is larger than 4096 bytes".
// Writes into buffer (of size bytes) and returns it.
const char* DescribeFileRefusal(FileRefusal refusal, uint64_t capBytes, char* buffer, size_t size);

// Why a path was not read, for a reader that tells the player: `missing` when the path names
// nothing at all (a link to nothing, a folder or a file of another account is there), and
// otherwise the reason, e.g. "it is a FIFO, not a regular file" or "Permission denied".
struct FileReadFailure {
  bool missing = false;
  char reason[128] = "";
};

// Opens path for reading without blocking (a FIFO cannot hold the open) and checks the open
// file under the rule. Returns the descriptor, with the file's size in *size, or -1: nothing
// is logged when the file cannot be opened (its readers log a missing file their own way),
// and one warning naming the file and why when it was refused. *refusal (when given) tells a
// refusal from a file that could not be opened.
int OpenReadableFile(const char* path, uint64_t capBytes, uint64_t* size, FileRefusal* refusal = nullptr,
                     FileReadFailure* failure = nullptr);

// Reads a whole regular file of at most maxBytes into out. Returns 1 when read, 2 when the
// file holds more than maxBytes (refused unread, logged; out stays empty), 0 when it cannot be
// opened or read or is no regular file (out empty). *failure (when given) says why it was not.
int ReadFileBytes(const char* path, size_t maxBytes, std::vector<uint8_t>* out,
                  FileReadFailure* failure = nullptr);

// The cap of a text file the game reads (the catalogues, the language file, the options file):
// a file of this size or larger is refused. The shipped files are under 32 KiB; a catalogue
// filling its tables (thousands of components of a few hundred bytes each) or a language file
// with a long tutorial stays well inside 16 MiB, and a player's long options file is still read.
constexpr size_t TextFileCapBytes = 16u * 1024u * 1024u;

// The largest file read whole when its format sets no bound of its own (a PNG may carry any
// number of chunks of up to 2 GiB each; a font's tables lie anywhere within 4 GiB): what this
// machine can hold for it, an eighth of its memory, and never more than an eighth of what the
// address space can take.
uint64_t MachineFileCapBytes();

// Reads at most the first maxBytes of a regular file into out, for readers that look at a
// fixed front part and leave the rest. Returns 1 when the file was read to its end, 2 when it
// holds more (out then holds the first maxBytes; nothing logged), 0 when it cannot be opened
// or read or is no regular file.
int ReadFileFirstBytes(const char* path, size_t maxBytes, std::vector<uint8_t>* out);

// The largest file ReadGzFile opens for an inflated cap: a gzip stream never holds much more
// than its data (stored blocks add 5 bytes in 16 KiB), so anything larger is no file of ours.
uint64_t GzFileCapBytes(size_t maxBytes);

// Reads a whole gz (or plain) file into out, at most maxBytes of inflated data. Returns 1 when
// the file was read to its end, 2 when it was read up to damage (a broken or cut stream, a
// wrong checksum or length at its end, or more than maxBytes; out then holds every byte
// inflated before it), 0 when it cannot be opened or read or was refused (out empty).
// *end (when given) tells how a read up to damage ended: GzEndsAtDamage when the bytes inflated
// are sound as far as they go (the file was cut, a read failed, the cap was reached), and
// GzDataMayBeWrong when the stream's data or its checksum or length was found wrong, so that
// any byte inflated before the fault was seen may be wrong as well.
enum GzReadEnd : uint8_t {
  GzReadToEnd = 0,
  GzEndsAtDamage,
  GzDataMayBeWrong,
};
int ReadGzFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out, GzReadEnd* end = nullptr);
