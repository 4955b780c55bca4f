// The blobs are writable text (decoded in place once per process, strictly
// forward), then LZ-expanded into buffers of their own at every expansion.
// A shader's code is the GLSL text the device takes as its byte code.
#include "d3d9/d3d9_shader.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "codec/lz.h"
#include "codec/textblob.h"
#include "core/log.h"
#include "core/memory.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_filter.h"
#include "d3d9/d3d9_model_entry.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "d3d9/d3d9_shader_names.h"
#include "graphics/graphics.h"
#include "text/charcode.h"

extern char D3D9_BaseArchiveBlob[];
extern char D3D9_FilterCodeBlob[];
extern char D3D9_FilterArchiveBlob[];

D3D9_SHADER_STATE D3D9SHADER;

static_assert(D3D9_NOTEX_SHADERS == D3D9_SHADER_NOTEX_COUNT &&
                  D3D9_BLEND_SHADERS == D3D9_SHADER_BLEND_COUNT && D3D9_SHADER_MASK_CHANNELS == 4,
              "the slot counts of the archive's names");

namespace {

std::mutex g_decodeLock;
std::atomic<int> g_baseText{0}, g_filterText{0}, g_archiveText{0};

// The LZ stream of a blob, text-decoded on first use; null when the text is damaged.
const uint8_t *DecodedText(char *blob, std::atomic<int> *decoded) {
    if (decoded->load(std::memory_order_acquire) == 0) {
        std::lock_guard<std::mutex> lock(g_decodeLock);
        if (decoded->load(std::memory_order_relaxed) == 0)
            decoded->store(DecodeTextEncodedData(blob, blob) < 0 ? -1 : 1, std::memory_order_release);
    }
    return decoded->load(std::memory_order_acquire) > 0 ? (const uint8_t *)blob : nullptr;
}

void *Expand(char *blob, std::atomic<int> *decoded, size_t *size) {
    const uint8_t *stream = DecodedText(blob, decoded);
    if (!stream) return nullptr;
    const int bytes = DRA_DecompressLZ(stream, nullptr);
    if (bytes < 0) return nullptr;
    void *buffer = DR_ALLOC((size_t)bytes + 1);
    if (!buffer) return nullptr;
    if (DRA_DecompressLZ(stream, buffer) != bytes) {
        DR_FREE(buffer);
        return nullptr;
    }
    *size = (size_t)bytes;
    return buffer;
}

void FreeImages(D3D9_SHADER_STATE &s) {
    DR_FREE(s.BaseImage);
    DR_FREE(s.FilterCodeImage);
    DR_FREE(s.FilterArchiveImage);
    s.BaseImage = s.FilterCodeImage = s.FilterArchiveImage = nullptr;
    std::memset(s.FilterCode, 0, sizeof s.FilterCode);
}

// The 256 numbered filter codes after the size table; every size is checked
// against what the image holds.
bool FillFilterCode(D3D9_SHADER_STATE &s, size_t size) {
    const uint8_t *image = (const uint8_t *)s.FilterCodeImage;
    size_t at = 512;
    if (size < at) return false;
    for (int i = 0; i < 256; i++) {
        const size_t n = (size_t)image[i * 2] | (size_t)image[i * 2 + 1] << 8;
        if (n > size - at) {
            std::memset(s.FilterCode, 0, sizeof s.FilterCode);
            return false;
        }
        s.FilterCode[i].Code = n ? image + at : nullptr;
        s.FilterCode[i].Size = n;
        at += n;
    }
    return true;
}

void ReleaseInto(IDirect3DPixelShader9 **shader) {
    if (*shader) (*shader)->Release();
    *shader = nullptr;
}

// The member's code made into a pixel shader: 1 made, 0 no such member, -1
// the device refused it.
int CreateFromArchive(const char *name, IDirect3DPixelShader9 **out) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    uint64_t offset = 0, size = 0;
    if (DRA_GetMemberPosition(&s.BaseArchive, CHARCODE_ASCII, name, &offset, &size) != 0) return 0;
    void *image = DRA_WaitAndGetMemImage(&s.BaseArchive);
    if (!image || size == 0) return 0;
    const char *code = (const char *)image + offset;
    // The device reads the code up to its terminating zero: a member without
    // one is not code.
    if (code[size - 1] != '\0') return -1;
    if (FAILED(D3D9DEV.Device->CreatePixelShader(reinterpret_cast<const DWORD *>(code), out))) {
        *out = nullptr;
        return -1;
    }
    return 1;
}

bool CreateBaseShaders(void) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    char name[48];
    // Of the no-texture and blend shaders a program uses a handful, and the
    // mask shaders only with masks: each is compiled when a draw first needs
    // it, off the way to the first picture. The first blend shader is made
    // here, so that a device that refuses them still fails here.
    D3D9_BlendShaderName(0, name);
    s.BlendTried[0] = true;
    if (CreateFromArchive(name, &s.Blend[0]) < 0) {
        Log_WriteUTF16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
        return false;
    }
    if (CreateFromArchive(D3D9_TexelShaderName(), &s.Texel) < 0) {
        Log_WriteUTF16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
        return false;
    }
    return true;
}

} // namespace

int Graphics_D3D9_ShaderArchive_Setup(void) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    if (s.Expanded) return 1;
    size_t size = 0;
    bool ok = (s.BaseImage = Expand(D3D9_BaseArchiveBlob, &g_baseText, &size)) != nullptr;
    if (ok) {
        DRA_ClearContext(&s.BaseArchive);
        ok = DRA_OpenFromMemory(&s.BaseArchive, s.BaseImage, size, 0, 0, nullptr, nullptr) >= 0;
        if (!ok) DRA_ClearContext(&s.BaseArchive);
    }
    const bool baseOpen = ok;
    ok = ok && (s.FilterCodeImage = Expand(D3D9_FilterCodeBlob, &g_filterText, &size)) != nullptr &&
         FillFilterCode(s, size);
    ok = ok && (s.FilterArchiveImage = Expand(D3D9_FilterArchiveBlob, &g_archiveText, &size)) != nullptr;
    if (ok) {
        DRA_ClearContext(&s.FilterArchive);
        ok = DRA_OpenFromMemory(&s.FilterArchive, s.FilterArchiveImage, size, 0, 0, nullptr, nullptr) >= 0;
    }
    if (!ok) {
        if (baseOpen) DRA_Close(&s.BaseArchive);
        FreeImages(s);
        return 0;
    }
    s.Expanded = 1;
    return 1;
}

int Graphics_D3D9_ShaderArchive_Release(void) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    if (s.Expanded) {
        DRA_Close(&s.BaseArchive);
        DRA_Close(&s.FilterArchive);
    }
    FreeImages(s);
    s.Expanded = 0;
    return 1;
}

int Graphics_D3D9_Shader_WriteFixedConstants(void) {
    static const float vertex0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    static const float pixel0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 0, 0, vertex0, 1, 1);
    return Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 0, 0, pixel0, 1, 1);
}

int Graphics_D3D9_Shader_Setup(void) {
    Graphics_D3D9_Shader_ReleaseAll();
    GRAPHICS.UseShaders = 0;
    const D3D9_DEVICE_INFO &info = D3D9INFO;
    if (D3D9DEV.Device &&
        ((info.VertexShader30 && info.PixelShader30) || (info.VertexShader20 && info.PixelShader20))) {
        GRAPHICS.UseShaders = 1;
        bool ok = Graphics_D3D9_ShaderArchive_Setup() != 0;
        if (!ok) Log_WriteUTF16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        ok = ok && CreateBaseShaders();
        if (ok) {
            Log_WriteUTF16(u"プログラマブルシェーダーを使用します\n");
        } else {
            GRAPHICS.UseShaders = 0;
            Log_WriteUTF16(u"プログラマブルシェーダーを使用しません\n");
        }
    } else {
        Log_WriteUTF16(u"プログラマブルシェーダーを使用しません\n");
    }
    return Graphics_D3D9_Shader_WriteFixedConstants();
}

namespace d3d9_shader {

// A set's shader made when a draw first asks for it; one that the device
// refuses is not asked for again until the shaders are made anew.
IDirect3DPixelShader9 *MadeAtFirstUse(IDirect3DPixelShader9 **shader, bool *tried, int index,
                                      int (*nameOf)(int, char *)) {
    const D3D9_SHADER_STATE &s = D3D9SHADER;
    if (!*shader && !*tried && D3D9DEV.Device && GRAPHICS.UseShaders && s.Expanded) {
        *tried = true;
        char name[48];
        nameOf(index, name);
        if (CreateFromArchive(name, shader) < 0)
            Log_WriteUTF16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
    }
    return *shader;
}

} // namespace d3d9_shader

IDirect3DPixelShader9 *Graphics_D3D9_Shader_Blend(int index) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    if (index < 0 || index >= D3D9_BLEND_SHADERS) return nullptr;
    return d3d9_shader::MadeAtFirstUse(&s.Blend[index], &s.BlendTried[index], index, D3D9_BlendShaderName);
}

IDirect3DPixelShader9 *Graphics_D3D9_Shader_NoTex(int index) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    if (index < 0 || index >= D3D9_NOTEX_SHADERS) return nullptr;
    return d3d9_shader::MadeAtFirstUse(&s.NoTex[index], &s.NoTexTried[index], index, D3D9_NoTexShaderName);
}

int Graphics_D3D9_Shader_MakeMaskShaders(void) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    if (!s.MaskTried && D3D9DEV.Device && GRAPHICS.UseShaders && s.Expanded) {
        s.MaskTried = true;
        char name[48];
        bool ok = CreateFromArchive(D3D9_MaskShaderName(), &s.Mask) >= 0;
        for (int channel = 0; ok && channel < 4; channel++) {
            D3D9_MaskGraphShaderName(channel, 0, name);
            ok = CreateFromArchive(name, &s.MaskGraph[channel]) >= 0;
            D3D9_MaskGraphShaderName(channel, 1, name);
            ok = ok && CreateFromArchive(name, &s.MaskGraphReverse[channel]) >= 0;
        }
        if (!ok) Log_WriteUTF16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
    }
    if (!s.Mask) return 0;
    for (int channel = 0; channel < 4; channel++)
        if (!s.MaskGraph[channel] || !s.MaskGraphReverse[channel]) return 0;
    return 1;
}

int Graphics_D3D9_Shader_ReleaseAll(void) {
    D3D9_SHADER_STATE &s = D3D9SHADER;
    if (!D3D9DEV.Device) return 0;
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    if (D3D9DRAW.ForceFlag || D3D9STATE.VertexDeclaration) {
        Direct3DDevice9_SetVertexDeclaration(nullptr);
        D3D9STATE.VertexDeclaration = nullptr;
    }
    D3D9DRAW.SettingsChanged = 1;
    // A shader about to go must not stay set on the device nor in the cache.
    for (IDirect3DPixelShader9 *shader : s.NoTex)
        if (shader && shader == D3D9STATE.PixelShader) Graphics_D3D9_DeviceState_ResetPixelShader(0);
    for (IDirect3DPixelShader9 *shader : s.Blend)
        if (shader && shader == D3D9STATE.PixelShader) Graphics_D3D9_DeviceState_ResetPixelShader(0);
    for (IDirect3DPixelShader9 *&shader : s.NoTex)
        ReleaseInto(&shader);
    for (bool &tried : s.NoTexTried)
        tried = false;
    ReleaseInto(&s.Texel);
    for (IDirect3DPixelShader9 *&shader : s.Blend)
        ReleaseInto(&shader);
    for (bool &tried : s.BlendTried)
        tried = false;
    GraphFilter_D3D9_ReleaseShaders();
    MDL_D3D9_ReleaseShaders();
    ReleaseInto(&s.Mask);
    for (int i = 0; i < 4; i++) {
        ReleaseInto(&s.MaskGraph[i]);
        ReleaseInto(&s.MaskGraphReverse[i]);
    }
    s.MaskTried = false;
    return 0;
}

int Graphics_D3D9_GetValidShaderVersion(void) {
    if (D3D9DEV.Device && !GRAPHICS.UseShaders) return 0;
    if (!Direct3D9_IsValid()) return 0;
    D3DCAPS9 caps;
    std::memset(&caps, 0, sizeof caps);
    const UINT adapter = D3D9DEV.UseAdapter ? (UINT)D3D9DEV.AdapterIndex : 0;
    if (Direct3D9_GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps) != 0) return 0;
    const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    if (vs < 0x0200 && ps < 0x0200) return 0;
    return vs >= 0x0300 && ps >= 0x0300 ? 300 : 200;
}
