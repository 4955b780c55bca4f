// Graph textures on Direct3D 9: one texture (or cube texture) per tile with
// the level-0 surface of each face, a render target of its own for a
// multisampled drawable graph, a depth surface where the graph needs one,
// and the transfer of base images into them through system memory.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/async_load.h"
#include "core/log.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "graphics/common/graphics_alpha_map.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "graphics/graphics_hardware.h"
#include "image/baseimage.h"
#include "system/system_startup.h"
#include "core/thread.h"

namespace {

// Direct3D formats a graph's format descriptor may name by number (1-22).
const D3DFORMAT USER_FORMATS[23] = {
    D3DFMT_UNKNOWN,     D3DFMT_R8G8B8,       D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,    D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,     D3DFMT_R3G3B2,   D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,    D3DFMT_A2B10G10R10,  D3DFMT_G16R16,       D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
    D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_R16F,         D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,        D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F};

// Gives the Direct3D 9 record kept in the tile's texture slot; it is null for a tile that has no
// record, so callers test it before using it.
D3D9_GRAPH_TEXTURE *Record(GRAPH_ORIG_TILE &tile) {
    return static_cast<D3D9_GRAPH_TEXTURE *>(tile.Texture.D3D9);
}

// Hands the object to the asynchronous release and always clears the caller's pointer. Releasing
// twice is harmless, and a later create sees the slot as empty.
template <class T> void Release(T *&object) {
    if (object) Direct3D9_ObjectRelease_ASync(object, 0);
    object = nullptr;
}

// The index is the DXT kind minus one, so DXT_FORMATS[kind - 1] is the format of kind 1-5.
const D3DFORMAT DXT_FORMATS[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

// The DXT kind (1-5) of a Direct3D format, 0 for any other.
int DXTKind(D3DFORMAT format) {
    for (int k = 0; k < 5; k++)
        if (DXT_FORMATS[k] == format) return k + 1;
    return 0;
}

// Bytes of one 4 x 4 block of a DXT picture, 0 for a plain one.
int BlockBytes(const BASEIMAGE &image) {
    const int kind = image.ColorData.Kind;
    return kind == 1 ? 8 : kind >= 2 && kind <= 5 ? 16 : 0;
}

// Bytes of one level of a picture: DXT levels in whole blocks, the first
// level of a plain picture by its pitch, further levels packed.
size_t LevelBytes(const BASEIMAGE &image, int level, int w, int h) {
    // A block picture is counted in whole 4 x 4 blocks, rounded up. For example, a 10 x 6 DXT1
    // level takes 3 x 2 blocks of 8 bytes, which is 48 bytes.
    if (const int block = BlockBytes(image)) return (size_t)((w + 3) / 4) * ((h + 3) / 4) * block;
    // Level 0 of a plain picture is measured by its pitch, so any row padding is included. Every
    // later level counts only PixelByte * w * h bytes, with no padding.
    return level == 0 ? (size_t)image.Pitch * image.Height : (size_t)image.ColorData.PixelByte * w * h;
}

// Bytes of one face of a picture: every level of a face lies before the next face.
size_t FaceBytes(const BASEIMAGE &image) {
    size_t bytes = 0;
    int w = image.Width, h = image.Height;
    // A MipMapCount of 0 or 1 both mean a single level.
    const int levels = image.MipMapCount > 1 ? image.MipMapCount : 1;
    for (int level = 0; level < levels; level++) {
        bytes += LevelBytes(image, level, w, h);
        // Each halving stops at 1, so a 5 x 1 picture goes 5x1, 2x1, 1x1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bytes;
}

// Where a level of one face of a picture starts, and its row pitch.
const uint8_t *LevelData(const BASEIMAGE &image, size_t faceBytes, int face, int level, int *pitch) {
    // Faces lie one after another, each faceBytes long. The level is then found by walking past
    // the sizes of the levels before it.
    const uint8_t *data = (const uint8_t *)image.GraphData + (size_t)face * faceBytes;
    int w = image.Width, h = image.Height;
    for (int l = 0; l < level; l++) {
        data += LevelBytes(image, l, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // The pitch matches LevelBytes. It is the bytes of one row of blocks for DXT, the picture's
    // own pitch on level 0, and packed rows on later levels.
    const int block = BlockBytes(image);
    *pitch = block ? (w + 3) / 4 * block : level == 0 ? image.Pitch : w * image.ColorData.PixelByte;
    return data;
}

// One transfer's sources. It holds the colour picture and the optional alpha picture, the byte
// length of one face of each as FaceBytes gives it, and the flags and colour passed on to
// ConvertPixelFormatBlt.
struct TRANSFER {
    const BASEIMAGE *Color, *Alpha;
    size_t ColorFace, AlphaFace;
    int RedToAlpha, TransFlag;
    uint32_t TransColor;
};

// The picture's rectangle of one level of one face converted to the given
// layout at (x, y) of the locked pixels.
void Convert(const TRANSFER &t, int face, int level, const RECT &part, void *bits, int pitch,
             const COLORDATA *layout, int x, int y) {
    int colorPitch = 0, alphaPitch = 0;
    const uint8_t *color = LevelData(*t.Color, t.ColorFace, face, level, &colorPitch);
    const uint8_t *alpha = t.Alpha ? LevelData(*t.Alpha, t.AlphaFace, face, level, &alphaPitch) : nullptr;
    // The alpha plane and its layout are passed only when an alpha picture exists. The destination
    // point (x, y) is relative to bits, and the remaining arguments are fixed at 0.
    ConvertPixelFormatBlt(bits, pitch, layout, color, colorPitch, &t.Color->ColorData, alpha, alphaPitch,
                          t.Alpha ? &t.Alpha->ColorData : nullptr, x, y, &part, 0, t.TransFlag, t.TransColor,
                          0, 0, t.RedToAlpha, 0, 0);
}

// This cast is not checked. The caller's cube flag must match how the texture was created.
IDirect3DTexture9 *Plain(IDirect3DBaseTexture9 *texture) {
    return static_cast<IDirect3DTexture9 *>(texture);
}
IDirect3DCubeTexture9 *Cube(IDirect3DBaseTexture9 *texture) {
    return static_cast<IDirect3DCubeTexture9 *>(texture);
}

// For a plain texture the face is ignored. A null rect locks the whole level; otherwise only rect
// is locked, and pBits points at its top-left corner.
HRESULT LockLevel(IDirect3DBaseTexture9 *texture, bool cube, int face, UINT level, D3DLOCKED_RECT *locked,
                  const RECT *rect) {
    return cube ? Cube(texture)->LockRect((D3DCUBEMAP_FACES)face, level, locked, rect, 0)
                : Plain(texture)->LockRect(level, locked, rect, 0);
}
void UnlockLevel(IDirect3DBaseTexture9 *texture, bool cube, int face, UINT level) {
    if (cube)
        Cube(texture)->UnlockRect((D3DCUBEMAP_FACES)face, level);
    else
        Plain(texture)->UnlockRect(level);
}

// Level 0 converted into a locked texture. Further levels come from the
// picture's own when it brings every one for the whole texture, else they
// are halved from the first (formats the halving cannot average keep their
// first level only). The converted pixels are measured for the alpha map of
// the texture they go to (measured, which may be the locked one).
int ConvertIntoTexture(const TRANSFER &t, IDirect3DBaseTexture9 *texture, bool cube, int faces,
                       const RECT &part, int x, int y, const COLORDATA *layout, bool whole,
                       const void *measured) {
    // A transfer of part of a texture writes level 0 only. Further levels are considered only when
    // the whole texture is written.
    const UINT levels = whole ? texture->GetLevelCount() : 1;
    const int pw = part.right - part.left, ph = part.bottom - part.top;
    // The picture's own levels are used only when the part is the whole picture from (0, 0), and
    // both colour and alpha bring at least as many levels as the texture has.
    const bool own = levels > 1 && part.left == 0 && part.top == 0 && t.Color->Width == pw &&
                     t.Color->Height == ph && t.Color->MipMapCount >= (int)levels &&
                     (!t.Alpha || t.Alpha->MipMapCount >= (int)levels);
    // Halving is limited to layouts with ChannelNum 0 and 2- or 4-byte pixels. Otherwise, with own
    // false, only level 0 is written.
    const bool halve =
        levels > 1 && !own && layout->ChannelNum == 0 && (layout->PixelByte == 2 || layout->PixelByte == 4);
    for (int face = 0; face < faces; face++) {
        D3DLOCKED_RECT from;
        const RECT area = {x, y, x + pw, y + ph};
        // When only a part is written, the lock covers the destination area, so Convert writes at
        // (0, 0) of the locked bits. A failed lock returns -1 and leaves the faces before it
        // written.
        if (FAILED(LockLevel(texture, cube, face, 0, &from, whole ? nullptr : &area))) return -1;
        Convert(t, face, 0, part, from.pBits, from.Pitch, layout, 0, 0);
        // Only face 0 is measured for the alpha map, using the pixels just converted.
        if (face == 0)
            Graphics_AlphaMap_Written(measured, x, y, x + pw, y + ph, from.pBits, (size_t)from.Pitch);
        // With the picture's own levels, level 0 is released at once. Each further level is then
        // locked and converted on its own from the matching level of the picture.
        if (own) {
            UnlockLevel(texture, cube, face, 0);
            int w = pw, h = ph;
            for (UINT level = 1; level < levels; level++) {
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
                D3DLOCKED_RECT to;
                if (FAILED(LockLevel(texture, cube, face, level, &to, nullptr))) return -1;
                // Level l of the picture is read at its own halved size. For example, with a 64 x
                // 32 picture, level 2 reads RECT{0, 0, 16, 8}.
                Convert(t, face, (int)level, RECT{0, 0, w, h}, to.pBits, to.Pitch, layout, 0, 0);
                UnlockLevel(texture, cube, face, level);
            }
            continue;
        }
        // locked names the level still held as the halving source. Each step writes the next level
        // from it, then unlocks it and keeps the new level as the source.
        UINT locked = 0;
        int w = pw, h = ph;
        for (UINT level = 1; halve && level < levels; level++) {
            D3DLOCKED_RECT to;
            // If a level cannot be locked, halving stops; that level and the ones after it keep
            // what they held. The level still locked is released after the loop.
            if (FAILED(LockLevel(texture, cube, face, level, &to, nullptr))) break;
            // w x h is the size of the source level. The next level receives the halved result, so
            // both sizes are halved only after the copy.
            GraphHalfScaleBlt(layout, to.pBits, to.Pitch, from.pBits, from.Pitch, 0, 0, 0, 0, w, h);
            UnlockLevel(texture, cube, face, locked);
            from = to;
            locked = level;
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        // This releases the last level held: level 0 when no halving ran, otherwise the deepest
        // level written.
        UnlockLevel(texture, cube, face, locked);
    }
    return 0;
}

// Rows of 4 x 4 blocks of a level of width x height texels into locked texels.
void CopyBlocks(const uint8_t *from, int fromPitch, const D3DLOCKED_RECT &to, int width, int height,
                int blockBytes) {
    // These are the bytes of one row of blocks. For example, a 10-texel-wide DXT5 level has 3
    // blocks of 16 bytes per row, which is 48 bytes. Each row lands at the locked pitch.
    const size_t row = (size_t)((width + 3) / 4) * blockBytes;
    // The number of block rows is rounded up, so a height of 6 copies 2 rows.
    for (int y = 0; y < (height + 3) / 4; y++)
        std::memcpy((uint8_t *)to.pBits + (size_t)y * to.Pitch, from + (size_t)y * fromPitch, row);
}

// Every level both have of a DXT picture into a locked texture of its block
// format, the picture covering the texture.
int CopyBlockLevels(const BASEIMAGE &color, size_t faceBytes, IDirect3DBaseTexture9 *texture, bool cube,
                    int faces) {
    const int pictureLevels = color.MipMapCount > 1 ? color.MipMapCount : 1;
    // Only the levels both the texture and the picture have are copied; deeper texture levels keep
    // what they held.
    const int levels = std::min((int)texture->GetLevelCount(), pictureLevels);
    for (int face = 0; face < faces; face++) {
        int w = color.Width, h = color.Height;
        for (int level = 0; level < levels; level++) {
            int pitch = 0;
            const uint8_t *data = LevelData(color, faceBytes, face, level, &pitch);
            D3DLOCKED_RECT to;
            // A failed lock returns -1, leaving the faces and levels before it written.
            if (FAILED(LockLevel(texture, cube, face, (UINT)level, &to, nullptr))) return -1;
            CopyBlocks(data, pitch, to, w, h, BlockBytes(color));
            UnlockLevel(texture, cube, face, (UINT)level);
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
    }
    return 0;
}

// A pool object the transfer must have: tried again each millisecond while
// the owners of the outstanding ones may give them back, for a bounded time.
template <class ACQUIRE> int AcquireWaiting(ACQUIRE acquire) {
    // There are at most 1000 tries with a 1 ms sleep between them, so a pool that stays exhausted
    // gives up after about a second, plus the time spent processing messages.
    for (int tries = 0; tries < 1000; tries++) {
        const int index = acquire();
        if (index >= 0) return index;
        // An end request from the system stops the waiting with -1.
        if (System_GetEndRequestFlag()) return -1;
        // Only the main thread processes its messages between tries.
        if (ASyncLoad_IsMainThread()) System_ProcessMessages();
        Thread_Sleep(1);
    }
    return -1;
}

// This message is logged when a plain picture meets a DXT texture, and when a DXT part cannot be
// placed on block edges.
const char16_t DXT_PLACEMENT_MESSAGE[] =
    u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// A DXT picture into a tile holding blocks of its kind. The whole picture
// onto the whole texture goes up with every level both have; a part goes up
// as whole blocks, so it must start on a block edge in the picture and in
// the texture and end on one or at the texture's edge (one-level textures
// only). Anything else cannot be placed: the texture keeps what it held.
int PlaceBlocks(const BASEIMAGE &color, int faces, bool cube, GRAPH_ORIG_IMAGE *orig, int tileIndex,
                const RECT &textureRect, const RECT &part, bool managed) {
    const GRAPH_ORIG_TILE &tile = orig->Tiles[tileIndex];
    D3D9_GRAPH_TEXTURE *r = Record(orig->Tiles[tileIndex]);
    const int tw = tile.TextureWidth, th = tile.TextureHeight;
    const int pw = part.right - part.left, ph = part.bottom - part.top;
    // The whole picture covers the whole texture. For example, a 64 x 64 picture at (0, 0) onto a
    // 64 x 64 tile qualifies, and every level both have can be copied.
    const bool whole = textureRect.left == 0 && textureRect.top == 0 && pw == tw && ph == th &&
                       part.left == 0 && part.top == 0 && color.Width == tw && color.Height == th;
    // For example, a part at (8, 4) of 10 x 8 texels placed at x 8 in an 18-wide texture passes.
    // Its width is not a multiple of 4, but it ends at the texture's right edge.
    const bool blocks = r->Texture->GetLevelCount() == 1 && part.left % 4 == 0 && part.top % 4 == 0 &&
                        textureRect.left % 4 == 0 && textureRect.top % 4 == 0 &&
                        (pw % 4 == 0 || textureRect.right == tw) && (ph % 4 == 0 || textureRect.bottom == th);
    // The result is 0 even though nothing is written, so the caller carries on with its other
    // tiles.
    if (!whole && !blocks) {
        Log_WriteUTF16(DXT_PLACEMENT_MESSAGE);
        return 0;
    }
    const size_t faceBytes = FaceBytes(color);
    if (whole) {
        // A managed texture can be locked directly, so there is no staging step.
        if (managed) return CopyBlockLevels(color, faceBytes, r->Texture, cube, faces);
        // A default-pool texture is filled through a system-memory texture pooled for this tile,
        // and then uploaded with UpdateTexture.
        const int index =
            AcquireWaiting([&] { return Graphics_D3D9_SysMemTexture_AcquireForTile(orig, tileIndex, 0); });
        if (index < 0) return Log_WriteUTF16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        IDirect3DBaseTexture9 *staging = D3D9SYSMEM.Texture[index].Object;
        int result = CopyBlockLevels(color, faceBytes, staging, cube, faces);
        if (result == 0 && FAILED(D3D9DEV.Device->UpdateTexture(staging, r->Texture))) result = -1;
        // The staging texture goes back to the pool whatever the result was.
        Graphics_D3D9_SysMemTexture_Return(index, 0);
        return result;
    }
    const int block = BlockBytes(color);
    int staged = -1;
    if (!managed) {
        // For a part, the staging surface has the part's size and the texture's format. It is
        // reused for every face.
        staged = AcquireWaiting([&] { return Graphics_D3D9_SysMemSurface_Acquire(pw, ph, r->Format, 0); });
        if (staged < 0) return Log_WriteUTF16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    }
    int result = 0;
    for (int face = 0; face < faces && result == 0; face++) {
        int pitch = 0;
        // The picture's data is offset into its block grid. For example, a DXT1 part at (8, 4)
        // starts 1 block row times pitch plus 2 blocks of 8 bytes, which is 16 bytes, into that
        // row.
        const uint8_t *data = LevelData(color, faceBytes, face, 0, &pitch) + (size_t)(part.top / 4) * pitch +
                              (size_t)(part.left / 4) * block;
        D3DLOCKED_RECT to;
        if (managed) {
            // Only textureRect is locked, so the blocks land at its corner. A failed lock returns
            // -1 at once; no pool object is held on the managed path.
            if (FAILED(LockLevel(r->Texture, cube, face, 0, &to, &textureRect))) return -1;
            CopyBlocks(data, pitch, to, pw, ph, block);
            UnlockLevel(r->Texture, cube, face, 0);
            continue;
        }
        IDirect3DSurface9 *surface = D3D9SYSMEM.Surface[staged].Object;
        if (FAILED(surface->LockRect(&to, nullptr, 0))) {
            result = -1;
            break;
        }
        CopyBlocks(data, pitch, to, pw, ph, block);
        surface->UnlockRect();
        const RECT from = {0, 0, pw, ph};
        const POINT at = {textureRect.left, textureRect.top};
        // The part goes to level 0 of this face at textureRect's corner. A face without a surface
        // counts as a failure.
        if (!r->Surface[face] || FAILED(D3D9DEV.Device->UpdateSurface(surface, &from, r->Surface[face], &at)))
            result = -1;
    }
    // The staging surface is returned on the default-pool path, whether the transfer failed or
    // not.
    if (staged >= 0) Graphics_D3D9_SysMemSurface_Return(staged, 0);
    return result;
}

// This runs on the main thread for an asynchronous create, calling it again with async 0 so it
// does not defer a second time.
int CreateOnMain(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Graphics_D3D9_GraphTexture_Create((GRAPH_ORIG_IMAGE *)r->Arg[0], 0);
}

// The arguments are unpacked in the same order Graphics_D3D9_BltBmpOrBaseImageToGraph3 packs them,
// and the call is made with async 0.
int BltOnMain(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Graphics_D3D9_BltBmpOrBaseImageToGraph3(
        (const RECT *)r->Arg[0], (int)r->Arg[1], (int)r->Arg[2], (int)r->Arg[3], (const BASEIMAGE *)r->Arg[4],
        (const BASEIMAGE *)r->Arg[5], (int)r->Arg[6], (int)r->Arg[7], (int)r->Arg[8], 0);
}

} // namespace

// A user format number from 1 to 22 takes precedence. Otherwise the colour format indexes the
// device's format table, and an index outside the table gives D3DFMT_UNKNOWN.
D3DFORMAT Graphics_D3D9_GraphFormat(const GRAPH_ORIG_IMAGE *image) {
    if (!image) return D3DFMT_UNKNOWN;
    const int user = image->UserD3D9Format;
    if (user > 0 && user < 23) return USER_FORMATS[user];
    if (image->ColorFormat < 0 || image->ColorFormat >= D3D9_TEXTURE_FORMAT_SLOTS) return D3DFMT_UNKNOWN;
    return D3D9INFO.TextureFormat[image->ColorFormat];
}

// Only a DXT format depends on the tile.
D3DFORMAT Graphics_D3D9_TileFormat(const GRAPH_ORIG_IMAGE *image, int tile) {
    const D3DFORMAT format = Graphics_D3D9_GraphFormat(image);
    if (!image || !image->Tiles || tile < 0 || tile >= image->TileNum || !DXTKind(format)) return format;
    const GRAPH_ORIG_TILE &t = image->Tiles[tile];
    // DXT textures need sides that are multiples of 4. For example, a 6 x 4 tile does not qualify
    // and takes the format in slot 9 of the table instead.
    if (t.TextureWidth % 4 == 0 && t.TextureHeight % 4 == 0) return format;
    return D3D9INFO.TextureFormat[9];
}

int Graphics_D3D9_CheckDXTNeedsConversion(GRAPH_ORIG_IMAGE *image, int colorKind, int *colorConvert,
                                          int alphaKind, int *alphaConvert) {
    // This returns 1 when a DXT colour kind cannot go up as blocks: there is no texture
    // information, or some tile's format differs from the kind's. A tile is judged by its existing
    // texture's format, or otherwise by the format it would be created with.
    auto needs = [image](int kind) -> int {
        if (kind < 1 || kind > 5) return 0;
        if (!image || !image->FormatDesc.TextureFlag || !image->Tiles) return 1;
        for (int t = 0; t < image->TileNum; t++) {
            const D3D9_GRAPH_TEXTURE *r = Record(image->Tiles[t]);
            const D3DFORMAT format = r && r->Texture ? r->Format : Graphics_D3D9_TileFormat(image, t);
            if (format != DXT_FORMATS[kind - 1]) return 1;
        }
        return 0;
    };
    if (colorConvert) *colorConvert = needs(colorKind);
    // A DXT alpha picture is always marked for conversion, in line with the transfer, which
    // refuses any compressed alpha picture.
    if (alphaConvert) *alphaConvert = alphaKind >= 1 && alphaKind <= 5;
    // The result is always 0; the answers come back only through the pointers that were given.
    return 0;
}

// Tiles without a record are skipped. Every object of a record is released and its pointers are
// cleared, so Graphics_D3D9_GraphTexture_Create can fill the same records again.
int Graphics_D3D9_GraphTexture_Release(GRAPH_ORIG_IMAGE *image) {
    if (!image || !image->Tiles) return 0;
    for (int t = 0; t < image->TileNum; t++) {
        D3D9_GRAPH_TEXTURE *r = Record(image->Tiles[t]);
        if (!r) continue;
        // The draw settings and the cache must not keep what goes away here.
        if (r->Texture && (IDirect3DBaseTexture9 *)D3D9DRAW.Texture == r->Texture)
            Graphics_D3D9_DrawSetting_SetTexture(nullptr);
        if (r->Texture && (IDirect3DBaseTexture9 *)D3D9DRAW.BlendTexture == r->Texture)
            Graphics_D3D9_DrawSetting_SetBlendTexture(nullptr, 0, 0);
        // Nor the device: a texture made later at the same address would
        // otherwise be taken for the one still bound.
        for (int stage = 0; r->Texture && stage < D3D9_MAX_SAMPLERS; stage++)
            if (D3D9STATE.Stage[stage].Texture == r->Texture) {
                // Batched vertices may still draw with this texture, so they are drawn before it
                // is unbound.
                Graphics_Hardware_FlushVertexBatch(0);
                Direct3DDevice9_SetTexture((DWORD)stage, nullptr);
                D3D9STATE.Stage[stage].Texture = nullptr;
            }
        // Any of the 8 cached render-target slots holding one of the record's surfaces is cleared
        // before the surface is released.
        for (int i = 0; i < 8; i++)
            for (IDirect3DSurface9 *surface : r->Surface)
                if (surface && D3D9STATE.RenderTarget[i] == surface) D3D9STATE.RenderTarget[i] = nullptr;
        // The level surfaces are released before the texture they came from.
        for (IDirect3DSurface9 *&s : r->Surface)
            Release(s);
        Release(r->MultiSampleSurface);
        Release(r->DepthSurface);
        // Whoever else may still hold the texture, the graph's pictures are
        // no longer known in it.
        if (r->Texture) Graphics_AlphaMap_Released(r->Texture);
        Release(r->Texture);
    }
    return 0;
}

namespace {

// Each object is created only while its pointer is null. A repeated call therefore creates only
// what is missing; the depth surface is the exception, made again each time.
int CreateTileTextures(GRAPH_ORIG_IMAGE *image) {
    // The format table's index is checked there: a colour format of another
    // path has no slot in it.
    if (Graphics_D3D9_GraphFormat(image) == D3DFMT_UNKNOWN)
        return Log_WriteUTF16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    const bool cube = image->FormatDesc.CubeMapFlag != 0;
    const bool drawable = image->FormatDesc.DrawValidFlag != 0;
    // A Direct3D9Ex device has no managed pool, so the graph's flag is cleared for good.
    if (Direct3D9_IsExObject()) image->FormatDesc.UseManagedTextureFlag = 0;
    // Render targets go into the default pool, so a drawable graph is never managed.
    const bool managed = image->FormatDesc.UseManagedTextureFlag && !drawable;
    const UINT levels = image->MipMapCount > 1 ? (UINT)image->MipMapCount : 1u;
    IDirect3DDevice9 *device = D3D9DEV.Device;
    for (int t = 0; t < image->TileNum; t++) {
        GRAPH_ORIG_TILE &tile = image->Tiles[t];
        D3D9_GRAPH_TEXTURE *r = Record(tile);
        const UINT w = (UINT)tile.TextureWidth, h = (UINT)tile.TextureHeight;
        // A texture that already exists keeps the format it was created with.
        const D3DFORMAT format = r->Texture ? r->Format : Graphics_D3D9_TileFormat(image, t);
        if (drawable && !cube) {
            int samples = image->FormatDesc.MSSamples, quality = image->FormatDesc.MSQuality;
            // The check may adjust the sample count and quality. A count that ends at 0 means no
            // multisample surface is made.
            if (samples != 0) Direct3D9_CheckMultiSampleParam(format, &samples, &quality, 0);
            if (samples != 0 && !r->MultiSampleSurface &&
                FAILED(device->CreateRenderTarget(w, h, format, (D3DMULTISAMPLE_TYPE)samples, (DWORD)quality,
                                                  FALSE, &r->MultiSampleSurface, nullptr))) {
                r->MultiSampleSurface = nullptr;
                return Log_WriteUTF16(u"書き込み専用サーフェスの作成に失敗しました\n");
            }
            const bool screenAA = D3D9DEV.MultiSampleCount != 0;
            // A depth surface is made when the graph asks for one, or when exactly one of the
            // graph and the screen is multisampled. It uses the graph's sample settings.
            if (image->ZBufferFlag || (!screenAA && samples != 0) || (screenAA && samples == 0)) {
                Release(r->DepthSurface);
                // A depth index outside 0-2 falls back to 0.
                const int depth = image->ZBufferBitDepthIndex >= 0 && image->ZBufferBitDepthIndex <= 2
                                      ? image->ZBufferBitDepthIndex
                                      : 0;
                if (FAILED(device->CreateDepthStencilSurface(w, h, D3D9INFO.ZBufferFormat[depth],
                                                             (D3DMULTISAMPLE_TYPE)samples, (DWORD)quality,
                                                             FALSE, &r->DepthSurface, nullptr))) {
                    r->DepthSurface = nullptr;
                    return Log_WriteUTF16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                }
            } else {
                // A graph that needs no depth surface of its own drops any it held.
                Release(r->DepthSurface);
            }
        }
        if (!r->Texture) {
            const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
            const D3DPOOL pool = managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
            if (cube) {
                IDirect3DCubeTexture9 *texture = nullptr;
                // A cube texture takes the tile's width as its edge length.
                if (FAILED(device->CreateCubeTexture(w, levels, usage, format, pool, &texture, nullptr)))
                    return Log_WriteUTF16(u"キューブマップテクスチャの作成に失敗しました\n");
                // The alpha map forgets anything it knew about a texture that was earlier at this
                // address.
                Graphics_AlphaMap_Released(texture);
                r->Texture = texture;
                r->Format = format;
            } else {
                IDirect3DTexture9 *texture = nullptr;
                if (FAILED(device->CreateTexture(w, h, levels, usage, format, pool, &texture, nullptr)))
                    return Log_WriteUTF16(u"テクスチャの作成に失敗しました\n");
                // The alpha map follows one-level 8-bit pictures that are
                // never drawn into: every write into them is a transfer
                // below, or a lock that forgets what was known.
                if (levels == 1 && !drawable && format == D3DFMT_A8R8G8B8)
                    Graphics_AlphaMap_Start(texture, (int)w, (int)h, nullptr, 0);
                else
                    Graphics_AlphaMap_Released(texture);
                r->Texture = texture;
                r->Format = format;
            }
        }
        // Level 0 of each face is held in Surface[face]; a plain texture uses Surface[0] only.
        if (cube) {
            for (int face = 0; face < 6; face++)
                if (!r->Surface[face] &&
                    FAILED(
                        Cube(r->Texture)->GetCubeMapSurface((D3DCUBEMAP_FACES)face, 0, &r->Surface[face]))) {
                    r->Surface[face] = nullptr;
                    return Log_WriteUTF16(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
                }
        } else if (!r->Surface[0] && FAILED(Plain(r->Texture)->GetSurfaceLevel(0, &r->Surface[0]))) {
            r->Surface[0] = nullptr;
            return Log_WriteUTF16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
        }
        // Drawable graphs start cleared to 0 on every surface they hold, including the multisample
        // one.
        if (drawable) {
            for (IDirect3DSurface9 *s : r->Surface)
                if (s) device->ColorFill(s, nullptr, 0);
            if (r->MultiSampleSurface) device->ColorFill(r->MultiSampleSurface, nullptr, 0);
        }
    }
    return 0;
}

} // namespace

// An asynchronous request is queued to the main thread. A graph without TextureFlag needs no
// textures and succeeds with 0.
int Graphics_D3D9_GraphTexture_Create(GRAPH_ORIG_IMAGE *image, int async) {
    if (async) return ASyncLoad_CallMainThreadWith(CreateOnMain, {(uintptr_t)image});
    if (!D3D9DEV.Device || !image || !image->Tiles) return -1;
    if (!image->FormatDesc.TextureFlag) return 0;
    // A tile the device cannot make takes the tiles made before it along:
    // a graph has all its textures or none.
    if (CreateTileTextures(image) == 0) return 0;
    // The tiles made before the failure are released.
    Graphics_D3D9_GraphTexture_Release(image);
    return -1;
}

// This transfers srcRect of the picture into every tile it overlaps, clipping the rectangle to
// each one. Any failure returns -1 and leaves the tiles already written as they are.
int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const RECT *srcRect, int destX, int destY, int graph,
                                            const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage,
                                            int redToAlphaFlag, int transFlag, int useImageTiles, int async) {
    if (async)
        return ASyncLoad_CallMainThreadWith(
            BltOnMain, {(uintptr_t)srcRect, (uintptr_t)destX, (uintptr_t)destY, (uintptr_t)graph,
                        (uintptr_t)colorImage, (uintptr_t)alphaImage, (uintptr_t)redToAlphaFlag,
                        (uintptr_t)transFlag, (uintptr_t)useImageTiles});
    if (!D3D9DEV.Device) return -1;
    // The batch may still draw the graph's old pixels, so it is drawn before anything is written.
    Graphics_Hardware_FlushVertexBatch(0);
    // An empty or inverted rectangle has nothing to transfer and succeeds with 0.
    if (!srcRect || srcRect->right <= srcRect->left || srcRect->bottom <= srcRect->top) return 0;
    // A loading thread's call came here through the main thread, with the graph still loading.
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 1);
    if (!g || !g->OrigImage || !g->OrigImage->Tiles || !colorImage) return -1;
    GRAPH_ORIG_IMAGE *orig = g->OrigImage;
    // Compressed colour pictures that stay compressed are the DXT kinds; the
    // front end expands every other, and every alpha picture.
    const int colorKind = colorImage->ColorData.Kind;
    // Colour kinds 1-5 stay compressed, and any other non-zero kind is refused. The alpha picture
    // must be uncompressed.
    if (colorKind < 0 || colorKind > 5 || (alphaImage && alphaImage->ColorData.Kind != 0)) return -1;
    // GraphDataCount above 1 counts the faces. Only exactly 6 faces into a cube graph are
    // accepted.
    const int faces = colorImage->GraphDataCount > 1 ? colorImage->GraphDataCount : 1;
    const bool cube = orig->FormatDesc.CubeMapFlag != 0;
    if (faces > 1 && (!cube || faces != 6)) return -1;
    const TRANSFER transfer = {
        colorImage,     alphaImage, FaceBytes(*colorImage), alphaImage ? FaceBytes(*alphaImage) : 0,
        redToAlphaFlag, transFlag,  orig->TransColor};
    const int width = srcRect->right - srcRect->left, height = srcRect->bottom - srcRect->top;
    const bool drawable = orig->FormatDesc.DrawValidFlag != 0;
    const bool managed = orig->FormatDesc.UseManagedTextureFlag && !drawable;
    // The tiles come either from the graph's own tile list or from the handle's draw tiles; each
    // kind is clipped by its own function.
    const int tiles = useImageTiles ? orig->TileNum : g->DrawTileNum;
    IDirect3DDevice9 *device = D3D9DEV.Device;
    for (int i = 0; i < tiles; i++) {
        RECT textureRect, part;
        GRAPH_ORIG_TILE *tile;
        if (useImageTiles) {
            tile = &orig->Tiles[i];
            // A non-zero result from clipping means the rectangle misses this tile.
            if (Graphics_Image_ClipRectToOrigTile(tile, srcRect->left, srcRect->top, width, height, destX,
                                                  destY, &textureRect, &part) != 0)
                continue;
        } else {
            tile = g->DrawTile[i].Tile;
            if (!tile ||
                Graphics_Image_ClipRectToGraphTile(&g->DrawTile[i], srcRect->left, srcRect->top, width,
                                                   height, destX, destY, &textureRect, &part) != 0)
                continue;
        }
        D3D9_GRAPH_TEXTURE *r = Record(*tile);
        if (!r || !r->Texture) continue;
        const D3DFORMAT format = r->Format;
        // A DXT picture needs a texture of the same kind. A mismatch ends the whole transfer with
        // -1, even after earlier tiles have been written.
        if (colorKind != 0) {
            if (DXTKind(format) != colorKind) return -1;
            // The tile's index is found from its position in the image's tile array; this also
            // holds for draw tiles, which point into that array.
            if (PlaceBlocks(*colorImage, faces, cube, orig, (int)(tile - orig->Tiles), textureRect, part,
                            managed) != 0)
                return -1;
            continue;
        }
        // A plain picture cannot go into a DXT texture, so that tile is skipped with the message
        // and the transfer carries on.
        if (DXTKind(format)) {
            Log_WriteUTF16(DXT_PLACEMENT_MESSAGE);
            continue;
        }
        const COLORDATA *layout = Graphics_D3D9_GetD3DFormatColorData(format);
        if (!layout) return -1;
        const int pw = part.right - part.left, ph = part.bottom - part.top;
        // whole means the part covers the tile's whole texture from (0, 0). Only then are further
        // levels written.
        const bool whole = textureRect.left == 0 && textureRect.top == 0 && pw == tile->TextureWidth &&
                           ph == tile->TextureHeight;
        // A managed texture is locked and written in place.
        if (managed) {
            if (ConvertIntoTexture(transfer, r->Texture, cube, faces, part, textureRect.left, textureRect.top,
                                   layout, whole, r->Texture) != 0) {
                // After a failure the alpha map forgets the texture, since its pixels are partly
                // written.
                Graphics_AlphaMap_Forget(r->Texture);
                return -1;
            }
            continue;
        }
        // A whole, non-drawable default-pool texture goes through a pooled system-memory texture
        // with all its levels.
        if (whole && !drawable) {
            const int index = AcquireWaiting([&] {
                return Graphics_D3D9_SysMemTexture_AcquireForTile(orig, (int)(tile - orig->Tiles), 0);
            });
            if (index < 0)
                return Log_WriteUTF16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
            IDirect3DBaseTexture9 *staging = D3D9SYSMEM.Texture[index].Object;
            // The staging texture is written from (0, 0), but the destination texture is the one
            // measured for the alpha map.
            int result =
                ConvertIntoTexture(transfer, staging, cube, faces, part, 0, 0, layout, true, r->Texture);
            if (result == 0 && FAILED(device->UpdateTexture(staging, r->Texture))) result = -1;
            Graphics_D3D9_SysMemTexture_Return(index, 0);
            if (result != 0) {
                Graphics_AlphaMap_Forget(r->Texture);
                return -1;
            }
            continue;
        }
        // A part of a default-pool texture (which cannot be locked), or a
        // drawable one: through a system-memory surface of the part's size.
        const int index =
            AcquireWaiting([&] { return Graphics_D3D9_SysMemSurface_Acquire(pw, ph, format, 0); });
        if (index < 0) return Log_WriteUTF16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        // One staging surface is reused for every face. Each face is converted into it and
        // uploaded to that face's level-0 surface.
        IDirect3DSurface9 *staging = D3D9SYSMEM.Surface[index].Object;
        int result = 0;
        for (int face = 0; face < faces && result == 0; face++) {
            D3DLOCKED_RECT locked;
            if (FAILED(staging->LockRect(&locked, nullptr, 0))) {
                result = -1;
                break;
            }
            Convert(transfer, face, 0, part, locked.pBits, locked.Pitch, layout, 0, 0);
            // Measuring is done at the part's place in the destination texture, from the staging
            // pixels of face 0.
            if (face == 0)
                Graphics_AlphaMap_Written(r->Texture, textureRect.left, textureRect.top,
                                          textureRect.left + pw, textureRect.top + ph, locked.pBits,
                                          (size_t)locked.Pitch);
            staging->UnlockRect();
            const RECT from = {0, 0, pw, ph};
            const POINT at = {textureRect.left, textureRect.top};
            if (!r->Surface[face] || FAILED(device->UpdateSurface(staging, &from, r->Surface[face], &at))) {
                result = -1;
                break;
            }
            // The multisample surface of a drawable graph gets the same rectangle copied from face
            // 0 after the upload.
            if (face == 0 && r->MultiSampleSurface) {
                const RECT to = {at.x, at.y, at.x + pw, at.y + ph};
                device->StretchRect(r->Surface[0], &to, r->MultiSampleSurface, &to, D3DTEXF_NONE);
            }
        }
        // The surface goes back to the pool before the result is checked.
        Graphics_D3D9_SysMemSurface_Return(index, 0);
        if (result != 0) {
            Graphics_AlphaMap_Forget(r->Texture);
            if (drawable && !useImageTiles)
                Log_WriteUTF16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

namespace {

// The picture locked by Graphics_D3D9_LockGraphPicture: its graph, the pool
// texture it is written in (-1 none) and where the lock put it.
struct GRAPH_PICTURE_LOCK {
    // Graph is the handle whose picture is locked.
    int Graph = -1;
    // PoolIndex is the pooled staging texture held until unlocking; -1 means no lock is
    // outstanding.
    int PoolIndex = -1;
    // Bits and Pitch are the locked level-0 pixels, kept so the alpha map can be measured at
    // unlock.
    const void *Bits = nullptr;
    int Pitch = 0;
};
// One lock is allowed at a time for the whole back end.
GRAPH_PICTURE_LOCK g_pictureLock;

} // namespace

int Graphics_D3D9_LockGraphPicture(int graph, int width, int height, BASEIMAGE *image) {
    // A second lock while one is outstanding, or a call off the main thread, is refused.
    if (!D3D9DEV.Device || !image || g_pictureLock.PoolIndex >= 0 || !ASyncLoad_IsMainThread()) return -1;
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g || !g->OrigImage || !g->OrigImage->Tiles || g->OrigImage->TileNum != 1) return -1;
    GRAPH_ORIG_IMAGE *orig = g->OrigImage;
    const GRAPH_FORMAT_DESC &desc = orig->FormatDesc;
    // Only a single-level, non-drawable, non-cube, default-pool texture qualifies. It must be the
    // graph's only tile, exactly width x height, in X8R8G8B8 or A8R8G8B8.
    if (!desc.TextureFlag || desc.DrawValidFlag || desc.CubeMapFlag || desc.UseManagedTextureFlag ||
        orig->MipMapCount > 1)
        return -1;
    const GRAPH_ORIG_TILE &tile = orig->Tiles[0];
    D3D9_GRAPH_TEXTURE *r = Record(orig->Tiles[0]);
    if (!r || !r->Texture || tile.TextureWidth != width || tile.TextureHeight != height ||
        (r->Format != D3DFMT_X8R8G8B8 && r->Format != D3DFMT_A8R8G8B8))
        return -1;
    const COLORDATA *layout = Graphics_D3D9_GetD3DFormatColorData(r->Format);
    if (!layout) return -1;
    // The batch may still draw the texture's old picture.
    Graphics_Hardware_FlushVertexBatch(0);
    // The staging texture stays out of the pool until Graphics_D3D9_UnlockGraphPicture gives it
    // back.
    const int index = AcquireWaiting([&] { return Graphics_D3D9_SysMemTexture_AcquireForTile(orig, 0, 0); });
    if (index < 0) return -1;
    D3DLOCKED_RECT locked;
    if (FAILED(Plain(D3D9SYSMEM.Texture[index].Object)->LockRect(0, &locked, nullptr, 0))) {
        Graphics_D3D9_SysMemTexture_Return(index, 0);
        return -1;
    }
    // The image is set up to describe the staging pixels, so the caller writes straight into the
    // locked level.
    Graphics_D3D9_LockedImage(image, *layout, width, height, locked);
    g_pictureLock = {graph, index, locked.pBits, locked.Pitch};
    return 0;
}

int Graphics_D3D9_UnlockGraphPicture(int graph, int written) {
    // Only the graph that holds the lock may unlock it.
    if (g_pictureLock.PoolIndex < 0 || g_pictureLock.Graph != graph) return -1;
    const GRAPH_PICTURE_LOCK lock = g_pictureLock;
    // The lock is cleared before anything can fail, so a new lock is possible whatever happens
    // next.
    g_pictureLock = {};
    IDirect3DTexture9 *staging = Plain(D3D9SYSMEM.Texture[lock.PoolIndex].Object);
    // The graph may have gone, or lost its texture, while the picture was written.
    GRAPH_HANDLE_DATA *g = written ? Graphics_GetGraphData(graph, 0) : nullptr;
    D3D9_GRAPH_TEXTURE *r = g && g->OrigImage && g->OrigImage->Tiles && g->OrigImage->TileNum == 1
                                ? Record(g->OrigImage->Tiles[0])
                                : nullptr;
    // What the alpha map of the texture knows is measured while the pixels
    // are at hand, as a transfer does.
    if (r && r->Texture)
        Graphics_AlphaMap_Written(r->Texture, 0, 0, g->OrigImage->Tiles[0].TextureWidth,
                                  g->OrigImage->Tiles[0].TextureHeight, lock.Bits, (size_t)lock.Pitch);
    staging->UnlockRect(0);
    // With written 0 the picture is only handed back and the result is 0. With written set, the
    // result stays -1 unless the graph still has its texture and the upload succeeds.
    int result = written ? -1 : 0;
    if (r && r->Texture) {
        result = 0;
        if (FAILED(D3D9DEV.Device->UpdateTexture(staging, r->Texture))) {
            Graphics_AlphaMap_Forget(r->Texture);
            result = -1;
        }
    }
    Graphics_D3D9_SysMemTexture_Return(lock.PoolIndex, 0);
    return result;
}

// Graphs that cannot be drawn into are not filled and return 2.
int Graphics_D3D9_FillGraph(int graph, int red, int green, int blue, int alpha) {
    if (!D3D9DEV.Device) return -1;
    GRAPH_HANDLE_DATA *g = Graphics_GetGraphData(graph, 0);
    if (!g || !g->OrigImage) return -1;
    if (!g->OrigImage->FormatDesc.DrawValidFlag) return 2;
    Graphics_Hardware_FlushVertexBatch(0);
    // Each channel is cut to its low 8 bits and packed as ARGB. For example, red 255, green 128,
    // blue 0 and alpha 255 give 0xFFFF8000.
    const D3DCOLOR color =
        (D3DCOLOR)((alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
    for (int i = 0; i < g->DrawTileNum; i++) {
        const GRAPH_DRAW_TILE &piece = g->DrawTile[i];
        D3D9_GRAPH_TEXTURE *r = piece.Tile ? Record(*piece.Tile) : nullptr;
        // Each draw tile is filled in Surface[0] only, the level-0 surface of face 0, over the
        // tile's rectangle in texture coordinates.
        if (!r || !r->Surface[0]) continue;
        const RECT rect = {piece.TextureX, piece.TextureY, piece.TextureX + piece.Width,
                           piece.TextureY + piece.Height};
        D3D9DEV.Device->ColorFill(r->Surface[0], &rect, color);
        // The multisample surface gets the same fill, so the two copies agree.
        if (r->MultiSampleSurface) D3D9DEV.Device->ColorFill(r->MultiSampleSurface, &rect, color);
    }
    return 0;
}

// The whole multisample surface is copied into level 0 of the given face. Every case returns 0,
// including a call with nothing to copy.
int Graphics_D3D9_ResolveMultiSampleToTexture(D3D9_GRAPH_TEXTURE *record, int face) {
    if (!D3D9DEV.Device || !record || !record->MultiSampleSurface || face < 0 || face > 5 ||
        !record->Surface[face])
        return 0;
    D3D9DEV.Device->StretchRect(record->MultiSampleSurface, nullptr, record->Surface[face], nullptr,
                                D3DTEXF_NONE);
    return 0;
}
