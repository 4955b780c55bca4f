// The OpenGL 4.5 core context under every Direct3D face of the stand-in. One
// context serves the whole process: it lives on a hidden SDL window of its own
// (with SDL's offscreen driver, an EGL pbuffer on Mesa), so a device works
// without any swap chain, and swap chains borrow it to present to their
// windows. Every GL object of the faces belongs to it.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include <epoxy/gl.h>

struct SDL_Window;

struct GPU_CORE {
    int RefCount;
    SDL_Window *Window; // the hidden window whose surface the context normally draws on
    void *Context;      // SDL_GLContext
    std::thread::id Thread;
    bool HasS3TC;
    bool HasAnisotropy;
    std::string Renderer;
    // The renderer draws on the processor (Mesa's llvmpipe or softpipe).
    bool SoftwareRasterizer;
    // Bumped whenever something other than the owning Direct3D context touched
    // GL state, so cached GL state is re-sent on the next draw.
    // Bound where a Direct3D slot holds nothing: samples read (0, 0, 0, 0), as
    // an empty slot reads on the platform.
    GLuint NullTexture;
    uint64_t StateEpoch;
    const void *StateOwner;
};

// The vendor and device numbers Windows gives its software adapter (the
// basic render driver), which the faces give a renderer that draws on the
// processor.
constexpr unsigned GPU_SOFTWARE_VENDOR_ID = 0x1414;
constexpr unsigned GPU_SOFTWARE_DEVICE_ID = 0x008C;

// Has Mesa's software driver (llvmpipe) draw on the thread that flushes,
// with no rasterizer threads of its own, when the user has not said
// (LP_NUM_THREADS): the driver reads the count once, when it loads, so this
// runs before the first window system or GL call of the process. Its threads
// signal a fence under the fence's lock while the flushing thread reads the
// count without it and may free the fence in between (Mesa 22.3); the device
// faces start new work at every change of draw target, so they meet that gap
// on a busy machine. On the small frames of 2D programs the threads' hand-off
// also costs more processor time than they save. A value the user gives
// always stands.
void GpuCore_ChooseDriverThreads(void);

// Takes a reference to the process's core, creating it on first use. Null when
// no OpenGL 4.5 core context can be had (no display, no EGL, old driver).
GPU_CORE *GpuCore_Acquire(void);
void GpuCore_Release(GPU_CORE *core);

// True when a core exists or can be created; the answer is remembered. The
// core a probe creates stays for the next GpuCore_Acquire, which takes over
// its reference.
bool GpuCore_IsAvailable(void);
// False when every face that draws through the core is switched off
// (DERAV_PLATFORM_NO_D3D11=1 and DERAV_PLATFORM_NO_D3D9=1): the process then
// never makes a GL context, and its windows need neither a GL visual nor the
// GL driver, whose loading is most of a window's start-up.
bool GpuCore_MayBeUsed(void);

// Makes the core's context current when it is not already: other GL users in
// the process (SDL's renderer) may have changed it. The context may stay
// current on one of the swap chains' windows (drawing straight into its
// default framebuffer); any surface of ours will do for everything else, as
// every other drawing goes into framebuffer objects.
void GpuCore_Enter(GPU_CORE *core);
// Makes the context current on a window's surface, so that framebuffer 0 is
// that window's back buffer. False when the window cannot take it.
bool GpuCore_EnterWindow(GPU_CORE *core, SDL_Window *window);
// Binds the current window's framebuffer for a copy into or out of it; the
// device's cached bindings are sent again afterwards.
void GpuCore_BindWindowFramebuffer(GPU_CORE *core);
// Turns rows read from a window (bottom up) into the top-first order of the
// faces' pictures, in place: `height` rows of `rowBytes`, `pitch` apart.
void GpuCore_MirrorRows(uint8_t *rows, size_t rowBytes, size_t pitch, unsigned height);

// GL attributes for every window a swap chain may draw to, set before the
// window is made: no depth or stencil buffer (Direct3D depth buffers are
// textures of their own, and a bare colour buffer lets the driver take its
// fast paths), and with `alpha` an alpha channel, so that a back buffer can be
// drawn straight into the window and keep its alpha. Without one every frame
// is drawn into the back buffer's texture (red first, which llvmpipe draws
// only on its general path, three times the cost for the game) and copied
// into the window. On an X server the window's visual stays the opaque one of
// its depth: the alpha lives in the client's buffer only. A server that has no
// such visual is asked again without `alpha`.
void GpuCore_SetWindowAttributes(bool alpha);

// Depth bias. GL's polygon-offset unit is the driver's own; Direct3D 11
// counts its bias in last places of the depth format and Direct3D 9 in depth.
// The measurement draws with its own GL state, so a face makes it before it
// sends any state of a draw (it starts a new state epoch); the other calls
// only look up. The unit is 0 until measured, or when it cannot be.
void GpuCore_MeasureDepthOffsetUnit(GPU_CORE *core, GLenum depthFormat);
double GpuCore_DepthOffsetUnit(GLenum depthFormat);
// The depth of one last place of the format (of a float near depth 0.5 to 1).
double GpuCore_DepthLastPlace(GLenum depthFormat);
// The polygon-offset units that move a depth of the format by depthOffset.
GLfloat GpuCore_PolygonOffsetUnits(GLenum depthFormat, double depthOffset);

// Device calls run on the thread that created the core (the main thread). A
// call from any other thread is a programming error and ends the process.
void GpuCore_CheckThread(const GPU_CORE *core);

// The shared 60 Hz vertical-blank clock: waits for its next tick, or returns
// at once when DERAV_PLATFORM_NO_VSYNC=1.
void GpuCore_WaitForVBlank(void);
bool GpuCore_VSyncDisabled(void);

// GLSL that both faces put before a pixel shader: DR_SAMPLE_2D(sampler,
// coordinates) reads a 2D texture where the affine map puts the pixel's
// centre, and a centre that lies on a texel edge takes the texel that starts
// there, as Direct3D's own rounding does. Interpolated coordinates carry
// rounding of their own, so such a centre (a picture halved, 16 texels on
// 36 pixels, a parallelogram's slanted sides) would otherwise take the
// texel on either side by the position, the face and the direction of the
// interpolation; any coordinate further than that rounding from an edge
// keeps its own texel and its own bilinear weights.
// A face whose vertex stage moves positions by a sub-pixel step defines
// DR_SAMPLE_ROW_STEP first: how far they moved along GL's window y, in
// pixels (a move up the picture is negative in a texture target and positive
// in a window's framebuffer, whose origin lies at the lower left). Its reads
// are taken back to the pixel's centre all the same.
extern const char *const GPU_SAMPLE_2D_GLSL;

// Storage of a texture, renderbuffer or buffer the driver may refuse
// (GL_OUT_OF_MEMORY). GpuCore_BeginStorage clears the errors earlier calls
// left, so that only the request's own count; GpuCore_StorageMade after the
// request tells whether the driver made it. A test may give the driver a
// budget (platform/hooks/gpu/gpu_storage_hooks.h) past which storage is
// refused as memory the driver does not have.
void GpuCore_BeginStorage(void);
bool GpuCore_StorageMade(uint64_t bytes);
