// The program's callbacks around a re-creation of the Direct3D 11 device:
// each runs once per re-creation with its own value, the first while the old
// device still exists, the second once the new one holds the graphs again;
// also when the first new device cannot be made and graphics restarts.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_interface.h"
#include "gpu/d3d11_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace device_callback_test {

namespace {

constexpr int kWidth = 32, kHeight = 24;

struct EVENT {
    char Kind; // 'L' lost, 'R' restored
    void *Data;
    bool HadDevice;
    int GraphPixel; // the test graph drawn and read back, -1 when that failed
};
std::vector<EVENT> g_events;
int g_graph = -1;

int DrawnGraphPixel() {
    if (!D3D11.Device) return -1;
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(0, 0, 0);
    ClearDrawScreen(nullptr);
    if (DrawGraph(0, 0, g_graph, FALSE) != 0) return -1;
    return GetPixel(1, 1) & 0xFFFFFF;
}

void OnLost(void *data) {
    g_events.push_back({'L', data, D3D11.Device != nullptr, -1});
}

void OnRestored(void *data) {
    g_events.push_back({'R', data, D3D11.Device != nullptr, DrawnGraphPixel()});
}

int kLostValue, kRestoreValue;

} // namespace

TEST(D3D11DeviceCallbackChild, DISABLED_Callbacks) {
    ASSERT_TRUE(EngineChild_Prepare(kWidth, kHeight));
    ASSERT_EQ(SetGraphicsDeviceLostCallbackFunction(OnLost, &kLostValue), 0);
    ASSERT_EQ(SetGraphicsDeviceRestoreCallbackFunction(OnRestored, &kRestoreValue), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetShaderModelVersion(), 500);
    EXPECT_TRUE(g_events.empty()) << "start-up is no re-creation";
    BASEIMAGE image;
    ASSERT_EQ(CreateARGB8BaseImage(4, 4, &image), 0);
    FillBaseImage(&image, 30, 200, 90, 255);
    g_graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    ASSERT_GE(g_graph, 0);
    ASSERT_EQ(DrawnGraphPixel(), 0x1EC85A);

    struct CASE {
        const char *Name;
        void (*Run)();
    } cases[] = {
        {"a screen-mode change", [] { EXPECT_EQ(Graphics_Screen_ResetMode(1, 40, 30, 32, 0), 0); }},
        {"the program reactivated", [] { EXPECT_EQ(Graphics_Screen_RestoreMode(), 0); }},
        {"a device removed at Present",
         [] {
             D3D11_InjectFault(D3D11_FAULT_DEVICE_REMOVED, 1);
             EXPECT_EQ(FlipScreen(), -1);
         }},
        // The new device fails once: graphics restarts through its fallbacks,
        // and the program still hears of the loss once and of the return once.
        {"a removed device whose first re-creation fails",
         [] {
             D3D11_InjectFault(D3D11_FAULT_DEVICE_REMOVED, 1);
             D3D11_InjectFault(D3D11_FAULT_CREATE_DEVICE, 1);
             EXPECT_EQ(FlipScreen(), -1);
         }},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        g_events.clear();
        c.Run();
        EXPECT_EQ(GetShaderModelVersion(), 500);
        ASSERT_EQ(g_events.size(), 2u);
        EXPECT_EQ(g_events[0].Kind, 'L');
        EXPECT_EQ(g_events[0].Data, &kLostValue);
        EXPECT_TRUE(g_events[0].HadDevice) << "told before the device is released";
        EXPECT_EQ(g_events[1].Kind, 'R');
        EXPECT_EQ(g_events[1].Data, &kRestoreValue);
        EXPECT_TRUE(g_events[1].HadDevice);
        // A graph made from pixels keeps them only while the old device can
        // still be read: after a removal it comes back empty.
        const bool removed = std::string(c.Name).find("removed") != std::string::npos;
        EXPECT_EQ(g_events[1].GraphPixel, removed ? 0 : 0x1EC85A)
            << "the graphs are back before the callback";
    }
    int width = 0, height = 0;
    GetScreenSizeAndBits(&width, &height, nullptr);
    EXPECT_EQ(width, 40) << "the mode change took the new size";
    EXPECT_EQ(height, 30);

    // A removed callback is not called; the other still is.
    SetGraphicsDeviceLostCallbackFunction(nullptr, nullptr);
    g_events.clear();
    EXPECT_EQ(Graphics_Screen_RestoreMode(), 0);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].Kind, 'R');
    SetGraphicsDeviceRestoreCallbackFunction(nullptr, nullptr);
    EXPECT_EQ(EndLibrary(), 0);
}

TEST(D3D11DeviceCallback, RunOnceEachInOrderAroundEveryRecreation) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(EngineChild_Run("D3D11DeviceCallbackChild.DISABLED_Callbacks", {"DERAV_TEST_DIR=" + dir}), 0);
    const std::string log = EngineChild_LogText(dir);
    EXPECT_EQ(EngineChild_Count(log, "Direct3D11 デバイスの再作成に失敗しました"), 1);
    const std::vector<int> totals = EngineChild_ObjectTotals(log);
    ASSERT_FALSE(totals.empty());
    for (int total : totals)
        EXPECT_EQ(total, 0) << log;
    EngineChild_RemoveDir(dir);
}

} // namespace device_callback_test
