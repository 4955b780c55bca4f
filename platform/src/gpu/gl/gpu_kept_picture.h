// The last picture a device showed in a window, kept on the device: an X
// server that keeps nothing of a covered window asks it to repaint what was
// uncovered, and a program that is paused, or stopped in a message box
// half-way through its next frame, draws nothing then. Every GL face keeps
// its windows' pictures this way and registers the record as the window's
// repaint (Platform_SetWindowRepaint).
#pragma once

#include "gpu/gl/gpu_core.h"
#include "win/windef.h"

struct GPU_KEPT_PICTURE {
    GPU_CORE *Core = nullptr;
    HWND Window = nullptr;
    GLuint Texture = 0, Framebuffer = 0;
    int Width = 0, Height = 0;
    // Run before the kept picture goes into the window, for a face whose
    // frame under way may live in the window's framebuffer (it moves out).
    void (*BeforeShow)(void *context) = nullptr;
    void *Context = nullptr;
};

// Copies the window's framebuffer, which holds the picture about to be
// swapped in, into the record, and registers the record for the window (only
// where GpuKept_WindowsCanBeUncovered). The context is current on the window.
void GpuKept_Keep(GPU_KEPT_PICTURE *kept, SDL_Window *window);
// Whether the video driver has a window system that can cover a window and
// ask for its picture again; without one nothing is kept.
bool GpuKept_WindowsCanBeUncovered(void);
// Withdraws the registration and frees the copy; the record can keep again.
void GpuKept_Release(GPU_KEPT_PICTURE *kept);
