// Engine start-up, frames and shut-down as a program sees them. The runs that
// write a log, and the refused second copy, happen in processes of their own,
// so that each log starts empty and a failed start-up leaves nothing behind.
#include "engine_child.h"
#include "second_process.h"

#include "DeRav.h"
#include "win/winuser.h"

#include "common/utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace engine_lifecycle_test {

namespace {

void RemoveTempDir(const std::string &dir) {
    unlink((dir + "/Log.txt").c_str());
    rmdir(dir.c_str());
}

std::string MakeTempDir() {
    char pattern[] = "/tmp/derav-window-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

// The lines of a Log.txt with their time stamps and indents taken off.
std::vector<std::string> ReadLog(const std::string &dir) {
    std::ifstream in(dir + "/Log.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    if (bytes.size() < 2 || (unsigned char)bytes[0] != 0xFF || (unsigned char)bytes[1] != 0xFE) return lines;
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u"\r\n", start);
        std::u16string line =
            text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        start = end == std::u16string::npos ? text.size() : end + 2;
        size_t p = 0;
        while (p < line.size() && ((line[p] >= u'0' && line[p] <= u'9') || line[p] == u'-'))
            p++;
        if (p < line.size() && line[p] == u':') p++;
        while (p < line.size() && line[p] == u'\t')
            p++;
        lines.push_back(Utf_ToUtf8(line.substr(p).c_str()));
    }
    return lines;
}

// The expected lines in order, with others (system facts, timers) between.
::testing::AssertionResult HasLinesInOrder(const std::vector<std::string> &log,
                                           const std::vector<std::string> &expected) {
    size_t at = 0;
    for (const std::string &want : expected) {
        while (at < log.size() && log[at] != want)
            at++;
        if (at == log.size()) {
            std::string all;
            for (auto &l : log)
                all += "  | " + l + "\n";
            return ::testing::AssertionFailure() << "missing or out of order: \"" << want << "\"\nlog:\n"
                                                 << all;
        }
        at++;
    }
    return ::testing::AssertionSuccess();
}

int CountLines(const std::vector<std::string> &log, const std::string &line) {
    int n = 0;
    for (auto &l : log)
        n += l == line;
    return n;
}

const char *RequireDir() {
    const char *dir = std::getenv("DERAV_TEST_DIR");
    if (dir) {
        EXPECT_EQ(chdir(dir), 0);
    }
    return dir;
}

} // namespace

// ---- the runs in processes of their own

TEST(EngineChild, DISABLED_RunFrames) {
    ASSERT_NE(RequireDir(), nullptr);
    EngineTest_Setup("frames");
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(InitializeLibrary(), 0); // already running: starts nothing
    for (int frame = 0; frame < 120; frame++)
        ASSERT_EQ(ProcessWindowMessages(), 0) << "frame " << frame;
    ASSERT_TRUE(PostMessageW(GetMainWindowHandle(), WM_CLOSE, 0, 0));
    int calls = 0;
    while (ProcessWindowMessages() == 0)
        ASSERT_LT(++calls, 100);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(EngineChild, DISABLED_SecondCopy) {
    ASSERT_NE(RequireDir(), nullptr);
    const char *caption = std::getenv("DERAV_SECOND_PROCESS_CLASS");
    ASSERT_NE(caption, nullptr);
    std::u16string text;
    for (const char *p = caption; *p; p++)
        text.push_back((char16_t)*p);
    SetLogFileOutput(1);
    SetMainWindowText(text.c_str());
    EXPECT_EQ(InitializeLibrary(), -1);
    // The refusal asked the program to end, and no window was made.
    EXPECT_EQ(ProcessWindowMessages(), -1);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
}

TEST(EngineStartup, RunsFramesThenEndsWithTheLogLinesInOrder) {
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(SecondProcess_RunTest("EngineChild.DISABLED_RunFrames", {"DERAV_TEST_DIR=" + dir}), 0);
    std::vector<std::string> log = ReadLog(dir);
    EXPECT_TRUE(HasLinesInOrder(log, {
                                         "ChangeWindowMode実行 ",
                                         "ウインドウモードフラグが立てられました",
                                         "ＤｅＲａｖの初期化処理開始",
                                         "ＣＯＭの初期化... 成功しました",
                                         "ソフトの二重起動検査... 二重起動はされていませんでした",
                                         "ウインドウクラスを登録します... 登録に成功しました",
                                         "ウインドウモード起動用のウインドウを作成します",
                                         "ウインドウの作成に成功しました",
                                         "ウインドウを表示します",
                                         "ＩＭＥを無効にしました",
                                         "ウインドウスタイルをウインドウモード用に変更します... 完了",
                                         "ＤｅＲａｖの初期化処理終了",
                                         "ウインドウを閉じようとしています",
                                         "ウインドウが破棄されようとしています",
                                         "ソフトを終了する準備が整いました",
                                         "ＣＯＭを終了... 完了",
                                     }));
    EXPECT_EQ(CountLines(log, "ＤｅＲａｖの初期化処理開始"), 1);
    EXPECT_EQ(CountLines(log, "ＤｅＲａｖの初期化処理失敗"), 0);
    EXPECT_EQ(CountLines(log, "ウインドウが破棄されようとしています"), 1);
    // The program never used the network, so its end has nothing to say.
    EXPECT_EQ(CountLines(log, "ネットワーク関連の終了処理を行います "), 0);
    RemoveTempDir(dir);
}

TEST(EngineStartup, SecondCopyRefusesToStart) {
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    // Of this process's own: the class lock is machine-wide, and other runs of
    // this test may hold theirs.
    const std::string caption = "DeRav second copy " + std::to_string(getpid());
    SECOND_PROCESS first;
    ASSERT_TRUE(SecondProcess_Start(std::u16string(caption.begin(), caption.end()), &first));
    int code = SecondProcess_RunTest("EngineChild.DISABLED_SecondCopy",
                                     {"DERAV_TEST_DIR=" + dir, "DERAV_SECOND_PROCESS_CLASS=" + caption});
    SecondProcess_Stop(&first);
    EXPECT_EQ(code, 0);
    std::vector<std::string> log = ReadLog(dir);
    EXPECT_TRUE(HasLinesInOrder(log, {
                                         "ＤｅＲａｖの初期化処理開始",
                                         // Full screen was never left: a 640 x 480 x 16 request
                                         // that the display lacks is tried again at 32 bits.
                                         "設定されている画面設定 640x480 16bit color",
                                         "対応している画面モードなし",
                                         "設定されている画面設定 640x480 32bit color",
                                         "ソフトの二重起動検査... 二重起動されています、ソフトを終了します",
                                         "ＤｅＲａｖの初期化処理失敗",
                                     }));
    EXPECT_EQ(CountLines(log, "ウインドウの作成に成功しました"), 0);
    EXPECT_EQ(CountLines(log, "ＤｅＲａｖの初期化処理終了"), 0);
    RemoveTempDir(dir);
}

// In a process of its own: one that ran the engine before is past its end,
// not before its start, and its frames answer -1.
TEST(EngineChild, DISABLED_EndAndFramesBeforeStartUp) {
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    SetAsyncLoadByDefault(5);
    EXPECT_EQ(GetAsyncLoadByDefault(), 1);
    SetAsyncLoadByDefault(0);
    EXPECT_EQ(GetAsyncLoadByDefault(), 0);
}

TEST(EngineStartup, EndAndFramesBeforeStartUpAreHarmless) {
    EXPECT_EQ(EngineChild_Run("EngineChild.DISABLED_EndAndFramesBeforeStartUp", {}), 0);
}

} // namespace engine_lifecycle_test
