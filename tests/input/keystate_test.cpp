// From SDL key events through the platform's key state to DirectInput codes:
// the Japanese layout's punctuation keys and the left and right modifiers.
#include "input_fixture.h"

#include <SDL.h>

#include <vector>

namespace {

// Feeds SDL key events through the window's message loop and reads the key state and the
// DirectInput table that result.
class KeyState : public InputEngine {
protected:
    // Pushes a key event whose keysym matches the scancode, pumps the messages, then forces a read
    // so the table shows the key at once.
    static void Key(SDL_Scancode scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        ASSERT_EQ(ProcessWindowMessages(), 0);
        RefreshNow();
    }
    // The down codes in ascending order, so they compare directly with the sorted Codes vectors.
    static std::vector<int> CodesDown(void) {
        std::vector<int> codes;
        for (int c = 0; c < 256; c++) {
            if (INPUT.KeyTable[c] & 0x80) codes.push_back(c);
        }
        return codes;
    }
};

} // namespace

// For each scancode, the key must set its virtual key in the system state and exactly the listed
// codes in the table, and releasing it must empty the table.
TEST_F(KeyState, KeysArriveWithTheirVirtualKeysAndDirectInputCodes) {
    const struct {
        SDL_Scancode Scan;
        int VirtualKey;
        std::vector<int> Codes;
    } cases[] = {
        {SDL_SCANCODE_Z, 'Z', {0x2C}},
        {SDL_SCANCODE_ESCAPE, VK_ESCAPE, {0x01}},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, {0x1C, 0x9C}},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_PLUS, {0x27}},
        {SDL_SCANCODE_APOSTROPHE, VK_OEM_1, {0x92}},
        {SDL_SCANCODE_LEFTBRACKET, VK_OEM_3, {0x91}},
        {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_4, {0x1A}},
        {SDL_SCANCODE_BACKSLASH, VK_OEM_6, {0x1B}},
        {SDL_SCANCODE_EQUALS, VK_OEM_7, {0x90}},
        {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, {0x7D}},
        {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, {0x2B}},
        {SDL_SCANCODE_INTERNATIONAL2, VK_OEM_COPY, {0x70}},
        {SDL_SCANCODE_GRAVE, VK_OEM_ENLW, {0x94}},
        {SDL_SCANCODE_RSHIFT, VK_RSHIFT, {0x36}},
        {SDL_SCANCODE_RCTRL, VK_RCONTROL, {0x9D}},
        {SDL_SCANCODE_LALT, VK_LMENU, {0x38}},
    };
    for (const auto &c : cases) {
        Key(c.Scan, true);
        BYTE keys[256];
        ASSERT_TRUE(GetKeyboardState(keys));
        // The 0x80 bit of the virtual key's byte marks it down.
        EXPECT_TRUE(keys[c.VirtualKey] & 0x80) << SDL_GetScancodeName(c.Scan);
        EXPECT_EQ(CodesDown(), c.Codes) << SDL_GetScancodeName(c.Scan);
        Key(c.Scan, false);
        EXPECT_TRUE(CodesDown().empty()) << SDL_GetScancodeName(c.Scan);
    }
}

// Both shifts held, then the left one released. VK_SHIFT stays down, VK_LSHIFT goes up, and only
// the right shift's 0x36 is left in the table.
TEST_F(KeyState, TheSharedModifierStaysDownWhileEitherTwinIsHeld) {
    Key(SDL_SCANCODE_LSHIFT, true);
    Key(SDL_SCANCODE_RSHIFT, true);
    Key(SDL_SCANCODE_LSHIFT, false);
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_LSHIFT) & 0x8000);
    EXPECT_EQ(CodesDown(), (std::vector<int>{0x36}));
    Key(SDL_SCANCODE_RSHIFT, false);
    // Releasing the right shift as well lets the shared VK_SHIFT go up.
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
}
