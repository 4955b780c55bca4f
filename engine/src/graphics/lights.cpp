// Lights: a table of light records with handles of type 11, the default
// directional light made by the draw-settings reset, and the hand-over of
// the enabled lights to the device's light slots before 3D drawing.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/memory.h"
#include "derav/shader.h"
#include "graphics/graphics.h"
#include "system/system_fatal.h"

namespace {

// Type number packed into bits 26 to 30 of every light handle and checked by
// Graphics_Light_GetData.
constexpr int kLightType = 11;

// Bits 0-15 hold the table index, bits 16-25 the check number and bits 26-30 the type. Index 3
// with check 5 gives 3 | ((5 | 11264) << 16) = 738525187. Type 11 leaves the sign bit clear, so
// every handle is positive.
int MakeHandle(int index, int check) {
    return index | ((check | (kLightType << 10)) << 16);
}

// Marks the table for a new hand-over to the device and flags the draw settings as changed.
void Graphics_Light_TableChanged(void) {
    GRAPHICS.Light.ChangeFlag = 1;
    GRAPHICS.DrawSettingChanged = 1;
}

// A zero-length vector is returned unchanged instead of being divided by zero. The vector (1,-1,1)
// has length about 1.732 and becomes about (0.577,-0.577,0.577).
VECTOR Normalized(VECTOR v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f) return v;
    return VECTOR{v.x / length, v.y / length, v.z / length};
}

} // namespace

// Returns null for a negative handle, another type, an index at or past LIGHT_MAX, an empty slot,
// or a check number that no longer matches, so the handle of a deleted light stops working even
// after its slot is reused.
LIGHT_DATA *Graphics_Light_GetData(int handle) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    if (handle < 0 || ((handle >> 26) & 31) != kLightType) return nullptr;
    int index = handle & 0xFFFF;
    if (index >= LIGHT_MAX || !l.Data[index]) return nullptr;
    if (l.Data[index]->CheckNumber != ((handle >> 16) & 0x3FF)) return nullptr;
    return l.Data[index];
}

int Graphics_Light_Add(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    // With every slot in use the search for a free one would run off the table.
    if (l.Num >= LIGHT_MAX) return -1;
    // Area is one past the highest filled slot, and a new light goes there. Only when Area has
    // reached LIGHT_MAX is the table searched from 0 for a hole, and the Num check above means one
    // exists.
    int index = l.Area;
    if (index >= LIGHT_MAX)
        for (index = 0; l.Data[index]; index++) {
        }
    LIGHT_DATA *d = (LIGHT_DATA *)DR_CALLOC(sizeof(LIGHT_DATA));
    if (!d) System_FatalErrorUTF16(u"ライト用のメモリの確保に失敗しました");
    d->CheckNumber = l.CheckCount;
    // Check numbers cycle through 0 to 1022, which fits the 10 handle bits; after 1023 additions
    // an old check number comes round again.
    l.CheckCount = l.CheckCount >= 1022 ? 0 : l.CheckCount + 1;
    d->Handle = MakeHandle(index, d->CheckNumber);
    // Defaults are type 0, white diffuse and specular, ambient 0.33, range 2000, falloff 1,
    // constant attenuation 0.1 and both cone angles 2.0. A HardwareIndex of -1 means the light has
    // no device slot yet.
    LIGHT_PARAM &p = d->Param;
    p.Type = 0;
    p.Diffuse = COLOR_F{1, 1, 1, 1};
    p.Specular = COLOR_F{1, 1, 1, 1};
    p.Ambient = COLOR_F{0.33f, 0.33f, 0.33f, 0.33f};
    p.Range = 2000.0f;
    p.Falloff = 1.0f;
    p.Attenuation0 = 0.1f;
    p.Theta = p.Phi = 2.0f;
    d->HardwareIndex = -1;
    l.Data[index] = d;
    l.Num++;
    // Area grows only when the light went into the top slot, not when it filled a hole.
    if (index == l.Area) l.Area++;
    // A new light starts enabled and marked changed, so the next refresh sends it to the device.
    d->EnableFlag = 1;
    d->ChangeFlag = 1;
    Graphics_Light_TableChanged();
    return d->Handle;
}

int Graphics_Light_CreateDirectional(VECTOR direction) {
    int handle = Graphics_Light_Add();
    LIGHT_DATA *d = Graphics_Light_GetData(handle);
    // If the add failed, the -1 handle finds no data and -1 is returned.
    if (!d) return -1;
    d->Param.Type = DX_LIGHTTYPE_DIRECTIONAL;
    d->Param.Direction = Normalized(direction);
    return handle;
}

int Graphics_Light_Delete(int handle) {
    LIGHT_DATA *d = Graphics_Light_GetData(handle);
    if (!d) return -1;
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    // When the freed slot was the top one, Area steps back over every empty slot below it: with
    // slots 0 and 2 used and slot 1 empty, deleting 2 leaves Area at 1.
    int index = handle & 0xFFFF;
    l.Num--;
    l.Data[index] = nullptr;
    DR_FREE(d);
    if (index == l.Area - 1)
        while (l.Area > 0 && !l.Data[l.Area - 1])
            l.Area--;
    // Deleting the default light forgets its handle, so the default-light calls return -1 until a
    // default is made again.
    if (l.DefaultHandle == handle) l.DefaultHandle = -1;
    Graphics_Light_TableChanged();
    return 0;
}

int Graphics_Light_DeleteAllButDefault(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    // Walks down from the top so that a Delete which lowers Area never skips a slot still to be
    // visited.
    for (int i = l.Area - 1; i >= 0; i--)
        if (l.Data[i] && l.Data[i]->Handle != l.DefaultHandle) Graphics_Light_Delete(l.Data[i]->Handle);
    return 0;
}

int Graphics_Light_DeleteAll(void) {
    Graphics_Light_DeleteAllButDefault();
    // With no default light the handle is -1, and this delete just returns -1.
    Graphics_Light_Delete(GRAPHICS.Light.DefaultHandle);
    GRAPHICS.Light.DefaultHandle = -1;
    return 0;
}

int Graphics_Light_CreateDefault(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    // An existing default light is kept; otherwise a new one is made, directional along (1,-1,1)
    // normalized.
    if (Graphics_Light_GetData(l.DefaultHandle)) return 0;
    l.DefaultHandle = Graphics_Light_CreateDirectional(VECTOR{1.0f, -1.0f, 1.0f});
    return l.DefaultHandle < 0 ? -1 : 0;
}

int Graphics_Light_MarkChanged(LIGHT_DATA *light) {
    light->ChangeFlag = 1;
    Graphics_Light_TableChanged();
    return 0;
}

// The lighting switch is sent on every call, but the slots are rebuilt only after a table change
// or a forced hardware refresh. Enabled lights get slots in the order directional, spot, point,
// each group in table order.
int Graphics_Light_RefreshHardware(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    Graphics_Hardware_DeviceState_SetLighting(!l.LightingDisabled);
    if (!l.ChangeFlag && !l.HardwareRefresh) return 0;
    const int previousMax = l.MaxHardwareEnableIndex;
    l.EnableNum = 0;
    l.MaxHardwareEnableIndex = -1;
    int slot = 0;
    for (int type : {DX_LIGHTTYPE_DIRECTIONAL, DX_LIGHTTYPE_SPOT, DX_LIGHTTYPE_POINT}) {
        for (int i = 0; i < l.Area; i++) {
            LIGHT_DATA *d = l.Data[i];
            if (!d || !d->EnableFlag || d->Param.Type != type) continue;
            // EnableHardwareIndex records table indices only for slots below LIGHT_MAX_ACTIVE.
            if (slot < LIGHT_MAX_ACTIVE) l.EnableHardwareIndex[slot] = i;
            // A light is sent again only when its slot moved, it changed, or a refresh is forced.
            if (slot != d->HardwareIndex || d->ChangeFlag || l.HardwareRefresh) {
                d->HardwareIndex = slot;
                d->ChangeFlag = 0;
                Graphics_Hardware_SetLight(slot, &d->Param);
                Graphics_Hardware_SetLightEnable(slot, 1);
            }
            l.EnableNum = slot + 1;
            l.MaxHardwareEnableIndex = slot;
            slot++;
        }
    }
    // Slots used last time but not now are switched off: three lights before and one now disables
    // slots 1 and 2.
    for (int s = l.MaxHardwareEnableIndex + 1; s <= previousMax; s++)
        Graphics_Hardware_SetLightEnable(s, 0);
    l.ChangeFlag = 0;
    l.HardwareRefresh = 0;
    GRAPHICS.DrawSettingChanged = 1;
    GRAPHICS.EnabledLightCount = l.EnableNum;
    // The shadow-map pixel shader parameters are refreshed after every rebuild.
    Graphics_Hardware_ShadowMap_RefreshPixelShaderParam();
    return 0;
}

// ---- Public calls ----

int SetLightingEnable(int flag) {
    // The flag is stored inverted and also sent at once; the table is marked changed so the next
    // refresh rebuilds the slots too.
    GRAPHICS.Light.LightingDisabled = flag ? 0 : 1;
    Graphics_Hardware_DeviceState_SetLighting(flag);
    Graphics_Light_TableChanged();
    return 0;
}

int GetLightHandle(void) {
    return GRAPHICS.Light.DefaultHandle;
}

// These default-light calls pass DefaultHandle to the handle calls, so they return -1 while no
// default exists.
int SetLightEnable(int flag) {
    return SetLightEnableHandle(GRAPHICS.Light.DefaultHandle, flag);
}
int SetLightDirection(VECTOR direction) {
    return SetLightDirectionHandle(GRAPHICS.Light.DefaultHandle, direction);
}
int SetLightDifColor(COLOR_F color) {
    return SetLightDifColorHandle(GRAPHICS.Light.DefaultHandle, color);
}
int SetLightSpcColor(COLOR_F color) {
    return SetLightSpcColorHandle(GRAPHICS.Light.DefaultHandle, color);
}
int SetLightAmbColor(COLOR_F color) {
    return SetLightAmbColorHandle(GRAPHICS.Light.DefaultHandle, color);
}

int CreateDirLightHandle(VECTOR direction) {
    if (!GRAPHICS.Initialized) return -1;
    return Graphics_Light_CreateDirectional(direction);
}

int CreatePointLightHandle(VECTOR position, float range, float atten0, float atten1, float atten2) {
    // Refuses before start-up and for a range that is not above 0, including NaN.
    if (!GRAPHICS.Initialized || !(range > 0.0f)) return -1;
    int handle = Graphics_Light_Add();
    LIGHT_DATA *d = Graphics_Light_GetData(handle);
    if (!d) return -1;
    d->Param.Type = DX_LIGHTTYPE_POINT;
    d->Param.Position = position;
    d->Param.Range = range;
    d->Param.Attenuation0 = atten0;
    d->Param.Attenuation1 = atten1;
    d->Param.Attenuation2 = atten2;
    return handle;
}

int DeleteLightHandle(int light) {
    return Graphics_Light_Delete(light);
}

int DeleteLightHandleAll(void) {
    return Graphics_Light_DeleteAllButDefault();
}

int SetLightEnableHandle(int light, int flag) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    if (!d) return -1;
    flag = flag ? 1 : 0;
    // Any non-zero flag counts as 1, and setting the state a light already has returns 0 without
    // marking a change.
    if (d->EnableFlag == flag) return 0;
    d->EnableFlag = flag;
    return Graphics_Light_MarkChanged(d);
}

int GetLightEnableHandle(int light) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    return d ? d->EnableFlag : -1;
}

int SetLightDirectionHandle(int light, VECTOR direction) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    if (!d) return -1;
    d->Param.Direction = Normalized(direction);
    return Graphics_Light_MarkChanged(d);
}

int SetLightPositionHandle(int light, VECTOR position) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    if (!d) return -1;
    d->Param.Position = position;
    return Graphics_Light_MarkChanged(d);
}

int SetLightDifColorHandle(int light, COLOR_F color) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    if (!d) return -1;
    d->Param.Diffuse = color;
    return Graphics_Light_MarkChanged(d);
}

int SetLightSpcColorHandle(int light, COLOR_F color) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    if (!d) return -1;
    d->Param.Specular = color;
    return Graphics_Light_MarkChanged(d);
}

int SetLightAmbColorHandle(int light, COLOR_F color) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    if (!d) return -1;
    d->Param.Ambient = color;
    return Graphics_Light_MarkChanged(d);
}

int GetLightTypeHandle(int light) {
    LIGHT_DATA *d = Graphics_Light_GetData(light);
    return d ? d->Param.Type : -1;
}

// Counts the enabled lights in the table now, which can differ from EnabledLightCount until the
// next refresh.
int GetEnableLightHandleNum(void) {
    LIGHT_SYSTEM &l = GRAPHICS.Light;
    int n = 0;
    for (int i = 0; i < l.Area; i++)
        if (l.Data[i] && l.Data[i]->EnableFlag) n++;
    return n;
}

// These material and global ambient calls only store the colours and set the material and
// draw-setting changed flags.
int SetMaterialAmbEmiColor(COLOR_F ambient, COLOR_F emissive) {
    GRAPHICS.Material.Ambient = ambient;
    GRAPHICS.Material.Emissive = emissive;
    GRAPHICS.MaterialChanged = 1;
    GRAPHICS.DrawSettingChanged = 1;
    return 0;
}

int SetGlobalAmbientLight(COLOR_F color) {
    GRAPHICS.GlobalAmbient = color;
    GRAPHICS.MaterialChanged = 1;
    GRAPHICS.DrawSettingChanged = 1;
    return 0;
}
