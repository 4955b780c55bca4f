// Shadow maps: a depth picture of the scene seen along a directional light.
// Drawing into one swaps the camera for the light's view over the map's
// area; 3D draws afterwards compare their depth from the light with it.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/matrix.h"
#include "derav/filter.h"
#include "derav/shader.h"
#include "filter/mask.h"
#include "graphics/graphics.h"

namespace {

VECTOR Cross(const VECTOR &a, const VECTOR &b) {
    return VECTOR{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

VECTOR Normalized(const VECTOR &v) {
    return NormalizeVector(v.x, v.y, v.z);
}

// Bit 0 of the index picks hi.x over lo.x, bit 1 picks hi.y and bit 2 picks hi.z, so indices 0 to
// 7 give each corner once; i = 5 (binary 101) gives {hi.x, lo.y, hi.z}. Swapping a lo and hi pair
// only reorders the corners, so the arguments need not be ordered.
void Graphics_ShadowMap_BoxCorners(VECTOR *corners, VECTOR lo, VECTOR hi) {
    for (int i = 0; i < 8; i++)
        corners[i] = VECTOR{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
}

// Called after the bound maps or the drawing state change, so the standard shader choice and both
// sets of shadow shader constants follow the new state.
void Graphics_ShadowMap_RefreshSlots(void) {
    Graphics_Hardware_RefreshStandardShaderIndex();
    Graphics_Hardware_ShadowMap_RefreshVertexShaderParam();
    Graphics_Hardware_ShadowMap_RefreshPixelShaderParam();
}

} // namespace

// Fills DefaultAreaCorner, which RefreshProjection reads whenever UserAreaFlag is zero.
int Graphics_ShadowMap_SetDefaultArea(SHADOWMAP_HANDLE_DATA *map) {
    // Without an area of the program's a box around the origin is covered.
    Graphics_ShadowMap_BoxCorners(map->DefaultAreaCorner, VECTOR{-1000.0f, -1000.0f, -1000.0f},
                                  VECTOR{1000.0f, 1000.0f, 1000.0f});
    return 0;
}

// Builds the light's basis: columns 0, 1 and 2 of the 3x3 part hold side, up and the normalized
// direction, so a point's third light-space coordinate is its distance along the light.
int Graphics_ShadowMap_SetLightDirectionData(SHADOWMAP_HANDLE_DATA *map, VECTOR direction) {
    VECTOR d = Normalized(direction);
    // Side is world up crossed with the direction; for d = (0,0,1) it is (1,0,0), and up then
    // comes out as (0,1,0).
    VECTOR side = Cross(VECTOR{0.0f, 1.0f, 0.0f}, d);
    // A direction parallel to world up makes the cross product vanish, so the x axis is used
    // instead; d = (0,-1,0) then gives side (0,0,-1).
    if (side.x * side.x + side.y * side.y + side.z * side.z <= 1e-7f)
        side = Cross(VECTOR{1.0f, 0.0f, 0.0f}, d);
    VECTOR up = Normalized(Cross(d, side));
    side = Normalized(side);
    // Both matrices get the same rotation; only LightViewMatrix later receives a translation row
    // from RefreshProjection.
    for (MATRIX *m : {&map->LightViewMatrix, &map->LightRotationMatrix}) {
        m->m[0][0] = side.x, m->m[1][0] = side.y, m->m[2][0] = side.z;
        m->m[0][1] = up.x, m->m[1][1] = up.y, m->m[2][1] = up.z;
        m->m[0][2] = d.x, m->m[1][2] = d.y, m->m[2][2] = d.z;
    }
    map->LightDirection = direction;
    if (map->DrawSetupFlag) Graphics_ShadowMap_RefreshProjection(map);
    return 0;
}

int Graphics_ShadowMap_SetLightDirection(int shadowMap, VECTOR direction) {
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(shadowMap, 0);
    if (!map) return -1;
    // This refreshes only while drawing and the next step only when not, so exactly one refresh
    // runs either way.
    Graphics_ShadowMap_SetLightDirectionData(map, direction);
    // Outside a drawing only the shaders' light-space matrices follow.
    if (!map->DrawSetupFlag) Graphics_ShadowMap_RefreshProjection(map);
    return 0;
}

// Fits an orthographic box to the area: the eight corners are rotated into light space, and their
// per-axis minimum and maximum set the translation and the scale.
int Graphics_ShadowMap_RefreshProjection(SHADOWMAP_HANDLE_DATA *map) {
    const VECTOR *corners = map->UserAreaFlag ? map->UserAreaCorner : map->DefaultAreaCorner;
    float lo[3] = {1e8f, 1e8f, 1e8f}, hi[3] = {-1e8f, -1e8f, -1e8f};
    for (int i = 0; i < 8; i++) {
        VECTOR t;
        TransformVectorSR(&t, &corners[i], &map->LightRotationMatrix);
        const float v[3] = {t.x, t.y, t.z};
        for (int k = 0; k < 3; k++) {
            if (v[k] < lo[k]) lo[k] = v[k];
            if (v[k] > hi[k]) hi[k] = v[k];
        }
    }
    // x and y are centred and the nearest depth moves to 0. With the default box and d = (0,0,1),
    // the bounds are -1000 to 1000, giving translation (0,0,1000), x and y scale 0.001 and z scale
    // 0.0005, so depths run from 0 to 1.
    map->LightViewMatrix.m[3][0] = -(lo[0] + hi[0]) / 2.0f;
    map->LightViewMatrix.m[3][1] = -(lo[1] + hi[1]) / 2.0f;
    map->LightViewMatrix.m[3][2] = -lo[2];
    map->LightViewMatrix.m[3][3] = 1.0f;
    // A flat area would divide by zero: it keeps the previous scale.
    if (hi[0] > lo[0]) map->LightProjectionMatrix.m[0][0] = 2.0f / (hi[0] - lo[0]);
    if (hi[1] > lo[1]) map->LightProjectionMatrix.m[1][1] = 2.0f / (hi[1] - lo[1]);
    if (hi[2] > lo[2]) map->LightProjectionMatrix.m[2][2] = 1.0f / (hi[2] - lo[2]);
    map->LightProjectionMatrix.m[3][3] = 1.0f;
    MultiplyMatrix(&map->LightViewProjectionMatrix, &map->LightViewMatrix, &map->LightProjectionMatrix);
    // While drawing, the light's view and projection replace the camera's through the user
    // projection mode; otherwise only the vertex shader's light-space constants are updated.
    if (map->DrawSetupFlag) {
        Graphics_Camera_SetViewMatrix(&map->LightViewMatrix);
        MATRIX_D user;
        ConvertMatrixFToD(&user, &map->LightProjectionMatrix);
        GRAPHICS.ProjectionMode = 2;
        GRAPHICS.ProjectionMatrixUser = user;
        Graphics_Camera_RefreshProjectionMatrix();
    } else {
        Graphics_Hardware_ShadowMap_RefreshVertexShaderParam();
    }
    return 0;
}

// Returns -1 unless a shadow map drawing is open; otherwise puts back the targets, mask and camera
// that ShadowMap_DrawSetup saved.
int Graphics_ShadowMap_EndDraw(void) {
    if (!GRAPHICS.ShadowMapDrawFlag) return -1;
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(GRAPHICS.ShadowMapDrawHandle, 0);
    // When the handle no longer resolves, only the drawing flag is dropped so a new drawing can
    // start; nothing is restored.
    if (!map) {
        GRAPHICS.ShadowMapDrawFlag = 0;
        return -1;
    }
    if (!map->DrawSetupFlag) return -1;
    // The handle is kept before ShadowMapDrawHandle is zeroed, because the blur at the end still
    // needs it.
    const int handle = GRAPHICS.ShadowMapDrawHandle;
    // Pending vertices are flushed first so they land in the shadow map, not in the restored
    // target.
    Graphics_Hardware_FlushVertexBatch(0);
    map->DrawSetupFlag = 0;
    GRAPHICS.ShadowMapDrawFlag = 0;
    GRAPHICS.ShadowMapDrawHandle = 0;
    SetDrawScreen(map->SavedTargetScreen[0]);
    // Target 0 goes back through SetDrawScreen; the other targets are reset only where they differ
    // from what was saved.
    for (int i = 1; i < GRAPHICS_MAX_RENDER_TARGETS; i++)
        if (map->SavedTargetScreen[i] != GRAPHICS.TargetScreen[i])
            SetRenderTarget(i, map->SavedTargetScreen[i], map->SavedTargetScreenSurface[i]);
    Mask_SetUseFlag(map->SavedMaskUse);
    GRAPHICS.CameraPosition = map->SavedCameraPosition;
    GRAPHICS.CameraTarget = map->SavedCameraTarget;
    GRAPHICS.CameraUp = map->SavedCameraUp;
    GRAPHICS.CameraViewMatrix = map->SavedViewMatrix;
    Graphics_Camera_SetViewMatrixD(&map->SavedViewMatrix);
    Graphics_Camera_SetScreenCenterD(map->SavedScreenCenterX, map->SavedScreenCenterY);
    GRAPHICS.ProjectionMode = map->SavedProjectionMode;
    GRAPHICS.ProjectionFov = map->SavedFov;
    GRAPHICS.ProjectionSize = map->SavedSize;
    GRAPHICS.ProjectionNear = map->SavedNear;
    GRAPHICS.ProjectionFar = map->SavedFar;
    GRAPHICS.ProjectionDotAspect = map->SavedDotAspect;
    GRAPHICS.ProjectionMatrixUser = map->SavedProjectionMatrixUser;
    Graphics_Camera_RefreshProjectionMatrix();
    // Shader selection and constants are refreshed now that the drawing flags are off.
    Graphics_ShadowMap_RefreshSlots();
    // A positive GradationParam blurs the finished map with a Gauss filter; zero or less leaves it
    // sharp.
    if (map->GradationParam > 0) ApplyGraphFilter(handle, FILTER_GAUSS, 8, map->GradationParam);
    return 0;
}

// Unbinds a handle everywhere: every slot holding it is cleared and counted down once, shader
// texture slots holding it are zeroed, and an open drawing into it is ended.
void Graphics_ShadowMap_Forget(int handle) {
    int changed = 0;
    for (int &slot : GRAPHICS.ShadowMapSlot)
        if (slot == handle) {
            slot = 0;
            GRAPHICS.ShadowMapSlotCount--;
            changed = 1;
        }
    for (int &slot : GRAPHICS.ShaderTexture)
        if (slot == handle) slot = 0;
    if (changed) Graphics_ShadowMap_RefreshSlots();
    if (GRAPHICS.ShadowMapDrawFlag && GRAPHICS.ShadowMapDrawHandle == handle) Graphics_ShadowMap_EndDraw();
}

// ---- Public calls ----

int MakeShadowMap(int width, int height) {
    if (!GRAPHICS.Initialized || !Graphics_Hardware_IsDeviceValid() || !GRAPHICS.UseShaders) return -1;
    if (width <= 0 || height <= 0 || width > GRAPHICS.MaxTextureSize || height > GRAPHICS.MaxTextureSize)
        return -1;
    int handle = Handle_Create(DR_HANDLE_TYPE_SHADOWMAP, 0, -1);
    if (handle < 0) return -1;
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(handle, 1);
    map->Width = width;
    map->Height = height;
    if (Graphics_Hardware_ShadowMap_Create(map) != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int DeleteShadowMap(int shadowMap) {
    if (!Graphics_GetShadowMapData(shadowMap, 1)) return -1;
    return Handle_Delete(shadowMap);
}

int SetShadowMapLightDirection(int shadowMap, VECTOR direction) {
    return Graphics_ShadowMap_SetLightDirection(shadowMap, direction);
}

// Sets UserAreaFlag, so this and later refreshes use the given box instead of the default one.
int SetShadowMapDrawArea(int shadowMap, VECTOR minPosition, VECTOR maxPosition) {
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(shadowMap, 0);
    if (!map) return -1;
    Graphics_ShadowMap_BoxCorners(map->UserAreaCorner, minPosition, maxPosition);
    map->UserAreaFlag = 1;
    return Graphics_ShadowMap_RefreshProjection(map);
}

int SetShadowMapAdjustDepth(int shadowMap, float depth) {
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(shadowMap, 0);
    if (!map) return -1;
    map->AdjustDepth = depth;
    Graphics_Hardware_ShadowMap_RefreshPixelShaderParam();
    return 0;
}

int SetShadowMapGradationParam(int shadowMap, int param) {
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(shadowMap, 0);
    if (!map) return -1;
    map->GradationParam = param;
    return 0;
}

// Refuses when a drawing is already open or the map is bound to a read slot; otherwise saves the
// state that Graphics_ShadowMap_EndDraw puts back.
int ShadowMap_DrawSetup(int shadowMap) {
    SHADOWMAP_HANDLE_DATA *map = Graphics_GetShadowMapData(shadowMap, 0);
    if (!map || GRAPHICS.ShadowMapDrawFlag) return -1;
    // A map that is also bound for reading cannot be drawn into.
    for (int i = 0; i < GRAPHICS_MAX_SHADOWMAP_SLOTS; i++)
        if (GRAPHICS.ShadowMapSlot[i] == shadowMap) return -1;
    for (int i = 0; i < GRAPHICS_MAX_RENDER_TARGETS; i++) {
        map->SavedTargetScreen[i] = GRAPHICS.TargetScreen[i];
        map->SavedTargetScreenSurface[i] = GRAPHICS.TargetScreenSurface[i];
    }
    map->SavedMaskUse = MASK.UseRequestFlag;
    map->SavedCameraPosition = GRAPHICS.CameraPosition;
    map->SavedCameraTarget = GRAPHICS.CameraTarget;
    map->SavedCameraUp = GRAPHICS.CameraUp;
    map->SavedViewMatrix = GRAPHICS.ViewMatrix;
    map->SavedScreenCenterX = GRAPHICS.CameraScreenCenterX;
    map->SavedScreenCenterY = GRAPHICS.CameraScreenCenterY;
    map->SavedProjectionMode = GRAPHICS.ProjectionMode;
    map->SavedFov = GRAPHICS.ProjectionFov;
    map->SavedSize = GRAPHICS.ProjectionSize;
    map->SavedNear = GRAPHICS.ProjectionNear;
    map->SavedFar = GRAPHICS.ProjectionFar;
    map->SavedDotAspect = GRAPHICS.ProjectionDotAspect;
    map->SavedProjectionMatrixUser = GRAPHICS.ProjectionMatrixUser;
    Mask_SetUseFlag(0);
    GRAPHICS.ShadowMapDrawSetup = 1;
    int result = SetDrawScreen(shadowMap);
    GRAPHICS.ShadowMapDrawSetup = 0;
    if (result != 0) return -1;
    GRAPHICS.ShadowMapDrawFlag = 1;
    GRAPHICS.ShadowMapDrawHandle = shadowMap;
    // DrawSetupFlag must be set before RefreshProjection, so that it installs the light's view and
    // projection as the camera instead of only updating shader constants.
    map->DrawSetupFlag = 1;
    Graphics_ShadowMap_RefreshProjection(map);
    Graphics_Hardware_ShadowMap_Clear(map);
    Graphics_Hardware_RefreshStandardShaderIndex();
    return 0;
}

int ShadowMap_DrawEnd(void) {
    return Graphics_ShadowMap_EndDraw();
}

int SetUseShadowMap(int slot, int shadowMap) {
    if (slot < 0 || slot >= GRAPHICS_MAX_SHADOWMAP_SLOTS) return -1;
    int &current = GRAPHICS.ShadowMapSlot[slot];
    if (shadowMap == -1) {
        if (current != 0) {
            Graphics_Hardware_FlushVertexBatch(0);
            current = 0;
            GRAPHICS.ShadowMapSlotCount--;
            Graphics_ShadowMap_RefreshSlots();
        }
        return 0;
    }
    // A map that is being drawn into cannot be bound for reading.
    if (!Graphics_GetShadowMapData(shadowMap, 0) ||
        (GRAPHICS.ShadowMapDrawFlag && GRAPHICS.ShadowMapDrawHandle == shadowMap))
        return -1;
    // Batched vertices are flushed before the binding changes, so they draw with the old binding.
    Graphics_Hardware_FlushVertexBatch(0);
    // ShadowMapSlotCount counts non-empty slots, so it rises only when an empty slot is filled;
    // replacing one map with another leaves it as is.
    if (current == 0) GRAPHICS.ShadowMapSlotCount++;
    current = shadowMap;
    Graphics_ShadowMap_RefreshSlots();
    return 0;
}
