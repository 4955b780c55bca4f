// Clocks, system facts, the table of run-time system functions and the heap's
// dump lines.
#include "core/async_load.h"
#include "core/heap.h"
#include "core/memory.h"
#include "core/system_time.h"
#include "core/winapi.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace system_test {

namespace {

// FakeTime returns whatever the test last stored in g_now, so each check sets the timer reading
// exactly.
std::atomic<DWORD> g_now{0};
DWORD WINAPI FakeTime(void) {
    return g_now.load();
}

// FakeRtlGetVersion copies g_version out and reports success with 0, so each case decides the
// version the naming code sees.
RTL_OSVERSIONINFOW g_version;
LONG WINAPI FakeRtlGetVersion(RTL_OSVERSIONINFOW *info) {
    *info = g_version;
    return 0;
}

} // namespace

TEST(Clock, MillisecondsDropBit31AndMicrosecondsScale) {
    WinAPI_LoadEntryPoints();
    // The real entry point is saved and put back at the end, so later tests see the loaded timer
    // again.
    auto saved = WinAPI.timeGetTimeFunc;
    WinAPI.timeGetTimeFunc = FakeTime;
    // 0x80000005 has bit 31 set; GetMillisecondCount drops it and leaves 5, so the count stays a
    // non-negative int.
    g_now = 0x80000005u;
    EXPECT_EQ(GetMillisecondCount(), 5);
    g_now = 0x7fffffffu;
    EXPECT_EQ(GetMillisecondCount(), 0x7fffffff);
    int savedUse = SYSTEMINFO.UsePerformanceCounter;
    SYSTEMINFO.UsePerformanceCounter = 0;
    // With the performance counter off, the microsecond count is the timer reading times 1000, and
    // unlike the millisecond count it keeps bit 31: 0xfffffff0 gives 0xfffffff0 * 1000.
    g_now = 0xfffffff0u;
    EXPECT_EQ(GetMicrosecondCount(), 0xfffffff0ull * 1000) << "all 32 bits of the timer";
    SYSTEMINFO.UsePerformanceCounter = savedUse;
    WinAPI.timeGetTimeFunc = saved;
    // 25000000 ticks at 10000000 a second are 2.5 s, that is 2500000 microseconds.
    EXPECT_EQ(System_CounterToMicroseconds(25000000, 10000000), 2500000u);
    // No overflow where counter x 10^6 passes 64 bits.
    EXPECT_EQ(System_CounterToMicroseconds(0x0100000000000000ull, 1000000000), 0x0100000000000000ull / 1000);
}

TEST(WinAPITable, LoadsOnceAndFreesTheListedLibraries) {
    WinAPI_LoadEntryPoints();
    HMODULE winmm = WinAPI.WinMMDLL;
    ASSERT_NE(winmm, nullptr);
    EXPECT_NE(WinAPI.timeGetTimeFunc, nullptr);
    EXPECT_NE(WinAPI.CoCreateInstanceFunc, nullptr);
    EXPECT_EQ(WinAPI.DwmapiDLL, nullptr) << "absent libraries stay null";
    EXPECT_EQ(WinAPI.DwmEnableCompositionFunc, nullptr);
    EXPECT_EQ(WinAPI.timeSetEventFunc, nullptr) << "absent entry points stay null";
    // Putting FakeTime into the table before the second load shows that loading again leaves
    // entries that are already filled alone.
    auto own = WinAPI.timeGetTimeFunc = FakeTime; // a second load keeps what is loaded
    WinAPI_LoadEntryPoints();
    EXPECT_EQ(WinAPI.timeGetTimeFunc, own);
    // Freeing clears the listed libraries and their entry points, while ntdll and RtlGetVersion
    // remain.
    WinAPI_FreeEntryPoints();
    EXPECT_EQ(WinAPI.WinMMDLL, nullptr);
    EXPECT_EQ(WinAPI.timeGetTimeFunc, nullptr);
    EXPECT_EQ(WinAPI.Ole32DLL, nullptr);
    EXPECT_NE(WinAPI.NtDllDLL, nullptr) << "ntdll stays loaded";
    EXPECT_NE(WinAPI.RtlGetVersionFunc, nullptr);
    // GetMillisecondCount loads the table itself when the timer entry is empty, so WinMMDLL is set
    // again afterwards.
    EXPECT_GE(GetMillisecondCount(), 0) << "the millisecond counter loads the table again";
    EXPECT_NE(WinAPI.WinMMDLL, nullptr);
}

TEST(SystemInfo, NamesTheSystemFromItsVersion) {
    WinAPI_LoadEntryPoints();
    auto saved = WinAPI.RtlGetVersionFunc;
    WinAPI.RtlGetVersionFunc = FakeRtlGetVersion;
    // Each case gives a version triple and the name, code and build that System_NameOSVersion must
    // report; 6.4 is named like 10.0, and 10.1 gets the suffix " After".
    const struct {
        DWORD Major, Minor, Build;
        const char16_t *Name;
        int Code;
    } cases[] = {
        {10, 0, 19045, u"Windows10", 0x10C},   {6, 3, 9600, u"Windows8.1", 0x10B},
        {6, 1, 7601, u"Windows7", 0x109},      {6, 4, 9841, u"Windows10", 0x10C},
        {10, 1, 1, u"Windows10 After", 0x10C},
    };
    for (const auto &c : cases) {
        g_version = {};
        g_version.dwMajorVersion = c.Major;
        g_version.dwMinorVersion = c.Minor;
        g_version.dwBuildNumber = c.Build;
        // The sizes passed with the buffers are their lengths in characters, 64 and 128.
        DR_WCHAR name[64], service[128];
        int code = 0, build = 0;
        System_NameOSVersion(name, 64, &code, &build, service, 128);
        EXPECT_EQ(std::u16string(name), c.Name);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(build, (int)c.Build);
    }
    // Without RtlGetVersion the version checks of kernel32 decide (the
    // stand-in is 10.0); the build number is then unknown.
    WinAPI.RtlGetVersionFunc = nullptr;
    DR_WCHAR name[64], service[128];
    int code = 0, build = 0;
    System_NameOSVersion(name, 64, &code, &build, service, 128);
    EXPECT_EQ(std::u16string(name), u"Windows10");
    EXPECT_EQ(code, 0x10C);
    EXPECT_EQ(build, -1);
    WinAPI.RtlGetVersionFunc = saved;
}

TEST(SystemInfo, LogsTheFactsAndRecordsThem) {
    WinAPI_LoadEntryPoints();
    LogCapture capture;
    System_OutputSystemInfo();
    std::u16string text = capture.Text();
    EXPECT_NE(text.find(u"システムの情報を出力します\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"ＤｅＲａｖ Ver1.00\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"ＯＳ  Windows10 ( Build 19045  )\r\n"), std::u16string::npos) << "one line";
    // System_OutputSystemInfo also stores what it logs in SYSTEMINFO, so the processor count and
    // version code are checked there.
    EXPECT_GE(SYSTEMINFO.ProcessorCount, 1);
    EXPECT_EQ(SYSTEMINFO.OSVersionCode, 0x10C);
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2: the three lines in this order.
    size_t mmx = text.find(u"ＭＭＸ命令を使用します"), sse = text.find(u"ＳＳＥ命令が使用可能です"),
           sse2 = text.find(u"ＳＳＥ２命令が使用可能です");
    ASSERT_NE(sse2, std::u16string::npos);
    EXPECT_LT(mmx, sse);
    EXPECT_LT(sse, sse2);
    EXPECT_EQ(SYSTEMINFO.MMXAvailable, 1);
    EXPECT_NE(text.find(u"\tＣＰＵベンダ："), std::u16string::npos);
    // The clock is measured for the log, so whenever the log is on.
    EXPECT_NE(text.find(u"現時点のＣＰＵ動作速度：大体"), std::u16string::npos);
#endif
    // An indent back at 0 shows that each section indented while logging was closed again.
    EXPECT_EQ(LOG.Indent, 0);
}

TEST(HeapDump, LineAndTotalsFormat) {
    LogCapture capture;
    // The file name and line passed here are what the dump line shows; the bytes 0 to 19 make the
    // data field read 00 to 0f for the first 16.
    unsigned char *p = (unsigned char *)Memory_Alloc(20, "core/dump_test.cpp", 77);
    for (int i = 0; i < 20; i++)
        p[i] = (unsigned char)i;
    // Heap_DumpTag writes the line for this one block; Memory_DumpAlloc then writes the dump
    // header and the totals.
    Heap_DumpTag(p, 0);
    Memory_DumpAlloc();
    // The block is freed only after both dumps, so the dump line still finds it.
    Memory_Free(p);
    std::u16string text = capture.Text();
    // The name keeps the file's last 17 characters; 192 / 1024 = 0.1875
    // is an exact half, which goes to the even digit.
    EXPECT_NE(
        text.find(u"(     0.188kb)  user size:        20(     0.020kb)  time:00000  file:ore/dump_test.cpp  "
                  u"         line:77      ID:"),
        std::u16string::npos);
    EXPECT_NE(text.find(u"  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]\r\n"),
              std::u16string::npos);
    EXPECT_NE(text.find(u"Alloc memory dump\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"\tTotal size:"), std::u16string::npos);
    EXPECT_NE(text.find(u"kb)  Alloc num:"), std::u16string::npos);
}

TEST(HeapDump, FailedAllocationWritesTheDump) {
    LogCapture capture;
    // A zero-byte request returns null and, being a failed allocation, writes the allocation dump
    // to the log.
    EXPECT_EQ(Memory_Alloc(0, "zero.cpp", 1), nullptr);
    std::u16string text = capture.Text();
    size_t dump = text.find(u"Alloc memory dump\r\n");
    ASSERT_NE(dump, std::u16string::npos);
    // Searching from the header's position ties the count to this dump and not to earlier text.
    EXPECT_NE(text.find(u"Alloc num:", dump), std::u16string::npos);
}

} // namespace system_test
