// DXGI on the GL core: the factory, the one adapter (the GL renderer), its
// outputs (SDL's displays) and swap chains on the stand-in's SDL windows.
#include <SDL.h>

#include <deque>

#include "gpu/d3d11/d3d11_objects.h"
#include "gpu/d3d11_hooks.h"
#include "gpu/gl/gpu_kept_picture.h"
#include "user/sdl_window_map.h"

namespace {

class DXGIOutput final : public D3D11Unknown<IDXGIOutput> {
public:
    DXGIOutput(GPU_CORE *core, int display) : D3D11Unknown(core), m_display(display) {}
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return D3D11_QueryInterface(this, riid, out, {&IID_IDXGIObject, &IID_IDXGIOutput});
    }
    HRESULT GetDesc(DXGI_OUTPUT_DESC *desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = {};
        char name[32];
        std::snprintf(name, sizeof(name), "\\\\.\\DISPLAY%d", m_display + 1);
        for (int i = 0; name[i] && i < 31; i++)
            desc->DeviceName[i] = (WCHAR)name[i];
        SDL_Rect r = {0, 0, 0, 0};
        SDL_GetDisplayBounds(m_display, &r);
        desc->DesktopCoordinates = {r.x, r.y, r.x + r.w, r.y + r.h};
        desc->AttachedToDesktop = TRUE;
        desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
        desc->Monitor = (HMONITOR)(intptr_t)(m_display + 1);
        return S_OK;
    }
    HRESULT WaitForVBlank() override {
        GpuCore_WaitForVBlank();
        return S_OK;
    }
    int m_display;
};

class DXGIAdapter final : public D3D11Unknown<IDXGIAdapter1> {
public:
    explicit DXGIAdapter(GPU_CORE *core) : D3D11Unknown(core) {}
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return D3D11_QueryInterface(this, riid, out,
                                    {&IID_IDXGIObject, &IID_IDXGIAdapter, &IID_IDXGIAdapter1});
    }
    HRESULT EnumOutputs(UINT index, IDXGIOutput **out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        int count = SDL_GetNumVideoDisplays();
        if (count < 0 || index >= (UINT)count) return DXGI_ERROR_NOT_FOUND;
        *out = new DXGIOutput(m_core, (int)index);
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC *desc) override {
        if (!desc) return E_INVALIDARG;
        DXGI_ADAPTER_DESC1 full;
        GetDesc1(&full);
        std::memcpy(desc, &full, sizeof *desc);
        return S_OK;
    }
    // A renderer that draws on the processor answers as Windows' own
    // software adapter does: Microsoft's vendor and basic render driver
    // numbers, and the software flag.
    HRESULT GetDesc1(DXGI_ADAPTER_DESC1 *desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = {};
        const std::string &name = m_core->Renderer;
        for (size_t i = 0; i < name.size() && i < 127; i++)
            desc->Description[i] = (WCHAR)(unsigned char)name[i];
        desc->SharedSystemMemory = (SIZE_T)SDL_GetSystemRAM() * 1024 * 1024 / 2;
        desc->AdapterLuid = {1, 0};
        if (m_core->SoftwareRasterizer) {
            desc->VendorId = GPU_SOFTWARE_VENDOR_ID;
            desc->DeviceId = GPU_SOFTWARE_DEVICE_ID;
            desc->Flags = DXGI_ADAPTER_FLAG_SOFTWARE;
        }
        return S_OK;
    }
};

class DXGISwapChain final : public D3D11Unknown<IDXGISwapChain> {
public:
    DXGISwapChain(GPU_CORE *core, D3D11Device *device, const DXGI_SWAP_CHAIN_DESC &desc)
        : D3D11Unknown(core), m_device(device), m_desc(desc) {
        device->AddRef();
        m_kept.Core = core;
        m_kept.Window = desc.OutputWindow;
        m_kept.BeforeShow = &DXGISwapChain::BeforeShowKept;
        m_kept.Context = this;
    }
    ~DXGISwapChain() override {
        for (GLsync f : m_frames)
            glDeleteSync(f);
        D3D11_Backing_Detach(m_buffer);
        if (m_buffer) m_buffer->Release();
        if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
        if (m_resolve) glDeleteTextures(1, &m_resolve);
        GpuKept_Release(&m_kept);
        m_device->Release();
    }
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return D3D11_QueryInterface(this, riid, out, {&IID_IDXGIObject, &IID_IDXGISwapChain});
    }

    // Makes the back buffer for the description's size and format.
    HRESULT CreateBuffer() {
        D3D11_TEXTURE2D_DESC td = {};
        td.Width = m_desc.BufferDesc.Width;
        td.Height = m_desc.BufferDesc.Height;
        td.MipLevels = 1;
        td.ArraySize = 1;
        td.Format = m_desc.BufferDesc.Format;
        td.SampleDesc = m_desc.SampleDesc;
        td.Usage = D3D11_USAGE_DEFAULT;
        td.BindFlags = D3D11_BIND_RENDER_TARGET;
        if (m_desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) td.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
        ID3D11Texture2D *texture = nullptr;
        HRESULT hr = m_device->CreateTexture2D(&td, nullptr, &texture);
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        D3D11_Backing_Detach(m_buffer);
        if (m_buffer) m_buffer->Release();
        m_buffer = static_cast<D3D11Texture2D *>(texture);
        // The back buffer starts black, as a new swap chain shows. A game
        // drawing straight into its window never needs the texture's memory:
        // it is given, black, only when a picture first has to move into it.
        const FLOAT black[4] = {0, 0, 0, 0};
        ID3D11RenderTargetView *rtv = nullptr;
        if (!D3D11_DeferBlackStorage(m_buffer) &&
            m_device->CreateRenderTargetView(m_buffer, nullptr, &rtv) == S_OK) {
            m_device->m_immediate->ClearRenderTargetView(rtv, black);
            rtv->Release();
        }
        if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
        if (m_resolve) glDeleteTextures(1, &m_resolve);
        m_fbo = 0;
        m_resolve = 0;
        m_backing = D3D11_WINDOW_BACKING();
        m_backing.Owner = m_desc.OutputWindow;
        m_buffer->Backing = &m_backing;
        return S_OK;
    }

    HRESULT Present(UINT syncInterval, UINT flags) override {
        GpuCore_CheckThread(m_core);
        if (syncInterval > 4) return DXGI_ERROR_INVALID_CALL;
        if (D3D11_IsDeviceRemoved(m_device)) return DXGI_ERROR_DEVICE_REMOVED;
        if (flags & 1) return S_OK; // DXGI_PRESENT_TEST: nothing to show, nothing to wait for
        SDL_Window *window = Platform_GetSDLWindow(m_desc.OutputWindow);
        if (!window) return DXGI_ERROR_INVALID_CALL;
        HRESULT result = S_OK;
        if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
            result = DXGI_STATUS_OCCLUDED;
        } else {
            GpuCore_Enter(m_core);
            // A picture drawn straight into the window is shown by the swap
            // alone; one in the texture (multisampled, another size, or last
            // touched as a texture) is copied in first.
            bool inWindow = m_backing.Content == D3D11_BACKING_WINDOW;
            if (!inWindow) D3D11_Backing_ToTexture(m_core, m_buffer);
            // A back buffer never drawn holds black: the window is cleared so,
            // and the texture is given no storage for it.
            const bool black = !inWindow && m_buffer->StorageDeferred;
            GLuint source = inWindow || black ? 0 : SourceFramebuffer();
            if (!GpuCore_EnterWindow(m_core, window)) {
                result = DXGI_ERROR_INVALID_CALL;
            } else {
                if (!m_intervalSet) {
                    SDL_GL_SetSwapInterval(0); // pacing comes from the shared v-blank clock
                    m_intervalSet = true;
                }
                if (black) {
                    const GLfloat clear[4] = {0, 0, 0, 0};
                    GpuCore_BindWindowFramebuffer(m_core);
                    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                    glClearNamedFramebufferfv(0, GL_COLOR, 0, clear);
                } else if (!inWindow) {
                    int dw = 0, dh = 0;
                    SDL_GL_GetDrawableSize(window, &dw, &dh);
                    GLint w = (GLint)m_buffer->Width, h = (GLint)m_buffer->Height;
                    GpuCore_BindWindowFramebuffer(m_core);
                    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                    // Back buffers hold rows top first; the window's rows go bottom up.
                    glBlitNamedFramebuffer(source, 0, 0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                                           (w == dw && h == dh) ? GL_NEAREST : GL_LINEAR);
                }
                // The picture about to be shown, for a repaint of the window
                // while the program draws nothing: it may be half-way through
                // its next frame.
                GpuKept_Keep(&m_kept, window);
                SDL_GL_SwapWindow(window);
                D3D11_Backing_Presented(m_buffer);
                LimitQueuedFrames();
            }
        }
        for (UINT i = 0; i < syncInterval; i++)
            GpuCore_WaitForVBlank();
        return result;
    }

    // A frame the program is drawing in the window moves to the texture
    // before the kept picture is shown there, and goes on in the texture.
    static void BeforeShowKept(void *self) {
        DXGISwapChain *chain = static_cast<DXGISwapChain *>(self);
        D3D11_Backing_ToTexture(chain->m_core, chain->m_buffer);
    }

    // At most the device's maximum frame latency of presented frames wait to
    // be drawn: without a bound a driver that queues work (llvmpipe) takes
    // frames faster than it draws them and its queue, and memory, grow.
    void LimitQueuedFrames() {
        m_frames.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        UINT latency = m_device->m_frameLatency ? m_device->m_frameLatency : 3;
        while (m_frames.size() > latency) {
            GLsync oldest = m_frames.front();
            m_frames.pop_front();
            glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 10000000000ull);
            glDeleteSync(oldest);
        }
    }

private:
    GPU_KEPT_PICTURE m_kept;

public:
    // Presented frames not yet drawn.
    UINT QueuedFrames() {
        UINT n = 0;
        for (GLsync f : m_frames) {
            GLint status = GL_SIGNALED;
            glGetSynciv(f, GL_SYNC_STATUS, 1, nullptr, &status);
            n += status != GL_SIGNALED;
        }
        return n;
    }

    GLuint SourceFramebuffer() {
        D3D11_SettleStorage(m_buffer);
        if (!m_fbo) glCreateFramebuffers(1, &m_fbo);
        if (m_buffer->SampleCount > 1) {
            if (!m_resolve) {
                glCreateTextures(GL_TEXTURE_2D, 1, &m_resolve);
                glTextureStorage2D(m_resolve, 1, m_buffer->Storage, (GLsizei)m_buffer->Width,
                                   (GLsizei)m_buffer->Height);
            }
            GLuint ms = 0;
            glCreateFramebuffers(1, &ms);
            glNamedFramebufferTexture(ms, GL_COLOR_ATTACHMENT0, m_buffer->Name, 0);
            glNamedFramebufferReadBuffer(ms, GL_COLOR_ATTACHMENT0);
            glNamedFramebufferTexture(m_fbo, GL_COLOR_ATTACHMENT0, m_resolve, 0);
            glNamedFramebufferDrawBuffer(m_fbo, GL_COLOR_ATTACHMENT0);
            glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glBlitNamedFramebuffer(ms, m_fbo, 0, 0, (GLint)m_buffer->Width, (GLint)m_buffer->Height, 0, 0,
                                   (GLint)m_buffer->Width, (GLint)m_buffer->Height, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST);
            glDeleteFramebuffers(1, &ms);
        } else {
            glNamedFramebufferTexture(m_fbo, GL_COLOR_ATTACHMENT0, m_buffer->Name, 0);
        }
        glNamedFramebufferReadBuffer(m_fbo, GL_COLOR_ATTACHMENT0);
        return m_fbo;
    }

    HRESULT GetBuffer(UINT index, REFIID riid, void **out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // With the discard effect only buffer 0 can be reached.
        if (index != 0) return DXGI_ERROR_INVALID_CALL;
        return m_buffer->QueryInterface(riid, out);
    }

    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput *) override {
        GpuCore_CheckThread(m_core);
        SDL_Window *window = Platform_GetSDLWindow(m_desc.OutputWindow);
        if (!window) return DXGI_ERROR_INVALID_CALL;
        if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0)
            return DXGI_ERROR_UNSUPPORTED;
        m_desc.Windowed = !fullscreen;
        return S_OK;
    }

    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC *desc) override {
        if (!desc) return E_INVALIDARG;
        *desc = m_desc;
        return S_OK;
    }

    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override {
        GpuCore_CheckThread(m_core);
        // Every reference to the back buffer (views, bindings, GetBuffer) must
        // be gone first, as on the platform.
        if (m_buffer->RefCount() > 1) return DXGI_ERROR_INVALID_CALL;
        D3D11_Backing_ToTexture(m_core, m_buffer); // a failed resize keeps the old buffer and its picture
        if (count > 16) return DXGI_ERROR_INVALID_CALL;
        DXGI_SWAP_CHAIN_DESC old = m_desc;
        if (width == 0 || height == 0) {
            int w = 0, h = 0;
            SDL_Window *window = Platform_GetSDLWindow(m_desc.OutputWindow);
            if (window) SDL_GL_GetDrawableSize(window, &w, &h);
            if (width == 0) width = w > 0 ? (UINT)w : 8;
            if (height == 0) height = h > 0 ? (UINT)h : 8;
        }
        if (count) m_desc.BufferCount = count;
        if (format != DXGI_FORMAT_UNKNOWN) m_desc.BufferDesc.Format = format;
        m_desc.BufferDesc.Width = width;
        m_desc.BufferDesc.Height = height;
        m_desc.Flags = flags;
        GpuCore_Enter(m_core);
        HRESULT hr = CreateBuffer();
        if (FAILED(hr)) m_desc = old; // the old buffers stay
        return hr;
    }

    HRESULT GetContainingOutput(IDXGIOutput **out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        SDL_Window *window = Platform_GetSDLWindow(m_desc.OutputWindow);
        int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
        if (display < 0) return DXGI_ERROR_UNSUPPORTED;
        *out = new DXGIOutput(m_core, display);
        return S_OK;
    }

    D3D11Device *m_device;
    DXGI_SWAP_CHAIN_DESC m_desc;
    D3D11Texture2D *m_buffer = nullptr;
    GLuint m_fbo = 0;
    GLuint m_resolve = 0;
    bool m_intervalSet = false;
    D3D11_WINDOW_BACKING m_backing;
    std::deque<GLsync> m_frames;
};

class DXGIFactory final : public D3D11Unknown<IDXGIFactory> {
public:
    DXGIFactory() : D3D11Unknown(nullptr) {}
    HRESULT QueryInterface(REFIID riid, void **out) override {
        return D3D11_QueryInterface(this, riid, out, {&IID_IDXGIObject, &IID_IDXGIFactory});
    }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter **out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index != 0) return DXGI_ERROR_NOT_FOUND;
        // Without an OpenGL context there is no adapter to offer.
        GPU_CORE *core = GpuCore_Acquire();
        if (!core) return DXGI_ERROR_NOT_FOUND;
        *out = new DXGIAdapter(core);
        GpuCore_Release(core);
        return S_OK;
    }
    HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }
    HRESULT CreateSwapChain(IUnknown *unknown, DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out) override {
        if (out) *out = nullptr;
        D3D11Device *device = D3D11_ToDevice(unknown);
        if (!device || !desc || !out) return DXGI_ERROR_INVALID_CALL;
        if (D3D11_TakeFault(D3D11_FAULT_CREATE_SWAP_CHAIN)) return DXGI_ERROR_UNSUPPORTED;
        GpuCore_CheckThread(device->Core());
        SDL_Window *window = Platform_GetSDLWindow(desc->OutputWindow);
        if (!window) return DXGI_ERROR_INVALID_CALL;
        // The window must take GL drawing; the stand-in's windows are made so.
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return DXGI_ERROR_UNSUPPORTED;
        DXGI_FORMAT f = desc->BufferDesc.Format;
        if (f != DXGI_FORMAT_R8G8B8A8_UNORM && f != DXGI_FORMAT_B8G8R8A8_UNORM) return E_INVALIDARG;
        if (desc->BufferCount < 1 || desc->BufferCount > 16 ||
            !(desc->BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) || desc->SampleDesc.Count == 0)
            return DXGI_ERROR_INVALID_CALL;
        DXGI_SWAP_CHAIN_DESC d = *desc;
        if (d.BufferDesc.Width == 0 || d.BufferDesc.Height == 0) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(window, &w, &h);
            if (d.BufferDesc.Width == 0) d.BufferDesc.Width = w > 0 ? (UINT)w : 8;
            if (d.BufferDesc.Height == 0) d.BufferDesc.Height = h > 0 ? (UINT)h : 8;
        }
        GpuCore_Enter(device->Core());
        DXGISwapChain *chain = new DXGISwapChain(device->Core(), device, d);
        HRESULT hr = chain->CreateBuffer();
        if (FAILED(hr)) {
            chain->Release();
            return hr;
        }
        if (!d.Windowed) chain->SetFullscreenState(TRUE, nullptr);
        *out = chain;
        return S_OK;
    }
};

} // namespace

HRESULT WINAPI CreateDXGIFactory(REFIID riid, void **ppFactory) {
    if (!ppFactory) return E_INVALIDARG;
    *ppFactory = nullptr;
    if (!(riid == IID_IDXGIFactory || riid == IID_IDXGIObject || riid == IID_IUnknown)) return E_NOINTERFACE;
    *ppFactory = static_cast<IDXGIFactory *>(new DXGIFactory());
    return S_OK;
}

UINT DXGISwapChain_QueuedFrames(IDXGISwapChain *chain) {
    return chain ? static_cast<DXGISwapChain *>(chain)->QueuedFrames() : 0;
}
