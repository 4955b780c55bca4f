// The main window: the record of the window and of the process facts that
// start-up gathers, its start-up and end, the window procedure with the
// deferred activation queue, and the small services around the window.
#pragma once

#include "derav/types.h"
#include "win/winuser.h"

constexpr int WINDOW_ACTIVATION_QUEUE_SIZE = 512;

struct WINDOW_ACTIVATION_EVENT {
    WPARAM ActivationWord;
    LPARAM LParam;
    int FromActivateApp;
    int SkipPicture;
};

struct WINDOW_STATE {
    // Handles and threads.
    HWND MainWindow;
    HINSTANCE Instance;
    int MainThreadId;

    // Mode and state flags.
    int WindowMode; // 1 window mode, 0 full screen
    int WindowModeSet;
    int ModeChanging;
    int Creating;
    int Active;
    int Minimized;
    int Maximized;
    int QuitRequested;
    int Closing;
    int Destroyed;
    int Ending;
    int RunInBackground;
    int Painting;
    int MenuPause;
    int CompositionOff;
    int WindowPainted; // read by the Direct3D 9 back end

    // Geometry.
    RECT ClientRect; // the client area on the desktop
    RECT WindowRect;
    int CaptionHeight;
    double ZoomX, ZoomY;
    RECT MaximizedClientRect;
    RECT MaximizedWindowRect;
    int UserPositionX, UserPositionY;
    int UserPositionSet;

    // Strings.
    DR_WCHAR Caption[256];
    int CaptionSet;
    DR_WCHAR ClassName[256];
    DR_WCHAR StartDirectory[1536]; // 3072 bytes

    // Settings kept from before start-up.
    int IconId;
    int CursorVisibleSetting;
    int CursorShown;

    // Deferred activation queue (window procedure) and repaint state.
    WINDOW_ACTIVATION_EVENT ActivationQueue[WINDOW_ACTIVATION_QUEUE_SIZE];
    int ActivationCount;
    int ActivationReadPos;
    int ActivationWritePos;
    int RepaintPending;
    int LastRepaintTime;

    // Message processing.
    int InMessageProcessing;
    int ProcessMessagesGuard;

    // Timer set-up.
    UINT TimerPeriod; // the multimedia timer's minimum period, 0 when not set
};

extern WINDOW_STATE WINDOW;

// ---- Main window start-up, end, mode and placement ----
int Window_Initialize(void);
int Window_Terminate(void);
int Window_SetWindowModeFlag(int flag);
int Window_ApplyStyleForMode(int centre);
int Window_UpdatePlacement(void);
double Window_GetZoomRate(double *x, double *y);
int Window_GetWindowClientSize(int *width, int *height);
int Window_GetDisplayInfo(int *width, int *height, int *bits, int *refreshRate, int *left, int *top);
int Window_SetForeground(HWND window, int topmost);
int Window_ProcessFrame(void);

// ---- Window procedure and activation ----
LRESULT CALLBACK Window_Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
int Window_QueueActivation(WPARAM activationWord, LPARAM lParam, int fromActivateApp, int skipPicture);
int Window_OnActivate(WPARAM activationWord, LPARAM lParam, int fromActivateApp, int skipPicture);
int Window_Paint(HDC hdc, const RECT *rect, int force);
int Window_OnMove(LPARAM lParam);
int Window_CheckActiveWait(void);
int Window_WaitUntilActive(void);
int Window_DrawInactivePicture(HDC hdc);

// ---- Window services ----
int Window_GetCursorPosition(int *x, int *y);
int Window_ClientToScreenPosition(int x, int y, int *outX, int *outY);
int Window_SetDwmComposition(int flag);
// Copies at most bufferBytes / 2 - 1 units and a terminator; without a
// buffer, the clipboard block's size in bytes plus 1.
int Window_GetClipboardText(DR_WCHAR *buffer, int bufferBytes);
int Window_SetClipboardText(const DR_WCHAR *text);
HWND Window_GetDisplayWindowHandle(void);
int Window_GetActiveFlag(void);
int Window_GetRunInBackgroundFlag(void);
int Window_GetClosingFlag(void);
int Window_GetWindowModeFlag(void);
int Window_GetMMXFlag(void);
int Window_ApplyDragAcceptFiles(void);
int Window_UpdateLayeredWindow(void);
