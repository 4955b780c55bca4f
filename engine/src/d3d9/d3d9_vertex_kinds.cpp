/*
 * Describes the vertex formats by their FVF flags, stride and a per-kind figure, and maps device
 * pixel formats to COLORDATA pixel layouts. It also fills a BASEIMAGE for a locked rectangle and
 * ends an open scene. The layout records are built lazily: the first format lookup fills all 25
 * records, and each later lookup scans the format list and returns a pointer into those shared
 * records. A BASEIMAGE made from a lock only refers to the locked bits; it copies no pixels.
 */
#include "d3d9/d3d9_vertex_kinds.h"

#include <cstring>

#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_setup.h"

const D3D9_VERTEX_KIND D3D9_VERTEX_KINDS[D3D9_VERTEX_KIND_COUNT] = {
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20, 3225},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28, 2340},
    {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 40, 1638},
    {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 4096},
    {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24, 2730},
};

namespace {

// Maps one device format to a COLORDATA record; D3DFMT_A8L8 and D3DFMT_V8U8 both point to record
// 17.
struct FORMAT_COLORDATA {
    D3DFORMAT Format;
    int Record; // index into the records; two formats share one
};

constexpr int RECORD_COUNT = 25;
COLORDATA g_records[RECORD_COUNT];
bool g_built = false;

const FORMAT_COLORDATA FORMATS[] = {
    {D3DFMT_R8G8B8, 0},    {D3DFMT_A8R8G8B8, 1},       {D3DFMT_X8R8G8B8, 2},       {D3DFMT_R5G6B5, 3},
    {D3DFMT_X1R5G5B5, 4},  {D3DFMT_A1R5G5B5, 5},       {D3DFMT_A4R4G4B4, 6},       {D3DFMT_R3G3B2, 7},
    {D3DFMT_A8R3G3B2, 8},  {D3DFMT_X4R4G4B4, 9},       {D3DFMT_A2B10G10R10, 10},   {D3DFMT_A8B8G8R8, 11},
    {D3DFMT_X8B8G8R8, 12}, {D3DFMT_G16R16, 13},        {D3DFMT_A2R10G10B10, 14},   {D3DFMT_A16B16G16R16, 15},
    {D3DFMT_L8, 16},       {D3DFMT_A8L8, 17},          {D3DFMT_V8U8, 17},          {D3DFMT_L16, 18},
    {D3DFMT_R16F, 19},     {D3DFMT_G16R16F, 20},       {D3DFMT_A16B16G16R16F, 21}, {D3DFMT_R32F, 22},
    {D3DFMT_G32R32F, 23},  {D3DFMT_A32B32G32R32F, 24},
};

// Called once, on the first lookup, and sets g_built so later lookups reuse the records; the calls
// ending in three extra arguments use CreateColorData's second form.
void Build(void) {
    COLORDATA *r = g_records;
    CreateColorData(&r[0], 24, 0xFF0000, 0xFF00, 0xFF, 0);
    CreateColorData(&r[1], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    CreateColorData(&r[2], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    CreateColorData(&r[3], 16, 0xF800, 0x7E0, 0x1F, 0);
    CreateColorData(&r[4], 16, 0x7C00, 0x3E0, 0x1F, 0);
    CreateColorData(&r[5], 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
    CreateColorData(&r[6], 16, 0xF00, 0xF0, 0xF, 0xF000);
    CreateColorData(&r[7], 8, 0xE0, 0x1C, 0x3, 0);
    CreateColorData(&r[8], 16, 0xE0, 0x1C, 0x3, 0xFF00);
    CreateColorData(&r[9], 16, 0xF00, 0xF0, 0xF, 0);
    CreateColorData(&r[10], 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000);
    CreateColorData(&r[11], 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    CreateColorData(&r[12], 32, 0xFF, 0xFF00, 0xFF0000, 0);
    CreateColorData(&r[13], 0, 0, 0, 0, 0, 2, 16, 0);
    CreateColorData(&r[14], 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
    CreateColorData(&r[15], 0, 0, 0, 0, 0, 4, 16, 0);
    CreateColorData(&r[16], 0, 0, 0, 0, 0, 1, 8, 0);
    CreateColorData(&r[17], 0, 0, 0, 0, 0, 2, 8, 0);
    CreateColorData(&r[18], 0, 0, 0, 0, 0, 1, 16, 0);
    CreateColorData(&r[19], 0, 0, 0, 0, 0, 1, 16, 1);
    CreateColorData(&r[20], 0, 0, 0, 0, 0, 2, 16, 1);
    CreateColorData(&r[21], 0, 0, 0, 0, 0, 4, 16, 1);
    CreateColorData(&r[22], 0, 0, 0, 0, 0, 1, 32, 1);
    CreateColorData(&r[23], 0, 0, 0, 0, 0, 2, 32, 1);
    CreateColorData(&r[24], 0, 0, 0, 0, 0, 4, 32, 1);
    g_built = true;
}

} // namespace

// Returns a pointer into the shared records, or nullptr for a format not in the list.
const COLORDATA *Graphics_D3D9_GetD3DFormatColorData(D3DFORMAT format) {
    if (!g_built) Build();
    for (const FORMAT_COLORDATA &f : FORMATS)
        if (f.Format == format) return &g_records[f.Record];
    return nullptr;
}

// The image is zeroed, then points at the locked bits with the lock's pitch; it owns no memory and
// is only valid until the surface is unlocked.
void Graphics_D3D9_LockedImage(BASEIMAGE *image, const COLORDATA &layout, int width, int height,
                               const D3DLOCKED_RECT &locked) {
    std::memset(image, 0, sizeof *image);
    image->ColorData = layout;
    image->Width = width;
    image->Height = height;
    image->Pitch = locked.Pitch;
    image->GraphData = locked.pBits;
}

int Graphics_D3D9_EndScene(void) {
    // EndScene is only issued while a scene is open and both the device and its interface are
    // valid, so calling this twice is harmless.
    if (Direct3D9_IsValid() && Direct3DDevice9_IsValid() && D3D9INFO.InScene) {
        Direct3DDevice9_EndScene();
        D3D9INFO.InScene = 0;
    }
    return 0;
}
