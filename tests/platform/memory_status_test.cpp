// The physical memory GlobalMemoryStatusEx reports inside a control group
// with a memory limit: the smaller of the machine's and the group's, with
// what the group has left as available. The groups are folders written by
// the test in place of /sys/fs/cgroup, with a membership file in place of
// /proc/self/cgroup; the machine is made 1 GB through the platform's figure.
#include "engine_child.h"
#include "kernel/memory_status.h"
#include "win/winbase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORDLONG kMiB = 1ull << 20;
constexpr DWORDLONG kMachine = 1024 * kMiB;

// A file below the groups' root ("" the root itself), with its text; a text
// of kFolder makes a folder there instead, which cannot be read as a file.
struct GroupFile {
    std::string Path;
    std::string Text;
};
const char kFolder[] = "<folder>";

struct GroupCase {
    const char *Name;
    const char *Membership; // null: no membership file
    std::vector<GroupFile> Files;
    DWORDLONG Total, Available;
};

std::string Bytes(DWORDLONG mib) {
    return std::to_string(mib * kMiB) + "\n";
}

// A limit of 256 MB in memory.max of the process's group "/game", with
// another text in place of the limit.
GroupCase V2Limit(const char *name, const std::string &limit, DWORDLONG total, DWORDLONG available) {
    return {name,
            "0::/game\n",
            {{"game/memory.max", limit}, {"game/memory.current", Bytes(64)}},
            total,
            available};
}

const std::vector<GroupCase> &Cases() {
    static const std::vector<GroupCase> cases = {
        // cgroup v2
        V2Limit("v2 limit", Bytes(256), 256 * kMiB, 192 * kMiB),
        V2Limit("v2 max", "max\n", kMachine, kMachine),
        V2Limit("v2 limit above the machine", Bytes(4096), kMachine, kMachine),
        {"v2 limit on a parent group",
         "0::/user.slice/game\n",
         {{"user.slice/memory.max", Bytes(256)},
          {"user.slice/memory.current", Bytes(100)},
          {"user.slice/game/memory.max", "max\n"},
          {"user.slice/game/memory.current", Bytes(64)}},
         256 * kMiB,
         156 * kMiB},
        {"v2 group used past its limit",
         "0::/game\n",
         {{"game/memory.max", Bytes(256)}, {"game/memory.current", Bytes(300)}},
         256 * kMiB,
         0},
        // A container's own group at the root, the process named by the
        // host's path, which is not there; nothing used can be read.
        {"v2 container",
         "0::/system.slice/docker-1.scope\n",
         {{"memory.max", Bytes(512)}},
         512 * kMiB,
         512 * kMiB},
        {"v2 smaller of two limits",
         "0::/a/b\n",
         {{"a/memory.max", Bytes(300)}, {"a/b/memory.max", Bytes(200)}},
         200 * kMiB,
         200 * kMiB},

        // cgroup v1: the memory controller's group, other controllers beside it
        {"v1 limit",
         "5:cpu,cpuacct:/other\n4:memory:/game\n0::/\n",
         {{"memory/game/memory.limit_in_bytes", Bytes(256)},
          {"memory/game/memory.usage_in_bytes", Bytes(64)},
          {"cpu,cpuacct/other/memory.limit_in_bytes", Bytes(16)}},
         256 * kMiB,
         192 * kMiB},
        {"v1 unlimited",
         "4:memory:/game\n",
         {{"memory/game/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/game/memory.usage_in_bytes", Bytes(64)}},
         kMachine,
         kMachine},
        {"v1 and v2 on one machine",
         "4:memory:/game\n0::/game\n",
         {{"memory/game/memory.limit_in_bytes", Bytes(300)}, {"game/memory.max", Bytes(200)}},
         200 * kMiB,
         200 * kMiB},

        // What cannot be read or understood sets no limit.
        {"no membership file", nullptr, {{"memory.max", Bytes(256)}}, kMachine, kMachine},
        {"membership without a group",
         "0::\n4:memory\ngame\n",
         {{"memory.max", Bytes(256)}},
         kMachine,
         kMachine},
        V2Limit("unreadable memory.max", kFolder, kMachine, kMachine),
        V2Limit("empty memory.max", "", kMachine, kMachine),
        V2Limit("memory.max in words", "lots\n", kMachine, kMachine),
        V2Limit("memory.max with a unit", "256M\n", kMachine, kMachine),
        V2Limit("negative memory.max", "-268435456\n", kMachine, kMachine),
        V2Limit("two numbers in memory.max", "268435456 268435456\n", kMachine, kMachine),
        V2Limit("memory.max past 64 bits", "99999999999999999999\n", kMachine, kMachine),
        V2Limit("memory.max of 0", "0\n", kMachine, kMachine),
        {"unreadable memory.current",
         "0::/game\n",
         {{"game/memory.max", Bytes(256)}, {"game/memory.current", "lots\n"}},
         256 * kMiB,
         256 * kMiB},
    };
    return cases;
}

// The case's files written into a fresh folder; the membership file is beside
// the groups' root.
bool WriteGroups(const GroupCase &c, const std::string &dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir + "/root", error);
    if (c.Membership && !(std::ofstream(dir + "/cgroup") << c.Membership)) return false;
    for (const GroupFile &file : c.Files) {
        const fs::path path = fs::path(dir + "/root") / file.Path;
        if (file.Text == kFolder) {
            if (!fs::create_directories(path, error)) return false;
            continue;
        }
        fs::create_directories(path.parent_path(), error);
        if (!(std::ofstream(path) << file.Text)) return false;
    }
    return true;
}

struct MachineOfOneGigabyte {
    MachineOfOneGigabyte() { Platform_SetReportedPhysicalMemory(kMachine); }
    ~MachineOfOneGigabyte() {
        Platform_SetReportedPhysicalMemory(0);
        Platform_SetControlGroupFiles(nullptr, nullptr);
    }
};

} // namespace

TEST(ControlGroupMemory, TheSmallerOfTheMachineAndTheGroupsLimit) {
    MachineOfOneGigabyte machine;
    for (const GroupCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(WriteGroups(c, dir));
        const std::string membership = dir + "/cgroup", root = dir + "/root";
        Platform_SetControlGroupFiles(membership.c_str(), root.c_str());
        MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        EXPECT_TRUE(GlobalMemoryStatusEx(&memory));
        EXPECT_EQ(memory.ullTotalPhys, c.Total);
        EXPECT_EQ(memory.ullAvailPhys, c.Available);
        EngineChild_RemoveDir(dir);
    }
}
