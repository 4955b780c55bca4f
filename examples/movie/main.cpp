// Plays a movie in the window until it ends: an Ogg Theora file through the
// engine's own decoder, anything else (MP4, WebM, AVI, ...) through
// DirectShow. The movie is loaded as a graph and drawn scaled to fit the
// window, keeping its shape.
//
// Usage: movie FILE [--frames N] [--screenshot FILE.png] [--size WxH]
// --frames ends after N frames even when the movie goes on (for headless
// runs); --screenshot writes the last frame drawn, read back from the draw
// screen. Exit status: 0 played, 1 the movie or a screenshot failed, 2 bad usage.
#include "DeRav.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool WritePng(const std::string &path, int width, int height, const std::vector<uint8_t> &bgra) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row((size_t)width * 3);
    for (int y = 0; y < height; y++) {
        const uint8_t *s = bgra.data() + (size_t)y * width * 4;
        for (int x = 0; x < width; x++) {
            row[x * 3] = s[x * 4 + 2];
            row[x * 3 + 1] = s[x * 4 + 1];
            row[x * 3 + 2] = s[x * 4];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

bool WriteScreenshot(const std::string &path, int width, int height) {
    std::vector<uint8_t> bgra((size_t)width * height * 4);
    if (ReadDrawScreenPixels(0, 0, width, height, bgra.data(), width * 4) != 0) return false;
    return WritePng(path, width, height, bgra);
}

int Usage() {
    std::fprintf(stderr, "usage: movie FILE [--frames N] [--screenshot FILE.png] [--size WxH]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argv[1][0] == '-') return Usage();
    const std::string movie = argv[1];
    int frames = -1, width = 640, height = 480;
    std::string screenshot;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) return Usage();
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--screenshot"))
            screenshot = argv[i + 1];
        else if (!std::strcmp(argv[i], "--size"))
            std::sscanf(argv[i + 1], "%dx%d", &width, &height);
        else
            return Usage();
    }
    if (width < 160 || height < 120) return Usage();

    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav movie");
    SetScreenMode(width, height, 32, 0);
    if (InitializeLibrary() != 0) return 1;
    // The path as given; the platform takes "/" as well as "\".
    const std::u16string path(movie.begin(), movie.end());
    const int graph = LoadGraph(path.c_str(), 0);
    if (graph == -1) {
        std::fprintf(stderr, "movie: %s is no movie this engine can play\n", movie.c_str());
        EndLibrary();
        return 1;
    }
    int movieWidth = 0, movieHeight = 0;
    GetGraphSize(graph, &movieWidth, &movieHeight);
    // Scaled to fit, centred.
    const double scale = std::min((double)width / movieWidth, (double)height / movieHeight);
    const int drawWidth = (int)(movieWidth * scale), drawHeight = (int)(movieHeight * scale);
    const int left = (width - drawWidth) / 2, top = (height - drawHeight) / 2;

    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(0, 0, 0);
    PlayMovieToGraph(graph, DX_PLAYTYPE_BACK);
    int result = 0;
    for (int frame = 0; frames < 0 || frame < frames; frame++) {
        if (ProcessWindowMessages() != 0) break;
        ClearDrawScreen(nullptr);
        DrawExtendGraph(left, top, left + drawWidth, top + drawHeight, graph, 0);
        const bool last = GetMovieStateToGraph(graph) == 0 || frame == frames - 1;
        if (last && !screenshot.empty() && !WriteScreenshot(screenshot, width, height)) {
            std::fprintf(stderr, "movie: could not write %s\n", screenshot.c_str());
            result = 1;
        }
        FlipScreen();
        if (last) break;
    }
    DeleteGraph(graph);
    EndLibrary();
    return result;
}
