/*
 * Tests message handling for windows of the fixture's recording class. It covers the messages sent
 * during creation, showing, moving, minimising and destruction, and how PeekMessageW filters and
 * orders the queue, including quit. It also covers timers, messages sent or posted from other
 * threads, SDL events turned into window messages, and dropped files and IME composition. Smaller
 * checks cover the cursor counter, clipboard, screen saver, message box, display settings, module
 * exports and MsgWaitForMultipleObjects. Each test reads UserWindowTest::Log, filled by
 * RecordingProc, after Clear, and uses Drain to dispatch what is queued.
 */
#include "user/sdl_window_map.h"
#include "user_fixture.h"

#include "win/imm.h"
#include "win/shellapi.h"
#include "win/winbase.h"

#include <SDL2/SDL.h>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// The header only declares these statics; this file gives them their single definition, so no
// other test file may define them again.
std::vector<RECORDED_MESSAGE> UserWindowTest::Log;
std::mutex UserWindowTest::LogLock;

namespace {

bool Contains(const std::vector<UINT> &v, UINT m) {
    return std::find(v.begin(), v.end(), m) != v.end();
}

// True when every message of `order` appears in `v` in that order.
bool InOrder(const std::vector<UINT> &v, std::initializer_list<UINT> order) {
    auto it = v.begin();
    for (UINT m : order) {
        it = std::find(it, v.end(), m);
        if (it == v.end()) return false;
        ++it;
    }
    return true;
}

} // namespace

TEST_F(UserWindowTest, CreationSendsItsMessagesInsideTheCallAndLeavesTheWindowHidden) {
    HWND w = CreateWindowExW(WS_EX_CLIENTEDGE, ClassName, u"second", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100,
                             50, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    std::vector<UINT> sent = Messages();
    // Messages() is read without any dispatching, so these four were sent from inside
    // CreateWindowExW itself.
    EXPECT_TRUE(InOrder(sent, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE})) << "got " << sent.size();
    EXPECT_FALSE(IsWindowVisible(w));
    SDL_Window *sdl = Platform_GetSDLWindow(w);
    ASSERT_NE(sdl, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);

    // The outer rectangle is what was asked; the client is inside the frame.
    RECT outer, client;
    ASSERT_TRUE(GetWindowRect(w, &outer));
    ASSERT_TRUE(GetClientRect(w, &client));
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, 400);
    // Growing the client rectangle by the frame for the same styles must give back the requested
    // 400 x 300.
    RECT adjusted{0, 0, client.right, client.bottom};
    AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_CLIENTEDGE);
    EXPECT_EQ(adjusted.right - adjusted.left, 400);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 300);
    int cw, ch;
    // The SDL window is the client area only: its size matches GetClientRect, not the outer
    // rectangle.
    SDL_GetWindowSize(sdl, &cw, &ch);
    EXPECT_EQ(cw, client.right);
    EXPECT_EQ(ch, client.bottom);

    Clear();
    ShowWindow(w, SW_SHOW);
    sent = Messages();
    EXPECT_TRUE(InOrder(sent, {WM_SHOWWINDOW, WM_ACTIVATE})) << "show";
    const RECORDED_MESSAGE *act = Find(WM_ACTIVATE);
    ASSERT_NE(act, nullptr);
    // Showing the window activates it, and the low word of WM_ACTIVATE's wParam says how.
    EXPECT_EQ(LOWORD(act->WParam), WA_ACTIVE);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), w);

    Clear();
    SetWindowPos(w, HWND_TOP, 120, 70, 500, 400, 0);
    EXPECT_TRUE(Contains(Messages(), WM_SIZE));
    EXPECT_TRUE(Contains(Messages(), WM_MOVE));
    Clear();
    // The rectangle equals the current one, so neither WM_SIZE nor WM_MOVE is sent.
    MoveWindow(w, 120, 70, 500, 400, TRUE); // no change, no message
    EXPECT_FALSE(Contains(Messages(), WM_SIZE));
    EXPECT_FALSE(Contains(Messages(), WM_MOVE));

    Clear();
    ShowWindow(w, SW_MINIMIZE);
    const RECORDED_MESSAGE *size = Find(WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->WParam, (WPARAM)SIZE_MINIMIZED);
    act = Find(WM_ACTIVATE);
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(LOWORD(act->WParam), WA_INACTIVE);
    // The high word of WM_ACTIVATE's wParam is nonzero when the window is minimised.
    EXPECT_EQ(HIWORD(act->WParam), 1);
    EXPECT_TRUE(IsIconic(w));

    Clear();
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(InOrder(Messages(), {WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(w));
    // Once the window is destroyed, its handle no longer maps to an SDL window.
    EXPECT_EQ(Platform_GetSDLWindow(w), nullptr);
}

TEST_F(UserWindowTest, PeekFiltersAndOrder) {
    PostMessageW(Window, WM_USER + 1, 1, 0);
    // A thread message: it is posted to this thread, which owns Window, and carries no window
    // handle.
    PostThreadMessageW(GetWindowThreadProcessId(Window, nullptr), WM_USER + 2, 2, 0);
    PostMessageW(Window, WM_USER + 3, 3, 0);

    struct CASE {
        HWND Filter;
        UINT Min, Max;
        UINT Remove;
        UINT Expected; // 0: nothing
    };
    // The queue holds U+1 (window), U+2 (thread) and U+3 (window). Cases run in order, and the
    // removing ones change what later cases see. Case 4 takes U+3 by range alone. Case 5 takes
    // U+1. Case 6 finds only the thread message left, so the window filter gets nothing. Case 7
    // takes U+2, and case 8 finds the queue empty.
    const CASE cases[] = {
        {nullptr, 0, 0, PM_NOREMOVE, WM_USER + 1},                  // oldest first, left in place
        {nullptr, 0, 0, PM_NOREMOVE, WM_USER + 1},                  // still there
        {(HWND)(intptr_t)-1, 0, 0, PM_NOREMOVE, WM_USER + 2},       // thread messages only
        {Window, WM_USER + 3, WM_USER + 3, PM_REMOVE, WM_USER + 3}, // range skips older ones
        {nullptr, 0, 0, PM_REMOVE, WM_USER + 1},
        {Window, 0, 0, PM_REMOVE, 0}, // the thread message is not the window's
        {(HWND)(intptr_t)-1, 0, 0, PM_REMOVE, WM_USER + 2},
        {nullptr, 0, 0, PM_REMOVE, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        MSG msg{};
        BOOL got = PeekMessageW(&msg, cases[i].Filter, cases[i].Min, cases[i].Max, cases[i].Remove);
        if (cases[i].Expected) {
            EXPECT_TRUE(got) << "case " << i;
            EXPECT_EQ(msg.message, cases[i].Expected) << "case " << i;
        } else {
            EXPECT_FALSE(got) << "case " << i << " got " << msg.message;
        }
    }
}

// Messages posted to a window that is destroyed before they are read are dropped with it: neither
// peeking nor dispatching ever hands them to anyone.
TEST_F(UserWindowTest, MessagesPostedToADestroyedWindowAreNeverDelivered) {
    HWND w = CreateWindowExW(0, ClassName, u"short-lived", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(PostMessageW(w, WM_USER + 7, 7, 0));
    // Posted between the two messages for w, to show that only w's messages are removed.
    ASSERT_TRUE(PostMessageW(Window, WM_USER + 8, 8, 0)); // the other window's message stays
    ASSERT_TRUE(PostMessageW(w, WM_USER + 9, 9, 0));
    ASSERT_TRUE(DestroyWindow(w));
    // Destruction's own messages are cleared, so the checks below look only at the posted ones.
    Clear();
    MSG msg;
    std::vector<UINT> seen;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_NE(msg.hwnd, w) << "message " << msg.message;
        seen.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    EXPECT_TRUE(Contains(seen, WM_USER + 8));
    EXPECT_FALSE(Contains(seen, WM_USER + 7));
    EXPECT_FALSE(Contains(seen, WM_USER + 9));
    // The procedure's log confirms that neither message reached the window by any path.
    EXPECT_FALSE(Contains(Messages(), WM_USER + 7));
    EXPECT_FALSE(Contains(Messages(), WM_USER + 9));
}

TEST_F(UserWindowTest, QuitComesAfterPostedMessagesAndOnlyOnce) {
    PostQuitMessage(3);
    PostMessageW(Window, WM_USER, 0, 0);
    MSG msg;
    // WM_QUIT was posted first, but it is returned only once no other message is queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_USER);
    // Peeking without removal leaves the quit message queued, so the next call returns it again.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_QUIT);
    EXPECT_EQ(msg.wParam, (WPARAM)3);
    // After it is removed, no second quit message appears.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

static std::atomic<int> g_timerCalls{0};
// Counts only ticks of timer 77, so a stray WM_TIMER for another timer cannot raise the count.
static void CALLBACK CountingTimer(HWND, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER && id == 77) g_timerCalls++;
}

TEST_F(UserWindowTest, TimerProcedureRunsThroughDispatchAndKillStopsIt) {
    g_timerCalls = 0;
    // A period long enough that a loaded machine cannot make it due before the next line.
    ASSERT_EQ(SetTimer(Window, 77, 250, CountingTimer), (UINT_PTR)77);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE)); // not due yet
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for two ticks so the timer is shown to repeat, giving up after 10 seconds so a broken
    // timer cannot hang the test.
    while (g_timerCalls < 2 && std::chrono::steady_clock::now() < until) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) {
                EXPECT_EQ(msg.hwnd, Window);
            }
            DispatchMessageW(&msg);
        }
    }
    EXPECT_GE(g_timerCalls.load(), 2);
    // The procedure took the timer: the window procedure never saw WM_TIMER.
    EXPECT_FALSE(Contains(Messages(), WM_TIMER));
    EXPECT_TRUE(KillTimer(Window, 77));
    // The second kill fails because the timer no longer exists.
    EXPECT_FALSE(KillTimer(Window, 77));
    // Longer than the 250 ms period, so a timer that kept running would have queued a tick by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(UserWindowTest, CloseThroughTheDefaultProcedureDestroysTheWindow) {
    PostMessageW(Window, WM_CLOSE, 0, 0);
    // Dispatching WM_CLOSE lets DefWindowProcW destroy the window.
    Drain();
    EXPECT_TRUE(InOrder(Messages(), {WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(Window));
    // Posting to the destroyed handle fails.
    EXPECT_FALSE(PostMessageW(Window, WM_USER, 0, 0));
}

TEST_F(UserWindowTest, OtherThreadsPostSendAndShowThroughTheOwnersQueue) {
    // Minimised first, so the helper's SW_RESTORE has a visible effect to wait for.
    ShowWindow(Window, SW_SHOW);
    ShowWindow(Window, SW_MINIMIZE);
    Drain();
    Clear();
    // -5 stands for "no answer yet"; the loop below waits for it to change.
    std::atomic<LRESULT> sendResult{-5};
    std::thread helper([&] {
        PostMessageW(Window, WM_USER + 9, 9, 0);
        // The call blocks the helper until this thread's Drain runs the procedure, so the helper
        // cannot reach its ShowWindow before then.
        sendResult = SendMessageW(Window, WM_NCHITTEST, 0, 0); // DefWindowProc answers HTCLIENT
        ShowWindow(Window, SW_RESTORE);
    });
    // Nothing runs on the helper thread: the messages wait for this one.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Draining on this thread is what carries out the helper's send and show. The loop ends when
    // both have taken effect, or after 5 seconds.
    while ((IsIconic(Window) || sendResult == -5) && std::chrono::steady_clock::now() < until)
        Drain();
    helper.join();
    // Picks up whatever the helper queued after the loop's last Drain.
    Drain();
    EXPECT_EQ(sendResult.load(), (LRESULT)HTCLIENT);
    EXPECT_FALSE(IsIconic(Window));
    std::vector<UINT> got = Messages();
    EXPECT_TRUE(Contains(got, WM_USER + 9));
    EXPECT_TRUE(Contains(got, WM_NCHITTEST));
    const RECORDED_MESSAGE *size = Find(WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->WParam, (WPARAM)SIZE_RESTORED);
    const RECORDED_MESSAGE *act = Find(WM_ACTIVATE);
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(LOWORD(act->WParam), WA_ACTIVE);
}

TEST_F(UserWindowTest, SdlEventsBecomeWindowMessages) {
    ShowWindow(Window, SW_SHOW);
    Drain();
    SDL_Window *sdl = Platform_GetSDLWindow(Window);
    ASSERT_NE(sdl, nullptr);
    Uint32 id = SDL_GetWindowID(sdl);
    RECT client;
    GetClientRect(Window, &client);

    struct CASE {
        const char *Name;
        SDL_Event Event;
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
        bool CheckLParam;
    };
    // SDL_Event is a union, so each builder starts from a zeroed event and fills only the fields
    // its type reads.
    auto windowEvent = [&](Uint8 kind, int a, int b) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = kind;
        e.window.data1 = a;
        e.window.data2 = b;
        return e;
    };
    auto keyEvent = [&](Uint32 type, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id;
        e.key.keysym.scancode = sc;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        return e;
    };
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 12;
    motion.motion.y = 34;
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 5;
    button.button.y = 6;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // UTF-8 text, expected below as one WM_CHAR carrying 0x3042.
    std::strcpy(text.text.text, "\xE3\x81\x82"); // one kana

    // The order matters: "restored" expects the 640 x 480 size left by "resized", and "focus
    // gained" undoes "focus lost".
    const CASE cases[] = {
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0, 0), WM_ACTIVATE, WA_INACTIVE, 0, false},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0), WM_ACTIVATE, WA_ACTIVE, 0, false},
        {"moved", windowEvent(SDL_WINDOWEVENT_MOVED, 200, 150), WM_MOVE, 0, MAKELPARAM(200, 150), true},
        {"resized", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480), WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(640, 480), true},
        {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED, 0, 0), WM_SIZE, SIZE_MINIMIZED, 0, false},
        {"restored", windowEvent(SDL_WINDOWEVENT_RESTORED, 0, 0), WM_SIZE, SIZE_RESTORED,
         MAKELPARAM(640, 480), true},
        {"close box", windowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0), WM_SYSCOMMAND, SC_CLOSE, 0, false},
        {"mouse move", motion, WM_MOUSEMOVE, 0, MAKELPARAM(12, 34), true},
        {"right button", button, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6), false},
        {"key down", keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LEFT), WM_KEYDOWN, VK_LEFT, 0, false},
        {"key up", keyEvent(SDL_KEYUP, SDL_SCANCODE_A), WM_KEYUP, 'A', 0, false},
        {"text", text, WM_CHAR, 0x3042, 0, false},
    };
    for (const CASE &c : cases) {
        SDL_Event e = c.Event;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << c.Name;
        // Clearing after the push means that only messages caused by this event are recorded.
        Clear();
        // Posted messages come back from the queue; focus changes are sent
        // to the procedure inside PeekMessageW, as the system sends them.
        std::vector<RECORDED_MESSAGE> seen;
        MSG msg;
        while (PeekMessageW(&msg, Window, 0, 0, PM_REMOVE)) {
            seen.push_back({msg.hwnd, msg.message, msg.wParam, msg.lParam});
            // WM_SYSCOMMAND is left undispatched, as SC_CLOSE would otherwise close the window
            // under the cases that follow.
            if (msg.message != WM_SYSCOMMAND) DispatchMessageW(&msg); // keep the window open
        }
        {
            std::lock_guard<std::mutex> lock(LogLock);
            // Queued messages and ones sent straight to the procedure are checked together, since
            // the two paths differ by event.
            seen.insert(seen.end(), Log.begin(), Log.end());
        }
        bool found = false;
        for (const RECORDED_MESSAGE &m : seen) {
            // Only the first message of the expected kind is checked; any later ones are ignored.
            if (m.Message != c.Message || found) continue;
            found = true;
            // For WM_ACTIVATE only the low word is compared, since the high word carries the
            // minimised flag.
            EXPECT_EQ(c.Message == WM_ACTIVATE ? LOWORD(m.WParam) : m.WParam, c.WParam) << c.Name;
            if (c.CheckLParam) {
                EXPECT_EQ(m.LParam, c.LParam) << c.Name;
            }
        }
        EXPECT_TRUE(found) << c.Name;
    }
    // The moves and sizes are the window's own from now on.
    RECT outer;
    GetWindowRect(Window, &outer);
    POINT origin{0, 0};
    ClientToScreen(Window, &origin);
    // The client origin on screen is the position from the "moved" event.
    EXPECT_EQ(origin.x, 200);
    EXPECT_EQ(origin.y, 150);
    GetClientRect(Window, &client);
    EXPECT_EQ(client.right, 640);
    // A key that is down reads as down; Ctrl+key gives its control character.
    SDL_Event ctrl = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LCTRL);
    SDL_PushEvent(&ctrl);
    SDL_Event v = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_V);
    SDL_PushEvent(&v);
    Clear();
    Drain();
    EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
    const RECORDED_MESSAGE *ch = Find(WM_CHAR);
    ASSERT_NE(ch, nullptr);
    // Ctrl+V gives 22: V is the 22nd letter, and control characters are numbered from A as 1.
    EXPECT_EQ(ch->WParam, (WPARAM)22);
    SDL_Event up = keyEvent(SDL_KEYUP, SDL_SCANCODE_LCTRL);
    SDL_PushEvent(&up);
    Drain();
    // Releasing Ctrl clears its down bit in GetKeyState.
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
}

TEST_F(UserWindowTest, CursorCounterDecidesVisibility) {
    // ShowCursor returns the new counter, so subtracting 1 gives the counter as it was before this
    // call.
    int start = ShowCursor(TRUE) - 1;
    EXPECT_EQ(ShowCursor(FALSE), start);
    EXPECT_EQ(ShowCursor(FALSE), start - 1);
    // The SDL cursor shows only while the counter is 0 or more.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), start - 1 >= 0 ? SDL_ENABLE : SDL_DISABLE);
    // Raises the counter until it is back at 0 or above, so the cursor is shown again for the
    // shape checks below.
    while (ShowCursor(TRUE) < 0) {
    }
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    // A null cursor shape hides the cursor even while the counter allows it.
    SetCursor(nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE); // no cursor shape, nothing to see
    // SetCursor returns the previous shape, which is null here.
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(UserWindowTest, ClipboardTextRoundTrip) {
    ASSERT_TRUE(OpenClipboard(Window));
    ASSERT_TRUE(EmptyClipboard());
    const char16_t text[] = u"あい";
    // sizeof(text) includes the terminator: 3 UTF-16 units, 6 bytes.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
    std::memcpy(GlobalLock(mem), text, sizeof(text));
    GlobalUnlock(mem);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, mem), mem);
    ASSERT_TRUE(CloseClipboard());
    // GetClipboardData fails while the clipboard is closed, even though the data is there.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr); // closed

    // Whether a format is available can be asked without opening the clipboard.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalSize(data), sizeof(text));
    EXPECT_EQ(std::u16string((const char16_t *)GlobalLock(data)), u"あい");
    GlobalUnlock(data);
    // Only the format that was set is returned; no CF_TEXT entry is made from it.
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    // Another thread cannot open it meanwhile.
    std::thread other([] { EXPECT_FALSE(OpenClipboard(nullptr)); });
    other.join();
    CloseClipboard();
}

TEST_F(UserWindowTest, ScreenSaverSwitchIsPerProcess) {
    BOOL active = TRUE;
    // Each SPI change is checked in two ways: through SPI_GETSCREENSAVEACTIVE and through SDL's
    // screen saver state. The last step leaves it enabled.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDCHANGE));
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_FALSE(active);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDCHANGE));
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_TRUE(active);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// No box can be shown: the answer is 0, never the first button, so that a
// question such as "erase the save data?" is not taken as answered Yes.
TEST_F(UserWindowTest, MessageBoxWithoutADisplayAnswersNothingAndWritesToStandardError) {
    ::testing::internal::CaptureStderr();
    int answer = MessageBoxW(Window, u"Direct3Dの初期化に失敗しました。", u"DeRav", MB_YESNO);
    std::string err = ::testing::internal::GetCapturedStderr();
    // 0 is no button's id, so neither Yes nor No can be read into it.
    EXPECT_EQ(answer, 0);
    // The text and the caption both reach standard error, so the message is not lost.
    EXPECT_NE(err.find("Direct3Dの初期化に失敗しました。"), std::string::npos);
    EXPECT_NE(err.find("DeRav"), std::string::npos);
}

TEST_F(UserWindowTest, DisplaySettingsDescribeDisplayZero) {
    DISPLAY_DEVICEW dd{};
    dd.cb = sizeof(dd);
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &dd, 0));
    EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    DEVMODEW dm{};
    dm.dmSize = sizeof(dm);
    ASSERT_TRUE(EnumDisplaySettingsW(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm));
    // The current mode of display 0 has the same size as SM_CXSCREEN and SM_CYSCREEN report.
    EXPECT_EQ((int)dm.dmPelsWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ((int)dm.dmPelsHeight, GetSystemMetrics(SM_CYSCREEN));
    HDC desktop = GetDC(nullptr);
    // Bits per pixel times planes from the desktop DC must equal the mode's dmBitsPerPel.
    EXPECT_EQ((DWORD)GetDeviceCaps(desktop, BITSPIXEL) * GetDeviceCaps(desktop, PLANES), dm.dmBitsPerPel);
    ReleaseDC(nullptr, desktop);
    // Index 64 is past the displays, so enumeration fails.
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 64, &dd, 0));
    // A null mode asks to return to the registry settings; it reports success.
    EXPECT_EQ(ChangeDisplaySettingsW(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
}

TEST_F(UserWindowTest, RegisteredUserModuleOffersOnlyWhatExists) {
    HMODULE user32 = LoadLibraryW(u"User32.dll");
    ASSERT_NE(user32, nullptr);
    // The exported address is the same function the program links against directly.
    EXPECT_EQ((void *)GetProcAddress(user32, "CreateWindowExW"), (void *)&CreateWindowExW);
    EXPECT_NE(GetProcAddress(user32, "WINNLSEnableIME"), nullptr);
    // Names the module does not provide give null, so callers that probe for an optional function
    // fall back.
    EXPECT_EQ(GetProcAddress(user32, "GetTouchInputInfo"), nullptr);
    EXPECT_EQ(GetProcAddress(user32, "UpdateLayeredWindow"), nullptr);
}

TEST_F(UserWindowTest, DroppedFilesAndCompositionsReachTheWindow) {
    ShowWindow(Window, SW_SHOW);
    Drain();
    Uint32 id = SDL_GetWindowID(Platform_GetSDLWindow(Window));
    auto drop = [&](bool accept) {
        // Acceptance is set again on each call, so the same window is tried first without it and
        // then with it.
        DragAcceptFiles(Window, accept);
        SDL_Event e{};
        // SDL_PushEvent copies the event, which is why one variable can be reused for the begin,
        // file and complete events.
        e.drop.windowID = id;
        e.type = SDL_DROPBEGIN;
        SDL_PushEvent(&e);
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup("/tmp/dropped file.txt");
        SDL_PushEvent(&e);
        e.type = SDL_DROPCOMPLETE;
        e.drop.file = nullptr;
        SDL_PushEvent(&e);
        MSG msg;
        HDROP found = nullptr;
        while (PeekMessageW(&msg, Window, 0, 0, PM_REMOVE)) {
            // WM_DROPFILES carries the HDROP in wParam.
            if (msg.message == WM_DROPFILES) found = (HDROP)msg.wParam;
            DispatchMessageW(&msg);
        }
        return found;
    };
    EXPECT_EQ(drop(false), nullptr); // a window that does not accept files gets none
    HDROP h = drop(true);
    ASSERT_NE(h, nullptr);
    // An index of 0xFFFFFFFF asks for the number of files.
    EXPECT_EQ(DragQueryFileW(h, 0xFFFFFFFF, nullptr, 0), 1u);
    char16_t name[64];
    // Length without the terminator. The path gains a Z: drive and backslashes: 23 units.
    EXPECT_EQ(DragQueryFileW(h, 0, nullptr, 0), 23u);
    EXPECT_EQ(DragQueryFileW(h, 0, name, 64), 23u);
    EXPECT_EQ(std::u16string(name), u"Z:\\tmp\\dropped file.txt");
    // A 5-unit buffer holds 4 units and the terminator, and the return is the 4 units copied.
    EXPECT_EQ(DragQueryFileW(h, 0, name, 5), 4u); // cut to the buffer
    EXPECT_EQ(std::u16string(name), u"Z:\\t");
    DragFinish(h);

    // A composition in progress, then its end.
    auto edit = [&](const char *text) {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = id;
        std::strcpy(e.edit.text, text);
        // The cursor position within the composition, read back below through GCS_CURSORPOS.
        e.edit.start = 1;
        SDL_PushEvent(&e);
        Clear();
        Drain();
        return Messages();
    };
    std::vector<UINT> got = edit("\xE3\x81\x8B"); // か
    EXPECT_TRUE(InOrder(got, {WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION}));
    HIMC imc = ImmGetContext(Window);
    char16_t comp[8] = {};
    // The length is in bytes: one UTF-16 unit, 2 bytes.
    EXPECT_EQ(ImmGetCompositionStringW(imc, GCS_COMPSTR, nullptr, 0), 2);
    // The buffer size is also given in bytes, 16 for 8 units.
    EXPECT_EQ(ImmGetCompositionStringW(imc, GCS_COMPSTR, comp, sizeof(comp)), 2);
    EXPECT_EQ(comp[0], u'か');
    EXPECT_EQ(ImmGetCompositionStringW(imc, GCS_CURSORPOS, nullptr, 0), 1);
    ImmReleaseContext(Window, imc);
    // Empty text ends the composition and does not start a new one.
    got = edit("");
    EXPECT_TRUE(Contains(got, WM_IME_ENDCOMPOSITION));
    EXPECT_FALSE(Contains(got, WM_IME_STARTCOMPOSITION));
}

TEST_F(UserWindowTest, WaitingForTheQueueEndsWithAMessageOrItsTime) {
    Drain();
    Clear();
    auto start = std::chrono::steady_clock::now();
    // No handles, nothing queued and a 30 ms limit: the wait can end only by time.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
    // 25 rather than 30 leaves room for coarse clocks while still showing that the call waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25)) << "it waited";

    // A message already queued ends the wait at once and stays queued.
    PostMessageW(Window, WM_USER + 3, 0, 0);
    // The 60 second limit would show as a hang if the queued message were not noticed.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), WAIT_OBJECT_0);
    MSG msg;
    // The wait did not consume the message; it can still be removed.
    EXPECT_TRUE(PeekMessageW(&msg, Window, WM_USER + 3, WM_USER + 3, PM_REMOVE));

    // One posted from another thread while this one waits ends the wait.
    std::thread helper([&] {
        // The delay lets the main thread enter the wait before the message arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessageW(Window, WM_USER + 4, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_ALLINPUT), WAIT_OBJECT_0);
    helper.join();
    EXPECT_TRUE(PeekMessageW(&msg, Window, WM_USER + 4, WM_USER + 4, PM_REMOVE));

    // Objects are not waited for here.
    HANDLE object = nullptr;
    // A handle array is refused with WAIT_FAILED, even with a zero timeout.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &object, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}
