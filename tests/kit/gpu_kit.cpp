/*
 * Shared GPU test resources. It provides an input layout matching GPUKIT_VERTEX: four floats at
 * offset 0, four colour bytes at 16 and two floats at 20. It holds three GLSL sources, each with a
 * size that counts its terminator, and a Direct3D 11 device that is created and released in pairs.
 * It also gives three descriptions that tests and benchmark build the same way.
 * GpuKit_CreateDevice fills a GPUKIT_DEVICE that GpuKit_ReleaseDevice later empties back to all
 * zero.
 */
#include "gpu_kit.h"

const D3D11_INPUT_ELEMENT_DESC GPUKIT_VERTEX_ELEMENTS[3] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

const char GPUKIT_VS[] = R"(#version 450 core
layout(std140, binding = DR_CBUFFER(0)) uniform Screen { vec4 Size; };
in vec4 POSITION;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 vColor;
out vec2 vUV;
void main() {
    gl_Position = vec4(POSITION.x / Size.x * 2.0 - 1.0, 1.0 - POSITION.y / Size.y * 2.0, POSITION.z, 1.0);
    vColor = COLOR0;
    vUV = TEXCOORD0;
}
)";
// sizeof on the array counts the terminating null, so the size is one more than the text's length.
const unsigned GPUKIT_VS_SIZE = sizeof GPUKIT_VS;

const char GPUKIT_PS_COLOR[] = R"(#version 450 core
in vec4 vColor;
layout(location = 0) out vec4 Out;
void main() { Out = vColor; }
)";
const unsigned GPUKIT_PS_COLOR_SIZE = sizeof GPUKIT_PS_COLOR;

const char GPUKIT_PS_TEXTURE[] = R"(#version 450 core
layout(binding = DR_TEXTURE(0)) uniform sampler2D Tex0;
in vec4 vColor;
in vec2 vUV;
layout(location = 0) out vec4 Out;
void main() { Out = vColor * texture(Tex0, vUV); }
)";
const unsigned GPUKIT_PS_TEXTURE_SIZE = sizeof GPUKIT_PS_TEXTURE;

HRESULT GpuKit_CreateDevice(GPUKIT_DEVICE *out) {
    *out = {};
    HMODULE d3d11 = LoadLibraryW(u"d3d11.dll");
    if (!d3d11) return E_FAIL;
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void (*)()>(GetProcAddress(d3d11, "D3D11CreateDevice")));
    if (!create) {
        FreeLibrary(d3d11);
        return E_FAIL;
    }
    // The levels are tried in this order, and the one granted is written to out->Level.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    HRESULT hr = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                        levels, 2, D3D11_SDK_VERSION, &out->Device, &out->Level, &out->Context);
    // Zeroing the struct on failure leaves no pointer or module for a later GpuKit_ReleaseDevice
    // to free twice.
    if (FAILED(hr)) {
        FreeLibrary(d3d11);
        *out = {};
        return hr;
    }
    out->D3D11 = d3d11;
    return hr;
}

ULONG GpuKit_ReleaseDevice(GPUKIT_DEVICE *device) {
    ULONG remaining = 0;
    // The context goes first, so the device's own Release is the one whose count is reported.
    if (device->Context) device->Context->Release();
    if (device->Device) remaining = device->Device->Release();
    if (device->D3D11) FreeLibrary(device->D3D11);
    *device = {};
    return remaining;
}

D3D11_SAMPLER_DESC GpuKit_PointClampSampler(void) {
    // Fields in order: filter, the U, V and W addressing, mip bias 0, anisotropy 1, comparison
    // never, a zero border colour, then minimum LOD 0 and maximum LOD D3D11_FLOAT32_MAX, so no mip
    // level is cut off.
    return {D3D11_FILTER_MIN_MAG_MIP_POINT,
            D3D11_TEXTURE_ADDRESS_CLAMP,
            D3D11_TEXTURE_ADDRESS_CLAMP,
            D3D11_TEXTURE_ADDRESS_CLAMP,
            0,
            1,
            D3D11_COMPARISON_NEVER,
            {0, 0, 0, 0},
            0,
            D3D11_FLOAT32_MAX};
}

D3D11_RASTERIZER_DESC GpuKit_NoCullRasterizer(void) {
    // Fields in order: fill, cull, clockwise front faces, three zero depth-bias values, depth clip
    // on, then scissor, multisampling and line antialiasing off.
    return {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
}

DXGI_SWAP_CHAIN_DESC GpuKit_SwapChainDesc(UINT width, UINT height, HWND window) {
    DXGI_SWAP_CHAIN_DESC d = {};
    d.BufferDesc = {width,
                    height,
                    {60, 1},
                    DXGI_FORMAT_R8G8B8A8_UNORM,
                    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                    DXGI_MODE_SCALING_UNSPECIFIED};
    d.SampleDesc = {1, 0};
    // The back buffers can be both drawn into and read by shaders.
    d.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 2;
    d.OutputWindow = window;
    d.Windowed = TRUE;
    d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    d.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    return d;
}
