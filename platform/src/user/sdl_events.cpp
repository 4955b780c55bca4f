// SDL events become the window messages the platform would have queued.
#include "user/sdl_window_map.h"
#include "user/user_internal.h"
#include "win/winbase.h"

#include <SDL.h>

#include <atomic>
#include <chrono>

namespace {

// One byte per virtual-key code, written by User_SetKeyState and read by GetKeyState,
// GetKeyboardState and MouseKeys. Bit 0x80 means the key is held now and bit 1 flips on each fresh
// press. Entry 0 is never written because codes outside 1..255 are rejected.
std::atomic<uint8_t> g_keyState[256];
// Paths collected between an SDL_DROPBEGIN and the matching SDL_DROPCOMPLETE, already turned into
// the platform's backslash form. They are handed over as one WM_DROPFILES.
std::vector<std::u16string> g_dropFiles;

// Maps a physical key position to a virtual-key code, or 0 when the key has no mapping. A 0 makes
// OnKey and User_TrackInputState ignore the event. The letter, digit, F-key and keypad ranges rely
// on SDL numbering them consecutively: SDL_SCANCODE_C gives 'A' + 2 = 'C'.
int VirtualKeyOf(const SDL_Keysym &key) {
    SDL_Scancode sc = key.scancode;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    // SDL places 0 after 9 in its digit row, so 0 falls outside the 1..9 range and is matched on
    // its own.
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    // SDL likewise numbers KP_1..KP_9 before KP_0, so keypad 0 is handled in the switch below.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return VK_RETURN;
    case SDL_SCANCODE_ESCAPE:
        return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
        return VK_BACK;
    case SDL_SCANCODE_TAB:
        return VK_TAB;
    case SDL_SCANCODE_SPACE:
        return VK_SPACE;
    // The punctuation keys by position, as a Japanese 106/109-key layout
    // names them: the system's code page is 932, so this is the layout its
    // programs expect.
    case SDL_SCANCODE_MINUS:
        return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS:
        return VK_OEM_7; // ^
    case SDL_SCANCODE_LEFTBRACKET:
        return VK_OEM_3; // @
    case SDL_SCANCODE_RIGHTBRACKET:
        return VK_OEM_4; // [
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return VK_OEM_6; // ]
    case SDL_SCANCODE_SEMICOLON:
        return VK_OEM_PLUS; // ;
    case SDL_SCANCODE_APOSTROPHE:
        return VK_OEM_1; // :
    case SDL_SCANCODE_GRAVE:
        return VK_OEM_ENLW; // hankaku/zenkaku
    case SDL_SCANCODE_COMMA:
        return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD:
        return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH:
        return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL1:
        return VK_OEM_102; // ro
    case SDL_SCANCODE_INTERNATIONAL3:
        return VK_OEM_5; // yen
    case SDL_SCANCODE_CAPSLOCK:
        return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN:
        return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK:
        return VK_SCROLL;
    case SDL_SCANCODE_PAUSE:
        return VK_PAUSE;
    case SDL_SCANCODE_INSERT:
        return VK_INSERT;
    case SDL_SCANCODE_HOME:
        return VK_HOME;
    case SDL_SCANCODE_PAGEUP:
        return VK_PRIOR;
    case SDL_SCANCODE_DELETE:
        return VK_DELETE;
    case SDL_SCANCODE_END:
        return VK_END;
    case SDL_SCANCODE_PAGEDOWN:
        return VK_NEXT;
    case SDL_SCANCODE_RIGHT:
        return VK_RIGHT;
    case SDL_SCANCODE_LEFT:
        return VK_LEFT;
    case SDL_SCANCODE_DOWN:
        return VK_DOWN;
    case SDL_SCANCODE_UP:
        return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
        return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
        return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
        return VK_ADD;
    case SDL_SCANCODE_KP_0:
        return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD:
        return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION:
        return VK_APPS;
    // Both sides of each modifier report the shared code here. TrackKey uses SideVirtualKeyOf to
    // record which side it was.
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
        return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
        return VK_SHIFT;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
        return VK_MENU;
    case SDL_SCANCODE_LGUI:
        return VK_LWIN;
    case SDL_SCANCODE_RGUI:
        return VK_RWIN;
    case SDL_SCANCODE_INTERNATIONAL2:
        return VK_OEM_COPY; // katakana/hiragana
    case SDL_SCANCODE_INTERNATIONAL4:
        return VK_CONVERT;
    case SDL_SCANCODE_INTERNATIONAL5:
        return VK_NONCONVERT;
    case SDL_SCANCODE_LANG5:
        return VK_KANJI;
    default:
        return 0;
    }
}

// The left or right twin of a Shift, Ctrl or Alt key, 0 for any other key.
int SideVirtualKeyOf(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_LSHIFT:
        return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT:
        return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL:
        return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL:
        return VK_RCONTROL;
    case SDL_SCANCODE_LALT:
        return VK_LMENU;
    case SDL_SCANCODE_RALT:
        return VK_RMENU;
    default:
        return 0;
    }
}

// The set-1 scan code of a key and whether it is an "extended" one, for lParam.
int ScanCodeOf(int vk, bool *extended) {
    *extended = false;
    // *extended is cleared before the switch, so any key not listed comes back as scan code 0 and
    // not extended.
    switch (vk) {
    case VK_ESCAPE:
        return 0x01;
    case VK_BACK:
        return 0x0E;
    case VK_TAB:
        return 0x0F;
    case VK_RETURN:
        return 0x1C;
    case VK_CONTROL:
        return 0x1D;
    case VK_SHIFT:
        return 0x2A;
    case VK_MENU:
        return 0x38;
    case VK_SPACE:
        return 0x39;
    // The navigation keys below set the extended flag that OnKey places in bit 24 of lParam.
    case VK_LEFT:
        *extended = true;
        return 0x4B;
    case VK_RIGHT:
        *extended = true;
        return 0x4D;
    case VK_UP:
        *extended = true;
        return 0x48;
    case VK_DOWN:
        *extended = true;
        return 0x50;
    case VK_HOME:
        *extended = true;
        return 0x47;
    case VK_END:
        *extended = true;
        return 0x4F;
    case VK_PRIOR:
        *extended = true;
        return 0x49;
    case VK_NEXT:
        *extended = true;
        return 0x51;
    case VK_INSERT:
        *extended = true;
        return 0x52;
    case VK_DELETE:
        *extended = true;
        return 0x53;
    default:
        return 0;
    }
}

// From the button and key state that the messages reported, as the
// platform fills wParam.
WPARAM MouseKeys() {
    // Only the two buttons and two modifiers listed here are reported. Each bit is taken from the
    // held bit of g_keyState, so the result reflects the last state User_SetKeyState recorded.
    WPARAM keys = 0;
    if (g_keyState[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
    if (g_keyState[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
    if (g_keyState[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
    if (g_keyState[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
    if (g_keyState[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
    return keys;
}

// A window-relative SDL event's window, or the active window for events
// without one (keyboard focus may be reported as 0 on headless drivers).
USER_WINDOW *TargetLocked(uint32_t windowId) {
    // Must be called with USER.Lock held. A zero id, or an id with no window, falls back to the
    // focus window, then to the active window. A window that is being destroyed yields nullptr,
    // and callers then drop the event.
    USER_WINDOW *w = windowId ? User_FindWindowBySdlIdLocked(windowId) : nullptr;
    if (!w) w = User_FindWindowLocked(USER.FocusWindow ? USER.FocusWindow : USER.ActiveWindow);
    return w && !w->Destroying ? w : nullptr;
}

void OnWindowEvent(const SDL_WindowEvent &e) {
    // The handles are gathered while the lock is held. The activation, deactivation and repaint
    // calls are made after the guard's scope has closed, with USER.Lock no longer held.
    HWND activate = nullptr, deactivate = nullptr, repaint = nullptr;
    bool minimizedNow = false;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowBySdlIdLocked(e.windowID);
        if (!w || w->Destroying) return;
        switch (e.event) {
        case SDL_WINDOWEVENT_MOVED:
            // WM_MOVE is posted only when the position really changed, so repeated SDL move events
            // with the same coordinates add nothing to the queue.
            if (e.data1 != w->X || e.data2 != w->Y) {
                w->X = e.data1;
                w->Y = e.data2;
                User_PostLocked(w, WM_MOVE, 0, MAKELPARAM(w->X, w->Y));
            }
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (e.data1 != w->Width || e.data2 != w->Height) {
                w->Width = e.data1;
                w->Height = e.data2;
                // The window is marked for painting whenever its size changes. wParam says
                // SIZE_MAXIMIZED if the window is currently maximized.
                w->PaintPending = true;
                User_PostLocked(w, WM_SIZE, w->Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                                MAKELPARAM(w->Width, w->Height));
            }
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // Minimizing happens only once per transition. It also deactivates the window, with
            // minimizedNow telling User_Deactivate why.
            if (!w->Minimized) {
                w->Minimized = true;
                User_PostLocked(w, WM_SIZE, SIZE_MINIMIZED, 0);
                deactivate = w->Handle;
                minimizedNow = true;
            }
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (!w->Maximized) {
                w->Maximized = true;
                // A maximize clears Minimized too, so a window that goes straight from minimized
                // to maximized ends up in a single state.
                w->Minimized = false;
                User_PostLocked(w, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(w->Width, w->Height));
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
            // A restore event for a window that is in neither state posts nothing. A real restore
            // clears both flags and asks for a paint.
            if (w->Minimized || w->Maximized) {
                w->Minimized = false;
                w->Maximized = false;
                w->PaintPending = true;
                User_PostLocked(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->Width, w->Height));
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            w->PaintPending = true;
            repaint = w->Handle;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            activate = w->Handle;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            deactivate = w->Handle;
            // Losing focus passes along whether the window is minimized at that moment.
            minimizedNow = w->Minimized;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // The close box: the default procedure turns it into WM_CLOSE.
            User_PostLocked(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        default:
            break;
        }
    }
    // A program paused while inactive draws nothing: its last picture is
    // shown again at once where the server dropped it.
    if (repaint) Platform_RepaintWindow(repaint);
    if (activate) User_Activate(activate, true);
    if (deactivate) User_Deactivate(deactivate, minimizedNow, true);
}

// Takes USER.Lock itself, so callers must not hold it. x and y are relative to the SDL window.
// Every mouse message is preceded by a WM_SETCURSOR with HTCLIENT in the low word and the mouse
// message in the high word.
void OnMouse(uint32_t windowId, int x, int y, UINT message, WPARAM keys) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = TargetLocked(windowId);
    if (!w) return;
    int sx = w->X + x, sy = w->Y + y;
    User_PostLocked(w, WM_SETCURSOR, (WPARAM)w->Handle, MAKELPARAM(HTCLIENT, message));
    // Wheel messages carry screen coordinates, the window's X/Y plus the relative point. The other
    // messages keep the window-relative point.
    if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL)
        User_PostLocked(w, message, keys, MAKELPARAM(sx, sy));
    else
        User_PostLocked(w, message, keys, MAKELPARAM(x, y));
}

// The key state a key event leaves behind.
void TrackKey(const SDL_KeyboardEvent &e, int vk) {
    const bool down = e.type == SDL_KEYDOWN;
    if (int side = SideVirtualKeyOf(e.keysym.scancode)) {
        // The shared code stays down while either twin is held.
        User_SetKeyState(side, down);
        // The left and right codes of each modifier pair differ only in the lowest bit, so XOR 1
        // gives the other side. It must be read after the side's own state is set.
        int twin = side ^ 1;
        // The shared code is released only when both sides are up. For example, with LShift held,
        // releasing RShift leaves the Shift code held.
        User_SetKeyState(vk, down || (g_keyState[twin] & 0x80) != 0);
    } else {
        User_SetKeyState(vk, down);
    }
}

// Left, right and middle map to their button codes. SDL_BUTTON_X1 maps to 0x05, and every other
// button number maps to 0x06.
int ButtonVirtualKey(uint8_t button) {
    return button == SDL_BUTTON_LEFT     ? VK_LBUTTON
           : button == SDL_BUTTON_RIGHT  ? VK_RBUTTON
           : button == SDL_BUTTON_MIDDLE ? VK_MBUTTON
           : button == SDL_BUTTON_X1     ? 0x05
                                         : 0x06;
}

// Builds a keystroke message in the platform's lParam layout and posts it to the target window.
// Keys without a mapping are dropped before any state changes.
void OnKey(const SDL_KeyboardEvent &e) {
    int vk = VirtualKeyOf(e.keysym);
    if (!vk) return;
    bool down = e.type == SDL_KEYDOWN;
    // The previous state is read before TrackKey overwrites it, because bit 30 of lParam must
    // describe the key as it was before this event.
    bool wasDown = (g_keyState[vk] & 0x80) != 0;
    TrackKey(e, vk);
    bool extended;
    int scan = ScanCodeOf(vk, &extended);
    bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    // The repeat count is 1, the scan code goes in bits 16-23, the extended flag in bit 24, and
    // bit 29 is set when Alt is held.
    LPARAM lParam = 1 | ((LPARAM)scan << 16) | ((LPARAM)extended << 24) | ((LPARAM)alt << 29);
    // A press counts as a repeat if the key was already held or SDL marked the event as repeated.
    if (down && (wasDown || e.repeat)) lParam |= (LPARAM)1 << 30;
    // A release always sets both the previous-state bit and the transition bit.
    if (!down) lParam |= ((LPARAM)1 << 30) | ((LPARAM)1 << 31);
    // The SYS variants are used when Alt is held, and for F10 and the Alt key itself even without
    // the modifier.
    UINT message = (alt || vk == VK_F10 || vk == VK_MENU) ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP)
                                                          : (down ? WM_KEYDOWN : WM_KEYUP);
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = TargetLocked(e.windowID);
    if (w) User_PostLocked(w, message, (WPARAM)vk, lParam);
}

void OnText(const SDL_TextInputEvent &e) {
    // The conversion happens before the lock is taken, so it does not lengthen the time USER.Lock
    // is held.
    std::u16string units = Utf_ToUtf16(e.text);
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = TargetLocked(e.windowID);
    if (!w) return;
    // Each UTF-16 unit becomes its own WM_CHAR with repeat count 1. A character outside the basic
    // plane therefore arrives as two messages: the high surrogate, then the low one.
    for (char16_t u : units)
        User_PostLocked(w, WM_CHAR, (WPARAM)u, 1);
}

// A single flag for the whole process: whether a WM_IME_STARTCOMPOSITION has been posted without
// its matching end.
bool g_composing = false;

void OnEditing(const SDL_TextEditingEvent &e) {
    std::u16string text = Utf_ToUtf16(e.text);
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = TargetLocked(e.windowID);
    if (!w || !w->ImeEnabled) return;
    // The composition string and cursor are stored even when empty, so clearing the text also
    // clears what User_SetComposition holds.
    User_SetComposition(text, e.start);
    if (text.empty()) {
        if (g_composing) {
            User_PostLocked(w, WM_IME_ENDCOMPOSITION, 0, 0);
            g_composing = false;
        }
        return;
    }
    if (!g_composing) {
        User_PostLocked(w, WM_IME_STARTCOMPOSITION, 0, 0);
        g_composing = true;
    }
    // GCS_COMPSTR | GCS_CURSORPOS
    User_PostLocked(w, WM_IME_COMPOSITION, (WPARAM)text.back(), 0x0008 | 0x0080);
}

// Must run on the thread that pumps SDL events, because g_dropFiles is used without a lock. Begin
// resets the list, each file appends to it, and complete posts the collected list.
void OnDrop(const SDL_DropEvent &e) {
    if (e.type == SDL_DROPBEGIN) {
        g_dropFiles.clear();
        return;
    }
    if (e.type == SDL_DROPFILE && e.file) {
        // The platform's path view: drive Z: is the root.
        std::u16string path = u"Z:" + Utf_ToUtf16(e.file);
        // For example, "/tmp/a.txt" becomes "Z:\tmp\a.txt".
        for (char16_t &c : path) {
            if (c == u'/') c = u'\\';
        }
        g_dropFiles.push_back(path);
        // Without a begin/complete pair (older desktops), each file is a drop.
        return;
    }
    // A completion with no files collected, or any other event type, posts nothing.
    if (e.type != SDL_DROPCOMPLETE || g_dropFiles.empty()) return;
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = TargetLocked(e.windowID);
    if (w && w->AcceptFiles) {
        POINT pt{0, 0};
        int mx = 0, my = 0;
        // SDL_GetMouseState gives the point within the window that has mouse focus, and that point
        // is passed to User_MakeDrop.
        SDL_GetMouseState(&mx, &my);
        pt.x = mx;
        pt.y = my;
        User_PostLocked(w, WM_DROPFILES, (WPARAM)User_MakeDrop(g_dropFiles, pt), 0);
    }
    // The list is cleared even when no window accepted the drop, so the next drop starts empty.
    g_dropFiles.clear();
}

} // namespace

// Repaints the window behind an SDL window id. The lookup happens under USER.Lock, and
// Platform_RepaintWindow is called after the lock is released. Unknown or dying windows are
// skipped.
void User_RepaintKept(uint32_t sdlId) {
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowBySdlIdLocked(sdlId);
        if (w && !w->Destroying) hwnd = w->Handle;
    }
    if (hwnd) Platform_RepaintWindow(hwnd);
}

// Updates the held and toggle state for mouse buttons and mapped keys without posting any message,
// using the same TrackKey path as OnKey.
void User_TrackInputState(const SDL_Event &e) {
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        User_SetKeyState(ButtonVirtualKey(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        if (int vk = VirtualKeyOf(e.key.keysym)) TrackKey(e.key, vk);
    }
}

// Codes outside 1..255 are ignored, which keeps g_keyState indexing in range.
void User_SetKeyState(int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    uint8_t s = g_keyState[vk];
    if (down && !(s & 0x80)) s ^= 1; // toggled on every press
    // Only bits 0x80 and 1 survive. For example, starting from 0: a press gives 0x81, a release
    // gives 0x01, and the next press gives 0x80.
    s = (uint8_t)((s & 1) | (down ? 0x80 : 0));
    g_keyState[vk] = s;
}

// The held bit becomes 0x8000 and the toggle becomes bit 0, so a held key with its toggle set
// returns 0x8001 (negative as a SHORT).
SHORT GetKeyState(int nVirtKey) {
    if (nVirtKey <= 0 || nVirtKey > 255) return 0;
    uint8_t s = g_keyState[nVirtKey];
    return (SHORT)(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

// Reads the same recorded state as GetKeyState and keeps only the held bit.
SHORT GetAsyncKeyState(int vKey) {
    return (SHORT)(GetKeyState(vKey) & 0x8000);
}

BOOL GetKeyboardState(BYTE *lpKeyState) {
    if (!lpKeyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The buffer must hold 256 bytes. Entry 0 is written as 0 and entries 1..255 are copied with
    // both bits as stored.
    lpKeyState[0] = 0;
    for (int vk = 1; vk < 256; vk++)
        lpKeyState[vk] = g_keyState[vk];
    return TRUE;
}

void User_PumpSdlEvents(void) {
    // An end request asks every top-level SDL window that is not being destroyed to close, through
    // the same SC_CLOSE path as the close box.
    if (User_TakeEndRequest()) {
        std::lock_guard<std::mutex> lock(USER.Lock);
        for (auto &entry : USER.Windows) {
            USER_WINDOW *w = entry.second.get();
            if (w->Sdl && !w->Destroying && !(w->Style & WS_CHILD))
                User_PostLocked(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    }
    // Gathering the system's events costs system calls (the display's
    // connection, device hot-plug), and a program's loop looks at its queue
    // several times a pass: they are gathered at most every quarter of a
    // millisecond. Events already in SDL's queue (pushed ones among them)
    // are taken at every look.
    static thread_local std::chrono::steady_clock::time_point lastGather;
    // lastGather starts at the clock's epoch, so a thread's first call always gathers. Each thread
    // keeps its own timer.
    auto now = std::chrono::steady_clock::now();
    if (now - lastGather >= std::chrono::microseconds(250)) {
        lastGather = now;
        SDL_PumpEvents();
    }
    SDL_Event e;
    // Drains every event in SDL's queue one at a time before returning, including events pushed
    // since the last gather.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (e.type) {
        case SDL_WINDOWEVENT:
            OnWindowEvent(e.window);
            break;
        case SDL_MOUSEMOTION: {
            std::lock_guard<std::mutex> lock(USER.Lock);
            USER_WINDOW *w = TargetLocked(e.motion.windowID);
            // The cursor is tracked in screen coordinates. The guard's scope ends before OnMouse,
            // which takes USER.Lock again.
            if (w) User_TrackCursor(w->X + e.motion.x, w->Y + e.motion.y);
        }
            OnMouse(e.motion.windowID, e.motion.x, e.motion.y, WM_MOUSEMOVE, MouseKeys());
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            UINT message;
            WPARAM extra = 0;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT:
                message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                break;
            case SDL_BUTTON_RIGHT:
                message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                break;
            case SDL_BUTTON_MIDDLE:
                message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                break;
            default:
                message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
                // XBUTTON1 is used only for SDL_BUTTON_X1, and any other extra button reports
                // XBUTTON2 in the high word of wParam.
                extra = (WPARAM)(e.button.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2) << 16;
                break;
            }
            // The button's state is recorded before MouseKeys runs, so a press includes its own
            // button in wParam and a release leaves it out.
            User_SetKeyState(ButtonVirtualKey(e.button.button), down);
            OnMouse(e.button.windowID, e.button.x, e.button.y, message, MouseKeys() | extra);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            // The step is scaled by WHEEL_DELTA and kept as a 16-bit signed value in the high
            // word. For example, y = -1 gives -120, stored as 0xFF88. Each axis posts its own
            // message.
            if (e.wheel.y)
                OnMouse(e.wheel.windowID, mx, my, WM_MOUSEWHEEL,
                        MouseKeys() | ((WPARAM)(WORD)(short)(e.wheel.y * WHEEL_DELTA) << 16));
            if (e.wheel.x)
                OnMouse(e.wheel.windowID, mx, my, WM_MOUSEHWHEEL,
                        MouseKeys() | ((WPARAM)(WORD)(short)(e.wheel.x * WHEEL_DELTA) << 16));
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            OnKey(e.key);
            break;
        case SDL_TEXTINPUT:
            OnText(e.text);
            break;
        case SDL_TEXTEDITING:
            OnEditing(e.edit);
            break;
        case SDL_DROPBEGIN:
        case SDL_DROPFILE:
        case SDL_DROPCOMPLETE:
            OnDrop(e.drop);
            // OnDrop has already copied the path into a UTF-16 string, so SDL's buffer is freed
            // here.
            if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
            break;
        case SDL_DROPTEXT:
            // Dropped text is not forwarded to any window, and its buffer is freed.
            SDL_free(e.drop.file);
            break;
        case SDL_SYSWMEVENT:
            User_OnSysWmEvent(e.syswm.msg);
            break;
        default:
            break;
        }
    }
}
