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
#include "../example_png.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
        if (last && !screenshot.empty() && !Example_WriteScreenshot(screenshot, width, height)) {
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
