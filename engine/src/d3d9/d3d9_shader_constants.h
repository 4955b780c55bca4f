// The shader-constant manager of the Direct3D 9 back end. Several producers
// (the standard draw state, the graph filters, model drawing, the user's
// shaders) write into the same device registers; each keeps its values in a
// set of its own, any of the four sets may be active, and each register shows
// the value of the highest active set that covers it. Only what changes is
// sent, and a copy of everything sent is kept for the refresh after a device
// re-creation.
#pragma once

#include <cstdint>

constexpr int D3D9_SHADER_CONSTANT_KINDS = 6; // vertex F, I, B; pixel F, I, B
constexpr int D3D9_SHADER_CONSTANT_SETS = 4;
constexpr int D3D9_SHADER_CONSTANT_MAX_AREAS = 256;
constexpr uint8_t D3D9_SHADER_CONSTANT_NO_OWNER = 255;

struct D3D9_SHADER_CONSTANT_AREA {
    uint16_t Start, End; // End exclusive
};

struct D3D9_SHADER_CONSTANT_SET {
    // Sorted by Start, disjoint, and no two touch.
    D3D9_SHADER_CONSTANT_AREA UseArea[D3D9_SHADER_CONSTANT_MAX_AREAS];
    int AreaNum;
    int UnitNum;  // registers of the kind
    int UnitSize; // bytes a register: 16, or 4 for bools
    uint8_t Values[4096];
};

struct D3D9_SHADER_CONSTANT_INFO {
    int ActiveFlag[D3D9_SHADER_CONSTANT_SETS];
    unsigned int UseMask;
    D3D9_SHADER_CONSTANT_SET Sets[D3D9_SHADER_CONSTANT_KINDS][D3D9_SHADER_CONSTANT_SETS];
    uint8_t Used[D3D9_SHADER_CONSTANT_KINDS][D3D9_SHADER_CONSTANT_SETS][256];
    D3D9_SHADER_CONSTANT_SET DeviceCopy[D3D9_SHADER_CONSTANT_KINDS]; // only Values is used
    uint8_t Owner[D3D9_SHADER_CONSTANT_KINDS][256];
};
// The back end's one manager.
extern D3D9_SHADER_CONSTANT_INFO D3D9SHADERCONST;

int Graphics_D3D9_ShaderConstant_Initialize(D3D9_SHADER_CONSTANT_INFO *info);
// Stores count registers of values from start in the set; with addArea the
// range joins the set's use areas. -1 for a kind, set or range the manager
// does not have (nothing is stored), else 0.
int Graphics_D3D9_ShaderConstant_Set(D3D9_SHADER_CONSTANT_INFO *info, int kind, int set, int start,
                                     const void *values, int count, int addArea);
// Withdraws the set's claim on the registers; lower sets that wrote them take
// them back. -1 for a range the manager does not have, else 0.
int Graphics_D3D9_ShaderConstant_ReleaseArea(D3D9_SHADER_CONSTANT_INFO *info, int kind, int set, int start,
                                             int count);
// Bit n of the mask activates set n. -1 without a device.
int Graphics_D3D9_ShaderConstant_SetUseSets(D3D9_SHADER_CONSTANT_INFO *info, unsigned int mask);
// Sends the registers (values, or with null each register's owner's value and
// zero where none owns it) while shaders are in use, and keeps them as the
// device copy either way. -1 without a device.
int Graphics_D3D9_ShaderConstant_Upload(D3D9_SHADER_CONSTANT_INFO *info, int kind, int start,
                                        const void *values, int count);
int Graphics_D3D9_ShaderConstant_ChangeUseArea(D3D9_SHADER_CONSTANT_SET *set, int add, int start, int count);
