// The multimedia joystick functions: joystick id n is pad slot n.
#include "joystick/sdl_pads.h"
#include "common/utf.h"
#include "win/mmsystem.h"

#include <cstring>

namespace {

DWORD AxisPosition(SDL_Joystick *j, int axis) {
    // A missing axis reads 32767, next to the middle of the 0 to 65535 range.
    if (axis >= SDL_JoystickNumAxes(j)) return 32767;
    // Shifts SDL's -32768..32767 to 0..65535: full left (-32768) gives 0, centre (0) gives 32768.
    return (DWORD)(SDL_JoystickGetAxis(j, axis) + 32768);
}

} // namespace

MMRESULT WINAPI joyGetDevCapsW(UINT_PTR uJoyID, JOYCAPSW *pjc, UINT cbjc) {
    if (!pjc || cbjc < sizeof(JOYCAPSW)) return JOYERR_PARMS;
    if (uJoyID >= (UINT_PTR)PADS_MAX) return JOYERR_PARMS;
    Pads_Refresh();
    PAD_SLOT *slot = Pads_Slot((int)uJoyID);
    if (!slot) return JOYERR_UNPLUGGED;
    std::memset(pjc, 0, sizeof(JOYCAPSW));
    const char *name = SDL_JoystickName(slot->Joystick);
    std::u16string wide = Utf_ToUtf16(name ? name : "");
    // Cut to MAXPNAMELEN - 1 units; the memset above leaves the terminator after them.
    size_t units = wide.size() < MAXPNAMELEN - 1 ? wide.size() : MAXPNAMELEN - 1;
    std::memcpy(pjc->szPname, wide.data(), units * sizeof(WCHAR));
    pjc->wMid = (WORD)SDL_JoystickGetVendor(slot->Joystick);
    pjc->wPid = (WORD)SDL_JoystickGetProduct(slot->Joystick);
    int axes = SDL_JoystickNumAxes(slot->Joystick);
    if (axes > 6) axes = 6;
    int buttons = SDL_JoystickNumButtons(slot->Joystick);
    // Capped at 32 because dwButtons in joyGetPosEx is a 32-bit mask.
    if (buttons > 32) buttons = 32;
    pjc->wXmax = pjc->wYmax = pjc->wZmax = pjc->wRmax = pjc->wUmax = pjc->wVmax = 65535;
    pjc->wNumButtons = pjc->wMaxButtons = (UINT)buttons;
    pjc->wPeriodMin = 10;
    pjc->wPeriodMax = 1000;
    pjc->wMaxAxes = 6;
    pjc->wNumAxes = (UINT)axes;
    const UINT axisCaps[] = {JOYCAPS_HASZ, JOYCAPS_HASR, JOYCAPS_HASU, JOYCAPS_HASV};
    // Axes 2 to 5 are Z, R, U and V; a pad with four axes gets Z and R. The cap of six keeps a - 2
    // within the four-entry table.
    for (int a = 2; a < axes; a++)
        pjc->wCaps |= axisCaps[a - 2];
    if (SDL_JoystickNumHats(slot->Joystick) > 0) pjc->wCaps |= JOYCAPS_HASPOV;
    return JOYERR_NOERROR;
}

MMRESULT WINAPI joyGetPosEx(UINT uJoyID, JOYINFOEX *pji) {
    if (!pji || pji->dwSize < sizeof(JOYINFOEX) || uJoyID >= (UINT)PADS_MAX) return JOYERR_PARMS;
    Pads_Refresh();
    PAD_SLOT *slot = Pads_Slot((int)uJoyID);
    if (!slot) return JOYERR_UNPLUGGED;
    SDL_Joystick *j = slot->Joystick;
    DWORD *axes[] = {&pji->dwXpos, &pji->dwYpos, &pji->dwZpos, &pji->dwRpos, &pji->dwUpos, &pji->dwVpos};
    // All six positions are filled whatever pji->dwFlags asks for.
    for (int a = 0; a < 6; a++)
        *axes[a] = AxisPosition(j, a);
    pji->dwButtons = 0;
    pji->dwButtonNumber = 0;
    int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; b++) {
        if (SDL_JoystickGetButton(j, b)) {
            pji->dwButtons |= 1u << b;
            pji->dwButtonNumber++;
        }
    }
    // Only the first hat is reported; a device without hats reads as centred.
    uint32_t pov = SDL_JoystickNumHats(j) > 0 ? Pads_HatToPov(SDL_JoystickGetHat(j, 0)) : 0xFFFFFFFFu;
    pji->dwPOV = pov == 0xFFFFFFFFu ? JOY_POVCENTERED : pov;
    return JOYERR_NOERROR;
}
