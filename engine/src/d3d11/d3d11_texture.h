// Graph textures, the swap chain and the draw target of the Direct3D 11 back
// end: the objects the 2D path draws from and into.
#pragma once

#include "graphics/graph.h"
#include "win/d3d11.h"
#include "win/dxgi.h"

// The back end's record of one texture tile, kept in the original image's
// allocation (GRAPH_BACKEND_TEXTURE_BYTES per tile).
struct D3D11_GRAPH_TEXTURE {
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *SRV;
    ID3D11RenderTargetView *RTV; // drawable graphs only
    DXGI_FORMAT Format;
};
static_assert(sizeof(D3D11_GRAPH_TEXTURE) <= GRAPH_BACKEND_TEXTURE_BYTES, "tile record fits its room");

struct D3D11_SWAP_CHAIN_INFO {
    IDXGISwapChain *SwapChain;
    IDXGIOutput *Output;
    HWND Window;
    ID3D11Texture2D *BackBuffer;
    ID3D11RenderTargetView *BackBufferRTV;
    DXGI_SWAP_CHAIN_DESC Desc;
    int FullScreen;
};
extern D3D11_SWAP_CHAIN_INFO D3D11_MAIN_SWAP_CHAIN;

int Graphics_D3D11_SwapChain_Create(HWND window);
int Graphics_D3D11_SwapChain_SetupBackBuffer(void);
int Graphics_D3D11_SwapChain_ResizeBuffers(int width, int height);
int Graphics_D3D11_SwapChain_Release(void);

// The screen-sized picture that drawing goes into when the window's client
// area and the screen differ in size; the flip scales it into the back buffer.
struct D3D11_SUB_BACK_BUFFER {
    int Width, Height;
    ID3D11Texture2D *Texture;
    ID3D11RenderTargetView *RTV;
    ID3D11ShaderResourceView *SRV;
};
extern D3D11_SUB_BACK_BUFFER D3D11_SUB_BACK;
int Graphics_D3D11_SetupSubBackBuffer(void);
// The flip's copy of the sub back buffer onto the back buffer, scaled.
int Graphics_D3D11_CopySubBackBuffer(void);
// The texture and view that the back screen is drawn into.
ID3D11Texture2D *Graphics_D3D11_ScreenTexture(void);

// ---- start-up, release and re-creation of the device ----
int Graphics_D3D11_Device_Setup(void);
int Graphics_D3D11_ReleaseObjects(void);
int Graphics_D3D11_RestoreHandleResources(void);
int Graphics_D3D11_DeviceState_Restore(void);
// 1 from a Present that found the device removed until it was made again.
extern int D3D11_DeviceLost;
