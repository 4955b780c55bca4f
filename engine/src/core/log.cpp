/*
 * Writes the engine's text log. Each Log_Write builds a whole line in a standard vector under one
 * recursive lock. When the previous write ended a line, it puts a millisecond stamp and TAB indent
 * in front. It turns bare line feeds into CR LF, then appends the line to the log file, which is
 * opened and closed for each write and mirrored to the debugger output. Log_Open, which the first
 * write calls when the log is not open, recreates the file with a byte-order mark and starts the
 * clock. The printf writers format through the installed text services into a fixed buffer, add a
 * line feed, and convert UTF-16 or Shift-JIS text before it reaches Log_Write.
 */
#include "core/log.h"
#include "core/log_text.h"
#include "core/memory.h"
#include "core/system_time.h"
#include "core/winapi.h"
#include "win/fileapi.h"

#include <mutex>
#include <vector>

// All log state; zero-initialised, so the log starts closed, with output on and no directory or
// file name.
LOG_STATE LOG = {};
int (*Log_CurrentDirectoryFunction)(DR_WCHAR *buffer, int bufferBytes) = nullptr;

namespace {

// Lines from several threads (workers, the sound thread) would otherwise
// interleave inside one line and race on the stamp and indent state. The
// line is built in standard-library storage so that this lock is never held
// while the engine's allocator lock is wanted (the allocator logs under its
// own lock).
std::recursive_mutex &LogLock() {
    // Recursive because Log_Write takes it and then calls Log_Open, which takes it again; as a
    // function-local static it is built on first use.
    static std::recursive_mutex lock;
    return lock;
}

int Length16(const char16_t *text) {
    int n = 0;
    while (text[n])
        n++;
    return n;
}

void Append(std::vector<char16_t> &line, const char16_t *text) {
    for (; *text; text++)
        line.push_back(*text);
}

// Converts text of a format into UTF-16 and writes it. Short texts use a
// stack buffer; longer ones a heap block of twice the units.
int WriteConverted(const void *text, int units, int from) {
    char16_t stack[512];
    char16_t *buffer = stack;
    int bufferUnits = 512;
    // Leaves 16 units of headroom beyond the text; past 512 the heap buffer gets twice that, e.g.
    // 600 units gives 1232 units, or 2464 bytes.
    if (units + 16 > 512) {
        bufferUnits = (units + 16) * 2;
        buffer = (char16_t *)DR_ALLOC((size_t)bufferUnits * 2);
        if (!buffer) return -1;
    }
    // Keeps the buffer a valid empty string if the conversion writes nothing.
    buffer[0] = 0;
    // The size is given in bytes, hence bufferUnits * 2.
    Log_ConvertToUTF16(text, from, buffer, bufferUnits * 2);
    int result = Log_Write(buffer);
    if (buffer != stack) DR_FREE(buffer);
    return result;
}

} // namespace

// A zero flag turns output off; every writer then returns -1 at once, and Log_Open does nothing.
int SetLogFileOutput(int flag) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    LOG.OutputOff = flag == 0 ? 1 : 0;
    return 0;
}

int Log_GetFilePath(DR_WCHAR *buffer, int bufferBytes) {
    // bufferBytes counts bytes, two per UTF-16 unit.
    int units = bufferBytes / 2;
    if (units <= 0) return -1;
    std::vector<char16_t> path;
    if (LOG.LogDirectory[0]) {
        Append(path, LOG.LogDirectory);
    } else {
        char16_t directory[1536];
        // sizeof directory is its size in bytes (3072), matching the hook's byte count; a missing
        // hook or a failure falls back to the Windows current directory.
        if (!Log_CurrentDirectoryFunction ||
            Log_CurrentDirectoryFunction(directory, (int)sizeof directory) < 0) {
            DWORD units = GetCurrentDirectoryW(1536, directory);
            // 0 means failure, and 1536 or more means the directory did not fit, so either leaves
            // an empty directory and the file name stands alone.
            if (units == 0 || units >= 1536) directory[0] = 0;
        }
        // Terminates even a hook result that filled the whole buffer.
        directory[1535] = 0;
        Append(path, directory);
    }
    // E.g. Game becomes Game\Log.txt; an empty directory adds no separator and gives a bare
    // relative name.
    if (!path.empty() && path.back() != u'\\') path.push_back(u'\\');
    Append(path, LOG.FileName[0] ? LOG.FileName : u"Log.txt");
    // The terminator needs one more unit; a path that is too long yields an empty string and -1,
    // not a cut path.
    if ((int)path.size() + 1 > units) {
        buffer[0] = 0;
        return -1;
    }
    for (size_t i = 0; i < path.size(); i++)
        buffer[i] = path[i];
    buffer[path.size()] = 0;
    return 0;
}

int Log_CreateFile(const DR_WCHAR *path) {
    // Delete followed by CREATE_NEW starts each run with an empty file; the function returns 0
    // whether or not the file could be created.
    DeleteFileW(path);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // FF FE is the little-endian UTF-16 byte-order mark; the lines appended later carry no mark.
    static const unsigned char kBOM[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file, kBOM, 2, &written, nullptr);
    CloseHandle(file);
    return 0;
}

int Log_AppendToFile(const DR_WCHAR *path, const DR_WCHAR *text) {
    if (!WinAPI_EnsureTimerLoaded()) return -1;
    // Opened for each line and closed below, so no handle is held between writes; share mode 0
    // excludes other openers only during the write.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        SetFilePointer(file, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, text, (DWORD)Length16(text) * 2, &written, nullptr);
    }
    // Mirrored to the debugger even when the file could not be opened.
    OutputDebugStringW(text);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}

int Log_Open(void) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    // Opening twice does nothing; while output is off, the file is neither created nor cleared.
    if (LOG.Opened || LOG.OutputOff) return 0;
    const char16_t kName[] = u"Log.txt";
    // Resets the file name to Log.txt on each open, copying 8 units including the terminator.
    for (size_t i = 0; i < sizeof kName / 2; i++)
        LOG.FileName[i] = kName[i];
    DR_WCHAR path[1536];
    Log_GetFilePath(path, sizeof path);
    Log_CreateFile(path);
    LOG.Indent = 0;
    LOG.MidLine = 0;
    // Stamps count from this moment.
    LOG.StartTime = GetMillisecondCount();
    LOG.Opened = 1;
    return 0;
}

int Log_Write(const DR_WCHAR *text) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (LOG.OutputOff) return -1;
    if (!LOG.Opened && Log_Open() < 0) return -1;
    if (!text) return -1;
    int length = Length16(text);
    std::vector<char16_t> line;
    // Room for the indent, the stamp and a CR before every character, so push_back rarely has to
    // grow the vector.
    line.reserve((size_t)LOG.Indent + 2 * ((size_t)length + 8) + 1);
    // Stamp and indent go only at the start of a line; a write that continues an unfinished line
    // adds neither.
    if (!LOG.MidLine) {
        char16_t stamp[16];
        int ms = GetMillisecondCount() - LOG.StartTime;
        int n = 0;
        char digits[12];
        // ms is negative if the millisecond counter wrapped since opening; negating in long long
        // keeps INT_MIN representable. E.g. 1234 ms gives "1234:" followed by Indent TABs.
        unsigned value = ms < 0 ? (unsigned)-(long long)ms : (unsigned)ms;
        do
            digits[n++] = (char)('0' + value % 10), value /= 10;
        while (value);
        int k = 0;
        if (ms < 0) stamp[k++] = u'-';
        while (n)
            stamp[k++] = (char16_t)digits[--n];
        stamp[k++] = u':';
        stamp[k] = 0;
        Append(line, stamp);
        for (int i = 0; i < LOG.Indent; i++)
            line.push_back(u'\t');
    }
    // Line feeds become CR LF until the first one that already has its CR;
    // from there the text is copied as it stands.
    int i = 0;
    for (; i < length; i++) {
        if (text[i] == u'\n') {
            // E.g. a\nb\r\nc\nd becomes a\r\nb\r\nc\nd: the line feed after the first CR LF is
            // copied bare.
            if (i > 0 && text[i - 1] == u'\r') break;
            line.push_back(u'\r');
        }
        line.push_back(text[i]);
    }
    for (; i < length; i++)
        line.push_back(text[i]);
    // MidLine stays 1 until a write ends in a line feed; an empty write leaves it as it was.
    if (!line.empty()) LOG.MidLine = line.back() != u'\n' ? 1 : 0;
    line.push_back(0);
    DR_WCHAR path[1536];
    Log_GetFilePath(path, sizeof path);
    Log_AppendToFile(path, line.data());
    return -1;
}

int Log_WriteWide(const DR_WCHAR *text) {
    return Log_Write(text);
}

int Log_WriteUTF16(const char16_t *text) {
    if (!text) return -1;
    return WriteConverted(text, Length16(text), LOG_TEXT_UTF16LE);
}

int Log_WriteShiftJIS(const char *text) {
    if (!text) return -1;
    int units = 0;
    while (text[units])
        units++;
    return WriteConverted(text, units, LOG_TEXT_SHIFTJIS);
}

namespace {

// Formats into a buffer of Units units (the longest line each writer takes),
// ends the line and hands it to the writer.
template <int Units, typename CHAR>
int PrintLine(int (*formatter)(CHAR *, int, const CHAR *, va_list), int (*writer)(const CHAR *),
              const CHAR *format, va_list args) {
    // The formatter stops within Units units, so the line feed and terminator placed after its
    // text always fit.
    CHAR buffer[Units + 2];
    formatter(buffer, Units, format, args);
    int n = 0;
    while (buffer[n])
        n++;
    buffer[n] = (CHAR)'\n';
    buffer[n + 1] = 0;
    return writer(buffer);
}

} // namespace

int Log_PrintfUTF16(const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    // The formatted UTF-16 line still passes through the conversion service in WriteConverted
    // before it reaches Log_Write.
    int result = PrintLine<1024>(Log_FormatUTF16, Log_WriteUTF16, format, args);
    va_end(args);
    return result;
}

int Log_PrintfWide(const DR_WCHAR *format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintLine<2048>(Log_FormatUTF16, Log_Write, format, args);
    va_end(args);
    return result;
}

int Log_PrintfShiftJIS(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted as narrow Shift-JIS text and converted to UTF-16 only afterwards.
    int result = PrintLine<2048>(Log_FormatNarrow, Log_WriteShiftJIS, format, args);
    va_end(args);
    return result;
}

int Log_IncreaseIndent(void) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    LOG.Indent++;
    return 0;
}

int Log_DecreaseIndent(void) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    // Clamps at zero, so an extra decrease cannot give a negative TAB count.
    if (LOG.Indent > 0) LOG.Indent--;
    return 0;
}

// ---- On-screen log -------------------------------------------------------------

int Log_IsScreenLogUsable(void) {
    return Log_ScreenLogDeviceCheck ? Log_ScreenLogDeviceCheck() : 0;
}

int (*Log_ScreenLogDeviceCheck)(void) = nullptr;

int Log_InitializeScreenLog(void) {
    // Returns -1 while no device check is installed or the check reports none; a call after
    // success keeps the existing state.
    if (!Log_IsScreenLogUsable()) return -1;
    if (LOG.ScreenLogInitialized) return 0;
    LOG.ScreenLogInitialized = 1;
    LOG.ScreenLogFontSize = 16;
    // -1 together with FontPending means no font handle exists yet.
    LOG.ScreenLogFontHandle = -1;
    LOG.ScreenLogFontPending = 1;
    LOG.ScreenLogDrawEnabled = 0;
    LOG.ScreenLogLineCount = 0;
    LOG.ScreenLogLineStart = 0;
    for (auto &line : LOG.ScreenLogLines)
        line[0] = 0;
    return 0;
}

int Log_TerminateScreenLog(void) {
    if (!LOG.ScreenLogInitialized) return 0;
    // Only positive handles are deleted, and only when the font part installed its hook.
    if (LOG.ScreenLogFontHandle > 0 && Log_ScreenLogFontDelete)
        Log_ScreenLogFontDelete(LOG.ScreenLogFontHandle);
    LOG.ScreenLogFontPending = 1;
    LOG.ScreenLogFontHandle = -1;
    LOG.ScreenLogInitialized = 0;
    return 0;
}

int (*Log_ScreenLogFontDelete)(int handle) = nullptr;

int Log_GetScreenLogEnabled(void) {
    return LOG.ScreenLogDrawEnabled;
}

// Drawing is never enabled in this system.
int Log_DrawScreenLog(void) {
    return 0;
}
