// The running engine's message processing, activation and window services.
// Each test starts the engine with the log off and ends it again.
#include "DeRav.h"
#include "system/system_startup.h"
#include "window/window.h"
#include "input/input.h"
#include "user/sdl_window_map.h"
#include "win/winbase.h"
#include "win/winuser.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

class EngineRunning : public ::testing::Test {
protected:
    HWND Main = nullptr;
    std::u16string Caption;

    void SetUp() override {
        SetLogFileOutput(getenv("DERAV_TEST_LOG") ? 1 : 0);
        ChangeWindowMode(1);
        // Test processes run side by side: each needs a class of its own, or
        // the engine would take the others for a running copy of itself.
        Caption = u"DeRav running test ";
        for (char c : std::to_string(getpid()))
            Caption.push_back((char16_t)c);
        SetMainWindowText(Caption.c_str());
        SetScreenMode(320, 240, 32, 60);
        ASSERT_EQ(InitializeLibrary(), 0);
        Main = GetMainWindowHandle();
        ASSERT_NE(Main, nullptr);
        // Let start-up's own messages (cursor, paint) go by.
        for (int i = 0; i < 10; i++)
            ASSERT_EQ(ProcessWindowMessages(), 0);
    }

    void TearDown() override { EXPECT_EQ(EndLibrary(), 0); }

    // How many of the posted WM_USER + i messages are still queued.
    int Remaining(int posted) {
        int n = 0;
        MSG msg;
        for (int i = 0; i < posted; i++)
            n += PeekMessageW(&msg, Main, WM_USER + i, WM_USER + i, PM_NOREMOVE) ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(EngineRunning, DispatchesAtMostFiveMessagesPerCall) {
    for (int i = 0; i < 12; i++)
        PostMessageW(Main, WM_USER + i, 0, 0);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(Remaining(12), 7);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(Remaining(12), 2);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(Remaining(12), 0);
}

TEST_F(EngineRunning, QuitMakesThisAndEveryLaterCallEnd) {
    PostQuitMessage(0);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    EXPECT_EQ(System_GetEndRequestFlag(), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ProcessWindowMessages(), -1);
}

TEST_F(EngineRunning, StartsOnlyOnceWhileRunning) {
    EXPECT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(GetMainWindowHandle(), Main);
    EXPECT_EQ(SYSTEM.Initialized, 1);
    EXPECT_EQ(SYSTEM.Initializing, 0);
}

TEST_F(EngineRunning, MinimisedWindowHoldsTheCallUntilAnotherThreadActs) {
    struct CASE {
        const char *Name;
        bool Quit; // else the helper restores the window
        int Expected;
    };
    const CASE cases[] = {{"restore", false, 0}, {"quit", true, -1}};
    for (const CASE &c : cases) {
        ShowWindow(Main, SW_MINIMIZE);
        ASSERT_EQ(WINDOW.Minimized, 1) << c.Name;
        ASSERT_EQ(WINDOW.Active, 0) << c.Name;
        DWORD mainThread = GetCurrentThreadId();
        std::atomic<bool> acted{false};
        std::thread helper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            acted = true;
            if (c.Quit)
                PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
            else
                ShowWindow(Main, SW_RESTORE);
        });
        auto start = std::chrono::steady_clock::now();
        int result = ProcessWindowMessages();
        auto waited = std::chrono::steady_clock::now() - start;
        bool actedBeforeReturn = acted;
        helper.join();
        EXPECT_EQ(result, c.Expected) << c.Name;
        EXPECT_TRUE(actedBeforeReturn) << c.Name << ": returned before the helper acted";
        EXPECT_GE(waited, std::chrono::milliseconds(140)) << c.Name;
        if (!c.Quit) {
            EXPECT_EQ(WINDOW.Minimized, 0);
            EXPECT_EQ(WINDOW.Active, 1);
            EXPECT_FALSE(IsIconic(Main));
        }
    }
}

TEST_F(EngineRunning, FocusLeavingTheWindowPausesTheProgramUntilItReturns) {
    SDL_Window *sdl = Platform_GetSDLWindow(Main);
    ASSERT_NE(sdl, nullptr);
    auto focusEvent = [&](Uint8 kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sdl);
        e.window.event = kind;
        return e;
    };
    SDL_Event lost = focusEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_PushEvent(&lost);
    // The change arrives inside the pump: it is queued and handled after it,
    // so this call still returns.
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(WINDOW.Active, 0);
    std::atomic<bool> returned{false};
    std::thread desktop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(returned.load()) << "the program did not wait while inactive";
        SDL_Event gained = focusEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        SDL_PushEvent(&gained);
    });
    EXPECT_EQ(ProcessWindowMessages(), 0);
    returned = true;
    desktop.join();
    EXPECT_EQ(WINDOW.Active, 1);
}

TEST_F(EngineRunning, CloseBoxEndsTheProgram) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(Platform_GetSDLWindow(Main));
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    int calls = 0;
    while (ProcessWindowMessages() == 0)
        ASSERT_LT(++calls, 10);
    EXPECT_EQ(WINDOW.Destroyed, 1);
    EXPECT_EQ(System_GetEndRequestFlag(), 1);
    EXPECT_FALSE(IsWindow(Main));
}

TEST_F(EngineRunning, ActivationChangesDuringThePumpAreReplayedInOrderAfterIt) {
    PostMessageW(Main, WM_ACTIVATE, WA_INACTIVE, 0);
    PostMessageW(Main, WM_ACTIVATE, WA_ACTIVE, 0);
    // Inside the pump both are only queued; the window never counts as
    // inactive, so the call does not wait, and the replay ends active.
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(WINDOW.ActivationCount, 0);
    EXPECT_EQ(WINDOW.Active, 1);

    // Outside the pump a change is handled at once.
    Window_QueueActivation(MAKEWPARAM(WA_ACTIVE, 1), 0, 0, 0); // minimised counts as inactive
    EXPECT_EQ(WINDOW.Active, 0);
    EXPECT_EQ(WINDOW.ActivationCount, 0);
    Window_QueueActivation(WA_ACTIVE, 0, 0, 0);
    EXPECT_EQ(WINDOW.Active, 1);

    // Holding the title bar pauses at once; letting go queues the activation.
    WINDOW.InMessageProcessing = 1;
    Window_Procedure(Main, WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_EQ(WINDOW.Active, 0);
    EXPECT_EQ(WINDOW.MenuPause, 1);
    Window_Procedure(Main, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(WINDOW.MenuPause, 0);
    EXPECT_EQ(WINDOW.ActivationCount, 1);
    EXPECT_EQ(WINDOW.Active, 0);
    WINDOW.InMessageProcessing = 0;
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(WINDOW.ActivationCount, 0);
    EXPECT_EQ(WINDOW.Active, 1);
}

TEST_F(EngineRunning, WindowIsShownCentredWithItsCaption) {
    EXPECT_TRUE(GetWindowLongW(Main, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(Main));
    char16_t caption[64];
    GetWindowTextW(Main, caption, 64);
    EXPECT_EQ(std::u16string(caption), Caption);

    RECT client;
    GetClientRect(Main, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    // Centred on display 0 as start-up computes it from the adjusted rectangle.
    RECT adjusted{0, 0, 320, 240};
    AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE,
                       WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    int dw, dh, dl, dt;
    Window_GetDisplayInfo(&dw, &dh, nullptr, nullptr, &dl, &dt);
    RECT outer;
    GetWindowRect(Main, &outer);
    int ow = adjusted.right - adjusted.left, oh = adjusted.bottom - adjusted.top;
    EXPECT_EQ(outer.left, dl + (dw - ow) / 2 + adjusted.left);
    EXPECT_EQ(outer.top, dt + (dh - oh) / 2 + adjusted.top);
    EXPECT_EQ(outer.right - outer.left, ow);
    EXPECT_EQ(WINDOW.CaptionHeight, -adjusted.top);
    // The client area in desktop coordinates follows the window.
    POINT origin{0, 0};
    ClientToScreen(Main, &origin);
    EXPECT_EQ(WINDOW.ClientRect.left, origin.x);
    EXPECT_EQ(WINDOW.ClientRect.top, origin.y);

    EXPECT_EQ(ChangeWindowMode(1), 0); // the current mode: nothing changes
    EXPECT_EQ(WINDOW.WindowMode, 1);

    // A later caption reaches the window and is cut to 255 characters.
    std::u16string longCaption(300, u'字');
    SetMainWindowText(longCaption.c_str());
    char16_t got[400];
    EXPECT_EQ(GetWindowTextW(Main, got, 400), 255);
    EXPECT_EQ(std::u16string(got), longCaption.substr(0, 255));
}

TEST_F(EngineRunning, CursorVisibilitySettingCallsShowCursorOnlyOnChange) {
    SetCursorVisibility(1);
    SetCursorVisibility(0);
    int count = ShowCursor(TRUE); // undo one level behind the engine's back
    EXPECT_EQ(count, 0);
    SetCursorVisibility(0); // same setting: no ShowCursor, the count stays
    EXPECT_EQ(ShowCursor(TRUE), 1);
    ShowCursor(FALSE);
    SetCursorVisibility(-1); // re-applies: hides until the count is negative
    EXPECT_EQ(ShowCursor(TRUE), 0);
    ShowCursor(FALSE);
    SetCursorVisibility(1);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    ShowCursor(TRUE);
}

TEST_F(EngineRunning, DesktopPointsBecomeDrawScreenPoints) {
    RECT saved = WINDOW.ClientRect;
    WINDOW.ClientRect = RECT{100, 50, 420, 290};
    int x = -1, y = -1;
    Window_ClientToScreenPosition(110, 60, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    Window_ClientToScreenPosition(90, 40, &x, nullptr);
    EXPECT_EQ(x, -10);
    WINDOW.ClientRect = saved;
}

TEST_F(EngineRunning, ClipboardTextIsMeasuredAndCopiedWithinTheBuffer) {
    ASSERT_EQ(Window_SetClipboardText(u"ab"), 0);
    EXPECT_EQ(Window_GetClipboardText(nullptr, 0), 7); // 6 bytes with the terminator, plus 1
    char16_t buffer[8];
    ASSERT_EQ(Window_GetClipboardText(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    // A buffer sized before the clipboard grew is not overrun.
    char16_t small[2] = {u'x', u'x'};
    ASSERT_EQ(Window_GetClipboardText(small, sizeof(small)), 0);
    EXPECT_EQ(small[0], u'a');
    EXPECT_EQ(small[1], 0);
}

TEST_F(EngineRunning, PartialPaintDefersTheRepaint) {
    SetDrawScreen(-2);
    WINDOW.RepaintPending = 0;
    RECT part{0, 0, 10, 10};
    Window_Paint(nullptr, &part, 0);
    EXPECT_EQ(WINDOW.RepaintPending, 1);
    EXPECT_EQ(WINDOW.WindowPainted, 1);
}

// ---- the window procedure on its own (engine not running)

class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override {
        InputString_Initialize();
        WINDOW.InMessageProcessing = 0;
    }
    std::u16string Stocked() {
        std::u16string s;
        for (int i = INPUTSTRING.CharBufferReadPos; i != INPUTSTRING.CharBufferWritePos;
             i = (i + 1) % INPUTSTRING_CHAR_BUFFER_SIZE)
            s.push_back(INPUTSTRING.CharBuffer[i]);
        return s;
    }
};

TEST_F(WindowProcedure, StocksCharactersAndControlKeysForTextInput) {
    struct CASE {
        UINT Message;
        WPARAM WParam;
        const char16_t *Stocked;
    };
    const CASE cases[] = {
        {WM_CHAR, 10, u"\r"},
        {WM_CHAR, 7, u""},
        {WM_CHAR, 2, u""},
        {WM_CHAR, 31, u""},
        {WM_CHAR, 1, u"\x01"},
        {WM_CHAR, 3, u"\x03"},
        {WM_CHAR, 8, u"\b"},
        {WM_CHAR, 9, u"\t"},
        {WM_CHAR, 13, u"\r"},
        {WM_CHAR, 16, u"\x10"},
        {WM_CHAR, 22, u"\x16"},
        {WM_CHAR, 24, u"\x18"},
        {WM_CHAR, 27, u"\x1b"},
        {WM_CHAR, 32, u" "},
        {WM_CHAR, 0x3042, u"あ"},
        {WM_KEYDOWN, VK_DELETE, u"\x10"},
        {WM_KEYDOWN, VK_LEFT, u"\x1d"},
        {WM_KEYDOWN, VK_RIGHT, u"\x1c"},
        {WM_KEYDOWN, VK_UP, u"\x1e"},
        {WM_KEYDOWN, VK_DOWN, u"\x1f"},
        {WM_KEYDOWN, VK_HOME, u"\x1a"},
        {WM_KEYDOWN, VK_END, u"\x19"},
        {WM_KEYDOWN, VK_PRIOR, u"\x17"},
        {WM_KEYDOWN, VK_NEXT, u"\x15"},
        {WM_KEYDOWN, 'A', u""},
    };
    for (const CASE &c : cases) {
        InputString_Initialize();
        Window_Procedure(nullptr, c.Message, c.WParam, 0);
        EXPECT_EQ(Stocked(), std::u16string(c.Stocked)) << "message " << c.Message << " wParam " << c.WParam;
    }
    // A full ring takes no more key translations.
    InputString_Initialize();
    while (InputString_StockChar(u'x') == 0) {
    }
    int write = INPUTSTRING.CharBufferWritePos;
    Window_Procedure(nullptr, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(INPUTSTRING.CharBufferWritePos, write);
}

TEST_F(WindowProcedure, RefusesTheScreenSaverAndAnswersSysChar) {
    EXPECT_EQ(Window_Procedure(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(Window_Procedure(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0), 1);
    EXPECT_EQ(Window_Procedure(nullptr, WM_SYSCHAR, 'a', 0), 0);
}
