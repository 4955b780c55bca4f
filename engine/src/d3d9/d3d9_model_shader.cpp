// The Direct3D 9 model shaders: the code table built into the engine (GLSL
// text, the device's byte code), expanded on the first model draw with
// shaders and kept to the end; the shader objects made from it on first use
// and released with the device's other shaders.
#include <atomic>
#include <cstring>
#include <mutex>

#include "codec/lz.h"
#include "codec/textblob.h"
#include "core/memory.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_model_shader_table.h"
#include "graphics/graphics.h"
#include "d3d9/d3d9_model_entry.h"

extern char D3D9_ModelCodeBlob[];

namespace {

struct MODEL_SHADERS {
    void *Image; // the expanded size table
    const char *Code[D3D9_MODEL_CODE_COUNT];
    IDirect3DVertexShader9 *VS[D3D9_MODEL_VS_COUNT];
    IDirect3DPixelShader9 *PS[D3D9_MODEL_PS_COUNT];
    // Entries the device refused: not tried again until it is made anew.
    uint8_t Refused[D3D9_MODEL_CODE_COUNT];
};
MODEL_SHADERS g_shaders;

std::mutex g_decodeLock;
std::atomic<int> g_decoded{0};

// The entries' code pointers from the expanded size table; every size is
// checked against the image, and an entry must end with its zero.
bool Expand() {
    if (g_shaders.Image) return true;
    {
        std::lock_guard<std::mutex> lock(g_decodeLock);
        if (g_decoded.load() == 0)
            g_decoded.store(DecodeTextEncodedData(D3D9_ModelCodeBlob, D3D9_ModelCodeBlob) < 0 ? -1 : 1);
    }
    if (g_decoded.load() < 0) return false;
    const uint8_t *stream = (const uint8_t *)D3D9_ModelCodeBlob;
    const int bytes = DRA_DecompressLZ(stream, nullptr);
    if (bytes < 2 * D3D9_MODEL_CODE_COUNT) return false;
    auto *image = (uint8_t *)DR_ALLOC((size_t)bytes);
    if (!image) return false;
    if (DRA_DecompressLZ(stream, image) != bytes) {
        DR_FREE(image);
        return false;
    }
    size_t at = 2 * D3D9_MODEL_CODE_COUNT;
    for (int i = 0; i < D3D9_MODEL_CODE_COUNT; i++) {
        const size_t n = (size_t)image[2 * i] | (size_t)image[2 * i + 1] << 8;
        if (n > (size_t)bytes - at) {
            DR_FREE(image);
            std::memset(g_shaders.Code, 0, sizeof g_shaders.Code);
            return false;
        }
        g_shaders.Code[i] = n > 0 && image[at + n - 1] == 0 ? (const char *)image + at : nullptr;
        at += n;
    }
    g_shaders.Image = image;
    return true;
}

IDirect3DVertexShader9 *VertexShader(int entry) {
    if (!g_shaders.VS[entry] && !g_shaders.Refused[entry]) {
        const char *code = g_shaders.Code[entry];
        if (!code || FAILED(D3D9DEV.Device->CreateVertexShader((const DWORD *)code, &g_shaders.VS[entry]))) {
            g_shaders.VS[entry] = nullptr;
            g_shaders.Refused[entry] = 1;
        }
    }
    return g_shaders.VS[entry];
}

IDirect3DPixelShader9 *PixelShader(int entry) {
    const int slot = D3D9_MODEL_VS_COUNT + entry;
    if (!g_shaders.PS[entry] && !g_shaders.Refused[slot]) {
        const char *code = g_shaders.Code[slot];
        if (!code || FAILED(D3D9DEV.Device->CreatePixelShader((const DWORD *)code, &g_shaders.PS[entry]))) {
            g_shaders.PS[entry] = nullptr;
            g_shaders.Refused[slot] = 1;
        }
    }
    return g_shaders.PS[entry];
}

} // namespace

int MDL_D3D9_ShaderSetup(int vertexKey, int, int pixelKey, int) {
    if (!GRAPHICS.UseShaders || !D3D9DEV.Device || !Expand()) return 0;
    // Both stages are had before either is set: a failure leaves the
    // device's shaders alone for the fixed-function draw that follows.
    IDirect3DVertexShader9 *vs = nullptr;
    IDirect3DPixelShader9 *ps = nullptr;
    if (vertexKey >= 0 && !(vs = VertexShader(D3D9_ModelVertexEntry(vertexKey)))) return 0;
    if (pixelKey >= 0 && !(ps = PixelShader(D3D9_ModelPixelEntry(pixelKey)))) return 0;
    if (vs) Graphics_D3D9_DeviceState_SetVertexShader(vs, 0);
    if (ps) Graphics_D3D9_DeviceState_SetPixelShader(ps, 0);
    return 1;
}

int MDL_D3D9_ReleaseShaders(void) {
    for (IDirect3DVertexShader9 *&vs : g_shaders.VS) {
        if (!vs) continue;
        if (vs == D3D9STATE.VertexShader) Graphics_D3D9_DeviceState_ResetVertexShader(0);
        vs->Release();
        vs = nullptr;
    }
    for (IDirect3DPixelShader9 *&ps : g_shaders.PS) {
        if (!ps) continue;
        if (ps == D3D9STATE.PixelShader) Graphics_D3D9_DeviceState_ResetPixelShader(0);
        ps->Release();
        ps = nullptr;
    }
    std::memset(g_shaders.Refused, 0, sizeof g_shaders.Refused);
    return 0;
}

int MDL_D3D9_FreeShaderCode(void) {
    MDL_D3D9_ReleaseShaders();
    DR_FREE(g_shaders.Image);
    g_shaders.Image = nullptr;
    std::memset(g_shaders.Code, 0, sizeof g_shaders.Code);
    return 0;
}
