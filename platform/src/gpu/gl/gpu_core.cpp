#include "gpu/gl/gpu_core.h"
#include "common/sdl_subsystem.h"
#include "gpu/gpu_storage_hooks.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <thread>
#include <string>
#include <vector>

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

struct GPU_STATE {
    GPU_CORE *Core;
    int Probe;      // 0 unknown, 1 available, -1 not available
    bool ProbeHeld; // the probe's reference to Core, kept for the first device
};
GPU_STATE GPU;

bool GpuCore_EnvFlag(const char *name) {
    const char *v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// The GL libraries stay loaded once used: SDL unloads them when its video
// subsystem quits, and a driver that comes and goes with every device costs
// its start-up each time and leaves its caches to nobody.
int GpuCore_PinLibrary(struct dl_phdr_info *info, size_t, void *) {
    const char *name = info->dlpi_name;
    if (name && (std::strstr(name, "EGL") || std::strstr(name, "GLX") || std::strstr(name, "libGL") ||
                 std::strstr(name, "_dri") || std::strstr(name, "gallium") || std::strstr(name, "glapi") ||
                 std::strstr(name, "LLVM")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

GPU_CORE *GpuCore_Create() {
    GpuCore_ChooseDriverThreads();
    if (Platform_InitSdlSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    // Ask for 4.5 core for our context only; whoever else makes GL contexts
    // in the process (SDL's renderer) finds the attributes as they were.
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    GpuCore_SetWindowAttributes(true);
    SDL_Window *window = SDL_CreateWindow("DeRav GPU", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        GpuCore_SetWindowAttributes(false);
        window = SDL_CreateWindow("DeRav GPU", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
    if (!window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (!context) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (epoxy_gl_version() < 45 || epoxy_is_desktop_gl() == 0) {
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    dl_iterate_phdr(GpuCore_PinLibrary, nullptr);
    GPU_CORE *core = new GPU_CORE();
    core->RefCount = 0;
    core->Window = window;
    core->Context = context;
    core->Thread = std::this_thread::get_id();
    core->HasS3TC = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    core->HasAnisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                          epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    const char *renderer = (const char *)glGetString(GL_RENDERER);
    core->Renderer = renderer ? renderer : "OpenGL";
    core->SoftwareRasterizer = core->Renderer.find("llvmpipe") != std::string::npos ||
                               core->Renderer.find("softpipe") != std::string::npos;
    core->StateEpoch = 1;
    core->StateOwner = nullptr;
    SDL_GL_SetSwapInterval(0);
    // Direct3D 10+ conventions: top-left origin, depth 0..1, flat shading from
    // the first vertex.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const uint8_t zero[4] = {0, 0, 0, 0};
    glCreateTextures(GL_TEXTURE_2D, 1, &core->NullTexture);
    glTextureStorage2D(core->NullTexture, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(core->NullTexture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
    return core;
}

} // namespace

void GpuCore_ChooseDriverThreads(void) {
    // Zero: the driver draws on the thread that flushes, so no thread of its
    // own can still be signalling a fence that the program's thread frees.
    setenv("LP_NUM_THREADS", "0", 0);
}

// The read is the plain one (its coordinates, its derivatives and so its
// level) except within 1/2048 of a pixel of a texel edge, four times as far
// as the interpolation's own rounding reaches (under 1/8192 of a pixel at
// 1,900 pixels from the origin): there it reads a 256th of a texel past the
// edge.
const char *const GPU_SAMPLE_2D_GLSL =
    "#ifdef DR_SAMPLE_ROW_STEP\n"
    "#define DR_SAMPLE_AT(uv) ((uv) + dFdy(uv) * (DR_SAMPLE_ROW_STEP))\n"
    "#else\n"
    "#define DR_SAMPLE_AT(uv) (uv)\n"
    "#endif\n"
    "#define DR_TEXELS(s) vec2(textureSize(s, 0))\n"
    "#define DR_NEAREST_EDGE(s, t) floor((t) * DR_TEXELS(s) + 0.5)\n"
    "#define DR_ON_EDGE(s, t) lessThan(abs((t) * DR_TEXELS(s) - DR_NEAREST_EDGE(s, t)), fwidth((t) * "
    "DR_TEXELS(s)) * (1.0 / 2048.0))\n"
    "#define DR_HELD(s, t) mix((t), (DR_NEAREST_EDGE(s, t) + 1.0 / 256.0) / DR_TEXELS(s), DR_ON_EDGE(s, t))\n"
    "#define DR_SAMPLE_2D(s, uv) texture(s, DR_HELD(s, DR_SAMPLE_AT(uv)))\n";

GPU_CORE *GpuCore_Acquire(void) {
    if (GPU.Core && GPU.ProbeHeld) {
        // The probe's reference passes to the first device.
        GPU.ProbeHeld = false;
        GpuCore_Enter(GPU.Core);
        return GPU.Core;
    }
    if (!GPU.Core) {
        if (GPU.Probe < 0) return nullptr;
        GPU.Core = GpuCore_Create();
        GPU.Probe = GPU.Core ? 1 : -1;
        if (!GPU.Core) return nullptr;
    }
    GPU.Core->RefCount++;
    GpuCore_Enter(GPU.Core);
    return GPU.Core;
}

void GpuCore_Release(GPU_CORE *core) {
    if (!core || --core->RefCount > 0) return;
    if (GPU.Core == core) GPU.Core = nullptr;
    GpuCore_Enter(core);
    glDeleteTextures(1, &core->NullTexture);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext((SDL_GLContext)core->Context);
    SDL_DestroyWindow(core->Window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete core;
}

bool GpuCore_MayBeUsed(void) {
    return !(GpuCore_EnvFlag("DERAV_PLATFORM_NO_D3D11") && GpuCore_EnvFlag("DERAV_PLATFORM_NO_D3D9"));
}

bool GpuCore_IsAvailable(void) {
    if (GPU.Core) return true;
    if (GPU.Probe == 0) {
        // A probe is followed by a device at once (a Direct3D DLL is loaded
        // to make one): the core it made is kept for that device, since a
        // context costs most of a device's creation and would otherwise be
        // made twice.
        GPU.ProbeHeld = GpuCore_Acquire() != nullptr;
    }
    return GPU.Probe > 0;
}

// Mesa sets up a surface's own framebuffer when the context is made current
// on it only if that framebuffer is the bound one: made current while a render
// target is bound, a window keeps buffers that take no drawing, copy or read,
// and it stays black. So a switch of surface leaves the render target first;
// the device binds its targets again after the new epoch.
static void GpuCore_LeaveRenderTarget(GPU_CORE *core) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    core->StateEpoch++;
}

void GpuCore_Enter(GPU_CORE *core) {
    if (SDL_GL_GetCurrentContext() != (SDL_GLContext)core->Context || !SDL_GL_GetCurrentWindow()) {
        if (SDL_GL_GetCurrentContext() == (SDL_GLContext)core->Context) GpuCore_LeaveRenderTarget(core);
        SDL_GL_MakeCurrent(core->Window, (SDL_GLContext)core->Context);
        core->StateEpoch++;
    }
}

bool GpuCore_EnterWindow(GPU_CORE *core, SDL_Window *window) {
    if (SDL_GL_GetCurrentContext() == (SDL_GLContext)core->Context && SDL_GL_GetCurrentWindow() == window)
        return true;
    bool ours = SDL_GL_GetCurrentContext() == (SDL_GLContext)core->Context;
    if (ours) GpuCore_LeaveRenderTarget(core);
    if (SDL_GL_MakeCurrent(window, (SDL_GLContext)core->Context) != 0) {
        GpuCore_Enter(core);
        return false;
    }
    // Another surface of the same context keeps every piece of GL state. The
    // window's back buffer is where its picture is drawn, read and swapped.
    if (!ours) core->StateEpoch++;
    // GL_DOUBLEBUFFER answers for the bound draw framebuffer, which for a
    // device in use is one of its render targets (never double-buffered):
    // ask with the window's own framebuffer bound.
    GLint previous = 0, doubled = GL_TRUE;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glGetIntegerv(GL_DOUBLEBUFFER, &doubled);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)previous);
    glNamedFramebufferDrawBuffer(0, doubled ? GL_BACK : GL_FRONT);
    glNamedFramebufferReadBuffer(0, doubled ? GL_BACK : GL_FRONT);
    return true;
}

void GpuCore_BindWindowFramebuffer(GPU_CORE *core) {
    // A named blit to or from framebuffer 0 lands in the window only while 0
    // is also the bound framebuffer: with a render target bound, Mesa's GLX
    // path writes nothing to the window and reports no error.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    core->StateEpoch++;
}

void GpuCore_MirrorRows(uint8_t *rows, size_t rowBytes, size_t pitch, unsigned height) {
    std::vector<uint8_t> swap(rowBytes);
    for (unsigned y = 0; y < height / 2; y++) {
        uint8_t *a = rows + (size_t)y * pitch, *z = rows + (size_t)(height - 1 - y) * pitch;
        std::memcpy(swap.data(), a, rowBytes);
        std::memcpy(a, z, rowBytes);
        std::memcpy(z, swap.data(), rowBytes);
    }
}

void GpuCore_SetWindowAttributes(bool alpha) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha ? 8 : 0);
}

namespace {
std::atomic<int64_t> g_storageBudget{-1};
std::atomic<int64_t> g_storageTaken{0};
} // namespace

void GpuCore_SetStorageBudget(int64_t bytes) {
    g_storageTaken = 0;
    g_storageBudget = bytes < 0 ? -1 : bytes;
}

void GpuCore_BeginStorage(void) {
    while (glGetError() != GL_NO_ERROR) {
    }
}

bool GpuCore_StorageMade(uint64_t bytes) {
    bool made = true;
    for (GLenum error; (error = glGetError()) != GL_NO_ERROR;)
        made = false;
    const int64_t budget = g_storageBudget.load();
    if (made && budget >= 0) {
        const int64_t taken = g_storageTaken.load() + (int64_t)bytes;
        if (taken > budget) return false;
        g_storageTaken = taken;
    }
    return made;
}

void GpuCore_CheckThread(const GPU_CORE *core) {
    if (core && core->Thread != std::this_thread::get_id()) {
        std::fprintf(stderr, "DeRav platform: a Direct3D call was made off the main thread\n");
        std::abort();
    }
}

bool GpuCore_VSyncDisabled(void) {
    return GpuCore_EnvFlag("DERAV_PLATFORM_NO_VSYNC");
}

void GpuCore_WaitForVBlank(void) {
    if (GpuCore_VSyncDisabled()) return;
    using clock = std::chrono::steady_clock;
    // One clock for every face and output: ticks at whole multiples of 1/60 s
    // of the steady clock, so Present, WaitForVBlank and DirectDraw agree.
    const int64_t period = 1000000000 / 60;
    int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch()).count();
    int64_t next = (now / period + 1) * period;
    std::this_thread::sleep_until(clock::time_point(std::chrono::nanoseconds(next)));
}
