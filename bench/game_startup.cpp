// ひかりのパズル from exec to its title, as a player starts it: the game's
// binary is started on an X server of the benchmark's own (Xvfb), on each
// drawing path, and its window is watched from outside. The time of an
// iteration is from the exec to the first picture of the title scene (the
// first presented frame after the loading screen); the counters add the
// window's appearance, the first loading frame, the moment the title holds
// steady (its fade-in done: nothing changes for a second), the processor
// time the program had used by its title (every thread; a busy machine
// changes it far less than the wall time) and the resident memory (RSS and
// PSS) once the title holds steady.
//
// Beside it, the peer: a plain SDL2 program (bench/peer/startup_peer.cpp)
// that opens the same window with SDL's renderer, OpenGL or software, and
// presents one 800x600 picture: the floor that exec, SDL, the X server and
// the GL driver set on this machine.
//
// HIKARI_BINARY names another build of the game to start in place of this
// tree's (a build from before a change, for its figures beside these).
//
// Each case runs with the GL driver's shader cache warm (a cache folder of
// the benchmark's own, filled by one untimed start) and cold (a new empty
// folder every start). Sound goes to SDL's dummy driver; v-sync pacing stays
// on, as a player has it. Keep the machine quiet: every figure is wall time.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_x_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const char *const kPathNames[] = {"Direct3D 11", "Direct3D 9", "software"};

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string MakeDir(const char *what) {
    std::string pattern = std::string("/tmp/derav-startup-") + what + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

void RemoveDir(const std::string &dir) {
    if (dir.rfind("/tmp/derav-startup-", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

// What one start showed, in seconds from the exec; negative when not seen.
struct START_RESULT {
    double Window = -1, FirstFrame = -1, Title = -1, Steady = -1;
    double RssMB = 0, PssMB = 0;
    double CpuToTitle = -1; // the program's processor time (all its threads) up to its title, seconds
    std::string Error;
};

// A region of the window as 0xRRGGBB values.
struct PIXELS {
    int X = 0, Y = 0, W = 0, H = 0;
    std::vector<uint32_t> Data;
    uint32_t At(int x, int y) const { return Data[static_cast<size_t>(y - Y) * W + (x - X)]; }
};

bool Grab(Display *display, Window window, int x, int y, int w, int h, PIXELS *out) {
    XImage *image = XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (!image) return false;
    out->X = x;
    out->Y = y;
    out->W = w;
    out->H = h;
    out->Data.resize(static_cast<size_t>(w) * h);
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                        image->byte_order == LSBFirst;
    for (int row = 0; row < h; ++row) {
        const auto *line = reinterpret_cast<const uint32_t *>(
            image->data + static_cast<size_t>(row) * static_cast<size_t>(image->bytes_per_line));
        for (int col = 0; col < w; ++col)
            out->Data[static_cast<size_t>(row) * w + col] =
                (direct ? line[col] : static_cast<uint32_t>(XGetPixel(image, col, row))) & 0xFFFFFFu;
    }
    XDestroyImage(image);
    return true;
}

int Red(uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int Green(uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int Blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

// The loading screen: its white "読み込み中..." under the middle of the
// window, or its progress bar (0, 255, 192) along the bottom.
bool IsLoadingFrame(const PIXELS &bottom) {
    for (int y = 515; y < 565; ++y)
        for (int x = 200; x < 600; ++x) {
            const uint32_t c = bottom.At(x, y);
            if (Red(c) >= 240 && Green(c) >= 240 && Blue(c) >= 240) return true;
        }
    for (int y = 572; y < 598; ++y)
        for (int x = 0; x < 800; x += 2) {
            const uint32_t c = bottom.At(x, y);
            if (Red(c) < 40 && Green(c) > 215 && Blue(c) > 150 && Blue(c) < 230) return true;
        }
    return false;
}

// The peer's one picture, R 40, G 160, B 220 (within what a 16-bit visual
// would keep).
bool IsPeerPicture(const PIXELS &bottom) {
    const uint32_t c = bottom.At(400, 560);
    return std::abs(Red(c) - 40) < 9 && std::abs(Green(c) - 160) < 9 && std::abs(Blue(c) - 220) < 9;
}

// The program's viewable 800x600 top-level window, found by its process id.
Window FindWindowOf(Display *display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.width != 800 ||
            a.height != 600)
            continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long *>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// User and system time of every thread of the process so far: a figure that
// a busy machine changes far less than the wall time.
double ReadCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3, utime 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ReadMemory(pid_t pid, START_RESULT *result) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name;
    long kb;
    std::string unit;
    while (in >> name) {
        if (name == "Rss:" && in >> kb >> unit)
            result->RssMB = kb / 1024.0;
        else if (name == "Pss:" && in >> kb >> unit)
            result->PssMB = kb / 1024.0;
        else
            in.ignore(1 << 20, '\n');
    }
}

int IgnoreXErrors(Display *, XErrorEvent *) {
    return 0;
}

// Starts the program and watches its window until the picture holds steady
// for a second (or 30 s pass), then ends it.
START_RESULT WatchStart(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                        const std::string &dir, bool game) {
    START_RESULT result;
    X_SERVER &server = BenchXServer();
    Display *display = XOpenDisplay(server.Display.c_str());
    if (!display) {
        result.Error = "no X server";
        return result;
    }
    XSetErrorHandler(IgnoreXErrors);
    const Clock::time_point start = Clock::now();
    const pid_t pid = XServer_StartProgram(server, argv, dir, environment);
    if (pid <= 0) {
        XCloseDisplay(display);
        result.Error = "the program did not start";
        return result;
    }
    const Clock::time_point end = start + std::chrono::seconds(30);
    Window window = 0;
    PIXELS bottom, top;
    std::vector<uint32_t> last;
    Clock::time_point lastChange = start;
    int status = 0;
    bool exited = false;
    while (Clock::now() < end) {
        if (XServer_WaitProgram(pid, 0, &status)) {
            exited = true;
            result.Error = "the program ended";
            break;
        }
        if (!window) {
            window = FindWindowOf(display, pid);
            if (!window) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (result.Window < 0) result.Window = Seconds(start, Clock::now());
            // The pointer off the title's menu, so that nothing lights up.
            XWarpPointer(display, None, window, 0, 0, 0, 0, 4, 4);
            XSync(display, False);
        }
        const Clock::time_point now = Clock::now();
        if (!Grab(display, window, 0, 515, 800, 85, &bottom) ||
            !Grab(display, window, 0, 60, 800, 60, &top)) {
            // SDL makes a window again when a renderer wants it on OpenGL:
            // the one found first may be gone.
            window = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const double at = Seconds(start, now);
        if (game) {
            const bool loading = IsLoadingFrame(bottom);
            if (loading && result.FirstFrame < 0) result.FirstFrame = at;
            if (!loading && result.FirstFrame >= 0 && result.Title < 0) {
                result.Title = at;
                result.CpuToTitle = ReadCpuSeconds(pid);
            }
        } else if (result.Title < 0 && IsPeerPicture(bottom)) {
            result.FirstFrame = result.Title = at;
            result.CpuToTitle = ReadCpuSeconds(pid);
        }
        if (result.Title >= 0) {
            std::vector<uint32_t> picture = bottom.Data;
            picture.insert(picture.end(), top.Data.begin(), top.Data.end());
            if (picture != last) {
                last.swap(picture);
                lastChange = now;
            } else if (Seconds(lastChange, now) >= 1.0) {
                result.Steady = Seconds(start, lastChange);
                ReadMemory(pid, &result);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!exited) {
        kill(pid, SIGTERM);
        if (!XServer_WaitProgram(pid, 10, &status)) {
            kill(pid, SIGKILL);
            XServer_WaitProgram(pid, 10, &status);
        }
        if (result.Steady < 0 && result.Error.empty()) result.Error = "no steady picture within 30 s";
    }
    XCloseDisplay(display);
    if (!result.Error.empty()) {
        std::ifstream err(dir + "/stderr.txt");
        std::stringstream text;
        text << err.rdbuf();
        result.Error += ": " + text.str().substr(0, 400);
    }
    return result;
}

// The environment of one start: the drawing path the player's machine
// leaves the game, the shader cache folder, dummy sound, a fixed board.
std::vector<std::string> StartEnvironment(int path, const std::string &dir, const std::string &cache) {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "MESA_SHADER_CACHE_DIR=" + cache,
                                    "SDL_AUDIODRIVER=dummy", "HIKARI_TEST_SEED=1"};
    if (path >= 1) env.push_back("DERAV_PLATFORM_NO_D3D11=1");
    if (path >= 2) env.push_back("DERAV_PLATFORM_NO_D3D9=1");
    return env;
}

// Times starts of one case; cold gives every start an empty shader cache.
void RunStarts(benchmark::State &state, bool cold,
               const std::function<START_RESULT(const std::string &, const std::string &)> &once) {
    if (BenchXServer().Pid <= 0) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::string warmCache = cold ? std::string() : MakeDir("cache");
    if (!cold) {
        // One untimed start fills the cache.
        const std::string dir = MakeDir("run");
        once(dir, warmCache);
        RemoveDir(dir);
    }
    double window = 0, first = 0, steady = 0, rss = 0, pss = 0, cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const std::string dir = MakeDir("run");
        const std::string cache = cold ? MakeDir("cache") : warmCache;
        const START_RESULT r = once(dir, cache);
        RemoveDir(dir);
        if (cold) RemoveDir(cache);
        if (!r.Error.empty() || r.Title < 0) {
            state.SkipWithError(r.Error.empty() ? "no title seen" : r.Error.c_str());
            break;
        }
        state.SetIterationTime(r.Title);
        window += r.Window;
        first += r.FirstFrame;
        steady += r.Steady;
        rss += r.RssMB;
        pss += r.PssMB;
        cpu += r.CpuToTitle;
        ++runs;
    }
    if (!cold) RemoveDir(warmCache);
    if (runs == 0) return;
    state.counters["window_ms"] = 1000 * window / runs;
    state.counters["first_frame_ms"] = 1000 * first / runs;
    state.counters["steady_ms"] = 1000 * steady / runs;
    state.counters["cpu_to_title_ms"] = 1000 * cpu / runs;
    state.counters["rss_MB"] = rss / runs;
    state.counters["pss_MB"] = pss / runs;
}

// range(0): drawing path (0 Direct3D 11, 1 Direct3D 9, 2 software); range(1): 1 for a cold shader cache.
void BM_GameStartToTitle(benchmark::State &state) {
    const int path = static_cast<int>(state.range(0));
    state.SetLabel(std::string(kPathNames[path]) + (state.range(1) ? ", cold cache" : ", warm cache"));
    RunStarts(state, state.range(1) != 0, [path](const std::string &dir, const std::string &cache) {
        if (symlink(HIKARI_DATA_BIN, (dir + "/Data.bin").c_str()) != 0) {
            START_RESULT failed;
            failed.Error = "no Data.bin";
            return failed;
        }
        const char *binary = std::getenv("HIKARI_BINARY");
        return WatchStart({binary && *binary ? binary : HIKARI_PATH}, StartEnvironment(path, dir, cache), dir,
                          true);
    });
}
BENCHMARK(BM_GameStartToTitle)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// range(0): 0 SDL's OpenGL renderer, 1 its software renderer; range(1) as above.
void BM_PeerStartToPicture(benchmark::State &state) {
    const bool software = state.range(0) != 0;
    state.SetLabel(std::string("SDL2 ") + (software ? "software" : "OpenGL") +
                   (state.range(1) ? ", cold cache" : ", warm cache"));
    RunStarts(state, state.range(1) != 0, [software](const std::string &dir, const std::string &cache) {
        return WatchStart(
            {STARTUP_PEER_PATH, software ? "software" : "opengl"},
            {"XDG_RUNTIME_DIR=" + dir, "MESA_SHADER_CACHE_DIR=" + cache, "SDL_AUDIODRIVER=dummy"}, dir,
            false);
    });
}
BENCHMARK(BM_PeerStartToPicture)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
