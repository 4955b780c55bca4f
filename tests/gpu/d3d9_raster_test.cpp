// Direct3D 9 drawing rules on the GL device: where pixels land (integer pixel
// centres, first-vertex flat shading, clipping to the viewport, points and
// lines), the texture-stage cascade, where texture reads fall, blending and
// the alpha test, all read back from the render target.
#include "d3d9_fixture.h"

namespace {

using D3D9RasterTest = D3D9Test;

// The pixels of a picture that differ from the background, as a bounding box.
struct BOX {
    int x0, y0, x1, y1; // inclusive
};
BOX Covered(const std::vector<D3DCOLOR> &p, UINT w, UINT h, D3DCOLOR background) {
    BOX b = {1 << 20, 1 << 20, -1, -1};
    for (UINT y = 0; y < h; y++)
        for (UINT x = 0; x < w; x++)
            if (p[y * w + x] != background) {
                b.x0 = std::min(b.x0, (int)x);
                b.y0 = std::min(b.y0, (int)y);
                b.x1 = std::max(b.x1, (int)x);
                b.y1 = std::max(b.y1, (int)y);
            }
    return b;
}
int CountOf(const std::vector<D3DCOLOR> &p, D3DCOLOR c) {
    return (int)std::count(p.begin(), p.end(), c);
}

TEST_F(D3D9RasterTest, PixelCentresLieOnIntegerCoordinates) {
    PlainState();
    struct CASE {
        float x0, y0, x1, y1;
        BOX expected;
    } cases[] = {
        // The engine's graph draws subtract 0.5: a quad from 1.5 to 5.5 covers pixels 2..5.
        {1.5f, 2.5f, 5.5f, 4.5f, {2, 3, 5, 4}},
        // Whole-number edges: the top-left rule takes the left and top centres.
        {2.0f, 3.0f, 6.0f, 5.0f, {2, 3, 5, 4}},
        // Just past a centre: the pixel is out.
        {2.01f, 3.01f, 6.0f, 5.0f, {3, 4, 5, 4}},
    };
    for (const CASE &c : cases) {
        Clear(0xff000000);
        Draw(Quad(c.x0, c.y0, c.x1, c.y1, 0xffffffff));
        BOX b = Covered(ReadBackBuffer(), m_width, m_height, 0xff000000);
        EXPECT_EQ(b.x0, c.expected.x0) << c.x0;
        EXPECT_EQ(b.y0, c.expected.y0) << c.y0;
        EXPECT_EQ(b.x1, c.expected.x1) << c.x1;
        EXPECT_EQ(b.y1, c.expected.y1) << c.y1;
    }
}

TEST_F(D3D9RasterTest, FlatShadingTakesTheFirstVertexOfEachTriangle) {
    PlainState();
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Clear(0xff000000);
    // Only each triangle's first vertex counts: the others may hold anything.
    std::vector<TLVERTEX> v = Quad(0, 0, 16, 12, 0xff0000ff);
    v[0].color = 0xffff0000;
    v[3].color = 0xff00ff00;
    Draw(v);
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 1, 1), 0xffff0000u);   // upper-left triangle: vertex 0
    EXPECT_EQ(At(p, 14, 10), 0xff00ff00u); // lower-right triangle: its first vertex is 3
    EXPECT_EQ(CountOf(p, 0xff0000ffu), 0);
    // Gouraud shading blends them instead.
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    Draw(v);
    p = ReadBackBuffer();
    EXPECT_NE(At(p, 8, 6), 0xffff0000u);
    EXPECT_NE(At(p, 8, 6), 0xff00ff00u);
}

// Draws whose colours agree over a triangle may be drawn interpolated, which
// gives the same pixels; any vertex, colour or triangle that differs keeps
// the first vertex's colours over the triangle.
TEST_F(D3D9RasterTest, FlatShadingKeepsTheFirstVertexWhereverAnotherDiffers) {
    struct CVERTEX {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    const D3DCOLOR R = 0xffff0000, G = 0xff00ff00, B = 0xff0000ff, S = 0xff000040;
    struct CASE {
        const char *name;
        D3DPRIMITIVETYPE type;
        D3DCOLOR diffuse[6], specular[6];
        D3DCOLOR upperLeft, lowerRight; // pixels (1, 1) and (14, 10)
    } cases[] = {
        {"each triangle alike", D3DPT_TRIANGLELIST, {R, R, R, G, G, G}, {}, R, G},
        {"second vertex differs", D3DPT_TRIANGLELIST, {R, B, R, G, G, G}, {}, R, G},
        {"third vertex differs", D3DPT_TRIANGLELIST, {R, R, B, G, G, G}, {}, R, G},
        {"specular of the third vertex differs", D3DPT_TRIANGLELIST, {R, R, R, G, G, G}, {0, 0, S}, R, G},
        {"second triangle differs", D3DPT_TRIANGLELIST, {R, R, R, G, B, G}, {}, R, G},
        // Grouped by three the colours agree, but the strip's middle
        // triangles mix the two groups.
        {"strip", D3DPT_TRIANGLESTRIP, {R, R, R, G, G, G}, {}, R, G},
    };
    // The engine's quad order for the lists; rows of the strip zigzag down.
    const float list[6][2] = {{0, 0}, {16, 0}, {0, 12}, {16, 12}, {0, 12}, {16, 0}};
    const float strip[6][2] = {{0, 0}, {16, 0}, {0, 6}, {16, 6}, {0, 12}, {16, 12}};
    PlainState();
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const auto &at = c.type == D3DPT_TRIANGLELIST ? list : strip;
        // Past the strip's vertices, more alike ones: as many as a list of
        // its triangles would hold.
        CVERTEX v[12];
        for (int i = 0; i < 12; i++)
            v[i] = i < 6 ? CVERTEX{at[i][0], at[i][1], 0, 1, c.diffuse[i], c.specular[i]}
                         : CVERTEX{0, 0, 0, 1, G, 0};
        Clear(0xff000000);
        ASSERT_EQ(
            m_device->DrawPrimitiveUP(c.type, 2 + (c.type == D3DPT_TRIANGLESTRIP ? 2 : 0), v, sizeof v[0]),
            D3D_OK);
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        EXPECT_EQ(At(p, 1, 1), c.upperLeft);
        EXPECT_EQ(At(p, 14, 10), c.lowerRight);
        EXPECT_EQ(CountOf(p, c.upperLeft) + CountOf(p, c.lowerRight), (int)(m_width * m_height))
            << "a colour between the two";
    }
    m_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
}

// Lit vertices of one colour still light differently: each triangle takes
// its first vertex's light.
TEST_F(D3D9RasterTest, FlatShadingOfLitVerticesTakesTheFirstVertexsLight) {
    struct LVERTEX {
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse;
    };
    // The engine's quad order over the whole view; only vertex 0 faces the light.
    const float corner[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {-1, -1}, {1, 1}};
    LVERTEX v[6];
    for (int i = 0; i < 6; i++)
        v[i] = {corner[i][0], corner[i][1], 0.5f, i == 0 ? 0.0f : 1.0f, 0, i == 0 ? -1.0f : 0.0f, 0xffffffff};
    PlainState();
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    D3DLIGHT9 l = {};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Direction = {0, 0, 1};
    ASSERT_EQ(m_device->SetLight(0, &l), D3D_OK);
    ASSERT_EQ(m_device->LightEnable(0, TRUE), D3D_OK);
    m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    Clear(0xff808080);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof v[0]), D3D_OK);
    const std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 1, 1), 0xffffffffu);
    EXPECT_EQ(At(p, 14, 10), 0xff000000u);
    EXPECT_EQ(CountOf(p, 0xffffffffu) + CountOf(p, 0xff000000u), (int)(m_width * m_height));
    m_device->LightEnable(0, FALSE);
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
}

TEST_F(D3D9RasterTest, EverythingIsClippedToTheViewport) {
    PlainState();
    // Viewports inside the target, one at its top left corner (which shares
    // two edges with it), and the whole target.
    const D3DVIEWPORT9 viewports[] = {{4, 3, 6, 5, 0, 1}, {0, 0, 6, 5, 0, 1}, {0, 0, 16, 12, 0, 1}};
    for (const D3DVIEWPORT9 &v : viewports) {
        SCOPED_TRACE(::testing::Message() << v.X << "," << v.Y << " " << v.Width << "x" << v.Height);
        Clear(0xff000000);
        ASSERT_EQ(m_device->SetViewport(&v), D3D_OK);
        // The scissor test stays off, as the engine leaves it; the viewport alone bounds the draws.
        Draw(Quad(-10, -10, 30, 30, 0xffffffff));
        std::vector<TLVERTEX> line = {{-5, 5, 0, 1, 0xffff0000, 0, 0}, {40, 5, 0, 1, 0xffff0000, 0, 0}};
        Draw(line, D3DPT_LINELIST);
        BOX b = Covered(ReadBackBuffer(), m_width, m_height, 0xff000000);
        EXPECT_EQ(b.x0, (int)v.X);
        EXPECT_EQ(b.y0, (int)v.Y);
        EXPECT_EQ(b.x1, (int)(v.X + v.Width) - 1);
        EXPECT_EQ(b.y1, (int)(v.Y + v.Height) - 1);
    }
    D3DVIEWPORT9 vp = {4, 3, 6, 5, 0, 1};
    ASSERT_EQ(m_device->SetViewport(&vp), D3D_OK);
    Clear(0xff000000);
    Draw(Quad(-10, -10, 30, 30, 0xffffffff));
    // A clear with the viewport set clears only the viewport.
    vp = {0, 0, 2, 2, 0, 1};
    m_device->SetViewport(&vp);
    Clear(0xff123456);
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 1, 1), 0xff123456u);
    EXPECT_EQ(At(p, 5, 4), 0xffffffffu);
    EXPECT_EQ(CountOf(p, 0xff123456u), 4);
}

TEST_F(D3D9RasterTest, PointsAndLinesLightTheIntegerPixels) {
    PlainState();
    Clear(0xff000000);
    std::vector<TLVERTEX> pt = {{3, 4, 0, 1, 0xffffffff, 0, 0}};
    Draw(pt, D3DPT_POINTLIST);
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 3, 4), 0xffffffffu);
    EXPECT_EQ(CountOf(p, 0xffffffffu), 1);
    // A line from x0 - 0.5 to x1 + 0.5 on a row lights x0..x1 (the start-up calibration keeps -0.5).
    Clear(0xff000000);
    std::vector<TLVERTEX> line = {{2 - 0.5f, 6, 0, 1, 0xffffffff, 0, 0},
                                  {9 + 0.5f, 6, 0, 1, 0xffffffff, 0, 0}};
    Draw(line, D3DPT_LINELIST);
    p = ReadBackBuffer();
    BOX b = Covered(p, m_width, m_height, 0xff000000);
    EXPECT_EQ(b.y0, 6);
    EXPECT_EQ(b.y1, 6);
    EXPECT_EQ(b.x0, 2);
    EXPECT_EQ(b.x1, 9);
}

TEST_F(D3D9RasterTest, CullingFollowsScreenWinding) {
    PlainState();
    // Clockwise on the screen (y down): TL, TR, BL.
    std::vector<TLVERTEX> cw = {
        {0, 0, 0, 1, 0xffffffff, 0, 0}, {16, 0, 0, 1, 0xffffffff, 0, 0}, {0, 12, 0, 1, 0xffffffff, 0, 0}};
    std::vector<TLVERTEX> ccw = {cw[0], cw[2], cw[1]};
    struct CASE {
        DWORD cull;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    for (const CASE &c : cases) {
        m_device->SetRenderState(D3DRS_CULLMODE, c.cull);
        Clear(0xff000000);
        Draw(cw);
        EXPECT_EQ(At(ReadBackBuffer(), 2, 2) == 0xffffffffu, c.cwDrawn) << c.cull;
        Clear(0xff000000);
        Draw(ccw);
        EXPECT_EQ(At(ReadBackBuffer(), 2, 2) == 0xffffffffu, c.ccwDrawn) << c.cull;
    }
}

// One pixel drawn with a stage recipe over a texel, a vertex colour and the
// texture factor, compared per channel within rounding.
TEST_F(D3D9RasterTest, TextureStageRecipes) {
    const D3DCOLOR texel = 0x80ff8040, diffuse = 0xc0408020, factor = 0x40204080;
    IDirect3DTexture9 *tex = MakeTexture(1, 1, {texel});
    ASSERT_NE(tex, nullptr);
    struct CASE {
        const char *name;
        DWORD cop, carg1, carg2, aop, aarg1, aarg2;
        D3DCOLOR expected;
    } cases[] = {
        {"texture alone", D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, texel},
        {"diffuse alone", D3DTOP_SELECTARG2, 0, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, 0, D3DTA_DIFFUSE, diffuse},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, 0x60404008},
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, 0x40ffff60},
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0,
         0xc0bf0020},
        {"complement factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0, D3DTOP_SELECTARG1,
         D3DTA_TFACTOR | D3DTA_COMPLEMENT, 0, 0xbfdfbf7f},
        {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, 0, 0x80808080},
        {"blend by diffuse alpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1,
         D3DTA_DIFFUSE, 0, 0xc0c77050},
        {"modulate 2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0,
         0x80808010},
    };
    PlainState();
    m_device->SetTexture(0, tex);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    for (const CASE &c : cases) {
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.cop);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, c.carg1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.carg2);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.aop);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.aarg1);
        m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.aarg2);
        Draw(Quad(0, 0, 16, 12, diffuse));
        // Read through an A8R8G8B8 target so that alpha is kept.
        IDirect3DSurface9 *bb = nullptr;
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DCOLOR got = Read(bb)[0];
        bb->Release();
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(Ch(got, shift), Ch(c.expected, shift), 2) << c.name << " channel " << shift;
    }
    tex->Release();
}

// A stage reads the coordinate set its index names: one the draw binds from
// its vertices, one it does not as (0, 0). The fixed-function program is made
// for the inputs each draw binds, so a draw that binds the set after one that
// did not must not keep the other's program.
TEST_F(D3D9RasterTest, StagesReadTheCoordinateSetsEachDrawBinds) {
    // Left texel red, right texel green; each set's coordinates are constant
    // over the quad, at a texel centre.
    IDirect3DTexture9 *tex = MakeTexture(2, 1, {0xffff0000, 0xff00ff00});
    ASSERT_NE(tex, nullptr);
    PlainState();
    m_device->SetTexture(0, tex);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    struct CASE {
        const char *name;
        int sets; // coordinate sets in the vertices: set 0 on the left texel, set 1 on the right one
        D3DCOLOR expected;
    } cases[] = {
        {"set 1 not bound", 1, 0xffff0000},
        {"set 1 bound", 2, 0xff00ff00},
        {"set 1 not bound again", 1, 0xffff0000},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const float corners[4][2] = {{0, 0}, {16, 0}, {0, 12}, {16, 12}};
        const int order[6] = {0, 1, 2, 3, 2, 1};
        const size_t stride = 20 + 8 * (size_t)c.sets;
        std::vector<uint8_t> bytes(6 * stride);
        for (int i = 0; i < 6; i++) {
            const float v[9] = {
                corners[order[i]][0], corners[order[i]][1], 0, 1, 0, 0.25f, 0.5f, 0.75f, 0.5f};
            const D3DCOLOR white = 0xffffffff;
            std::memcpy(&bytes[i * stride], v, 16);
            std::memcpy(&bytes[i * stride + 16], &white, 4);
            std::memcpy(&bytes[i * stride + 20], v + 5, 8 * (size_t)c.sets);
        }
        m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (c.sets == 2 ? D3DFVF_TEX2 : D3DFVF_TEX1));
        Clear(0xff000000);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, bytes.data(), (UINT)stride), D3D_OK);
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        EXPECT_EQ(CountOf(p, c.expected), (int)(m_width * m_height));
    }
    m_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    tex->Release();
}

TEST_F(D3D9RasterTest, EachDrawReadsItsVerticesByItsOwnFormat) {
    // Draw i fills the pixel columns 2i and 2i + 1 with its colour. Its
    // vertices are laid out by its format; the bytes it does not use hold
    // 1.0f, read as the colour 0x3f800000 or as a far position by a draw that
    // takes the layout of another format.
    PlainState();
    struct LAYOUT {
        UINT stride, position, color; // offsets in stream 0
    };
    auto bytesOf = [](const LAYOUT &l, float x0, D3DCOLOR color) {
        const float corners[6][2] = {{x0, 0}, {x0 + 2, 0}, {x0, 12}, {x0 + 2, 12}, {x0, 12}, {x0 + 2, 0}};
        std::vector<uint8_t> bytes(6 * l.stride);
        const float one = 1.0f;
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
            std::memcpy(&bytes[at], &one, 4);
        for (int i = 0; i < 6; i++) {
            const float p[4] = {corners[i][0], corners[i][1], 0, 1};
            std::memcpy(&bytes[i * l.stride + l.position], p, 16);
            if (l.color != ~0u) std::memcpy(&bytes[i * l.stride + l.color], &color, 4);
        }
        return bytes;
    };
    auto declare = [&](std::initializer_list<D3DVERTEXELEMENT9> elements) {
        std::vector<D3DVERTEXELEMENT9> e(elements);
        e.push_back(D3DDECL_END());
        IDirect3DVertexDeclaration9 *decl = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(e.data(), &decl), D3D_OK);
        return decl;
    };
    const D3DVERTEXELEMENT9 positionAt0 = {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0};
    const D3DCOLOR colors[8] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00,
                                0xff00ffff, 0xffff00ff, 0xff808080, 0xffffffff};
    auto drawUp = [&](int column, const LAYOUT &l) {
        const std::vector<uint8_t> bytes = bytesOf(l, 2.0f * (float)column, colors[column]);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, bytes.data(), l.stride), D3D_OK);
    };
    Clear(0xff000000);

    // An FVF code, then a declaration with the colour further on.
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    drawUp(0, {20, 0, 16});
    IDirect3DVertexDeclaration9 *decl = declare({positionAt0,
                                                 {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                 {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}});
    m_device->SetVertexDeclaration(decl);
    drawUp(1, {28, 0, 24});
    // That declaration goes, and one of another layout of the same size takes its place.
    m_device->SetVertexDeclaration(nullptr);
    decl->Release();
    IDirect3DVertexDeclaration9 *another =
        declare({positionAt0,
                 {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                 {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}});
    m_device->SetVertexDeclaration(another);
    drawUp(2, {28, 0, 16});
    // A declaration takes the place of the FVF code until the code is set again.
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
    drawUp(3, {24, 0, 20});

    // Colours from a second stream of a vertex buffer.
    IDirect3DVertexDeclaration9 *twoStreams =
        declare({positionAt0, {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}});
    const std::vector<uint8_t> positions = bytesOf({16, 0, ~0u}, 8, 0);
    const std::vector<D3DCOLOR> streamColors(6, colors[4]);
    IDirect3DVertexBuffer9 *buffers[2] = {};
    const void *contents[2] = {positions.data(), streamColors.data()};
    const UINT sizes[2] = {(UINT)positions.size(), (UINT)(streamColors.size() * 4)};
    for (int b = 0; b < 2; b++) {
        ASSERT_EQ(m_device->CreateVertexBuffer(sizes[b], 0, 0, D3DPOOL_MANAGED, &buffers[b], nullptr),
                  D3D_OK);
        void *data = nullptr;
        ASSERT_EQ(buffers[b]->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, contents[b], sizes[b]);
        buffers[b]->Unlock();
    }
    m_device->SetVertexDeclaration(twoStreams);
    m_device->SetStreamSource(0, buffers[0], 0, 16);
    m_device->SetStreamSource(1, buffers[1], 0, 4);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    m_device->SetStreamSource(1, nullptr, 0, 0);

    // Back to the first code, then the position away from the start of the vertex.
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    drawUp(5, {20, 0, 16});
    IDirect3DVertexDeclaration9 *moved = declare({{0, 4, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                                  {0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}});
    m_device->SetVertexDeclaration(moved);
    drawUp(6, {20, 4, 0});
    m_device->SetVertexDeclaration(nullptr);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    drawUp(7, {20, 0, 16});

    const std::vector<D3DCOLOR> p = ReadBackBuffer();
    for (UINT x = 0; x < m_width; x++) {
        int right = 0;
        for (UINT y = 0; y < m_height; y++)
            right += At(p, x, y) == colors[x / 2];
        EXPECT_EQ(right, (int)m_height) << "column " << x;
    }
    for (IDirect3DVertexBuffer9 *b : buffers)
        b->Release();
    for (IDirect3DVertexDeclaration9 *d : {twoStreams, another, moved})
        d->Release();
}

TEST_F(D3D9RasterTest, SecondStageReadsTheFirstThroughTempAndCurrent) {
    IDirect3DTexture9 *tex = MakeTexture(1, 1, {0xff804020});
    PlainState();
    m_device->SetTexture(0, tex);
    // Stage 0 puts the texel into the temporary register; current stays the diffuse colour.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    // Stage 1 adds temp and current.
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
    m_device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    Draw(Quad(0, 0, 16, 12, 0xff102030));
    D3DCOLOR got = ReadBackBuffer()[0];
    EXPECT_NEAR(Ch(got, 16), 0x90, 1);
    EXPECT_NEAR(Ch(got, 8), 0x60, 1);
    EXPECT_NEAR(Ch(got, 0), 0x50, 1);
    tex->Release();
}

TEST_F(D3D9RasterTest, BlendFactorsAndOperations) {
    const D3DCOLOR dest = 0xff806040, src = 0x80204080;
    struct CASE {
        const char *name;
        DWORD srcBlend, destBlend, op;
        D3DCOLOR expected;
    } cases[] = {
        {"alpha blend", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xff505060},
        {"add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xff908080},
        {"subtract", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xff704000},
        {"multiply", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0xff101820},
        {"invert", D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xff102860},
        {"both source alpha", D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xff505060},
    };
    PlainState();
    for (const CASE &c : cases) {
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Draw(Quad(0, 0, 16, 12, dest));
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, c.srcBlend);
        m_device->SetRenderState(D3DRS_DESTBLEND, c.destBlend);
        m_device->SetRenderState(D3DRS_BLENDOP, c.op);
        Draw(Quad(0, 0, 16, 12, src));
        D3DCOLOR got = ReadBackBuffer()[0];
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(Ch(got, shift), Ch(c.expected, shift), 2) << c.name << " channel " << shift;
    }
}

TEST_F(D3D9RasterTest, AlphaTestDiscardsByEightBitAlpha) {
    // Four texels with alpha 15, 16, 17 and 255; the engine's test is GREATER with reference 16.
    IDirect3DTexture9 *tex = MakeTexture(4, 1, {0x0fffffff, 0x10ffffff, 0x11ffffff, 0xffffffff});
    PlainState();
    m_device->SetTexture(0, tex);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 16);
    Clear(0xff000000);
    Draw(Quad(0, 0, 4, 1, 0xffffffff));
    std::vector<D3DCOLOR> p = ReadBackBuffer();
    EXPECT_EQ(At(p, 0, 0), 0xff000000u);
    EXPECT_EQ(At(p, 1, 0), 0xff000000u);
    EXPECT_EQ(At(p, 2, 0), 0xffffffffu);
    EXPECT_EQ(At(p, 3, 0), 0xffffffffu);
    tex->Release();
}

// Every comparison of the alpha test, against a reference that meets the
// texels' alphas exactly, after the fixed stages and after a pixel shader, in
// both shade modes, as a rectangle and as a strip; the comparison changes
// between draws of one shader, so each draw must take its own.
TEST_F(D3D9RasterTest, AlphaTestComparesEveryWayAfterStagesAndPixelShaders) {
    static const char kTexelShader[] = R"(
in vec4 DR_TEXCOORD0;
layout(binding = DR_TEXTURE(0)) uniform sampler2D First;
layout(location = 0) out vec4 Out0;
void main() {
    Out0 = texture(First, DR_TEXCOORD0.xy);
}
)";
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(kTexelShader), &ps), D3D_OK);
    // Alpha 15, 16, 17 and 255; the reference is 16.
    IDirect3DTexture9 *tex = MakeTexture(4, 1, {0x0fffffff, 0x10ffffff, 0x11ffffff, 0xffffffff});
    struct CASE {
        BOOL enable;
        DWORD func;
        const char *kept; // of the four texels, 1 where the pixel is drawn
    } cases[] = {
        {TRUE, D3DCMP_NEVER, "0000"},        {TRUE, D3DCMP_LESS, "1000"},    {TRUE, D3DCMP_EQUAL, "0100"},
        {TRUE, D3DCMP_LESSEQUAL, "1100"},    {TRUE, D3DCMP_GREATER, "0011"}, {TRUE, D3DCMP_NOTEQUAL, "1011"},
        {TRUE, D3DCMP_GREATEREQUAL, "0111"}, {TRUE, D3DCMP_ALWAYS, "1111"},  {FALSE, D3DCMP_NEVER, "1111"},
        {FALSE, D3DCMP_GREATER, "1111"},
    };
    PlainState();
    m_device->SetTexture(0, tex);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetRenderState(D3DRS_ALPHAREF, 16);
    const std::vector<TLVERTEX> quad = Quad(0, 0, 4, 1, 0xffffffff);
    const std::vector<TLVERTEX> strip(quad.begin(), quad.begin() + 4);
    for (IDirect3DPixelShader9 *shader : {(IDirect3DPixelShader9 *)nullptr, ps})
        for (DWORD shade : {D3DSHADE_GOURAUD, D3DSHADE_FLAT})
            for (D3DPRIMITIVETYPE type : {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP})
                for (const CASE &c : cases) {
                    SCOPED_TRACE(testing::Message()
                                 << (shader ? "pixel shader" : "stages") << ", shade " << shade << ", type "
                                 << type << ", enable " << c.enable << ", comparison " << c.func);
                    m_device->SetPixelShader(shader);
                    m_device->SetRenderState(D3DRS_SHADEMODE, shade);
                    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable);
                    m_device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
                    Clear(0xff000000);
                    Draw(type == D3DPT_TRIANGLELIST ? quad : strip, type);
                    const std::vector<D3DCOLOR> p = ReadBackBuffer();
                    for (int x = 0; x < 4; x++)
                        EXPECT_EQ(At(p, x, 0) & 0xffffff, c.kept[x] == '1' ? 0xffffffu : 0u) << "pixel " << x;
                }
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(0, nullptr);
    ps->Release();
    tex->Release();
}

TEST_F(D3D9RasterTest, DrawsOutsideASceneAreRefused) {
    PlainState();
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    std::vector<TLVERTEX> v = Quad(0, 0, 4, 4, 0xffffffff);
    m_device->SetFVF(TLVERTEX_FVF);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(TLVERTEX)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(TLVERTEX)), D3D_OK);
}

// A pixel centre that falls exactly on a texel edge takes the texel right of
// or below the edge in every row and column, whatever rounding the
// interpolation carried, under each addressing mode.
TEST_F(D3D9RasterTest, TexelsOnAnEdgeAreTakenFromTheFarSide) {
    std::vector<D3DCOLOR> texels(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            texels[y * 8 + x] = 0xff000000u | (D3DCOLOR)(x * 32) << 16 | (D3DCOLOR)(y * 32) << 8;
    IDirect3DTexture9 *tex = MakeTexture(8, 8, texels);
    ASSERT_NE(tex, nullptr);
    struct CASE {
        const char *name;
        DWORD address;
        float right, u0, u1; // the quad spans pixels 0 to right - 0.5
        int columns[9];      // the texel column of each pixel
    } cases[] = {
        // Halved: every pixel centre lies on the edge between texels 2i and 2i + 1.
        {"halved", D3DTADDRESS_CLAMP, 3.5f, 0, 1, {1, 3, 5, 7}},
        // Four texels on nine pixels: the middle pixel's centre lies on the
        // edge between texels 1 and 2, which the interpolation misses.
        {"stretched", D3DTADDRESS_CLAMP, 8.5f, 0, 0.5f, {0, 0, 1, 1, 2, 2, 2, 3, 3}},
        // From -1 to 1, wrapped, on edges again.
        {"wrapped", D3DTADDRESS_WRAP, 3.5f, -1, 1, {2, 6, 2, 6}},
        // Mirrored once past the right edge, a quarter texel clear of edges.
        {"mirrored", D3DTADDRESS_MIRROR, 7.5f, 1 / 32.0f, 2 + 1 / 32.0f, {1, 3, 5, 7, 6, 4, 2, 0}},
    };
    PlainState();
    m_device->SetTexture(0, tex);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        Clear(0xff000000);
        // Eight texel rows on twelve pixel rows: every third pixel centre on an edge.
        Draw(Quad(-0.5f, -0.5f, c.right, 11.5f, 0xffffffff, c.u0, 0, c.u1, 1));
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < (int)(c.right + 0.5f); x++) {
                const int row = (2 * y + 1) / 3; // (y + 0.5) * 8 / 12, on the edge when whole
                EXPECT_EQ(At(p, x, y) | 0xff000000u, texels[row * 8 + c.columns[x]])
                    << "pixel " << x << "," << y;
            }
    }
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    m_device->SetTexture(0, nullptr);
    tex->Release();
}

// The held read keeps the level of detail and the bilinear weights: a
// picture shrunk by 2 or 4 shows its next levels, and two texels stretched
// over the target blend by the pixel's place between their centres.
TEST_F(D3D9RasterTest, HeldTextureReadsKeepMipLevelsAndBilinearWeights) {
    IDirect3DTexture9 *mip = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mip, nullptr), D3D_OK);
    const D3DCOLOR levels[3] = {0xffff0000, 0xff00ff00, 0xff0000ff};
    for (UINT level = 0; level < 3; level++) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(mip->LockRect(level, &lr, nullptr, 0), D3D_OK);
        const UINT size = 8 >> level;
        for (UINT y = 0; y < size; y++)
            for (UINT x = 0; x < size; x++)
                reinterpret_cast<D3DCOLOR *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] =
                    levels[level];
        ASSERT_EQ(mip->UnlockRect(level), D3D_OK);
    }
    PlainState();
    m_device->SetTexture(0, mip);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    for (int level = 0; level < 3; level++) {
        const float pixels = (float)(8 >> level);
        Clear(0xff000000);
        Draw(Quad(-0.5f, -0.5f, pixels - 0.5f, pixels - 0.5f, 0xffffffff));
        EXPECT_EQ(At(ReadBackBuffer(), 0, 0), levels[level]) << "drawn on " << pixels << " pixels";
    }
    m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    m_device->SetTexture(0, nullptr);
    mip->Release();

    IDirect3DTexture9 *pair = MakeTexture(2, 1, {0xff000000, 0xffff0000});
    ASSERT_NE(pair, nullptr);
    m_device->SetTexture(0, pair);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Clear(0xff000000);
    Draw(Quad(-0.5f, -0.5f, 15.5f, 11.5f, 0xffffffff));
    const std::vector<D3DCOLOR> p = ReadBackBuffer();
    for (int x = 0; x < 16; x++) {
        // Texel space (x + 0.5) / 8; the second texel's weight is its distance past the first centre.
        const double weight = std::min(1.0, std::max(0.0, (x + 0.5) / 8 - 0.5));
        EXPECT_NEAR(Ch(At(p, x, 5), 16), weight * 255, 2) << "pixel " << x;
    }
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    m_device->SetTexture(0, nullptr);
    pair->Release();
}

} // namespace

namespace {

// A pixel shader after the device's own vertex processing: the colour, and a
// texture read with the coordinates of stage 1 (whatever stage 1's
// operations), as the engine's 2D shaders use them.
const char kStagePixelShader[] = R"(
DR_INTERPOLATION in vec4 DR_COLOR0;
in vec4 DR_TEXCOORD1;
layout(binding = DR_TEXTURE(1)) uniform sampler2D Second;
layout(location = 0) out vec4 Out0;
void main() {
    Out0 = vec4(DR_COLOR0.rgb, DR_COLOR0.a * texture(Second, DR_TEXCOORD1.xy).a);
}
)";

TEST_F(D3D9RasterTest, VertexSpecularAddsToTheStageResultWhileEnabled) {
    struct SVERTEX {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    const D3DCOLOR diffuse = 0xff402010, specular = 0x00304050;
    // Direct3D adds the vertex's specular colour after the last stage, per
    // channel with saturation, only while specular is enabled.
    struct CASE {
        BOOL enable;
        D3DCOLOR expected;
    } cases[] = {{TRUE, 0xff706060}, {FALSE, diffuse}};
    PlainState();
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR), D3D_OK);
    const SVERTEX v[4] = {{-0.5f, -0.5f, 0, 1, diffuse, specular},
                          {15.5f, -0.5f, 0, 1, diffuse, specular},
                          {-0.5f, 11.5f, 0, 1, diffuse, specular},
                          {15.5f, 11.5f, 0, 1, diffuse, specular}};
    for (const CASE &c : cases) {
        m_device->SetRenderState(D3DRS_SPECULARENABLE, c.enable);
        Clear(0xff000000);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SVERTEX)), D3D_OK);
        D3DCOLOR got = At(ReadBackBuffer(), 8, 6);
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(Ch(got, shift), Ch(c.expected, shift), 1)
                << "enable " << c.enable << " channel " << shift;
    }
    m_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
}

TEST_F(D3D9RasterTest, StencilTestStopsWhenSwitchedOff) {
    PlainState();
    IDirect3DSurface9 *z = nullptr;
    ASSERT_EQ(
        m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &z, nullptr),
        D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(z), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff000000,
                              1.0f, 0),
              D3D_OK);
    // The depth test stays on (always passing) so that the depth-stencil
    // surface stays attached once the stencil test is off.
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_device->SetRenderState(D3DRS_STENCILREF, 1);
    m_device->SetRenderState(D3DRS_STENCILMASK, 0xff);
    struct CASE {
        BOOL stencil;
        D3DCOLOR color, expected;
    } cases[] = {
        {TRUE, 0xffff0000, 0xff000000},  // the stencil holds 0, the test wants 1
        {FALSE, 0xff00ff00, 0xff00ff00}, // off: nothing is kept back
        {TRUE, 0xff0000ff, 0xff00ff00},  // on again
    };
    for (const CASE &c : cases) {
        m_device->SetRenderState(D3DRS_STENCILENABLE, c.stencil);
        Draw(Quad(0, 0, 16, 12, c.color));
        EXPECT_EQ(At(ReadBackBuffer(), 8, 6), c.expected) << "stencil " << c.stencil;
    }
    m_device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_device->SetDepthStencilSurface(nullptr);
    z->Release();
}

// The alpha test may be left out only where blending keeps the target
// anyway; a separate alpha blend that writes the source's alpha does not.
TEST_F(D3D9RasterTest, AlphaTestKeepsTheTargetsAlphaUnderASeparateAlphaBlend) {
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(16, 12, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(m_device->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, surface), D3D_OK);
    // The engine's graph draw: the texels as they are, texel for pixel, white
    // vertices.
    IDirect3DTexture9 *tex = MakeTexture(16, 12, std::vector<D3DCOLOR>(16 * 12, 0x00ffffff));
    PlainState();
    m_device->SetTexture(0, tex);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    m_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    struct CASE {
        DWORD srcAlpha, destAlpha;
    } cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO},        // would write the source's alpha 0
        {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}, // keeps the target's either way
    };
    for (const CASE &c : cases) {
        m_device->SetRenderState(D3DRS_SRCBLENDALPHA, c.srcAlpha);
        m_device->SetRenderState(D3DRS_DESTBLENDALPHA, c.destAlpha);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0), D3D_OK);
        // Alpha 0 fails the test: neither colour nor alpha changes.
        Draw(Quad(-0.5f, -0.5f, 15.5f, 11.5f, 0xffffffff));
        EXPECT_EQ(At(Read(surface), 8, 6), 0x80402010u) << c.srcAlpha << " " << c.destAlpha;
    }
    m_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    m_device->SetTexture(0, nullptr);
    tex->Release();
    m_device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
    surface->Release();
    target->Release();
}

} // namespace

TEST_F(D3D9RasterTest, PixelShadersKeepTheAlphaTestTheShadeModeAndEachStagesCoordinates) {
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(m_device->CreatePixelShader(reinterpret_cast<const DWORD *>(kStagePixelShader), &ps), D3D_OK);
    // Alpha 15, 16, 17 and 255 across the texture.
    IDirect3DTexture9 *tex = MakeTexture(4, 1, {0x0fffffff, 0x10ffffff, 0x11ffffff, 0xffffffff});
    struct VERTEX2 {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u0, v0, u1, v1;
    };
    // Set 0 is unused garbage; set 1 spans the texture.
    auto quad = [](D3DCOLOR first, D3DCOLOR rest) {
        const float c[4][4] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {0, 1, 0, 1}, {4, 1, 1, 1}};
        // The engine's order TL, TR, BL, BR, BL, TR; the colour on vertices 0 and 3 only.
        const int corner[6] = {0, 1, 2, 3, 2, 1};
        std::vector<VERTEX2> v;
        for (int n = 0; n < 6; n++) {
            const float *k = c[corner[n]];
            v.push_back({k[0], k[1], 0, 1, n == 0 || n == 3 ? first : rest, 0.9f, 0.9f, k[2], k[3]});
        }
        return v;
    };
    PlainState();
    // Stage 1 is disabled for the fixed pipeline, yet its coordinates reach the shader.
    m_device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    m_device->SetTexture(1, tex);
    m_device->SetPixelShader(ps);
    m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    struct CASE {
        const char *name;
        DWORD shade;
        int alphaTest;
        D3DCOLOR expect[4]; // pixels 0-3 of row 0
    } cases[] = {
        // The flat colour of the first vertex everywhere, every texel drawn.
        {"flat, no test", D3DSHADE_FLAT, 0, {0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000}},
        // The device's alpha test after the shader: alpha above 16 only.
        {"flat, alpha above 16", D3DSHADE_FLAT, 1, {0xff000000, 0xff000000, 0xffff0000, 0xffff0000}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        m_device->SetRenderState(D3DRS_SHADEMODE, c.shade);
        m_device->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest ? TRUE : FALSE);
        m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        m_device->SetRenderState(D3DRS_ALPHAREF, 16);
        Clear(0xff000000);
        const std::vector<VERTEX2> v = quad(0xffff0000, 0xff0000ff);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(VERTEX2)), D3D_OK);
        const std::vector<D3DCOLOR> p = ReadBackBuffer();
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(At(p, x, 0) | 0xff000000u, c.expect[x]) << "pixel " << x;
    }
    // Gouraud shading interpolates the same shader's colour.
    m_device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Clear(0xff000000);
    const std::vector<VERTEX2> v = quad(0xffff0000, 0xff0000ff);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(VERTEX2)), D3D_OK);
    const D3DCOLOR mid = At(ReadBackBuffer(), 2, 0);
    EXPECT_GT(Ch(mid, 0), 0) << "blue of the other vertices reaches the middle";
    m_device->SetPixelShader(nullptr);
    m_device->SetTexture(1, nullptr);
    ps->Release();
    tex->Release();
}
