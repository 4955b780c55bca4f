// The movie example run headless: it plays a Theora movie (the engine's
// decoder) or an H.264 one (DirectShow) to its end (the frame limit lies far
// past it), writes the last frame as a PNG that shows the movie's picture
// scaled to the window, and ends with 1 for a file that is no movie.
#include "movie_fixture.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifdef DERAV_EXAMPLE_MOVIE

namespace {

// The screenshot's pixels as 0xRRGGBB, with its size; empty when unreadable.
std::vector<uint32_t> ReadPng(const std::string &path, int *width, int *height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return pixels;
    *width = (int)image.width;
    *height = (int)image.height;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        pixels.push_back((uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i]);
    return pixels;
}

int RunExample(const std::string &movie, const std::string &screenshot) {
    // The example's caption is fixed and the class lock machine-wide: a
    // lock folder of its own lets it run beside other runs of this test.
    const std::string command =
        "XDG_RUNTIME_DIR='" + movie_fixture::Dir() + "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" +
        std::string(DERAV_EXAMPLE_MOVIE) + "' '" + movie + "' --frames 5000 --size 160x120 --screenshot '" +
        screenshot + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MovieExample, PlaysEitherKindOfMovieAndShowsItsPictureScaledToTheWindow) {
    struct Case {
        const char *Name;
        std::string Path;
    } cases[] = {
        {"theora", movie_fixture::Colours("example_colours.ogv", "-c:v libtheora -q:v 10")},
        {"h264", movie_fixture::Colours("example_colours.mp4", "-c:v libx264 -crf 10 -pix_fmt yuv420p")},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.Path.empty()) << c.Name;
        const std::string shot = movie_fixture::Dir() + "/example_" + c.Name + ".png";
        ASSERT_EQ(RunExample(c.Path, shot), 0) << c.Name;
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = ReadPng(shot, &w, &h);
        ASSERT_EQ(w, 160) << c.Name;
        ASSERT_EQ(h, 120) << c.Name;
        // The 64x48 picture fills the 160x120 window (2.5 times); its
        // gradient, compared at the middle of a few picture pixels.
        const std::vector<uint8_t> reference = movie_fixture::ReferencePicture(c.Path, 0, "bgra");
        ASSERT_EQ(reference.size(), 64u * 48 * 4) << c.Name;
        int worst = 0;
        for (int py : {5, 24, 42})
            for (int px : {5, 32, 58}) {
                const uint32_t shown = pixels[(size_t)(py * 5 / 2 + 1) * 160 + (px * 5 / 2 + 1)];
                const uint8_t *want = &reference[((size_t)py * 64 + px) * 4];
                for (int ch = 0; ch < 3; ch++)
                    worst = std::max(worst, std::abs((int)((shown >> (8 * ch)) & 0xFF) - (int)want[ch]));
            }
        EXPECT_LE(worst, 8) << c.Name;
    }
    const std::string junk = movie_fixture::Dir() + "/example_junk.bin";
    movie_fixture::WriteFile(junk, std::vector<uint8_t>(2048, 0x33));
    EXPECT_EQ(RunExample(junk, movie_fixture::Dir() + "/example_junk.png"), 1);
}

} // namespace

#endif
