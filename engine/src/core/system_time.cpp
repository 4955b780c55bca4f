/*
 * Reads local dates and the system clocks, names the Windows version and probes the processor,
 * then logs a summary of these at start-up. Time goes through the multimedia timer loaded into
 * WinAPI, or through the performance counter when SYSTEMINFO says to use it. Within this file only
 * System_OutputSystemInfo writes SYSTEMINFO, storing the processor count, the OS code and whether
 * MMX is present. The version naming uses WinAPI's optional function pointers only when they are
 * non-null.
 */
#include "core/system_time.h"
#include "core/log.h"
#include "core/winapi.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

SYSTEMINFO_STATE SYSTEMINFO;

namespace {

int System_DateTimeOf(const SYSTEMTIME &st, LOCAL_DATE_TIME *out) {
    out->Year = st.wYear;
    out->Mon = st.wMonth;
    out->Day = st.wDay;
    out->Hour = st.wHour;
    out->Min = st.wMinute;
    out->Sec = st.wSecond;
    return 0;
}

} // namespace

int GetLocalDateTime(LOCAL_DATE_TIME *out) {
    if (!out) return -1;
    SYSTEMTIME st;
    GetLocalTime(&st);
    return System_DateTimeOf(st, out);
}

int System_FileTimeToLocalDateTime(const FILETIME *fileTime, LOCAL_DATE_TIME *out) {
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(fileTime, &local) || !FileTimeToSystemTime(&local, &st)) {
        // On a failed conversion the output is zeroed instead of keeping stale fields.
        std::memset(out, 0, sizeof *out);
        return -1;
    }
    return System_DateTimeOf(st, out);
}

int GetMillisecondCount(void) {
    if (!WinAPI_EnsureTimerLoaded() || !WinAPI.timeGetTimeFunc) return -1;
    // Masked to 31 bits so the count stays non-negative: a raw 0x80000010 gives 16, which leaves
    // -1 to mean that no timer is available.
    return (int)(WinAPI.timeGetTimeFunc() & 0x7fffffffu);
}

uint64_t System_CounterToMicroseconds(uint64_t counter, uint64_t frequency) {
    if (frequency == 0) return 0;
    // The 128-bit product keeps counter * 1000000 exact past 2^64; at 10 MHz a counter of
    // 3,000,000,000 gives 300,000,000 microseconds.
    unsigned __int128 product = (unsigned __int128)counter * 1000000u;
    return (uint64_t)(product / frequency);
}

uint64_t GetMicrosecondCount(void) {
    if (SYSTEMINFO.UsePerformanceCounter) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return System_CounterToMicroseconds((uint64_t)counter.QuadPart,
                                            (uint64_t)SYSTEMINFO.PerformanceFrequency);
    }
    if (WinAPI_EnsureTimerLoaded() && WinAPI.timeGetTimeFunc)
        return (uint64_t)WinAPI.timeGetTimeFunc() * 1000u;
    return (uint64_t)-1;
}

namespace {

void CopyText(DR_WCHAR *out, int units, const char16_t *text) {
    int i = 0;
    // Copies at most units - 1 characters and always terminates, so units must be at least 1.
    for (; text[i] && i < units - 1; i++)
        out[i] = text[i];
    out[i] = 0;
}

void AppendText(DR_WCHAR *out, int units, const char16_t *text) {
    int length = 0;
    while (out[length])
        length++;
    // Appends within the same total size: with 7 of 64 units used, 57 remain for the suffix and
    // its terminator.
    CopyText(out + length, units - length, text);
}

} // namespace

int System_NameOSVersion(DR_WCHAR *name, int nameUnits, int *code, int *build, DR_WCHAR *service,
                         int serviceUnits) {
    OSVERSIONINFOW info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExW(&info);
    // The version text is appended right after this prefix with no space, giving names such as
    // WindowsXP or Windows8.1.
    CopyText(name, nameUnits, u"Windows");
    CopyText(service, serviceUnits, info.szCSDVersion);
    *build = (int)info.dwBuildNumber;
    const char16_t *text = u"";
    *code = 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32s) {
        text = u"3.1";
        *code = 0;
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (info.dwMinorVersion == 0) {
            *code = 1;
            // On the 95/98/Me line the first letter of the service string marks the OSR2 and
            // Second Edition releases.
            text = info.szCSDVersion[0] == u'C' ? u"95OSR2" : u"95";
        } else if (info.dwMinorVersion == 10) {
            *code = 2;
            text = info.szCSDVersion[0] == u'A' ? u"98SE" : u"98";
        } else {
            *code = 3;
            text = u"Me";
        }
    } else if (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2) {
        // The reported version may be older than the system's.
        if (WinAPI.RtlGetVersionFunc) {
            // RtlGetVersion reports the running system's own version, so its build and service
            // string replace those from GetVersionExW.
            RTL_OSVERSIONINFOW real;
            std::memset(&real, 0, sizeof real);
            real.dwOSVersionInfoSize = sizeof real;
            WinAPI.RtlGetVersionFunc(&real);
            static const char16_t *const kSix[] = {u"Vista", u"7", u"8", u"8.1", u"10"};
            static const int kSixCodes[] = {0x108, 0x109, 0x10A, 0x10B, 0x10C};
            // kSix is indexed by minor versions 0 to 4, so 6.4 is named 10 just as 10.0 is.
            if (real.dwMajorVersion == 6 && real.dwMinorVersion <= 4) {
                text = kSix[real.dwMinorVersion];
                *code = kSixCodes[real.dwMinorVersion];
            } else if (real.dwMajorVersion == 10 && real.dwMinorVersion == 0) {
                text = u"10";
                *code = 0x10C;
            } else {
                text = u"10 After";
                *code = 0x10C;
            }
            *build = (int)real.dwBuildNumber;
            CopyText(service, serviceUnits, real.szCSDVersion);
        } else if (WinAPI.VerifyVersionInfoWFunc && WinAPI.VerSetConditionMaskFunc) {
            // Each test asks whether the running system compares to major.minor by the given
            // condition; the chain tries the newest first and settles on 8 when none pass, and
            // build becomes -1 because this path learns no build number.
            auto test = [](DWORD major, DWORD minor, BYTE condition) {
                OSVERSIONINFOEXW query;
                std::memset(&query, 0, sizeof query);
                query.dwOSVersionInfoSize = sizeof query;
                query.dwMajorVersion = major;
                query.dwMinorVersion = minor;
                ULONGLONG mask = WinAPI.VerSetConditionMaskFunc(0, VER_MAJORVERSION, condition);
                mask = WinAPI.VerSetConditionMaskFunc(mask, VER_MINORVERSION, condition);
                return WinAPI.VerifyVersionInfoWFunc(&query, VER_MAJORVERSION | VER_MINORVERSION, mask) !=
                       FALSE;
            };
            if (test(10, 0, VER_GREATER))
                text = u"10 After", *code = 0x10C;
            else if (test(10, 0, VER_GREATER_EQUAL) || test(6, 4, VER_GREATER_EQUAL))
                text = u"10", *code = 0x10C;
            else if (test(6, 3, VER_GREATER_EQUAL))
                text = u"8.1", *code = 0x10B;
            else
                text = u"8", *code = 0x10A;
            *build = -1;
        } else {
            // With neither function present the reported minor version is used as is, so anything
            // above 6.2 reads as 8.1.
            text = info.dwMinorVersion == 2 ? u"8" : u"8.1";
            *code = info.dwMinorVersion == 2 ? 0x10A : 0x10B;
        }
    } else {
        struct ROW {
            DWORD Major, Minor;
            const char16_t *Text;
            int Code;
        };
        static const ROW kRows[] = {
            {3, 51, u"NT 3.51", 0x104}, {4, 0, u"4.0", 0x105}, {5, 0, u"2000", 0x106}, {5, 1, u"XP", 0x107},
            {6, 0, u"Vista", 0x108},    {6, 1, u"7", 0x109},   {10, 0, u"10", 0x10C}};
        *code = 0x10C;
        text = u"10 After";
        for (const ROW &row : kRows) {
            // Major 3 matches any minor version; a system that fits no row, such as 10.1, keeps 10
            // After.
            if (info.dwMajorVersion == row.Major && (row.Major == 3 || info.dwMinorVersion == row.Minor)) {
                text = row.Text;
                *code = row.Code;
                break;
            }
        }
    }
    AppendText(name, nameUnits, text);
    return 0;
}

int System_GetProcessorLevel(void) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // Leaf 1's EDX bits are checked in order, 23 for MMX, 25 for SSE and 26 for SSE2, so a missing
    // bit caps the level even when later bits are set; level 2 is never returned.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 1;
    if (!(d & (1u << 23))) return 1;
    if (!(d & (1u << 25))) return 3;
    if (!(d & (1u << 26))) return 4;
    return 5;
#else
    return 0;
#endif
}

void System_OutputSystemInfo(void) {
    Log_WriteUTF16(u"システムの情報を出力します\n");
    Log_IncreaseIndent();
    Log_PrintfUTF16(u"ＤｅＲａｖ Ver%s", u"1.00");

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    SYSTEMINFO.ProcessorCount = (int)info.dwNumberOfProcessors;
    Log_PrintfUTF16(u"論理プロセッサの数 : %d", SYSTEMINFO.ProcessorCount);

    Log_WriteUTF16(u"ＯＳ  ");
    DR_WCHAR name[64], service[128];
    int code, build;
    System_NameOSVersion(name, 64, &code, &build, service, 128);
    SYSTEMINFO.OSVersionCode = code;
    if (build >= 0)
        Log_PrintfUTF16(u"%s ( Build %d %s )", name, build, service);
    else
        Log_PrintfUTF16(u"%s", name);

    if (WinAPI.timeGetDevCapsFunc && WinAPI.timeBeginPeriodFunc) {
        TIMECAPS caps;
        // Requests the timer's finest period, which also sharpens the 100 ms wait used below for
        // the clock measurement.
        if (WinAPI.timeGetDevCapsFunc(&caps, sizeof caps) == TIMERR_NOERROR)
            WinAPI.timeBeginPeriodFunc(caps.wPeriodMin);
    }

    int level = System_GetProcessorLevel();
#if defined(__x86_64__) || defined(__i386__)
    char vendor[13] = {0};
    char brand[49] = {0};
    bool hasTSC = false;
    if (level > 0) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __get_cpuid(0, &a, &b, &c, &d);
        // Leaf 0 gives the vendor text in EBX, EDX, ECX order, hence the copies in that order.
        std::memcpy(vendor, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
        __get_cpuid(1, &a, &b, &c, &d);
        hasTSC = (d & (1u << 4)) != 0;
        // The brand string needs extended leaves up to 0x80000004; its 48 bytes leave brand's last
        // byte as the terminator.
        if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
            unsigned *words = (unsigned *)brand;
            for (unsigned i = 0; i < 3; i++)
                __get_cpuid(0x80000002 + i, &words[i * 4], &words[i * 4 + 1], &words[i * 4 + 2],
                            &words[i * 4 + 3]);
        }
    }
    // The measure busy-waits a tenth of a second for one log line: with the
    // log off nobody reads it, and the program's start is that much later.
    if (hasTSC && !LOG.OutputOff) {
        int start = GetMillisecondCount();
        uint64_t t0 = __rdtsc();
        while (GetMillisecondCount() - start < 100) {
        }
        uint64_t t1 = __rdtsc();
        // Ticks over 100 ms divided by 100000 give ticks per microsecond, that is MHz: 300,000,000
        // ticks gives 3000, logged as 3.00 GHz.
        int mhz = (int)((double)(t1 - t0) / 100000.0);
        Log_PrintfUTF16(u"現時点のＣＰＵ動作速度：大体%.2fGHz", (double)mhz / 1000.0);
    }
#endif
    if (level == 0) Log_WriteUTF16(u"ＣＰＵＩＤ命令は使えません\n");
    if (level == 1) Log_WriteUTF16(u"ＭＭＸは使えません\n");
    if (level >= 3) Log_WriteUTF16(u"ＭＭＸ命令を使用します\n");
    if (level >= 4) Log_WriteUTF16(u"ＳＳＥ命令が使用可能です\n");
    if (level >= 5) Log_WriteUTF16(u"ＳＳＥ２命令が使用可能です\n");
    SYSTEMINFO.MMXAvailable = level >= 3 ? 1 : 0;
#if defined(__x86_64__) || defined(__i386__)
    if (level > 0) {
        Log_WriteUTF16(u"ＣＰＵベンダ：");
        for (int i = 0; i < 3; i++) {
            // Each 4-byte piece gets its own terminated buffer for the narrow writer.
            char piece[5] = {vendor[i * 4], vendor[i * 4 + 1], vendor[i * 4 + 2], vendor[i * 4 + 3], 0};
            Log_WriteShiftJIS(piece);
        }
        Log_WriteUTF16(u"\n");
        if (brand[0]) // "ＣＰＵ名：%s" in code page 932, the narrow writer's format.
            Log_PrintfShiftJIS("\x82\x62\x82\x6f\x82\x74\x96\xbc\x81\x46%s", brand);
    }
#endif
    Log_DecreaseIndent();
}
