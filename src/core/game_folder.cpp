// The game folder's lock: flock on the working directory.
#include "core/game_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int LockedFolder = -1;  // open while this process holds the folder

std::string CannotLock(const char* step, int error) {
  return std::string("Tesselcraft cannot lock this folder: it cannot be ") + step + " (" + strerror(error) + ")";
}

}  // namespace

int HoldGameFolder(std::string* refusal) {
  if (LockedFolder >= 0) return 1;
  // Reading a folder is all flock needs of it: nothing is made or changed in it.
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *refusal = CannotLock("opened", errno);
    return 0;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    *refusal = error == EWOULDBLOCK ? std::string(GameFolderBusyLine) : CannotLock("locked", error);
    return 0;
  }
  LockedFolder = fd;
  return 1;
}

bool HoldsGameFolder() { return LockedFolder >= 0; }

void ReleaseGameFolder() {
  if (LockedFolder < 0) return;
  close(LockedFolder);  // closing the only descriptor drops the flock
  LockedFolder = -1;
}
