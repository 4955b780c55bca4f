// A running engine for the input tests (window mode, log off, a class name of
// its own per process), with helpers that set the platform's key state and
// read the key table without waiting for the clock to tick.
#pragma once

#include "DeRav.h"
#include "core/system_time.h"
#include "window/window.h"
#include "input/input.h"
#include "user/key_state.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

class InputEngine : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFileOutput(getenv("DERAV_TEST_LOG") ? 1 : 0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav input test ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(320, 240, 32, 60);
        ASSERT_EQ(InitializeLibrary(), 0);
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(ProcessWindowMessages(), 0);
        WINDOW.Active = 1;
    }
    void TearDown() override {
        ReleaseAllKeys();
        EXPECT_EQ(EndLibrary(), 0);
    }

    // Starts input again, so that devices attached since are found.
    static void RestartInput() {
        Input_Terminate();
        ASSERT_EQ(Input_Initialize(), 0);
    }
    static void ReleaseAllKeys() {
        for (int vk = 1; vk < 256; vk++)
            User_SetKeyState(vk, false);
    }
    // Refreshes the key table now (a refresh happens at most once per tick).
    static int RefreshNow() {
        INPUT.LastRefreshTick = -2;
        return Input_RefreshKeyboard(0);
    }
};
