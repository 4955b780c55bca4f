// Drawing through the Direct3D 9 back end's 2D draws on a device of the GL
// face: graphs made in code (tiles of managed textures behind the records the
// draws read), the back buffer read back after the batch is drawn, and the
// software renderer's picture of the same call to compare with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "d3d9/d3d9_batch.h"
#include "d3d9/d3d9_draw.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "d3d9_fixture.h"
#include "image/baseimage.h"
#include "image/memimg.h"
#include "soft/soft.h"

constexpr int kScreenW = 64, kScreenH = 48;
constexpr uint32_t kBackground = 0x203040;

// A graph of width x height pixels cut into tiles of at most tileW x tileH,
// each tile its own texture (its size the next power of two).
class TestGraph {
public:
    TestGraph(IDirect3DDevice9 *device, int width, int height, int tileW, int tileH,
              const std::function<uint32_t(int, int)> &pixel, int alphaChannel = 0) {
        const int cols = (width + tileW - 1) / tileW, rows = (height + tileH - 1) / tileH;
        const int n = cols * rows;
        m_textures.assign(n, nullptr);
        m_tiles.assign(n, GRAPH_ORIG_TILE());
        std::memset(&m_image, 0, sizeof m_image);
        m_image.Width = width, m_image.Height = height;
        m_image.FormatDesc.AlphaChFlag = (uint8_t)alphaChannel;
        m_image.FormatDesc.TextureFlag = 1;
        m_image.TileNum = n;
        m_image.Tiles = m_tiles.data();
        const size_t bytes =
            sizeof(GRAPH_HANDLE_DATA) +
            (n > GRAPH_INLINE_DRAW_TILES ? n - GRAPH_INLINE_DRAW_TILES : 0) * sizeof(GRAPH_DRAW_TILE);
        m_data = static_cast<GRAPH_HANDLE_DATA *>(::operator new(bytes));
        std::memset(static_cast<void *>(m_data), 0, bytes);
        m_data->OrigImage = &m_image;
        m_data->Width = width, m_data->Height = height;
        m_data->DrawTileNum = n;
        for (int ty = 0; ty < rows; ty++) {
            for (int tx = 0; tx < cols; tx++) {
                const int i = ty * cols + tx;
                const int x0 = tx * tileW, y0 = ty * tileH;
                const int w = std::min(tileW, width - x0), h = std::min(tileH, height - y0);
                int tw = 1, th = 1;
                while (tw < w)
                    tw *= 2;
                while (th < h)
                    th *= 2;
                IDirect3DTexture9 *t = nullptr;
                EXPECT_EQ(device->CreateTexture(tw, th, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                          D3D_OK);
                D3DLOCKED_RECT lr;
                EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
                for (int y = 0; y < th; y++)
                    for (int x = 0; x < tw; x++)
                        reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] =
                            pixel(x0 + std::min(x, w - 1), y0 + std::min(y, h - 1));
                t->UnlockRect(0);
                m_textures[i] = t;
                GRAPH_ORIG_TILE &o = m_tiles[i];
                o.Texture.D3D9 = &m_textures[i]; // the texture is the record's first field
                o.X = x0, o.Y = y0, o.UsedWidth = w, o.UsedHeight = h, o.TextureWidth = tw,
                o.TextureHeight = th;
                GRAPH_DRAW_TILE &d = m_data->DrawTile[i];
                d.X = x0, d.Y = y0, d.Width = w, d.Height = h, d.Tile = &o;
                const float u = (float)w / tw, v = (float)h / th;
                const float corner[4][4] = {{(float)x0, (float)y0, 0, 0},
                                            {(float)(x0 + w), (float)y0, u, 0},
                                            {(float)x0, (float)(y0 + h), 0, v},
                                            {(float)(x0 + w), (float)(y0 + h), u, v}};
                std::memcpy(d.Vertex, corner, sizeof corner);
                for (int k = 0; k < 4; k++)
                    d.VertexFlag[k] = corner[k][0] / width + corner[k][1] / height <= 1.0f ? 1 : 0;
            }
        }
    }
    // As a graph's release must: what is pending is drawn while the textures
    // live, and neither the draw settings nor the device keep them (the
    // device holds no reference, and a new texture may come back at the same
    // address, which the caches would take as unchanged).
    ~TestGraph() {
        if (D3D9DEV.Device) Graphics_D3D9_FlushVertexBatch(0);
        for (IDirect3DTexture9 *t : m_textures) {
            if (D3D9DRAW.Texture == t) D3D9DRAW.Texture = nullptr, D3D9DRAW.RecipeDirty = 1;
            if (D3D9DRAW.BlendTexture == t) D3D9DRAW.BlendTexture = nullptr, D3D9DRAW.RecipeDirty = 1;
            for (int i = 0; i < D3D9_MAX_SAMPLERS; i++)
                if (D3D9STATE.Stage[i].Texture == t) {
                    if (D3D9DEV.Device) D3D9DEV.Device->SetTexture(i, nullptr);
                    D3D9STATE.Stage[i].Texture = nullptr;
                }
            if (t) t->Release();
        }
        ::operator delete(m_data);
    }
    TestGraph(const TestGraph &) = delete;
    TestGraph &operator=(const TestGraph &) = delete;
    GRAPH_HANDLE_DATA *Data() { return m_data; }
    IDirect3DTexture9 *Texture(int i) const { return m_textures[i]; }

private:
    GRAPH_HANDLE_DATA *m_data = nullptr;
    GRAPH_ORIG_IMAGE m_image;
    std::vector<GRAPH_ORIG_TILE> m_tiles;
    std::vector<IDirect3DTexture9 *> m_textures;
};

using Picture = std::vector<uint32_t>; // kScreenW x kScreenH, 0x00RRGGBB

class D3D9DrawFixture : public D3D9DeviceFixture {
protected:
    int ShaderModel() const override { return 1; }
    void SetUp() override {
        D3D9DeviceFixture::SetUp();
        ResetDrawState();
        D3D9DRAW.RecipeDirty = 1;
        // The draw settings' setters empty the batch through the front end's dispatch.
        m_apiKind = GraphicsApiKind;
        GraphicsApiKind = 1;
        m_baseimage = BASEIMAGE_SYSTEM;
        BASEIMAGE_SYSTEM.ScreenHardwareInUse = 1;
        ResetFrontEndDrawSettings();
        GRAPHICS.BlendParam = 255;
        GRAPHICS.DrawZ = 0.2f;
        SetDrawArea(0, 0, kScreenW, kScreenH);
        for (void *&b : GRAPHICS.WorkBuffer)
            b = nullptr;
        for (unsigned &s : GRAPHICS.WorkBufferSize)
            s = 0;
        Graphics_D3D9_VertexBatch_Initialize();
        Device->SetRenderState(D3DRS_LIGHTING, FALSE);
        D3D9STATE.Viewport = {0, 0, kScreenW, kScreenH, 0.0f, 1.0f};
        ASSERT_EQ(Graphics_D3D9_DeviceState_RefreshRenderState(), 0);
        Clear();
    }
    void TearDown() override {
        if (D3D9DEV.Device) {
            Graphics_D3D9_FlushVertexBatch(0);
            Graphics_D3D9_EndScene();
            for (int i = 0; i < 8; i++)
                Device->SetTexture(i, nullptr);
        }
        D3D9STATE = D3D9_DEVICE_STATE();
        D3D9DRAW = D3D9_DRAW_SETTING();
        Graphics_ReleaseWorkBuffers();
        BASEIMAGE_SYSTEM = m_baseimage;
        GraphicsApiKind = m_apiKind;
        D3D9DeviceFixture::TearDown();
    }

    void SetDrawArea(int l, int t, int r, int b) {
        GRAPHICS.DrawArea = {l, t, r, b};
        GRAPHICS.DrawAreaF[0] = (float)l, GRAPHICS.DrawAreaF[1] = (float)t;
        GRAPHICS.DrawAreaF[2] = (float)r, GRAPHICS.DrawAreaF[3] = (float)b;
    }
    void Clear() {
        Graphics_D3D9_FlushVertexBatch(0);
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    }
    // Draws what is pending and reads the back buffer.
    Picture Read() {
        Graphics_D3D9_FlushVertexBatch(0);
        return ReadWithoutFlush();
    }
    Picture ReadWithoutFlush() {
        Graphics_D3D9_EndScene();
        Picture out(kScreenW * kScreenH, 0);
        IDirect3DSurface9 *bb = nullptr;
        Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DLOCKED_RECT lr;
        if (bb && bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (int y = 0; y < kScreenH; y++)
                for (int x = 0; x < kScreenW; x++)
                    out[y * kScreenW + x] = reinterpret_cast<const uint32_t *>(
                                                static_cast<const uint8_t *>(lr.pBits) + y * lr.Pitch)[x] &
                                            0xFFFFFF;
            bb->UnlockRect();
        }
        if (bb) bb->Release();
        return out;
    }
    // The software renderer's picture of the same scene: a 32-bit screen in
    // the background colour, the draw area and bright colour of the front end.
    Picture Software(const std::function<void(MEMIMG *)> &draw) {
        static bool tables = false;
        if (!tables) MemImg_SetupBlendTables();
        tables = true;
        MemImg_SetDrawArea(&GRAPHICS.DrawArea);
        MemImg_SetBlendMode(GRAPHICS.BlendMode, GRAPHICS.BlendParam);
        MemImg_SetDrawBright(GRAPHICS.DrawBright);
        MEMIMG m = {};
        MemImg_Create(&m, kScreenW, kScreenH, -1, 0, 1, 0, 0, 0, nullptr);
        for (int y = 0; y < kScreenH; y++)
            for (int x = 0; x < kScreenW; x++)
                reinterpret_cast<uint32_t *>(m.UseImage + y * m.Base->Pitch)[x] = kBackground;
        draw(&m);
        Picture out(kScreenW * kScreenH);
        for (int y = 0; y < kScreenH; y++)
            for (int x = 0; x < kScreenW; x++)
                out[y * kScreenW + x] =
                    reinterpret_cast<const uint32_t *>(m.UseImage + y * m.Base->Pitch)[x] & 0xFFFFFF;
        MemImg_Release(&m);
        return out;
    }
    // The bright colour as the front end's refresh hands it to the batch.
    void SetBright(uint32_t rgb) {
        GRAPHICS.DrawBright = rgb;
        const uint32_t alpha = GRAPHICS.BlendMode != 0 ? (uint32_t)GRAPHICS.BlendParam & 0xFF : 255;
        D3D9BATCH.DrawColor = alpha << 24 | (rgb & 0xFFFFFF);
    }
    void SetBlend(int mode, int param) {
        GRAPHICS.BlendMode = mode, GRAPHICS.BlendParam = param;
        SetBright(GRAPHICS.DrawBright);
    }
    // A vertex of the batch's current kind: x, y, and u, v for textured kinds.
    static const float *BatchVertex(int i) {
        const int kind = D3D9BATCH.VertexKind;
        return reinterpret_cast<const float *>(Graphics_D3D9_VertexBatch_Buffer(kind) +
                                               i * D3D9_VERTEX_KINDS[kind].Stride);
    }
    static uint32_t BatchColor(int i) {
        uint32_t c;
        std::memcpy(&c, reinterpret_cast<const uint8_t *>(BatchVertex(i)) + 16, 4);
        return c;
    }
    static uint32_t At(const Picture &p, int x, int y) { return p[y * kScreenW + x]; }
    // The pixels where two pictures differ, as "(x,y) a/b" lines (at most 12).
    static std::string Differences(const Picture &a, const Picture &b) {
        std::string out;
        int n = 0;
        for (int y = 0; y < kScreenH; y++)
            for (int x = 0; x < kScreenW; x++)
                if (a[y * kScreenW + x] != b[y * kScreenW + x] && n++ < 12) {
                    char line[64];
                    std::snprintf(line, sizeof line, "(%d,%d) %06x/%06x\n", x, y, a[y * kScreenW + x],
                                  b[y * kScreenW + x]);
                    out += line;
                }
        if (n > 12) out += std::to_string(n) + " pixels differ\n";
        return out;
    }
    // With DERAV_D3D9_DRAW_DUMP naming a directory, the picture goes there as
    // a PPM for a person to look at.
    static void Dump(const Picture &p, const std::string &name) {
        const char *dir = std::getenv("DERAV_D3D9_DRAW_DUMP");
        if (!dir) return;
        FILE *f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", kScreenW, kScreenH);
        for (uint32_t c : p) {
            const unsigned char rgb[3] = {(unsigned char)(c >> 16), (unsigned char)(c >> 8),
                                          (unsigned char)c};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    BASEIMAGE_SYSTEM_STATE m_baseimage;
    int m_apiKind = 0;
};

// The same picture as a software image (32-bit, no alpha).
class SoftGraph {
public:
    SoftGraph(int width, int height, const std::function<uint32_t(int, int)> &pixel) {
        MemImg_Create(&m, width, height, -1, 0, 1, 0, 0, 0, nullptr);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                reinterpret_cast<uint32_t *>(m.UseImage + y * m.Base->Pitch)[x] = pixel(x, y) & 0xFFFFFF;
    }
    ~SoftGraph() { MemImg_Release(&m); }
    SoftGraph(const SoftGraph &) = delete;
    SoftGraph &operator=(const SoftGraph &) = delete;
    MEMIMG m = {};
};
