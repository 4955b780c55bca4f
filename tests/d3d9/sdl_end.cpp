// The back-end tests make the device without the engine's start-up, so
// nothing else ends the video subsystem the window functions started; its GL
// library data would outlive the run.
#include <SDL.h>
#include <gtest/gtest.h>

namespace {

class SdlEnd : public ::testing::Environment {
public:
    void TearDown() override { SDL_Quit(); }
};

const ::testing::Environment *const kSdlEnd = ::testing::AddGlobalTestEnvironment(new SdlEnd);

} // namespace
