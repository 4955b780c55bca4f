// Graph textures, the swap chain and the draw target of the Direct3D 11 back
// end: the objects the 2D path draws from and into.
#pragma once

#include "graphics/graph.h"
#include "win/d3d11.h"
#include "win/dxgi.h"

// The back end's record of one texture tile, kept in the original image's
// allocation (GRAPH_BACKEND_TEXTURE_BYTES per tile).
struct D3D11_GRAPH_TEXTURE {
    // Drawable graphs with more than one sample: drawn into, and resolved
    // into Texture when the graph stops being a draw target.
    ID3D11Texture2D *MSTexture;
    // The sampled texture, with every mip level of the image.
    ID3D11Texture2D *Texture;
    ID3D11ShaderResourceView *SRV;
    // Drawable graphs only: one per cube face, or the first alone.
    ID3D11RenderTargetView *RTV[6];
    // The tile's own depth buffer, for drawable graphs that ask for one.
    ID3D11Texture2D *DepthTexture;
    ID3D11DepthStencilView *DSV;
    DXGI_FORMAT Format;
};

// The texture drawing into a tile goes to: the multisample one when there is one.
inline ID3D11Texture2D *D3D11_TileTarget(const D3D11_GRAPH_TEXTURE *r) {
    return r->MSTexture ? r->MSTexture : r->Texture;
}
// Brings what was drawn into a multisampled tile's face into its sampled
// texture; nothing for a tile drawn into directly.
void Graphics_D3D11_GraphTexture_Resolve(D3D11_GRAPH_TEXTURE *r, UINT subresource, DXGI_FORMAT format);
// The same for every tile of a graph, at the face of the given surface index.
void Graphics_D3D11_GraphTexture_ResolveGraph(const GRAPH_HANDLE_DATA *graph, int surface);
static_assert(sizeof(D3D11_GRAPH_TEXTURE) <= GRAPH_BACKEND_TEXTURE_BYTES, "tile record fits its room");

// One window that receives pictures: its swap chain, the back buffer and the
// view drawn through. The window is the key a record is found by.
struct D3D11_SWAP_CHAIN_INFO {
    int UseFlag;
    IDXGISwapChain *SwapChain;
    IDXGIOutput *Output;
    HWND Window;
    ID3D11Texture2D *BackBuffer;
    ID3D11RenderTargetView *BackBufferRTV;
    DXGI_SWAP_CHAIN_DESC Desc;
    int FullScreen;
};

constexpr int D3D11_SWAP_CHAIN_MAX = 256;
struct D3D11_SWAP_CHAIN_TABLE {
    D3D11_SWAP_CHAIN_INFO Info[D3D11_SWAP_CHAIN_MAX];
    int UseNum;
    int Current; // the record the flip presents; 0 is the main window's
};
extern D3D11_SWAP_CHAIN_TABLE D3D11_SWAP_CHAINS;
extern D3D11_SWAP_CHAIN_INFO &D3D11_MAIN_SWAP_CHAIN;

// The record of the window, made when there is none: screen flag 1 sizes it
// to the screen (the main window), 0 to the window's client area. -1 when
// the table is full or the swap chain cannot be made.
int Graphics_D3D11_SwapChain_Create(HWND window, int screenFlag);
int Graphics_D3D11_SwapChain_SetupBackBuffer(int index);
int Graphics_D3D11_SwapChain_ResizeBuffers(int index, int width, int height);
// The record of the window when it is given, else the one of the index.
int Graphics_D3D11_SwapChain_Release(HWND window, int index);
int Graphics_D3D11_SwapChain_ReleaseAll(void);
// Releases the records of the program's windows that are gone (the main
// window's record stays).
int Graphics_D3D11_SwapChain_ReleaseGone(void);
// The record of a window that has one, or -1; nothing is made.
int Graphics_D3D11_SwapChain_Find(HWND window);
// The real draw target's texture and view (not the mask screen that may be
// bound in its place).
void Graphics_D3D11_GetDrawTarget(ID3D11Texture2D **texture, ID3D11RenderTargetView **view);
// Render target 0 becomes the given texture (a back buffer, the sub back
// buffer or a graph's face), recorded as the current draw target.
void Graphics_D3D11_SetScreenTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view);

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
// The flip's copy of the sub back buffer onto the current swap chain's back
// buffer, scaled.
int Graphics_D3D11_CopySubBackBuffer(void);
// The texture and view that the back screen is drawn into.
ID3D11Texture2D *Graphics_D3D11_ScreenTexture(void);

// The 128 x 128 x 128 colour-lookup volume texture: the texel at (x, y, z)
// holds the colour (2x, 2y, 2z) at full brightness as the bytes blue, green,
// red, 255 (so a shader reads it as .bgr); colours with every channel below
// 16 are white. Made when first asked for (it is 8 MiB, and on a software
// rasteriser making it costs more than the rest of the device's start-up),
// released with the back end's objects.
struct D3D11_VOLUME_TEXTURE {
    ID3D11Texture3D *Texture;
    ID3D11ShaderResourceView *SRV;
    int Failed; // made and failed on this device: not tried again
};
extern D3D11_VOLUME_TEXTURE D3D11_RGB_TO_MAX_BRIGHTNESS;
constexpr int D3D11_VOLUME_TEXTURE_SIZE = 128;
int Graphics_D3D11_CreateRGBToMaxBrightnessVolumeTexture(void);
// The texture's view, made on the first call; null when it cannot be made.
ID3D11ShaderResourceView *Graphics_D3D11_RGBToMaxBrightnessView(void);
void Graphics_D3D11_ReleaseRGBToMaxBrightnessVolumeTexture(void);

// ---- start-up, release and re-creation of the device ----
int Graphics_D3D11_Device_Setup(void);
int Graphics_D3D11_ReleaseObjects(void);
int Graphics_D3D11_RestoreHandleResources(void);
int Graphics_D3D11_DeviceState_Restore(void);
// 1 from a Present that found the device removed until it was made again.
extern int D3D11_DeviceLost;

// Frees the work area that transfers made on the main thread share.
void Graphics_D3D11_Texture_ReleaseCommonBuffer(void);
