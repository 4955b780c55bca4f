// Engine start-up and shut-down in their fixed orders, and the library-wide
// flags. Start-up and end run on the main thread under the library-wide lock.
#include "system/system_startup.h"
#include "system/system_fatal.h"

#include "core/api_lock.h"
#include "core/async_load.h"
#include "text/charcode.h"
#include "text/log_format.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/system_time.h"
#include "window/window.h"
#include "core/winapi.h"
#include "derav/window.h"
#include "file/archive_dir.h"
#include "file/fileaccess.h"
#include "graphics/graphics.h"
#include "image/baseimage.h"
#include "input/input.h"
#include "model/model.h"
#include "movie/movie.h"
#include "network/network.h"
#include "sound/sound.h"
#include "win/objbase.h"
#include "win/winbase.h"

SYSTEM_STATE SYSTEM;

namespace {

int g_comStarted = 0;

// Settings made before start-up log their lines too, so the log gets its
// formatter when the program is loaded, not only in InitializeLibrary.
[[maybe_unused]] const bool kLogTextInstalled = (Text_InstallLogServices(), true);

int StartFailed(void) {
    Log_DecreaseIndent();
    Log_PrintfUTF16(u"ＤｅＲａｖの初期化処理失敗");
    return -1;
}

// Full screen only: a requested mode that display 0 lacks stays requested,
// except 640 x 480 x 16, which is tried again at 32 bits.
void CheckFullScreenMode(void) {
    for (;;) {
        int bits = GetScreenColorBits();
        int width, height, refresh = GRAPHICS.ScreenRefreshRate;
        Graphics_GetMainScreenSize(&width, &height);
        Log_PrintfUTF16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        int count = GetDisplayModeCount(0);
        bool found = false;
        for (int i = 0; i < count && !found; i++) {
            DISPLAYMODEDATA mode = GetDisplayModeInfo(i, 0);
            found = mode.Width == width && mode.Height == height && mode.ColorBitDepth == bits;
        }
        if (found) return;
        Log_PrintfUTF16(u"対応している画面モードなし");
        if (width != 640 || height != 480 || bits != 16) return;
        SetScreenMode(640, 480, 32, refresh);
    }
}

} // namespace

int InitializeLibrary(void) {
    if (SYSTEM.Initialized == 1) return 0;
    APILock_Lock();
    int result = System_InitializeLibrary();
    APILock_Unlock();
    return result;
}

int EndLibrary(void) {
    if (SYSTEM.Initialized == 0) return 0;
    APILock_Lock();
    int result = System_TerminateLibrary();
    APILock_Unlock();
    APILock_Destroy();
    return result;
}

int System_InitializeLibrary(void) {
    if (SYSTEM.Initialized == 1) return 0;
    Text_InstallLogServices();
    Log_PrintfUTF16(u"ＤｅＲａｖの初期化処理開始");
    Log_IncreaseIndent();

    SYSTEM.Initializing = 1;
    WINDOW.QuitRequested = 0;
    SYSTEM.EndRequested = 0;
    SYSTEM.Ended = 0;

    // The code-page tables are built as each is first looked up: a lookup
    // answers the same at any time, and the pages never looked at (most of
    // the six, 256 KB each) take no memory.
    CharCode_SetupDefaultFormats();
    WinAPI_LoadEntryPoints();
    Theora_SetupYUVToRGBTables();
    DRA_DIR_Initialize();

    File_SetAccessFunctions(nullptr);
    File_GetCurrentDirectory(WINDOW.StartDirectory, (int)sizeof(WINDOW.StartDirectory));

    Log_CurrentDirectoryFunction = File_GetCurrentDirectory;
    ASyncLoad_FatalErrorFunction = System_FatalErrorUTF16;
    Log_Open();

    if (WINDOW.WindowMode == 0) CheckFullScreenMode();

    {
        HDC desktop = GetDC(nullptr);
        int desktopBits = GetDeviceCaps(desktop, BITSPIXEL) * GetDeviceCaps(desktop, PLANES);
        ReleaseDC(nullptr, desktop);
        if ((desktopBits == 24 && WINDOW.WindowMode == 1) || GRAPHICS.ScreenColorBits == 24) {
            Log_WriteUTF16(u"ＤｅＲａｖは２４ビットカラーモードに対応していません\n");
            SYSTEM.Initializing = 0;
            return StartFailed();
        }
    }

    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    SYSTEMINFO.PerformanceFrequency = frequency.QuadPart;
    SYSTEMINFO.UsePerformanceCounter = frequency.QuadPart != 0;

    System_OutputSystemInfo();
    SetGraphicsRestoreCallback(nullptr);
    Window_InitializeCom();

    int failed = 0;
    if (Window_Initialize() == -1) {
        failed = 1;
    } else if (Input_Initialize() == -1) {
        failed = 1;
    } else {
        SoundConvert_Initialize();
        Sound_Initialize();
        BaseImage_Initialize();
        SoftImage_Initialize();
        Movie_Initialize();
        if (Graphics_Initialize() < 0) {
            failed = 1;
        } else {
            InputString_Initialize();
            SYSTEM.Initialized = 1;
            if (WINDOW.WindowMode == 0) Window_SetForeground(WINDOW.MainWindow, 1);
            Log_InitializeScreenLog();
            SetDrawScreen(-2);
            SetDrawScreen(-4);
            MDL_InitializePhysics();
            if (MDL_InitializeModule() < 0) failed = 1;
        }
    }
    if (failed) {
        // Until the engine is marked as running the end routine does nothing:
        // what was started stays in place.
        System_TerminateLibrary();
        StartFailed();
        SYSTEM.Initializing = 0;
        return -1;
    }

    SYSTEM.Initializing = 0;
    Log_DecreaseIndent();
    Log_PrintfUTF16(u"ＤｅＲａｖの初期化処理終了");
    return 0;
}

int System_TerminateLibrary(void) {
    if (SYSTEM.Initialized == 0) return 0;
    WINDOW.Ending = 1;

    SoftImage_DeleteAll();
    Log_TerminateScreenLog();
    Network_Terminate();
    Music_StopAndDeleteCurrent();
    MDL_TerminateModule();
    // After every model: a joint of a model's world may hold the fixed body.
    MDL_TerminatePhysics();
    Graphics_Terminate();
    BaseImage_Terminate();
    SoftImage_Terminate();
    Movie_Terminate();
    Input_Terminate();
    Sound_Terminate();
    SoundConvert_Terminate();
    Window_Terminate();
    Window_TerminateCom();

    SYSTEM.Initialized = 0;

    while (System_ProcessMessages() == 0 && !WINDOW.QuitRequested && !WINDOW.Destroyed) {
    }
    BOOL unregistered = UnregisterClassW(WINDOW.ClassName, WINDOW.Instance);
    while (WINDOW.MainWindow && FindWindowW(WINDOW.ClassName, nullptr) == WINDOW.MainWindow) {
        DestroyWindow(WINDOW.MainWindow);
        // Its WM_DESTROY posted a quit that no message processing will take
        // any more; left queued, it would end the next start-up's first frame.
        MSG quit;
        PeekMessageW(&quit, (HWND)(intptr_t)-1, WM_QUIT, WM_QUIT, PM_REMOVE);
        Sleep(100);
    }
    // A class still in use by the window above could not go; now it can, so
    // that a later start-up registers it afresh.
    if (!unregistered) UnregisterClassW(WINDOW.ClassName, WINDOW.Instance);
    // The window is gone: message processing now returns at once.
    WINDOW.MainWindow = nullptr;

    File_ChangeDirectory(WINDOW.StartDirectory);
    DRA_DIR_Terminate();
    Memory_DumpAlloc();
    Memory_EndHeaps();
    WinAPI_FreeEntryPoints();

    // The run's end request and its window's flags end with it: engine code
    // used before the next start-up (a sound decode that watches for the
    // program's end), and that start-up's window creation, find them as a
    // program's first start does. The program still hears that it has ended.
    WINDOW.QuitRequested = 0;
    WINDOW.Ending = 0;
    WINDOW.Destroyed = 0;
    SYSTEM.EndRequested = 0;
    SYSTEM.Ended = 1;
    return 0;
}

int System_SetEndRequestFlag(void) {
    SYSTEM.EndRequested = 1;
    return 0;
}

int System_GetEndRequestFlag(void) {
    return SYSTEM.EndRequested;
}

int System_ClearEndRequestFlag(void) {
    SYSTEM.EndRequested = 0;
    return 0;
}

int SetAsyncLoadByDefault(int flag) {
    SYSTEM.ASyncLoadByDefault = flag;
    return 0;
}

int GetAsyncLoadByDefault(void) {
    return SYSTEM.ASyncLoadByDefault != 0 ? 1 : 0;
}

int Window_InitializeCom(void) {
    if (g_comStarted) return -1;
    Log_WriteUTF16(u"ＣＯＭの初期化... ");
    HRESULT hr =
        WinAPI.CoInitializeExFunc ? WinAPI.CoInitializeExFunc(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    if (FAILED(hr)) {
        Log_WriteUTF16(u"ＣＯＭの初期化に失敗しました\n");
        return -1;
    }
    Log_WriteUTF16(u"成功しました\n");
    g_comStarted = 1;
    return 0;
}

int Window_TerminateCom(void) {
    if (!g_comStarted) return -1;
    if (WinAPI.CoUninitializeFunc) WinAPI.CoUninitializeFunc();
    Log_WriteUTF16(u"ＣＯＭを終了... 完了\n");
    g_comStarted = 0;
    return 0;
}
