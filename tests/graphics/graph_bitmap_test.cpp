// Transfers from bitmaps and base images into graphs: the pixels arrive, the
// graph keeps its own copy as the source of a restore, and bad arguments are
// refused.
#include "graphics_fixture.h"

#include "win/wingdi.h"

#include <cstring>
#include <vector>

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

// A graph without alpha that is never drawn into nor kept in memory by the
// device, as a movie's is, takes 32-bit pictures with alpha: a whole
// picture, then a part of the next one in place (a picture that changed only
// there), then a part of it at another place. Every pixel shows where its
// picture put it, opaque whatever alpha the picture held. The width is odd
// and the graph is no power of two, so that the whole picture and its parts
// go up as they are.
TEST_F(GraphBitmapTest, GraphWithoutAlphaTakesWholePicturesAndParts) {
    constexpr int w = 37, h = 21;
    GRAPH_CREATE_PARAM param;
    Graphics_InitCreateGraphParam(&param);
    Graphics_InitCreateGraphParam_Texture(&param, 32, 0, 0);
    param.AlphaChFlag = 0;
    param.DrawValidFlag = 0;
    param.UseManagedTextureFlag = 0;
    const int graph = CreateBlankGraph_UseParam(&param, w, h, 1, 0, 0, 0, nullptr);
    ASSERT_GE(graph, 0);
    // Picture n's pixel (x, y); alpha is 255 but on a diagonal.
    auto pixel = [](int n, int x, int y) {
        return (uint32_t)((x + y) % 7 == 0 ? 0x00 : 0xFF) << 24 | (uint32_t)(x * 6 + n * 40) << 16 |
               (uint32_t)(y * 11) << 8 | (uint32_t)(n * 90 + x);
    };
    BASEIMAGE pictures[2];
    for (int n = 0; n < 2; n++) {
        ASSERT_EQ(CreateARGB8BaseImage(w, h, &pictures[n]), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pictures[n].GraphData) +
                                             (size_t)y * pictures[n].Pitch)[x] = pixel(n, x, y);
    }
    // Where each pixel of the graph comes from: picture, and its pixel.
    struct FROM {
        int n, x, y;
    };
    std::vector<FROM> expected((size_t)w * h);
    auto put = [&](int n, RECT part, int destX, int destY) {
        ASSERT_GE(Graphics_Image_BltBaseImageToGraph(&part, destX, destY, graph, &pictures[n], nullptr, 0, 0,
                                                     1, nullptr),
                  0);
        for (int y = part.top; y < part.bottom; y++)
            for (int x = part.left; x < part.right; x++)
                expected[(size_t)(destY + y - part.top) * w + destX + x - part.left] = {n, x, y};
    };
    put(0, RECT{0, 0, w, h}, 0, 0);
    put(1, RECT{5, 3, 30, 12}, 5, 3);
    put(1, RECT{1, 14, 12, 20}, 24, 1);
    ClearDrawScreen(nullptr);
    ASSERT_EQ(DrawGraph(0, 0, graph, 0), 0);
    const std::vector<uint32_t> screen = Screen();
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const FROM &f = expected[(size_t)y * w + x];
            const uint32_t want = pixel(f.n, f.x, f.y) & 0xFFFFFF;
            if ((At(screen, x, y) & 0xFFFFFF) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << At(screen, x, y) << " for "
                              << want;
        }
    EXPECT_EQ(wrong, 0);
    for (BASEIMAGE &p : pictures)
        ReleaseBaseImage(&p);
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
