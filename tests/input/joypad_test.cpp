// Joypads through XInput, DirectInput and the multimedia joystick functions,
// driven by SDL virtual joysticks, with vibration on the per-frame timer.
#include "input_fixture.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One virtual device: a game controller with motors (XInput serves it) that
// records every rumble request it is given, or a plain joystick without
// motors.
struct VirtualPad {
    // Handle opened on the attached virtual device. It is null until Attach succeeds and null
    // again after Detach.
    SDL_Joystick *Joystick = nullptr;
    // Detach needs a device index rather than the handle, so it looks the device up by this
    // instance id after the handle is closed.
    SDL_JoystickID Id = -1;
    // Every (low, high) motor pair given to OnRumble, in arrival order; the tests compare only the
    // last.
    std::vector<std::pair<int, int>> Rumbles;

    // SDL calls this for a rumble request; self is the userdata set in Attach, which is this pad.
    // Returning 0 reports success to SDL.
    static int OnRumble(void *self, Uint16 low, Uint16 high) {
        static_cast<VirtualPad *>(self)->Rumbles.emplace_back(low, high);
        return 0;
    }

    // Describes the device, attaches it and opens it by the index SDL returns. Returns false if
    // either step fails, and Joypads::Attach then prints SDL_GetError.
    bool Attach(bool controller, const char *name, int axes) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        d.naxes = (Uint16)axes;
        d.nbuttons = 15;
        // Only the plain stick gets a hat, which the DirectInput test reads as POV 0.
        d.nhats = controller ? 0 : 1;
        if (controller) {
            // One mask bit per standard controller button and axis, so that SDL maps every one of
            // them.
            d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
            d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        }
        d.name = name;
        d.userdata = this;
        // Only a controller gets a rumble callback, so a plain stick has no motors.
        d.Rumble = controller ? OnRumble : nullptr;
        int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return false;
        Joystick = SDL_JoystickOpen(index);
        Id = Joystick ? SDL_JoystickInstanceID(Joystick) : -1;
        return Joystick != nullptr;
    }
    // The null check makes a second call do nothing. APadUnpluggedWhileRead detaches its pad, and
    // TearDown then detaches every pad again.
    void Detach() {
        if (!Joystick) return;
        SDL_JoystickClose(Joystick);
        Joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == Id) SDL_JoystickDetachVirtual(i);
        }
    }
    void Axis(int axis, int value) { SDL_JoystickSetVirtualAxis(Joystick, axis, (Sint16)value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(Joystick, button, down ? 1 : 0); }
    // (-1, -1) means no request yet; a real request is two Uint16 values, so it cannot produce
    // that pair.
    std::pair<int, int> LastRumble() const {
        return Rumbles.empty() ? std::make_pair(-1, -1) : Rumbles.back();
    }
};

class Joypads : public InputEngine {
protected:
    // Each pad lives behind a unique_ptr so its address stays fixed while the vector grows. That
    // address is OnRumble's userdata, and tests keep the references Attach returns.
    std::vector<std::unique_ptr<VirtualPad>> Pads;

    void SetUp() override {
        InputEngine::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    }
    // Clears the environment switches and NoDirectInput before the engine ends, so the next test
    // starts input with every route open. The SDL subsystem goes down last.
    void TearDown() override {
        for (auto &p : Pads)
            p->Detach();
        unsetenv("DERAV_PLATFORM_NO_XINPUT");
        unsetenv("DERAV_PLATFORM_NO_DIRECTINPUT");
        INPUT.NoDirectInput = 0;
        InputEngine::TearDown();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // A failed attach is recorded as a test failure, but the pad is still returned, with its
    // Joystick left null.
    VirtualPad &Attach(bool controller, const char *name = "DeRav test pad", int axes = 6) {
        Pads.push_back(std::make_unique<VirtualPad>());
        EXPECT_TRUE(Pads.back()->Attach(controller, name, axes)) << SDL_GetError();
        return *Pads.back();
    }
    // Returns the state GetJoypadInput filled in, and stores its return code in result when one is
    // given.
    static JOYPAD_INPUT Read(int pad, int *result = nullptr) {
        JOYPAD_INPUT in;
        int r = GetJoypadInput(pad, &in);
        if (result) *result = r;
        return in;
    }
};

// The two ways a game controller reaches the engine.
enum PAD_ROUTE { ROUTE_XINPUT, ROUTE_DIRECTINPUT };

class JoypadRoutes : public Joypads, public ::testing::WithParamInterface<PAD_ROUTE> {
protected:
    VirtualPad *Pad = nullptr;
    void SetUp() override {
        Joypads::SetUp();
        // Set before RestartInput, so input starts again with XInput hidden and the controller is
        // reached through DirectInput.
        if (GetParam() == ROUTE_DIRECTINPUT) setenv("DERAV_PLATFORM_NO_XINPUT", "1", 1);
        Pad = &Attach(true);
        RestartInput();
        ASSERT_EQ(GetJoypadCount(), 1);
        // XInputIndex is non-negative exactly on the XInput route, which proves the pad came the
        // way the parameter asks.
        ASSERT_EQ(INPUT.Joypad[0].XInputIndex >= 0, GetParam() == ROUTE_XINPUT);
    }
};

} // namespace

TEST_P(JoypadRoutes, AControllerIsOnePadWithItsSticksAndButtons) {
    // Both routes report the same instance name.
    EXPECT_EQ(std::u16string(INPUT.Joypad[0].InstanceName), u"Controller (XBOX 360 For Windows)");
    Pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    Pad->Button(SDL_CONTROLLER_BUTTON_A, true);
    int result = -1;
    // Pad numbers start at 1, so pad 1 is Joypad[0].
    JOYPAD_INPUT in = Read(1, &result);
    EXPECT_EQ(result, 0);
    // Full deflection reads ±1000. The Y axis at -32768 gives -1000.
    EXPECT_EQ(in.X, 1000);
    EXPECT_EQ(in.Y, -1000); // up
    // A held button reads 0x80 in its slot.
    EXPECT_EQ(in.Buttons[0], 0x80);
    // Within the dead zone the stick reads as centred.
    Pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 5000);
    Pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    Pad->Button(SDL_CONTROLLER_BUTTON_A, false);
    in = Read(1);
    EXPECT_EQ(in.X, 0);
    EXPECT_EQ(in.Y, 0);
    EXPECT_EQ(in.Buttons[0], 0);
    // The 0x1000 bit of a pad number is ignored.
    Read(0x1001, &result);
    // 0x1001 with the 0x1000 bit dropped is pad 1, so the read succeeds.
    EXPECT_EQ(result, 0);
}

TEST_P(JoypadRoutes, VibrationStopsOnThePerFrameTimer) {
    auto start = std::chrono::steady_clock::now();
    // Power 500 for 100 ms on motor 0. The expected pair shows 500 giving 32767, half of 1000's
    // 65535.
    ASSERT_EQ(StartJoypadVibration(1, 500, 100, 0), 0);
    std::pair<int, int> left{32767, 0}, right{0, 32767};
    // The constant force drives the low-frequency motor; XInput's left motor is the same.
    EXPECT_EQ(Pad->LastRumble(), left);
    double stoppedAfter = -1;
    // Pumps messages for up to three seconds so the per-frame timer can run, and records when the
    // (0, 0) stop request arrives.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        ASSERT_EQ(ProcessWindowMessages(), 0);
        if (Pad->LastRumble() == std::make_pair(0, 0)) {
            stoppedAfter =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(stoppedAfter, 0) << "the vibration never stopped";
    // 99 rather than 100 leaves a millisecond of slack for clock rounding.
    EXPECT_GE(stoppedAfter, 99);

    // A time of -1 never ends, and motor 1 is the right motor: (0, 32767).
    ASSERT_EQ(StartJoypadVibration(1, 500, -1, 1), 0);
    EXPECT_EQ(Pad->LastRumble(), right);
    // Motor -1 drives both motors, and power 1000 is full scale: 65535 each.
    ASSERT_EQ(StartJoypadVibration(1, 1000, -1, -1), 0);
    EXPECT_EQ(Pad->LastRumble(), std::make_pair(65535, 65535));
    // Stopping motor 0 leaves the right motor at 65535.
    ASSERT_EQ(StopJoypadVibration(1, 0), 0);
    EXPECT_EQ(Pad->LastRumble(), std::make_pair(0, 65535));
    // An endless vibration outlives many frames.
    for (int i = 0; i < 5; i++)
        ProcessWindowMessages();
    EXPECT_EQ(Pad->LastRumble(), std::make_pair(0, 65535));
    // -1 stops both motors.
    ASSERT_EQ(StopJoypadVibration(1, -1), 0);
    EXPECT_EQ(Pad->LastRumble(), std::make_pair(0, 0));
}

// Leaving the window sends (0, 0) but leaves PlayFlag at 1. That kept flag is what lets the same
// left-motor vibration resume at (32767, 0) when the window returns.
TEST_P(JoypadRoutes, LeavingTheWindowStopsTheMotorsAndReturningResumesThem) {
    ASSERT_EQ(StartJoypadVibration(1, 500, -1, 0), 0);
    WINDOW.Active = 0;
    Input_RefreshJoypadEffects();
    EXPECT_EQ(Pad->LastRumble(), std::make_pair(0, 0));
    EXPECT_EQ(INPUT.Joypad[0].Vibration[0].PlayFlag, 1);
    WINDOW.Active = 1;
    Input_RefreshJoypadEffects();
    EXPECT_EQ(Pad->LastRumble(), std::make_pair(32767, 0));
}

TEST_P(JoypadRoutes, APadUnpluggedWhileReadReadsReleasedAndCentred) {
    Pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Pad->Button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(Read(1).X, 1000);
    // The engine still holds the pad; the read must fail with -1 and give a cleared state.
    Pad->Detach();
    int result = 0;
    JOYPAD_INPUT in = Read(1, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(in.X, 0);
    // 0xFFFFFFFF is the DirectInput value for a centred POV.
    EXPECT_EQ(in.POV[0], 0xFFFFFFFFu);
    for (unsigned char b : in.Buttons)
        EXPECT_EQ(b, 0);
    // Vibrating a pad that is gone harms nothing.
    StartJoypadVibration(1, 1000, -1, -1);
    ProcessWindowMessages();
    StopJoypadVibration(1, -1);
}

// Runs every JoypadRoutes test twice, once for each route.
INSTANTIATE_TEST_SUITE_P(Input, JoypadRoutes, ::testing::Values(ROUTE_XINPUT, ROUTE_DIRECTINPUT));

TEST_F(Joypads, APlainJoystickComesThroughDirectInputUnderItsOwnName) {
    VirtualPad &stick = Attach(false, "DeRav flight stick");
    // Attached after the stick, yet it comes first, as the next checks expect.
    Attach(true);
    RestartInput();
    ASSERT_EQ(GetJoypadCount(), 2);
    // XInput pads first.
    EXPECT_GE(INPUT.Joypad[0].XInputIndex, 0);
    EXPECT_EQ(INPUT.Joypad[1].XInputIndex, -1);
    EXPECT_EQ(std::u16string(INPUT.Joypad[1].ProductName), u"DeRav flight stick");
    // A hat pushed right reads 9000, in hundredths of a degree: 90 × 100.
    SDL_JoystickSetVirtualHat(stick.Joystick, 0, SDL_HAT_RIGHT);
    // Axis 1 is Y; +32767 reads 1000.
    stick.Axis(1, 32767);
    JOYPAD_INPUT in = Read(2);
    EXPECT_EQ(in.POV[0], 9000u);
    EXPECT_EQ(in.Y, 1000);
    // A joystick without motors has no vibration slot.
    EXPECT_EQ(StartJoypadVibration(2, 500, -1, 0), -1);
}

TEST_F(Joypads, WithoutDirectInputPadsComeFromTheMultimediaJoysticks) {
    VirtualPad &stick = Attach(false, "DeRav flight stick");
    Attach(false, "DeRav three-axis stick", 3);
    setenv("DERAV_PLATFORM_NO_DIRECTINPUT", "1", 1);
    RestartInput();
    ASSERT_EQ(INPUT.DirectInput, INPUT_NO_DIRECTINPUT);
    ASSERT_EQ(GetJoypadCount(), 2);
    EXPECT_EQ(INPUT.Joypad[0].SecondStickFlag, 1); // six axes: Z and R
    EXPECT_EQ(INPUT.Joypad[1].SecondStickFlag, 0); // Z without R
    // Axis 0 is X; -32768 reads -1000.
    stick.Axis(0, -32768);
    stick.Button(3, true);
    JOYPAD_INPUT in = Read(1);
    EXPECT_EQ(in.X, -1000);
    EXPECT_EQ(in.Buttons[3], 0x80);
    // Pads on the multimedia path offer no vibration.
    EXPECT_EQ(StartJoypadVibration(1, 500, -1, 0), -1);
}

// With one pad, only pad 1 (with or without the 0x1000 bit) is valid. 0x1000 alone is pad 0 and is
// refused.
TEST_F(Joypads, PadNumbersOutsideThePadsAreRefused) {
    Attach(true);
    RestartInput();
    ASSERT_EQ(GetJoypadCount(), 1);
    for (int pad : {0, -1, 2, 17, 0x1000}) {
        int result = 0;
        JOYPAD_INPUT in = Read(pad, &result);
        EXPECT_EQ(result, -1) << pad;
        EXPECT_EQ(in.X, 0);
        EXPECT_EQ(StartJoypadVibration(pad, 500, -1, 0), -1) << pad;
        EXPECT_EQ(StopJoypadVibration(pad, -1), -1) << pad;
    }
    // A null output pointer is refused.
    EXPECT_EQ(GetJoypadInput(1, nullptr), -1);
    // Motor numbers outside 0, 1 and -1 are refused, both for starting and for stopping.
    EXPECT_EQ(StartJoypadVibration(1, 500, -1, 2), -1);
    EXPECT_EQ(StopJoypadVibration(1, -2), -1);
}

// Seventeen sticks attached, but only sixteen are enumerated.
TEST_F(Joypads, NoMoreThanSixteenPads) {
    for (int i = 0; i < 17; i++)
        Attach(false);
    RestartInput();
    EXPECT_EQ(GetJoypadCount(), 16);
}
