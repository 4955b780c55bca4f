// Divided graphs made from a colour picture and a separate alpha picture:
// every cell must take its alpha from the alpha picture's rectangle under it,
// from memory images and from a file with its "_a" companion, mirrored or
// not, at once or on a loading thread, and again when the graphs are
// restored from their sources.
#include "graphics_fixture.h"

#include <cstdio>

namespace {

constexpr int kColumns = 4, kRows = 2, kCell = 8;
constexpr int kCells = kColumns * kRows;

// Alpha of each cell of the sheet, row by row; the colour of each cell.
constexpr int kAlpha[kCells] = {255, 200, 150, 100, 60, 30, 0, 128};
constexpr uint32_t kColour[kCells] = {0xFFFFFF, 0xF0A020, 0x20F0A0, 0xA020F0,
                                      0xFF4080, 0x80FF40, 0x4080FF, 0xC0C0C0};

// A 24-bit TGA of the sheet, the colour of each pixel from its cell.
std::vector<uint8_t> SheetTga(uint32_t (*pixel)(int cell)) {
    const int w = kColumns * kCell, h = kRows * kCell;
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)w, 0, (uint8_t)h, 0, 24, 0x20};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t c = pixel((y / kCell) * kColumns + x / kCell);
            file.insert(file.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16)});
        }
    return file;
}

std::vector<uint8_t> ColourTga() {
    return SheetTga([](int cell) { return kColour[cell]; });
}

// The alpha picture gives its red channel; green and blue differ from it so
// that a loader taking another channel is seen.
std::vector<uint8_t> AlphaTga() {
    return SheetTga([](int cell) {
        const uint32_t a = (uint32_t)kAlpha[cell];
        return a << 16 | (255 - a) << 8 | 0x11;
    });
}

class DivGraphAlphaTest : public GraphicsTest {
protected:
    void TearDown() override { SetAsyncLoadByDefault(0); }

    static void WriteFile(const char *name, const std::vector<uint8_t> &bytes) {
        FILE *f = std::fopen((Dir() + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Draws every cell over black, each in a square of its own, and checks
    // that each shows its colour scaled by its alpha. A mirrored load mirrors
    // each cell in place: handle i still shows cell i, so its alpha must be
    // mirrored with its colour.
    static void ExpectCellsShowTheirAlpha(const int *cells, const char *when) {
        SetBackgroundColor(0, 0, 0);
        ClearDrawScreen(nullptr);
        for (int i = 0; i < kCells; i++)
            ASSERT_EQ(DrawGraph(i * 10, 0, cells[i], TRUE), 0) << when;
        const std::vector<uint32_t> screen = Screen();
        for (int i = 0; i < kCells; i++) {
            const uint32_t got = At(screen, i * 10 + 3, 4);
            for (int shift = 0; shift < 24; shift += 8) {
                const int channel = (int)((kColour[i] >> shift) & 0xFF);
                const int expected = (channel * kAlpha[i] + 127) / 255;
                EXPECT_NEAR((int)((got >> shift) & 0xFF), expected, 2)
                    << when << ": cell " << i << " shows 0x" << std::hex << got << std::dec << ", alpha "
                    << kAlpha[i] << " expected";
            }
        }
    }

    // Paints every cell black and opaque, then restores all graphs from
    // their sources.
    static void BlackenAndRestore(const int *cells) {
        BASEIMAGE black;
        ASSERT_EQ(CreateARGB8BaseImage(kCell, kCell, &black), 0);
        FillBaseImage(&black, 0, 0, 0, 255);
        RECT all{0, 0, kCell, kCell};
        for (int i = 0; i < kCells; i++)
            EXPECT_EQ(
                Graphics_Image_BltBaseImageToGraph(&all, 0, 0, cells[i], &black, nullptr, 0, 0, 0, nullptr),
                0);
        ReleaseBaseImage(&black);
        Graphics_RestoreAllGraphs();
    }
};

TEST_F(DivGraphAlphaTest, EveryCellTakesItsAlphaFromTheAlphaPicture) {
    const std::vector<uint8_t> colour = ColourTga(), alpha = AlphaTga();
    WriteFile("sheet.tga", colour);
    WriteFile("sheet_a.tga", alpha);
    struct Form {
        const char *Name;
        bool Mirrored;
        bool Async;
        int (*Load)(const std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha, bool mirrored,
                    int *cells);
    };
    auto fromMemory = [](const std::vector<uint8_t> &c, const std::vector<uint8_t> &a, bool mirrored,
                         int *cells) {
        return CreateDivGraphFromMemImage(c.data(), (int)c.size(), kCells, kColumns, kRows, kCell, kCell,
                                          cells, a.data(), (int)a.size(), 1, mirrored ? 1 : 0);
    };
    auto fromFile = [](const std::vector<uint8_t> &, const std::vector<uint8_t> &, bool, int *cells) {
        return LoadDivGraph(u"sheet.tga", kCells, kColumns, kRows, kCell, kCell, cells, 0);
    };
    const Form forms[] = {
        {"memory images", false, false, fromMemory},
        {"memory images, mirrored", true, false, fromMemory},
        {"memory images, on a loading thread", false, true, fromMemory},
        {"file with its _a picture", false, false, fromFile},
        {"file with its _a picture, on a loading thread", false, true, fromFile},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.Name);
        SetAsyncLoadByDefault(form.Async ? 1 : 0);
        int cells[kCells];
        ASSERT_EQ(form.Load(colour, alpha, form.Mirrored, cells), 0);
        SetAsyncLoadByDefault(0);
        WaitForLoads();
        ExpectCellsShowTheirAlpha(cells, "as loaded");
        BlackenAndRestore(cells);
        ExpectCellsShowTheirAlpha(cells, "restored from the source");
        for (int cell : cells)
            DeleteGraph(cell);
    }
}

TEST_F(DivGraphAlphaTest, AFileWithoutAnAlphaPictureLoadsOpaque) {
    const std::vector<uint8_t> colour = ColourTga();
    WriteFile("plain.tga", colour);
    int cells[kCells];
    ASSERT_EQ(LoadDivGraph(u"plain.tga", kCells, kColumns, kRows, kCell, kCell, cells, 0), 0);
    ClearDrawScreen(nullptr);
    for (int i = 0; i < kCells; i++)
        ASSERT_EQ(DrawGraph(i * 10, 0, cells[i], TRUE), 0);
    const std::vector<uint32_t> screen = Screen();
    for (int i = 0; i < kCells; i++)
        EXPECT_EQ(At(screen, i * 10 + 3, 4), kColour[i]) << "cell " << i;
    for (int cell : cells)
        DeleteGraph(cell);
}

} // namespace
