// Creates that cannot have their memory: storage the GL driver refuses
// (GL_OUT_OF_MEMORY, given here by a storage budget or by a texture beyond
// what the driver can hold) and a memory copy the system cannot give fail
// with E_OUTOFMEMORY on both faces, hand out nothing and leave no object
// behind; the same creates succeed once the memory is there again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d3d9_fixture.h"
#include "gpu/d3d11_hooks.h"
#include "gpu/d3d9_hooks.h"
#include "gpu/gpu_storage_hooks.h"
#include "gpu_fixture.h"

namespace storage_failure_test {

namespace {

// Ends the budget however a test ends.
struct BudgetScope {
    explicit BudgetScope(int64_t bytes) { GpuCore_SetStorageBudget(bytes); }
    ~BudgetScope() { GpuCore_SetStorageBudget(-1); }
};

// A create of one kind: its result, and the object to release when made.
struct CreateCase {
    const char *Name;
    std::function<HRESULT(IUnknown **)> Create;
};

using D3D11StorageFailure = GpuTest;
using D3D9StorageFailure = D3D9Test;

D3D11_TEXTURE2D_DESC Desc2D(UINT w, UINT h, UINT mips, DXGI_FORMAT format, UINT bind, UINT array = 1,
                            UINT misc = 0) {
    return {w, h, mips, array, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, misc};
}

std::vector<CreateCase> D3D11Cases(ID3D11Device *device) {
    auto texture = [device](D3D11_TEXTURE2D_DESC desc) {
        return [device, desc](IUnknown **out) {
            ID3D11Texture2D *t = nullptr;
            const HRESULT hr = device->CreateTexture2D(&desc, nullptr, &t);
            *out = t;
            return hr;
        };
    };
    return {
        // One level of 8-bit texels takes the driver's blue-first layout.
        {"picture", texture(Desc2D(256, 256, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE))},
        {"render target", texture(Desc2D(256, 256, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET))},
        {"mip chain", texture(Desc2D(256, 256, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE))},
        {"cube", texture(Desc2D(128, 128, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 6,
                                D3D11_RESOURCE_MISC_TEXTURECUBE))},
        {"float array",
         texture(Desc2D(128, 128, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE, 4))},
        {"vertex buffer",
         [device](IUnknown **out) {
             const D3D11_BUFFER_DESC desc = {1 << 20, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
             ID3D11Buffer *b = nullptr;
             const HRESULT hr = device->CreateBuffer(&desc, nullptr, &b);
             *out = b;
             return hr;
         }},
    };
}

std::vector<CreateCase> D3D9Cases(IDirect3DDevice9 *device) {
    auto texture = [device](UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
        return [=](IUnknown **out) {
            IDirect3DTexture9 *t = nullptr;
            const HRESULT hr = device->CreateTexture(256, 256, levels, usage, format, pool, &t, nullptr);
            *out = t;
            return hr;
        };
    };
    return {
        {"managed picture", texture(1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)},
        {"default picture", texture(1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT)},
        {"mip chain", texture(0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)},
        {"render target texture", texture(1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT)},
        {"cube",
         [device](IUnknown **out) {
             IDirect3DCubeTexture9 *t = nullptr;
             const HRESULT hr =
                 device->CreateCubeTexture(128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
             *out = t;
             return hr;
         }},
        {"render target surface",
         [device](IUnknown **out) {
             IDirect3DSurface9 *s = nullptr;
             const HRESULT hr = device->CreateRenderTarget(256, 256, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                           FALSE, &s, nullptr);
             *out = s;
             return hr;
         }},
        {"depth surface",
         [device](IUnknown **out) {
             IDirect3DSurface9 *s = nullptr;
             const HRESULT hr = device->CreateDepthStencilSurface(256, 256, D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                                  0, FALSE, &s, nullptr);
             *out = s;
             return hr;
         }},
        {"vertex buffer",
         [device](IUnknown **out) {
             IDirect3DVertexBuffer9 *b = nullptr;
             const HRESULT hr = device->CreateVertexBuffer(1 << 20, 0, 0, D3DPOOL_DEFAULT, &b, nullptr);
             *out = b;
             return hr;
         }},
    };
}

// Every case refused under a budget too small for it, with nothing left,
// then made once the budget ends.
void CheckRefusedThenMade(const std::vector<CreateCase> &cases, int (*liveObjects)(void)) {
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const int before = liveObjects();
        {
            BudgetScope budget(4096);
            IUnknown *made = reinterpret_cast<IUnknown *>(1);
            EXPECT_EQ(c.Create(&made), E_OUTOFMEMORY);
            EXPECT_EQ(made, nullptr) << "nothing handed out";
            if (made) made->Release();
            EXPECT_EQ(liveObjects(), before) << "nothing left behind";
        }
        IUnknown *made = nullptr;
        EXPECT_EQ(c.Create(&made), S_OK);
        ASSERT_NE(made, nullptr);
        made->Release();
        EXPECT_EQ(liveObjects(), before);
    }
}

} // namespace

TEST_F(D3D11StorageFailure, StorageTheDriverRefusesFailsTheCreate) {
    CheckRefusedThenMade(D3D11Cases(m_device), D3D11_LiveObjectCount);
}

TEST_F(D3D11StorageFailure, TheBudgetCountsWhatWasMadeBefore) {
    // 256 x 256 x 4 bytes: the first texture fits, the second goes past.
    const D3D11_TEXTURE2D_DESC desc =
        Desc2D(256, 256, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    BudgetScope budget(256 * 256 * 4 + 1000);
    ID3D11Texture2D *first = nullptr, *second = nullptr;
    EXPECT_EQ(m_device->CreateTexture2D(&desc, nullptr, &first), S_OK);
    EXPECT_EQ(m_device->CreateTexture2D(&desc, nullptr, &second), E_OUTOFMEMORY);
    EXPECT_EQ(second, nullptr);
    SafeRelease(first);
}

// A texture past what the processor's rasterizer (llvmpipe) holds, 4 GB of
// float texels, is refused by the driver itself, at once and without taking
// the memory. A graphics card may hold it.
TEST_F(D3D11StorageFailure, ATextureTheDriverCannotHoldFailsTheCreate) {
    IDXGIFactory *factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, (void **)&factory), S_OK);
    IDXGIAdapter *adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIAdapter1 *adapter1 = nullptr;
    ASSERT_EQ(adapter->QueryInterface(IID_IDXGIAdapter1, (void **)&adapter1), S_OK);
    DXGI_ADAPTER_DESC1 adapterDesc;
    ASSERT_EQ(adapter1->GetDesc1(&adapterDesc), S_OK);
    adapter1->Release();
    adapter->Release();
    factory->Release();
    if (!(adapterDesc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) GTEST_SKIP() << "a graphics card may hold it";

    const D3D11_TEXTURE2D_DESC desc =
        Desc2D(16384, 16384, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE);
    const int before = D3D11_LiveObjectCount();
    ID3D11Texture2D *texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture2D(&desc, nullptr, &texture), E_OUTOFMEMORY);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(D3D11_LiveObjectCount(), before);
    // The refusal leaves no error behind for the next create.
    const D3D11_TEXTURE2D_DESC small =
        Desc2D(8, 8, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(m_device->CreateTexture2D(&small, nullptr, &texture), S_OK);
    SafeRelease(texture);
}

TEST_F(D3D9StorageFailure, StorageTheDriverRefusesFailsTheCreate) {
    CheckRefusedThenMade(D3D9Cases(m_device), D3D9_LiveObjectCount);
}

TEST_F(D3D9StorageFailure, AMemoryCopyTheSystemCannotGiveFailsTheCreate) {
    struct Row {
        const char *Name;
        UINT Levels;
        D3DPOOL Pool;
    } rows[] = {
        {"managed", 1, D3DPOOL_MANAGED},
        {"managed chain", 0, D3DPOOL_MANAGED},
        {"system memory", 1, D3DPOOL_SYSTEMMEM},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const int before = D3D9_LiveObjectCount();
        D3D9_InjectFault(D3D9_FAULT_MEMORY_COPY, 1);
        IDirect3DTexture9 *texture = reinterpret_cast<IDirect3DTexture9 *>(1);
        EXPECT_EQ(
            m_device->CreateTexture(256, 256, row.Levels, 0, D3DFMT_A8R8G8B8, row.Pool, &texture, nullptr),
            E_OUTOFMEMORY);
        D3D9_InjectFault(D3D9_FAULT_MEMORY_COPY, 0);
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(D3D9_LiveObjectCount(), before) << "the texture and its levels are gone";
    }
    // A cube's faces keep copies the same way.
    D3D9_InjectFault(D3D9_FAULT_MEMORY_COPY, 1);
    IDirect3DCubeTexture9 *cube = nullptr;
    const int before = D3D9_LiveObjectCount();
    EXPECT_EQ(m_device->CreateCubeTexture(64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              E_OUTOFMEMORY);
    D3D9_InjectFault(D3D9_FAULT_MEMORY_COPY, 0);
    EXPECT_EQ(cube, nullptr);
    EXPECT_EQ(D3D9_LiveObjectCount(), before);
    // The memory there again, the same texture is made and keeps its texels.
    IDirect3DTexture9 *texture = MakeTexture(4, 2, std::vector<D3DCOLOR>(8, 0xFF336699));
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*(const D3DCOLOR *)locked.pBits, 0xFF336699u);
    texture->UnlockRect(0);
    Release9(texture);
}

} // namespace storage_failure_test
