// The common Z buffer and the brightest-colour volume texture.
#include "d3d9/d3d9_common_objects.h"

#include "core/log.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_setup.h"
#include "graphics/common/graphics_common.h"
#include "graphics/graphics.h"

// The one shared instance: the Z buffer, its chosen size and depth, the user overrides read here,
// and the brightness texture.
D3D9_COMMON_OBJECTS D3D9COMMON;

namespace {

// Rounds up to a power of two: 800 gives 1024, 1024 stays 1024, and 0 or a negative value gives 1.
int SmallestPowerOfTwo(int atLeast) {
    int size = 1;
    while (size < atLeast)
        size <<= 1;
    return size;
}

} // namespace

int Graphics_D3D9_CreateZBuffer(void) {
    if (!Direct3DDevice9_IsValid()) return -1;
    // Releasing any earlier Z buffer first lets repeated calls replace it instead of holding two.
    if (D3D9COMMON.ZBuffer) Direct3D9_ObjectRelease(D3D9COMMON.ZBuffer);
    D3D9COMMON.ZBuffer = nullptr;
    Log_WriteUTF16(u"Ｚバッファを作成します.... ");
    // The user size is used only when its flag is set and both sides are nonzero. Otherwise each
    // screen side is rounded up on its own, so 1280x720 gives 2048x1024.
    if (D3D9COMMON.UserZBufferSize && D3D9COMMON.UserZBufferWidth != 0 && D3D9COMMON.UserZBufferHeight != 0) {
        D3D9COMMON.ZBufferWidth = D3D9COMMON.UserZBufferWidth;
        D3D9COMMON.ZBufferHeight = D3D9COMMON.UserZBufferHeight;
    } else {
        D3D9COMMON.ZBufferWidth = SmallestPowerOfTwo(GRAPHICS.ScreenWidth);
        D3D9COMMON.ZBufferHeight = SmallestPowerOfTwo(GRAPHICS.ScreenHeight);
    }
    D3DFORMAT format;
    if (D3D9COMMON.UserZBufferBitDepthSet && D3D9COMMON.UserZBufferBitDepth != 0) {
        D3D9COMMON.ZBufferBitDepth = D3D9COMMON.UserZBufferBitDepth;
        // A requested depth of 24 picks slot 1 and 32 picks slot 2. Any other request, such as 16,
        // picks slot 0 but is still recorded as asked. With no request the depth is recorded as 16
        // and slot 0 is used.
        format = D3D9COMMON.ZBufferBitDepth == 24   ? D3D9INFO.ZBufferFormat[1]
                 : D3D9COMMON.ZBufferBitDepth == 32 ? D3D9INFO.ZBufferFormat[2]
                                                    : D3D9INFO.ZBufferFormat[0];
    } else {
        D3D9COMMON.ZBufferBitDepth = 16;
        format = D3D9INFO.ZBufferFormat[0];
    }
    // A slot whose format was left unknown falls back to D16.
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_D16;
    // The multisample type and quality come from the device settings. TRUE is the discard flag.
    if (D3D9DEV.Device->CreateDepthStencilSurface(
            (UINT)D3D9COMMON.ZBufferWidth, (UINT)D3D9COMMON.ZBufferHeight, format,
            (D3DMULTISAMPLE_TYPE)D3D9DEV.MultiSampleCount, (DWORD)D3D9DEV.MultiSampleQuality, TRUE,
            &D3D9COMMON.ZBuffer, nullptr) != D3D_OK) {
        D3D9COMMON.ZBuffer = nullptr;
        return Log_WriteUTF16(u"Ｚバッファの作成に失敗しました\n");
    }
    // The new buffer is bound and cleared to depth 1.0 before any draw uses it.
    Direct3DDevice9_SetDepthStencilSurface(D3D9COMMON.ZBuffer);
    Direct3DDevice9_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Log_WriteUTF16(u"成功\n");
    return 0;
}

int Graphics_D3D9_CreateMaxBrightnessVolumeTexture(void) {
    if (!Direct3DDevice9_IsValid()) return -1;
    IDirect3DDevice9 *device = D3D9DEV.Device;
    IDirect3DVolumeTexture9 *source = nullptr;
    const char16_t *failure = nullptr;
    D3DLOCKED_BOX box;
    const D3DBOX whole = {0, 0, 128, 128, 0, 128};
    // A default-pool texture cannot be locked, so a system-memory twin is filled and then copied
    // across with UpdateTexture.
    if (device->CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                    &D3D9COMMON.MaxBrightnessTexture, nullptr) != D3D_OK) {
        D3D9COMMON.MaxBrightnessTexture = nullptr;
        failure =
            u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n";
    } else if (device->CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                           nullptr) != D3D_OK) {
        source = nullptr;
        failure = u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗"
                  u"しました\n";
    } else if (source->LockBox(0, &box, &whole, 0) != D3D_OK) {
        failure = u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失"
                  u"敗しました\n";
    }
    // One cleanup path covers all three failures: it releases whichever of the two textures exists
    // and clears the shared pointer.
    if (failure) {
        if (source) source->Release();
        if (D3D9COMMON.MaxBrightnessTexture) D3D9COMMON.MaxBrightnessTexture->Release();
        D3D9COMMON.MaxBrightnessTexture = nullptr;
        return Log_WriteUTF16(failure);
    }
    for (int z = 0; z < 128; z++)
        for (int y = 0; y < 128; y++) {
            uint8_t *row =
                static_cast<uint8_t *>(box.pBits) + (size_t)z * box.SlicePitch + (size_t)y * box.RowPitch;
            for (int x = 0; x < 128; x++) {
                uint8_t *texel = row + x * 4;
                uint8_t r = 255, g = 255, b = 255;
                // The darkest corner has no hue to brighten: white.
                if (!(x < 8 && y < 8 && z < 8))
                    Graphics_RGBToMaxBrightnessRGB(x * 2, y * 2, z * 2, &r, &g, &b);
                // X8R8G8B8 lies in memory as blue, green, red, then the unused byte, which is set
                // to 255.
                texel[0] = b;
                texel[1] = g;
                texel[2] = r;
                texel[3] = 255;
            }
        }
    source->UnlockBox(0);
    // Copies the filled system-memory texture into the default-pool one that draws sample. After
    // this the source copy is no longer needed.
    device->UpdateTexture(source, D3D9COMMON.MaxBrightnessTexture);
    source->Release();
    return 0;
}

void Graphics_D3D9_ReleaseCommonObjects(void) {
    // Both objects are released and their pointers cleared, so a later create call starts from
    // nothing.
    if (D3D9COMMON.ZBuffer) Direct3D9_ObjectRelease(D3D9COMMON.ZBuffer);
    D3D9COMMON.ZBuffer = nullptr;
    if (D3D9COMMON.MaxBrightnessTexture) Direct3D9_ObjectRelease(D3D9COMMON.MaxBrightnessTexture);
    D3D9COMMON.MaxBrightnessTexture = nullptr;
}
