// A small program on the engine: starts it with the log on, runs frames,
// asks its window to close, and ends. Options: --frames N (default 120; 0
// runs until the window is closed), --caption TEXT, --frame-ms N (a pause
// after each frame, for looking at the window).
#include "DeRav.h"
#include "win/winuser.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

static std::u16string FromUtf8(const char *s) {
    std::u16string out;
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        unsigned c = *p;
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
        c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
        for (int i = 1; i <= extra && p[i]; i++)
            c = (c << 6) | (p[i] & 0x3F);
        p += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back((char16_t)(0xD800 + (c >> 10)));
            out.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back((char16_t)c);
        }
    }
    return out;
}

int main(int argc, char **argv) {
    int frames = 120, frameMs = 0;
    std::u16string caption = u"DeRav ウインドウ";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--caption")) caption = FromUtf8(argv[i + 1]);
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
    int result = 0;
    while ((frames == 0 || frame < frames) && (result = ProcessWindowMessages()) == 0) {
        FlipScreen();
        if (frameMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
        frame++;
    }
    if (result == 0) {
        PostMessageW(GetMainWindowHandle(), WM_CLOSE, 0, 0);
        while (ProcessWindowMessages() == 0) {
        }
    }
    EndLibrary();
    std::printf("window: %d frames\n", frame);
    return 0;
}
