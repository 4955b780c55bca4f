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
    // Bumped whenever something other than the owning Direct3D context touched
    // GL state, so cached GL state is re-sent on the next draw.
    // Bound where a Direct3D slot holds nothing: samples read (0, 0, 0, 0), as
    // an empty slot reads on the platform.
    GLuint NullTexture;
    uint64_t StateEpoch;
    const void *StateOwner;
};

// Takes a reference to the process's core, creating it on first use. Null when
// no OpenGL 4.5 core context can be had (no display, no EGL, old driver).
GPU_CORE *GpuCore_Acquire(void);
void GpuCore_Release(GPU_CORE *core);

// True when a core exists or can be created; the answer is remembered.
bool GpuCore_IsAvailable(void);

// Makes the core's context current on its own surface when it is not already:
// other GL users in the process (SDL's renderer, a present) may have changed it.
void GpuCore_Enter(GPU_CORE *core);

// Device calls run on the thread that created the core (the main thread). A
// call from any other thread is a programming error and ends the process.
void GpuCore_CheckThread(const GPU_CORE *core);

// The shared 60 Hz vertical-blank clock: waits for its next tick, or returns
// at once when DERAV_PLATFORM_NO_VSYNC=1.
void GpuCore_WaitForVBlank(void);
bool GpuCore_VSyncDisabled(void);
