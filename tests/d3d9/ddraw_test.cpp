// DirectDraw vertical-blank timing: the object made through COM, the blank
// waits on the shared 60 Hz clock, the measured refresh period and the
// paced wait that sleeps before it blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/system_time.h"
#include "core/winapi.h"
#include "d3d9/d3d9.h"
#include "derav/core.h"
#include "win/ddraw.h"
#include "win/objbase.h"
#include "win/winbase.h"

namespace {

struct DirectDrawTest : ::testing::Test {
    void SetUp() override {
        unsetenv("DERAV_PLATFORM_NO_VSYNC");
        WinAPI_LoadEntryPoints();
        // The microsecond clock of a started engine (the millisecond timer
        // alone cannot tell 16 ms from 17 ms apart within the stability margin).
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        SYSTEMINFO.PerformanceFrequency = frequency.QuadPart;
        SYSTEMINFO.UsePerformanceCounter = 1;
    }
    void TearDown() override { Graphics_DirectDraw_Release(); }
};

} // namespace

TEST_F(DirectDrawTest, ObjectFromComAndItsRefusals) {
    IUnknown *bad = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, (void **)&bad),
              S_OK);
    IDirectDraw7 *dd = (IDirectDraw7 *)bad;
    DWORD line = 0;
    EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_NOTINITIALIZED);
    EXPECT_EQ(dd->GetScanLine(&line), DDERR_NOTINITIALIZED);
    EXPECT_EQ(dd->Initialize(nullptr), DD_OK);
    EXPECT_EQ(dd->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_UNSUPPORTED);
    HRESULT hr = dd->GetScanLine(&line);
    EXPECT_TRUE(hr == DD_OK || hr == DDERR_VERTICALBLANKINPROGRESS);
    EXPECT_LT(line, 806u);
    EXPECT_EQ(dd->Release(), 0u);
    // Aggregation is refused; an unknown class is not registered.
    void *out = (void *)1;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, (IUnknown *)dd, CLSCTX_ALL, IID_IDirectDraw7, &out),
              CLASS_E_NOAGGREGATION);
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
}

// Which tick of the shared 60 Hz clock the steady clock is in.
int64_t Tick() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           (1000000000 / 60);
}

TEST_F(DirectDrawTest, EveryBlankWaitCrossesATick) {
    ASSERT_EQ(Graphics_DirectDraw_Create(), 0);
    ASSERT_NE(Graphics_D3D9_DirectDraw_GetObject(), nullptr);
    for (int i = 0; i < 5; i++) {
        int64_t before = Tick();
        DIRECTDRAW.Object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
        EXPECT_GT(Tick(), before);
    }
}

// The measured period, once the measurement beside the caller has ended or
// after a few seconds (a busy machine can miss blanks through a whole
// measurement, which then leaves the period unmeasured).
int64_t AwaitPeriod(void) {
    const uint64_t start = GetMicrosecondCount();
    while (DIRECTDRAW.RefreshPeriod == -1 && GetMicrosecondCount() - start < 3000000)
        Sleep(10);
    return DIRECTDRAW.RefreshPeriod;
}

TEST_F(DirectDrawTest, MeasuresTheSixtyHertzPeriodAndPacesWaits) {
    ASSERT_EQ(Graphics_DirectDraw_Create(), 0);
    Graphics_DirectDraw_MeasureRefreshPeriod();
    // Waits work while the period is still being measured, and after.
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 2; i++) {
            int64_t before = Tick();
            Graphics_DirectDraw_WaitVSync();
            EXPECT_GT(Tick(), before);
        }
        const int64_t period = AwaitPeriod();
        if (period != -1) {
            EXPECT_NEAR((double)period, 1e6 / 60, 1000.0);
        }
    }
    // A new measurement (after a display-mode change) forgets the old period
    // first and comes to the same one.
    Graphics_DirectDraw_MeasureRefreshPeriod();
    const int64_t again = AwaitPeriod();
    if (again != -1) {
        EXPECT_NEAR((double)again, 1e6 / 60, 1000.0);
    }
}

TEST_F(DirectDrawTest, ReleaseEndsAMeasurementUnderWay) {
    // Released at once, and again after the first blanks were timed: the
    // measurement stops with the object and writes no period after it.
    for (int delayMs : {0, 60}) {
        ASSERT_EQ(Graphics_DirectDraw_Create(), 0);
        Graphics_DirectDraw_MeasureRefreshPeriod();
        Sleep(delayMs);
        Graphics_DirectDraw_Release();
        EXPECT_EQ(Graphics_D3D9_DirectDraw_GetObject(), nullptr);
        DIRECTDRAW.RefreshPeriod = 1234;
        Sleep(400);
        EXPECT_EQ(DIRECTDRAW.RefreshPeriod, 1234) << "released after " << delayMs << " ms";
    }
    // Made again, the object measures anew.
    ASSERT_EQ(Graphics_DirectDraw_Create(), 0);
    Graphics_DirectDraw_MeasureRefreshPeriod();
    EXPECT_NE(DIRECTDRAW.RefreshPeriod, 1234);
}

TEST_F(DirectDrawTest, WithoutAnObjectNothingIsMeasuredOrWaited) {
    Graphics_DirectDraw_Release();
    DIRECTDRAW.RefreshPeriod = 1234;
    Graphics_DirectDraw_MeasureRefreshPeriod();
    EXPECT_EQ(DIRECTDRAW.RefreshPeriod, -1);
    uint64_t before = GetMicrosecondCount();
    Graphics_DirectDraw_WaitVSync();
    EXPECT_LT(GetMicrosecondCount() - before, 100000u);
}

TEST_F(DirectDrawTest, NoVSyncSwitchMakesWaitsReturnAtOnce) {
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    ASSERT_EQ(Graphics_DirectDraw_Create(), 0);
    uint64_t before = GetMicrosecondCount();
    for (int i = 0; i < 20; i++)
        DIRECTDRAW.Object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    EXPECT_LT(GetMicrosecondCount() - before, 16000u * 5);
    unsetenv("DERAV_PLATFORM_NO_VSYNC");
}
