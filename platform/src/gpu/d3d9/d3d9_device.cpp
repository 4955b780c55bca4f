// The Direct3D 9 device: its state, resource creation, copies between
// surfaces, clears and Present. Drawing is in d3d9_draw.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL.h>

#include "gpu/d3d9/d3d9_objects.h"
#include "gpu/d3d9_hooks.h"
#include "user/sdl_window_map.h"
#include "win/winuser.h"

namespace {

// Identity matrix used to reset the world, view, projection and every texture transform, and
// returned by GetTransform for any transform it does not store.
const D3DMATRIX IDENTITY = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Render states that hold floats keep the float's bit pattern in a DWORD; memcpy copies the four
// bytes without aliasing rules, so 1.0f gives 0x3F800000.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Writes the overlap of a and b into out and reports whether it has area; for {0,0,640,480} and
// {600,400,800,600} out becomes {600,400,640,480} and the result is true, while rectangles that
// only touch give false. out may be a itself, since a and b are read edge by edge before each is
// written.
bool IntersectRect(RECT *out, const RECT &a, const RECT &b) {
    out->left = std::max(a.left, b.left);
    out->top = std::max(a.top, b.top);
    out->right = std::min(a.right, b.right);
    out->bottom = std::min(a.bottom, b.bottom);
    return out->left < out->right && out->top < out->bottom;
}

// A plain static_cast with no type check, so callers must pass surfaces made by this device; null
// stays null, which the callers test for.
D3D9Surface *ToSurface(IDirect3DSurface9 *s) {
    return static_cast<D3D9Surface *>(s);
}

} // namespace

// Holds a reference on the Direct3D object and counts itself on the core, released in the
// destructor by D3D->Release and GpuCore_Release.
D3D9Device::D3D9Device(D3D9Object *d3d, GPU_CORE *core, HWND focus, const D3DPRESENT_PARAMETERS &params)
    : Core(core), D3D(d3d), Focus(focus), Params(params) {
    D3D->AddRef();
    Core->RefCount++;
}

D3D9Device::~D3D9Device() {
    GpuCore_CheckThread(Core);
    // The core is entered before any GL object is deleted so the deletions below reach its
    // context.
    Enter();
    delete BackBuffer; // counts on the device: nothing else holds it now
    delete SwapChain;
    // Linked programs, fixed-function shaders (a zero entry is skipped), framebuffers, the vertex
    // array, stream and constant buffers, samplers and pending frame fences all belong to this
    // device alone and go here.
    for (auto &p : m_programs)
        glDeleteProgram(p.second);
    for (auto &s : m_ffVertexShaders)
        if (s.second) glDeleteShader(s.second);
    for (auto &s : m_ffPixelShaders)
        if (s.second) glDeleteShader(s.second);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteFramebuffers(2, m_copyFbo);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteBuffers(2, m_stream);
    glDeleteBuffers(1, &m_ffBlock);
    glDeleteBuffers(2, m_constBlocks);
    glDeleteSamplers(D3D9_MAX_SAMPLERS, m_samplers);
    for (GLsync f : m_frames)
        glDeleteSync(f);
    // Kept window pictures and kept copies are released before the core, as ReleaseKeptCopy also
    // unregisters the window repaint that points at the copy.
    for (auto &kept : m_kept)
        GpuKept_Release(kept.second.get());
    for (auto &kept : m_keptCopies)
        ReleaseKeptCopy(kept.second.get());
    // Leaves no dangling owner behind, so the next device to Enter sees a change and resends its
    // state.
    if (Core->StateOwner == this) Core->StateOwner = nullptr;
    GpuCore_Release(Core);
    D3D->Release();
}

void D3D9Device::Destroy() {
    delete this;
}

// Must run once after construction and before any other call: it makes this device the core's
// state owner, creates the GL objects the rest of the device reuses, and builds the swap chain,
// back buffer and default states.
HRESULT D3D9Device::Initialize() {
    GpuCore_Enter(Core);
    Core->StateOwner = this;
    m_epoch = Core->StateEpoch;
    glCreateFramebuffers(1, &m_fbo);
    glCreateFramebuffers(2, m_copyFbo);
    glCreateVertexArrays(1, &m_vao);
    glCreateBuffers(2, m_stream);
    // Two streaming buffers, 4 MiB and 1 MiB, created empty for the draw code to fill.
    glNamedBufferData(m_stream[0], 4 << 20, nullptr, GL_STREAM_DRAW);
    glNamedBufferData(m_stream[1], 1 << 20, nullptr, GL_STREAM_DRAW);
    glCreateBuffers(1, &m_ffBlock);
    glCreateBuffers(2, m_constBlocks);
    // The constant blocks start sized to the whole float tables and filled from their current
    // contents.
    glNamedBufferData(m_constBlocks[0], sizeof m_vsConstF, m_vsConstF, GL_DYNAMIC_DRAW);
    glNamedBufferData(m_constBlocks[1], sizeof m_psConstF, m_psConstF, GL_DYNAMIC_DRAW);
    glCreateSamplers(D3D9_MAX_SAMPLERS, m_samplers);
    // Every sampler is marked dirty so the first draw sends all sampler state.
    for (bool &d : m_samplerDirty)
        d = true;
    SwapChain = new D3D9SwapChain(this);
    HRESULT hr = MakeBackBuffer();
    if (FAILED(hr)) return hr;
    SetDefaultStates();
    return D3D_OK;
}

// Completes Params in place (window, size, format, count) and rebuilds the back buffer from them;
// Reset relies on the written values to report them back to the caller.
HRESULT D3D9Device::MakeBackBuffer() {
    D3DPRESENT_PARAMETERS &p = Params;
    if (!p.hDeviceWindow) p.hDeviceWindow = Focus;
    // A windowed device with a zero width or height takes it from the window's client area, never
    // below 1, so a client area of 0 by 0 gives a 1 by 1 back buffer.
    if (p.Windowed && (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(p.hDeviceWindow, &client);
        if (p.BackBufferWidth == 0) p.BackBufferWidth = (UINT)std::max<LONG>(1, client.right - client.left);
        if (p.BackBufferHeight == 0) p.BackBufferHeight = (UINT)std::max<LONG>(1, client.bottom - client.top);
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN && p.Windowed) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    const D3D9_FORMAT *f = D3D9Format_Get(p.BackBufferFormat);
    // Refused when the format is unknown or cannot be rendered to, or when either side is 0 or
    // over 8192; Params then keeps the filled-in values but the old back buffer stays.
    if (!f || !f->RenderTarget || p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
        p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192)
        return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    // The core is entered before the old back buffer is deleted and the new texture is made.
    Enter();
    delete BackBuffer;
    BackBuffer = new D3D9Surface(this, this, f, p.BackBufferWidth, p.BackBufferHeight, D3DPOOL_DEFAULT,
                                 D3DUSAGE_RENDERTARGET);
    BackBuffer->Texture = D3D9_CreateBackBufferTexture(f, p.BackBufferWidth, p.BackBufferHeight);
    BackBuffer->Lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // A new back buffer starts black.
    BackBuffer->Attach(m_copyFbo[1], GL_COLOR_ATTACHMENT0);
    const float black[4] = {0, 0, 0, 0};
    // Scissor and color mask would otherwise limit the clear to whatever the last draw left set.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(m_copyFbo[1], GL_COLOR, 0, black);
    // The new back buffer becomes the render target and lives in its texture, so the next draw
    // rebinds targets.
    m_target = BackBuffer;
    m_targetsDirty = true;
    m_backing = BACKING_TEXTURE;
    // Clearing m_askedWindow drops any earlier request about the window tied to the old back
    // buffer.
    m_askedWindow = nullptr;
    return D3D_OK;
}

// Puts every render, stage and sampler state, transform, material, light, viewport and binding
// back to the values a new device starts with; Reset calls it after a new back buffer is made.
void D3D9Device::SetDefaultStates() {
    // Every render state not named below starts at zero.
    std::memset(m_rs, 0, sizeof m_rs);
    // Depth testing is on only when the device was asked for an automatic depth buffer.
    m_rs[D3DRS_ZENABLE] = Params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    m_rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    m_rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    m_rs[D3DRS_ZWRITEENABLE] = TRUE;
    m_rs[D3DRS_LASTPIXEL] = TRUE;
    m_rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    m_rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    m_rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    m_rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    m_rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    m_rs[D3DRS_FOGEND] = FloatBits(1.0f);
    m_rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    m_rs[D3DRS_STENCILFAIL] = m_rs[D3DRS_STENCILZFAIL] = m_rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    m_rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    m_rs[D3DRS_STENCILMASK] = m_rs[D3DRS_STENCILWRITEMASK] = 0xffffffff;
    m_rs[D3DRS_TEXTUREFACTOR] = 0xffffffff;
    m_rs[D3DRS_CLIPPING] = TRUE;
    m_rs[D3DRS_LIGHTING] = TRUE;
    m_rs[D3DRS_COLORVERTEX] = TRUE;
    m_rs[D3DRS_LOCALVIEWER] = TRUE;
    m_rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    m_rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    m_rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    m_rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    m_rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    m_rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    m_rs[D3DRS_MULTISAMPLEMASK] = 0xffffffff;
    m_rs[D3DRS_COLORWRITEENABLE] = 0xf;
    m_rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    m_rs[D3DRS_BLENDFACTOR] = 0xffffffff;
    m_rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    m_rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    m_rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (DWORD s = 0; s < D3D9_MAX_STAGES; s++) {
        DWORD *t = m_tss[s];
        std::memset(t, 0, sizeof m_tss[s]);
        // Only stage 0 is active by default: it modulates texture and current color and takes the
        // texture's alpha, and every later stage is disabled. Each stage reads the texture
        // coordinate set of its own number.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (DWORD s = 0; s < D3D9_MAX_SAMPLERS; s++) {
        DWORD *t = m_samp[s];
        std::memset(t, 0, sizeof m_samp[s]);
        t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MAXANISOTROPY] = 1;
        // Samplers are marked dirty and unbound here, so the next draw sends the defaults.
        m_samplerDirty[s] = true;
        m_textures[s] = nullptr;
    }
    m_world = m_view = m_proj = IDENTITY;
    for (D3DMATRIX &m : m_texMatrix)
        m = IDENTITY;
    m_material = {};
    m_lights.clear();
    // Viewport and scissor cover the whole back buffer with depths from 0 to 1.
    m_viewport = {0, 0, Params.BackBufferWidth, Params.BackBufferHeight, 0.0f, 1.0f};
    m_scissor = {0, 0, (LONG)Params.BackBufferWidth, (LONG)Params.BackBufferHeight};
    m_fvf = 0;
    m_decl = nullptr;
    m_vs = nullptr;
    m_ps = nullptr;
    for (STREAM &s : m_streams)
        s = {};
    m_indices = nullptr;
    m_target = BackBuffer;
    m_depth = nullptr;
    m_targetsDirty = true;
}

// Called before any GL call: when another device used the core, or the core's state epoch moved
// on, every cached assumption about bound GL state is dropped so targets, texture units, constant
// blocks and samplers are sent again.
void D3D9Device::Enter() {
    GpuCore_CheckThread(Core);
    GpuCore_Enter(Core);
    if (Core->StateOwner != this || m_epoch != Core->StateEpoch) {
        Core->StateOwner = this;
        m_epoch = Core->StateEpoch;
        m_targetsDirty = true;
        m_unitsKnown = false;
        m_constBlocksBound = false;
        for (bool &d : m_samplerDirty)
            d = true;
    }
}

// Drops every reference the device state holds to object: bound textures (including a cube whose
// inner texture is object), targets, the declaration, shaders, streams and indices. Texture units
// are marked unknown in every case.
void D3D9Device::Forget(const void *object) {
    m_unitsKnown = false;
    // A cube texture binding is also cleared when object is the texture it wraps; dynamic_cast
    // guards the access to Tex.
    for (IDirect3DBaseTexture9 *&t : m_textures)
        if (static_cast<const void *>(t) == object ||
            (t && dynamic_cast<D3D9CubeTexture *>(t) &&
             static_cast<const void *>(static_cast<D3D9CubeTexture *>(t)->Tex) == object))
            t = nullptr;
    if (m_target == object) {
        m_target = nullptr;
        m_targetsDirty = true;
    }
    if (m_depth == object) {
        m_depth = nullptr;
        m_targetsDirty = true;
    }
    // A texture's level bound as target goes with the texture.
    if (m_target && m_target->Container == object) {
        m_target = nullptr;
        m_targetsDirty = true;
    }
    if (m_depth && m_depth->Container == object) {
        m_depth = nullptr;
        m_targetsDirty = true;
    }
    if (m_decl == object) m_decl = nullptr;
    if (m_vs == object) m_vs = nullptr;
    if (m_ps == object) m_ps = nullptr;
    for (STREAM &s : m_streams)
        if (s.Buffer == object) s.Buffer = nullptr;
    if (m_indices == object) m_indices = nullptr;
}

GLuint D3D9Device::CopyFramebuffer(int which) {
    return m_copyFbo[which];
}

// Programs are cached under a pair of shader names; every program that uses shader is deleted,
// with its uniform entry, and the loop advances by the iterator map::erase returns.
void D3D9Device::ForgetProgramsOf(GLuint shader) {
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (it->first.first == shader || it->first.second == shader) {
            m_uniforms.erase(it->second);
            glDeleteProgram(it->second);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
}

// m_lost is set only by Present and cleared only by a successful Reset.
HRESULT D3D9Device::TestCooperativeLevel() {
    return m_lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT D3D9Device::GetDirect3D(IDirect3D9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    D3D->AddRef();
    *out = D3D;
    return D3D_OK;
}

HRESULT D3D9Device::GetDeviceCaps(D3DCAPS9 *caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    D3D9_FillCaps(caps);
    return D3D_OK;
}

// Only swap chain 0 exists; its mode is the one of adapter 0.
HRESULT D3D9Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE *mode) {
    if (swapChain != 0) return D3DERR_INVALIDCALL;
    return D3D->GetAdapterDisplayMode(0, mode);
}

HRESULT D3D9Device::GetSwapChain(UINT index, IDirect3DSwapChain9 **out) {
    if (!out || index != 0) return D3DERR_INVALIDCALL;
    SwapChain->AddRef();
    *out = SwapChain;
    return D3D_OK;
}

// Rebuilds the back buffer and default state from new parameters; on failure the old parameters
// are restored and their back buffer rebuilt, and the failing code is returned.
HRESULT D3D9Device::Reset(D3DPRESENT_PARAMETERS *params) {
    if (!params || m_inScene) return D3DERR_INVALIDCALL;
    // As on the platform: every default-pool object must be gone first.
    if (m_defaultPoolObjects > 0) return D3DERR_INVALIDCALL;
    // Multisampled back buffers are not offered, so any such request is refused.
    if (params->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS old = Params;
    Params = *params;
    HRESULT hr = MakeBackBuffer();
    if (FAILED(hr)) {
        Params = old;
        MakeBackBuffer();
        return hr;
    }
    m_lost = false;
    SetDefaultStates();
    // The values MakeBackBuffer filled in (a size from the client area, the default format, a
    // count of 1) are written back to the caller's parameters.
    params->BackBufferWidth = Params.BackBufferWidth;
    params->BackBufferHeight = Params.BackBufferHeight;
    params->BackBufferFormat = Params.BackBufferFormat;
    params->BackBufferCount = Params.BackBufferCount;
    return D3D_OK;
}

// Shows the back buffer, or a part of it, in a window: either by swapping a picture already drawn
// there or by blitting from the back buffer's texture, then keeps a picture for repaints and
// limits the frames queued in the driver.
HRESULT D3D9Device::Present(const RECT *source, const RECT *dest, HWND window, const void *) {
    if (m_inScene) return D3DERR_INVALIDCALL;
    if (m_lost) return D3DERR_DEVICELOST;
    // A device-lost fault taken here marks the device lost until Reset.
    if (D3D9_TakeFault(D3D9_FAULT_DEVICE_LOST)) {
        m_lost = true;
        return D3DERR_DEVICELOST;
    }
    // A window passed to this call overrides the device window for this frame only.
    HWND hwnd = window ? window : Params.hDeviceWindow;
    SDL_Window *sdl = Platform_GetSDLWindow(hwnd);
    const RECT whole = {0, 0, (LONG)BackBuffer->Width, (LONG)BackBuffer->Height};
    RECT src = source ? *source : whole;
    // Nothing is drawn when the window is unknown to the platform, minimized or hidden, or when
    // the source rectangle lies outside the back buffer; the vblank wait below still applies.
    if (sdl && !(SDL_GetWindowFlags(sdl) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) &&
        IntersectRect(&src, src, whole)) {
        Enter();
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(sdl, &dw, &dh);
        // Without a destination rectangle the whole drawable is used, so a 640 by 480 back buffer
        // in an 800 by 600 drawable is scaled and blitted with linear filtering.
        const RECT dst = dest ? *dest : RECT{0, 0, dw, dh};
        const bool same =
            src.right - src.left == dst.right - dst.left && src.bottom - src.top == dst.bottom - dst.top;
        // True only when the whole back buffer goes, unscaled, to the whole drawable; then the
        // picture may be swapped as it is and kept as a full copy.
        const bool wholeToWhole = same && src.left == 0 && src.top == 0 && src.right == whole.right &&
                                  src.bottom == whole.bottom && dst.left == 0 && dst.top == 0 &&
                                  dst.right == dw && dst.bottom == dh;
        // A picture drawn in its window that fills it is shown by the swap
        // alone; any other is copied from the texture.
        const bool inPlace = m_backing == BACKING_WINDOW && hwnd == Params.hDeviceWindow && wholeToWhole;
        // Anything not shown in place is copied from the texture, so the picture is moved there
        // first.
        if (!inPlace) BackBufferToTexture();
        // Entered again, as moving the picture may have started a new state epoch.
        Enter();
        GLuint read = m_copyFbo[0];
        BackBuffer->Attach(read, GL_COLOR_ATTACHMENT0);
        if (GpuCore_EnterWindow(Core, sdl)) {
            GpuCore_BindWindowFramebuffer(Core);
            glDisable(GL_SCISSOR_TEST);
            glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            if (!inPlace) {
                // What the destination leaves of the client area shows black.
                const float black[4] = {0, 0, 0, 1};
                // The black clear is needed only when the destination leaves part of the drawable
                // uncovered.
                if (dst.left > 0 || dst.top > 0 || dst.right < dw || dst.bottom < dh)
                    glClearNamedFramebufferfv(0, GL_COLOR, 0, black);
                // Back buffers hold rows top first; the window's rows go bottom up.
                glBlitNamedFramebuffer(read, 0, src.left, src.top, src.right, src.bottom, dst.left,
                                       dh - dst.top, dst.right, dh - dst.bottom, GL_COLOR_BUFFER_BIT,
                                       same ? GL_NEAREST : GL_LINEAR);
            }
            // Kept for a repaint while the program draws nothing: the back
            // buffer may then hold half of its next frame.
            if (wholeToWhole) {
                KeepCopy(hwnd);
            } else {
                // A partial present keeps its picture through GpuKept_Keep under the window's
                // handle; the entry is made once per window and kept until the device is
                // destroyed.
                std::unique_ptr<GPU_KEPT_PICTURE> &kept = m_kept[hwnd];
                if (!kept) {
                    kept.reset(new GPU_KEPT_PICTURE());
                    kept->Core = Core;
                    kept->Window = hwnd;
                    // A frame under way in the window moves out before the
                    // kept picture is shown there.
                    kept->BeforeShow = [](void *device) {
                        static_cast<D3D9Device *>(device)->BackBufferToTexture();
                    };
                    kept->Context = this;
                }
                GpuKept_Keep(kept.get(), sdl);
            }
            if (inPlace)
                SwapWindowPicture(sdl);
            else
                SwapWindow(sdl);
            // Frames queued for the driver stay few (llvmpipe takes them faster than it draws).
            m_frames.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
            while (m_frames.size() > 2) {
                glClientWaitSync(m_frames.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 10000000000ull);
                glDeleteSync(m_frames.front());
                m_frames.erase(m_frames.begin());
            }
            // The core is entered again after the window was used.
            GpuCore_Enter(Core);
            D3D9_TellPresentWatcher(hwnd);
        }
        // The window's framebuffer was bound for the swap, so targets are rebound before the next
        // draw.
        m_targetsDirty = true;
    }
    // Every interval but immediate waits for the vertical blank, whether or not anything was
    // shown.
    if (Params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE) GpuCore_WaitForVBlank();
    return D3D_OK;
}

// Keeps a full copy of the presented back buffer for this window so the platform can repaint it;
// the copy's texture and framebuffer are made again only when the back buffer's size or format
// changes.
void D3D9Device::KeepCopy(HWND hwnd) {
    // As for kept window pictures: a copy of 720p costs about a millisecond a
    // frame, and only a window system that can cover a window asks for it.
    if (!GpuKept_WindowsCanBeUncovered()) return;
    std::unique_ptr<KEPT_COPY> &kept = m_keptCopies[hwnd];
    if (!kept) {
        kept.reset(new KEPT_COPY());
        kept->Device = this;
        kept->Window = hwnd;
    }
    const UINT w = BackBuffer->Width, h = BackBuffer->Height;
    // On first use or after a size or format change the old GL objects are deleted and a texture
    // of the back buffer's kind is made, attached as the framebuffer's read buffer.
    if (!kept->Texture || kept->Width != w || kept->Height != h || kept->Format != BackBuffer->Format) {
        if (kept->Framebuffer) glDeleteFramebuffers(1, &kept->Framebuffer);
        if (kept->Texture) glDeleteTextures(1, &kept->Texture);
        kept->Texture = D3D9_CreateBackBufferTexture(BackBuffer->Format, w, h);
        glCreateFramebuffers(1, &kept->Framebuffer);
        glNamedFramebufferTexture(kept->Framebuffer, GL_COLOR_ATTACHMENT0, kept->Texture, 0);
        glNamedFramebufferReadBuffer(kept->Framebuffer, GL_COLOR_ATTACHMENT0);
        kept->Width = w;
        kept->Height = h;
        kept->Format = BackBuffer->Format;
    }
    if (m_backing == BACKING_WINDOW) {
        // From the window's framebuffer (bound), mirrored into the copy's rows.
        glBlitNamedFramebuffer(0, kept->Framebuffer, 0, 0, (GLint)w, (GLint)h, 0, (GLint)h, (GLint)w, 0,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        // With the picture in its texture the copy is a straight image copy of the same size and
        // layout.
        glCopyImageSubData(BackBuffer->Texture, GL_TEXTURE_2D, 0, 0, 0, 0, kept->Texture, GL_TEXTURE_2D, 0, 0,
                           0, 0, (GLsizei)w, (GLsizei)h, 1);
    }
    // Again at every present: whatever showed in the window since registered
    // itself in our place.
    Platform_SetWindowRepaint(hwnd, &ShowKeptCopy, kept.get());
}

// Repaint callback registered by KeepCopy; owner is the KEPT_COPY, which stays valid until
// ReleaseKeptCopy unregisters it.
void D3D9Device::ShowKeptCopy(void *owner) {
    KEPT_COPY *kept = static_cast<KEPT_COPY *>(owner);
    // The window is found by its handle at each use: one that is gone shows nothing.
    SDL_Window *window = Platform_GetSDLWindow(kept->Window);
    GPU_CORE *core = kept->Device->Core;
    // Nothing is drawn when the window is gone or the copy has no framebuffer (as after
    // ReleaseKeptCopy).
    if (!window || !kept->Framebuffer) return;
    GpuCore_Enter(core);
    // A frame under way in the window moves out before the picture goes there.
    if (kept->Window == kept->Device->Params.hDeviceWindow) kept->Device->BackBufferToTexture();
    if (GpuCore_EnterWindow(core, window)) {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        GpuCore_BindWindowFramebuffer(core);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Rows top first into the window's bottom-up rows, as Present puts them.
        const bool same = (UINT)dw == kept->Width && (UINT)dh == kept->Height;
        glBlitNamedFramebuffer(kept->Framebuffer, 0, 0, 0, (GLint)kept->Width, (GLint)kept->Height, 0, dh, dw,
                               0, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        kept->Device->SwapWindow(window);
    }
    // Entered again after the window, as at the end of Present.
    GpuCore_Enter(core);
}

// Unregisters the repaint callback and frees the copy's GL objects; the names are zeroed, so
// ShowKeptCopy on this copy draws nothing.
void D3D9Device::ReleaseKeptCopy(KEPT_COPY *kept) {
    Platform_SetWindowRepaint(kept->Window, nullptr, kept);
    if (kept->Framebuffer) glDeleteFramebuffers(1, &kept->Framebuffer);
    if (kept->Texture) glDeleteTextures(1, &kept->Texture);
    kept->Framebuffer = kept->Texture = 0;
}

// Only swap chain 0 with one back buffer is offered; the back buffer type is ignored.
HRESULT D3D9Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9 **out) {
    if (!out || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
    BackBuffer->AddRef();
    *out = BackBuffer;
    return D3D_OK;
}

// ---- copies ----

HRESULT D3D9Device::UpdateSurface(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                                  const POINT *destPoint) {
    // Copies from a system-memory surface into a default-pool surface of the same format; neither
    // may be locked and the source must have memory and the destination a texture.
    D3D9Surface *src = ToSurface(source), *dst = ToSurface(dest);
    if (!src || !dst || src->Pool != D3DPOOL_SYSTEMMEM || dst->Pool != D3DPOOL_DEFAULT || !src->Memory ||
        !dst->Texture || src->Format != dst->Format || src->Locked || dst->Locked)
        return D3DERR_INVALIDCALL;
    // The source rectangle must lie inside the source and have area; a null one means the whole
    // surface.
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, (LONG)src->Width, (LONG)src->Height};
    if (r.left < 0 || r.top < 0 || r.right > (LONG)src->Width || r.bottom > (LONG)src->Height ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    // The destination rectangle has the source's size at destPoint: source {10,20,74,52} at
    // (100,0) gives {100,0,164,32}, which must fit inside the destination.
    RECT d = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
    if (d.left < 0 || d.top < 0 || d.right > (LONG)dst->Width || d.bottom > (LONG)dst->Height)
        return D3DERR_INVALIDCALL;
    // Upload starts at the source's texel (r.left, r.top) and steps rows by the source pitch.
    dst->Upload(d, src->MemoryAt(r.left, r.top), src->Pitch);
    return D3D_OK;
}

// Copies all levels of a system-memory texture into a default-pool one of the same kind and
// format; volume, cube and plain textures each take their own path.
HRESULT D3D9Device::UpdateTexture(IDirect3DBaseTexture9 *source, IDirect3DBaseTexture9 *dest) {
    if (!source || !dest) return D3DERR_INVALIDCALL;
    if (auto *sv = dynamic_cast<D3D9VolumeTexture *>(source)) {
        auto *dv = dynamic_cast<D3D9VolumeTexture *>(dest);
        if (!dv || sv->Pool != D3DPOOL_SYSTEMMEM || dv->Pool != D3DPOOL_DEFAULT || sv->Format != dv->Format ||
            sv->Width != dv->Width || sv->Height != dv->Height || sv->Depth != dv->Depth)
            return D3DERR_INVALIDCALL;
        // A volume texture's memory is copied over whole, uploaded, then emptied, so the
        // destination keeps no copy of it.
        dv->Memory = sv->Memory;
        dv->Upload();
        dv->Memory.clear();
        return D3D_OK;
    }
    D3D9Texture *s = dynamic_cast<D3D9Texture *>(source);
    D3D9Texture *d = dynamic_cast<D3D9Texture *>(dest);
    // Cube textures are handled through the plain texture they wrap, which carries the cube flag
    // and its faces.
    if (auto *c = dynamic_cast<D3D9CubeTexture *>(source)) s = c->Tex;
    if (auto *c = dynamic_cast<D3D9CubeTexture *>(dest)) d = c->Tex;
    if (!s || !d || s->Cube != d->Cube || s->Pool != D3DPOOL_SYSTEMMEM || d->Pool != D3DPOOL_DEFAULT ||
        s->Format != d->Format || s->Levels < d->Levels)
        return D3DERR_INVALIDCALL;
    // The source's top level may be larger: levels are matched by size.
    UINT skip = 0;
    // Skips source levels wider than the destination: a 256-wide source into a 64-wide destination
    // skips levels 0 and 1 and starts at level 2; the height and remaining level count must then
    // match.
    while (skip < s->Levels && std::max(1u, s->Width >> skip) > d->Width)
        skip++;
    if (std::max(1u, s->Width >> skip) != d->Width || std::max(1u, s->Height >> skip) != d->Height ||
        s->Levels - skip < d->Levels)
        return D3DERR_INVALIDCALL;
    // Each destination level of each face takes the whole of the matching source level from its
    // memory.
    for (UINT face = 0; face < d->Faces(); face++)
        for (UINT l = 0; l < d->Levels; l++) {
            D3D9Surface *from = s->Image(face, l + skip), *to = d->Image(face, l);
            to->Upload(RECT{0, 0, (LONG)to->Width, (LONG)to->Height}, from->Memory, from->Pitch);
        }
    return D3D_OK;
}

// Reads a render target back into a system-memory surface of the same size and format that is not
// locked.
HRESULT D3D9Device::GetRenderTargetData(IDirect3DSurface9 *target, IDirect3DSurface9 *dest) {
    D3D9Surface *src = ToSurface(target), *dst = ToSurface(dest);
    if (!src || !dst || !src->Texture || !(src->Usage & D3DUSAGE_RENDERTARGET) ||
        dst->Pool != D3DPOOL_SYSTEMMEM || src->Width != dst->Width || src->Height != dst->Height ||
        src->Format != dst->Format || dst->Locked)
        return D3DERR_INVALIDCALL;
    src->Download(RECT{0, 0, (LONG)src->Width, (LONG)src->Height}, dst->Memory, dst->Pitch);
    return D3D_OK;
}

namespace {

// Whether the two images keep their texels in the same order in memory (the
// back buffer's layout, or the format's own).
bool SameLayout(const D3D9Surface *a, const D3D9Surface *b) {
    // Compares the GL internal formats of the two levels, so two surfaces of one D3D format whose
    // textures were made differently do not count as the same layout.
    GLint formatA = 0, formatB = 0;
    glGetTextureLevelParameteriv(a->Texture, (GLint)a->Level, GL_TEXTURE_INTERNAL_FORMAT, &formatA);
    glGetTextureLevelParameteriv(b->Texture, (GLint)b->Level, GL_TEXTURE_INTERNAL_FORMAT, &formatB);
    return formatA == formatB;
}

} // namespace

// Copies a rectangle between surfaces, trying in order: a read from the window when the back
// buffer lives there, a write into the window, a raw image copy, and last a framebuffer blit.
HRESULT D3D9Device::StretchRect(IDirect3DSurface9 *source, const RECT *sourceRect, IDirect3DSurface9 *dest,
                                const RECT *destRect, D3DTEXTUREFILTERTYPE filter) {
    D3D9Surface *src = ToSurface(source), *dst = ToSurface(dest);
    if (!src || !dst || src == dst || !src->Texture || !dst->Texture || m_inScene) return D3DERR_INVALIDCALL;
    // The destination must be a render target (a surface or a render-target texture level).
    if (!(dst->Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // Color to color or depth to depth only; compressed sources are refused.
    if (src->Format->Depth != dst->Format->Depth || src->Format->Compressed) return D3DERR_INVALIDCALL;
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, (LONG)src->Width, (LONG)src->Height};
    RECT d = destRect ? *destRect : RECT{0, 0, (LONG)dst->Width, (LONG)dst->Height};
    // Both rectangles must lie inside their surfaces and have area; sizes may differ, which scales
    // the copy.
    if (s.left < 0 || s.top < 0 || s.right > (LONG)src->Width || s.bottom > (LONG)src->Height ||
        s.left >= s.right || s.top >= s.bottom || d.left < 0 || d.top < 0 || d.right > (LONG)dst->Width ||
        d.bottom > (LONG)dst->Height || d.left >= d.right || d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    const bool same = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
    // An unscaled read from a back buffer drawn in its window is taken from the window, without
    // first moving the picture into the texture; when the window cannot be entered the code falls
    // through to the texture paths.
    if (src == BackBuffer && m_backing == BACKING_WINDOW && same) {
        // Copied out of the window where it lies (a program that reads a
        // corner of the screen every frame), mirrored into the target's rows.
        SDL_Window *window = Platform_GetSDLWindow(Params.hDeviceWindow);
        if (window && GpuCore_EnterWindow(Core, window)) {
            Enter();
            CopyWithWindow(dst, d, s, false);
            return D3D_OK;
        }
    }
    if (dst == BackBuffer && !src->Format->Depth) {
        // Into the back buffer: where it is drawn, when the copy is texel for
        // texel (a program's screen of the window's size copied in whole at
        // every frame); a copy that covers it all moves nothing out first.
        const bool whole =
            d.left == 0 && d.top == 0 && d.right == (LONG)dst->Width && d.bottom == (LONG)dst->Height;
        // BackBufferInWindow is told whether the copy covers the whole back buffer; an unscaled
        // copy it accepts is written straight into the window.
        if (same && BackBufferInWindow(whole)) {
            Enter();
            CopyWithWindow(src, s, d, true);
            return D3D_OK;
        }
        // A copy that covers the whole back buffer but cannot go to the window switches it to its
        // texture, as nothing of the window's picture needs to move out.
        if (whole && m_backing == BACKING_WINDOW) m_backing = BACKING_TEXTURE;
    }
    // Any other use of the back buffer works on its texture, so its picture is moved there first.
    if (src == BackBuffer || dst == BackBuffer) BackBufferToTexture();
    Enter();
    // Same size, same format, color, and the same GL layout: a raw image copy with no scaling or
    // conversion. Faces of cube images are passed as layers, plain images as layer 0.
    if (same && src->Format == dst->Format && !src->Format->Depth && SameLayout(src, dst)) {
        // Texel for texel: a copy, which the driver does without a program of
        // its own (a blit's costs a compile at its first use).
        glCopyImageSubData(src->Texture, src->Target, (GLint)src->Level, s.left, s.top,
                           src->Face >= 0 ? src->Face : 0, dst->Texture, dst->Target, (GLint)dst->Level,
                           d.left, d.top, dst->Face >= 0 ? dst->Face : 0, s.right - s.left, s.bottom - s.top,
                           1);
        m_targetsDirty = true;
        return D3D_OK;
    }
    // Otherwise both surfaces are attached to the two copy framebuffers, depth images at the depth
    // attachment.
    const GLenum attachment = src->Format->Depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    src->Attach(m_copyFbo[0], attachment);
    dst->Attach(m_copyFbo[1], attachment);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLbitfield mask = src->Format->Depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    glBlitNamedFramebuffer(m_copyFbo[0], m_copyFbo[1], s.left, s.top, s.right, s.bottom, d.left, d.top,
                           d.right, d.bottom, mask,
                           filter == D3DTEXF_LINEAR && !same && !src->Format->Depth ? GL_LINEAR : GL_NEAREST);
    m_targetsDirty = true;
    return D3D_OK;
}

// Fills a rectangle of a default-pool color surface with one color; a rectangle that misses the
// surface succeeds without drawing.
HRESULT D3D9Device::ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) {
    D3D9Surface *s = ToSurface(surface);
    if (!s || s->Pool != D3DPOOL_DEFAULT || !s->Texture || s->Format->Depth || s->Format->Compressed)
        return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, (LONG)s->Width, (LONG)s->Height};
    const RECT whole = {0, 0, (LONG)s->Width, (LONG)s->Height};
    if (!IntersectRect(&r, r, whole)) return D3D_OK;
    if (s == BackBuffer) BackBufferToTexture();
    Enter();
    float c[4];
    D3D9_ColorToFloats(color, c);
    s->Attach(m_copyFbo[1], GL_COLOR_ATTACHMENT0);
    glEnable(GL_SCISSOR_TEST);
    // The scissor takes the rectangle's top-down coordinates as they are, as the copy framebuffer
    // holds the surface's texture.
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearNamedFramebufferfv(m_copyFbo[1], GL_COLOR, 0, c);
    glDisable(GL_SCISSOR_TEST);
    m_targetsDirty = true;
    return D3D_OK;
}

// ---- targets ----

HRESULT D3D9Device::SetRenderTarget(DWORD index, IDirect3DSurface9 *target) {
    // Only target 0 may be set, and never to null.
    if (index != 0 || !target) return D3DERR_INVALIDCALL;
    D3D9Surface *s = ToSurface(target);
    if (!(s->Usage & D3DUSAGE_RENDERTARGET) || !s->Texture) return D3DERR_INVALIDCALL;
    m_target = s;
    m_targetsDirty = true;
    // As on the platform, the viewport and scissor rectangle become the whole target.
    m_viewport = {0, 0, s->Width, s->Height, 0.0f, 1.0f};
    m_scissor = {0, 0, (LONG)s->Width, (LONG)s->Height};
    return D3D_OK;
}

// The out pointer is written even when no target is bound, then set to null with D3DERR_NOTFOUND.
HRESULT D3D9Device::GetRenderTarget(DWORD index, IDirect3DSurface9 **out) {
    if (!out || index != 0) return D3DERR_INVALIDCALL;
    *out = m_target;
    if (!m_target) return D3DERR_NOTFOUND;
    m_target->AddRef();
    return D3D_OK;
}

// Null unbinds the depth buffer; a surface given must have a depth format.
HRESULT D3D9Device::SetDepthStencilSurface(IDirect3DSurface9 *surface) {
    D3D9Surface *s = ToSurface(surface);
    if (s && !s->Format->Depth) return D3DERR_INVALIDCALL;
    m_depth = s;
    m_targetsDirty = true;
    return D3D_OK;
}

// As with GetRenderTarget, a null depth buffer is written out along with D3DERR_NOTFOUND.
HRESULT D3D9Device::GetDepthStencilSurface(IDirect3DSurface9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = m_depth;
    if (!m_depth) return D3DERR_NOTFOUND;
    m_depth->AddRef();
    return D3D_OK;
}

// Scenes do not nest; Reset, Present and StretchRect are refused while one is open.
HRESULT D3D9Device::BeginScene() {
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT D3D9Device::EndScene() {
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    // Closing a scene flushes the GL commands queued so far.
    Enter();
    glFlush();
    return D3D_OK;
}

UINT D3D9Device::TargetWidth() const {
    return m_target ? m_target->Width : 0;
}

UINT D3D9Device::TargetHeight() const {
    return m_target ? m_target->Height : 0;
}

// The depth buffer is attached only while a draw tests against it or a clear
// writes it: llvmpipe's fast path for 2D quads needs a framebuffer without one.
void D3D9Device::ApplyTargets(bool withDepth, bool overwrite) {
    // A depth buffer smaller than the target cannot be used with it.
    const bool depth = withDepth && m_depth && m_target && m_depth->Width >= m_target->Width &&
                       m_depth->Height >= m_target->Height;
    // What is drawn from here on may write depth or stencil.
    if (depth) m_depth->Held.Valid = false;
    // The back buffer alone is drawn in its window; with a depth buffer its
    // picture moves into the texture. Either may copy the picture or switch
    // the surface, which starts a new state epoch: Enter again before any
    // state of the use is sent.
    const bool backBuffer = m_target && m_target == BackBuffer;
    const bool direct = backBuffer && !depth && BackBufferInWindow(overwrite);
    if (backBuffer && !direct) BackBufferToTexture();
    Enter();
    // Nothing is sent again when targets are clean and the depth and window choices are unchanged
    // since the last call.
    if (!m_targetsDirty && depth == m_depthAttached && direct == m_direct) return;
    if (direct) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        // All three attachment points are emptied first, so a depth buffer bound at the other
        // point by an earlier call cannot stay attached.
        glNamedFramebufferTexture(m_fbo, GL_COLOR_ATTACHMENT0, 0, 0);
        glNamedFramebufferTexture(m_fbo, GL_DEPTH_ATTACHMENT, 0, 0);
        glNamedFramebufferTexture(m_fbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
        if (m_target) m_target->Attach(m_fbo, GL_COLOR_ATTACHMENT0);
        if (depth)
            m_depth->Attach(m_fbo,
                            m_depth->Format->Stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    }
    // The window's framebuffer has its origin at the lower left: clip space
    // follows it (and viewports are mirrored), so that the picture is the
    // texture's. Sent with the targets, as another face may have changed it.
    glClipControl(direct ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    m_targetsDirty = false;
    m_depthAttached = depth;
    m_direct = direct;
}

// Clamps the stored viewport to the current target: with a 640 by 480 target a viewport at X 600
// and width 100 becomes width 40, and one at X 700 becomes X 640 and width 0.
D3DVIEWPORT9 D3D9Device::EffectiveViewport() const {
    D3DVIEWPORT9 v = m_viewport;
    const UINT w = TargetWidth(), h = TargetHeight();
    if (v.X > w) v.X = w;
    if (v.Y > h) v.Y = h;
    if (v.X + v.Width > w) v.Width = w - v.X;
    if (v.Y + v.Height > h) v.Height = h - v.Y;
    return v;
}

namespace {

// True when r reaches or passes every edge of a width by height image, as a clear rectangle that
// covers it all.
bool Covers(const RECT &r, UINT width, UINT height) {
    return r.left <= 0 && r.top <= 0 && r.right >= (LONG)width && r.bottom >= (LONG)height;
}

// Clears a rectangle of a depth image in place, without drawing: the GL
// state tracker clears a rectangle that leaves part of an attachment
// untouched by drawing a quad through it, on the software rasterizer's
// general path with depth writes (about 3 ms at 720p), where this fills
// memory. Depths go in as the stored integers, rounded as the rasterizer
// rounds a drawn depth (to nearest, in single precision), so that a draw at
// the cleared depth meets the same value. False when the clear cannot be
// made so: a depth-stencil image of which only one part is cleared keeps
// the other, and other formats are left to the framebuffer.
bool ClearDepthInPlace(const D3D9Surface *depth, const RECT &r, bool clearDepth, bool clearStencil, float z,
                       DWORD stencil) {
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    const GLint layer = depth->Face >= 0 ? depth->Face : 0;
    auto fill = [&](GLenum format, GLenum type, const void *value) {
        glClearTexSubImage(depth->Texture, (GLint)depth->Level, r.left, r.top, layer, w, h, 1, format, type,
                           value);
    };
    // Depth is scaled to the format's integer range and rounded to nearest: z 1.0 gives 65535 for
    // 16 bits and 16777215 for 24 bits.
    const uint32_t z16 = (uint32_t)std::lrint(z * 65535.0f), z24 = (uint32_t)std::lrint(z * 16777215.0f);
    switch (depth->Format->Format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: {
        if (!clearDepth) return true;
        const uint16_t value = (uint16_t)z16;
        fill(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, &value);
        return true;
    }
    case D3DFMT_D24X8: {
        // 32-bit depths keep their top 24 bits in a 24-bit format.
        if (!clearDepth) return true;
        // The 24 bits go to the top and their top byte is repeated below: z 1.0 gives 0xFFFFFFFF.
        const uint32_t value = z24 << 8 | z24 >> 16;
        fill(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &value);
        return true;
    }
    case D3DFMT_D32F_LOCKABLE:
        if (!clearDepth) return true;
        fill(GL_DEPTH_COMPONENT, GL_FLOAT, &z);
        return true;
    case D3DFMT_D24S8: {
        // Both parts of a depth-stencil texel are written together, so clearing just one is left
        // to the framebuffer.
        if (!clearDepth || !clearStencil) return false;
        const uint32_t value = z24 << 8 | (stencil & 0xff);
        fill(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &value);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Clears the color, depth and stencil of the viewport, or of rectangles cut to it, filling depth
// in place where it can and skipping depth clears that would only repeat the last one.
HRESULT D3D9Device::Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) {
    // Rectangles are required when count is nonzero, and a render target must be bound.
    if ((count > 0 && !rects) || !m_target) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depth) return D3DERR_INVALIDCALL;
    // Reached only with a depth buffer bound, as the check above already refused a stencil clear
    // without one.
    if ((flags & D3DCLEAR_STENCIL) && !m_depth->Format->Stencil) return D3DERR_INVALIDCALL;
    Enter();
    const D3DVIEWPORT9 v = EffectiveViewport();
    const RECT view = {(LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height)};
    std::vector<RECT> areas;
    if (count == 0) {
        // With no rectangles the whole clamped viewport is cleared; rectangles outside it are
        // dropped, so areas can end up empty.
        areas.push_back(view);
    } else {
        for (DWORD i = 0; i < count; i++) {
            RECT r = {rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2};
            RECT c;
            if (IntersectRect(&c, r, view)) areas.push_back(c);
        }
    }
    const bool clearDepth = (flags & D3DCLEAR_ZBUFFER) != 0, clearStencil = (flags & D3DCLEAR_STENCIL) != 0;
    // As in ApplyTargets, a depth buffer smaller than the target is not used, and its depth and
    // stencil are left as they are.
    const bool hasDepth = m_depth && m_depth->Width >= m_target->Width && m_depth->Height >= m_target->Height;
    const float depth = std::min(1.0f, std::max(0.0f, z));
    // Depth rectangles that are not the whole image are filled in place (a
    // depth buffer may be larger than its target: the engine's are of powers
    // of two); the depth buffer is attached only when the framebuffer clears it.
    bool depthThroughFramebuffer = false;
    const uint8_t stencil8 = (uint8_t)(stencil & 0xff);
    const D3D9Surface::HELD_CLEAR &held = hasDepth ? m_depth->Held : D3D9Surface::HELD_CLEAR{};
    // The depth clear is skipped when the depth buffer's recorded last clear asked for the same
    // parts, the same depth and stencil values, and an area holding every rectangle now cleared;
    // ApplyTargets drops the record once a draw may write depth.
    bool depthHeld = held.Valid && (!clearDepth || (held.Depth && held.Z == depth)) &&
                     (!clearStencil || (held.Stencil && held.StencilValue == stencil8));
    for (const RECT &r : areas)
        depthHeld = depthHeld && r.left >= held.Area.left && r.top >= held.Area.top &&
                    r.right <= held.Area.right && r.bottom <= held.Area.bottom;
    if (hasDepth && (clearDepth || clearStencil) && !depthHeld) {
        // A rectangle covering the whole depth image goes through the framebuffer; otherwise each
        // is filled in place, and the first one a format refuses sends the clear to the
        // framebuffer.
        for (const RECT &r : areas)
            depthThroughFramebuffer |= Covers(r, m_depth->Width, m_depth->Height);
        for (size_t i = 0; i < areas.size() && !depthThroughFramebuffer; i++)
            depthThroughFramebuffer =
                !ClearDepthInPlace(m_depth, areas[i], clearDepth, clearStencil, depth, stencil);
    }
    bool whole = false;
    for (const RECT &r : areas)
        whole |= Covers(r, m_target->Width, m_target->Height);
    // The depth buffer is attached only when the framebuffer must clear it; a color clear covering
    // the whole target is passed on as overwriting it.
    ApplyTargets(depthThroughFramebuffer, whole && (flags & D3DCLEAR_TARGET));
    // The color clear goes to the window's framebuffer or to m_fbo, whichever ApplyTargets bound.
    const GLuint fbo = m_direct ? 0 : m_fbo;
    float c[4];
    D3D9_ColorToFloats(color, c);
    glEnable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Depth and stencil write masks are opened, as clears obey them and draws may have closed
    // them.
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    for (const RECT &r : areas) {
        glScissor(r.left, SurfaceY(r.top, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
        if (flags & D3DCLEAR_TARGET) glClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
        if (!depthThroughFramebuffer) continue;
        // Depth and stencil clears always name m_fbo, which is bound whenever depth goes through
        // the framebuffer, since ApplyTargets keeps the window only without depth.
        if (clearDepth && clearStencil)
            glClearNamedFramebufferfi(m_fbo, GL_DEPTH_STENCIL, 0, depth, (GLint)(stencil & 0xff));
        else if (clearDepth)
            glClearNamedFramebufferfv(m_fbo, GL_DEPTH, 0, &depth);
        else if (clearStencil) {
            GLint s = (GLint)(stencil & 0xff);
            glClearNamedFramebufferiv(m_fbo, GL_STENCIL, 0, &s);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    // The record counts as held only for a clear of exactly one area, so a clear of several
    // rectangles is never skipped the next time.
    if (hasDepth && (clearDepth || clearStencil) && !depthHeld)
        m_depth->Held = {
            areas.size() == 1, areas.empty() ? RECT{} : areas[0], clearDepth, clearStencil, depth, stencil8};
    return D3D_OK;
}

// ---- plain state ----

HRESULT D3D9Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_VIEW)
        m_view = *matrix;
    else if (state == D3DTS_PROJECTION)
        m_proj = *matrix;
    else if (state == D3DTS_WORLD)
        m_world = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        m_texMatrix[state - D3DTS_TEXTURE0] = *matrix;
    else if ((DWORD)state < 512)
        return D3D_OK; // other world matrices: vertex blending is not offered
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT D3D9Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    if (state == D3DTS_VIEW)
        *matrix = m_view;
    else if (state == D3DTS_PROJECTION)
        *matrix = m_proj;
    else if (state == D3DTS_WORLD)
        *matrix = m_world;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        *matrix = m_texMatrix[state - D3DTS_TEXTURE0];
    else
        *matrix = IDENTITY;
    return D3D_OK;
}

HRESULT D3D9Device::SetViewport(const D3DVIEWPORT9 *viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    // The sum is taken in 64 bits so a huge X plus Width cannot wrap around and pass; without a
    // target any viewport is kept.
    if (m_target && ((uint64_t)viewport->X + viewport->Width > m_target->Width ||
                     (uint64_t)viewport->Y + viewport->Height > m_target->Height))
        return D3DERR_INVALIDCALL;
    m_viewport = *viewport;
    return D3D_OK;
}

HRESULT D3D9Device::GetViewport(D3DVIEWPORT9 *viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_viewport;
    return D3D_OK;
}

HRESULT D3D9Device::SetMaterial(const D3DMATERIAL9 *material) {
    if (!material) return D3DERR_INVALIDCALL;
    m_material = *material;
    return D3D_OK;
}

HRESULT D3D9Device::GetMaterial(D3DMATERIAL9 *material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = m_material;
    return D3D_OK;
}

// Only point, spot and directional lights are accepted; a new index starts disabled, and replacing
// an existing light keeps its enabled flag.
HRESULT D3D9Device::SetLight(DWORD index, const D3DLIGHT9 *light) {
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    auto it = m_lights.find(index);
    if (it == m_lights.end())
        m_lights[index] = {*light, false};
    else
        it->second.Light = *light;
    return D3D_OK;
}

// A light never set or enabled is refused.
HRESULT D3D9Device::GetLight(DWORD index, D3DLIGHT9 *light) {
    auto it = m_lights.find(index);
    if (!light || it == m_lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.Light;
    return D3D_OK;
}

HRESULT D3D9Device::LightEnable(DWORD index, BOOL enable) {
    auto it = m_lights.find(index);
    if (it == m_lights.end()) {
        // As on the platform: enabling a light never set makes a default white directional one.
        D3DLIGHT9 l = {};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 0};
        l.Direction = {0, 0, 1};
        m_lights[index] = {l, enable != FALSE};
        return D3D_OK;
    }
    it->second.Enabled = enable != FALSE;
    return D3D_OK;
}

// Any state index below D3D9_RENDER_STATE_COUNT is stored as given, unchecked; drawing reads the
// table.
HRESULT D3D9Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if ((DWORD)state >= D3D9_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
    m_rs[state] = value;
    return D3D_OK;
}

HRESULT D3D9Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) {
    if (!value || (DWORD)state >= D3D9_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
    *value = m_rs[state];
    return D3D_OK;
}

namespace {
// Sampler numbers of vertex textures (D3DVERTEXTEXTURESAMPLER0..3) live after the 16 pixel samplers.
bool SamplerSlot(DWORD sampler, DWORD *slot) {
    // Pixel samplers keep their numbers; vertex samplers 257 to 260 take the slots after them, so
    // 258 becomes D3D9_MAX_PIXEL_SAMPLERS plus 1, and every other number is refused.
    if (sampler < D3D9_MAX_PIXEL_SAMPLERS) {
        *slot = sampler;
        return true;
    }
    if (sampler >= 257 && sampler <= 260) {
        *slot = D3D9_MAX_PIXEL_SAMPLERS + (sampler - 257);
        return true;
    }
    return false;
}
} // namespace

HRESULT D3D9Device::GetTexture(DWORD stage, IDirect3DBaseTexture9 **out) {
    DWORD slot;
    if (!out || !SamplerSlot(stage, &slot)) return D3DERR_INVALIDCALL;
    *out = m_textures[slot];
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

// Binding always marks the slot dirty, even when the same texture is set again; null unbinds.
HRESULT D3D9Device::SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) {
    DWORD slot;
    if (!SamplerSlot(stage, &slot)) return D3DERR_INVALIDCALL;
    m_textures[slot] = texture;
    m_samplerDirty[slot] = true;
    return D3D_OK;
}

HRESULT D3D9Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) {
    if (!value || stage >= D3D9_MAX_STAGES || (DWORD)type >= D3D9_TEXTURE_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_tss[stage][type];
    return D3D_OK;
}

HRESULT D3D9Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= D3D9_MAX_STAGES || (DWORD)type >= D3D9_TEXTURE_STAGE_STATE_COUNT) return D3DERR_INVALIDCALL;
    m_tss[stage][type] = value;
    return D3D_OK;
}

HRESULT D3D9Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) {
    DWORD slot;
    if (!value || !SamplerSlot(sampler, &slot) || (DWORD)type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = m_samp[slot][type];
    return D3D_OK;
}

HRESULT D3D9Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    DWORD slot;
    if (!SamplerSlot(sampler, &slot) || (DWORD)type >= D3D9_SAMPLER_STATE_COUNT) return D3DERR_INVALIDCALL;
    // Only a changed value marks the sampler dirty, so repeated sets of one value cost no resend.
    if (m_samp[slot][type] != value) m_samplerDirty[slot] = true;
    m_samp[slot][type] = value;
    return D3D_OK;
}

// The rectangle is stored as given, without checks against the target.
HRESULT D3D9Device::SetScissorRect(const RECT *rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    m_scissor = *rect;
    return D3D_OK;
}

HRESULT D3D9Device::GetScissorRect(RECT *rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = m_scissor;
    return D3D_OK;
}

// Copies elements up to the end marker (stream 0xFF), refusing a stream out of range, an unused or
// unknown type, or more than 64 elements; a refused declaration is released and out stays null.
HRESULT D3D9Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                            IDirect3DVertexDeclaration9 **out) {
    if (!elements || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    D3D9VertexDeclaration *d = new D3D9VertexDeclaration(this);
    for (const D3DVERTEXELEMENT9 *e = elements; e->Stream != 0xFF; e++) {
        if (e->Stream >= D3D9_MAX_STREAMS || e->Type >= D3DDECLTYPE_UNUSED || d->Elements.size() >= 64) {
            d->Release();
            return D3DERR_INVALIDCALL;
        }
        d->Elements.push_back(*e);
    }
    *out = d;
    return D3D_OK;
}

HRESULT D3D9Device::SetVertexDeclaration(IDirect3DVertexDeclaration9 *decl) {
    // A declaration and an FVF replace each other: setting one clears the other, while setting
    // null or FVF 0 leaves the other alone.
    m_decl = static_cast<D3D9VertexDeclaration *>(decl);
    if (m_decl) m_fvf = 0;
    return D3D_OK;
}

HRESULT D3D9Device::GetVertexDeclaration(IDirect3DVertexDeclaration9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = m_decl;
    if (m_decl) m_decl->AddRef();
    return D3D_OK;
}

HRESULT D3D9Device::SetFVF(DWORD fvf) {
    m_fvf = fvf;
    if (fvf) m_decl = nullptr;
    return D3D_OK;
}

HRESULT D3D9Device::GetFVF(DWORD *fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT D3D9Device::SetVertexShader(IDirect3DVertexShader9 *shader) {
    m_vs = static_cast<D3D9VertexShader *>(shader);
    return D3D_OK;
}

HRESULT D3D9Device::GetVertexShader(IDirect3DVertexShader9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = m_vs;
    if (m_vs) m_vs->AddRef();
    return D3D_OK;
}

HRESULT D3D9Device::SetPixelShader(IDirect3DPixelShader9 *shader) {
    m_ps = static_cast<D3D9PixelShader *>(shader);
    return D3D_OK;
}

HRESULT D3D9Device::GetPixelShader(IDirect3DPixelShader9 **out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = m_ps;
    if (m_ps) m_ps->AddRef();
    return D3D_OK;
}

namespace {
template <class T, size_t N, size_t M>
HRESULT StoreConstants(T (&table)[N][M], UINT start, const T *data, UINT count) {
    if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
    std::memcpy(table[start], data, sizeof(T) * M * count);
    return D3D_OK;
}
// Booleans are stored as 0 or 1 whatever nonzero value was given.
template <size_t N> HRESULT StoreBools(int (&table)[N], UINT start, const BOOL *data, UINT count) {
    if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; i++)
        table[start + i] = data[i] ? 1 : 0;
    return D3D_OK;
}
} // namespace

// Each register written gets a new version number, which ChangedConstants compares against a
// version seen before. The version advances even when the range is refused.
void D3D9Device::StampConstants(int file, UINT start, UINT count, UINT registers) {
    m_constVersion++;
    if (start > registers || count > registers - start) return; // refused: nothing was written
    for (UINT i = 0; i < count; i++)
        m_constStamps[file + start + i] = m_constVersion;
}

// Finds the lowest and highest register of a file stamped after version: with stamps 0, 5, 3, 7
// and version 4 it gives 1 and 3. False when none changed, and first and last are then not
// written.
bool D3D9Device::ChangedConstants(int file, UINT registers, uint64_t version, UINT *first, UINT *last) const {
    const uint64_t *stamps = m_constStamps + file;
    UINT lo = 0;
    while (lo < registers && stamps[lo] <= version)
        lo++;
    if (lo == registers) return false;
    UINT hi = registers - 1;
    // This loop ends at lo at the latest, as stamps[lo] is known to be newer.
    while (stamps[hi] <= version)
        hi--;
    *first = lo;
    *last = hi;
    return true;
}

// Stamping happens before the store so a range the store accepts always carries the new version;
// the register counts match the table sizes used by ReadConstants.
HRESULT D3D9Device::SetVertexShaderConstantF(UINT start, const float *data, UINT count) {
    if (data) StampConstants(CONST_VSF, start, count, 256);
    return StoreConstants(m_vsConstF, start, data, count);
}
HRESULT D3D9Device::SetVertexShaderConstantI(UINT start, const int *data, UINT count) {
    if (data) StampConstants(CONST_VSI, start, count, 16);
    return StoreConstants(m_vsConstI, start, data, count);
}
HRESULT D3D9Device::SetVertexShaderConstantB(UINT start, const BOOL *data, UINT count) {
    if (data) StampConstants(CONST_VSB, start, count, 16);
    return StoreBools(m_vsConstB, start, data, count);
}
HRESULT D3D9Device::SetPixelShaderConstantF(UINT start, const float *data, UINT count) {
    if (data) StampConstants(CONST_PSF, start, count, 224);
    return StoreConstants(m_psConstF, start, data, count);
}
HRESULT D3D9Device::SetPixelShaderConstantI(UINT start, const int *data, UINT count) {
    if (data) StampConstants(CONST_PSI, start, count, 16);
    return StoreConstants(m_psConstI, start, data, count);
}
HRESULT D3D9Device::SetPixelShaderConstantB(UINT start, const BOOL *data, UINT count) {
    if (data) StampConstants(CONST_PSB, start, count, 16);
    return StoreBools(m_psConstB, start, data, count);
}

// Kinds 0 to 5 name the vertex float, int and bool tables, then the pixel ones; size is the bytes
// per register, 16 for four floats or ints and 4 for one bool.
HRESULT D3D9Device::ReadConstants(int kind, UINT start, void *out, UINT count) const {
    const void *table;
    UINT registers, size;
    switch (kind) {
    case 0:
        table = m_vsConstF, registers = 256, size = 16;
        break;
    case 1:
        table = m_vsConstI, registers = 16, size = 16;
        break;
    case 2:
        table = m_vsConstB, registers = 16, size = 4;
        break;
    case 3:
        table = m_psConstF, registers = 224, size = 16;
        break;
    case 4:
        table = m_psConstI, registers = 16, size = 16;
        break;
    case 5:
        table = m_psConstB, registers = 16, size = 4;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    if (!out || start > registers || count > registers - start) return D3DERR_INVALIDCALL;
    std::memcpy(out, static_cast<const uint8_t *>(table) + start * size, count * size);
    return D3D_OK;
}

// C-callable wrapper around ReadConstants: 0 on success, -1 for a null device or a refused read.
int D3D9_ReadShaderConstants(IDirect3DDevice9 *device, int kind, UINT start, void *out, UINT count) {
    if (!device) return -1;
    return static_cast<D3D9Device *>(device)->ReadConstants(kind, start, out, count) == D3D_OK ? 0 : -1;
}

HRESULT D3D9Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) {
    if (stream >= D3D9_MAX_STREAMS) return D3DERR_INVALIDCALL;
    // The buffer is bound without a reference being taken; Forget clears it when it matches.
    m_streams[stream] = {static_cast<D3D9VertexBuffer *>(buffer), offset, stride};
    return D3D_OK;
}

HRESULT D3D9Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset,
                                    UINT *stride) {
    if (stream >= D3D9_MAX_STREAMS || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    *buffer = m_streams[stream].Buffer;
    if (*buffer) (*buffer)->AddRef();
    *offset = m_streams[stream].Offset;
    *stride = m_streams[stream].Stride;
    return D3D_OK;
}

// Null unbinds the index buffer; as with streams, no reference is taken.
HRESULT D3D9Device::SetIndices(IDirect3DIndexBuffer9 *buffer) {
    m_indices = static_cast<D3D9IndexBuffer *>(buffer);
    return D3D_OK;
}

HRESULT D3D9Device::GetIndices(IDirect3DIndexBuffer9 **buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = m_indices;
    if (*buffer) (*buffer)->AddRef();
    return D3D_OK;
}
