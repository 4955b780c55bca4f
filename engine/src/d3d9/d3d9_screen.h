// The Direct3D 9 back end's whole-life sequences (start-up, device state set
// up, device loss, screen-mode change, shut-down) and the present path, with
// the screen objects they own beside the device's back buffer.
#pragma once

#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

struct D3D9_SCREEN {
    // The render target drawn into instead of the back buffer in scaled
    // full-screen modes, made from a texture when it could be.
    IDirect3DSurface9 *SubBackBufferSurface;
    IDirect3DTexture9 *SubBackBufferTexture;
    int SubBackBufferTextureWidth, SubBackBufferTextureHeight;
    int BorderRepaintCountdown;
    int ScaleFilterMode; // 0 linear, 1 nearest; nothing sets it
    // Called around a screen-mode change when set (nothing sets them).
    void (*BeforeModeChange)(int), (*AfterModeChange)(int);
    int BeforeModeChangeArg, AfterModeChangeArg;
    // The open draw-screen lock: a pool surface (index >= 0) or a surface locked directly.
    int LockPoolIndex;
    IDirect3DSurface9 *LockedSurface;
};
extern D3D9_SCREEN D3D9SCREEN;

int Graphics_D3D9_Device_Initialize(void);
int Graphics_D3D9_DeviceState_ReapplyAll(void);
int Graphics_D3D9_SetupSubBackBuffer(void);
int Graphics_D3D9_ReleaseHandleObjects(void);
int Graphics_D3D9_ReleaseDeviceObjects(void);
// Lets go of the render target the draw-screen locks keep between reads.
void Graphics_D3D9_ReleaseLockTarget(void);
int Graphics_D3D9_Present(void);
int Graphics_D3D9_SubBackBufferTransfer(const RECT *source);
