// Graphs made on the loading workers (blank graphs, derived graphs, divided
// graphs from pictures in memory) give the same graphs as made at once, and
// divided graphs refill in re-create mode.
#include "graphics_fixture.h"

#include "core/async_load.h"

#include <atomic>
#include <cstring>

namespace {

using GraphAsyncCreateTest = GraphicsTest;

// An uncompressed 32-bit top-down TGA in memory whose pixel (x, y) is
// (x * 4, y * 4, blue) with full alpha.
std::vector<uint8_t> TgaBytes(int width, int height, uint8_t blue) {
    // Image type 2 is uncompressed true colour in the TGA format; the remaining header bytes leave
    // out an ID and a colour map and put the origin at zero.
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Width and height go in little-endian, then 32 bits per pixel, and a descriptor of 0x28:
    // eight alpha bits (0x08) plus the top-left origin bit (0x20), so rows are stored from the top
    // down.
    const uint8_t size[] = {
        (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8), 32, 0x28};
    file.insert(file.end(), size, size + 6);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // TGA stores each pixel as blue, green, red, alpha, so red is x * 4 and green is y *
            // 4; at the 64-pixel widths used here, x * 4 peaks at 252 and still fits a byte.
            const uint8_t pixel[] = {blue, (uint8_t)(y * 4), (uint8_t)(x * 4), 255};
            file.insert(file.end(), pixel, pixel + 4);
        }
    return file;
}

// The same pixel in the screen's 0x00RRGGBB form, e.g. TgaPixel(20, 4, 90) is 80 << 16 | 16 << 8 |
// 90.
uint32_t TgaPixel(int x, int y, uint8_t blue) {
    return (uint32_t)((x * 4) << 16 | (y * 4) << 8 | blue);
}

// The pixels a graph shows when drawn at the origin, row by row.
std::vector<uint32_t> Shown(int graph, int width, int height) {
    // Drawn without transparency, so the graph's alpha does not decide what the screen shows.
    ClearDrawScreen(nullptr);
    EXPECT_EQ(DrawGraph(0, 0, graph, 0), 0);
    const auto screen = GraphicsTest::Screen();
    std::vector<uint32_t> out;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            out.push_back(GraphicsTest::At(screen, x, y));
    return out;
}

// The handle-type lock of graphs; while the test holds it, a worker cannot finish setting a graph
// up, so the handle stays in its loading state.
DR_CRITICAL_SECTION *GraphLock() {
    return &HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection;
}

TEST_F(GraphAsyncCreateTest, BlankGraphOnAWorkerEqualsOneMadeAtOnce) {
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam_RenderTarget(&param, 32, 0);
    const int count = GraphCount();
    // The seventh argument chooses the worker: 0 makes the graph before the call returns, 1 hands
    // it back still loading.
    const int now = CreateBlankGraph_UseParam(&param, 24, 12, 1, 0, 0, 0, nullptr);
    ASSERT_GE(now, 0);

    // The held type lock keeps the worker from finishing the set-up.
    CRITICALSECTION_LOCK(GraphLock());
    const int later = CreateBlankGraph_UseParam(&param, 24, 12, 1, 0, 0, 1, nullptr);
    ASSERT_GE(later, 0);
    EXPECT_EQ(IsHandleLoading(later), 1);
    EXPECT_EQ(FillGraph(later, 1, 2, 3, 255), -1) << "refused while loading";
    EXPECT_EQ(SetDrawScreen(later), -1);
    CriticalSection_Unlock(GraphLock());
    // The wait comes after the unlock; waiting with the lock held would leave the worker blocked
    // for good.
    WaitForLoads();
    EXPECT_EQ(IsHandleLoading(later), 0);

    int w = 0, h = 0;
    ASSERT_EQ(GetGraphSize(later, &w, &h), 0);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 12);
    const GRAPH_HANDLE_DATA *a = Graphics_GetGraphData(now, 0), *b = Graphics_GetGraphData(later, 0);
    EXPECT_EQ(a->OrigImage->ColorFormat, b->OrigImage->ColorFormat);
    EXPECT_EQ(a->OrigImage->FormatDesc.DrawValidFlag, b->OrigImage->FormatDesc.DrawValidFlag);

    // Both draw alike once something is drawn into them.
    for (int graph : {now, later}) {
        ASSERT_EQ(SetDrawScreen(graph), 0);
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
        DrawFillBox(4, 2, 20, 10, GetColor(250, 120, 10));
    }
    ASSERT_EQ(SetDrawScreen(DX_SCREEN_BACK), 0);
    EXPECT_EQ(Shown(now, 24, 12), Shown(later, 24, 12));
    // (5, 3) lies inside the box from (4, 2) to (20, 10), and GetColor(250, 120, 10) reads back as
    // 0xFA780A.
    EXPECT_EQ(At(Screen(), 5, 3), 0xFA780Au);
    DeleteGraph(now);
    DeleteGraph(later);
    EXPECT_EQ(GraphCount(), count);
}

TEST_F(GraphAsyncCreateTest, BlankGraphRefusalsLeaveNoHandle) {
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam(&param);
    const int count = GraphCount();
    // A null parameter block, a zero width and a negative height are each refused before any
    // handle exists.
    EXPECT_EQ(CreateBlankGraph_UseParam(nullptr, 8, 8, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateBlankGraph_UseParam(&param, 0, 8, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateBlankGraph_UseParam(&param, 8, -1, 1, 1, 0, 0, nullptr), -1);

    // A size the texture division cannot cover fails, at once and on the
    // worker, where the handle given back becomes invalid once it has run.
    // Software graphs are not divided into textures.
    if (GRAPHICS.HardwareInUse) {
        // With textures capped at 16 pixels, a 640-pixel-wide graph is one the division refuses.
        param.MaxTextureSize = 16;
        EXPECT_EQ(CreateBlankGraph_UseParam(&param, 16 * 40, 4, 1, 0, 0, 0, nullptr), -1);
        // On the worker, the refusal comes only after a handle has been given back, so the test
        // waits before checking that the handle is invalid.
        const int failing = CreateBlankGraph_UseParam(&param, 16 * 40, 4, 1, 0, 0, 1, nullptr);
        ASSERT_GE(failing, 0);
        WaitForLoads();
        EXPECT_EQ(IsValidGraphHandle(failing), 0);
    }
    EXPECT_EQ(GraphCount(), count);
}

// A worker job of the test's own: it derives from a graph through the
// worker's form of DeriveGraph.
struct DERIVE_JOB {
    int Source;
    int X, Y, Width, Height;
    // -2 marks a job the worker has not run yet; RunDeriveJob waits until the worker replaces it
    // with a handle or -1.
    std::atomic<int> Result{-2};
    std::atomic<int> LoadingInside{-1};
};

void DeriveOnWorker(ASYNCLOAD_ITEM *item) {
    // The item's data holds a pointer to the job, copied in by RunDeriveJob, not the job itself.
    DERIVE_JOB *job = *(DERIVE_JOB **)item->Data;
    int handle = DeriveGraph_ASync(job->X, job->Y, job->Width, job->Height, job->Source, item);
    job->Result = handle;
}

int RunDeriveJob(DERIVE_JOB *job) {
    // The item's data is only big enough for the job pointer.
    ASYNCLOAD_ITEM *item = ASyncLoad_AllocItem(sizeof job);
    if (!item) return -1;
    item->ProcessFunction = DeriveOnWorker;
    std::memcpy(item->Data, &job, sizeof job);
    if (ASyncLoad_AddItem(item) < 0) return -1;
    // Window messages keep being pumped while waiting; the job lives on the caller's stack, so
    // RunDeriveJob must not return before the worker has written Result.
    while (job->Result == -2)
        ProcessWindowMessages();
    return job->Result;
}

TEST_F(GraphAsyncCreateTest, DeriveGraphOnAWorkerMatchesDeriveGraph) {
    std::vector<uint8_t> tga = TgaBytes(32, 16, 90);
    const int source = CreateGraphFromMem(tga.data(), (int)tga.size(), nullptr, 0, 1, 0);
    ASSERT_GE(source, 0);
    const int count = GraphCount();

    DERIVE_JOB job;
    job.Source = source;
    // A 50-pixel width starting at x 20 on a 32-pixel source leaves 12 pixels, which is why the
    // derived graph is 12 wide.
    job.X = 20, job.Y = 4, job.Width = 50, job.Height = 8;
    const int onWorker = RunDeriveJob(&job);
    const int atOnce = DeriveGraph(20, 4, 50, 8, source);
    ASSERT_GE(onWorker, 0);
    ASSERT_GE(atOnce, 0);
    EXPECT_EQ(IsHandleLoading(onWorker), 0) << "the worker's count ends with the call";
    int w = 0, h = 0;
    GetGraphSize(onWorker, &w, &h);
    EXPECT_EQ(w, 12) << "cut to what remains of the source";
    EXPECT_EQ(h, 8);
    EXPECT_EQ(Shown(onWorker, 12, 8), Shown(atOnce, 12, 8));
    // The derived graph's top-left pixel is source pixel (20, 4): red 80, green 16, blue 90.
    EXPECT_EQ(Shown(onWorker, 12, 8)[0], TgaPixel(20, 4, 90));

    DERIVE_JOB outside;
    outside.Source = source;
    outside.X = 32, outside.Y = 0, outside.Width = 4, outside.Height = 4;
    // x equal to the source's width leaves no pixel to derive.
    EXPECT_EQ(RunDeriveJob(&outside), -1) << "x at the source's width";
    EXPECT_EQ(DeriveGraph(0, 16, 4, 4, source), -1) << "y at the source's height";
    EXPECT_EQ(DeriveGraph(-1, 0, 4, 4, source), -1);
    // Only the two successful derivations, on the worker and at once, add handles.
    EXPECT_EQ(GraphCount(), count + 2) << "refused derivations leave no handle";

    DeleteGraph(source);
    // Deleting the source leaves the derived graph drawable.
    EXPECT_EQ(Shown(onWorker, 12, 8)[0], TgaPixel(20, 4, 90)) << "outlives its source";
    DeleteGraph(onWorker);
    DeleteGraph(atOnce);
}

TEST_F(GraphAsyncCreateTest, DividedGraphsFromMemoryAtOnceAndOnAWorkerAgree) {
    std::vector<uint8_t> tga = TgaBytes(64, 32, 40);
    const int count = GraphCount();
    int now[8], later[8], mirrored[8];
    // A 64 by 32 picture cut into 8 cells of 16 by 16, four across and two down; the last argument
    // of 1 makes the mirrored set below.
    ASSERT_EQ(CreateDivGraphFromMemImage(tga.data(), (int)tga.size(), 8, 4, 2, 16, 16, now, nullptr, 0, 1, 0),
              0);
    ASSERT_EQ(
        CreateDivGraphFromMemImage(tga.data(), (int)tga.size(), 8, 4, 2, 16, 16, mirrored, nullptr, 0, 1, 1),
        0);
    // Loading by default on a worker while the lock is held leaves the cells loading when the call
    // returns.
    SetAsyncLoadByDefault(1);
    CRITICALSECTION_LOCK(GraphLock());
    ASSERT_EQ(
        CreateDivGraphFromMemImage(tga.data(), (int)tga.size(), 8, 4, 2, 16, 16, later, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(IsHandleLoading(later[7]), 1);
    CriticalSection_Unlock(GraphLock());
    WaitForLoads();
    SetAsyncLoadByDefault(0);
    // Three sets of eight cells add 24 handles; no base graph for the whole picture remains
    // afterwards.
    EXPECT_EQ(GraphCount(), count + 24) << "the base graphs are gone";

    for (int i = 0; i < 8; i++) {
        const GRAPH_HANDLE_DATA *a = Graphics_GetGraphData(now[i], 0),
                                *b = Graphics_GetGraphData(later[i], 0);
        ASSERT_NE(b, nullptr) << "cell " << i;
        EXPECT_EQ(b->SourceX, a->SourceX);
        EXPECT_EQ(b->SourceY, a->SourceY);
        // Cell i sits in column i % 4, e.g. cell 6 starts at x 32 in the second row.
        EXPECT_EQ(a->SourceX, 16 * (i % 4));
        // Mirrored cells run right to left: cell 0 comes from x 48.
        EXPECT_EQ(Graphics_GetGraphData(mirrored[i], 0)->SourceX, 16 * (3 - i % 4)) << "cell " << i;
    }
    EXPECT_EQ(Shown(later[6], 16, 16), Shown(now[6], 16, 16));
    // Cell 6's top-left pixel is picture pixel (32, 16).
    EXPECT_EQ(Shown(now[6], 16, 16)[0], TgaPixel(32, 16, 40));
    // Each mirrored cell shows its own cell turned.
    EXPECT_EQ(Shown(mirrored[0], 16, 16)[0], TgaPixel(15, 0, 40));

    // Every cell keeps the picture as its source for a restore.
    EXPECT_NE(Graphics_GetGraphData(later[0], 0)->RestoreInfo, nullptr);
    // Cells cut from one picture share a single restore record.
    EXPECT_EQ(Graphics_GetGraphData(later[5], 0)->RestoreInfo,
              Graphics_GetGraphData(later[0], 0)->RestoreInfo);
    for (int i = 0; i < 8; i++) {
        DeleteGraph(now[i]);
        DeleteGraph(later[i]);
        DeleteGraph(mirrored[i]);
    }
    int cells[2];
    // Zero cells is refused, as are a 10-byte picture cut off inside its header and a null
    // picture.
    EXPECT_EQ(
        CreateDivGraphFromMemImage(tga.data(), (int)tga.size(), 0, 4, 2, 16, 16, cells, nullptr, 0, 1, 0),
        -1);
    EXPECT_EQ(CreateDivGraphFromMemImage(tga.data(), 10, 2, 2, 1, 16, 16, cells, nullptr, 0, 1, 0), -1)
        << "a cut picture";
    EXPECT_EQ(CreateDivGraphFromMemImage(nullptr, 100, 2, 2, 1, 16, 16, cells, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(GraphCount(), count);
}

TEST_F(GraphAsyncCreateTest, ReCreatingDividedGraphsRefillsTheCells) {
    std::vector<uint8_t> first = TgaBytes(64, 32, 10), second = TgaBytes(64, 32, 220);
    int cells[8];
    ASSERT_EQ(
        CreateDivGraphFromMemImage(first.data(), (int)first.size(), 8, 4, 2, 16, 16, cells, nullptr, 0, 1, 0),
        0);
    const int count = GraphCount();
    GRAPH_LOAD_SETTINGS settings;
    Graphics_InitLoadSettings(&settings);

    // Cells that share one picture: refilled once, whole.
    ASSERT_EQ(Graphics_LoadDivGraph_UseSettings(&settings, 1, second.data(), (int)second.size(), 8, 4, 2, 16,
                                                16, cells, nullptr, 0, 1, 0, 0, nullptr),
              0);
    EXPECT_EQ(GraphCount(), count) << "re-creating makes no handle";
    // Index 17 is row 1, column 1 of cell 6, i.e. picture pixel (33, 17), now with the second
    // picture's blue of 220.
    EXPECT_EQ(Shown(cells[6], 16, 16)[17], TgaPixel(33, 17, 220));
    EXPECT_EQ(Shown(cells[0], 16, 16)[0], TgaPixel(0, 0, 220));

    // Cells of pictures of their own: each refilled from its own rectangle.
    const int own = SolidGraph(16, 16, 0xFF000000);
    // A 2 by 1 grid puts cells[0] on rectangle (0, 0) and own on (16, 0), although cells[0] shares
    // its picture with the other seven.
    int mixed[2] = {cells[0], own};
    ASSERT_EQ(Graphics_LoadDivGraph_UseSettings(&settings, 1, first.data(), (int)first.size(), 2, 2, 1, 16,
                                                16, mixed, nullptr, 0, 1, 0, 0, nullptr),
              0);
    EXPECT_EQ(Shown(own, 16, 16)[0], TgaPixel(16, 0, 10));
    EXPECT_EQ(Shown(cells[0], 16, 16)[0], TgaPixel(0, 0, 10));
    // Only the listed cells are refilled; cells[6] still shows the second picture.
    EXPECT_EQ(Shown(cells[6], 16, 16)[0], TgaPixel(32, 16, 220)) << "a cell left out keeps its pixels";

    // On a worker: equal to the refill at once.
    SetAsyncLoadByDefault(1);
    // The argument before last now asks for the refill on a worker.
    ASSERT_EQ(Graphics_LoadDivGraph_UseSettings(&settings, 1, first.data(), (int)first.size(), 8, 4, 2, 16,
                                                16, cells, nullptr, 0, 1, 0, 1, nullptr),
              0);
    WaitForLoads();
    SetAsyncLoadByDefault(0);
    EXPECT_EQ(Shown(cells[6], 16, 16)[17], TgaPixel(33, 17, 10));

    // A picture too small for the grid, or a cell still loading, is refused.
    std::vector<uint8_t> small = TgaBytes(48, 32, 77);
    // 48 pixels cannot hold four 16-pixel columns, so the whole refill is refused.
    EXPECT_EQ(Graphics_LoadDivGraph_UseSettings(&settings, 1, small.data(), (int)small.size(), 8, 4, 2, 16,
                                                16, cells, nullptr, 0, 1, 0, 0, nullptr),
              -1);
    // cells[1] still holds the worker refill from the first picture (blue 10).
    EXPECT_EQ(Shown(cells[1], 16, 16)[0], TgaPixel(16, 0, 10)) << "a refused refill changes nothing";
    // Holding the lock keeps the new graph loading, so the refill that lists it meets a loading
    // cell.
    CRITICALSECTION_LOCK(GraphLock());
    std::vector<uint8_t> other = TgaBytes(8, 8, 1);
    SetAsyncLoadByDefault(1);
    const int loading = CreateGraphFromMem(other.data(), (int)other.size(), nullptr, 0, 1, 0);
    SetAsyncLoadByDefault(0);
    int withLoading[2] = {cells[0], loading};
    EXPECT_EQ(Graphics_LoadDivGraph_UseSettings(&settings, 1, first.data(), (int)first.size(), 2, 2, 1, 16,
                                                16, withLoading, nullptr, 0, 1, 0, 0, nullptr),
              -1);
    CriticalSection_Unlock(GraphLock());
    WaitForLoads();
    // The two extra handles are own and loading; none of the cells was lost.
    EXPECT_EQ(GraphCount(), count + 2) << "a failed refill deletes no cell";
    DeleteGraph(loading);
    DeleteGraph(own);
    for (int c : cells)
        DeleteGraph(c);
}

} // namespace
