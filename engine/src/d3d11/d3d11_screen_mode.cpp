// Re-creation of the Direct3D 11 device: for a new screen mode, after the
// program was reactivated, or after the device was lost. Every device object
// is released and made again, and the graphs, the draw target and the draw
// settings are brought back.
#include "core/log.h"
#include "filter/mask.h"
#include "input/input.h"
#include "model/model.h"
#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_entry.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_texture.h"
#include "d3d11/d3d11_user.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"

int D3D11_DeviceLost = 0;

int Graphics_D3D11_ReleaseResources(void) {
    // Model buffers go first: a pending model draw still needs the device.
    MDL_ReleaseAllVertexBuffers();
    Mask_ReleaseScreenSurfaces();
    Graphics_ReleaseAllGraphTextures();
    Graphics_D3D11_DrawSetting_SetTexture(nullptr, nullptr);
    Graphics_D3D11_DrawSetting_SetBlendTexture(nullptr, nullptr, 0, 0);
    Graphics_D3D11_ReleaseHandleResources();
    return Graphics_D3D11_ReleaseObjects();
}

int Graphics_D3D11_DeviceState_Restore(void) {
    if (!D3D11.Device) return -1;
    // The per-draw set-up reads the front end's settings again at the next draw.
    D3D11_DrawSettingChanged = 1;
    GRAPHICS.DrawSettingChanged = 1;
    D3D11_DRAWSET.ShaderChanged = 1;
    Graphics_D3D11_UpdateDiffuseColor();
    Graphics_D3D11_UpdateDrawTargetAlphaFlag();
    const RECT &a = GRAPHICS.DrawArea;
    Graphics_D3D11_ApplyDrawArea(a.left, a.top, a.right, a.bottom);
    Graphics_Hardware_SetFogMode(GRAPHICS.FogMode);
    Graphics_Hardware_SetFogColor(GRAPHICS.FogColor);
    Graphics_Hardware_SetFogStartEnd(GRAPHICS.FogStart, GRAPHICS.FogEnd);
    Graphics_ApplyFogEnable();
    Graphics_Hardware_SetWorldMatrix(&GRAPHICS.WorldMatrixF);
    Graphics_Hardware_SetViewMatrix(&GRAPHICS.ViewMatrixF);
    Graphics_Hardware_ApplyProjectionMatrix();
    GRAPHICS.Light.ChangeFlag = 1;
    return Graphics_D3D11_DeviceState_RefreshAll();
}

int Graphics_D3D11_ChangeScreenMode(int change, int width, int height, int colorBits, int refreshRate) {
    Graphics_Hardware_FlushVertexBatch(0);
    Graphics_RunDeviceLostCallback();
    // Graphs that keep no source can be read back only from a device that works.
    if (!D3D11_DeviceLost) Graphics_KeepGraphPixels();
    Graphics_D3D11_ReleaseResources();
    if (change == 1) {
        Graphics_Screen_SetSizeValues(width, height);
        GRAPHICS.ScreenColorBits = colorBits;
        GRAPHICS.ScreenRefreshRate = refreshRate;
    } else {
        Input_Terminate();
        Input_Initialize();
    }
    GRAPHICS.FullScreenResolutionMode = 0;
    // Nothing of the rest can run without the device: the caller restarts
    // graphics through its fallbacks instead of drawing into nothing.
    if (Graphics_D3D11_Device_Setup() != 0) {
        Graphics_DiscardKeptGraphPixels();
        Log_WriteUTF16(u"Direct3D11 デバイスの再作成に失敗しました\n");
        return -1;
    }
    Graphics_D3D11_DeviceState_Initialize();
    Graphics_CreateAllGraphTextures();
    Graphics_D3D11_RestoreHandleResources();
    Mask_RecreateScreen();
    const int target = GRAPHICS.TargetScreen[0];
    Graphics_D3D11_SetDrawScreen(target, 0, Graphics_GetGraphData(target, 1), nullptr, nullptr, nullptr);
    Graphics_D3D11_DeviceState_Restore();
    Graphics_DeleteNonRestorableGraphs();
    Graphics_RestoreAllResources();
    MDL_CreateAllVertexBuffers(0);
    Graphics_PutBackGraphPixels();
    Graphics_RunDeviceRestoreCallback();
    Graphics_D3D11_DeviceState_RefreshAll();
    return 0;
}
