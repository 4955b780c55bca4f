// The scene example on Direct3D 9 against Direct3D 11, held to the bounds the
// software path is held to against Direct3D 11: exact where nothing blends
// (the unblended 1:1 tile, the white bands, the filled box, the filtered and
// masked row), within 3 steps under add and subtract, and more than 4 steps
// apart on under one pixel in fifty (edges of rotated, stretched and
// four-corner draws, outlines).
#include <gtest/gtest.h>

#ifdef EXAMPLE_SCENE_PATH

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace scene_d3d9_test {

namespace {

struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    uint32_t At(int x, int y) const {
        const uint8_t *p = &Rgba[((size_t)y * Width + x) * 4];
        return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
    }
};

bool ReadPng(const std::string &path, Picture *out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->Width = (int)image.width;
    out->Height = (int)image.height;
    out->Rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->Rgba.data(), 0, nullptr) != 0;
}

int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int k : {0, 8, 16})
        worst = std::max(worst, std::abs((int)((a >> k) & 0xFF) - (int)((b >> k) & 0xFF)));
    return worst;
}

// Runs the scene from the scratch folder with the environment given, for two
// frames; false when it did not end well.
bool RunScene(const std::string &dir, const std::string &environment, const std::string &shot) {
    const std::string command = "cd '" + dir + "' && XDG_RUNTIME_DIR='" + dir +
                                "' DERAV_PLATFORM_NO_VSYNC=1 " + environment + " " + EXAMPLE_SCENE_PATH +
                                " --frames 2 --screenshot " + shot + " > /dev/null";
    return std::system(command.c_str()) == 0;
}

} // namespace

TEST(SceneDirect3D9, AgreesWithDirect3D11AsTheSoftwarePathMust) {
    char pattern[] = "/tmp/derav-scene9v11-XXXXXX";
    const char *made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string dir = made;
    if (!RunScene(dir, "", "d3d11.png")) GTEST_SKIP() << "the scene does not run on Direct3D 11 here";
    ASSERT_TRUE(RunScene(dir, "DERAV_PLATFORM_NO_D3D11=1", "d3d9.png"));
    ASSERT_TRUE(RunScene(dir, "DERAV_PLATFORM_NO_D3D11=1 DERAV_PLATFORM_NO_D3D9=1", "soft.png"));
    Picture a, b, soft;
    ASSERT_TRUE(ReadPng(dir + "/d3d11.png", &a));
    ASSERT_TRUE(ReadPng(dir + "/d3d9.png", &b));
    ASSERT_TRUE(ReadPng(dir + "/soft.png", &soft));
    ASSERT_EQ(a.Width, b.Width);
    ASSERT_EQ(a.Height, b.Height);
    // A scene that fell back to software would compare the software path a
    // second time and prove nothing about Direct3D 9.
    ASSERT_NE(b.Rgba, soft.Rgba) << "the Direct3D 9 run drew on the software path";
    const int w = a.Width, h = a.Height, column = w / 4;

    // The 1:1 tile draws: exact without blending, close under add and subtract.
    for (int i : {0, 2, 3})
        for (int y = 16; y < 16 + 64; y++)
            for (int x = i * column + 8; x < i * column + 8 + 64; x++)
                ASSERT_LE(Difference(a.At(x, y), b.At(x, y)), i == 0 ? 0 : 3)
                    << "tile column " << i << " at " << x << "," << y;
    for (int i = 0; i < 4; i++)
        for (int y = h / 4; y < h / 4 + 12; y++)
            for (int x = i * column + 72 + 40; x < (i + 1) * column; x++)
                ASSERT_EQ(a.At(x, y), b.At(x, y)) << "white band " << i << " at " << x << "," << y;
    const int y1 = h / 2 + 8 + 80;
    for (int y = y1 + 1; y < y1 + 39; y++)
        for (int x = 9; x < 67; x++)
            ASSERT_EQ(a.At(x, y), b.At(x, y)) << "filled box at " << x << "," << y;
    // The filtered and masked row: five 64-pixel cells, 80 apart.
    const int rowY = h / 2 + 8 + 80 + 48;
    for (int cell = 0; cell < 5; cell++) {
        int differ = 0, worst = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                const int d =
                    Difference(a.At(8 + cell * 80 + x, rowY + y), b.At(8 + cell * 80 + x, rowY + y));
                differ += d > 0;
                worst = std::max(worst, d);
            }
        EXPECT_EQ(differ, 0) << "filtered row, cell " << cell << ", up to " << worst;
    }

    // Everywhere: almost every pixel the same within a few steps.
    int far = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            far += Difference(a.At(x, y), b.At(x, y)) > 4;
    EXPECT_LT(far, w * h / 50) << "pixels differing by more than 4 steps; both pictures are in " << dir;
    if (!::testing::Test::HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace scene_d3d9_test

#endif
