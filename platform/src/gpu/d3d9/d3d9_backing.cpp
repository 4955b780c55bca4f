// The back buffer drawn straight into its window. A windowed device's back
// buffer lives in two places: its texture, and the window's own framebuffer
// 0, into which draws and clears go whenever the back buffer is the target
// without a depth or stencil buffer attached, the window's drawable is of
// the back buffer's size, and the window keeps 8 bits of red, green, blue and
// alpha (so that it holds exactly what the texture would hold). Present of
// the whole picture into the whole window is then a swap without a copy: on
// a driver that draws on the processor that copy was, beside the drawing, the
// largest cost of a 2D frame. Every other use of the back buffer reads the
// picture where it lies (a few rows, a copy of the same size out of it) or
// brings it back into the texture first with one copy.
// The window's rows go bottom up and the texture's top first: every copy
// between the two mirrors the rows, and draws into the window mirror their
// viewport, scissor and clear rectangles and put the clip-space origin at the
// lower left, so that pictures and rasterisation are those of the texture.
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "gpu/d3d9/d3d9_objects.h"
#include "gpu/d3d9_hooks.h"
#include "user/sdl_window_map.h"

namespace {

std::atomic<bool> g_windowDrawingAllowed{true};
std::atomic<bool> g_swapsLosePicture{false};
std::atomic<void (*)(HWND)> g_presentWatcher{nullptr};

// The window's first row from the top, as 8-bit BGRA, with the context on
// the window and its framebuffer bound.
std::vector<uint8_t> ReadTopRow(int width, int height) {
    std::vector<uint8_t> row((size_t)width * 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, height - 1, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, row.data());
    return row;
}

} // namespace

void D3D9_SetWindowDrawingAllowed(bool allowed) {
    g_windowDrawingAllowed = allowed;
}

void D3D9_SetSwapsLoseWindowPicture(bool lose) {
    g_swapsLosePicture = lose;
}

void D3D9_SetPresentWatcher(void (*watcher)(HWND window)) {
    g_presentWatcher = watcher;
}

void D3D9_TellPresentWatcher(HWND window) {
    if (void (*watcher)(HWND) = g_presentWatcher.load()) watcher(window);
}

int D3D9_BackBufferPlace(IDirect3DDevice9 *device) {
    return device ? static_cast<D3D9Device *>(device)->BackingState() : -1;
}

int D3D9_WindowSwapsKeepPicture(IDirect3DDevice9 *device) {
    return device ? static_cast<D3D9Device *>(device)->SwapKeepsPicture() : -1;
}

// Copies the whole picture between the texture and the window's framebuffer;
// the context is current on the window.
void D3D9Device::BlitBackBuffer(bool toWindow) {
    const GLint w = (GLint)BackBuffer->Width, h = (GLint)BackBuffer->Height;
    GpuCore_BindWindowFramebuffer(Core);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLuint fbo = m_copyFbo[toWindow ? 0 : 1];
    BackBuffer->Attach(fbo, GL_COLOR_ATTACHMENT0);
    if (toWindow) {
        glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        // A window resized since keeps its buffer's old rows at the origin
        // of its framebuffer (the lower left), as the drivers here keep them.
        glBlitNamedFramebuffer(0, fbo, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    m_targetsDirty = true;
}

// A copy of the same size between a surface and the picture in the window
// (its framebuffer bound by the caller's entry), the window's rows mirrored.
void D3D9Device::CopyWithWindow(D3D9Surface *surface, const RECT &inSurface, const RECT &inWindow,
                                bool intoWindow) {
    GpuCore_BindWindowFramebuffer(Core);
    const GLuint fbo = m_copyFbo[intoWindow ? 0 : 1];
    surface->Attach(fbo, GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const LONG h = (LONG)BackBuffer->Height;
    const RECT &s = inSurface, &w = inWindow;
    if (intoWindow)
        glBlitNamedFramebuffer(fbo, 0, s.left, s.top, s.right, s.bottom, w.left, h - w.top, w.right,
                               h - w.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitNamedFramebuffer(0, fbo, w.left, h - w.top, w.right, h - w.bottom, s.left, s.top, s.right,
                               s.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    m_targetsDirty = true;
}

void D3D9Device::SwapWindow(SDL_Window *window) {
    SDL_GL_SwapWindow(window);
    if (g_swapsLosePicture) {
        // As a window system that keeps nothing over a swap.
        GpuCore_BindWindowFramebuffer(Core);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const float odd[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        glClearNamedFramebufferfv(0, GL_COLOR, 0, odd);
    }
}

bool D3D9Device::BackBufferInWindow(bool overwrite) {
    if (!g_windowDrawingAllowed || !BackBuffer || BackBuffer->Format->Internal != GL_RGBA8) return false;
    SDL_Window *window = Platform_GetSDLWindow(Params.hDeviceWindow);
    if (!window || (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) return false;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if ((UINT)w != BackBuffer->Width || (UINT)h != BackBuffer->Height) return false;
    if (!GpuCore_EnterWindow(Core, window)) return false;
    if (window != m_askedWindow) {
        m_askedWindow = window;
        GpuCore_BindWindowFramebuffer(Core);
        GLint bits[4] = {0, 0, 0, 0};
        const GLenum channels[4] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                                    GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,
                                    GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
        for (int i = 0; i < 4; i++)
            glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, channels[i], &bits[i]);
        m_windowHoldsPicture = bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && bits[3] == 8;
        m_targetsDirty = true;
    }
    if (!m_windowHoldsPicture) return false;
    if (m_backing == BACKING_TEXTURE && !overwrite) BlitBackBuffer(true);
    m_backing = BACKING_WINDOW;
    return true;
}

void D3D9Device::BackBufferToTexture() {
    if (m_backing == BACKING_WINDOW) {
        // A window that is gone took its picture with it; the texture keeps
        // what it held before.
        SDL_Window *window = Platform_GetSDLWindow(Params.hDeviceWindow);
        if (window && GpuCore_EnterWindow(Core, window)) BlitBackBuffer(false);
    }
    m_backing = BACKING_TEXTURE;
}

bool D3D9Device::ReadBackBufferInWindow(const RECT &r, uint8_t *dest, UINT pitch) {
    if (m_backing != BACKING_WINDOW) return false;
    SDL_Window *window = Platform_GetSDLWindow(Params.hDeviceWindow);
    if (!window || !GpuCore_EnterWindow(Core, window)) return false;
    // Read where it lies, rather than moving the whole picture into the
    // texture (a full-screen copy, and another back at the next draw) for
    // a few rows.
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    const D3D9_FORMAT *f = BackBuffer->Format;
    GpuCore_BindWindowFramebuffer(Core);
    glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(pitch / f->UnitBytes));
    glReadPixels(r.left, (GLint)BackBuffer->Height - r.bottom, w, h, f->PixelFormat, f->PixelType, dest);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    GpuCore_MirrorRows(dest, (size_t)w * f->UnitBytes, pitch, (unsigned)h);
    m_targetsDirty = true;
    return true;
}

// After a swap the window's back buffer is undefined in general. Some window
// systems keep it (Mesa's software path on X, the pbuffer of SDL's offscreen
// driver), others exchange buffers or clear them. With D3DSWAPEFFECT_COPY the
// back buffer must still hold the presented picture, so a picture stays in
// the window over a swap only once a probe proved that this window, at this
// size, keeps it: the top row of the picture, with the lowest bit of its first
// blue byte turned over (a mark no earlier frame holds, unseen on screen), is
// read before and after a swap. Until then, and where it failed, the picture
// moves into the texture before the swap. Other swap effects leave the back
// buffer undefined: the texture keeps what it last held.
void D3D9Device::SwapWindowPicture(SDL_Window *window) {
    const int w = (int)BackBuffer->Width, h = (int)BackBuffer->Height;
    const bool copy = Params.SwapEffect == D3DSWAPEFFECT_COPY;
    if (m_probedWindow != window || m_probedWidth != w || m_probedHeight != h) {
        m_probedWindow = window;
        m_probedWidth = w;
        m_probedHeight = h;
        m_swapKeeps = -1;
    }
    const bool probe = copy && m_swapKeeps < 0;
    std::vector<uint8_t> marked;
    if (copy && m_swapKeeps != 1) {
        BlitBackBuffer(false);
        m_backing = BACKING_TEXTURE;
        if (probe) {
            marked = ReadTopRow(w, h);
            marked[0] ^= 1;
            const float mark[4] = {marked[2] / 255.0f, marked[1] / 255.0f, marked[0] / 255.0f,
                                   marked[3] / 255.0f};
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, h - 1, 1, 1);
            glClearNamedFramebufferfv(0, GL_COLOR, 0, mark);
            glDisable(GL_SCISSOR_TEST);
        }
    }
    SwapWindow(window);
    if (probe) m_swapKeeps = ReadTopRow(w, h) == marked ? 1 : 0;
    if (m_backing == BACKING_WINDOW && !copy) m_backing = BACKING_DISCARDED;
}
