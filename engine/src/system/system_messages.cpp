// Per-frame message processing: pumps at most five window messages per call,
// then runs the engine's per-frame services in a fixed order. While the window
// is inactive or minimised the call waits here, so the program pauses.
#include "system/system_startup.h"

#include "core/api_lock.h"
#include "core/async_load.h"
#include "core/memory.h"
#include "core/system_time.h"
#include "window/window.h"
#include "derav/core.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "network/network.h"
#include "sound/sound.h"
#include "win/winbase.h"

#include <chrono>

namespace {

constexpr int kMessagesPerCall = 5;

bool WindowIsHeldOpen(void) {
    return WINDOW.Closing || WINDOW.ActivationCount > 0 || WINDOW.RunInBackground ||
           (WINDOW.Active && WINDOW.Minimized != 1);
}

bool WindowIsWaiting(void) {
    return (!WINDOW.Active || WINDOW.Minimized) && !WINDOW.RunInBackground;
}

void RunSoundRefill(void) {
    if (SYSTEMINFO.ProcessorCount > 1) return;
    Sound_RefillStreamsAll();
    SoftSoundPlayer_RefillAll();
    Sound_ProcessPlayCheckList();
}

// Takes one message: anything queued for the thread, else a message posted
// to the thread itself, else one of the main window.
bool TakeMessage(MSG *msg) {
    if (PeekMessageW(msg, nullptr, 0, 0, PM_NOREMOVE))
        return PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE) != 0;
    if (PeekMessageW(msg, (HWND)(intptr_t)-1, 0, 0, PM_REMOVE)) return true;
    return PeekMessageW(msg, WINDOW.MainWindow, 0, 0, PM_REMOVE) != 0;
}

// When the main thread last returned from message processing.
std::chrono::steady_clock::time_point g_lastReturn;

// A program that comes straight back with nothing to act on (a loop of this
// call and of queries, no frame drawn in between) waits here for its next
// message, a socket notification among them, for at most 1 ms, instead of
// spinning: it wakes as a blocking receive would, and leaves the processor
// to the others meanwhile. The time between the calls tells such a loop
// from one that works or draws.
void WaitWhilePolled(void) {
    constexpr auto kStraightBack = std::chrono::microseconds(50);
    if (WindowIsWaiting() || WINDOW.QuitRequested || WINDOW.Ending) return;
    if (std::chrono::steady_clock::now() - g_lastReturn > kStraightBack) return;
    if (GetPendingLoadCount() > 0 || Network_HasNews()) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
}

} // namespace

int ProcessWindowMessages(void) {
    // Ended by EndLibrary: the main window is gone and the program is to end,
    // until it starts the library again.
    if (SYSTEM.Ended) return -1;
    APILock_Lock();
    // Only the program's own loop waits: the engine's inner passes (a key
    // query's refresh, waits for loads) come straight back by design.
    if (WINDOW.MainWindow && !WINDOW.ProcessMessagesGuard && (int)GetCurrentThreadId() == WINDOW.MainThreadId)
        WaitWhilePolled();
    int result = System_ProcessMessages();
    APILock_Unlock();
    return result;
}

int System_ProcessMessages(void) {
    if (WINDOW.ProcessMessagesGuard) return 0;
    WINDOW.InMessageProcessing = 1;
    if (!WINDOW.MainWindow) {
        WINDOW.InMessageProcessing = 0;
        return WINDOW.QuitRequested == 1 ? -1 : 0;
    }

    bool mainThread = (int)GetCurrentThreadId() == WINDOW.MainThreadId;
    int dispatched = 0, passes = 0;
    bool stop = false;
    for (;;) {
        if (WindowIsHeldOpen() && (stop || WINDOW.QuitRequested)) break;
        stop = true;
        if (WindowIsWaiting()) {
            Sleep(1);
            if (WINDOW.RepaintPending == 1 && GetMillisecondCount() - WINDOW.LastRepaintTime > 64) {
                Graphics_Screen_RefreshFlip();
                WINDOW.LastRepaintTime = GetMillisecondCount();
                WINDOW.RepaintPending = 0;
            }
        }
        MSG msg;
        while (TakeMessage(&msg)) {
            if (msg.message == WM_ACTIVATEAPP && WINDOW.WindowMode == 1) WINDOW.Active = LOWORD(msg.wParam);
            if (WINDOW.QuitRequested) break;
            if (msg.message == WM_QUIT) {
                WINDOW.QuitRequested = 1;
                System_SetEndRequestFlag();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (++dispatched == kMessagesPerCall) {
                dispatched = 0;
                stop = true;
                break;
            }
            stop = false;
        }
        if (WindowIsWaiting()) {
            Memory_FrameUpdate();
            Network_ProcessMessages(1);
            RunSoundRefill();
            Sound_DeletePlayFinishedSounds();
            Graphics_Hardware_ReleaseUnusedSysMemBuffers();
            ASyncLoad_ProcessMainThread();
            Sleep(24);
        }
        if (WINDOW.QuitRequested || !mainThread) break;
        passes++;
        if (WINDOW.Ending && passes >= 10) break;
    }

    if (mainThread) Window_ProcessFrame();

    if (!WINDOW.Closing) {
        while (WINDOW.ActivationCount > 0) {
            WINDOW_ACTIVATION_EVENT e = WINDOW.ActivationQueue[WINDOW.ActivationReadPos];
            WINDOW.ActivationReadPos = (WINDOW.ActivationReadPos + 1) % WINDOW_ACTIVATION_QUEUE_SIZE;
            WINDOW.ActivationCount--;
            Window_OnActivate(e.ActivationWord, e.LParam, e.FromActivateApp, 0);
        }
    }

    RunSoundRefill();
    Sound_DeletePlayFinishedSounds();
    Graphics_Hardware_ReleaseUnusedSysMemBuffers();
    if (!WINDOW.QuitRequested) ASyncLoad_ProcessMainThread();
    Music_RefreshPlayStateAll();
    Input_RefreshKeyboard(0);
    Input_UpdateJoypadVibration();
    Network_ProcessMessages(1);
    Memory_FrameUpdate();
    WINDOW.ProcessMessagesGuard = 1;
    InputString_ProcessFrame();
    WINDOW.ProcessMessagesGuard = 0;

    WINDOW.InMessageProcessing = 0;
    if (mainThread) g_lastReturn = std::chrono::steady_clock::now();
    return WINDOW.QuitRequested == 1 ? -1 : 0;
}
