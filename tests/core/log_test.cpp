// The log file's bytes for a table of texts and indents, with an injected clock.
#include "core/log.h"
#include "core/log_text.h"
#include "core/winapi.h"
#include "log_capture.h"
#include "text/log_format.h"
#include "win/fileapi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The log formats through the text part's formatter once start-up hands it over; this program does
// that when it is loaded, as the engine's start-up does.
[[maybe_unused]] const bool kLogTextInstalled = (Text_InstallLogServices(), true);

// The clock value FakeTime reports; each test sets it before opening the log or writing, so every
// stamp is known in advance.
std::atomic<DWORD> g_now{0};
DWORD WINAPI FakeTime(void) {
    return g_now.load();
}

// For its lifetime, the log's time entry point reads g_now; the destructor puts the earlier
// pointer back. The entry points are loaded before the swap, so the saved pointer is the loaded
// one.
struct InjectedClock {
    DWORD(WINAPI *saved)(void);
    InjectedClock() {
        WinAPI_LoadEntryPoints();
        saved = WinAPI.timeGetTimeFunc;
        WinAPI.timeGetTimeFunc = FakeTime;
    }
    ~InjectedClock() { WinAPI.timeGetTimeFunc = saved; }
};

// One step of a case: a write at a given clock value, or, with a null Text, one Log_IncreaseIndent
// call whose Now is never read.
struct STEP {
    const char16_t *Text; // null: raise the indent
    DWORD Now;            // the clock when the text is written
};

struct LOG_CASE {
    const char *Name;
    std::vector<STEP> Steps;
    const char16_t *Expected; // the file after the byte-order mark
};

// The step that raises the indent by one level.
const STEP kIndent = {nullptr, 0};

std::u16string Repeat(char16_t c, int n) {
    return std::u16string((size_t)n, c);
}

} // namespace

// Stamps count from the clock at Log_Open (1000), so a write at 1250 is stamped "250:". A stamp
// and the indent tabs start only a fresh line. A write that does not end in a line feed leaves the
// line open, so the next write continues it without a stamp. Once a "\r\n" appears in a text, its
// later bare line feeds stay as they are.
TEST(Log, FileBytesForTextsAndIndents) {
    // The expected line is built before the line feed is appended, so it ends in exactly one
    // "\r\n".
    std::u16string longText = Repeat(u'x', 600);
    std::u16string longExpected = u"0:" + longText + u"\r\n";
    longText += u"\n";
    const LOG_CASE cases[] = {
        {"LinesAtIndentOne", {kIndent, {u"a\nb\n", 1000}, {u"c\n", 1250}}, u"0:\ta\r\nb\r\n250:\tc\r\n"},
        {"SetUpStepContinuesTheLine",
         {{u"ＣＯＭの初期化... ", 1000}, {u"成功しました\n", 1010}},
         u"0:ＣＯＭの初期化... 成功しました\r\n"},
        {"LineFeedAfterCarriageReturnStopsTheConversion", {{u"x\r\ny\nz", 1000}}, u"0:x\r\ny\nz"},
        {"LeadingLineFeedIsConverted", {{u"\nq\n", 1003}}, u"3:\r\nq\r\n"},
        {"TwoIndentsAndStampOfLaterWrite",
         {kIndent, kIndent, {u"p\n", 1000}, {u"r\n", 1042}},
         u"0:\t\tp\r\n42:\t\tr\r\n"},
        {"LongTextIsWrittenWhole", {{longText.c_str(), 1000}}, longExpected.c_str()},
    };
    InjectedClock clock;
    for (const LOG_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        LogCapture capture;
        // Set before Log_Open, because that call fixes the time all later stamps subtract.
        g_now = 1000; // the log opens at 1000
        Log_Open();
        for (const STEP &step : c.Steps) {
            if (!step.Text) {
                Log_IncreaseIndent();
                continue;
            }
            g_now = step.Now;
            EXPECT_EQ(Log_WriteUTF16(step.Text), -1);
        }
        std::string bytes = capture.Bytes();
        // The file starts with the little-endian UTF-16 byte-order mark FF FE. Text() skips those
        // two bytes before comparing.
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ((unsigned char)bytes[0], 0xFF);
        EXPECT_EQ((unsigned char)bytes[1], 0xFE);
        EXPECT_EQ(capture.Text(), std::u16string(c.Expected));
        // Indent and MidLine live in the global LOG and LogCapture does not reset them, so without
        // this one case's indent or open line would carry into the next.
        LOG.Indent = 0;
        LOG.MidLine = 0;
    }
}

// Lines written from several threads at once come out whole: each "stamp:text" line of every thread,
// once, never two lines' pieces interleaved.
TEST(Log, LinesFromManyThreadsStayWhole) {
    // The clock is real here, so the checks below accept any stamp made of digits.
    LogCapture capture;
    Log_Open();
    const int threads = 6, lines = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; t++)
        writers.emplace_back([t] {
            for (int i = 0; i < lines; i++)
                Log_PrintfUTF16(u"writer %d line %d of a text long enough to be cut xxxxxxxxxxxxxxxxxxxx", t,
                                i);
        });
    for (std::thread &w : writers)
        w.join();
    const std::u16string text = capture.Text();
    std::set<std::u16string> seen;
    size_t start = 0, count = 0;
    // Splits on "\r\n" and checks each line for a digit stamp, a colon and a body of one writer's
    // line. Set insertion rejects duplicates, and the count of 900 (6 × 150) then shows that no
    // line was lost.
    while (start < text.size()) {
        const size_t end = text.find(u"\r\n", start);
        ASSERT_NE(end, std::u16string::npos) << "a line without its end";
        const std::u16string line = text.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(u':');
        ASSERT_NE(colon, std::u16string::npos);
        for (size_t i = 0; i < colon; i++)
            ASSERT_TRUE(line[i] >= u'0' && line[i] <= u'9') << "a stamp of digits";
        const std::u16string body = line.substr(colon + 1);
        ASSERT_EQ(body.rfind(u"writer ", 0), 0u);
        ASSERT_NE(body.find(u" of a text long enough to be cut xxxxxxxxxxxxxxxxxxxx"), std::u16string::npos);
        EXPECT_TRUE(seen.insert(body).second) << "twice";
        count++;
    }
    EXPECT_EQ(count, (size_t)(threads * lines));
    // Each writer's first and last line must be present, with its exact numbers.
    for (int t = 0; t < threads; t++)
        for (int i : {0, lines - 1}) {
            std::string want = "writer " + std::to_string(t) + " line " + std::to_string(i) + " of";
            EXPECT_TRUE(seen.count(std::u16string(want.begin(), want.end()) +
                                   u" a text long enough to be cut xxxxxxxxxxxxxxxxxxxx"));
        }
}

// Lowering the indent at 0 leaves it at 0. Both printf forms end the line with "\r\n" although
// neither format has one. The clock stays at the open time, so both stamps are 0.
TEST(Log, PrintfAppendsALineEndAndDecreaseStopsAtZero) {
    InjectedClock clock;
    LogCapture capture;
    g_now = 500;
    Log_Open();
    Log_DecreaseIndent();
    EXPECT_EQ(LOG.Indent, 0);
    EXPECT_EQ(Log_PrintfUTF16(u"%sハンドル %d", u"Graph", 7), -1);
    EXPECT_EQ(Log_PrintfShiftJIS("%s %d", "abc", 12), -1);
    EXPECT_EQ(capture.Text(), u"0:Graphハンドル 7\r\n0:abc 12\r\n");
}

namespace {
// Counts CountingFormatUTF16 calls; only the "counted" line is formatted through it, so the test
// expects 1.
int g_formatCalls = 0;
// Writes "#" when the buffer holds more than two units, whatever the format, and reports a length
// of 1.
int CountingFormatUTF16(char16_t *buffer, int count, const char16_t *, va_list) {
    g_formatCalls++;
    if (count > 2) buffer[0] = u'#', buffer[1] = 0;
    return 1;
}
// Copies at most bufferBytes/2 - 1 units, then a terminator, and returns the bytes written
// including it. For example, "ab" into 16 bytes returns 6.
int CopyUTF16(const void *text, int, char16_t *buffer, int bufferBytes) {
    int n = 0;
    for (const char16_t *s = static_cast<const char16_t *>(text); *s && n < bufferBytes / 2 - 1; s++)
        buffer[n++] = *s;
    buffer[n] = 0;
    return (n + 1) * 2;
}
} // namespace

// Core formats through what start-up installs (it cannot include the formatter); before that, or with
// the services taken away, a line keeps its format text and only ASCII of other formats converts.
TEST(Log, FormatsThroughTheInstalledTextServices) {
    InjectedClock clock;
    LogCapture capture;
    g_now = 500;
    Log_Open();
    // With no services, "plain %d" is written as its format text. In the Shift_JIS text each of
    // the two non-ASCII bytes becomes U+FFFD, while 'a' and 'b' convert.
    Log_SetTextServices(nullptr);
    Log_PrintfUTF16(u"plain %d", 3);
    Log_WriteShiftJIS("a\x82\xa0"
                      "b\n");
    // Positional members: the UTF-16 formatter, a null second member, then the converter.
    const LOG_TEXT_SERVICES counting = {CountingFormatUTF16, nullptr, CopyUTF16};
    Log_SetTextServices(&counting);
    Log_PrintfUTF16(u"counted %d", 4);
    // Restores the real formatter, so the last line reads "full 5" and later tests format
    // normally.
    Text_InstallLogServices();
    Log_PrintfUTF16(u"full %d", 5);
    EXPECT_EQ(g_formatCalls, 1);
    EXPECT_EQ(capture.Text(), u"0:plain %d\r\n0:a\uFFFD\uFFFDb\r\n0:#\r\n0:full 5\r\n");
}

// Output is switched off before anything opens the log, so no file appears even though the writes
// return -1. Output is switched back on at the end because the setting is global.
TEST(Log, OffWritesNothingAndCreatesNoFile) {
    LogCapture capture;
    SetLogFileOutput(0);
    EXPECT_EQ(Log_PrintfUTF16(u"nothing %d", 1), -1);
    EXPECT_EQ(Log_WriteUTF16(u"nothing\n"), -1);
    EXPECT_FALSE(capture.Exists());
    SetLogFileOutput(1);
}

// Log_Open is never called: LogCapture cleared Opened, so the first write opens the file itself
// and truncates the stale contents written just before.
TEST(Log, OpeningReplacesTheFileOfAnEarlierRun) {
    LogCapture capture;
    {
        std::FILE *old = std::fopen(capture.Path().c_str(), "wb");
        std::fputs("stale contents", old);
        std::fclose(old);
    }
    Log_WriteUTF16(u"new\n");
    std::u16string text = capture.Text();
    EXPECT_EQ(text.find(u"stale"), std::u16string::npos);
    EXPECT_NE(text.find(u":new\r\n"), std::u16string::npos);
}

namespace {
// Copies the directory with its terminator (sizeof counts the terminator) when the buffer is large
// enough, and returns -1 otherwise.
int DirectoryFromStartUp(DR_WCHAR *buffer, int bufferBytes) {
    const char16_t kDirectory[] = u"Z:\\from\\start-up";
    if (bufferBytes < (int)sizeof kDirectory) return -1;
    for (size_t i = 0; i < sizeof kDirectory / 2; i++)
        buffer[i] = kDirectory[i];
    return 0;
}
int RefusingDirectory(DR_WCHAR *, int) {
    return -1;
}
} // namespace

// Without a log directory the log sits in the working directory that start-up
// hands over; without one (or when it fails) in the process's own.
TEST(Log, PathFollowsTheDirectoryStartUpGives) {
    // An empty log directory makes Log_GetFilePath ask Log_CurrentDirectoryFunction instead.
    LOG.LogDirectory[0] = 0;
    DR_WCHAR path[1536];

    Log_CurrentDirectoryFunction = DirectoryFromStartUp;
    ASSERT_EQ(Log_GetFilePath(path, sizeof path), 0);
    EXPECT_EQ(std::u16string(path), std::u16string(u"Z:\\from\\start-up\\Log.txt"));

    DR_WCHAR process[1024];
    ASSERT_GT(GetCurrentDirectoryW(1024, process), 0u);
    // A refusing function and a null one give the same result: the process directory from
    // GetCurrentDirectoryW. A backslash is added only when that directory does not already end in
    // one, as a drive root does.
    for (auto function : {RefusingDirectory, (int (*)(DR_WCHAR *, int)) nullptr}) {
        Log_CurrentDirectoryFunction = function;
        ASSERT_EQ(Log_GetFilePath(path, sizeof path), 0);
        std::u16string expected = process;
        if (expected.back() != u'\\') expected += u'\\';
        EXPECT_EQ(std::u16string(path), expected + u"Log.txt");
    }
}
