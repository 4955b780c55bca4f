// The game controllers and joysticks that SDL sees, for DirectInput, XInput
// and the multimedia joystick functions of the stand-in. A pad keeps its slot
// from the moment it is first seen until it is unplugged, so an id or index
// that a program holds keeps naming the same device; a new device takes the
// lowest free slot. Pads are read by state, never through SDL's event
// queue, which the user stand-in empties. Everything here runs on the engine's main thread.
#pragma once

#include <SDL.h>

#include <cstdint>

constexpr int PADS_MAX = 16;
constexpr int PADS_XINPUT_MAX = 4;

struct PAD_SLOT {
    bool Used;
    SDL_JoystickID Id;
    SDL_Joystick *Joystick;         // always set for a used slot
    SDL_GameController *Controller; // set when SDL knows the device's layout
    int XInputIndex;                // 0 to 3 for a controller, else -1
    uint32_t Serial;                // changes when the slot takes another device
    uint16_t RumbleLow, RumbleHigh; // the motor speeds last asked for
    uint32_t RumbleTicks;           // when they were last sent to SDL
};

// Starts SDL's joystick and game-controller layers on first use; false when
// they cannot start (then there are no pads).
bool Pads_Ensure(void);
// Takes in newly attached devices and frees the slots of unplugged ones, and
// renews running motors, which SDL would stop after a minute.
void Pads_Refresh(void);
// The slot, or null when it holds no device.
PAD_SLOT *Pads_Slot(int index);
// The slot that holds the device with this serial, or null once it is gone.
PAD_SLOT *Pads_FindSerial(uint32_t serial);
PAD_SLOT *Pads_FindXInput(int userIndex);
// Low- and high-frequency motor speeds 0 to 65535; false without rumble.
bool Pads_Rumble(PAD_SLOT *slot, uint16_t low, uint16_t high);
bool Pads_HasRumble(PAD_SLOT *slot);
// An SDL hat as hundredths of a degree clockwise from up, 0xFFFFFFFF when
// centred (or when opposite directions are reported together).
uint32_t Pads_HatToPov(uint8_t hat);
