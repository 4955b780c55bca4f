// The mask screen on the Direct3D 11 back end: the texture that drawing goes
// into while the mask is active, and the texture that holds a copy of the
// mask values. The front end's mask module reaches these through its
// hardware dispatchers.
#pragma once

#include "win/d3d11.h"
#include "win/windef.h"

struct MASK_D3D11_STATE {
    ID3D11Texture2D *ScreenTexture;
    ID3D11ShaderResourceView *ScreenSRV;
    ID3D11RenderTargetView *ScreenRTV;
    // The screen texture and its views set aside while the mask screen grows.
    ID3D11Texture2D *OldScreenTexture;
    ID3D11ShaderResourceView *OldScreenSRV;
    ID3D11RenderTargetView *OldScreenRTV;
    ID3D11Texture2D *ImageTexture; // R8: texel (x, y) is the mask value of pixel (x, y)
    ID3D11ShaderResourceView *ImageSRV;
    // The real draw target between the begin of an area and its end; not owned.
    ID3D11Texture2D *TargetTexture;
    ID3D11RenderTargetView *TargetRTV;
};
extern MASK_D3D11_STATE MASK_D3D11;

int Mask_D3D11_StartResize(void);
int Mask_D3D11_CreateScreenSurfaces(int width, int height);
int Mask_D3D11_FinishResize(int oldWidth, int oldHeight);
int Mask_D3D11_BeginDrawArea(const RECT *rect);
int Mask_D3D11_EndDrawArea(const RECT *rect);
int Mask_D3D11_ReleaseScreenSurfaces(void);
int Mask_D3D11_ApplyUseFlag(void);
// Copies the mask values of the rectangle (mask screen pixels) into the
// image texture.
int Mask_D3D11_UpdateMaskImageTexture(const RECT *rect);
// 1 while render target 0 is the mask screen texture instead of the real
// draw target.
int Mask_D3D11_IsRedirected(void);
