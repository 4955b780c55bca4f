// The engine's log: "Log.txt" in the working directory, UTF-16 little endian
// with a byte-order mark, each line stamped with the milliseconds since the
// log was opened and indented by one TAB per set-up level, and mirrored to the
// debugger output. Every writer returns -1, whether the log is on or off, so
// that an error path can log and fail in one statement.
#pragma once

#include "derav/types.h"

#include <cstdarg>

struct LOG_STATE {
    int Opened;
    int OutputOff;
    int StartTime;
    DR_WCHAR LogDirectory[1024];
    DR_WCHAR FileName[256];
    int Indent;
    int MidLine;
    // On-screen log (nothing in this system enables its drawing).
    int ScreenLogInitialized;
    int ScreenLogFontHandle;
    int ScreenLogFontPending;
    int ScreenLogDrawEnabled;
    int ScreenLogFontSize;
    DR_WCHAR ScreenLogLines[80][256];
    int ScreenLogLineCount;
    int ScreenLogLineStart;
};

extern LOG_STATE LOG;

int SetLogFileOutput(int flag);
int Log_Open(void);
int Log_GetFilePath(DR_WCHAR *buffer, int bufferBytes);
int Log_Write(const DR_WCHAR *text);
int Log_WriteWide(const DR_WCHAR *text);
int Log_WriteUTF16(const char16_t *text);
int Log_WriteShiftJIS(const char *text);
int Log_PrintfUTF16(const char16_t *format, ...);
int Log_PrintfShiftJIS(const char *format, ...);
int Log_PrintfWide(const DR_WCHAR *format, ...);
int Log_IncreaseIndent(void);
int Log_DecreaseIndent(void);
int Log_CreateFile(const DR_WCHAR *path);
int Log_AppendToFile(const DR_WCHAR *path, const DR_WCHAR *text);

int Log_InitializeScreenLog(void);
int Log_TerminateScreenLog(void);
int Log_GetScreenLogEnabled(void);
int Log_DrawScreenLog(void);
// 1 only when the main window and a drawing device exist; asked through the
// check that the window and graphics parts install (0 while none is).
int Log_IsScreenLogUsable(void);
extern int (*Log_ScreenLogDeviceCheck)(void);
// Deletes the on-screen log's font; installed by the font part.
extern int (*Log_ScreenLogFontDelete)(int handle);
// Gives the working directory that holds the log when no log directory is
// set. Start-up installs the file layer's File_GetCurrentDirectory, so that a
// replaced file-access table is honoured; until then (or when it fails) the
// process's current directory serves.
extern int (*Log_CurrentDirectoryFunction)(DR_WCHAR *buffer, int bufferBytes);
