// A small program on the engine: starts it with the log on, runs frames,
// and ends, which closes its window. Options: --frames N (default 120; 0
// runs until the window is closed), --caption TEXT, --frame-ms N (a pause
// after each frame, for looking at the window).
#include "DeRav.h"
#include "common/utf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char **argv) {
    int frames = 120, frameMs = 0;
    std::u16string caption = u"DeRav ウインドウ";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--caption")) caption = Utf_ToUtf16(argv[i + 1]);
        if (!std::strcmp(argv[i], "--frame-ms")) frameMs = std::atoi(argv[i + 1]);
    }
    SetLogFileOutput(1);
    ChangeWindowMode(1);
    SetMainWindowText(caption.c_str());
    SetScreenMode(640, 480, 32, 60);
    if (InitializeLibrary() == -1) {
        std::fprintf(stderr, "window: the engine did not start (see Log.txt)\n");
        return 1;
    }
    int frame = 0;
    while ((frames == 0 || frame < frames) && ProcessWindowMessages() == 0) {
        FlipScreen();
        if (frameMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
        frame++;
    }
    // Ending the engine closes the window, whether or not the user closed it.
    EndLibrary();
    std::printf("window: %d frames\n", frame);
    return 0;
}
