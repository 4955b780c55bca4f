// A fixed 2D scene on the engine's public interface. It writes a PNG and a
// DDS picture, packs copies of them into a keyed archive with drapack, loads
// all four asynchronously (plain files and archive members), waits for the
// loads, then draws the same scene every frame under the blend modes none,
// alpha, add and subtract, with a draw area that cuts part of it away. A row
// at the bottom shows the tile through graph filters (mono, Gaussian blur,
// a hue turn), a graph blend, and drawn through a mask.
//
// Options: --frames N (default 60), --size WxH (default 640x480),
// --screenshot FILE.png (the last frame, read back from the draw screen),
// --hold SECONDS (then keeps showing the last frame that long, after printing
// "holding"), --until FILE (ends the hold as soon as FILE exists: whoever
// watches the window says when it has seen it, however slow the machine).
// The drawing path is the engine's own choice; DERAV_PLATFORM_NO_D3D11=1 and
// DERAV_PLATFORM_NO_D3D9=1 take the devices away.
#include "DeRav.h"
#include "../example_png.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char16_t kArchiveKey[] = u"SceneKey";

void Put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// An uncompressed 32-bit DDS with alpha (bytes blue, green, red, alpha).
bool WriteDds(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);
    Put32(out, (uint32_t)height);
    Put32(out, (uint32_t)width);
    Put32(out, (uint32_t)width * 4);
    Put32(out, 0);
    Put32(out, 0);
    for (int i = 0; i < 11; i++)
        Put32(out, 0);
    Put32(out, 32);
    Put32(out, 0x41);
    Put32(out, 0);
    Put32(out, 32);
    Put32(out, 0x00FF0000);
    Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
    Put32(out, 0xFF000000);
    Put32(out, 0x1000);
    for (int i = 0; i < 4; i++)
        Put32(out, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out.push_back(rgba[i + 2]);
        out.push_back(rgba[i + 1]);
        out.push_back(rgba[i]);
        out.push_back(rgba[i + 3]);
    }
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}

// A 64 by 64 tile: four coloured quarters with a light frame.
std::vector<uint8_t> TilePixels() {
    std::vector<uint8_t> p(64 * 64 * 4);
    static const uint8_t kQuarter[4][3] = {{230, 60, 60}, {60, 200, 80}, {70, 110, 240}, {240, 210, 60}};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t *q = &p[(size_t)(y * 64 + x) * 4];
            const uint8_t *c = kQuarter[(y / 32) * 2 + x / 32];
            bool frame = x < 2 || y < 2 || x > 61 || y > 61;
            q[0] = frame ? 255 : c[0];
            q[1] = frame ? 255 : c[1];
            q[2] = frame ? 255 : c[2];
            q[3] = 255;
        }
    return p;
}

// A 32 by 32 ball with a soft edge; transparent outside.
std::vector<uint8_t> BallPixels() {
    std::vector<uint8_t> p(32 * 32 * 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            double dx = x - 15.5, dy = y - 15.5, d = std::sqrt(dx * dx + dy * dy);
            uint8_t *q = &p[(size_t)(y * 32 + x) * 4];
            double a = d < 13 ? 1.0 : d < 16 ? (16 - d) / 3 : 0.0;
            q[0] = (uint8_t)(255 - d * 4);
            q[1] = (uint8_t)(140 + d * 3);
            q[2] = (uint8_t)(40 + d * 6);
            q[3] = (uint8_t)(a * 255);
        }
    return p;
}

bool MakePictures(const std::string &dir) {
    const std::string plain = dir + "/Plain", stage = dir + "/Stage";
    mkdir(plain.c_str(), 0755);
    mkdir(stage.c_str(), 0755);
    const std::vector<uint8_t> tile = TilePixels(), ball = BallPixels();
    for (const std::string &d : {plain, stage})
        if (!Example_WritePng(d + "/tile.png", 64, 64, tile) || !WriteDds(d + "/ball.dds", 32, 32, ball))
            return false;
    std::string key(std::begin(kArchiveKey), std::end(kArchiveKey) - 1);
    std::string command =
        std::string(DRAPACK_PATH) + " --version 6 --key " + key + " '" + stage + "' '" + dir + "/Pack.dra'";
    if (std::system(command.c_str()) != 0) return false;
    std::system(("rm -rf '" + stage + "'").c_str());
    return true;
}

struct Graphs {
    int TilePlain, BallPlain, TilePack, BallPack;
    // Filtered copies of the tile, or the plain tile where the drawing path
    // refuses graph filters.
    int Mono = -1, Blurred = -1, HueTurned = -1, Edges = -1;
    // A round mask for the mask cell, and whether the mask screen is there.
    int RoundMask = -1;
    bool MaskScreen = false;
};

// Filters and blends write into a graph of their own: a drawable graph of the
// tile's size. Made once, since the pictures do not change from frame to
// frame. The copies are opaque pictures, so they are made without an alpha
// channel: the blur's weights add up to a hair under one and would otherwise
// leave the alpha a step short of opaque, which some drawing paths then mix
// with what lies beneath.
void MakeFilteredTiles(Graphs *g) {
    int width = 0, height = 0;
    GetGraphSize(g->TilePlain, &width, &height);
    int *copies[] = {&g->Mono, &g->Blurred, &g->HueTurned, &g->Edges};
    for (int *copy : copies)
        *copy = MakeScreen(width, height, 0);
    bool refused = false;
    // Grey by luminance with a warm tint (Cb, Cr).
    if (ApplyGraphFilterToDest(g->TilePlain, g->Mono, FILTER_MONO, -30, 30) != 0) refused = true;
    // Blur over a 16-pixel kernel at variance 4.
    if (ApplyGraphFilterToDest(g->TilePlain, g->Blurred, FILTER_GAUSS, 16, 400) != 0) refused = true;
    // Every hue turned by 120 degrees; saturation and brightness kept.
    if (ApplyGraphFilterToDest(g->TilePlain, g->HueTurned, FILTER_HSB, 0, 120, 0, 0) != 0) refused = true;
    // The tile against its own blur, by difference: what remains are the edges.
    if (ApplyGraphBlend(g->TilePlain, g->Blurred, g->Edges, 255, BLENDFILTER_DIFFERENCE) != 0) refused = true;
    // A drawing path may refuse graph filters (the reason is in Log.txt);
    // the plain tile then stands in, rather than an empty or half-made cell.
    if (refused) {
        std::fprintf(stderr,
                     "scene: graph filters are refused on this drawing path; the plain tile stands in\n");
        for (int *copy : copies) {
            DeleteGraph(*copy);
            *copy = g->TilePlain;
        }
    }
}

// A mask of the tile's size: a disc that lets drawing through (value 0),
// cut by closed bars, and closed (255) around it.
int MakeRoundMask(int size) {
    std::vector<uint8_t> values((size_t)size * size);
    const double centre = (size - 1) / 2.0, radius = size / 2.0 - 2;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const double dx = x - centre, dy = y - centre;
            const bool inside = dx * dx + dy * dy <= radius * radius;
            const bool bar = (y / 6) % 3 == 1;
            values[(size_t)y * size + x] = inside && !bar ? 0 : 255;
        }
    const int mask = MakeMask(size, size);
    if (mask != -1 && SetDataToMask(size, size, values.data(), mask) != 0) {
        DeleteMask(mask);
        return -1;
    }
    return mask;
}

void DrawScene(const Graphs &g, int width, int height, int frame) {
    (void)frame;
    SetDrawArea(0, 0, width, height);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    ClearDrawScreen(nullptr);
    // Four columns, one per blend mode, over a striped backdrop.
    static const int kModes[4][2] = {{DX_BLENDMODE_NOBLEND, 0},
                                     {DX_BLENDMODE_ALPHA, 160},
                                     {DX_BLENDMODE_ADD, 200},
                                     {DX_BLENDMODE_SUB, 200}};
    const int column = width / 4;
    for (int i = 0; i < 4; i++) {
        SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
        DrawFillBox(i * column, 0, (i + 1) * column, height / 2, GetColor(60 + i * 40, 90, 120));
        DrawFillBox(i * column, height / 4, (i + 1) * column, height / 4 + 12, GetColor(250, 250, 250));
        SetDrawBlendMode(kModes[i][0], kModes[i][1]);
        const int x = i * column + 8;
        DrawGraph(x, 16, g.TilePlain, 1);
        DrawGraphF((float)x + 70.5f, 16.0f, g.BallPlain, 1);
        DrawGraph(x, 90, g.TilePack, 1);
        DrawGraphF((float)x + 70.5f, 90.0f, g.BallPack, 1);
        DrawRotatedGraphF((float)x + 86, 170.0f, 1.5, 0.6, g.BallPack, 1, 0);
    }
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
    const int y0 = height / 2 + 8;
    // The four quarters of the tile, drawn apart from one another.
    for (int q = 0; q < 4; q++)
        DrawGraphRectF(8.0f + q * 40, (float)y0, (q % 2) * 32, (q / 2) * 32, 32, 32, g.TilePlain, 1, q == 3);
    DrawGraphToRectF(180.0f, (float)y0, 300.0f, (float)y0 + 60, g.TilePack, 1);
    DrawGraphToQuadF(320.0f, (float)y0, 400.0f, (float)y0 + 10, 420.0f, (float)y0 + 70, 300.0f,
                     (float)y0 + 60, g.TilePlain, 1);
    // Boxes, lines, circles and pixels.
    const int y1 = y0 + 80;
    DrawBox(8, y1, 68, y1 + 40, GetColor(255, 120, 0), 1);
    DrawBox(76, y1, 136, y1 + 40, GetColor(0, 255, 200), 0);
    DrawLine(144, y1, 204, y1 + 40, GetColor(255, 255, 255));
    DrawLine(144, y1 + 40, 204, y1, GetColor(255, 0, 255));
    DrawCircle(236, y1 + 20, 18, GetColor(120, 200, 255), 1, 1);
    DrawCircle(286, y1 + 20, 18, GetColor(255, 255, 120), 0, 1);
    DrawCircle(336, y1 + 20, 16, GetColor(255, 80, 160), 0, 4);
    for (int i = 0; i < 40; i++)
        DrawPixel(370 + i, y1 + 20 + (i % 8) - 4, GetColor(255, 255, 255));
    // Filtered tiles, made once at start-up, then the tile through a mask.
    const int y2 = y1 + 48;
    const int filtered[4] = {g.Mono, g.Blurred, g.HueTurned, g.Edges};
    // Without transparency: nothing in them is meant to be see-through.
    for (int i = 0; i < 4; i++)
        DrawGraph(8 + i * 80, y2, filtered[i], 0);
    if (g.MaskScreen && g.RoundMask != -1) {
        // The mask screen's values are written again every frame: they start
        // again at 0 (all open) whenever the device is made anew.
        FillMaskScreen(255);
        DrawMask(8 + 4 * 80, y2, g.RoundMask, DX_MASKTRANS_NONE);
        SetUseMaskScreenFlag(1);
        DrawGraph(8 + 4 * 80, y2, g.TilePlain, 1);
        // Off again, or everything drawn after it would be masked too.
        SetUseMaskScreenFlag(0);
    }
    // A draw area that cuts the right part of a wide band in half.
    SetDrawArea(width - 200, y0, width - 60, height - 8);
    DrawFillBox(width - 240, y0 + 10, width - 20, y0 + 50, GetColor(200, 40, 40));
    DrawGraph(width - 230, y0 + 60, g.TilePlain, 1);
    DrawCircle(width - 60, y0 + 130, 30, GetColor(40, 220, 40), 1, 1);
    SetDrawArea(0, 0, width, height);
}

} // namespace

int main(int argc, char **argv) {
    int frames = 60, width = 640, height = 480, hold = 0;
    std::string screenshot, until;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--size"))
            std::sscanf(argv[i + 1], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[i], "--screenshot"))
            screenshot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--hold"))
            hold = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--until"))
            until = argv[i + 1];
    }
    if (width < 320 || height < 240) {
        std::fprintf(stderr, "scene: the size must be at least 320x240\n");
        return 2;
    }
    // The pictures are made in a folder of their own and loaded from there by
    // full path; the working folder stays the user's, so a relative
    // --screenshot path and the engine's Log.txt land where the user is.
    char pattern[] = "/tmp/derav-scene-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir || !MakePictures(dir)) {
        std::fprintf(stderr, "scene: could not make the pictures\n");
        return 1;
    }

    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav scene");
    SetScreenMode(width, height, 32, 0);
    SetArchiveKeyString(kArchiveKey);
    const auto removePictures = [&] { std::system(("rm -rf '" + std::string(dir) + "'").c_str()); };
    if (InitializeLibrary() != 0) {
        removePictures();
        return 1;
    }

    SetAsyncLoadByDefault(1);
    // The platform's path view: drive Z: is the root.
    const std::string base = std::string("Z:") + dir + "\\";
    const std::u16string folder(base.begin(), base.end());
    Graphs g{LoadGraph((folder + u"Plain\\tile.png").c_str(), 0),
             LoadGraph((folder + u"Plain\\ball.dds").c_str(), 0),
             LoadGraph((folder + u"Pack\\tile.png").c_str(), 0),
             LoadGraph((folder + u"Pack\\ball.dds").c_str(), 0)};
    while (GetPendingLoadCount() > 0)
        if (ProcessWindowMessages() != 0) break;
    SetAsyncLoadByDefault(0);
    for (int handle : {g.TilePlain, g.BallPlain, g.TilePack, g.BallPack})
        if (!IsValidGraphHandle(handle)) {
            std::fprintf(stderr, "scene: a picture did not load\n");
            EndLibrary();
            removePictures();
            return 1;
        }

    MakeFilteredTiles(&g);
    g.RoundMask = MakeRoundMask(64);
    // The mask screen is made once and switched on only for the masked cell.
    g.MaskScreen = CreateMaskScreen() == 0 && SetUseMaskScreenFlag(0) == 0;
    if (!g.MaskScreen || g.RoundMask == -1)
        std::fprintf(stderr, "scene: no mask screen or mask; the masked cell stays empty\n");

    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(24, 24, 40);
    int result = 0;
    for (int frame = 0; frame < frames; frame++) {
        if (ProcessWindowMessages() != 0) break;
        DrawScene(g, width, height, frame);
        if (frame == frames - 1 && !screenshot.empty() &&
            !Example_WriteScreenshot(screenshot, width, height)) {
            std::fprintf(stderr, "scene: could not write %s\n", screenshot.c_str());
            result = 1;
        }
        FlipScreen();
    }
    if (hold > 0 && frames > 0) {
        std::printf("holding\n");
        std::fflush(stdout);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(hold);
        struct stat seen;
        while (std::chrono::steady_clock::now() < end && ProcessWindowMessages() == 0 &&
               (until.empty() || stat(until.c_str(), &seen) != 0)) {
            DrawScene(g, width, height, frames - 1);
            FlipScreen();
        }
    }
    EndLibrary();
    removePictures();
    return result;
}
