#include "gpu/gl/gpu_kept_picture.h"

#include <SDL.h>

#include <cstring>

#include "user/sdl_window_map.h"

namespace {

void GpuKept_Show(void *owner) {
    GPU_KEPT_PICTURE *kept = static_cast<GPU_KEPT_PICTURE *>(owner);
    // The window is found by its handle at each use: one that is gone shows nothing.
    SDL_Window *window = Platform_GetSDLWindow(kept->Window);
    if (!window || !kept->Framebuffer) return;
    GpuCore_Enter(kept->Core);
    if (kept->BeforeShow) kept->BeforeShow(kept->Context);
    if (GpuCore_EnterWindow(kept->Core, window)) {
        GpuCore_BindWindowFramebuffer(kept->Core);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Mirrored back, as it was kept (see GpuKept_Keep).
        glBlitNamedFramebuffer(kept->Framebuffer, 0, 0, 0, kept->Width, kept->Height, 0, kept->Height,
                               kept->Width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }
    GpuCore_Enter(kept->Core);
}

} // namespace

bool GpuKept_WindowsCanBeUncovered(void) {
    // Video drivers without a window system (no server, no other windows)
    // never take a window's picture away, and never ask for it again.
    const char *driver = SDL_GetCurrentVideoDriver();
    return !driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

void GpuKept_Keep(GPU_KEPT_PICTURE *kept, SDL_Window *window) {
    // The copy costs a full-size copy every frame and the picture's memory:
    // it is made only where a repaint can be asked for.
    if (!GpuKept_WindowsCanBeUncovered()) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    if (!kept->Texture || w != kept->Width || h != kept->Height) {
        if (kept->Framebuffer) glDeleteFramebuffers(1, &kept->Framebuffer);
        if (kept->Texture) glDeleteTextures(1, &kept->Texture);
        glCreateTextures(GL_TEXTURE_2D, 1, &kept->Texture);
        // Allocated with an unsized format and blue-first pixels (the only
        // way GL lets the driver choose the order), the texture takes the
        // window's own layout.
        GLint bound = 0; // the unit's binding belongs to the device's draw state
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, kept->Texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTextureParameteri(kept->Texture, GL_TEXTURE_BASE_LEVEL, 0);
        glTextureParameteri(kept->Texture, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        glCreateFramebuffers(1, &kept->Framebuffer);
        glNamedFramebufferTexture(kept->Framebuffer, GL_COLOR_ATTACHMENT0, kept->Texture, 0);
        kept->Width = w;
        kept->Height = h;
    }
    GpuCore_BindWindowFramebuffer(kept->Core);
    glDisable(GL_SCISSOR_TEST);
    // Kept mirrored: the driver holds a window's rows top first and a
    // texture's bottom first, so that with the same layout on both sides a
    // mirrored copy is a plain copy of memory for it. Any other is drawn
    // through a shader compiled for it, with a frame's working buffers of
    // its own held for good (over 1 MB), and a full pass every frame.
    glBlitNamedFramebuffer(0, kept->Framebuffer, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Again at every keep: whatever showed in the window since (another
    // device, a software picture) registered itself in our place.
    Platform_SetWindowRepaint(kept->Window, &GpuKept_Show, kept);
}

void GpuKept_Release(GPU_KEPT_PICTURE *kept) {
    Platform_SetWindowRepaint(kept->Window, nullptr, kept);
    if (kept->Framebuffer) glDeleteFramebuffers(1, &kept->Framebuffer);
    if (kept->Texture) glDeleteTextures(1, &kept->Texture);
    kept->Framebuffer = kept->Texture = 0;
    kept->Width = kept->Height = 0;
}
