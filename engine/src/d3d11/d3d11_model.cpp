// The Direct3D 11 objects of model drawing: the input layouts of the model
// vertex layouts and the release of the model shader objects.
#include "d3d11/d3d11_model.h"

#include "d3d11/d3d11_device_state.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_shader_code.h"

// The single set of model shader objects and input layouts. Every pointer starts null, is filled
// on first use, and is nulled again by Graphics_D3D11_Shader_ReleaseModel.
D3D11_MODEL_SHADERS D3D11_MODEL;

// Builds one per-vertex element in input slot 0 with an explicit byte offset. The offsets in the
// tables below must match the order and sizes that MDL_D3D11_WriteVertex writes.
#define D3D11_MEL(name, index, format, offset)                                                               \
    { name, index, DXGI_FORMAT_##format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0 }

namespace {

// The common start of every layout: position, normal, two colours (bytes
// R, G, B, A) and two four-float coordinate sets.
#define D3D11_MODEL_COMMON                                                                                   \
    D3D11_MEL("POSITION", 0, R32G32B32_FLOAT, 0), D3D11_MEL("NORMAL", 0, R32G32B32_FLOAT, 12),               \
        D3D11_MEL("COLOR", 0, R8G8B8A8_UNORM, 24), D3D11_MEL("COLOR", 1, R8G8B8A8_UNORM, 28),                \
        D3D11_MEL("TEXCOORD", 0, R32G32B32A32_FLOAT, 32), D3D11_MEL("TEXCOORD", 1, R32G32B32A32_FLOAT, 48)

// The common part ends at byte 64, so a rigid vertex is 64 bytes, the same size
// MDL_D3D11_GetVertexSize gives for it.
const D3D11_INPUT_ELEMENT_DESC kRigid[] = {D3D11_MODEL_COMMON};
// The tangent and binormal (12 bytes each) follow the common part, so the vertex is 64 + 24 = 88
// bytes.
const D3D11_INPUT_ELEMENT_DESC kRigidBump[] = {D3D11_MODEL_COMMON,
                                               D3D11_MEL("TANGENT", 0, R32G32B32_FLOAT, 64),
                                               D3D11_MEL("BINORMAL", 0, R32G32B32_FLOAT, 76)};
// One group of four bone index bytes and four weights follows the common part: 64 + 4 + 16 = 84
// bytes.
const D3D11_INPUT_ELEMENT_DESC kSkin4[] = {D3D11_MODEL_COMMON,
                                           D3D11_MEL("BLENDINDICES", 0, R8G8B8A8_UINT, 64),
                                           D3D11_MEL("BLENDWEIGHT", 0, R32G32B32A32_FLOAT, 68)};
// The bone group starts after the tangent frame, at 88, so the vertex is 108 bytes.
const D3D11_INPUT_ELEMENT_DESC kSkin4Bump[] = {
    D3D11_MODEL_COMMON, D3D11_MEL("TANGENT", 0, R32G32B32_FLOAT, 64),
    D3D11_MEL("BINORMAL", 0, R32G32B32_FLOAT, 76), D3D11_MEL("BLENDINDICES", 0, R8G8B8A8_UINT, 88),
    D3D11_MEL("BLENDWEIGHT", 0, R32G32B32A32_FLOAT, 92)};
// The second bone group follows the first at 84, so the vertex is 104 bytes.
const D3D11_INPUT_ELEMENT_DESC kSkin8[] = {
    D3D11_MODEL_COMMON, D3D11_MEL("BLENDINDICES", 0, R8G8B8A8_UINT, 64),
    D3D11_MEL("BLENDWEIGHT", 0, R32G32B32A32_FLOAT, 68), D3D11_MEL("BLENDINDICES", 1, R8G8B8A8_UINT, 84),
    D3D11_MEL("BLENDWEIGHT", 1, R32G32B32A32_FLOAT, 88)};
// Tangent frame, then two bone groups: 88 + 40 = 128 bytes.
const D3D11_INPUT_ELEMENT_DESC kSkin8Bump[] = {D3D11_MODEL_COMMON,
                                               D3D11_MEL("TANGENT", 0, R32G32B32_FLOAT, 64),
                                               D3D11_MEL("BINORMAL", 0, R32G32B32_FLOAT, 76),
                                               D3D11_MEL("BLENDINDICES", 0, R8G8B8A8_UINT, 88),
                                               D3D11_MEL("BLENDWEIGHT", 0, R32G32B32A32_FLOAT, 92),
                                               D3D11_MEL("BLENDINDICES", 1, R8G8B8A8_UINT, 108),
                                               D3D11_MEL("BLENDWEIGHT", 1, R32G32B32A32_FLOAT, 112)};

// An element table paired with its length, so callers need not know each array's size.
struct D3D11_MODEL_LAYOUT {
    const D3D11_INPUT_ELEMENT_DESC *Elements;
    UINT Count;
};
// Indexed [bump][kind], the same as D3D11_MODEL.Layout. Each count is the 6 common elements plus 2
// for each added pair, and must equal the length of its array.
const D3D11_MODEL_LAYOUT kLayouts[2][3] = {
    {{kRigid, 6}, {kSkin4, 8}, {kSkin8, 10}},
    {{kRigidBump, 8}, {kSkin4Bump, 10}, {kSkin8Bump, 12}},
};

// Releases each non-null entry and nulls it, so a second call on the same array does nothing.
template <class T> void D3D11_ReleaseAll(T **objects, int count, ULONG (*release)(T *)) {
    for (int i = 0; i < count; i++)
        if (objects[i]) release(objects[i]), objects[i] = nullptr;
}

} // namespace

// Out-of-range arguments return null and leave *count unchanged. Otherwise count must point to
// writable storage.
const D3D11_INPUT_ELEMENT_DESC *Graphics_D3D11_InputLayout_Model_Elements(int bump, int kind, UINT *count) {
    if (bump < 0 || bump > 1 || kind < 0 || kind > 2) return nullptr;
    *count = kLayouts[bump][kind].Count;
    return kLayouts[bump][kind].Elements;
}

int Graphics_D3D11_InputLayout_Model_Create(int bump, int kind) {
    if (!D3D11.Device || bump < 0 || bump > 1 || kind < 0 || kind > 2) return -1;
    // A layout already made returns 0 at once, without looking at the shader code again.
    if (D3D11_MODEL.Layout[bump][kind]) return 0;
    if (!Graphics_D3D11_ShaderCode_Model_Initialize()) return -1;
    // Checked against the lit vertex shader of this layout without shadow,
    // fog or lights: every model vertex shader of the layout reads a part of it.
    const int entry = D3D11_ModelTableStart(9) + ((kind * 2 + bump) * 4) * 20;
    const D3D11_SHADER_CODE_ENTRY &vs = D3D11_SHADER_CODE.Model[entry];
    // Without compiled code for that entry there is nothing to check the layout against, so the
    // slot stays empty.
    if (!vs.Code) return -1;
    const D3D11_MODEL_LAYOUT &l = kLayouts[bump][kind];
    if (D3D11Device_CreateInputLayout(l.Elements, l.Count, vs.Code, vs.Size,
                                      &D3D11_MODEL.Layout[bump][kind]) != S_OK) {
        // The slot is cleared on failure so the check above does not take a half-made layout as
        // done, and a later call tries again.
        D3D11_MODEL.Layout[bump][kind] = nullptr;
        return -1;
    }
    return 0;
}

// First makes the device state stop pointing at any model shader or layout that is bound now, then
// releases every one.
int Graphics_D3D11_Shader_ReleaseModel(void) {
    for (int i = 0; i < D3D11_MODELCODE_COUNT; i++) {
        // The same vertex shader reset is also used below when a model input layout is the bound
        // one.
        if (D3D11_MODEL.VS[i] && D3D11_STATE.VertexShader == D3D11_MODEL.VS[i])
            Graphics_D3D11_DeviceState_ResetVertexShader(0);
        if (D3D11_MODEL.PS[i] && D3D11_STATE.PixelShader == D3D11_MODEL.PS[i])
            Graphics_D3D11_DeviceState_SetPixelShader(nullptr, 0);
    }
    for (ID3D11InputLayout *&layout : D3D11_MODEL.Layout[0])
        if (layout && D3D11_STATE.InputLayout == layout) Graphics_D3D11_DeviceState_ResetVertexShader(0);
    for (ID3D11InputLayout *&layout : D3D11_MODEL.Layout[1])
        if (layout && D3D11_STATE.InputLayout == layout) Graphics_D3D11_DeviceState_ResetVertexShader(0);
    // Release comes only after the unbinding above, so no bound object is released while the
    // device state still refers to it.
    D3D11_ReleaseAll(D3D11_MODEL.VS, D3D11_MODELCODE_COUNT, D3D11VertexShader_Release);
    D3D11_ReleaseAll(D3D11_MODEL.PS, D3D11_MODELCODE_COUNT, D3D11PixelShader_Release);
    D3D11_ReleaseAll(D3D11_MODEL.Layout[0], 3, D3D11InputLayout_Release);
    D3D11_ReleaseAll(D3D11_MODEL.Layout[1], 3, D3D11InputLayout_Release);
    return 0;
}
