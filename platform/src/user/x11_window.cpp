// What the X server needs beyond SDL: captions that tools and window managers
// read correctly, and surviving a window that another client destroys.
#include "user/user_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <utility>

namespace {

int (*g_previousErrorHandler)(Display *, XErrorEvent *) = nullptr;

bool X11Of(SDL_Window *window, Display **display, Window *xwindow) {
    if (!window) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// A request on a window that another client destroyed fails with one of these;
// the window's end arrives as DestroyNotify, so the error itself is harmless.
// Xlib's own handler would end the process (exit from inside a draw, with the
// sound thread still running), so they are only reported.
int OnXError(Display *display, XErrorEvent *error) {
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error ignored: %s (request %d.%d on 0x%lx)\n", text, error->request_code,
                 error->minor_code, (unsigned long)error->resourceid);
    return 0;
}

} // namespace

// The GL driver's software loader (Mesa's GLX drisw) asks a window's size
// with XGetGeometry after every swap and before a read of the window's
// pixels, and uses the answer without looking at the result. When another
// client has destroyed the window the request fails and Xlib leaves the
// outputs as they were: uninitialised on the loader's stack. The driver then
// sizes the window's picture from that garbage and the next swap copies past
// its buffer (SIGSEGV in XPutImage or a rasterizer thread) before the
// DestroyNotify that ends the program is read. Nor may the answer be no size
// at all: the driver then shrinks the window's buffers under a read of its
// pixels sized before (the Direct3D 9 device's check, right after a swap, of
// whether swaps keep the picture), which copies past them. Defined in the
// program, this XGetGeometry comes before libX11's in every library's lookup,
// the driver's included: a window that is gone keeps the size it last
// answered (and the driver its buffers), or has none if it never answered;
// the result still says the request failed.
namespace {

struct X11_GEOMETRY {
    Window Root;
    int X, Y;
    unsigned Width, Height, Border, Depth;
};
std::mutex g_geometryLock;
std::map<std::pair<Display *, Drawable>, X11_GEOMETRY> g_geometries;

} // namespace

extern "C" Status XGetGeometry(Display *display, Drawable drawable, Window *root, int *x, int *y,
                               unsigned int *width, unsigned int *height, unsigned int *border,
                               unsigned int *depth) {
    using GET_GEOMETRY = Status (*)(Display *, Drawable, Window *, int *, int *, unsigned int *,
                                    unsigned int *, unsigned int *, unsigned int *);
    static const GET_GEOMETRY libX11 = reinterpret_cast<GET_GEOMETRY>(dlsym(RTLD_NEXT, "XGetGeometry"));
    X11_GEOMETRY g{};
    const Status status =
        libX11 ? libX11(display, drawable, &g.Root, &g.X, &g.Y, &g.Width, &g.Height, &g.Border, &g.Depth) : 0;
    {
        std::lock_guard<std::mutex> lock(g_geometryLock);
        const auto key = std::make_pair(display, drawable);
        if (status) {
            g_geometries[key] = g;
        } else {
            const auto last = g_geometries.find(key);
            g = last != g_geometries.end() ? last->second : X11_GEOMETRY{};
        }
    }
    *root = g.Root;
    *x = g.X;
    *y = g.Y;
    *width = g.Width;
    *height = g.Height;
    *border = g.Border;
    *depth = g.Depth;
    return status;
}

void User_SetSdlTitle(SDL_Window *window, const std::u16string &caption) {
    const std::string utf8 = Utf_ToUtf8(caption.c_str());
    SDL_SetWindowTitle(window, utf8.c_str());
    // SDL writes WM_NAME as the text's bytes typed STRING (Latin-1) when the
    // program's locale is not a UTF-8 one; tools that read WM_NAME then show
    // mojibake. _NET_WM_NAME is right already; WM_NAME gets the same text
    // typed UTF8_STRING.
    Display *display;
    Window xwindow;
    if (!X11Of(window, &display, &xwindow)) return;
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, xwindow, XA_WM_NAME, utf8String, 8, PropModeReplace,
                    (const unsigned char *)utf8.data(), (int)utf8.size());
    XFlush(display);
}

void User_KeepWindowContents(SDL_Window *window) {
    // A window that another covers keeps its picture in the server, as the
    // platform's composited desktop keeps every window's: a program paused
    // while inactive (behind a message box) draws nothing, and an uncovered
    // part would otherwise stay black or keep the covering window's pixels.
    Display *display;
    Window xwindow;
    if (!X11Of(window, &display, &xwindow)) return;
    XSetWindowAttributes attributes{};
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(display, xwindow, CWBackingStore, &attributes);
    XFlush(display);
}

void User_PrepareX11(void) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // X events come through as SDL_SYSWMEVENT, for DestroyNotify.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    g_previousErrorHandler = XSetErrorHandler(OnXError);
    (void)g_previousErrorHandler;
}

bool User_IsDestroyNotifyFor(const SDL_SysWMmsg *msg, SDL_Window *window) {
    Display *display;
    Window xwindow;
    return msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
           X11Of(window, &display, &xwindow) && msg->msg.x11.event.xdestroywindow.window == xwindow;
}

void User_OnSysWmEvent(const SDL_SysWMmsg *msg) {
    if (!msg || msg->subsystem != SDL_SYSWM_X11 || msg->msg.x11.event.type != DestroyNotify) return;
    const Window gone = msg->msg.x11.event.xdestroywindow.window;
    std::lock_guard<std::mutex> lock(USER.Lock);
    for (auto &entry : USER.Windows) {
        USER_WINDOW *w = entry.second.get();
        Display *display;
        Window xwindow;
        if (w->Destroying || !w->Sdl || !X11Of(w->Sdl, &display, &xwindow) || xwindow != gone) continue;
        // Destroyed by another client: the program hears it as the close box,
        // so it ends through its own path; drawing into the lost window until
        // then only raises the errors above.
        User_PostLocked(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}
