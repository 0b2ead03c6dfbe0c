// The game folder's lock: flock on a file in the working directory.
#include "core/game_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int LockFile = -1;  // open while this process holds the folder

// The lock file for flock: made when missing; one that this account may not write (another
// account's) is opened for reading, which flock accepts as well. O_NONBLOCK: a FIFO put in its
// place must not hang the start.
int OpenLockFile() {
  int fd = open(GameFolderLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd >= 0) return fd;
  const int error = errno;
  fd = open(GameFolderLockName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) errno = error;
  return fd;
}

}  // namespace

int HoldGameFolder(std::string* refusal) {
  if (LockFile >= 0) return 1;
  const int fd = OpenLockFile();
  if (fd < 0) {
    *refusal = std::string("Tesselcraft cannot lock this folder: ") + GameFolderLockName +
               " cannot be made (" + strerror(errno) + ")";
    return 0;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    *refusal = error == EWOULDBLOCK ? std::string(GameFolderBusyLine)
                                    : std::string("Tesselcraft cannot lock this folder: ") + GameFolderLockName +
                                          " cannot be locked (" + strerror(error) + ")";
    return 0;
  }
  LockFile = fd;
  return 1;
}

bool HoldsGameFolder() { return LockFile >= 0; }

void ReleaseGameFolder() {
  if (LockFile < 0) return;
  close(LockFile);  // closing the only descriptor drops the flock
  LockFile = -1;
}
