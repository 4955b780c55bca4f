/*
 * Keeps a table of PADS_MAX pad slots that Pads_Refresh fills from SDL's device list and empties
 * when a device is detached; the other calls only look slots up by index, serial or XInput user.
 * Pads_Ensure must succeed before any slot is filled, and its one try decides for the whole run. A
 * device with a known controller layout also takes the lowest XInput user 0 to 3 that no used slot
 * holds. A running counter gives each newly taken device a serial that differs from every earlier
 * device of its slot.
 */
#include "joystick/sdl_pads.h"
#include "common/sdl_subsystem.h"

#include <cstdlib>

namespace {

PAD_SLOT g_slots[PADS_MAX];
uint32_t g_nextSerial = 1;
int g_ready = 0; // 0 not tried, 1 running, -1 failed

void FreeSlot(PAD_SLOT &s) {
    // A controller's joystick was taken from it with SDL_GameControllerGetJoystick, so closing the
    // controller is enough; only a plain joystick is closed directly.
    if (s.Controller)
        SDL_GameControllerClose(s.Controller);
    else if (s.Joystick)
        SDL_JoystickClose(s.Joystick);
    s = PAD_SLOT{};
    // A zero-filled slot would read as XInput user 0; -1 keeps the rule that only a controller
    // holds an XInput index.
    s.XInputIndex = -1;
}

int FreeXInputIndex(void) {
    for (int k = 0; k < PADS_XINPUT_MAX; k++) {
        bool taken = false;
        for (const PAD_SLOT &s : g_slots)
            taken = taken || (s.Used && s.XInputIndex == k);
        if (!taken) return k;
    }
    return -1;
}

bool Known(SDL_JoystickID id) {
    for (const PAD_SLOT &s : g_slots) {
        if (s.Used && s.Id == id) return true;
    }
    return false;
}

} // namespace

bool Pads_Ensure(void) {
    if (g_ready == 0) {
        // Marked failed before trying, so neither a failure nor the variable that turns pads off
        // is tried again at later calls.
        g_ready = -1;
        // XInput and background DirectInput devices report a pad whether or
        // not the program's window has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        const char *off = std::getenv("DERAV_PLATFORM_NO_JOYSTICK");
        // Any non-zero number in DERAV_PLATFORM_NO_JOYSTICK leaves pads off; a value that is not a
        // number reads as 0 and changes nothing.
        if ((!off || std::atoi(off) == 0) && Platform_InitSdlSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
            g_ready = 1;
        for (PAD_SLOT &s : g_slots)
            s.XInputIndex = -1;
    }
    return g_ready == 1;
}

void Pads_Refresh(void) {
    if (!Pads_Ensure()) return;
    SDL_JoystickUpdate();
    for (PAD_SLOT &s : g_slots) {
        // Detached slots are freed before new devices are looked for, so a device plugged back in
        // can take its old slot in the same call.
        if (s.Used && !SDL_JoystickGetAttached(s.Joystick)) FreeSlot(s);
        // A motor still running 30000 ms after its last send is sent again; each send asks for
        // 65535 ms, so the rumble never lapses between refreshes.
        if (s.Used && (s.RumbleLow || s.RumbleHigh) && SDL_GetTicks() - s.RumbleTicks > 30000)
            Pads_Rumble(&s, s.RumbleLow, s.RumbleHigh);
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // A negative id means SDL gave none for that index.
        if (id < 0 || Known(id)) continue;
        PAD_SLOT *free = nullptr;
        for (PAD_SLOT &s : g_slots) {
            if (!s.Used) {
                free = &s;
                break;
            }
        }
        // With every slot held, the remaining devices stay unknown and are tried again at a later
        // refresh.
        if (!free) break;
        PAD_SLOT s{};
        s.XInputIndex = -1;
        if (SDL_IsGameController(i)) {
            s.Controller = SDL_GameControllerOpen(i);
            if (s.Controller) s.Joystick = SDL_GameControllerGetJoystick(s.Controller);
        }
        if (!s.Joystick) s.Joystick = SDL_JoystickOpen(i);
        // A device that fails to open is skipped now and, still unknown, tried again at the next
        // refresh.
        if (!s.Joystick) continue;
        s.Used = true;
        s.Id = id;
        s.Serial = g_nextSerial++;
        // Worked out before the slot is stored, so the slot's own -1 does not count; a fifth
        // controller finds 0 to 3 taken and gets -1.
        if (s.Controller) s.XInputIndex = FreeXInputIndex();
        *free = s;
    }
}

PAD_SLOT *Pads_Slot(int index) {
    if (index < 0 || index >= PADS_MAX || !g_slots[index].Used) return nullptr;
    return &g_slots[index];
}

PAD_SLOT *Pads_FindSerial(uint32_t serial) {
    for (PAD_SLOT &s : g_slots) {
        if (s.Used && s.Serial == serial) return &s;
    }
    return nullptr;
}

PAD_SLOT *Pads_FindXInput(int userIndex) {
    for (PAD_SLOT &s : g_slots) {
        if (s.Used && s.XInputIndex == userIndex) return &s;
    }
    return nullptr;
}

bool Pads_HasRumble(PAD_SLOT *slot) {
    return slot && SDL_JoystickHasRumble(slot->Joystick) == SDL_TRUE;
}

bool Pads_Rumble(PAD_SLOT *slot, uint16_t low, uint16_t high) {
    if (!slot) return false;
    // SDL ends a rumble after at most this long; the platform keeps its
    // motors running until told otherwise, so a running one is renewed.
    slot->RumbleLow = low;
    slot->RumbleHigh = high;
    slot->RumbleTicks = SDL_GetTicks();
    return SDL_JoystickRumble(slot->Joystick, low, high, 0xFFFF) == 0;
}

uint32_t Pads_HatToPov(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        // Centred, and any combination the cases above do not name, such as up with down.
        return 0xFFFFFFFFu;
    }
}
