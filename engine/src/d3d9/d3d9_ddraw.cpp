// Vertical-blank timing through DirectDraw 7: the object, the measurement of
// the display's refresh period, the wait for the next blank that sleeps most
// of the period away first, and the start of the timer that keeps showing the
// front screen while the program draws straight to it.
#include "core/log.h"
#include "core/winapi.h"
#include "d3d9/d3d9.h"
#include "derav/core.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"
#include "win/ddraw.h"
#include "win/winbase.h"
#include "win/winuser.h"
#include "window/window.h"

DIRECTDRAW_STATE DIRECTDRAW = {nullptr, -1, 0, {}, false};

namespace {

constexpr int64_t kStableIntervalUs = 1000;
constexpr int kStableIntervalsNeeded = 10;
constexpr int kMeasureTries = 60;

void DirectDraw_WaitBlank(void) {
    DIRECTDRAW.Object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    DIRECTDRAW.LastVSyncTime = GetMicrosecondCount();
}

// Times blanks until ten successive intervals agree within a millisecond (a
// missed blank breaks the run), at most 60 of them; the object stays alive
// while this runs, since its release stops and joins the thread first.
void DirectDraw_Measure(IDirectDraw7 *object) {
    object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    uint64_t previousTime = GetMicrosecondCount();
    int64_t previousInterval = 0, sum = 0;
    int count = 0;
    for (int i = 0; i < kMeasureTries && count < kStableIntervalsNeeded; i++) {
        if (DIRECTDRAW.StopMeasuring) return;
        object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
        const uint64_t now = GetMicrosecondCount();
        const int64_t interval = (int64_t)(now - previousTime);
        previousTime = now;
        const int64_t change = interval - previousInterval;
        if (change < kStableIntervalUs && change > -kStableIntervalUs) {
            sum += interval;
            count++;
        } else {
            sum = 0;
            count = 0;
        }
        previousInterval = interval;
        if (count == kStableIntervalsNeeded) DIRECTDRAW.RefreshPeriod = (int64_t)((int32_t)sum / count);
        Sleep(5);
    }
}

void DirectDraw_StopMeasuring(void) {
    if (!DIRECTDRAW.Measurer.joinable()) return;
    DIRECTDRAW.StopMeasuring = true;
    DIRECTDRAW.Measurer.join();
}

} // namespace

DIRECTDRAW_STATE::~DIRECTDRAW_STATE() {
    DirectDraw_StopMeasuring();
}

int Graphics_DirectDraw_Create(void) {
    Graphics_DirectDraw_Release();
    Log_WriteUTF16(u"DirectDraw オブジェクトの取得を行います....  ");
    void *object = nullptr;
    HRESULT hr =
        WinAPI.CoCreateInstanceFunc
            ? WinAPI.CoCreateInstanceFunc(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object)
            : REGDB_E_CLASSNOTREG;
    if (hr != S_OK || !object) {
        Log_WriteUTF16(u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    DIRECTDRAW.Object = (IDirectDraw7 *)object;
    Log_WriteUTF16(u"成功\n");
    Log_WriteUTF16(u"引き続き初期化処理... ");
    if (DIRECTDRAW.Object->Initialize(nullptr) != DD_OK) {
        Log_WriteUTF16(u"DirectDrawオブジェクトの初期化に失敗しました\n");
        Graphics_DirectDraw_Release();
        return -1;
    }
    Log_WriteUTF16(u"初期化に成功しました\n");
    DIRECTDRAW.Object->SetCooperativeLevel(WINDOW.MainWindow, DDSCL_NORMAL);
    return 0;
}

int Graphics_DirectDraw_Release(void) {
    DirectDraw_StopMeasuring();
    if (DIRECTDRAW.Object) DIRECTDRAW.Object->Release();
    DIRECTDRAW.Object = nullptr;
    return 0;
}

int Graphics_DirectDraw_MeasureRefreshPeriod(void) {
    DirectDraw_StopMeasuring();
    DIRECTDRAW.RefreshPeriod = -1;
    if (!DIRECTDRAW.Object) return 0;
    // Until the period is known the waits sleep less before they block on the
    // blank, which paces frames just as well. No blank is waited for here:
    // every wait ends by blocking on a real blank whatever it finds recorded.
    DIRECTDRAW.StopMeasuring = false;
    DIRECTDRAW.Measurer = std::thread(DirectDraw_Measure, DIRECTDRAW.Object);
    return 0;
}

int Graphics_DirectDraw_WaitVSync(void) {
    if (!DIRECTDRAW.Object) return 0;
    // Sleep until 3 ms before the expected blank, then block on the blank.
    const int64_t period = DIRECTDRAW.RefreshPeriod;
    const uint64_t target = period == -1 ? 4000 : (uint64_t)(period - 3000);
    if (GetMicrosecondCount() - DIRECTDRAW.LastVSyncTime >= target) {
        DirectDraw_WaitBlank();
        Sleep(0);
        return 0;
    }
    Sleep(0);
    while (GetMicrosecondCount() - DIRECTDRAW.LastVSyncTime < target)
        Sleep(1);
    DirectDraw_WaitBlank();
    return 0;
}

int Graphics_D3D9_SetupFrontScreenRefreshTimer(int startFlag) {
    if (startFlag)
        SetTimer(WINDOW.MainWindow, GRAPHICS_FRONT_SCREEN_TIMER_ID, GRAPHICS_FRONT_SCREEN_TIMER_PERIOD,
                 Graphics_FrontScreenRefreshTimerProc);
    return 0;
}

void *Graphics_D3D9_DirectDraw_GetObject(void) {
    return DIRECTDRAW.Object;
}
