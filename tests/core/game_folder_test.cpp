// One run at a time holds a game folder: a second holder is refused with its line and changes
// no file, and the kernel lets the folder go when the holder ends, even when it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/game_folder.h"
#include "support/test_support.h"

namespace {

// What another process's attempt to hold the folder gives: 1 held, 0 refused with the busy
// line, 2 refused with another line.
int HoldInChild() {
  const pid_t child = fork();
  if (child == 0) {
    // A fork shares the parent's lock; a second run opens the folder anew.
    ReleaseGameFolder();
    std::string refusal;
    if (HoldGameFolder(&refusal)) _exit(1);
    _exit(refusal == GameFolderBusyLine ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder's entries and when the folder last changed.
struct FolderState {
  std::string listing;
  long long changed = 0;
};

FolderState StateOfFolder() {
  FolderState state;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    state.listing += entry.path().filename().string() + "\n";
  struct stat info;
  if (stat(".", &info) == 0)
    state.changed = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return state;
}

TEST(GameFolder, OneHolderAtATimeAndTheSecondChangesNoFile) {
  FreshDirectory directory;
  WriteFile("errors.txt", "the first run's log\n");
  std::string refusal;
  const FolderState untouched = StateOfFolder();
  ASSERT_EQ(1, HoldGameFolder(&refusal)) << refusal;
  EXPECT_TRUE(HoldsGameFolder());
  EXPECT_EQ(1, HoldGameFolder(&refusal)) << "a holder asking again keeps it";
  EXPECT_EQ(0, HoldInChild());
  const FolderState after = StateOfFolder();
  EXPECT_EQ(untouched.listing, after.listing) << "holding or asking for the folder made a file in it";
  EXPECT_EQ(untouched.changed, after.changed);
  EXPECT_EQ("the first run's log\n", ReadFile("errors.txt"));
  ReleaseGameFolder();
  EXPECT_FALSE(HoldsGameFolder());
  EXPECT_EQ(1, HoldInChild()) << "a folder let go is free";
}

TEST(GameFolder, AHolderThatIsKilledLeavesTheFolderFree) {
  FreshDirectory directory;
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t holder = fork();
  if (holder == 0) {
    std::string refusal;
    const char held = HoldGameFolder(&refusal) ? 1 : 0;
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char held = 0;
  ASSERT_EQ(1, read(ready[0], &held, 1));
  ASSERT_EQ(1, held);
  std::string refusal;
  EXPECT_EQ(0, HoldGameFolder(&refusal));
  EXPECT_EQ(GameFolderBusyLine, refusal);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(1, HoldGameFolder(&refusal)) << refusal;
  ReleaseGameFolder();
  close(ready[0]);
  close(ready[1]);
}

// A folder the run may only read is held all the same: the lock writes nothing.
TEST(GameFolder, AFolderThatMayOnlyBeReadIsHeldAllTheSame) {
  FreshDirectory directory;
  chmod(".", 0555);
  std::string refusal;
  EXPECT_EQ(1, HoldGameFolder(&refusal)) << refusal;
  EXPECT_EQ(0, HoldInChild());
  ReleaseGameFolder();
  chmod(".", 0755);
  EXPECT_FALSE(HoldsGameFolder());
}

}  // namespace
