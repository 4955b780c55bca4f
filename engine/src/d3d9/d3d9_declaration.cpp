// The element lists are built from the tables of layouts rather than stored:
// a model layout is its base elements plus one four-float coordinate set
// per texture set.
#include "d3d9/d3d9_declaration.h"

#include <cstring>

#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "graphics/graphics_hardware.h"

// Filled by Graphics_D3D9_VertexDeclaration_CreateAll and emptied by
// Graphics_D3D9_VertexDeclaration_ReleaseAll; a null slot is a declaration that was never made or
// that the device refused.
D3D9_DECLARATION_STATE D3D9DECL;

namespace {

// One vertex element in compact form; the stream and the method are the same for every element, so
// Element() adds them.
struct ELEMENT {
    uint8_t Usage, UsageIndex, Type;
    uint16_t Offset;
};

// Short names that keep the layout tables readable; they are the Direct3D values themselves.
constexpr uint8_t P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, T = D3DDECLUSAGE_TANGENT,
                  B = D3DDECLUSAGE_BINORMAL, C = D3DDECLUSAGE_COLOR, BI = D3DDECLUSAGE_BLENDINDICES,
                  BW = D3DDECLUSAGE_BLENDWEIGHT, TC = D3DDECLUSAGE_TEXCOORD;
constexpr uint8_t F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
                  CO = D3DDECLTYPE_D3DCOLOR, U4 = D3DDECLTYPE_UBYTE4;

// Count is the number of used entries in Element, 10 at most. TextureStart is the byte size of the
// base elements, where the texture-coordinate sets begin: for kModel[0][0] that is position 12 +
// normal 12 + two colours 4 + 4 = 32.
struct LAYOUT {
    int Count;
    ELEMENT Element[10];
    uint16_t TextureStart; // models only
};

// [tangent][skin]
const LAYOUT kModel[2][3] = {
    {{4, {{P, 0, F3, 0}, {N, 0, F3, 12}, {C, 0, CO, 24}, {C, 1, CO, 28}}, 32},
     {6,
      {{P, 0, F3, 0}, {BI, 0, U4, 12}, {BW, 0, F4, 16}, {N, 0, F3, 32}, {C, 0, CO, 44}, {C, 1, CO, 48}},
      52},
     {8,
      {{P, 0, F3, 0},
       {BI, 0, U4, 12},
       {BI, 1, U4, 16},
       {BW, 0, F4, 20},
       {BW, 1, F4, 36},
       {N, 0, F3, 52},
       {C, 0, CO, 64},
       {C, 1, CO, 68}},
      72}},
    {{6, {{P, 0, F3, 0}, {T, 0, F3, 12}, {B, 0, F3, 24}, {N, 0, F3, 36}, {C, 0, CO, 48}, {C, 1, CO, 52}}, 56},
     {8,
      {{P, 0, F3, 0},
       {BI, 0, U4, 12},
       {BW, 0, F4, 16},
       {T, 0, F3, 32},
       {B, 0, F3, 44},
       {N, 0, F3, 56},
       {C, 0, CO, 68},
       {C, 1, CO, 72}},
      76},
     {10,
      {{P, 0, F3, 0},
       {BI, 0, U4, 12},
       {BI, 1, U4, 16},
       {BW, 0, F4, 20},
       {BW, 1, F4, 36},
       {T, 0, F3, 52},
       {B, 0, F3, 64},
       {N, 0, F3, 76},
       {C, 0, CO, 88},
       {C, 1, CO, 92}},
      96}},
};

// The 2D types give their position as four floats of POSITION, not POSITIONT.
const LAYOUT kVertex2D = {3, {{P, 0, F4, 0}, {C, 0, CO, 16}, {TC, 0, F2, 20}}, 0};
const LAYOUT kNoTex2D = {2, {{P, 0, F4, 0}, {C, 0, CO, 16}}, 0};
const LAYOUT kBlendTex2D = {
    5, {{P, 0, F4, 0}, {C, 0, CO, 16}, {C, 1, CO, 20}, {TC, 0, F2, 24}, {TC, 1, F2, 32}}, 0};
const LAYOUT kNoTex3D = {2, {{P, 0, F3, 0}, {C, 0, CO, 12}}, 0};
const LAYOUT kTex3D = {3, {{P, 0, F3, 0}, {C, 0, CO, 12}, {TC, 0, F2, 16}}, 0};
const LAYOUT kVertex3D = {
    6, {{P, 0, F3, 0}, {N, 0, F3, 12}, {C, 0, CO, 24}, {C, 1, CO, 28}, {TC, 0, F2, 32}, {TC, 1, F2, 40}}, 0};
const LAYOUT kShader3D = {9,
                          {{P, 0, F3, 0},
                           {P, 1, F4, 12},
                           {N, 0, F3, 28},
                           {T, 0, F3, 40},
                           {B, 0, F3, 52},
                           {C, 0, CO, 64},
                           {C, 1, CO, 68},
                           {TC, 0, F2, 72},
                           {TC, 1, F2, 80}},
                          0};
// Indexed by slot. Slots 0 and 2, 3 and 4, 7 and 9, and 8 and 10 share a layout, so each of those
// pairs gets two declaration objects with the same elements.
const LAYOUT *const kTypes[D3D9_TYPE_DECLARATIONS] = {&kVertex2D,   &kNoTex2D,  &kVertex2D, &kBlendTex2D,
                                                      &kBlendTex2D, &kNoTex3D,  &kTex3D,    &kVertex3D,
                                                      &kShader3D,   &kVertex3D, &kShader3D};

// Every element goes to stream 0 with the default method.
D3DVERTEXELEMENT9 Element(const ELEMENT &e) {
    D3DVERTEXELEMENT9 out;
    out.Stream = 0;
    out.Offset = e.Offset;
    out.Type = e.Type;
    out.Method = D3DDECLMETHOD_DEFAULT;
    out.Usage = e.Usage;
    out.UsageIndex = e.UsageIndex;
    return out;
}

// Writes the base elements, then one four-float TEXCOORD element per set, with index k at
// TextureStart + 16k, then the end marker. It returns the count without the marker. For
// kModel[1][2] with 8 sets: 10 + 8 = 18 elements, the last one at 96 + 112 = 208, and the marker
// in entry 18.
int Fill(const LAYOUT &layout, int textureSets, D3DVERTEXELEMENT9 *out) {
    int n = 0;
    for (int i = 0; i < layout.Count; i++)
        out[n++] = Element(layout.Element[i]);
    for (int k = 0; k < textureSets; k++)
        out[n++] = Element(ELEMENT{TC, (uint8_t)k, F4, (uint16_t)(layout.TextureStart + 16 * k)});
    out[n] = D3DVERTEXELEMENT9 D3DDECL_END();
    return n;
}

// Needs D3D9DEV.Device set, which the caller checks. A refusal gives null, so that slot simply
// stays empty.
IDirect3DVertexDeclaration9 *Create(const D3DVERTEXELEMENT9 *elements) {
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    if (FAILED(D3D9DEV.Device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

// Clears the slot, so releasing it twice does nothing the second time.
void Release(IDirect3DVertexDeclaration9 **declaration) {
    if (*declaration) (*declaration)->Release();
    *declaration = nullptr;
}

} // namespace

int Graphics_D3D9_ModelDeclarationElements(int skin, int tangent, int textureSets,
                                           D3DVERTEXELEMENT9 out[D3D9_DECLARATION_MAX_ELEMENTS]) {
    // The tangent flag is not range-checked: any nonzero value picks the tangent row. On -1
    // nothing is written to out.
    if (skin < 0 || skin > 2 || textureSets < 0 || textureSets > 8) return -1;
    return Fill(kModel[tangent ? 1 : 0][skin], textureSets, out);
}

int Graphics_D3D9_TypeDeclarationElements(int slot, D3DVERTEXELEMENT9 out[D3D9_DECLARATION_MAX_ELEMENTS]) {
    if (slot < 0 || slot >= D3D9_TYPE_DECLARATIONS) return -1;
    return Fill(*kTypes[slot], 0, out);
}

// Releases first, so a second run after a device re-creation does not leak the old objects.
// Without a device, all slots stay null and the result is still 0.
int Graphics_D3D9_VertexDeclaration_CreateAll(void) {
    Graphics_D3D9_VertexDeclaration_ReleaseAll();
    if (!D3D9DEV.Device) return 0;
    D3DVERTEXELEMENT9 elements[D3D9_DECLARATION_MAX_ELEMENTS];
    for (int tangent = 0; tangent < 2; tangent++)
        for (int skin = 0; skin < 3; skin++)
            for (int sets = 0; sets <= 8; sets++) {
                Graphics_D3D9_ModelDeclarationElements(skin, tangent, sets, elements);
                // The slot index runs from 0 to 53. Skin 2, tangent 1 and 3 sets give (2 + 3) × 9
                // + 3 = 48.
                D3D9DECL.Model[(skin + 3 * tangent) * 9 + sets] = Create(elements);
            }
    for (int slot = 0; slot < D3D9_TYPE_DECLARATIONS; slot++) {
        Graphics_D3D9_TypeDeclarationElements(slot, elements);
        D3D9DECL.Type[slot] = Create(elements);
    }
    return 0;
}

int Graphics_D3D9_VertexDeclaration_ReleaseAll(void) {
    if (D3D9DEV.Device) {
        Graphics_D3D9_DeviceState_ResetVertexShader(0);
        // ForceFlag unbinds even when the cache records nothing bound. Clearing the cache keeps it
        // from naming an object released below, and SettingsChanged makes the next draw send its
        // state again.
        if (D3D9DRAW.ForceFlag || D3D9STATE.VertexDeclaration) {
            Direct3DDevice9_SetVertexDeclaration(nullptr);
            D3D9STATE.VertexDeclaration = nullptr;
        }
        D3D9DRAW.SettingsChanged = 1;
    }
    // Runs with or without a device, so objects left over from a lost device are still released.
    for (IDirect3DVertexDeclaration9 *&declaration : D3D9DECL.Model)
        Release(&declaration);
    for (IDirect3DVertexDeclaration9 *&declaration : D3D9DECL.Type)
        Release(&declaration);
    return 0;
}

int Graphics_D3D9_DeviceState_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) {
    if (!Direct3DDevice9_IsValid()) return -1;
    // The call is skipped only when this declaration is already set and no FVF is in use, unless
    // ForceFlag forces it.
    if (D3D9STATE.VertexDeclaration == declaration && D3D9STATE.FVF == 0 && !D3D9DRAW.ForceFlag) return 0;
    // Vertices already batched were laid out for the current declaration, so they are drawn before
    // it changes.
    Graphics_Hardware_FlushVertexBatch(0);
    Direct3DDevice9_SetVertexDeclaration(declaration);
    D3D9STATE.VertexDeclaration = declaration;
    D3D9STATE.FVF = 0;
    D3D9DRAW.SettingsChanged = 1;
    return 0;
}
