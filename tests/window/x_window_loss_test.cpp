// A program's window destroyed by another X client (`xdotool windowclose`, a
// session manager): on every drawing path the program must hear it as the
// close of its window and end through its own quit path, never by a signal,
// whether the window goes during start-up or while frames are being drawn.
#include "engine_child.h"
#include "x_server.h"

#include "DeRav.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace x_window_loss_test {

int g_xErrors = 0;
int CountXError(Display *, XErrorEvent *) {
    g_xErrors++;
    return 0;
}

// The GL driver's software loader reads a window's size with XGetGeometry and
// never looks at the result: what it finds for a window another client
// destroyed must be the size the window last answered, so that the driver
// keeps its buffers as they are, and never what its outputs held before the
// call; a window never asked about has no size. Asked here the way the
// driver's library binds the name, through the program's global symbol
// lookup.
TEST(XWindowLoss, ADestroyedWindowKeepsItsLastSizeForTheGLDriver) {
    if (!XServer_HasProgram("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server));
    using GET_GEOMETRY = Status (*)(Display *, Drawable, Window *, int *, int *, unsigned int *,
                                    unsigned int *, unsigned int *, unsigned int *);
    const GET_GEOMETRY getGeometry = reinterpret_cast<GET_GEOMETRY>(dlsym(RTLD_DEFAULT, "XGetGeometry"));
    ASSERT_NE(getGeometry, nullptr);
    Display *program = XOpenDisplay(server.Display.c_str());
    Display *other = XOpenDisplay(server.Display.c_str());
    ASSERT_TRUE(program && other);
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(CountXError);
    const Window window = XCreateSimpleWindow(program, DefaultRootWindow(program), 10, 20, 320, 200, 0, 0, 0);
    const Window unasked = XCreateSimpleWindow(program, DefaultRootWindow(program), 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(program, window);
    XSync(program, False);
    const Window screenRoot = DefaultRootWindow(program);
    const unsigned screenDepth = (unsigned)DefaultDepth(program, DefaultScreen(program));

    const struct {
        const char *What;
        Window Asked;
        bool Destroy;
        Status Result;
        Window Root;
        int X, Y;
        unsigned Width, Height, Depth;
    } cases[] = {
        {"a live window", window, false, 1, screenRoot, 10, 20, 320, 200, screenDepth},
        {"the window after another client destroyed it", window, true, 0, screenRoot, 10, 20, 320, 200,
         screenDepth},
        {"a window destroyed before anyone asked", unasked, true, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        if (c.Destroy) {
            XDestroyWindow(other, c.Asked);
            XSync(other, False);
        }
        g_xErrors = 0;
        // Stack garbage as the driver's outputs hold it before the call.
        Window root = 0xDEAD;
        int x = -7, y = -7;
        unsigned width = 0xC0DE0000u, height = 0x8000, border = 9, depth = 99;
        const Status result = getGeometry(program, c.Asked, &root, &x, &y, &width, &height, &border, &depth);
        EXPECT_EQ(result, c.Result) << c.What;
        EXPECT_EQ(root, c.Root) << c.What;
        EXPECT_EQ(x, c.X) << c.What;
        EXPECT_EQ(y, c.Y) << c.What;
        EXPECT_EQ(width, c.Width) << c.What;
        EXPECT_EQ(height, c.Height) << c.What;
        EXPECT_EQ(border, 0u) << c.What;
        EXPECT_EQ(depth, c.Depth) << c.What;
        EXPECT_EQ(g_xErrors, c.Destroy ? 1 : 0) << c.What;
    }
    XSetErrorHandler(previous);
    XCloseDisplay(other);
    XCloseDisplay(program);
}

// In the child: draws frames until the window is closed, counting them in
// "frames" (written at each frame, so the parent sees drawing under way); its
// path in "path" (hardware flag, shader model); "ended" once the frame loop
// has ended through the message loop.
TEST(XWindowLoss, DISABLED_DrawUntilTheWindowCloses) {
    ASSERT_TRUE(EngineChild_Prepare(640, 480));
    if (std::getenv("DERAV_TEST_SOFTWARE_PATH")) SetHardwareDrawFlag(0);
    ASSERT_EQ(InitializeLibrary(), 0);
    std::ofstream("path") << GetHardwareDrawFlag() << " " << GetShaderModelVersion() << "\n";
    SetDrawScreen(DX_SCREEN_BACK);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool closed = false;
    for (int frame = 0; !closed && std::chrono::steady_clock::now() < limit; frame++) {
        ClearDrawScreen(nullptr);
        DrawBox(frame % 600, 40, frame % 600 + 40, 440, GetColor(255, frame % 256, 64), 1);
        FlipScreen();
        std::ofstream("frames") << frame + 1 << "\n";
        closed = ProcessWindowMessages() != 0;
    }
    std::ofstream("ended") << (closed ? "closed" : "never closed") << "\n";
    EXPECT_EQ(EndLibrary(), 0);
}

int FramesDrawn(const std::string &dir) {
    int frames = 0;
    std::ifstream(dir + "/frames") >> frames;
    return frames;
}

std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct LOSS_CASE {
    const char *Path;
    std::vector<std::string> Environment;
    int HardwareFlag;
    int ShaderMinimum, ShaderMaximum;
};

TEST(XWindowLoss, EveryPathEndsThroughItsQuitPathWhenTheWindowIsDestroyed) {
    if (!XServer_HasProgram("Xvfb") || !XServer_HasProgram("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server));
    const LOSS_CASE paths[] = {
        {"Direct3D 11", {}, 1, 500, 500},
        {"Direct3D 9", {"DERAV_PLATFORM_NO_D3D11=1"}, 1, 1, 499},
        {"software", {"DERAV_TEST_SOFTWARE_PATH=1"}, 0, 0, 0},
    };
    // The moments: as soon as the window shows (start-up's last steps and
    // first frames), and with frames under way.
    const struct {
        const char *What;
        int FramesFirst;
    } moments[] = {{"as the window shows", 0}, {"while drawing", 20}};
    for (const LOSS_CASE &p : paths) {
        for (const auto &m : moments) {
            const std::string what = std::string(p.Path) + ", " + m.What;
            const std::string dir = EngineChild_MakeDir();
            std::vector<std::string> environment = p.Environment;
            environment.push_back("DERAV_TEST_DIR=" + dir);
            environment.push_back("XDG_RUNTIME_DIR=" + dir);
            environment.push_back("SDL_AUDIODRIVER=dummy");
            const pid_t child =
                XServer_StartProgram(server,
                                     {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=XWindowLoss.DISABLED_DrawUntilTheWindowCloses"},
                                     dir, environment);
            ASSERT_GT(child, 0) << what;
            const std::string window =
                XServer_FindWindow(server, "--onlyvisible --pid " + std::to_string(child), 60);
            bool ready = !window.empty();
            for (int i = 0; ready && i < 600 && FramesDrawn(dir) < m.FramesFirst; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (ready) XServer_Shell(server, "xdotool windowclose " + window + " 2>/dev/null");
            int status = 0;
            const bool ended = XServer_WaitProgram(child, ready ? 60 : 0, &status);
            if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
            const std::string errors = FileText(dir + "/stderr.txt");
            EXPECT_TRUE(ready) << what << ": no window showed";
            EXPECT_TRUE(ended) << what << ": the program did not end";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << what << ": wait status " << status
                << (WIFSIGNALED(status) ? ", ended by signal " + std::to_string(WTERMSIG(status)) : "");
            EXPECT_EQ(FileText(dir + "/ended"), "closed") << what;
            int hardware = -1, shader = -1;
            std::ifstream(dir + "/path") >> hardware >> shader;
            EXPECT_EQ(hardware, p.HardwareFlag) << what;
            EXPECT_GE(shader, p.ShaderMinimum) << what;
            EXPECT_LE(shader, p.ShaderMaximum) << what;
            EngineChild_RemoveDir(dir);
        }
    }
}

} // namespace x_window_loss_test
