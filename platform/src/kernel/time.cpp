// Clocks and dates: the performance counter and the millisecond timers read
// the monotonic clock; dates come from the real-time clock and the local zone.
#include "win/mmsystem.h"
#include "win/winbase.h"

#include <ctime>

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

// Nanoseconds on the monotonic clock, which does not jump when the wall clock is set; the counter
// and all the millisecond timers below derive from it.
int64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The two 32-bit halves join into one count of 100-ns units; high 1 and low 0 give 4294967296.
int64_t FileTimeValue(const FILETIME *ft) {
    return (int64_t)(((uint64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime);
}

void SetFileTimeValue(FILETIME *ft, int64_t value) {
    ft->dwLowDateTime = (DWORD)((uint64_t)value & 0xffffffffu);
    ft->dwHighDateTime = (DWORD)((uint64_t)value >> 32);
}

// std::tm counts years from 1900 and months from 0, SYSTEMTIME counts them whole and from 1, hence
// the two offsets.
void FillSystemTime(SYSTEMTIME *st, const std::tm &tm, int milliseconds) {
    st->wYear = (WORD)(tm.tm_year + 1900);
    st->wMonth = (WORD)(tm.tm_mon + 1);
    st->wDayOfWeek = (WORD)tm.tm_wday;
    st->wDay = (WORD)tm.tm_mday;
    st->wHour = (WORD)tm.tm_hour;
    st->wMinute = (WORD)tm.tm_min;
    st->wSecond = (WORD)tm.tm_sec;
    st->wMilliseconds = (WORD)milliseconds;
}

} // namespace

// The counter is in nanoseconds, matching the frequency of 1000000000 reported below, so the
// counter divided by the frequency gives seconds.
BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount) {
    if (!lpPerformanceCount) return FALSE;
    lpPerformanceCount->QuadPart = MonotonicNanoseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency) {
    if (!lpFrequency) return FALSE;
    lpFrequency->QuadPart = 1000000000LL;
    return TRUE;
}

// The cast keeps the low 32 bits, so this count wraps after 2^32 ms, about 49.7 days;
// GetTickCount64 keeps every bit.
DWORD GetTickCount(void) {
    return (DWORD)(MonotonicNanoseconds() / 1000000);
}
ULONGLONG GetTickCount64(void) {
    return (ULONGLONG)(MonotonicNanoseconds() / 1000000);
}

DWORD WINAPI timeGetTime(void) {
    return (DWORD)(MonotonicNanoseconds() / 1000000);
}

MMRESULT WINAPI timeGetDevCaps(TIMECAPS *ptc, UINT cbtc) {
    // Refuses a null pointer or a buffer smaller than TIMECAPS.
    if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    ptc->wPeriodMin = 1;
    ptc->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

// The monotonic clock already has a fine resolution.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) {
    // A period of 0 is refused; any other is accepted and changes nothing.
    return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}
MMRESULT WINAPI timeEndPeriod(UINT uPeriod) {
    return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

void GetLocalTime(SYSTEMTIME *lpSystemTime) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm;
    localtime_r(&ts.tv_sec, &tm);
    FillSystemTime(lpSystemTime, tm, (int)(ts.tv_nsec / 1000000));
}

void GetSystemTime(SYSTEMTIME *lpSystemTime) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    FillSystemTime(lpSystemTime, tm, (int)(ts.tv_nsec / 1000000));
}

BOOL FileTimeToLocalFileTime(const FILETIME *lpFileTime, FILETIME *lpLocalFileTime) {
    if (!lpFileTime || !lpLocalFileTime) return FALSE;
    int64_t value = FileTimeValue(lpFileTime);
    // Windows refuses times past the signed range; leave room for the zone's offset.
    if (value < 0 || value > INT64_MAX - 1000000000000LL) return FALSE;
    // The offset is looked up for this very instant, so daylight saving applies as it did at that
    // time.
    time_t seconds = (time_t)((value - kUnixEpochAsFileTime) / 10000000);
    std::tm tm;
    if (!localtime_r(&seconds, &tm)) return FALSE;
    // tm_gmtoff is the zone's offset in seconds, scaled to 100-ns units; an offset of 3600 adds
    // 36000000000.
    SetFileTimeValue(lpLocalFileTime, value + (int64_t)tm.tm_gmtoff * 10000000);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME *lpFileTime, SYSTEMTIME *lpSystemTime) {
    if (!lpFileTime || !lpSystemTime) return FALSE;
    int64_t value = FileTimeValue(lpFileTime);
    if (value < 0) return FALSE;
    int64_t sinceEpoch = value - kUnixEpochAsFileTime;
    int64_t seconds = sinceEpoch / 10000000;
    int64_t rest = sinceEpoch % 10000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder; borrowing
    // a second keeps rest within 0..9999999, so -5 units give seconds -1 and rest 9999995.
    if (rest < 0) {
        rest += 10000000;
        seconds -= 1;
    }
    time_t t = (time_t)seconds;
    std::tm tm;
    if (!gmtime_r(&t, &tm)) return FALSE;
    // rest over 10000 turns 100-ns units into milliseconds, 0 to 999.
    FillSystemTime(lpSystemTime, tm, (int)(rest / 10000));
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME *lpSystemTime, FILETIME *lpFileTime) {
    if (!lpSystemTime || !lpFileTime) return FALSE;
    // wDayOfWeek is ignored; timegm reads the fields as UTC and normalizes values out of range
    // instead of refusing them.
    std::tm tm{};
    tm.tm_year = lpSystemTime->wYear - 1900;
    tm.tm_mon = lpSystemTime->wMonth - 1;
    tm.tm_mday = lpSystemTime->wDay;
    tm.tm_hour = lpSystemTime->wHour;
    tm.tm_min = lpSystemTime->wMinute;
    tm.tm_sec = lpSystemTime->wSecond;
    time_t seconds = timegm(&tm);
    // Seconds scale to 100-ns units, shift by the gap between the epochs, and each millisecond
    // adds 10000 units.
    SetFileTimeValue(lpFileTime, (int64_t)seconds * 10000000 + kUnixEpochAsFileTime +
                                     (int64_t)lpSystemTime->wMilliseconds * 10000);
    return TRUE;
}
