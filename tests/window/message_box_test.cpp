// Message boxes on a real X server with nothing else installed: the box must
// show, and the button a person clicks (or the key pressed) is the answer.
#include "user/message_box_layout.h"
#include "x_server.h"

#include "win/winuser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the child: one box of the type and caption the parent chose; its answer
// is the exit code.
TEST(MessageBoxOnX, DISABLED_AskOnce) {
    const char *type = std::getenv("DERAV_TEST_BOX_TYPE");
    const char *caption = std::getenv("DERAV_TEST_BOX_CAPTION");
    ASSERT_TRUE(type && caption);
    std::u16string wide(caption, caption + std::string(caption).size());
    const int answer =
        MessageBoxW(nullptr, u"セーブデータを消去してよろしいですか？？\n消去すると二度と戻せません。",
                    wide.c_str(), (UINT)std::atoi(type) | MB_ICONQUESTION);
    std::_Exit(answer);
}

struct BOX_CASE {
    const char *What;
    UINT Type;
    int Buttons;
    int Click;       // the button clicked, or -1
    const char *Key; // else the key pressed
    int Answer;
};

TEST(MessageBoxOnX, TheButtonClickedOrTheKeyPressedIsTheAnswer) {
    if (!XServer_HasProgram("Xvfb") || !XServer_HasProgram("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    X_SERVER server;
    ASSERT_TRUE(XServer_Start(&server));
    const BOX_CASE cases[] = {
        {"No clicked", MB_YESNO, 2, 1, nullptr, IDNO},
        {"Yes clicked", MB_YESNO, 2, 0, nullptr, IDYES},
        {"Cancel clicked of three", MB_YESNOCANCEL, 3, 2, nullptr, IDCANCEL},
        {"Escape with a Cancel button", MB_OKCANCEL, 2, -1, "Escape", IDCANCEL},
        {"Return on the default button", MB_OK, 1, -1, "Return", IDOK},
    };
    int index = 0;
    for (const BOX_CASE &c : cases) {
        char dir[] = "/tmp/derav-box-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string caption = "DeRav box " + std::to_string(getpid()) + " " + std::to_string(index++);
        const pid_t child = XServer_StartProgram(server,
                                                 {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=MessageBoxOnX.DISABLED_AskOnce"},
                                                 dir,
                                                 {"DERAV_TEST_BOX_TYPE=" + std::to_string(c.Type),
                                                  "DERAV_TEST_BOX_CAPTION=" + caption,
                                                  "XDG_RUNTIME_DIR=" + std::string(dir)});
        ASSERT_GT(child, 0);
        // A window found can be gone by the time it is asked about (one
        // made and dropped while the box comes up): found again until one
        // answers with its size.
        std::string id;
        int width = 0, height = 0;
        for (int look = 0; look < 5 && width <= 0; look++) {
            id = XServer_FindWindow(server, "--onlyvisible --name '^" + caption + "$'", look ? 5 : 60);
            if (id.empty()) continue;
            std::istringstream geometry(
                XServer_Shell(server, "xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
            for (std::string line; std::getline(geometry, line);) {
                if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
                if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
            }
        }
        if (id.empty() || width <= 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            FAIL() << c.What << ": no box came up";
        }
        // On a busy machine the box may take a moment to take input after it
        // shows: the click or key is repeated until the box has answered (a
        // repeat after the answer finds no box).
        std::string action;
        if (c.Click >= 0) {
            const MESSAGE_BOX_BUTTON_PLACE b = MessageBox_ButtonPlace(width, height, c.Buttons, c.Click);
            action = "xdotool mousemove --window " + id + " " + std::to_string(b.X + b.Width / 2) + " " +
                     std::to_string(b.Y + b.Height / 2) + " sleep 0.2 click 1";
        } else {
            action = "xdotool windowfocus " + id + " sleep 0.2 key " + c.Key;
        }
        int status = 0;
        bool ended = false;
        for (int attempt = 0; attempt < 20 && !ended; attempt++) {
            XServer_Shell(server, action + " 2>/dev/null");
            ended = XServer_WaitProgram(child, 1.5, &status);
        }
        if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
        EXPECT_TRUE(ended) << c.What << ": the box did not close";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.Answer)
            << c.What << ": status " << status << ", expected answer " << c.Answer;
        std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    }
}

} // namespace
