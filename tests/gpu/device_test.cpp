// Reaching the device as the engine does, creation rules, reference counts,
// and resource contents read back through staging textures.
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "gpu_fixture.h"

namespace {

// Checks the Direct3D 11 and DXGI layer the engine renders through, calling it the way the engine
// does. The first tests load the modules with LoadLibraryW and GetProcAddress, switch Direct3D 11
// off through an environment variable or SDL's dummy video driver, and check which feature level
// device creation picks. Tests built on the GpuTest fixture use its m_device and m_context to
// check which texture, buffer, map and format requests are refused. They also follow reference
// counts through views, pipeline bindings and ClearState. Contents written by UpdateSubresource or
// through a mapped staging texture are checked with the fixture's ReadBack. Tests without the
// fixture initialise and quit SDL video themselves around each device.
PFN_D3D11_CREATE_DEVICE CreateDeviceEntry(HMODULE module) {
    // GetProcAddress's result is cast to a plain function-pointer type first, then to the entry
    // point's signature, rather than in one reinterpret_cast.
    return reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "D3D11CreateDevice")));
}

TEST(GpuModules, D3D11AndDXGIAreModulesOfTheStandIn) {
    // The module checks run with SDL video initialised, and the subsystem is shut down at the end
    // of the test.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    HMODULE d3d11 = LoadLibraryW(u"D3D11");
    ASSERT_NE(d3d11, nullptr);
    EXPECT_NE(CreateDeviceEntry(d3d11), nullptr);
    // Only the bare device constructor is exported; the combined device-and-swap-chain entry point
    // must stay absent.
    EXPECT_EQ(GetProcAddress(d3d11, "D3D11CreateDeviceAndSwapChain"), nullptr);
    HMODULE dxgi = LoadLibraryW(u"dxgi.dll");
    ASSERT_NE(dxgi, nullptr);
    EXPECT_NE(GetProcAddress(dxgi, "CreateDXGIFactory"), nullptr);

    // The switch is read at each load. Clearing the last error first means the ERROR_MOD_NOT_FOUND
    // seen next can only come from this failed load.
    setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"d3d11.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_NE(LoadLibraryW(u"dxgi.dll"), nullptr) << "the switch takes away Direct3D 11 only";
    unsetenv("DERAV_PLATFORM_NO_D3D11");
    // Once the variable is unset the same name loads again, so the refusal lasts only while the
    // switch is set.
    EXPECT_NE(LoadLibraryW(u"d3d11.dll"), nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Without any OpenGL (SDL's dummy video driver has none) the module is absent
// and device creation fails with an error code, so the engine falls back.
TEST(GpuModulesDeathTest, NoOpenGLMeansNoDirect3D11) {
    // The threadsafe style starts the child as a fresh run of the program, so no module or video
    // state from earlier tests is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each failed check exits with its own code from 1 to 4, so a failure shows which step broke;
    // only code 0 passes.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (LoadLibraryW(u"d3d11.dll")) std::exit(1);
            ID3D11Device *device = reinterpret_cast<ID3D11Device *>(1);
            HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                           D3D11_SDK_VERSION, &device, nullptr, nullptr);
            if (SUCCEEDED(hr) || device) std::exit(2);
            IDXGIFactory *factory = nullptr;
            if (CreateDXGIFactory(IID_IDXGIFactory, (void **)&factory) != S_OK) std::exit(3);
            IDXGIAdapter *adapter = nullptr;
            if (factory->EnumAdapters(0, &adapter) != DXGI_ERROR_NOT_FOUND || adapter) std::exit(4);
            factory->Release();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// One row of the device-creation table: the feature levels requested, with an empty list meaning a
// null array; the SDK version passed; the HRESULT expected; and the level expected on success.
struct CREATE_CASE {
    const char *name;
    std::vector<D3D_FEATURE_LEVEL> levels;
    UINT sdk;
    HRESULT expected;
    D3D_FEATURE_LEVEL level;
};

class DeviceCreation : public ::testing::TestWithParam<CREATE_CASE> {};

TEST_P(DeviceCreation, ChoosesTheFirstLevelItCanRun) {
    const CREATE_CASE &c = GetParam();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    // Starting from level 0 means a call that never writes the level cannot match a real expected
    // level.
    D3D_FEATURE_LEVEL level = (D3D_FEATURE_LEVEL)0;
    HRESULT hr =
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                          c.levels.empty() ? nullptr : c.levels.data(), (UINT)c.levels.size(), c.sdk, &device,
                          &level, &context);
    // On failure neither out pointer may be left set, which the else branch checks.
    EXPECT_EQ(hr, c.expected);
    if (hr == S_OK) {
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(device->GetFeatureLevel(), c.level);
        context->Release();
        // The context is released first; the device's count then reaching 0 shows the context held
        // nothing on it afterwards.
        EXPECT_EQ(device->Release(), 0u);
    } else {
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(context, nullptr);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// From these rows, the device runs level 11_0 at most. In the EngineList row, 11_1 is skipped and
// 11_0 chosen; a list of 11_1 alone is refused. The 10_0 row gets 10_0, the list is read in order,
// and an empty list yields 11_0. An SDK version of 6 instead of 7 is refused.
INSTANTIATE_TEST_SUITE_P(
    Gpu, DeviceCreation,
    ::testing::Values(
        CREATE_CASE{
            "EngineList", {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, 7, S_OK, D3D_FEATURE_LEVEL_11_0},
        CREATE_CASE{"OnlyElevenOne", {D3D_FEATURE_LEVEL_11_1}, 7, E_INVALIDARG, (D3D_FEATURE_LEVEL)0},
        CREATE_CASE{
            "MinimumTen", {D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3}, 7, S_OK, D3D_FEATURE_LEVEL_10_0},
        CREATE_CASE{"DefaultList", {}, 7, S_OK, D3D_FEATURE_LEVEL_11_0},
        CREATE_CASE{"WrongSdk", {D3D_FEATURE_LEVEL_11_0}, 6, E_INVALIDARG, (D3D_FEATURE_LEVEL)0}),
    [](const ::testing::TestParamInfo<CREATE_CASE> &info) { return std::string(info.param.name); });

TEST_F(GpuTest, DeviceAnswersForDXGIDevice1) {
    IDXGIDevice1 *dxgi = nullptr;
    // The DXGI interface comes from the same object, so holding it raises the device's own count,
    // checked below as 2.
    ASSERT_EQ(m_device->QueryInterface(IID_IDXGIDevice1, (void **)&dxgi), S_OK);
    EXPECT_EQ(dxgi->SetMaximumFrameLatency(1), S_OK);
    UINT latency = 0;
    EXPECT_EQ(dxgi->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 1u);
    EXPECT_EQ(RefCountOf(m_device), 2u);
    dxgi->Release();
    void *none = nullptr;
    // A failed query must clear its out pointer as well as return E_NOINTERFACE.
    EXPECT_EQ(m_device->QueryInterface(IID_IDXGIFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

// The adapter says whether it rasterizes on the processor as Windows' own
// software adapter does: the DXGI 1.1 software flag, with Microsoft's vendor
// and basic render driver numbers; the older description agrees.
TEST_F(GpuTest, AdapterSaysWhetherItRasterizesOnTheProcessor) {
    IDXGIFactory *factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, (void **)&factory), S_OK);
    IDXGIAdapter *adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIAdapter1 *adapter1 = nullptr;
    ASSERT_EQ(adapter->QueryInterface(IID_IDXGIAdapter1, (void **)&adapter1), S_OK);
    DXGI_ADAPTER_DESC1 desc1;
    DXGI_ADAPTER_DESC desc;
    ASSERT_EQ(adapter1->GetDesc1(&desc1), S_OK);
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    std::string name;
    // Each wide character is narrowed by truncation, which is enough to search an ASCII adapter
    // name.
    for (const WCHAR *c = desc1.Description; *c; c++)
        name.push_back((char)*c);
    // An adapter whose name contains llvmpipe or softpipe is taken as rasterising on the
    // processor; every other adapter must report the opposite on both checks below.
    const bool software =
        name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
    EXPECT_EQ((desc1.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0, software) << name;
    EXPECT_EQ(desc1.VendorId == 0x1414 && desc1.DeviceId == 0x8C, software) << name;
    // DXGI_ADAPTER_DESC1 begins with the same fields as DXGI_ADAPTER_DESC and adds Flags after
    // them, so comparing sizeof desc bytes covers every shared field.
    EXPECT_EQ(std::memcmp(&desc, &desc1, sizeof desc), 0) << "the two descriptions differ";
    adapter1->Release();
    adapter->Release();
    factory->Release();
}

// Views and bindings hold their own references; ClearState drops the
// bindings; a staging texture released while mapped takes its mapping along.
TEST_F(GpuTest, ReferencesFollowThePlatformRules) {
    ID3D11Texture2D *texture = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr, 0,
                                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RefCountOf(texture), 1u);
    ID3D11ShaderResourceView *srv = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;
    ASSERT_EQ(m_device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);
    ASSERT_EQ(m_device->CreateRenderTargetView(texture, nullptr, &rtv), S_OK);
    // Release returning 2 means the count was 3: one reference for the texture itself and one for
    // each view.
    EXPECT_EQ(texture->Release(), 2u) << "each view keeps the texture";
    m_context->PSSetShaderResources(0, 1, &srv);
    EXPECT_EQ(RefCountOf(srv), 2u);
    // Binding the texture for output unbinds it from input: the SRV slot lets go.
    m_context->OMSetRenderTargets(1, &rtv, nullptr);
    EXPECT_EQ(RefCountOf(srv), 1u);
    // From here the texture is held only by the two views, and the render target view only by its
    // binding.
    EXPECT_EQ(rtv->Release(), 1u) << "the binding keeps the view";
    // Binding it for input while it is an output binds null instead.
    m_context->PSSetShaderResources(0, 1, &srv);
    // The count staying at 1 shows a null was bound rather than the view.
    EXPECT_EQ(RefCountOf(srv), 1u);
    ID3D11Resource *resource = nullptr;
    // GetResource adds a reference to the texture, which is dropped at once so the counts above
    // still hold.
    srv->GetResource(&resource);
    EXPECT_EQ(resource, static_cast<ID3D11Resource *>(texture));
    resource->Release();
    // The shader resource view is destroyed, so the texture is now held only by the render target
    // view, which is held only by its output binding.
    EXPECT_EQ(srv->Release(), 0u);
    m_context->ClearState(); // drops the view, which drops the texture

    D3D11_TEXTURE2D_DESC sd = {
        8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&sd, nullptr, &staging), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // An 8-texel row of 4-byte texels is 32 bytes, with no padding added to it.
    EXPECT_EQ(mapped.RowPitch, 32u);
    EXPECT_EQ(staging->Release(), 0u);
}

// One row of the texture-creation table: a full description and the HRESULT CreateTexture2D must
// return for it.
struct TEXTURE_CASE {
    const char *name;
    D3D11_TEXTURE2D_DESC desc;
    HRESULT expected;
};

class TextureCreation : public GpuTest, public ::testing::WithParamInterface<TEXTURE_CASE> {};

TEST_P(TextureCreation, ChecksTheDescriptionAsThePlatformDoes) {
    const TEXTURE_CASE &c = GetParam();
    // The out pointer starts non-null so a refused description can be seen to clear it.
    ID3D11Texture2D *texture = reinterpret_cast<ID3D11Texture2D *>(1);
    EXPECT_EQ(m_device->CreateTexture2D(&c.desc, nullptr, &texture), c.expected) << c.name;
    if (c.expected == S_OK) {
        D3D11_TEXTURE2D_DESC got;
        texture->GetDesc(&got);
        EXPECT_EQ(got.Width, c.desc.Width);
        // Count 0 here means creation returned the texture with exactly one reference.
        EXPECT_EQ(texture->Release(), 0u);
    } else {
        EXPECT_EQ(texture, nullptr);
    }
}

// Short names keep each bind-flag set in the rows below on one line.
const UINT SR = D3D11_BIND_SHADER_RESOURCE, RT = D3D11_BIND_RENDER_TARGET, DS = D3D11_BIND_DEPTH_STENCIL;
// Reasons the refused rows fail. A 16x16 texture has at most five levels: 16, 8, 4, 2 and 1. A
// cube takes six slices. BC1 stores 4x4 blocks, so a width of 6 is refused. A staging texture
// takes no bind flags and must allow CPU access. A colour format cannot be a depth target. Three
// samples per texel are not offered. A multisampled texture has only one level.
INSTANTIATE_TEST_SUITE_P(
    GpuTest, TextureCreation,
    ::testing::Values(
        TEXTURE_CASE{"Drawable",
                     {64, 32, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, SR | RT, 0, 0},
                     S_OK},
        TEXTURE_CASE{"FullMipChain",
                     {64, 32, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, SR, 0, 0},
                     S_OK},
        TEXTURE_CASE{"Cube",
                     {16,
                      16,
                      1,
                      6,
                      DXGI_FORMAT_R8G8B8A8_UNORM,
                      {1, 0},
                      D3D11_USAGE_DEFAULT,
                      SR | RT,
                      0,
                      D3D11_RESOURCE_MISC_TEXTURECUBE},
                     S_OK},
        TEXTURE_CASE{"Multisampled",
                     {16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT, RT, 0, 0},
                     S_OK},
        TEXTURE_CASE{"TypelessDepth",
                     {16, 16, 1, 1, DXGI_FORMAT_R24G8_TYPELESS, {1, 0}, D3D11_USAGE_DEFAULT, DS, 0, 0},
                     S_OK},
        TEXTURE_CASE{"ZeroWidth",
                     {0, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, SR, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"UnknownFormat",
                     {16, 16, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0}, D3D11_USAGE_DEFAULT, SR, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"StagingBound",
                     {16,
                      16,
                      1,
                      1,
                      DXGI_FORMAT_R8G8B8A8_UNORM,
                      {1, 0},
                      D3D11_USAGE_STAGING,
                      SR,
                      D3D11_CPU_ACCESS_READ,
                      0},
                     E_INVALIDARG},
        TEXTURE_CASE{"StagingWithoutAccess",
                     {16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"ColourAsDepth",
                     {16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, DS, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"ThreeSamples",
                     {16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {3, 0}, D3D11_USAGE_DEFAULT, RT, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"MultisampledMips",
                     {16, 16, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {4, 0}, D3D11_USAGE_DEFAULT, RT, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"TooManyMips",
                     {16, 16, 6, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, SR, 0, 0},
                     E_INVALIDARG},
        TEXTURE_CASE{"CubeOfFive",
                     {16,
                      16,
                      1,
                      5,
                      DXGI_FORMAT_R8G8B8A8_UNORM,
                      {1, 0},
                      D3D11_USAGE_DEFAULT,
                      SR,
                      0,
                      D3D11_RESOURCE_MISC_TEXTURECUBE},
                     E_INVALIDARG},
        TEXTURE_CASE{"CompressedOddSize",
                     {6, 8, 1, 1, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, SR, 0, 0},
                     E_INVALIDARG}),
    [](const ::testing::TestParamInfo<TEXTURE_CASE> &info) { return std::string(info.param.name); });

// MipLevels 0 asks for the full chain: one level per halving of the largest side, down to 1.
TEST_F(GpuTest, FullMipChainsCountEveryLevel) {
    // A depth d of 0 marks a 2D texture. Levels count the largest side, depth included, halved
    // down to 1. For 100x3: 100, 50, 25, 12, 6, 3, 1 gives 7. For 2x2x32 the depth alone gives 32
    // to 1, which is 6 levels.
    const struct {
        UINT w, h, d, levels;
    } rows[] = {{64, 32, 0, 7}, {1, 1, 0, 1}, {100, 3, 0, 7}, {3, 100, 0, 7}, {16, 8, 4, 5}, {2, 2, 32, 6}};
    for (const auto &r : rows) {
        if (r.d == 0) {
            D3D11_TEXTURE2D_DESC td = {r.w,
                                       r.h,
                                       0,
                                       1,
                                       DXGI_FORMAT_R8G8B8A8_UNORM,
                                       {1, 0},
                                       D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE,
                                       0,
                                       0};
            ID3D11Texture2D *texture = nullptr;
            ASSERT_EQ(m_device->CreateTexture2D(&td, nullptr, &texture), S_OK) << r.w << "x" << r.h;
            D3D11_TEXTURE2D_DESC got;
            texture->GetDesc(&got);
            EXPECT_EQ(got.MipLevels, r.levels) << r.w << "x" << r.h;
            texture->Release();
        } else {
            D3D11_TEXTURE3D_DESC td = {
                r.w, r.h, r.d, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                0,   0};
            ID3D11Texture3D *texture = nullptr;
            ASSERT_EQ(m_device->CreateTexture3D(&td, nullptr, &texture), S_OK)
                << r.w << "x" << r.h << "x" << r.d;
            D3D11_TEXTURE3D_DESC got;
            texture->GetDesc(&got);
            EXPECT_EQ(got.MipLevels, r.levels) << r.w << "x" << r.h << "x" << r.d;
            texture->Release();
        }
    }
}

// A 40-byte constant buffer is refused because 40 is not a multiple of 16. A zero size is refused.
// A dynamic buffer without CPU write access is refused, and so is a default buffer that asks for
// CPU read.
TEST_F(GpuTest, BufferDescriptionsAreChecked) {
    struct {
        D3D11_BUFFER_DESC desc;
        HRESULT expected;
    } cases[] = {
        {{65536, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, S_OK},
        {{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0}, S_OK},
        {{40, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0}, E_INVALIDARG},
        {{0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, E_INVALIDARG},
        {{64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, E_INVALIDARG},
        {{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0}, E_INVALIDARG},
    };
    for (auto &c : cases) {
        ID3D11Buffer *buffer = nullptr;
        EXPECT_EQ(m_device->CreateBuffer(&c.desc, nullptr, &buffer), c.expected) << c.desc.ByteWidth;
        // Only a successful creation leaves a buffer; each one must be released from a count of 1.
        if (buffer) {
            EXPECT_EQ(buffer->Release(), 0u);
        }
    }
    // A valid description with no out pointer is only checked.
    D3D11_BUFFER_DESC ok = {16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    // S_FALSE rather than S_OK tells the caller the description passed but nothing was created.
    EXPECT_EQ(m_device->CreateBuffer(&ok, nullptr, nullptr), S_FALSE);
}

// The engine's transfers: rows wider than the box, into a sub-rectangle.
TEST_F(GpuTest, UpdateSubresourceWritesABoxWithAWidePitch) {
    // The texture starts all zero, so any texel outside the box that changes shows up as non-zero
    // below.
    std::vector<uint8_t> zero(8 * 8 * 4, 0);
    ID3D11Texture2D *texture = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, zero.data(), 32);
    ASSERT_NE(texture, nullptr);
    const UINT pitch = 100; // wider than the 3 x 4 bytes of a row, and not a whole number of texels
    // Bytes past each 12-byte row are filled with 0xEE. If the pitch were ignored, those bytes
    // would land in the texture and be caught.
    std::vector<uint8_t> src(pitch * 2, 0xEE);
    for (UINT y = 0; y < 2; y++)
        for (UINT x = 0; x < 3; x++) {
            uint8_t *p = &src[y * pitch + x * 4];
            p[0] = (uint8_t)(10 + x);
            p[1] = (uint8_t)(20 + y);
            p[2] = 30;
            p[3] = 255;
        }
    // Left 2, top 5, right 5 and bottom 7 are exclusive ends, covering texels x 2 to 4 and y 5 to
    // 6: three by two. Front 0 and back 1 cover the one slice.
    D3D11_BOX box = {2, 5, 0, 5, 7, 1};
    m_context->UpdateSubresource(texture, 0, &box, src.data(), pitch, 0);
    UINT rowPitch = 0;
    // The read-back pitch can differ from the source pitch, so rows are indexed with the pitch
    // ReadBack reports.
    std::vector<uint8_t> got = ReadBack(texture, &rowPitch);
    for (UINT y = 0; y < 8; y++) {
        for (UINT x = 0; x < 8; x++) {
            const uint8_t *p = &got[y * rowPitch + x * 4];
            bool inside = x >= 2 && x < 5 && y >= 5 && y < 7;
            // Texel (x, y) inside the box holds source texel (x - 2, y - 5). For example, texture
            // (4, 6) gets source (2, 1), which is {12, 21, 30, 255}.
            RGBA expected =
                inside ? RGBA{(uint8_t)(10 + x - 2), (uint8_t)(20 + y - 5), 30, 255} : RGBA{0, 0, 0, 0};
            ASSERT_EQ((RGBA{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
        }
    }
    // A box outside the texture changes nothing.
    D3D11_BOX outside = {6, 0, 0, 9, 1, 1};
    m_context->UpdateSubresource(texture, 0, &outside, src.data(), pitch, 0);
    std::vector<uint8_t> again = ReadBack(texture, &rowPitch);
    EXPECT_EQ(again, got);
    texture->Release();
}

TEST_F(GpuTest, MapRefusesWhatCannotBeMapped) {
    ID3D11Texture2D *texture = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr, 0);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // A default-usage texture has no CPU access, so Map refuses it and nulls pData.
    EXPECT_EQ(m_context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(mapped.pData, nullptr);
    D3D11_TEXTURE2D_DESC sd = {
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0};
    ID3D11Texture2D *staging = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&sd, nullptr, &staging), S_OK);
    EXPECT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    // This staging texture has one level and one slice, so subresource 1 does not exist.
    EXPECT_EQ(m_context->Map(staging, 1, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    // A resource the CPU may only read is not mapped for writing (nor for both).
    D3D11_TEXTURE2D_DESC rd = sd;
    rd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *readOnly = nullptr;
    ASSERT_EQ(m_device->CreateTexture2D(&rd, nullptr, &readOnly), S_OK);
    for (D3D11_MAP kind : {D3D11_MAP_WRITE, D3D11_MAP_READ_WRITE, D3D11_MAP_WRITE_DISCARD}) {
        // pData starts non-null on each pass to prove every refusal clears it.
        mapped.pData = reinterpret_cast<void *>(1);
        EXPECT_EQ(m_context->Map(readOnly, 0, kind, 0, &mapped), E_INVALIDARG) << kind;
        EXPECT_EQ(mapped.pData, nullptr) << kind;
    }
    ASSERT_EQ(m_context->Map(readOnly, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    m_context->Unmap(readOnly, 0);
    readOnly->Release();
    // Written through a map, copied to the GPU, read back.
    ASSERT_EQ(m_context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped), S_OK);
    // Sixteen texels are written as packed 32-bit values in little-endian order, so each texel's
    // first byte is its index i. Rows are taken as 16 bytes apart, so texel i sits at row i / 4,
    // column i % 4.
    for (UINT i = 0; i < 16; i++)
        ((uint32_t *)mapped.pData)[i] = 0xff000000u | i;
    m_context->Unmap(staging, 0);
    m_context->CopyResource(texture, staging);
    UINT pitch = 0;
    std::vector<uint8_t> got = ReadBack(texture, &pitch);
    // Texel 5 of the first row holds 5. Row 1, column 3 is texel 4 + 3, so it holds 7.
    EXPECT_EQ(got[5 * 4], 5);
    EXPECT_EQ(got[pitch + 3 * 4], 7);
    staging->Release();
    texture->Release();
}

// Each row lists only the bits the engine needs for that format; the device may report more.
TEST_F(GpuTest, FormatSupportIsWhatTheDeviceCanDo) {
    struct {
        DXGI_FORMAT format;
        UINT required;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                                         D3D11_FORMAT_SUPPORT_BLENDABLE | D3D11_FORMAT_SUPPORT_DISPLAY},
        {DXGI_FORMAT_B8G8R8A8_UNORM,
         D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER | D3D11_FORMAT_SUPPORT_RENDER_TARGET},
        {DXGI_FORMAT_D16_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL},
        {DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL},
        {DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL},
        {DXGI_FORMAT_R16_UINT, D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER},
        {DXGI_FORMAT_R32_UINT, D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER},
        {DXGI_FORMAT_R32G32B32_FLOAT, D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER | D3D11_FORMAT_SUPPORT_TEXTURE2D},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET},
        {DXGI_FORMAT_R8_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET},
        {DXGI_FORMAT_B5G6R5_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D},
    };
    for (auto &c : cases) {
        UINT support = 0;
        EXPECT_EQ(m_device->CheckFormatSupport(c.format, &support), S_OK) << c.format;
        // Masking with the required bits allows extra support bits while still failing if any
        // required bit is missing.
        EXPECT_EQ(support & c.required, c.required) << c.format;
    }
    // support starts non-zero so the failing call can be seen to zero it.
    UINT support = 123;
    EXPECT_EQ(m_device->CheckFormatSupport((DXGI_FORMAT)67, &support), E_FAIL); // R9G9B9E5: not ours
    EXPECT_EQ(support, 0u);
    // Typeless and depth formats are not render targets; depth formats are not vertex formats.
    ASSERT_EQ(m_device->CheckFormatSupport(DXGI_FORMAT_D16_UNORM, &support), S_OK);
    EXPECT_EQ(support & (D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER), 0u);
    // levels starts at 9 so each call can be seen to overwrite it.
    UINT levels = 9;
    EXPECT_EQ(m_device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(m_device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 3, &levels), S_OK);
    // An unsupported sample count is not an error: the call succeeds and reports zero quality
    // levels.
    EXPECT_EQ(levels, 0u);
    // 64 samples is above the 32 the API allows, so the call fails and still zeroes the count.
    EXPECT_TRUE(FAILED(m_device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 64, &levels)));
    EXPECT_EQ(levels, 0u);
}

} // namespace
