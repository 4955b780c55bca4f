// Vertex formats, their input layouts, the standard vertex buffer, and the
// standard shader objects made from the base code.
#include "core/log.h"
#include "d3d11/d3d11_draw.h"
#include "d3d11/d3d11_user.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_model.h"
#include "d3d11/d3d11_shader_code.h"

// Holds every object this file makes: the input layouts, the standard vertex buffer and the
// standard shaders, which the Create and Release functions below fill and empty.
D3D11_STANDARD_SHADERS D3D11_SHADERS;
// When nonzero, Graphics_D3D11_InputLayout_Base_Create rewrites the colour elements of
// D3D11_VERTEX_FORMATS in place to B8G8R8A8; it never rewrites them back, so clearing this after a
// first Create leaves the table in BGRA.
int D3D11_ColorOrderBGRA = 1;

// Every element reads input slot 0 as per-vertex data with an instance step of 0, so each vertex
// format is one interleaved stream.
#define D3D11_EL(name, index, format, offset)                                                                \
    { name, index, DXGI_FORMAT_##format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0 }
// Marks the end of a list by a null semantic name; Create counts elements up to it, so every list
// in the table must end with it.
#define D3D11_END                                                                                            \
    { nullptr, 0, DXGI_FORMAT_UNKNOWN, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0 }

// Colour elements are stored as R8G8B8A8 and turned into B8G8R8A8 in the
// table itself when the device takes colours in B, G, R, A order.
D3D11_VERTEX_FORMAT D3D11_VERTEX_FORMATS[D3D11_VERTEX_TYPE_COUNT] = {
    {"Base_VERTEX_NOTEX_2D.vso",
     20,
     {D3D11_EL("POSITION", 0, R32G32B32A32_FLOAT, 0), D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 16), D3D11_END}},
    {"Base_VERTEX2D.vso",
     28,
     {D3D11_EL("POSITION", 0, R32G32B32A32_FLOAT, 0), D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 16),
      D3D11_EL("TEXCOORD", 0, R32G32_FLOAT, 20), D3D11_END}},
    {"Base_VERTEX_BLENDTEX_2D.vso",
     40,
     {D3D11_EL("POSITION", 0, R32G32B32A32_FLOAT, 0), D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 16),
      D3D11_EL("COLOR", 1, R8G8B8A8_UNORM, 20), D3D11_EL("TEXCOORD", 0, R32G32_FLOAT, 24),
      D3D11_EL("TEXCOORD", 1, R32G32_FLOAT, 32), D3D11_END}},
    {"Base_VERTEX_NOTEX_3D.vso",
     16,
     {D3D11_EL("POSITION", 0, R32G32B32_FLOAT, 0), D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 12), D3D11_END}},
    {"Base_VERTEX_3D.vso",
     24,
     {D3D11_EL("POSITION", 0, R32G32B32_FLOAT, 0), D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 12),
      D3D11_EL("TEXCOORD", 0, R32G32_FLOAT, 16), D3D11_END}},
    {"Base_VERTEX3D.vso",
     48,
     {D3D11_EL("POSITION", 0, R32G32B32_FLOAT, 0), D3D11_EL("NORMAL", 0, R32G32B32_FLOAT, 12),
      D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 24), D3D11_EL("COLOR", 1, R8G8B8A8_UNORM, 28),
      D3D11_EL("TEXCOORD", 0, R32G32_FLOAT, 32), D3D11_EL("TEXCOORD", 1, R32G32_FLOAT, 40), D3D11_END}},
    {"Base_VERTEX3DSHADER.vso",
     88,
     {D3D11_EL("POSITION", 0, R32G32B32_FLOAT, 0), D3D11_EL("POSITION", 1, R32G32B32A32_FLOAT, 12),
      D3D11_EL("NORMAL", 0, R32G32B32_FLOAT, 28), D3D11_EL("TANGENT", 0, R32G32B32_FLOAT, 40),
      D3D11_EL("BINORMAL", 0, R32G32B32_FLOAT, 52), D3D11_EL("COLOR", 0, R8G8B8A8_UNORM, 64),
      D3D11_EL("COLOR", 1, R8G8B8A8_UNORM, 68), D3D11_EL("TEXCOORD", 0, R32G32_FLOAT, 72),
      D3D11_EL("TEXCOORD", 1, R32G32_FLOAT, 80), D3D11_END}},
};

// Equal to the byte sizes given in D3D11_VERTEX_FORMATS, in the same order.
const int D3D11_VertexStride[D3D11_VERTEX_TYPE_COUNT] = {20, 28, 40, 16, 24, 48, 88};
// The number of whole vertices of each stride that fit in the 65536-byte standard vertex buffer,
// e.g. 65536 / 20 = 3276.8 gives 3276 and 65536 / 88 = 744.7 gives 744.
const int D3D11_VertexCapacity[D3D11_VERTEX_TYPE_COUNT] = {3276, 2340, 1638, 4096, 2730, 1365, 744};

namespace {

// Has no end marker: Create passes its count, 3, directly; the vertex is two floats of position
// and two pairs of texture coordinates, 24 bytes.
const D3D11_INPUT_ELEMENT_DESC D3D11_TRANSFER_LAYOUT[3] = {D3D11_EL("POSITION", 0, R32G32_FLOAT, 0),
                                                           D3D11_EL("TEXCOORD", 0, R32G32_FLOAT, 8),
                                                           D3D11_EL("TEXCOORD", 1, R32G32_FLOAT, 16)};

// Nulls each pointer it releases, so a second call on the same list releases nothing.
template <class T> void D3D11_ReleaseList(T **objects, int count, ULONG (*release)(T *)) {
    for (int i = 0; i < count; i++)
        if (objects[i]) release(objects[i]), objects[i] = nullptr;
}

// Creates a group of pixel shaders from consecutive base-code entries. The
// first failing is fatal; a later one leaves it and the rest of the group
// null.
int D3D11_CreatePixelGroup(ID3D11PixelShader **out, int first, int count, const char16_t *message) {
    for (int i = 0; i < count; i++) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Base[first + i];
        // Entries are read from consecutive base-code indices, so the group's order must follow
        // the base code's order.
        if (D3D11Device_CreatePixelShader(e.Code, e.Size, nullptr, &out[i]) != S_OK) {
            // Nulling the failed slot lets the release functions skip it.
            out[i] = nullptr;
            Log_PrintfUTF16(message, i);
            // Only a failure of the group's first shader is reported to the caller; e.g. with a
            // group of 4 whose third fails, the caller sees 0 with the first two made.
            return i == 0 ? -1 : 0;
        }
    }
    return 0;
}

int D3D11_CreateVertexGroup(ID3D11VertexShader **out, int first, int count, const char16_t *message) {
    for (int i = 0; i < count; i++) {
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Base[first + i];
        if (D3D11Device_CreateVertexShader(e.Code, e.Size, nullptr, &out[i]) != S_OK) {
            out[i] = nullptr;
            Log_PrintfUTF16(message, i);
            // Same rule as the pixel groups: -1 only when the first vertex shader fails.
            return i == 0 ? -1 : 0;
        }
    }
    return 0;
}

} // namespace

int Graphics_D3D11_InputLayout_Base_Terminate(void) {
    // Without a device nothing is released and -1 is returned.
    if (!D3D11.Device) return -1;
    D3D11_ReleaseList(D3D11_SHADERS.Layout, D3D11_VERTEX_TYPE_COUNT, D3D11InputLayout_Release);
    D3D11_ReleaseList(&D3D11_SHADERS.TransferLayout, 1, D3D11InputLayout_Release);
    return 0;
}

int Graphics_D3D11_InputLayout_Base_Create(void) {
    // Releasing first keeps a repeated Create from leaking the layouts it replaces.
    Graphics_D3D11_InputLayout_Base_Terminate();
    Log_WriteUTF16(u"各種 ID3D11InputLayout の作成.... ");
    for (int t = 0; t < D3D11_VERTEX_TYPE_COUNT; t++) {
        D3D11_VERTEX_FORMAT &f = D3D11_VERTEX_FORMATS[t];
        UINT count = 0;
        // Among the semantic names in the table, only COLOR starts with 'C', so only the colour
        // elements are converted.
        for (; f.Elements[count].SemanticName; count++)
            if (D3D11_ColorOrderBGRA && f.Elements[count].Format == DXGI_FORMAT_R8G8B8A8_UNORM &&
                f.Elements[count].SemanticName[0] == 'C')
                f.Elements[count].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        // Layout t is checked against base vertex shader D3D11_BASECODE_VS + t, so the format
        // table's order must match that of the base vertex shaders, and the base code must already
        // be filled.
        const D3D11_SHADER_CODE_ENTRY &vs = D3D11_SHADER_CODE.Base[D3D11_BASECODE_VS + t];
        if (D3D11Device_CreateInputLayout(f.Elements, count, vs.Code, vs.Size, &D3D11_SHADERS.Layout[t]) !=
            S_OK) {
            D3D11_SHADERS.Layout[t] = nullptr;
            // Layouts made for earlier types stay created; the next Create or Terminate releases
            // them.
            return Log_WriteUTF16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
        }
    }
    const D3D11_SHADER_CODE_ENTRY &tvs = D3D11_SHADER_CODE.Base[D3D11_BASECODE_TRANSFER_VS];
    if (D3D11Device_CreateInputLayout(D3D11_TRANSFER_LAYOUT, 3, tvs.Code, tvs.Size,
                                      &D3D11_SHADERS.TransferLayout) != S_OK) {
        D3D11_SHADERS.TransferLayout = nullptr;
        return Log_WriteUTF16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

int Graphics_D3D11_StandardVertexBuffer_Create(void) {
    Log_WriteUTF16(u"標準描画用の頂点バッファの作成.... ");
    // 65536 bytes in default usage with no CPU access flag; D3D11_VertexCapacity is derived from
    // this size.
    D3D11_BUFFER_DESC d = {65536, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    if (D3D11Device_CreateBuffer(&d, nullptr, &D3D11_SHADERS.StandardVertexBuffer) != S_OK) {
        D3D11_SHADERS.StandardVertexBuffer = nullptr;
        Log_WriteUTF16(u"失敗\n");
        return -1;
    }
    Log_WriteUTF16(u"成功\n");
    return 0;
}

int Graphics_D3D11_Shader_ReleaseStandard(void) {
    D3D11_STANDARD_SHADERS &s = D3D11_SHADERS;
    // The counts here must match the array sizes in D3D11_STANDARD_SHADERS.
    D3D11_ReleaseList(s.VS, 7, D3D11VertexShader_Release);
    D3D11_ReleaseList(s.NoTex, 14, D3D11PixelShader_Release);
    D3D11_ReleaseList(s.Tex, 224, D3D11PixelShader_Release);
    // Clearing the tried flags lets Graphics_D3D11_Shader_Textured compile each textured shader
    // again for the next device.
    for (bool &tried : s.TexTried)
        tried = false;
    D3D11_ReleaseList(&s.Mask, 1, D3D11PixelShader_Release);
    D3D11_ReleaseList(&s.MaskReverse, 1, D3D11PixelShader_Release);
    D3D11_ReleaseList(s.MaskChannel, 4, D3D11PixelShader_Release);
    D3D11_ReleaseList(s.MaskChannelReverse, 4, D3D11PixelShader_Release);
    D3D11_ReleaseList(&s.TransferVS, 1, D3D11VertexShader_Release);
    D3D11_ReleaseList(&s.TransferPS, 1, D3D11PixelShader_Release);
    Graphics_D3D11_Shader_ReleaseNormal3D();
    Graphics_D3D11_Shader_ReleaseModel();
    return 0;
}

namespace {

// Shared by the start-up creation of shader 0 and the lazy creation of the others, so a failure
// reads the same either way.
const char16_t kTexturedFailure[] =
    u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました";

} // namespace

// Of the 224 textured shaders a program uses a handful: each is compiled when
// a draw first needs it, which keeps their compilation out of start-up. The
// first is made with the rest of the standard set, so that a device that
// cannot compile them still fails there.
ID3D11PixelShader *Graphics_D3D11_Shader_Textured(int index) {
    D3D11_STANDARD_SHADERS &s = D3D11_SHADERS;
    // An index out of range gives null, and so does a shader that failed or cannot yet be made;
    // callers must handle null.
    if (index < 0 || index >= 224) return nullptr;
    // TexTried stops a failing shader from being compiled again at every draw; the acquire load
    // makes sure the base code is read only once the flag is seen set.
    if (!s.Tex[index] && !s.TexTried[index] && D3D11.Device &&
        D3D11_SHADER_CODE.BaseDone.load(std::memory_order_acquire)) {
        s.TexTried[index] = true;
        const D3D11_SHADER_CODE_ENTRY &e = D3D11_SHADER_CODE.Base[D3D11_BASECODE_PS_TEX + index];
        if (D3D11Device_CreatePixelShader(e.Code, e.Size, nullptr, &s.Tex[index]) != S_OK) {
            s.Tex[index] = nullptr;
            Log_PrintfUTF16(kTexturedFailure, index);
        }
    }
    return s.Tex[index];
}

int Graphics_D3D11_Shader_CreateStandard(void) {
    // Releasing first leaves every slot null, so groups cut short by a failure below stay null.
    Graphics_D3D11_Shader_ReleaseStandard();
    Log_WriteUTF16(u"シェーダーコード関係の初期化.... ");
    // The base code must be expanded before any entry is read, by this function and by
    // Graphics_D3D11_Shader_Textured alike.
    if (!Graphics_D3D11_ShaderCode_Base_Initialize()) {
        Log_WriteUTF16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    D3D11_STANDARD_SHADERS &s = D3D11_SHADERS;
    // The || chain stops at the first group whose first shader fails, and the groups after it are
    // not made; Tex is created with a count of 1, so only textured shader 0 is made here, and
    // Graphics_D3D11_Shader_Textured returns it without setting its tried flag.
    if (D3D11_CreateVertexGroup(
            s.VS, D3D11_BASECODE_VS, 7,
            u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました") < 0 ||
        D3D11_CreatePixelGroup(
            s.NoTex, D3D11_BASECODE_PS_NOTEX, 14,
            u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d "
            u"の作成に失敗しました") < 0 ||
        D3D11_CreatePixelGroup(s.Tex, D3D11_BASECODE_PS_TEX, 1, kTexturedFailure) < 0 ||
        D3D11_CreatePixelGroup(&s.Mask, D3D11_BASECODE_MASK, 1,
                               u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") <
            0 ||
        D3D11_CreatePixelGroup(
            &s.MaskReverse, D3D11_BASECODE_MASK_REVERSE, 1,
            u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") < 0 ||
        D3D11_CreatePixelGroup(s.MaskChannel, D3D11_BASECODE_MASK_CHANNEL, 4,
                               u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") <
            0 ||
        D3D11_CreatePixelGroup(
            s.MaskChannelReverse, D3D11_BASECODE_MASK_CHANNEL_REVERSE, 4,
            u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") < 0 ||
        D3D11_CreateVertexGroup(&s.TransferVS, D3D11_BASECODE_TRANSFER_VS, 1,
                                u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました") < 0 ||
        D3D11_CreatePixelGroup(&s.TransferPS, D3D11_BASECODE_TRANSFER_PS, 1,
                               u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました") < 0)
        return -1;
    // Success is logged even if a later shader in some group failed, since such a group still
    // returns 0.
    Log_WriteUTF16(u"成功\n");
    return 0;
}
