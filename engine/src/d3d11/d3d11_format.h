// The DXGI formats that graph textures get on the machine at hand, chosen
// once per device, and the CPU-side layout (COLORDATA) of each DXGI format
// that pictures are converted into and read back from.
#pragma once

#include "derav/image.h"
#include "win/d3d11.h"
#include "win/dxgi.h"

// One DXGI format per GRAPHICS_COLOR_FORMAT (0 to 46), then the drawable
// format at the screen's depth (47) and the one-channel format the graph
// filters use (48). DXGI_FORMAT_UNKNOWN: the machine has none for the entry.
constexpr int D3D11_TEXTURE_FORMAT_NUM = 49;
constexpr int D3D11_TEXTURE_FORMAT_SCREEN_DEPTH = 47;
constexpr int D3D11_TEXTURE_FORMAT_FILTER_ONE_CHANNEL = 48;

struct D3D11_FORMAT_TABLE {
    DXGI_FORMAT Screen;
    DXGI_FORMAT Texture[D3D11_TEXTURE_FORMAT_NUM];
    // B8G8R8A8 can be a 2D texture: pictures the processor replaces whole
    // may go up blue first (see the graph textures).
    bool BlueFirstTexture;
};
extern D3D11_FORMAT_TABLE D3D11_FORMATS;

// Fills the table from the device's format support and logs every choice.
// -1 (after its log line) when not even R8G8B8A8 can be a 2D texture.
int Graphics_D3D11_SetupTextureFormatTable(void);

// The table's format for a GRAPHICS_COLOR_FORMAT; UNKNOWN outside the table.
DXGI_FORMAT Graphics_D3D11_GetTextureFormat(int colorFormat);

// The layout of a DXGI format's texels in memory, or null for a format that
// has none the converter knows (compressed, depth, unknown).
const COLORDATA *Graphics_D3D11_GetDXGIFormatColorData(DXGI_FORMAT format);

// The DXGI_FORMAT_ constant's name, as the log writes it ("" when unknown).
const char16_t *Graphics_D3D11_GetDXGIFormatName(DXGI_FORMAT format);

// The block-compressed format that holds DXT pictures of the compressed kind
// (1 DXT1, 3 DXT3, 5 DXT5); UNKNOWN for any other kind.
DXGI_FORMAT Graphics_D3D11_GetDXTFormat(int compressedKind);
// Bytes of one 4 x 4 block of a block-compressed format, 0 for other formats.
int Graphics_D3D11_GetBlockBytes(DXGI_FORMAT format);

// One texel of the colour (each channel 0 to 255) in the format's layout;
// returns its size in bytes, 0 when the format has no known layout.
int Graphics_D3D11_PackColor(DXGI_FORMAT format, int red, int green, int blue, int alpha, uint8_t texel[16]);

// Makes the rectangle (null: all) of the texture's first level and face
// readable: a mapped staging copy (multisampled textures resolved first),
// described as a base image in the texture's own layout. The staging texture
// belongs to the caller, who unmaps or releases it to end the mapping; one
// it passes in (else null) is used again when it fits. -1 for a format
// without a known layout or a rectangle outside the texture.
int Graphics_D3D11_Texture_MapForRead(ID3D11Texture2D *texture, const RECT *rect, BASEIMAGE *image,
                                      ID3D11Texture2D **staging);
