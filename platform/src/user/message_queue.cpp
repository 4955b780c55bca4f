#include "user/queue_wait.h"
#include "user/user_internal.h"
#include "win/winbase.h"

#include <chrono>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

thread_local DWORD t_lastMessageTime = 0;

// The descriptor that wakes this thread while the queue source has its wait;
// closed when the thread ends.
struct THREAD_WAKE {
    int Fd = -1;
    ~THREAD_WAKE() {
        if (Fd >= 0) close(Fd);
    }
};
thread_local THREAD_WAKE t_wake;

bool Matches(const MSG &m, HWND filter, UINT minMsg, UINT maxMsg) {
    if (filter == (HWND)(intptr_t)-1) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    if ((minMsg || maxMsg) && (m.message < minMsg || m.message > maxMsg)) return false;
    return true;
}

bool InRange(UINT message, UINT minMsg, UINT maxMsg) {
    return (!minMsg && !maxMsg) || (message >= minMsg && message <= maxMsg);
}

// Handles messages sent from other threads (and ShowWindow requests); true
// when one was handled, so the caller looks again.
bool RunOneSentMessage(DWORD tid) {
    std::shared_ptr<USER_SENT> sent;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_QUEUE &q = User_QueueLocked(tid);
        if (q.Sent.empty()) return false;
        sent = q.Sent.front();
        q.Sent.pop_front();
    }
    LRESULT result = 0;
    if (sent->ShowRequest)
        User_ShowWindowNow(sent->Window, (int)sent->WParam);
    else
        result = User_CallProc(sent->Window, sent->Message, sent->WParam, sent->LParam);
    std::lock_guard<std::mutex> lock(USER.Lock);
    sent->Result = result;
    sent->Done = true;
    User_WakeLocked();
    return true;
}

// SDL's events become messages of SDL windows only: a look at the thread's
// own messages or at a message-only window's (the network's, for every
// socket notification) has no need to pump them, which costs a system call.
bool SdlMayPostFor(HWND filter) {
    if (!filter) return true;
    if (filter == (HWND)(intptr_t)-1) return false;
    USER_WINDOW *w = User_FindWindowLocked(filter);
    return !w || w->Sdl;
}

bool HasInputLocked(DWORD tid) {
    USER_QUEUE &q = User_QueueLocked(tid);
    return !q.Posted.empty() || !q.Sent.empty() || q.QuitPosted ||
           User_NextTimerDueLocked(tid) <= User_Milliseconds();
}

// One wait for the thread's queue to fill, of at most longest milliseconds
// (shorter on the video thread, whose SDL events come only when pumped, and
// up to the next timer).
void WaitOnce(uint64_t longest) {
    DWORD tid = User_ThreadId();
    std::unique_lock<std::mutex> lock(USER.Lock);
    USER_QUEUE &q = User_QueueLocked(tid);
    if (!q.Posted.empty() || !q.Sent.empty() || q.QuitPosted) return;
    // SDL only reports its events when pumped, so the video thread looks often.
    uint64_t now = User_Milliseconds();
    uint64_t due = User_NextTimerDueLocked(tid);
    uint64_t wait = USER.VideoThread == tid ? 5 : 50;
    if (due != UINT64_MAX) wait = due > now ? (due - now < wait ? due - now : wait) : 0;
    if (longest < wait) wait = longest;
    USER_QUEUE_WAIT waiter = USER.QueueWait;
    if (waiter && t_wake.Fd < 0) t_wake.Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!waiter || t_wake.Fd < 0) {
        USER.Wake.wait_for(lock, std::chrono::milliseconds(wait));
        return;
    }
    // Set under the lock before it is released: whatever is posted from now
    // on writes the descriptor, so no wake-up is lost in between.
    q.WakeFd = t_wake.Fd;
    USER.HandedWaits++;
    lock.unlock();
    waiter(t_wake.Fd, (int)wait);
    lock.lock();
    q.WakeFd = -1;
    USER.HandedWaits--;
    // Emptied whenever it was written, so that a wake that came after the
    // waiter returned does not stay readable in the socket layer's set
    // (where it would end every other thread's wait at once).
    if (q.WakeWritten) {
        uint64_t count;
        (void)!read(t_wake.Fd, &count, sizeof count);
        q.WakeWritten = false;
    }
}

} // namespace

BOOL PeekMessageW(MSG *lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    DWORD tid = User_ThreadId();
    bool pump;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        pump = USER.VideoReady && USER.VideoThread == tid && SdlMayPostFor(hWnd);
    }
    if (pump) User_PumpSdlEvents();
    if (USER_QUEUE_TAKE take = USER.QueueTake.load(std::memory_order_acquire)) take();
    while (RunOneSentMessage(tid)) {
    }
    bool remove = (wRemoveMsg & PM_REMOVE) != 0;
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_QUEUE &q = User_QueueLocked(tid);
    for (auto it = q.Posted.begin(); it != q.Posted.end(); ++it) {
        if (!Matches(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) continue;
        *lpMsg = *it;
        if (remove) q.Posted.erase(it);
        t_lastMessageTime = lpMsg->time;
        return TRUE;
    }
    // The quit comes once the queue holds nothing else for the caller.
    if (q.QuitPosted && (!hWnd || hWnd == (HWND)(intptr_t)-1) &&
        InRange(WM_QUIT, wMsgFilterMin, wMsgFilterMax)) {
        *lpMsg = MSG{};
        lpMsg->message = WM_QUIT;
        lpMsg->wParam = (WPARAM)(intptr_t)q.QuitCode;
        lpMsg->time = (DWORD)User_Milliseconds();
        if (remove) q.QuitPosted = false;
        return TRUE;
    }
    if (hWnd != (HWND)(intptr_t)-1 && InRange(WM_PAINT, wMsgFilterMin, wMsgFilterMax)) {
        for (auto &entry : USER.Windows) {
            USER_WINDOW *w = entry.second.get();
            if (w->ThreadId != tid || !w->PaintPending || !w->Visible || w->Destroying) continue;
            if (hWnd && w->Handle != hWnd) continue;
            // WM_PAINT stays until the window is validated (BeginPaint).
            *lpMsg = MSG{};
            lpMsg->hwnd = w->Handle;
            lpMsg->message = WM_PAINT;
            lpMsg->time = (DWORD)User_Milliseconds();
            return TRUE;
        }
    }
    return User_TakeTimerLocked(tid, hWnd, wMsgFilterMin, wMsgFilterMax, remove, lpMsg) ? TRUE : FALSE;
}

BOOL WaitMessage(void) {
    WaitOnce(UINT64_MAX);
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
    (void)pHandles;
    (void)fWaitAll;
    (void)dwWakeMask;
    // Only the queue is waited for here: no caller hands objects.
    if (nCount != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    DWORD tid = User_ThreadId();
    uint64_t end = dwMilliseconds == INFINITE ? UINT64_MAX : User_Milliseconds() + dwMilliseconds;
    for (;;) {
        bool pump;
        {
            std::lock_guard<std::mutex> lock(USER.Lock);
            if (HasInputLocked(tid)) return WAIT_OBJECT_0;
            pump = USER.VideoReady && USER.VideoThread == tid;
        }
        uint64_t now = User_Milliseconds();
        if (now >= end) return WAIT_TIMEOUT;
        WaitOnce(end - now);
        // Input comes from SDL's events, which turn into messages only here.
        if (pump) User_PumpSdlEvents();
    }
}

void User_SetQueueSource(USER_QUEUE_TAKE take, USER_QUEUE_WAIT wait) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER.QueueTake.store(take, std::memory_order_release);
    USER.QueueWait = wait;
}

void User_WakeLocked(void) {
    USER.Wake.notify_all();
    if (USER.HandedWaits == 0) return;
    DWORD self = User_ThreadId();
    for (auto &entry : USER.Queues) {
        // A thread that posts from inside its own wait is awake already.
        if (entry.second.WakeFd < 0 || entry.first == self) continue;
        uint64_t one = 1;
        (void)!write(entry.second.WakeFd, &one, sizeof one);
        entry.second.WakeWritten = true;
    }
}

BOOL GetMessageW(MSG *lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return -1;
    while (!PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE))
        WaitMessage();
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd) return PostThreadMessageW(User_ThreadId(), Msg, wParam, lParam);
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    User_PostLocked(w, Msg, wParam, lParam);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!idThread) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(USER.Lock);
    MSG msg{};
    msg.message = Msg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = (DWORD)User_Milliseconds();
    User_QueueLocked(idThread).Posted.push_back(msg);
    User_WakeLocked();
    return TRUE;
}

void PostQuitMessage(int nExitCode) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_QUEUE &q = User_QueueLocked(User_ThreadId());
    q.QuitPosted = true;
    q.QuitCode = nExitCode;
    User_WakeLocked();
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DWORD tid = User_ThreadId();
    std::shared_ptr<USER_SENT> sent;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->ThreadId != tid) {
            sent = std::make_shared<USER_SENT>();
            sent->Window = hWnd;
            sent->Message = Msg;
            sent->WParam = wParam;
            sent->LParam = lParam;
            sent->ShowRequest = false;
            User_QueueLocked(w->ThreadId).Sent.push_back(sent);
            User_WakeLocked();
        }
    }
    if (!sent) return User_CallProc(hWnd, Msg, wParam, lParam);
    // Wait for the window's thread, handling messages sent to this thread
    // meanwhile so that two threads sending to each other do not block.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(USER.Lock);
            if (sent->Done) return sent->Result;
            if (!User_FindWindowLocked(hWnd)) return 0;
            if (User_QueueLocked(tid).Sent.empty()) USER.Wake.wait_for(lock, std::chrono::milliseconds(10));
            if (sent->Done) return sent->Result;
        }
        while (RunOneSentMessage(tid)) {
        }
    }
}

LRESULT DispatchMessageW(const MSG *lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        ((TIMERPROC)lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, (UINT_PTR)lpMsg->wParam,
                                   (DWORD)User_Milliseconds());
        return 0;
    }
    if (!lpMsg->hwnd) return 0;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(lpMsg->hwnd);
        if (!w || w->ThreadId != User_ThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return User_CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL TranslateMessage(const MSG *lpMsg) {
    if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)) return FALSE;
    // Printable characters come from the text events as WM_CHAR; the control
    // characters that keys make are produced here, as the platform does.
    int vk = (int)lpMsg->wParam;
    WPARAM ch = 0;
    bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (vk) {
    case VK_BACK:
        ch = ctrl ? 0x7F : 8;
        break;
    case VK_TAB:
        ch = 9;
        break;
    case VK_RETURN:
        ch = ctrl ? 10 : 13;
        break;
    case VK_ESCAPE:
        ch = 27;
        break;
    default:
        if (ctrl && vk >= 'A' && vk <= 'Z') ch = (WPARAM)(vk - 'A' + 1);
        break;
    }
    if (!ch || lpMsg->message == WM_SYSKEYDOWN) return FALSE;
    std::lock_guard<std::mutex> lock(USER.Lock);
    USER_WINDOW *w = User_FindWindowLocked(lpMsg->hwnd);
    if (!w) return FALSE;
    // The character goes in front of what is queued, right after its key.
    MSG msg = *lpMsg;
    msg.message = WM_CHAR;
    msg.wParam = ch;
    User_QueueLocked(w->ThreadId).Posted.push_front(msg);
    return TRUE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETCURSOR: {
        // The class cursor comes back when the pointer enters the client area.
        std::u16string cls;
        {
            std::lock_guard<std::mutex> lock(USER.Lock);
            USER_WINDOW *w = User_FindWindowLocked(hWnd);
            if (!w) return 0;
            cls = w->ClassName;
        }
        WNDCLASSEXW info;
        if (LOWORD(lParam) == HTCLIENT && GetClassInfoExW(nullptr, cls.c_str(), &info) && info.hCursor)
            SetCursor(info.hCursor);
        return 0;
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return SendMessageW(hWnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hWnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hWnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hWnd, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hWnd);
        return w ? (LRESULT)w->Text.size() : 0;
    }
    default:
        (void)lParam;
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

DWORD GetMessageTime(void) {
    return t_lastMessageTime;
}

// ---------------------------------------------------------------- timers

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    DWORD tid = User_ThreadId();
    if (hWnd) {
        USER_WINDOW *w = User_FindWindowLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        tid = w->ThreadId;
    } else {
        nIDEvent = USER.NextThreadTimerId++;
    }
    if (uElapse < 10) uElapse = 10;
    if (uElapse > 0x7FFFFFFF) uElapse = 0x7FFFFFFF;
    uint64_t due = User_Milliseconds() + uElapse;
    for (USER_TIMER &t : USER.Timers) {
        if (hWnd && t.Window == hWnd && t.Id == nIDEvent) {
            t.Interval = uElapse;
            t.Proc = lpTimerFunc;
            t.Due = due;
            return nIDEvent ? nIDEvent : 1;
        }
    }
    USER.Timers.push_back(USER_TIMER{hWnd, nIDEvent, uElapse, lpTimerFunc, due, tid});
    User_WakeLocked();
    return hWnd ? (nIDEvent ? nIDEvent : 1) : nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    for (auto it = USER.Timers.begin(); it != USER.Timers.end(); ++it) {
        if (it->Window == hWnd && it->Id == uIDEvent) {
            USER.Timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

bool User_TakeTimerLocked(DWORD threadId, HWND filter, UINT minMsg, UINT maxMsg, bool remove, MSG *msg) {
    if (!InRange(WM_TIMER, minMsg, maxMsg)) return false;
    uint64_t now = User_Milliseconds();
    USER_TIMER *best = nullptr;
    for (USER_TIMER &t : USER.Timers) {
        if (t.ThreadId != threadId || t.Due > now) continue;
        if (filter == (HWND)(intptr_t)-1 ? t.Window != nullptr : (filter && t.Window != filter)) continue;
        if (!best || t.Due < best->Due) best = &t;
    }
    if (!best) return false;
    *msg = MSG{};
    msg->hwnd = best->Window;
    msg->message = WM_TIMER;
    msg->wParam = best->Id;
    msg->lParam = (LPARAM)best->Proc;
    msg->time = (DWORD)now;
    // Late timers do not pile up: one WM_TIMER, then the next period.
    if (remove) best->Due = now + best->Interval;
    return true;
}

void User_RemoveWindowTimersLocked(HWND hwnd) {
    for (auto it = USER.Timers.begin(); it != USER.Timers.end();) {
        if (it->Window == hwnd)
            it = USER.Timers.erase(it);
        else
            ++it;
    }
}

uint64_t User_NextTimerDueLocked(DWORD threadId) {
    uint64_t due = UINT64_MAX;
    for (const USER_TIMER &t : USER.Timers) {
        if (t.ThreadId == threadId && t.Due < due) due = t.Due;
    }
    return due;
}
