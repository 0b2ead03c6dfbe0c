// The memory a process may have: its cgroup's limit, read from the files the test lays out as
// the kernel does (/proc/self/cgroup and the cgroup folders), and physical memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "core/machine.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;
// What cgroup v1 shows for a group without a limit: its largest page-aligned figure.
constexpr uint64_t V1Unlimited = 9223372036854771712ull;

// The file at a path below the test's folder, with the folders before it.
void Lay(const std::string& path, const std::string& contents) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    MakeDirectory(path.substr(0, slash).c_str());
  }
  WriteFile(path, contents);
}

TEST(CgroupMemoryLimit, AFileSetsItsFigureAndMaxOrAnythingElseSetsNone) {
  FreshDirectory directory;
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"1073741824\n", GiB}, {"536870912", 512 * MiB}, {"max\n", 0}, {"", 0},
      {"12abc\n", 0},        {"-5\n", 0},              {"99999999999999999999999\n", 0},
  };
  for (const auto& [contents, limit] : cases) {
    WriteFile("memory.max", contents);
    EXPECT_EQ(CgroupMemoryLimitOfFile("memory.max"), limit) << contents;
  }
  EXPECT_EQ(CgroupMemoryLimitOfFile("missing/memory.max"), 0u);
}

// The lowest limit on the process's cgroup and those above it, in either version of cgroup.
TEST(CgroupMemoryLimit, TheLowestLimitOnTheProcesssCgroupsAndTheirParentsHolds) {
  struct Case {
    const char* name;
    std::string list;                                        // what /proc/self/cgroup holds
    std::vector<std::pair<std::string, std::string>> files;  // below the cgroup root
    uint64_t limit;
  };
  const std::vector<Case> cases = {
      {"v2, a limit on the process's own group", "0::/game/run\n", {{"game/run/memory.max", "1073741824\n"}}, GiB},
      {"v2, no limit there but one on its parent", "0::/game/run\n",
       {{"game/run/memory.max", "max\n"}, {"game/memory.max", "2147483648\n"}},
       2 * GiB},
      {"v2, a parent's higher limit leaves the group's", "0::/game/run\n",
       {{"game/run/memory.max", "536870912\n"}, {"game/memory.max", "2147483648\n"}},
       512 * MiB},
      {"v2, a container's own root", "0::/\n", {{"memory.max", "805306368\n"}}, 768 * MiB},
      {"v2, max everywhere", "0::/game\n", {{"game/memory.max", "max\n"}}, 0},
      {"v1, the memory controller's group", "4:memory:/docker/abc\n3:cpu:/x\n",
       {{"memory/docker/abc/memory.limit_in_bytes", "536870912\n"}},
       512 * MiB},
      {"v1, the memory controller named with others", "5:cpu,memory:/x\n",
       {{"memory/x/memory.limit_in_bytes", "268435456\n"}},
       256 * MiB},
      {"v1 without a limit", "4:memory:/\n", {{"memory/memory.limit_in_bytes", std::to_string(V1Unlimited) + "\n"}},
       V1Unlimited},
      {"v1, a host path the container's mount does not hold", "4:memory:/host/slice/abc\n",
       {{"memory/memory.limit_in_bytes", "1073741824\n"}},
       GiB},
      {"both versions: the lower", "4:memory:/a\n0::/b\n",
       {{"memory/a/memory.limit_in_bytes", "1073741824\n"}, {"b/memory.max", "536870912\n"}},
       512 * MiB},
      {"a controller file of another controller's", "3:cpu:/x\n", {{"cpu/x/memory.limit_in_bytes", "1048576\n"}}, 0},
      {"an empty list", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDirectory directory;
    WriteFile("cgroup", c.list);
    MakeDirectory("fs");
    for (const auto& [path, contents] : c.files) Lay("fs/" + path, contents);
    EXPECT_EQ(CgroupMemoryLimitBytes("cgroup", "fs"), c.limit);
  }
  FreshDirectory directory;
  EXPECT_EQ(CgroupMemoryLimitBytes("no-such-list", "fs"), 0u);
}

TEST(CgroupMemoryLimit, TheProcessMayHaveTheSmallerOfMemoryAndItsLimit) {
  EXPECT_EQ(MemoryWithinLimit(16 * GiB, GiB), GiB);
  EXPECT_EQ(MemoryWithinLimit(GiB, 16 * GiB), GiB);
  EXPECT_EQ(MemoryWithinLimit(16 * GiB, V1Unlimited), 16 * GiB);
  EXPECT_EQ(MemoryWithinLimit(16 * GiB, 0), 16 * GiB);
  EXPECT_EQ(MemoryWithinLimit(0, GiB), GiB);
  // This process's figure is never above the machine's memory.
  const uint64_t physical = PhysicalMemoryBytes();
  ASSERT_GT(physical, 0u);
  EXPECT_LE(ProcessMemoryLimitBytes(), physical);
  EXPECT_GT(ProcessMemoryLimitBytes(), 0u);
}

}  // namespace
