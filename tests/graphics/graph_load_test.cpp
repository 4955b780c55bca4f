// Loading graphs from files, at once and on the loading workers: good, damaged
// and missing pictures, the loading state, and divided loads.
#include "graphics_fixture.h"

#include <cstdio>

namespace {

using GraphLoadTest = GraphicsTest;

// An uncompressed 32-bit top-down TGA whose pixel (x, y) is
// (x * 4, y * 4, 200) with full alpha.
std::string WriteTga(const std::string &name, int width, int height, size_t keepBytes = SIZE_MAX) {
    // Width and height are written low byte first at header bytes 12 to 15, followed by 32 bits
    // per pixel and the descriptor byte.
    std::vector<uint8_t> file = {0,
                                 0,
                                 2,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 (uint8_t)width,
                                 (uint8_t)(width >> 8),
                                 (uint8_t)height,
                                 (uint8_t)(height >> 8),
                                 32,
                                 0x28};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Pixel bytes go in blue, green, red, alpha order: blue is 200, green is y * 4 and red
            // is x * 4; these 8-bit values wrap once x or y reaches 64.
            file.push_back(200);
            file.push_back((uint8_t)(y * 4));
            file.push_back((uint8_t)(x * 4));
            file.push_back(255);
        }
    // Cutting the file short gives a damaged picture whose header is intact.
    if (keepBytes < file.size()) file.resize(keepBytes);
    const std::string path = GraphicsTest::Dir() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return name;
}

// Draws the graph at the origin and checks screen pixel (3, 2); srcX and srcY are where the graph
// starts within the written picture, so a cell at (16, 16) must show red 76 and green 72.
void ExpectShowsTga(int graph, int srcX, int srcY) {
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    const auto screen = GraphicsTest::Screen();
    EXPECT_EQ(GraphicsTest::At(screen, 3, 2),
              (uint32_t)(((srcX + 3) * 4) << 16 | ((srcY + 2) * 4) << 8 | 200));
}

TEST_F(GraphLoadTest, LoadsAtOnceAndFailsCleanlyOnMissingOrDamagedPictures) {
    WriteTga("good.tga", 20, 10);
    const int good = LoadGraph(u"good.tga", 0);
    ASSERT_GE(good, 0);
    int w = 0, h = 0;
    GetGraphSize(good, &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    ExpectShowsTga(good, 0, 0);

    // Counted after the good load so that each failure below is checked for leaving no handle.
    const int count = GraphCount();
    EXPECT_EQ(LoadGraph(u"missing.tga", 0), -1);
    EXPECT_NE(LogText().find("missing.tga がありません"), std::string::npos);

    FILE *f = std::fopen((Dir() + "/damaged.png").c_str(), "wb");
    // A valid PNG signature followed by text, so the file is recognised as PNG but cannot be
    // decoded.
    std::fputs("\x89PNG\r\n\x1a\n this is not the rest of a picture", f);
    std::fclose(f);
    EXPECT_EQ(LoadGraph(u"damaged.png", 0), -1);
    EXPECT_NE(LogText().find("Image File Load Error : "), std::string::npos);
    // 100 bytes keep the 18-byte header and only part of the first row of the 64 x 64 picture.
    WriteTga("short.tga", 64, 64, 100);
    EXPECT_EQ(LoadGraph(u"short.tga", 0), -1);
    EXPECT_EQ(LoadGraph(nullptr, 0), -1);
    EXPECT_EQ(GraphCount(), count) << "failed loads leave no handle behind";
    DeleteGraph(good);
}

TEST_F(GraphLoadTest, AsynchronousLoadIsRefusedWhileLoadingThenDraws) {
    WriteTga("async.tga", 16, 16);
    FILE *f = std::fopen((Dir() + "/damaged-async.tga").c_str(), "wb");
    std::fputs("not a picture at all", f);
    std::fclose(f);
    // Switched back off after the wait so that later loads run at once.
    SetAsyncLoadByDefault(1);
    // Holding the graph type's lock keeps the worker from finishing: the
    // handle stays in the loading state until it is let go.
    DR_CRITICAL_SECTION *lock = &HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection;
    CRITICALSECTION_LOCK(lock);
    const int graph = LoadGraph(u"async.tga", 0);
    const int missing = LoadGraph(u"gone.tga", 0);
    const int damaged = LoadGraph(u"damaged-async.tga", 0);
    EXPECT_GE(graph, 0);
    // A missing file still gets a handle while queued; the failure is only seen once the worker
    // runs.
    EXPECT_GE(missing, 0) << "the handle comes back before the file is looked at";
    EXPECT_EQ(IsHandleLoading(graph), 1);
    EXPECT_EQ(IsValidGraphHandle(graph), 0);
    EXPECT_EQ(DrawGraph(0, 0, graph, 0), -1);
    CriticalSection_Unlock(lock);
    // The workers can finish only after the lock is let go, so the lock is released before
    // waiting.
    WaitForLoads();
    SetAsyncLoadByDefault(0);

    EXPECT_EQ(IsHandleLoading(graph), 0);
    ExpectShowsTga(graph, 0, 0);
    // Both failed asynchronous loads must leave handles that are no longer valid, while the good
    // one draws.
    EXPECT_EQ(IsValidGraphHandle(missing), 0) << "a failed load leaves an invalid handle";
    EXPECT_EQ(IsValidGraphHandle(damaged), 0);
    EXPECT_NE(LogText().find("gone.tga がありません"), std::string::npos);
    DeleteGraph(graph);
}

TEST_F(GraphLoadTest, DividedLoadCutsCellsRowByRowAndDropsTheBaseGraph) {
    WriteTga("sheet.tga", 64, 32);
    const int before = GraphCount();
    int cells[8];
    // The 64 x 32 sheet is split 4 across and 2 down into 16 x 16 cells.
    ASSERT_EQ(LoadDivGraph(u"sheet.tga", 8, 4, 2, 16, 16, cells, 0), 0);
    // Exactly eight more handles means the graph of the whole sheet is not kept.
    EXPECT_EQ(GraphCount(), before + 8) << "only the cells remain";
    // Cells are numbered row by row, so index 5 is row 1, column 1, which starts at (16, 16).
    const int want[8][2] = {{0, 0}, {16, 0}, {32, 0}, {48, 0}, {0, 16}, {16, 16}, {32, 16}, {48, 16}};
    for (int i = 0; i < 8; i++) {
        GRAPH_HANDLE_DATA *cell = Graphics_GetGraphData(cells[i], 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->SourceX, want[i][0]) << "cell " << i;
        EXPECT_EQ(cell->SourceY, want[i][1]) << "cell " << i;
        EXPECT_EQ(cell->Width, 16);
    }
    // Cleared first so that nothing left from the earlier cells shows at the checked pixel.
    ClearDrawScreen(nullptr);
    ExpectShowsTga(cells[5], 16, 16);
    for (int c : cells)
        DeleteGraph(c);

    // Filled with -7 so that an entry the call failed to write would stand out.
    int three[3] = {-7, -7, -7};
    ASSERT_EQ(LoadDivGraph(u"sheet.tga", 3, 4, 2, 16, 16, three, 0), 0);
    // With a count of 3 only the first three cells are made, the third starting at x 32 in the top
    // row.
    EXPECT_EQ(Graphics_GetGraphData(three[2], 0)->SourceX, 32) << "a short count fills the first cells";
    for (int c : three)
        DeleteGraph(c);
    // A count of 0 and a missing file must both be refused, and the handle count must end where it
    // began.
    EXPECT_EQ(LoadDivGraph(u"sheet.tga", 0, 4, 2, 16, 16, three, 0), -1);
    EXPECT_EQ(LoadDivGraph(u"nothing.tga", 2, 2, 1, 16, 16, three, 0), -1);
    EXPECT_EQ(GraphCount(), before);
}

} // namespace
