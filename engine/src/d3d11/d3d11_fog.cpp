// Fog and the texture-coordinate transform on Direct3D 11: the cached values
// and the constants the standard 3D shaders read from them. The fog factor is
// worked out per vertex from the view-space depth (the vertex shaders of the
// standard 3D set by fog mode) and mixes the fog colour in per pixel.
#include <cstdint>
#include <cstring>

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_target.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

namespace {

// Byte offsets in the common and matrices constant buffers.
constexpr int kFogConstants = 736; // end / (end - start), -1 / (end - start), density, e
// Fog colour as four floats in the common buffer: red, green and blue from 0 to 1, and alpha fixed
// at 1.
constexpr int kFogColor = 752;
// Byte offset of the texture transform in the matrices buffer. It holds two float4 rows, 32 bytes,
// so the buffer must be at least 224 bytes.
constexpr int kTextureTransformRows = 192;
constexpr float kE = 2.7182817f;

// Returns the four floats at `offset` in the common constant buffer and marks the buffer changed
// so the new values are uploaded. Returns null when the buffer is missing or too small for 16
// bytes; callers then skip the write.
float *D3D11_CommonFloats(int offset) {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_COMMON];
    if (!b || offset + 16 > b->Size) return nullptr;
    b->Changed = 1;
    return (float *)((uint8_t *)b->Data + offset);
}

// Compares bit patterns, so 0 and -0 differ, and two identical NaN patterns count as equal.
bool D3D11_SameMatrix(const MATRIX &a, const MATRIX &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const MATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

} // namespace

// Fills both fog float4s from the cached state and always returns 0, even when a buffer is absent.
// With f0 = end/(end-start) and f1 = -1/(end-start), f0 + f1*depth equals (end-depth)/(end-start).
// Example: start 100, end 300 gives f0 1.5 and f1 -0.005, so depth 200 gives 0.5. Slots 2 and 3
// carry density and e for the exponential modes.
int Graphics_D3D11_DeviceState_RefreshFogConstants(void) {
    const D3D11_DEVICE_STATE &s = D3D11_STATE;
    if (float *f = D3D11_CommonFloats(kFogConstants)) {
        const float range = s.FogEnd - s.FogStart;
        // Ranges within 1e-20 of zero would overflow the division, so they take the fixed steep
        // slope below.
        if (range > 1e-20f || range < -1e-20f) {
            f[0] = s.FogEnd / range;
            f[1] = -1.0f / range;
        } else {
            // Start at the end: no fog before it, all fog behind it. A steep
            // slope stands in for the division by zero.
            f[0] = s.FogEnd * 1e20f;
            f[1] = -1e20f;
        }
        f[2] = s.FogDensity;
        f[3] = kE;
    }
    if (float *c = D3D11_CommonFloats(kFogColor)) {
        // FogColor is packed 0xRRGGBB. Example: 0x336699 gives red 0x33/255 = 0.2, green 0.4 and
        // blue 0.6.
        c[0] = (float)((s.FogColor >> 16) & 0xFF) / 255.0f;
        c[1] = (float)((s.FogColor >> 8) & 0xFF) / 255.0f;
        c[2] = (float)(s.FogColor & 0xFF) / 255.0f;
        c[3] = 1.0f;
    }
    return 0;
}

// Writes the first two columns of the matrix as the two rows the shader reads, so rows[0] is
// m[0..3][0]. Returns -1 without marking anything when the buffer is missing or smaller than 224
// bytes.
int Graphics_D3D11_DeviceState_RefreshTextureTransformConstants(void) {
    D3D11_CONSTANT_BUFFER *b = D3D11_CBUFFERS.Standard[D3D11_CBUFFER_MATRICES];
    if (!b || kTextureTransformRows + 32 > b->Size) return -1;
    float(*rows)[4] = (float(*)[4])((uint8_t *)b->Data + kTextureTransformRows);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 4; j++)
            rows[i][j] = D3D11_STATE.TextureTransform.m[j][i];
    b->Changed = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogEnable(int flag) {
    if (!D3D11.Device) return -1;
    // Each setter returns -1 without a device. It returns early when the value is unchanged unless
    // ForceFlag is set. Otherwise it flushes batched vertices first, so vertices already queued
    // draw with the old setting.
    if (D3D11_STATE.FogEnable == flag && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_STATE.FogEnable = flag;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogMode(int mode) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.FogMode == mode && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_STATE.FogMode = mode;
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogColor(unsigned color) {
    if (!D3D11.Device) return -1;
    // Masking drops the top byte, so colours differing only in alpha compare equal and skip the
    // flush.
    color &= 0xFFFFFF;
    if (D3D11_STATE.FogColor == color && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_STATE.FogColor = color;
    Graphics_D3D11_DeviceState_RefreshFogConstants();
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogStartEnd(float start, float end) {
    if (!D3D11.Device) return -1;
    // Unlike the other setters, this one always flushes and marks the draw setting. Only the
    // constant refresh depends on a change.
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    const bool changed = s.FogStart != start || s.FogEnd != end || s.ForceFlag;
    s.FogStart = start;
    s.FogEnd = end;
    if (changed) Graphics_D3D11_DeviceState_RefreshFogConstants();
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetFogDensity(float density) {
    if (!D3D11.Device) return -1;
    if (D3D11_STATE.FogDensity == density && !D3D11_STATE.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    D3D11_STATE.FogDensity = density;
    Graphics_D3D11_DeviceState_RefreshFogConstants();
    D3D11_DrawSettingChanged = 1;
    return 0;
}

int Graphics_D3D11_DeviceState_SetTextureTransform(int flag, const MATRIX *matrix) {
    if (!D3D11.Device) return -1;
    D3D11_DEVICE_STATE &s = D3D11_STATE;
    // On only when flag is exactly 1 and a matrix is given. Turning it off stores the identity.
    const int on = flag == 1 && matrix ? 1 : 0;
    // Off and already off: nothing to store, whatever matrix was passed.
    if (!on && !s.TextureTransformEnable && !s.ForceFlag) return 0;
    const MATRIX &m = on ? *matrix : kIdentity;
    if (on == s.TextureTransformEnable && D3D11_SameMatrix(m, s.TextureTransform) && !s.ForceFlag) return 0;
    Graphics_Hardware_FlushVertexBatch(0);
    s.TextureTransformEnable = on;
    s.TextureTransform = m;
    s.TextureTransformChanged = 1;
    // The refresh result becomes this call's result, so a missing matrices buffer reports -1 after
    // the state was already stored.
    return Graphics_D3D11_DeviceState_RefreshTextureTransformConstants();
}

// ---- the back end's entries of the front end's fog and transform calls ----

int Graphics_D3D11_SetFogEnable(int flag) {
    return Graphics_D3D11_DeviceState_SetFogEnable(flag);
}

int Graphics_D3D11_SetFogMode(int mode) {
    return Graphics_D3D11_DeviceState_SetFogMode(mode);
}

int Graphics_D3D11_SetFogColor(unsigned color) {
    return Graphics_D3D11_DeviceState_SetFogColor(color);
}

int Graphics_D3D11_SetFogStartEnd(float start, float end) {
    return Graphics_D3D11_DeviceState_SetFogStartEnd(start, end);
}

int Graphics_D3D11_ApplyFogEnable(void) {
    // Compares directly with the front end's flag, so ForceFlag has no effect unless the two
    // differ.
    if (D3D11_STATE.FogEnable != GRAPHICS.FogEnable)
        Graphics_D3D11_DeviceState_SetFogEnable(GRAPHICS.FogEnable);
    return 0;
}

int Graphics_D3D11_SetTextureTransform(int use, const MATRIX *matrix) {
    return Graphics_D3D11_DeviceState_SetTextureTransform(use, matrix);
}
