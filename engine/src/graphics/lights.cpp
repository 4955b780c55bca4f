// Lights: a table of light records with handles of type 11, and the default
// directional light made at start-up.
#include "core/memory.h"
#include "graphics/graphics.h"

#include <cstring>

namespace {

constexpr int kLightType = 11;

int MakeHandle(int index, int check) {
    return index | ((check | (kLightType << 10)) << 16);
}

} // namespace

LIGHT_DATA *Graphics_Light_GetData(int handle) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    if (handle < 0 || ((handle >> 26) & 31) != kLightType) return nullptr;
    int index = handle & 0xFFFF;
    if (index >= LIGHT_MAX || !l.Data[index]) return nullptr;
    if (l.Data[index]->CheckNumber != ((handle >> 16) & 0x3FF)) return nullptr;
    return l.Data[index];
}

int Graphics_Light_Create(int type) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    if (l.Num >= LIGHT_MAX) return -1;
    int index = l.Area < LIGHT_MAX ? l.Area : 0;
    if (l.Area >= LIGHT_MAX)
        while (l.Data[index])
            index++;
    LIGHT_DATA *d = (LIGHT_DATA *)DR_CALLOC(sizeof(LIGHT_DATA));
    if (!d) return -1;
    d->CheckNumber = l.CheckCount;
    l.CheckCount = l.CheckCount >= 1022 ? 0 : l.CheckCount + 1;
    d->Handle = MakeHandle(index, d->CheckNumber);
    LIGHT_PARAM &p = d->Param;
    p.Type = type;
    p.Diffuse = COLOR_F{1, 1, 1, 1};
    p.Specular = COLOR_F{1, 1, 1, 1};
    p.Ambient = COLOR_F{0.33f, 0.33f, 0.33f, 0.33f};
    p.Range = 2000.0f;
    p.Falloff = 1.0f;
    p.Attenuation0 = 0.1f;
    p.Theta = p.Phi = 2.0f;
    d->HardwareIndex = -1;
    d->ChangeFlag = 1;
    l.Data[index] = d;
    l.Num++;
    if (index >= l.Area) l.Area = index + 1;
    l.ChangeFlag = 1;
    return d->Handle;
}

int Graphics_Light_Delete(int handle) {
    LIGHT_DATA *d = Graphics_Light_GetData(handle);
    if (!d) return -1;
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    int index = handle & 0xFFFF;
    l.Data[index] = nullptr;
    DR_FREE(d);
    l.Num--;
    while (l.Area > 0 && !l.Data[l.Area - 1])
        l.Area--;
    l.ChangeFlag = 1;
    if (l.DefaultHandle == handle) l.DefaultHandle = -1;
    return 0;
}

int Graphics_Light_DeleteAll(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    for (int i = 0; i < l.Area; i++)
        if (l.Data[i]) Graphics_Light_Delete(l.Data[i]->Handle);
    l.DefaultHandle = -1;
    return 0;
}

int Graphics_Light_CreateDefault(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    if (Graphics_Light_GetData(l.DefaultHandle)) return 0;
    l.DefaultHandle = Graphics_Light_Create(3);
    if (LIGHT_DATA *d = Graphics_Light_GetData(l.DefaultHandle)) {
        d->Param.Direction = VECTOR{1, -1, 1};
        d->EnableFlag = 1;
    }
    return 0;
}

int Graphics_Light_RefreshState(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    if (!GRAPHICS.HardwareInUse || (!l.ChangeFlag && !l.HardwareRefresh)) return 0;
    int slot = 0;
    for (int i = 0; i < l.Area; i++) {
        LIGHT_DATA *d = l.Data[i];
        if (!d || !d->EnableFlag) continue;
        if (d->ChangeFlag || l.HardwareRefresh || d->HardwareIndex != slot) {
            Graphics_Hardware_SetLight(slot, &d->Param);
            Graphics_Hardware_SetLightEnable(slot, 1);
        }
        d->HardwareIndex = slot;
        d->ChangeFlag = 0;
        l.EnableHardwareIndex[slot] = i;
        if (++slot >= LIGHT_MAX_ACTIVE) break;
    }
    for (int s = slot; s < l.EnableNum; s++)
        Graphics_Hardware_SetLightEnable(s, 0);
    l.EnableNum = slot;
    l.MaxHardwareEnableIndex = slot - 1;
    l.ChangeFlag = l.HardwareRefresh = 0;
    return 0;
}
