// The key table, mouse buttons, pointer and touch.
#include "input_fixture.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Lists, in ascending order, the codes whose table byte has the 0x80 down bit set. The tests
// compare this list with sorted vectors.
std::vector<int> CodesDown(void) {
    std::vector<int> codes;
    for (int c = 0; c < 256; c++) {
        if (INPUT.KeyTable[c] & 0x80) codes.push_back(c);
    }
    return codes;
}

} // namespace

// Holds each mapped virtual key alone and expects exactly the codes of every map entry that shares
// that virtual key.
TEST_F(InputEngine, EveryMappedVirtualKeyLightsOnlyItsDirectInputCodes) {
    int count = 0;
    const INPUT_KEY_MAP_ENTRY *map = Input_GetKeyMap(&count);
    ASSERT_EQ(count, 109);
    for (int i = 0; i < count; i++) {
        std::vector<int> expected;
        // Scans the whole map, so a virtual key listed twice expects both of its codes. Sorting
        // matches CodesDown's order.
        for (int j = 0; j < count; j++) {
            if (map[j].VirtualKey == map[i].VirtualKey) expected.push_back(map[j].KeyCode);
        }
        std::sort(expected.begin(), expected.end());
        User_SetKeyState(map[i].VirtualKey, true);
        // RefreshNow returns 1 when the table was read.
        ASSERT_EQ(RefreshNow(), 1);
        EXPECT_EQ(CodesDown(), expected) << "virtual key " << std::hex << (int)map[i].VirtualKey;
        // Released before the next entry, so no keys pile up in the table.
        User_SetKeyState(map[i].VirtualKey, false);
    }
    // Enter is the one key with two codes.
    User_SetKeyState(VK_RETURN, true);
    RefreshNow();
    EXPECT_EQ(CodesDown(), (std::vector<int>{0x1C, 0x9C}));
    User_SetKeyState(VK_RETURN, false);
    // A key outside the map reads as up.
    User_SetKeyState(0x92, true);
    RefreshNow();
    EXPECT_TRUE(CodesDown().empty());
}

// CheckKeyDown reads the table itself. Resetting LastRefreshTick before each query forces a new
// read, because a second read within the same tick is skipped.
TEST_F(InputEngine, TheGamesKeysReadThroughCheckKeyDown) {
    const struct {
        int VirtualKey, Code;
    } keys[] = {{VK_ESCAPE, 0x01}, {'Z', 0x2C}, {'X', 0x2D}, {VK_LSHIFT, 0x2A}, {VK_RSHIFT, 0x36}};
    for (const auto &k : keys) {
        User_SetKeyState(k.VirtualKey, true);
        INPUT.LastRefreshTick = -2;
        EXPECT_EQ(CheckKeyDown(k.Code), 1) << k.Code;
        User_SetKeyState(k.VirtualKey, false);
        INPUT.LastRefreshTick = -2;
        EXPECT_EQ(CheckKeyDown(k.Code), 0) << k.Code;
    }
}

TEST_F(InputEngine, KeyCodesOutsideTheTableReadAsUp) {
    // Even with every key held, a code outside 0..255 is never "down".
    for (int vk = 1; vk < 256; vk++)
        User_SetKeyState(vk, true);
    INPUT.LastRefreshTick = -2;
    // INT_MIN and INT_MAX test both ends of the range. The final check on 0x2C shows that keys
    // really are held.
    for (int code : {-1, 256, 1000, INT_MIN, INT_MAX})
        EXPECT_EQ(CheckKeyDown(code), 0) << code;
    EXPECT_EQ(CheckKeyDown(0x2C), 1);
}

TEST_F(InputEngine, RightShiftReadsOnBothPaths) {
    // 0x107 lies below OSVERSION_VISTA and takes the DirectInput keyboard path; OSVERSION_10 does
    // not. Right shift must reach 0x36 on both.
    for (int version : {(int)OSVERSION_10, 0x107}) {
        SYSTEMINFO.OSVersionCode = version;
        ASSERT_EQ(Input_UsesDirectInputKeyboard(), version < OSVERSION_VISTA ? 1 : 0);
        User_SetKeyState(VK_RSHIFT, true);
        RefreshNow();
        EXPECT_EQ(INPUT.KeyTable[0x36] & 0x80, 0x80) << version;
        User_SetKeyState(VK_RSHIFT, false);
        RefreshNow();
        EXPECT_EQ(INPUT.KeyTable[0x36] & 0x80, 0) << version;
    }
    // Restores the global so later tests see the usual version.
    SYSTEMINFO.OSVersionCode = OSVERSION_10;
}

TEST_F(InputEngine, TheTableIsReadOncePerMillisecond) {
    // Two refreshes within one tick: the second reads nothing, so a key that
    // went down in between shows only at the next tick.
    for (int attempt = 0; attempt < 50; attempt++) {
        ASSERT_EQ(RefreshNow(), 1);
        int tick = INPUT.LastRefreshTick;
        User_SetKeyState('Z', true);
        // Read again without resetting the tick, right after Z went down.
        int second = Input_RefreshKeyboard(0);
        // The check means something only if the clock did not move. Otherwise the loop tries
        // again, up to 50 times.
        bool sameTick = GetMillisecondCount() == tick;
        User_SetKeyState('Z', false);
        if (!sameTick) continue;
        EXPECT_EQ(second, 0);
        EXPECT_EQ(INPUT.KeyTable[0x2C] & 0x80, 0);
        return;
    }
    GTEST_SKIP() << "the clock ticked between every pair of reads";
}

// Left, right and middle are bits 1, 2 and 4; held together, left and right read 3.
TEST_F(InputEngine, MouseButtonsComeFromTheSystemKeyState) {
    const struct {
        std::vector<int> Held;
        int Bits;
    } cases[] = {
        {{}, 0}, {{VK_LBUTTON}, 1}, {{VK_RBUTTON}, 2}, {{VK_MBUTTON}, 4}, {{VK_LBUTTON, VK_RBUTTON}, 3},
    };
    for (const auto &c : cases) {
        for (int vk : c.Held)
            User_SetKeyState(vk, true);
        INPUT.LastRefreshTick = -2;
        EXPECT_EQ(GetMouseButtonState(), c.Bits);
        for (int vk : c.Held)
            User_SetKeyState(vk, false);
    }
}

TEST_F(InputEngine, TheFirstFingerKeepsThePointerUntilLifted) {
    // Copies the points into a sample and stores it. A finger is known by the second field of its
    // point, not by its place in the list.
    auto sample = [](std::vector<TOUCH_POINT> points) {
        TOUCH_SAMPLE s{};
        s.PointNum = (int)points.size();
        for (size_t i = 0; i < points.size(); i++)
            s.Point[i] = points[i];
        Input_StoreTouchSample(&s);
    };
    int x = 0, y = 0;
    // One finger at (10, 20): the pointer follows it, and the left button reads held.
    sample({{0, 7, 10, 20}});
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(GetMouseButtonState() & 1, 1);
    // A second finger, listed first, does not take over.
    sample({{0, 9, 50, 60}, {0, 7, 11, 21}});
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 21);
    // The first finger lifted: the remaining one leads.
    sample({{0, 9, 52, 62}});
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, 52);
    EXPECT_EQ(y, 62);
    // Null outputs are accepted.
    GetMousePosition(nullptr, nullptr);
    // No finger: the mouse again.
    sample({});
    EXPECT_EQ(GetMouseButtonState() & 1, 0);
    int cx = 0, cy = 0;
    // With no finger, the pointer is the window's cursor position.
    Window_GetCursorPosition(&cx, &cy);
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, cx);
    EXPECT_EQ(y, cy);
}

TEST_F(InputEngine, ATouchSampleWithABadCountStaysInsideItsPoints) {
    // Counts above 16, and a negative count, must be stored inside 0..16. The reads that follow
    // must cope with whatever the stored count is.
    for (int count : {17, 1000, -3}) {
        TOUCH_SAMPLE s{};
        s.PointNum = count;
        for (TOUCH_POINT &p : s.Point)
            p = {0, 5, 1, 2};
        Input_StoreTouchSample(&s);
        EXPECT_GE(INPUT.LatestTouch.PointNum, 0);
        EXPECT_LE(INPUT.LatestTouch.PointNum, 16);
        int x = -1, y = -1;
        GetMousePosition(&x, &y);
        GetMouseButtonState();
    }
    // A null sample returns 0.
    EXPECT_EQ(Input_StoreTouchSample(nullptr), 0);
}

TEST_F(InputEngine, DirectInputComesUpWithItsMouseAndKeyboardAndStopsAtTheEnd) {
    ASSERT_NE(INPUT.DirectInput, nullptr);
    ASSERT_NE(INPUT.DirectInput, INPUT_NO_DIRECTINPUT);
    // Version 7 by default. DirectInputEightWhenSevenIsMissing shows version 8 taking over when 7
    // is missing.
    EXPECT_EQ(INPUT.DirectInputVersion8, 0);
    EXPECT_NE(INPUT.Mouse, nullptr);
    EXPECT_NE(INPUT.Keyboard, nullptr);
    // Terminate clears DirectInput to null and Initialized to 0.
    EXPECT_EQ(Input_Terminate(), 0);
    EXPECT_EQ(INPUT.DirectInput, nullptr);
    EXPECT_EQ(INPUT.Initialized, 0);
    // A key query starts input again on demand and reports the key as up.
    User_SetKeyState('Z', true);
    EXPECT_EQ(CheckKeyDown(0x2C), 0);
    EXPECT_EQ(INPUT.Initialized, 1);
    // Forcing a new read shows the held Z on the second query.
    INPUT.LastRefreshTick = -2;
    EXPECT_EQ(CheckKeyDown(0x2C), 1);
}

TEST_F(InputEngine, TheKeyboardAndMouseDescribeThemselvesByTheirGuids) {
    // Windows' own values, which programs compare with what they are given.
    const GUID keyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    const GUID mouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    struct CASE {
        const char *Name;
        IDirectInputDevice2W *Device;
        const GUID *Guid;
        DWORD Type;
    } cases[] = {
        {"keyboard", INPUT.Keyboard, &keyboard, DIDEVTYPE_KEYBOARD},
        {"mouse", INPUT.Mouse, &mouse, DIDEVTYPE_MOUSE},
    };
    for (const CASE &c : cases) {
        ASSERT_NE(c.Device, nullptr) << c.Name;
        DIDEVICEINSTANCEW info;
        // Fills the structure with 0xCD first, so a field GetDeviceInfo leaves untouched cannot
        // match by chance.
        std::memset(&info, 0xCD, sizeof info);
        info.dwSize = sizeof info;
        ASSERT_EQ(c.Device->GetDeviceInfo(&info), DI_OK) << c.Name;
        // Both the instance and the product GUID must equal the fixed value, and the low byte of
        // dwDevType must equal the type constant.
        EXPECT_EQ(std::memcmp(&info.guidInstance, c.Guid, sizeof(GUID)), 0) << c.Name;
        EXPECT_EQ(std::memcmp(&info.guidProduct, c.Guid, sizeof(GUID)), 0) << c.Name;
        EXPECT_EQ(info.dwDevType & 0xFF, c.Type) << c.Name;
    }
}

TEST_F(InputEngine, DirectInputEightWhenSevenIsMissingAndNoneWhenBothAre) {
    setenv("DERAV_PLATFORM_NO_DIRECTINPUT7", "1", 1);
    RestartInput();
    EXPECT_EQ(INPUT.DirectInputVersion8, 1);
    EXPECT_NE(INPUT.Keyboard, nullptr);
    unsetenv("DERAV_PLATFORM_NO_DIRECTINPUT7");
    setenv("DERAV_PLATFORM_NO_DIRECTINPUT", "1", 1);
    RestartInput();
    EXPECT_EQ(INPUT.DirectInput, INPUT_NO_DIRECTINPUT);
    EXPECT_EQ(INPUT.Keyboard, nullptr);
    // Keys keep working through the system key state.
    User_SetKeyState('X', true);
    INPUT.LastRefreshTick = -2;
    EXPECT_EQ(CheckKeyDown(0x2D), 1);
    unsetenv("DERAV_PLATFORM_NO_DIRECTINPUT");
    // Cleared like Joypads::TearDown, so later tests start with DirectInput available.
    INPUT.NoDirectInput = 0;
}

TEST_F(InputEngine, BeforeVistaTheMouseIsReadThroughDirectInputWithItsWheel) {
    SYSTEMINFO.OSVersionCode = 0x107;
    ASSERT_EQ(Input_UsesDirectInputMouse(), 1);
    // The system key state no longer counts on this path.
    User_SetKeyState(VK_LBUTTON, true);
    // A held left button in the system key state reads as 0 here.
    EXPECT_EQ(GetMouseButtonState(), 0);
    User_SetKeyState(VK_LBUTTON, false);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    // +2 and then -1 leave one net notch; at 120 per notch, WheelTotal ends at 120.
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    wheel.wheel.y = -1;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    // Called so the pushed wheel events are taken in before WheelTotal is checked.
    GetMouseButtonState();
    EXPECT_EQ(INPUT.WheelTotal, 120);
    // Restores the version for later tests.
    SYSTEMINFO.OSVersionCode = OSVERSION_10;
}
