// Shared state of the user side of the stand-in: windows, classes, per-thread
// queues and timers. One mutex (USER_STATE.Lock) guards all of it; window
// procedures are always called with the lock released.
#pragma once

#include "common/utf.h"
#include "user/key_state.h" // key state as messages reported it (GetKeyState)
#include "win/winuser.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

struct USER_CLASS {
    std::u16string Name;
    WNDCLASSEXW Info; // lpszClassName and lpszMenuName are not kept
};

struct USER_WINDOW {
    HWND Handle = nullptr;
    std::u16string ClassName;
    WNDPROC Proc = nullptr;
    HINSTANCE Instance = nullptr;
    std::u16string Text;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0;          // client origin on the desktop
    int Width = 0, Height = 0; // client size
    SDL_Window *Sdl = nullptr;
    uint32_t SdlId = 0;
    DWORD ThreadId = 0;
    bool Visible = false;
    bool Minimized = false;
    bool Maximized = false;
    bool PaintPending = false;
    bool AcceptFiles = false;
    bool Destroying = false;
    bool ImeEnabled = true;
    LONG_PTR UserData = 0;
    LONG_PTR Id = 0;
    int ClassLockFd = -1;       // held while the window lives, so other processes see it
    bool CountedForEnd = false; // a top-level window on screen (User_CountEndWindow)
    HICON Icon = nullptr;       // the class icon last shown on the SDL window
};

// A message sent from another thread, or a request that must run on the
// window's own thread (ShowWindow from another thread).
struct USER_SENT {
    HWND Window;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    bool ShowRequest; // WParam holds the ShowWindow command; nobody waits
    LRESULT Result = 0;
    bool Done = false;
};

struct USER_QUEUE {
    std::deque<MSG> Posted;
    std::deque<std::shared_ptr<USER_SENT>> Sent;
    bool QuitPosted = false;
    int QuitCode = 0;
    // While the thread's wait is handed to the queue source: the descriptor
    // that wakes it (User_WakeLocked writes it), else -1.
    int WakeFd = -1;
    bool WakeWritten = false; // and it was written since
};

struct USER_TIMER {
    HWND Window;
    UINT_PTR Id;
    UINT Interval;
    TIMERPROC Proc;
    uint64_t Due; // ms
    DWORD ThreadId;
};

struct USER_STATE {
    std::mutex Lock;
    std::condition_variable Wake; // any queue changed: User_WakeLocked
    std::map<HWND, std::unique_ptr<USER_WINDOW>> Windows;
    std::vector<USER_CLASS> Classes;
    std::map<DWORD, USER_QUEUE> Queues;
    std::vector<USER_TIMER> Timers;
    uintptr_t NextHandle = 0x10000;
    UINT_PTR NextThreadTimerId = 0x7F00;
    HWND ActiveWindow = nullptr;
    HWND FocusWindow = nullptr;
    bool VideoReady = false;
    bool VideoFailed = false; // a start failed: no later one is tried
    int VideoStarts = 0;      // starts tried (the hook video_start.h)
    DWORD VideoThread = 0;
    bool ScreenSaverActive = true;
    UINT ForegroundLockTimeout = 200000;
    // The queue source of queue_wait.h; the take is read without the lock.
    std::atomic<void (*)(void)> QueueTake{nullptr};
    void (*QueueWait)(int wakeFd, int timeoutMs) = nullptr;
    int HandedWaits = 0; // threads whose wait is with the queue source now
};

extern USER_STATE USER;

// The calling thread's id, as the kernel reports it.
DWORD User_ThreadId(void);
// Milliseconds of the monotonic clock.
uint64_t User_Milliseconds(void);

// SDL video, started on first need by the calling thread; false, said once on
// the standard error, when there is no display to show windows on (SDL's
// headless drivers count only when asked for by name). The start is tried
// once for the process: after a failure every caller gets false at once.
bool User_EnsureVideo(void);
bool User_IsHeadlessDriver(void);

bool User_SameName(const std::u16string &a, const char16_t *b);

// Caller holds USER.Lock.
// Wakes every thread that waits for its queue, after any queue changed.
void User_WakeLocked(void);
USER_WINDOW *User_FindWindowLocked(HWND hwnd);
USER_WINDOW *User_FindWindowBySdlIdLocked(uint32_t id);
USER_QUEUE &User_QueueLocked(DWORD threadId);
void User_PostLocked(USER_WINDOW *w, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers a message the way the system sends one: the window's procedure
// runs inside the thread's next PeekMessageW, and the message is never
// returned by it.
void User_SendNotifyLocked(USER_WINDOW *w, UINT message, WPARAM wParam, LPARAM lParam);
const USER_CLASS *User_FindClassLocked(const char16_t *name);

// Runs the window procedure of hwnd on the calling thread (lock not held).
LRESULT User_CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// ShowWindow's work on the window's own thread.
BOOL User_ShowWindowNow(HWND hwnd, int command);
// Activation of one window of the process at a time; the messages are sent at
// once (synchronous calls) or posted (events from SDL).
void User_Activate(HWND hwnd, bool post);
void User_Deactivate(HWND hwnd, bool minimized, bool post);

// Frame sizes that AdjustWindowRectEx adds around a client area.
RECT User_FrameInsets(DWORD style, DWORD exStyle, BOOL menu);

// Turns pending SDL events into window messages; on the video thread only.
void User_PumpSdlEvents(void);
// The key and mouse-button state (GetKeyState) an input event leaves behind,
// for a loop of our own that takes events without queueing their messages.
void User_TrackInputState(const SDL_Event &e);
// Shows the last picture kept for the window with this SDL id again.
void User_RepaintKept(uint32_t sdlId);

// On an X display: X errors are reported instead of ending the process, and
// X events arrive as SDL_SYSWMEVENT. Called once video is up.
void User_PrepareX11(void);
// A window that another X client destroyed is closed as by its close box.
struct SDL_SysWMmsg;
void User_OnSysWmEvent(const SDL_SysWMmsg *msg);
bool User_IsDestroyNotifyFor(const SDL_SysWMmsg *msg, SDL_Window *window);
// SIGTERM asks a program with a top-level window on screen to close it (set up
// once video is up; a program's own handler stays); with none it ends the
// process. User_CountEndWindow follows those windows as they come and go.
void User_InstallEndSignal(void);
void User_CountEndWindow(int change);
// True once SIGTERM asked the program to end; the pump turns the first such
// request into a close of every top-level window.
bool User_EndRequested(void);
bool User_TakeEndRequest(void);
// The caption of an SDL window, also as the X window's WM_NAME in UTF-8.
void User_SetSdlTitle(SDL_Window *window, const std::u16string &caption);
// Asks the X server to keep the window's picture while it is covered.
void User_KeepWindowContents(SDL_Window *window);
// Produces a due WM_TIMER for the calling thread; caller holds the lock.
bool User_TakeTimerLocked(DWORD threadId, HWND filter, UINT minMsg, UINT maxMsg, bool remove, MSG *msg);
void User_RemoveWindowTimersLocked(HWND hwnd);
// Next timer due time for the thread, or UINT64_MAX.
uint64_t User_NextTimerDueLocked(DWORD threadId);

// Shows the icon on the window's SDL window (its title bar and task bar entry);
// a stock icon or none leaves SDL's own.
void User_ShowIcon(HWND hwnd, HICON icon);

// The cursor as the counter and the current cursor make it.
void User_ApplyCursor(void);
void User_TrackCursor(int screenX, int screenY);

// Per-class lock files that let other processes find a window by class name.
int User_ClassLockAcquire(const std::u16string &className);
void User_ClassLockRelease(int fd);
bool User_ClassLockHeldElsewhere(const std::u16string &className);

// Dropped files, collected from SDL drop events.
HDROP User_MakeDrop(const std::vector<std::u16string> &files, POINT pt);

// The composition that SDL reports, for the input method functions.
void User_SetComposition(const std::u16string &text, int cursor);
