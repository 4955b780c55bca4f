#include "user/user_internal.h"
#include "user/video_start.h"
#include "common/sdl_subsystem.h"

#include "gpu/gl/gpu_core.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

USER_STATE USER;

namespace {

// The id is asked of the system once per thread: every message call needs it,
// and a system call per message look costs a spinning loop most of its time.
// A child made by fork gets a new id in its one thread.
thread_local DWORD t_threadId = 0;

void ForgetThreadId() {
    t_threadId = 0;
}

// True when the program named a headless video driver itself.
bool HeadlessDriverRequested() {
    const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked && (std::strstr(asked, "offscreen") || std::strstr(asked, "dummy"));
}

// Said once on the standard error: a program that cannot show its windows
// must not look as if it ran.
void ReportNoDisplay(const char *why) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    std::string where;
    if (display && *display)
        where = std::string("the display \"") + display + "\" could not be opened";
    else if (wayland && *wayland)
        where = std::string("the display \"") + wayland + "\" could not be opened";
    else
        where = "no display is set (DISPLAY)";
    std::fprintf(stderr, "%s: cannot show windows: %s%s%s\n", program_invocation_short_name, where.c_str(),
                 why && *why ? ": " : "", why ? why : "");
}

} // namespace

DWORD User_ThreadId(void) {
    if (t_threadId == 0) {
        static const int registered = pthread_atfork(nullptr, nullptr, ForgetThreadId);
        (void)registered;
        t_threadId = (DWORD)syscall(SYS_gettid);
    }
    return t_threadId;
}

uint64_t User_Milliseconds(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

bool User_EnsureVideo(void) {
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        if (USER.VideoReady) return true;
        if (USER.VideoFailed) return false;
    }
    // One start for the process, whichever caller comes first: a display
    // that refused us is not asked again (the X library writes its refusal to
    // the standard error at every attempt), and callers that come while the
    // start is under way get its answer.
    static std::mutex starting;
    std::lock_guard<std::mutex> once(starting);
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        if (USER.VideoReady) return true;
        if (USER.VideoFailed) return false;
        USER.VideoStarts++;
    }
    const auto failed = [] {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER.VideoFailed = true;
        return false;
    };
    // Before SDL opens the window system, which may load the GL driver.
    GpuCore_ChooseDriverThreads();
    // The desktop's screen saver stays as it is until a program asks otherwise.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && Platform_InitSdlSubSystem(SDL_INIT_VIDEO) != 0) {
        ReportNoDisplay(SDL_GetError());
        return failed();
    }
    // SDL falls back to its offscreen driver when the display it was given
    // refuses it, or none is named: windows would then run on unseen. Only a
    // headless driver that was asked for by name is taken.
    if (User_IsHeadlessDriver() && !HeadlessDriverRequested()) {
        ReportNoDisplay(nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failed();
    }
    // Keep the OpenGL library loaded for the life of the process: SDL would
    // unload it with the last OpenGL window, and the driver's memory with it.
    // A process that can make no GL device leaves it unloaded.
    if (GpuCore_MayBeUsed()) SDL_GL_LoadLibrary(nullptr);
    bool saverActive;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER.VideoReady = true;
        USER.VideoThread = User_ThreadId();
        saverActive = USER.ScreenSaverActive;
    }
    if (saverActive)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
    SDL_StartTextInput();
    User_ApplyCursor();
    User_PrepareX11();
    User_InstallEndSignal();
    return true;
}

int Platform_VideoStartAttempts(void) {
    std::lock_guard<std::mutex> lock(USER.Lock);
    return USER.VideoStarts;
}

bool User_IsHeadlessDriver(void) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver) return true;
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

static char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? (char16_t)(c - u'A' + u'a') : c;
}

bool User_SameName(const std::u16string &a, const char16_t *b) {
    if (!b) return false;
    size_t i = 0;
    for (; i < a.size() && b[i]; i++) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return i == a.size() && b[i] == 0;
}

USER_WINDOW *User_FindWindowLocked(HWND hwnd) {
    auto it = USER.Windows.find(hwnd);
    return it == USER.Windows.end() ? nullptr : it->second.get();
}

USER_WINDOW *User_FindWindowBySdlIdLocked(uint32_t id) {
    for (auto &entry : USER.Windows) {
        if (id && entry.second->SdlId == id) return entry.second.get();
    }
    return nullptr;
}

USER_QUEUE &User_QueueLocked(DWORD threadId) {
    return USER.Queues[threadId];
}

void User_PostLocked(USER_WINDOW *w, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = w->Handle;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = (DWORD)User_Milliseconds();
    User_QueueLocked(w->ThreadId).Posted.push_back(msg);
    User_WakeLocked();
}

void User_SendNotifyLocked(USER_WINDOW *w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto sent = std::make_shared<USER_SENT>();
    sent->Window = w->Handle;
    sent->Message = message;
    sent->WParam = wParam;
    sent->LParam = lParam;
    sent->ShowRequest = false;
    User_QueueLocked(w->ThreadId).Sent.push_back(sent);
    User_WakeLocked();
}

const USER_CLASS *User_FindClassLocked(const char16_t *name) {
    for (const USER_CLASS &c : USER.Classes) {
        if (User_SameName(c.Name, name)) return &c;
    }
    return nullptr;
}

LRESULT User_CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(USER.Lock);
        USER_WINDOW *w = User_FindWindowLocked(hwnd);
        if (w) proc = w->Proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Frame metrics of a classic fixed-size frame; the window manager draws its
// own frame around the SDL window, so these only shape the rectangles.
RECT User_FrameInsets(DWORD style, DWORD exStyle, BOOL menu) {
    RECT r{0, 0, 0, 0};
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = 4;
    else if (style & WS_DLGFRAME)
        frame = 3;
    else if (style & WS_BORDER)
        frame = 1;
    r.left = r.right = r.bottom = frame;
    r.top = frame;
    if ((style & WS_CAPTION) == WS_CAPTION) r.top += 23;
    if (menu) r.top += 20;
    if (exStyle & WS_EX_CLIENTEDGE) {
        r.left += 2;
        r.top += 2;
        r.right += 2;
        r.bottom += 2;
    }
    return r;
}

// ---------------------------------------------------------------- class lock files

static std::string ClassLockPath(const std::u16string &className) {
    std::string dir;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && access(runtime, W_OK) == 0) {
        dir = runtime;
    } else {
        dir = "/tmp/derav-" + std::to_string((unsigned)getuid());
        mkdir(dir.c_str(), 0700);
    }
    std::u16string folded;
    for (char16_t c : className)
        folded.push_back(FoldAscii(c));
    std::string utf8 = Utf_ToUtf8(folded.c_str());
    static const char hex[] = "0123456789abcdef";
    std::string name = "derav-window-";
    for (unsigned char c : utf8) {
        name.push_back(hex[c >> 4]);
        name.push_back(hex[c & 15]);
    }
    return dir + "/" + name + ".lock";
}

int User_ClassLockAcquire(const std::u16string &className) {
    int fd = open(ClassLockPath(className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void User_ClassLockRelease(int fd) {
    if (fd < 0) return;
    flock(fd, LOCK_UN);
    close(fd);
}

bool User_ClassLockHeldElsewhere(const std::u16string &className) {
    int fd = open(ClassLockPath(className).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}
