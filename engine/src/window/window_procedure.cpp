// The main window's procedure, and activation changes with their deferred
// queue: changes that arrive while message processing runs are replayed after
// it, so the engine never pauses or restores its device from inside its own
// message pump.
#include "window/window.h"

#include "core/log.h"
#include "core/memory.h"
#include "system/system_startup.h"
#include "core/system_time.h"
#include "core/winapi.h"
#include "derav/core.h"
#include "derav/window.h"
#include "filter/mask.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "movie/movie.h"
#include "network/network.h"
#include "sound/sound.h"

namespace {

const struct {
    int VirtualKey;
    DR_WCHAR Char;
} kKeyChars[] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E},   {VK_DOWN, 0x1F},
    {VK_HOME, 0x1A},   {VK_END, 0x19},  {VK_PRIOR, 0x17}, {VK_NEXT, 0x15},
};

bool StockedControlChar(WPARAM c) {
    switch (c) {
    case 1:
    case 3:
    case 8:
    case 9:
    case 13:
    case 16:
    case 22:
    case 24:
    case 27:
        return true;
    default:
        return c >= 32;
    }
}

void PauseAll(void) {
    Movie_PauseAll();
    Sound_PauseResumeAll(1);
    SoftSoundPlayer_PauseResumeAll(1);
}

void ResumeAll(void) {
    Movie_ResumeAll();
    Sound_PauseResumeAll(0);
    SoftSoundPlayer_PauseResumeAll(0);
}

void CloseOnce(void) {
    if (WINDOW.Closing) return;
    WINDOW.Closing = 1;
    PostMessageW(WINDOW.MainWindow, WM_CLOSE, 0, 0);
}

void OnTouch(WPARAM wParam, LPARAM lParam) {
    typedef BOOL(WINAPI * GET_FUNC)(HTOUCHINPUT, UINT, TOUCHINPUT *, int);
    typedef BOOL(WINAPI * CLOSE_FUNC)(HTOUCHINPUT);
    if (!WinAPI.GetTouchInputInfoFunc) return;
    GET_FUNC getInfo = reinterpret_cast<GET_FUNC>(reinterpret_cast<void *>(WinAPI.GetTouchInputInfoFunc));
    CLOSE_FUNC closeHandle =
        WinAPI.CloseTouchInputHandleFunc
            ? reinterpret_cast<CLOSE_FUNC>(reinterpret_cast<void *>(WinAPI.CloseTouchInputHandleFunc))
            : nullptr;
    UINT count = LOWORD(wParam);
    TOUCHINPUT local[16];
    TOUCHINPUT *inputs = local;
    if (count > 16) {
        inputs = (TOUCHINPUT *)DR_ALLOC(sizeof(TOUCHINPUT) * count);
        if (!inputs) return;
    }
    if (getInfo((HTOUCHINPUT)lParam, count, inputs, (int)sizeof(TOUCHINPUT))) {
        TOUCH_SAMPLE sample{};
        sample.Time = (int64_t)inputs[0].dwTime * 1000;
        for (UINT i = 0; i < count && sample.PointNum < 16; i++) {
            if (inputs[i].dwFlags & TOUCHEVENTF_UP) continue;
            TOUCH_POINT &p = sample.Point[sample.PointNum++];
            p.Device = 0;
            p.ID = (int)inputs[i].dwID;
            Window_ClientToScreenPosition(inputs[i].x / 100, inputs[i].y / 100, &p.PositionX, &p.PositionY);
        }
        Input_StoreTouchSample(&sample);
    }
    if (closeHandle) closeHandle((HTOUCHINPUT)lParam);
    if (inputs != local) DR_FREE(inputs);
}

} // namespace

// Activation changes are deferred only while the outermost message processing runs
// (InMessageProcessing exactly 1), outside window creation, and while the ring has room. In every
// other case they are handled at once, and that call's result is returned. A queued change returns
// 0, and its four values are stored for a later replay in arrival order.
int Window_QueueActivation(WPARAM activationWord, LPARAM lParam, int fromActivateApp, int skipPicture) {
    if (WINDOW.InMessageProcessing != 1 || WINDOW.Creating ||
        WINDOW.ActivationCount >= WINDOW_ACTIVATION_QUEUE_SIZE)
        return Window_OnActivate(activationWord, lParam, fromActivateApp, skipPicture);
    WINDOW.ActivationQueue[WINDOW.ActivationWritePos] =
        WINDOW_ACTIVATION_EVENT{activationWord, lParam, fromActivateApp, skipPicture};
    // The write position wraps, so writing into the last slot moves the position back to slot 0;
    // ActivationCount, checked above, keeps writes from overtaking entries not yet replayed.
    WINDOW.ActivationWritePos = (WINDOW.ActivationWritePos + 1) % WINDOW_ACTIVATION_QUEUE_SIZE;
    WINDOW.ActivationCount++;
    return 0;
}

int Window_OnActivate(WPARAM activationWord, LPARAM, int, int skipPicture) {
    // Active only when the low word is nonzero and the high word is zero; for example, 0x00010001
    // (a low word of 1 with a nonzero high word) counts as inactive, as does any WM_ACTIVATEAPP
    // deactivation, whose wParam is 0.
    int active = LOWORD(activationWord) != 0 && HIWORD(activationWord) == 0;
    // During creation the flag is only recorded, with no pausing, restoring or drawing.
    if (WINDOW.Creating) {
        WINDOW.Active = active;
        return 0;
    }
    // A repeated state does nothing, so a deactivation that arrives both as WM_ACTIVATE and as
    // WM_ACTIVATEAPP pauses only once.
    if (active == WINDOW.Active) return 0;
    WINDOW.Active = active;
    if (active) {
        if (INPUTSTRING.IMEOpenFlag) INPUTSTRING.IMEReopenCount = 1;
        if (WINDOW.WindowMode) Graphics_Hardware_CheckAndRestoreDevice();
        // Full screen restores the display mode only after start-up; before that it falls to the
        // branch below, which resumes unless the program runs in the background.
        if (!WINDOW.WindowMode && SYSTEM.Initialized) {
            Graphics_Screen_RestoreMode();
            ResumeAll();
        } else if (!WINDOW.RunInBackground) {
            ResumeAll();
        }
        Input_ReacquireDevices();
    } else {
        bool fullScreenPath = false;
        if (!WINDOW.WindowMode) {
            Graphics_Hardware_ReleaseResources();
            // On Vista or later, or without hardware graphics, the desktop display settings are
            // restored and the window minimized.
            if (SYSTEMINFO.OSVersionCode >= OSVERSION_VISTA || !GRAPHICS.HardwareInUse) {
                ChangeDisplaySettingsW(nullptr, 0);
                ShowWindow(WINDOW.MainWindow, SW_MINIMIZE);
            }
            if (Graphics_IsFullScreen() && Graphics_DirectDraw_GetObject()) {
                fullScreenPath = true;
                if (WINDOW.CompositionOff) Window_SetDwmComposition(1);
                // Without a restore callback the full-screen device cannot come back, so the
                // program closes and returns -1 with the state already marked inactive.
                if (!GRAPHICS.RestoreCallback) {
                    Log_WriteUTF16(u"復元関数が登録されていないため終了します\n");
                    CloseOnce();
                    return -1;
                }
                // The full-screen path pauses even when RunInBackground is set.
                PauseAll();
            }
        }
        if (!fullScreenPath) {
            if (!WINDOW.RunInBackground) PauseAll();
            Input_ReacquireDevices();
        }
        // skipPicture is 1 for the menu and move pauses, which leave the window's contents as they
        // are.
        if (!skipPicture) {
            HDC dc = GetDC(WINDOW.MainWindow);
            Window_DrawInactivePicture(dc);
            ReleaseDC(WINDOW.MainWindow, dc);
        }
    }
    Input_RefreshJoypadEffects();
    return 0;
}

int Window_Paint(HDC hdc, const RECT *rect, int force) {
    WINDOW.WindowPainted = 1;
    // Before start-up, or when forced, the rectangle is only filled black.
    if (!SYSTEM.Initialized || force) {
        FillRect(hdc, rect, (HBRUSH)GetStockObject(BLACK_BRUSH));
        return 0;
    }
    if (GetDrawScreen() != -2) return 0;
    RECT client;
    GetClientRect(WINDOW.MainWindow, &client);
    // A paint of the whole client area flips at once; partial paints are throttled below.
    if (rect && rect->left == client.left && rect->top == client.top && rect->right == client.right &&
        rect->bottom == client.bottom) {
        Graphics_Screen_RefreshFlip();
        return 0;
    }
    // The first partial paint only marks a repaint as pending. Later ones flip once more than 64
    // ms have passed: with the last repaint at 1000, a paint at 1050 does nothing, and one at 1070
    // flips and records 1070.
    int now = GetMillisecondCount();
    if (WINDOW.RepaintPending) {
        if (now - WINDOW.LastRepaintTime > 64) {
            Graphics_Screen_RefreshFlip();
            WINDOW.LastRepaintTime = now;
        }
    } else {
        WINDOW.RepaintPending = 1;
        WINDOW.LastRepaintTime = now;
    }
    return 0;
}

int Window_OnMove(LPARAM lParam) {
    int w = WINDOW.ClientRect.right - WINDOW.ClientRect.left;
    int h = WINDOW.ClientRect.bottom - WINDOW.ClientRect.top;
    // The size is kept and only the origin moves. The short casts keep coordinates left of or
    // above the primary monitor negative: a low word of 0xFFF6 gives a left edge of -10.
    WINDOW.ClientRect.left = (short)LOWORD(lParam);
    WINDOW.ClientRect.top = (short)HIWORD(lParam);
    WINDOW.ClientRect.right = WINDOW.ClientRect.left + w;
    WINDOW.ClientRect.bottom = WINDOW.ClientRect.top + h;
    if (GetDrawScreen() == -4) {
        int use = Mask_GetUseFlag();
        Mask_SetUseFlag(0);
        Mask_SetUseFlag(use);
    }
    return 0;
}

int Window_CheckActiveWait(void) {
    // 1 only when no flip or paint is under way, the window is inactive or minimized, and the
    // program is not set to run in the background.
    return !GRAPHICS.ScreenFlipping && !WINDOW.Painting && (!WINDOW.Active || WINDOW.Minimized) &&
           !WINDOW.RunInBackground;
}

int Window_WaitUntilActive(void) {
    if (!Window_CheckActiveWait() || WINDOW.QuitRequested || !WINDOW.MainWindow) return 0;
    // Pumps messages until the window is active and not minimized, or until message processing
    // returns nonzero; the result is 0 either way.
    while (System_ProcessMessages() == 0 && (!WINDOW.Active || WINDOW.Minimized)) {
    }
    return 0;
}

int Window_DrawInactivePicture(HDC) {
    // No inactive picture is ever set.
    return WINDOW.Ending == 1 ? 0 : -1;
}

LRESULT CALLBACK Window_Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // No window region is ever set.
        break;
    case WM_DESTROY:
        Log_WriteUTF16(u"ウインドウが破棄されようとしています\n");
        WINDOW.Destroyed = 1;
        PostQuitMessage(0);
        WINDOW.QuitRequested = 1;
        System_SetEndRequestFlag();
        Log_WriteUTF16(u"ソフトを終了する準備が整いました\n");
        break;
    case WM_MOVE:
        GetWindowRect(hwnd, &WINDOW.WindowRect);
        if (WINDOW.WindowMode && !WINDOW.ModeChanging) Window_OnMove(lParam);
        break;
    case WM_SIZE: {
        GetWindowRect(hwnd, &WINDOW.WindowRect);
        bool wasMinimized = WINDOW.Minimized != 0;
        // Any size change other than maximizing clears Maximized, so a minimize in between lets
        // the next maximize pass the test below.
        if (wParam != SIZE_MAXIMIZED) WINDOW.Maximized = 0;
        WINDOW.Minimized = wParam == SIZE_MINIMIZED;
        if (wParam == SIZE_MAXIMIZED && !WINDOW.Maximized) {
            // Coming back from minimized to maximized keeps the maximized rectangles recorded
            // earlier, not those of the restoring window.
            if (!wasMinimized) {
                GetClientRect(hwnd, &WINDOW.MaximizedClientRect);
                GetWindowRect(hwnd, &WINDOW.MaximizedWindowRect);
            }
            WINDOW.Maximized = 1;
        }
        // The placement follows only a window that is on screen.
        if (!WINDOW.Minimized && WINDOW.MainWindow) Window_UpdatePlacement();
        break;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (WINDOW.WindowMode) {
            // Painting makes Window_CheckActiveWait return 0 while the paint runs.
            WINDOW.Painting = 1;
            Window_Paint(dc, &ps.rcPaint, 0);
            WINDOW.Painting = 0;
        }
        EndPaint(hwnd, &ps);
        // BeginPaint and EndPaint have validated the region, so DefWindowProc is skipped.
        return 0;
    }
    case WM_CLOSE:
        Log_WriteUTF16(u"ウインドウを閉じようとしています\n");
        DestroyWindow(WINDOW.MainWindow ? WINDOW.MainWindow : hwnd);
        // An Ending value set before the close is kept; otherwise 4 is recorded.
        if (WINDOW.Ending == 0) WINDOW.Ending = 4;
        // Returning 0 keeps DefWindowProc from destroying the window a second time.
        return 0;
    case WM_ACTIVATE:
        Window_QueueActivation(wParam, lParam, 0, 0);
        break;
    case WM_ACTIVATEAPP:
        // Only deactivation is taken from WM_ACTIVATEAPP; activation comes through WM_ACTIVATE.
        if (wParam == 0) Window_QueueActivation(wParam, lParam, 1, 0);
        break;
    case WM_SETCURSOR:
        if (WINDOW.MenuPause) {
            WINDOW.MenuPause = 0;
            // The first cursor message after a menu or move pause ends it, reactivating through
            // the queue without drawing, then hides the cursor as a mouse message would.
            Window_QueueActivation(1, 0, 0, 1);
        }
        [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        if (!WINDOW.CursorShown) {
            SetCursor(nullptr);
            // ShowCursor keeps a counter, so it is lowered until it goes below zero, whatever
            // depth earlier calls left it at.
            while (ShowCursor(FALSE) >= 0) {
            }
        }
        break;
    case WM_DISPLAYCHANGE:
        if (WINDOW.WindowMode && !WINDOW.ModeChanging) {
            int sw, sh, bits = (int)wParam;
            GetScreenSizeAndBits(&sw, &sh, nullptr);
            int w = LOWORD(lParam), h = HIWORD(lParam);
            int screenBits = GetScreenColorBits();
            // Closes when the display changed size or depth with no restore callback, became
            // 24-bit, became 8-bit while the engine's depth is not 8, or is now smaller than the
            // size GetScreenSizeAndBits reports. For example, a 640x480 screen moved to an 800x600
            // 32-bit display with the engine at 32 bits resumes its movies when a callback exists,
            // and closes without one.
            if (((w != sw || h != sh || bits != screenBits) && !GRAPHICS.RestoreCallback) || bits == 24 ||
                (bits == 8 && screenBits != 8) || w < sw || h < sh) {
                Log_WriteUTF16(
                    u"復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
                Log_WriteUTF16(
                    u"またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
                CloseOnce();
            } else {
                Movie_ResumeAll();
            }
        }
        break;
    case WM_NCHITTEST:
        // In full screen with hardware graphics, hits with lParam in this range report HTMENU.
        if (!WINDOW.WindowMode && GRAPHICS.HardwareInUse && lParam >= 0 && lParam <= 0x7FFFF) return HTMENU;
        break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        if (WINDOW.WindowMode && !WINDOW.MenuPause) {
            WINDOW.MenuPause = 1;
            // Entering a menu or a move or size loop pauses at once rather than through the queue,
            // and draws no inactive picture.
            Window_OnActivate(0, 0, 0, 1);
        }
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        if (WINDOW.MenuPause) {
            WINDOW.MenuPause = 0;
            // Leaving the loop reactivates through the queue, so the device is not restored from
            // inside the pump.
            Window_QueueActivation(1, 0, 0, 1);
        }
        break;
    case WM_KEYDOWN:
        // Only keys in kKeyChars are stocked, each as its paired character, and nothing is stocked
        // while the character buffer is full.
        if (!InputString_IsCharBufferFull()) {
            for (const auto &k : kKeyChars) {
                if ((int)wParam == k.VirtualKey) {
                    InputString_StockChar(k.Char);
                    break;
                }
            }
        }
        break;
    case WM_CHAR:
        // A character of 10 is stocked as 13; other characters pass only if StockedControlChar
        // accepts them.
        if (wParam == 10)
            InputString_StockChar(13);
        else if (StockedControlChar(wParam))
            InputString_StockChar((DR_WCHAR)wParam);
        break;
    case WM_SYSCHAR:
        // Returning 0 keeps DefWindowProc from handling system characters.
        return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_CHAR:
    case WM_IME_REQUEST:
        // The input-string code handles these fully, and its result is returned without
        // DefWindowProc.
        return InputString_HandleIMEMessage(hwnd, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing.
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
            if (!WINDOW.MenuPause) {
                WINDOW.MenuPause = 1;
                Window_OnActivate(0, 0, 0, 1);
            }
            break;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
            // Returning without DefWindowProc keeps the screen saver and monitor power-down from
            // starting.
            return 1;
        default:
            break;
        }
        break;
    case WM_MOVING:
        GetWindowRect(hwnd, &WINDOW.WindowRect);
        // In full screen the proposed rectangle is replaced with the current one, so a drag leaves
        // the window where it is.
        if (!WINDOW.WindowMode && lParam) *(RECT *)lParam = WINDOW.WindowRect;
        break;
    case WM_TOUCH:
        OnTouch(wParam, lParam);
        break;
    case MM_MCINOTIFY:
        Music_OnMciNotify();
        break;
    case 0x505:
        // This message goes wholly to the network code, and its result is returned.
        return Network_HandleSocketEvent(hwnd, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
