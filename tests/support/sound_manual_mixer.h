// Sound tests that compare what is played sample for sample run the engine's
// sound over a mixer that mixes only when the test asks, so that no device
// thread moves a play position between a test's steps.
#pragma once

#include <gtest/gtest.h>

#include "dsound/dsound_mixer.h"
#include "sound/sound.h"
#include "sound/sound_convert.h"

struct SoundOnManualMixer : ::testing::Test {
    void SetUp() override {
        DSoundMixer_SetManual(1);
        SoundConvert_Initialize();
        ASSERT_EQ(Sound_Initialize(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(Sound_Terminate(), 0);
        SoundConvert_Terminate();
        DSoundMixer_SetManual(0);
    }
};
