// Graphs the machine cannot hold: refused up front (-1 and one log line, no
// handle, no texture) by every way a program makes a graph, on a machine
// made small through the platform's memory figure and in a process under an
// address-space limit; a graph whose textures the driver cannot make is
// released whole; the engine draws on afterwards.
#include "graphics_fixture.h"

#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_setup.h"
#include "gpu/d3d11_hooks.h"
#include "gpu/d3d9_hooks.h"
#include "gpu/gpu_storage_hooks.h"
#include "kernel/memory_status.h"
#include "win/winbase.h"

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRAPH_MEMORY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GRAPH_MEMORY_TEST_ASAN 1
#endif

namespace graph_memory_limit_test {

namespace {

using GraphMemoryLimitTest = GraphicsTest;

const char kRefusedLine[] = "に必要なメモリ";
const char kTextureFailedLine[] = "テクスチャの作成に失敗しました";

// The physical memory GlobalMemoryStatusEx reports while the scope lasts.
struct ReportedMemory {
    explicit ReportedMemory(DWORDLONG bytes) { Platform_SetReportedPhysicalMemory(bytes); }
    ~ReportedMemory() { Platform_SetReportedPhysicalMemory(0); }
};

// Objects of the device face in use, 0 on the software path.
int DeviceObjects() {
    if (GraphicsApiKind == 2) return D3D11_LiveObjectCount();
    if (GraphicsApiKind == 1) return D3D9_LiveObjectCount();
    return 0;
}

// Direct3D 9 reads the screen through a pool surface unless its start-up
// timed a direct lock of the back buffer faster, which a loaded machine may
// not: while the scope lasts the screen is read through the pool.
struct ScreenReadThroughThePool {
    ScreenReadThroughThePool() : Was(D3D9INFO.BackBufferLock) { D3D9INFO.BackBufferLock = 0; }
    ~ScreenReadThroughThePool() { D3D9INFO.BackBufferLock = Was; }
    int Was;
};

// Every idle object of the Direct3D 9 pools of system-memory surfaces and
// textures as old as the idle time: what a row on a slow machine finds, the
// earlier rows' reads seconds behind it.
void AgeIdlePoolObjects() {
    const int old = GetMillisecondCount() - D3D9_SYSMEM_IDLE_RELEASE_MS;
    for (D3D9_SYSMEM_SURFACE &e : D3D9SYSMEM.Surface)
        if (e.Used && !e.InUse) e.LastReturnTime = old;
    for (D3D9_SYSMEM_TEXTURE &e : D3D9SYSMEM.Texture)
        if (e.Used && !e.InUse) e.LastReturnTime = old;
}

// The device objects before a row, to which the row must bring the count
// back. The pools keep what earlier reads and uploads used, and any message
// processing (a row that waits for a worker does it) lets go of what has
// been idle for two seconds: those are let go first, so that the count
// after the row holds nothing but what the row made.
int DeviceObjectsBeforeARow() {
    Graphics_D3D9_SysMemTexture_ReleaseAll(1);
    Graphics_D3D9_SysMemSurface_ReleaseAll(1);
    return DeviceObjects();
}

// A run-length 32-bit TGA of one opaque colour: small in memory at any size.
std::vector<uint8_t> SolidTga(int width, int height, uint32_t rgb) {
    std::vector<uint8_t> file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t size[] = {
        (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8), 32, 0x28};
    file.insert(file.end(), size, size + 6);
    const uint8_t pixel[] = {(uint8_t)rgb, (uint8_t)(rgb >> 8), (uint8_t)(rgb >> 16), 255};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x += 128) {
            const int run = width - x < 128 ? width - x : 128;
            file.push_back((uint8_t)(0x80 | (run - 1)));
            file.insert(file.end(), pixel, pixel + 4);
        }
    return file;
}

// One way a program makes a graph of a side: the handle it gives, waited for
// when the graph loads on a worker (-1 once the load failed).
struct Maker {
    const char *Name;
    std::function<int(int side)> Make;
};

int Settled(int handle) {
    GraphicsTest::WaitForLoads();
    return handle >= 0 && IsValidGraphHandle(handle) == 1 ? handle : -1;
}

std::vector<Maker> Makers() {
    return {
        {"MakeGraph", [](int side) { return MakeGraph(side, side, 0); }},
        {"MakeScreen", [](int side) { return MakeScreen(side, side, 0); }},
        {"CreateGraphFromBaseImage",
         [](int side) {
             BASEIMAGE image;
             if (CreateARGB8BaseImage(side, side, &image) != 0) return -2;
             FillBaseImage(&image, 0, 0, 255, 255);
             const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
             ReleaseBaseImage(&image);
             return graph;
         }},
        {"CreateGraphFromMem",
         [](int side) {
             const std::vector<uint8_t> tga = SolidTga(side, side, 0x0000FF);
             return CreateGraphFromMem(tga.data(), (int)tga.size(), nullptr, 0, 1, 0);
         }},
        {"divided graphs from memory",
         [](int side) {
             // Two cells, each as wide as the picture; the first stands for both.
             const std::vector<uint8_t> tga = SolidTga(side, side, 0x0000FF);
             int cells[2] = {-1, -1};
             if (CreateDivGraphFromMemImage(tga.data(), (int)tga.size(), 2, 1, 2, side, side / 2, cells,
                                            nullptr, 0, 1, 0) != 0)
                 return -1;
             DeleteGraph(cells[1]);
             return cells[0];
         }},
        {"CreateGraphFromMem, asynchronous",
         [](int side) {
             const std::vector<uint8_t> tga = SolidTga(side, side, 0x0000FF);
             SetAsyncLoadByDefault(1);
             const int handle = CreateGraphFromMem(tga.data(), (int)tga.size(), nullptr, 0, 1, 0);
             SetAsyncLoadByDefault(0);
             return Settled(handle);
         }},
        {"blank graph on a worker",
         [](int side) {
             GRAPH_CREATE_PARAM param;
             Graphics_InitCreateGraphParam(&param);
             return Settled(CreateBlankGraph_UseParam(&param, side, side, 1, 0, 0, 1, nullptr));
         }},
    };
}

// What the screen shows after a graph of blue is drawn at (4, 4).
uint32_t DrawnBlue(int graph) {
    ClearDrawScreen(nullptr);
    EXPECT_EQ(DrawGraph(4, 4, graph, 0), 0);
    return GraphicsTest::At(GraphicsTest::Screen(), 8, 8);
}

} // namespace

// 64 MB of memory: a graph may take 32 MB. 4096 x 4096 (64 MB) is refused
// by every maker before anything is made; 1024 x 1024 is made. The rows run
// as on a loaded machine: the screen read through the pool, whose objects
// are idle long enough to go when a row processes messages.
TEST_F(GraphMemoryLimitTest, AGraphPastTheMachinesShareIsRefusedUpFront) {
    ReportedMemory small(64ull << 20);
    ScreenReadThroughThePool slowMachine;
    for (const Maker &maker : Makers()) {
        SCOPED_TRACE(maker.Name);
        AgeIdlePoolObjects();
        const int handles = GraphCount(), objects = DeviceObjectsBeforeARow();
        const int refusals = EngineChild_Count(LogText(), kRefusedLine);
        EXPECT_EQ(maker.Make(4096), -1);
        EXPECT_EQ(EngineChild_Count(LogText(), kRefusedLine), refusals + 1) << "one log line";
        EXPECT_EQ(GraphCount(), handles) << "no handle left";
        EXPECT_EQ(DeviceObjects(), objects) << "no texture left";

        const int graph = maker.Make(1024);
        ASSERT_GE(graph, 0) << "a graph within the share is made";
        EXPECT_EQ(GraphCount(), handles + 1);
        EXPECT_EQ(EngineChild_Count(LogText(), kRefusedLine), refusals + 1);
        int w = 0, h = 0;
        EXPECT_EQ(GetGraphSize(graph, &w, &h), 0);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(FillGraph(graph, 0, 0, 255, 255), 0);
        EXPECT_EQ(DrawnBlue(graph), 0x0000FFu);
        EXPECT_EQ(DeleteGraph(graph), 0);
    }
}

// The same on this machine, whatever its memory, in a control group limited to
// 64 MB (cgroup v2, written in a folder of the test's own).
TEST_F(GraphMemoryLimitTest, AGraphPastTheControlGroupsShareIsRefused) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(std::filesystem::create_directories(dir + "/root/game"));
    std::ofstream(dir + "/cgroup") << "0::/game\n";
    std::ofstream(dir + "/root/game/memory.max") << (64 << 20) << "\n";
    Platform_SetControlGroupFiles((dir + "/cgroup").c_str(), (dir + "/root").c_str());
    const int refusals = EngineChild_Count(LogText(), kRefusedLine);
    EXPECT_EQ(MakeGraph(4096, 4096, 0), -1);
    EXPECT_EQ(EngineChild_Count(LogText(), kRefusedLine), refusals + 1);
    const int graph = MakeGraph(1024, 1024, 0);
    Platform_SetControlGroupFiles(nullptr, nullptr);
    EngineChild_RemoveDir(dir);
    ASSERT_GE(graph, 0) << "a graph within the group's share is made";
    EXPECT_EQ(FillGraph(graph, 0, 0, 255, 255), 0);
    EXPECT_EQ(DrawnBlue(graph), 0x0000FFu);
    EXPECT_EQ(DeleteGraph(graph), 0);
}

// The driver makes the first tile of a graph wider than its largest
// texture and refuses the second: the graph is released whole.
TEST_F(GraphMemoryLimitTest, AGraphWhoseTextureTheDriverRefusesIsReleasedWhole) {
    if (GraphicsApiKind == 0) GTEST_SKIP() << "the software path makes no textures";
    const int side = GRAPHICS.MaxTextureSize;
    ASSERT_GT(side, 0);
    for (bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "MakeScreen" : "MakeGraph");
        auto make = [screen, side] {
            return screen ? MakeScreen(side + 64, 64, 0) : MakeGraph(side + 64, 64, 0);
        };
        const int handles = GraphCount(), objects = DeviceObjects();
        const int failures = EngineChild_Count(LogText(), kTextureFailedLine);
        {
            // The first tile's 64 rows of four-byte texels, and less than the second's.
            GpuCore_SetStorageBudget((int64_t)side * 64 * 4 + 4096);
            EXPECT_EQ(make(), -1);
            GpuCore_SetStorageBudget(-1);
        }
        EXPECT_EQ(EngineChild_Count(LogText(), kTextureFailedLine), failures + 1);
        EXPECT_EQ(GraphCount(), handles) << "the handle is freed";
        EXPECT_EQ(DeviceObjects(), objects) << "the first tile's texture is released";

        const int graph = make();
        ASSERT_GE(graph, 0);
        EXPECT_EQ(FillGraph(graph, 0, 0, 255, 255), 0);
        EXPECT_EQ(DrawnBlue(graph), 0x0000FFu);
        DeleteGraph(graph);
    }
}

// Direct3D 9 keeps a memory copy of a managed texture; a copy the system
// cannot give fails the graph, which leaves nothing behind.
TEST_F(GraphMemoryLimitTest, AManagedCopyTheSystemCannotGiveFailsTheGraph) {
    if (GraphicsApiKind != 1) GTEST_SKIP() << "Direct3D 9 only";
    const int handles = GraphCount(), objects = DeviceObjects();
    D3D9_InjectFault(D3D9_FAULT_MEMORY_COPY, 1);
    EXPECT_EQ(MakeGraph(64, 64, 0), -1);
    D3D9_InjectFault(D3D9_FAULT_MEMORY_COPY, 0);
    EXPECT_EQ(GraphCount(), handles);
    EXPECT_EQ(DeviceObjects(), objects);
    const int graph = MakeGraph(64, 64, 0);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(FillGraph(graph, 0, 0, 255, 255), 0);
    EXPECT_EQ(DrawnBlue(graph), 0x0000FFu);
    DeleteGraph(graph);
}

namespace {

constexpr int kChildWidth = 64, kChildHeight = 48;
constexpr rlim_t kAddressLimit = (rlim_t)3 << 30;

// Peak resident memory of this process, in bytes.
int64_t PeakResident() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
    return -1;
}

} // namespace

// Under a 3 GB address-space limit: 100000 x 100000 graphs (40 GB) are refused
// at once by MakeGraph and MakeScreen, growing the process by next to nothing;
// Direct3D 9 refuses 20000 x 20000 too (its managed copy doubles the 1.6 GB);
// then small graphs are made and drawn.
TEST(GraphMemoryLimitChild, DISABLED_RefusedUnderAnAddressSpaceLimit) {
    const rlimit limit = {kAddressLimit, kAddressLimit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    ASSERT_TRUE(EngineChild_Prepare(kChildWidth, kChildHeight));
    if (std::getenv("DERAV_TEST_CHILD_SOFTWARE")) SetHardwareDrawFlag(0);
    ASSERT_EQ(InitializeLibrary(), 0);

    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    EXPECT_EQ(memory.ullTotalVirtual, (DWORDLONG)kAddressLimit) << "the limit is the address space";
    EXPECT_LT(memory.ullAvailVirtual, memory.ullTotalVirtual) << "what is mapped is not available";
    EXPECT_GT(memory.ullAvailVirtual, 0u);

    const int64_t before = PeakResident();
    EXPECT_EQ(MakeGraph(100000, 100000, 0), -1);
    EXPECT_EQ(MakeScreen(100000, 100000, 0), -1);
    EXPECT_EQ(MakeScreen(100000, 100000, 1), -1);
    if (GraphicsApiKind == 1) {
        EXPECT_EQ(MakeGraph(20000, 20000, 0), -1);
    }
    EXPECT_LT(PeakResident() - before, (int64_t)64 << 20) << "nothing of the 40 GB was taken";

    // The engine draws on: a picture drawn into a screen graph, that drawn.
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(8, 8, &image), 0);
    FillBaseImage(&image, 255, 0, 0, 255);
    const int picture = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    const int screen = MakeScreen(32, 32, 0);
    ASSERT_GE(picture, 0);
    ASSERT_GE(screen, 0);
    ASSERT_EQ(SetDrawScreen(screen), 0);
    ClearDrawScreen(nullptr);
    EXPECT_EQ(DrawGraph(4, 4, picture, 0), 0);
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    ClearDrawScreen(nullptr);
    EXPECT_EQ(DrawGraph(10, 10, screen, 0), 0);
    const std::vector<uint32_t> shown = EngineChild_ReadScreen(kChildWidth, kChildHeight);
    EXPECT_EQ(shown[(size_t)16 * kChildWidth + 16], 0xFF0000u) << "the picture inside the screen graph";
    EXPECT_EQ(shown[(size_t)12 * kChildWidth + 12], 0u) << "the screen graph's cleared part";
    EXPECT_EQ(shown[(size_t)44 * kChildWidth + 44], 0u) << "outside the screen graph";
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(GraphMemoryLimit, RefusedUnderAnAddressSpaceLimitOnEveryPath) {
#ifdef GRAPH_MEMORY_TEST_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    // Every path is started here: the suite's other runs have nothing to add.
    if (const char *soft = std::getenv("DERAV_TEST_SOFTWARE"); soft && std::string(soft) == "1") GTEST_SKIP();
    if (GraphicsTest::OnDirect3D9Run()) GTEST_SKIP();
    struct Run {
        const char *Name;
        std::vector<std::string> Environment;
        int Refusals;
    } runs[] = {{"Direct3D 11", {}, 3},
                {"Direct3D 9", {"DERAV_PLATFORM_NO_D3D11=1"}, 4},
                {"software", {"DERAV_TEST_CHILD_SOFTWARE=1"}, 3}};
    for (const Run &run : runs) {
        SCOPED_TRACE(run.Name);
        const std::string dir = EngineChild_MakeDir();
        ASSERT_FALSE(dir.empty());
        std::vector<std::string> env = run.Environment;
        env.push_back("DERAV_TEST_DIR=" + dir);
        const std::string log = [&] {
            EXPECT_EQ(EngineChild_Run("GraphMemoryLimitChild.DISABLED_RefusedUnderAnAddressSpaceLimit", env),
                      0);
            return EngineChild_LogText(dir);
        }();
        EXPECT_EQ(EngineChild_Count(log, kRefusedLine), run.Refusals) << log;
        EngineChild_RemoveDir(dir);
    }
}

} // namespace graph_memory_limit_test
