// A probe of the engine's input functions. Once per frame it prints one line:
//   frame N keys 2C,2D mouse X,Y buttons B pads P pad1 X,Y,Z,Rx,Ry,Rz,pov,BUTTONS|none text "..." state S
// keys: the DirectInput codes held; mouse: the pointer in draw-screen
// coordinates; buttons: GetMouseButtonState; pad1: the first pad's axes, POV
// and the numbers of its held buttons; text: what was typed into a text input
// (Enter ends it, state 1). It prints "ready" once its window runs. F12 or
// closing the window ends it, as does --seconds N (default 30). Options:
// --caption TEXT, --ime (let the input method run).
#include "DeRav.h"
#include "common/utf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string PadText(void) {
    if (GetJoypadCount() < 1) return "none";
    JOYPAD_INPUT pad;
    if (GetJoypadInput(1, &pad) != 0) return "unplugged";
    char head[160];
    std::snprintf(head, sizeof(head), "%d,%d,%d,%d,%d,%d,%d,", pad.X, pad.Y, pad.Z, pad.Rx, pad.Ry, pad.Rz,
                  pad.POV[0] == 0xFFFFFFFFu ? -1 : (int)pad.POV[0]);
    std::string out = head;
    bool any = false;
    for (int b = 0; b < 32; b++) {
        if (!(pad.Buttons[b] & 0x80)) continue;
        out += (any ? "+" : "") + std::to_string(b);
        any = true;
    }
    return any ? out : out + "-";
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 30;
    bool ime = false;
    std::u16string caption = u"DeRav input probe";
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--caption") && i + 1 < argc)
            caption = Utf_ToUtf16(argv[++i]);
        else if (!std::strcmp(argv[i], "--ime"))
            ime = true;
    }
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    SetMainWindowText(caption.c_str());
    SetScreenMode(640, 480, 32, 60);
    if (ime) SetUseIME(1);
    if (InitializeLibrary() == -1) {
        std::fprintf(stderr, "input: the engine did not start\n");
        return 1;
    }
    int text = CreateTextInput(256, 0, 0, 0, 0);
    SetActiveTextInput(text);
    std::printf("ready\n");
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; ProcessWindowMessages() == 0; frame++) {
        std::string keys;
        for (int code = 1; code < 256; code++) {
            if (!CheckKeyDown(code)) continue;
            char hex[8];
            std::snprintf(hex, sizeof(hex), "%s%02X", keys.empty() ? "" : ",", code);
            keys += hex;
        }
        int x = 0, y = 0;
        GetMousePosition(&x, &y);
        DR_WCHAR typed[257];
        GetTextInputString(text, typed, 257);
        std::printf("frame %d keys %s mouse %d,%d buttons %d pads %d pad1 %s text \"%s\" state %d\n", frame,
                    keys.empty() ? "-" : keys.c_str(), x, y, GetMouseButtonState(), GetJoypadCount(),
                    PadText().c_str(), Utf_ToUtf8(typed).c_str(), GetTextInputState(text));
        std::fflush(stdout);
        if (CheckKeyDown(0x58)) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) break;
        FlipScreen();
        // Lines at a readable rate where the flip does not wait for the display.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DeleteTextInput(text);
    EndLibrary();
    return 0;
}
