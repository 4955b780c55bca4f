// Transfers from bitmaps and base images into graphs: the pixels arrive, the
// graph keeps its own copy as the source of a restore, and bad arguments are
// refused.
#include "graphics_fixture.h"

#include "win/wingdi.h"

#include <cstring>

namespace {

using GraphBitmapTest = GraphicsTest;

// A top-down 32-bit DIB section whose pixel (x, y) is 0x00RRGGBB =
// (x * 30, y * 60, blue).
HBITMAP MakeBitmap(int width, int height, uint8_t blue, uint32_t **bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *memory = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    if (!bitmap || !memory) return nullptr;
    *bits = (uint32_t *)memory;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            (*bits)[y * width + x] = (uint32_t)((x * 30) << 16 | (y * 60) << 8 | blue);
    return bitmap;
}

uint32_t BitmapPixel(int x, int y, uint8_t blue) {
    return (uint32_t)((x * 30) << 16 | (y * 60) << 8 | blue);
}

uint32_t ShownAt(int graph, int x, int y, int transFlag = 0) {
    ClearDrawScreen(nullptr);
    EXPECT_EQ(DrawGraph(0, 0, graph, transFlag), 0);
    return GraphicsTest::At(GraphicsTest::Screen(), x, y);
}

TEST_F(GraphBitmapTest, BitmapIsTransferredAndACopyKeptForTheRestore) {
    uint32_t *bits = nullptr;
    HBITMAP bitmap = MakeBitmap(8, 4, 70, &bits);
    ASSERT_NE(bitmap, nullptr);
    COLORDATA xrgb;
    CreateXRGB8ColorData(&xrgb);
    const int graph = MakeGraph(6, 3, 0);
    ASSERT_GE(graph, 0);

    // The graph shows the bitmap from (2, 1) on.
    ASSERT_EQ(BltBmpOrBaseImageToGraph(&xrgb, bitmap, nullptr, 1, nullptr, nullptr, 2, 1, graph), 0);
    EXPECT_EQ(ShownAt(graph, 0, 0), BitmapPixel(2, 1, 70));
    EXPECT_EQ(ShownAt(graph, 5, 2), BitmapPixel(7, 3, 70));
    const GRAPH_RESTORE_INFO *info = Graphics_GetGraphData(graph, 0)->RestoreInfo;
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->ColorImage, nullptr);
    EXPECT_NE(info->ColorImage->GraphData, (void *)bits) << "a copy, not the bitmap's own memory";

    // The bitmap changes and the graph loses its pixels: the restore brings
    // back what was transferred.
    std::memset(bits, 0, 8 * 4 * 4);
    BASEIMAGE black;
    ASSERT_EQ(CreateXRGB8BaseImage(6, 3, &black), 0);
    FillBaseImage(&black, 0, 0, 0, 255);
    ASSERT_EQ(Graphics_Image_BltBaseImageToGraphAt(&black, nullptr, 2, 1, graph, 0, nullptr), 0);
    EXPECT_EQ(ShownAt(graph, 1, 1), 0u);
    Graphics_RestoreAllGraphs();
    EXPECT_EQ(ShownAt(graph, 1, 1), BitmapPixel(3, 2, 70));
    ReleaseBaseImage(&black);
    DeleteObject(bitmap);
    DeleteGraph(graph);
}

TEST_F(GraphBitmapTest, AlphaBitmapGivesTheGraphItsAlpha) {
    uint32_t *colorBits = nullptr, *alphaBits = nullptr;
    HBITMAP color = MakeBitmap(4, 4, 200, &colorBits);
    HBITMAP alpha = MakeBitmap(4, 4, 0, &alphaBits);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(alpha, nullptr);
    // The alpha picture's red: 0 on the left half, 255 on the right.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            alphaBits[y * 4 + x] = x < 2 ? 0 : 0xFF0000;
    COLORDATA xrgb;
    CreateXRGB8ColorData(&xrgb);
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam(&param);
    param.AlphaChFlag = 1;
    const int graph = CreateBlankGraph_UseParam(&param, 4, 4, 1, 0, 0, 0, nullptr);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(BltBmpOrBaseImageToGraph(&xrgb, color, alpha, 1, nullptr, nullptr, 0, 0, graph), 0);
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 255);
    EXPECT_EQ(ShownAt(graph, 0, 1, 1), 0u) << "alpha 0 leaves the black screen";
    EXPECT_EQ(ShownAt(graph, 3, 1, 1), BitmapPixel(3, 1, 200));
    EXPECT_NE(Graphics_GetGraphData(graph, 0)->RestoreInfo->AlphaImage, nullptr);
    DeleteObject(color);
    DeleteObject(alpha);
    DeleteGraph(graph);
}

TEST_F(GraphBitmapTest, BaseImagesAndRefusals) {
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(5, 5, &image), 0);
    FillBaseImage(&image, 10, 200, 30, 255);
    COLORDATA xrgb;
    CreateXRGB8ColorData(&xrgb);
    const int graph = MakeGraph(5, 5, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(BltBmpOrBaseImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph), 0);
    EXPECT_EQ(ShownAt(graph, 4, 4), 0x0AC81Eu);
    ASSERT_NE(Graphics_GetGraphData(graph, 0)->RestoreInfo, nullptr);
    EXPECT_NE(Graphics_GetGraphData(graph, 0)->RestoreInfo->ColorImage, nullptr);

    uint32_t *bits = nullptr;
    HBITMAP bitmap = MakeBitmap(5, 5, 1, &bits);
    const int deleted = MakeGraph(5, 5, 0);
    DeleteGraph(deleted);
    const struct {
        const char *Why;
        const COLORDATA *Data;
        HBITMAP Color;
        int BitmapMode;
        const BASEIMAGE *Image;
        int Graph;
    } refused[] = {
        {"no colour bitmap", &xrgb, nullptr, 1, nullptr, graph},
        {"a bitmap without its colour data", nullptr, bitmap, 1, nullptr, graph},
        {"a value that is no bitmap", &xrgb, (HBITMAP)&image, 1, nullptr, graph},
        {"no base image", nullptr, nullptr, 0, nullptr, graph},
        {"a deleted graph", nullptr, nullptr, 0, &image, deleted},
    };
    for (const auto &c : refused)
        EXPECT_EQ(
            BltBmpOrBaseImageToGraph(c.Data, c.Color, nullptr, c.BitmapMode, c.Image, nullptr, 0, 0, c.Graph),
            -1)
            << c.Why;
    EXPECT_EQ(ShownAt(graph, 4, 4), 0x0AC81Eu) << "refusals change nothing";
    DeleteObject(bitmap);
    ReleaseBaseImage(&image);
    DeleteGraph(graph);
}

} // namespace
