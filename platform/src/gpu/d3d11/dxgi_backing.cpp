// Back buffers drawn straight into their window (see D3D11_WINDOW_BACKING).
// The window's framebuffer has its origin at the lower left; the texture's
// rows run top first, so every copy between the two mirrors the rows.
#include <SDL.h>

#include "gpu/d3d11/d3d11_objects.h"
#include "user/sdl_window_map.h"

int g_D3D11BackingsInWindow = 0;

namespace {

void Backing_SetContent(D3D11_WINDOW_BACKING *b, int content) {
    if (b->Content == content) return;
    if (b->Content == D3D11_BACKING_WINDOW) g_D3D11BackingsInWindow--;
    if (content == D3D11_BACKING_WINDOW) g_D3D11BackingsInWindow++;
    b->Content = content;
}

GLuint Backing_TextureFbo(D3D11_RESOURCE *res) {
    D3D11_WINDOW_BACKING *b = res->Backing;
    if (!b->TextureFbo) {
        glCreateFramebuffers(1, &b->TextureFbo);
        glNamedFramebufferTexture(b->TextureFbo, GL_COLOR_ATTACHMENT0, res->Name, 0);
        glNamedFramebufferReadBuffer(b->TextureFbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(b->TextureFbo, GL_COLOR_ATTACHMENT0);
    }
    return b->TextureFbo;
}

// Copies between the texture and the window's framebuffer (current surface).
void Backing_Blit(GPU_CORE *core, D3D11_RESOURCE *res, bool toWindow) {
    GLint w = (GLint)res->Width, h = (GLint)res->Height;
    GpuCore_BindWindowFramebuffer(core);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (toWindow && res->StorageDeferred) {
        // A texture never used yet holds black: the window is made so
        // without giving the texture its storage.
        const GLfloat black[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(0, GL_COLOR, 0, black);
        return;
    }
    GLuint fbo = Backing_TextureFbo(res);
    if (toWindow)
        glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        glBlitNamedFramebuffer(0, fbo, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

SDL_Window *Backing_Window(const D3D11_WINDOW_BACKING *b) {
    return b->Owner ? Platform_GetSDLWindow(b->Owner) : nullptr;
}

} // namespace

void D3D11_Backing_ToTexture(GPU_CORE *core, D3D11_RESOURCE *res) {
    D3D11_WINDOW_BACKING *b = res ? res->Backing : nullptr;
    if (!b || b->Content != D3D11_BACKING_WINDOW) return;
    // A window that is gone took its picture with it; the texture keeps
    // what it held before.
    D3D11_SettleStorage(res);
    SDL_Window *window = Backing_Window(b);
    if (window && GpuCore_EnterWindow(core, window)) Backing_Blit(core, res, false);
    Backing_SetContent(b, D3D11_BACKING_TEXTURE);
}

bool D3D11_Backing_ReadWindow(GPU_CORE *core, D3D11_RESOURCE *res, UINT left, UINT top, UINT width,
                              UINT height, GLenum format, GLenum type, uint8_t *dst) {
    D3D11_WINDOW_BACKING *b = res ? res->Backing : nullptr;
    if (!b || b->Content != D3D11_BACKING_WINDOW || width == 0 || height == 0) return false;
    SDL_Window *window = Backing_Window(b);
    if (!window || !GpuCore_EnterWindow(core, window)) return false;
    // Read where it lies, rather than moving the whole picture into the
    // texture (a full-screen copy, and another one back at the next draw or
    // present) for a few rows.
    GpuCore_BindWindowFramebuffer(core);
    const size_t row = (size_t)GpuFormat_RowPitch(res->Format, width);
    glReadPixels((GLint)left, (GLint)(res->Height - top - height), (GLsizei)width, (GLsizei)height, format,
                 type, dst);
    GpuCore_MirrorRows(dst, row, row, height);
    return true;
}

void D3D11_Backing_Overwritten(D3D11_RESOURCE *res) {
    if (res && res->Backing) Backing_SetContent(res->Backing, D3D11_BACKING_TEXTURE);
}

bool D3D11_Backing_EnterWindow(GPU_CORE *core, D3D11_RESOURCE *res, bool overwrite) {
    D3D11_WINDOW_BACKING *b = res->Backing;
    SDL_Window *window = b && res->SampleCount == 1 ? Backing_Window(b) : nullptr;
    if (!window) return false;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) return false;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if ((UINT)w != res->Width || (UINT)h != res->Height) return false;
    if (!GpuCore_EnterWindow(core, window)) return false;
    if (b->WindowAlphaBits < 0) {
        GLint bits = 0;
        glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                                   &bits);
        GLint red = 0;
        glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
        // Only a window that keeps 8 bits of every channel holds the picture exactly.
        b->WindowAlphaBits = red == 8 ? bits : 0;
    }
    if (b->WindowAlphaBits < 8) return false;
    if (b->Content == D3D11_BACKING_TEXTURE && !overwrite) Backing_Blit(core, res, true);
    Backing_SetContent(b, D3D11_BACKING_WINDOW);
    return true;
}

void D3D11_Backing_Detach(D3D11_RESOURCE *res) {
    D3D11_WINDOW_BACKING *b = res ? res->Backing : nullptr;
    if (!b) return;
    Backing_SetContent(b, D3D11_BACKING_TEXTURE);
    if (b->TextureFbo) glDeleteFramebuffers(1, &b->TextureFbo);
    b->TextureFbo = 0;
    res->Backing = nullptr;
}

void D3D11_Backing_Presented(D3D11_RESOURCE *res) {
    // A discarding swap leaves the window's buffer undefined; the texture
    // keeps whatever it last held, which the platform allows too.
    if (res && res->Backing && res->Backing->Content == D3D11_BACKING_WINDOW)
        Backing_SetContent(res->Backing, D3D11_BACKING_DISCARDED);
}
