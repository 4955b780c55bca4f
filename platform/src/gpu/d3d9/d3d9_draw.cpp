// Drawing on the Direct3D 9 device: vertex input from an FVF code or a
// declaration, the fixed-function program or the user's shaders, the render
// states as GL state, and the rasterisation rules of Direct3D 9 (integer pixel
// centres, flat shading from the first vertex, everything clipped to the
// viewport).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

#include "gpu/d3d9/d3d9_draw.h"

namespace {

// Render and sampler states hold floats as their bit patterns in a DWORD. memcpy turns the bits
// back into a float without breaking aliasing rules; for example, 0x3F800000 gives 1.0f.
float FloatOf(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Computes the row-major product out = a * b, with out[r*4+c] the element at row r, column c.
// Called with world then view, it gives the matrix that takes a row vector through world space and
// then view space.
void Multiply(const D3DMATRIX &a, const D3DMATRIX &b, float out[16]) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            float s = 0;
            for (int k = 0; k < 4; k++)
                s += a.m[r][k] * b.m[k][c];
            out[r * 4 + c] = s;
        }
}

void ColorValue(const D3DCOLORVALUE &c, float out[4]) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Values not listed, among them the two BOTH factors, come out as GL_ONE; BlendPair handles those
// before calling here. The blend-factor pair uses GL's constant colour, which ApplyRasterState
// sets from D3DRS_BLENDFACTOR.
GLenum BlendFactor(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// D3DBLENDOP_ADD and any unknown value map to GL_FUNC_ADD.
GLenum BlendOp(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Only one factor pair goes through here per call. ApplyRasterState calls it a second time for the
// alpha factors when those are separate.
void BlendPair(DWORD src, DWORD dst, GLenum *s, GLenum *d) {
    // The "both" factors set the destination from the source.
    if (src == D3DBLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = BlendFactor(src);
        *d = BlendFactor(dst);
    }
}

// D3DCMP_ALWAYS and any unknown value map to GL_ALWAYS. The depth and stencil tests share this
// mapping.
GLenum CompareFunc(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    }
    return GL_ALWAYS;
}

// Direct3D's saturating increment and decrement stop at the ends like GL_INCR and GL_DECR, while
// its plain INCR and DECR wrap like the _WRAP forms. KEEP and any unknown value give GL_KEEP.
GLenum StencilOp(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// D3DTADDRESS_WRAP and any unknown mode give GL_REPEAT.
GLenum AddressMode(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// The attributes of an FVF code and its stride.
UINT FvfLayout(DWORD fvf, std::vector<D3D9_VERTEX_INPUT> *attribs, int texSizes[8]) {
    // Offsets are in bytes from the start of the vertex, and every attribute reads stream 0; the
    // return value is the stride. Example: XYZ, DIFFUSE and one 2D coordinate set give position at
    // 0, colour at 12, coordinates at 16 and a stride of 24.
    UINT offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // XYZRHW and XYZW carry four floats. The plain and blended positions carry three, and blend
    // weights only move the offset on, with no attribute of their own.
    if (position == D3DFVF_XYZRHW || position == D3DFVF_XYZW) {
        attribs->push_back({D3D9_ATTRIB_POSITION, 4, GL_FLOAT, GL_FALSE, 0, 0});
        offset = 16;
    } else if (position) {
        attribs->push_back({D3D9_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, 0});
        offset = 12;
        if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) offset += 4 * ((position - D3DFVF_XYZ) / 2);
    }
    if (fvf & D3DFVF_NORMAL) {
        attribs->push_back({D3D9_ATTRIB_NORMAL, 3, GL_FLOAT, GL_FALSE, offset, 0});
        offset += 12;
    }
    // Point size takes its four bytes but gets no attribute.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        // GL_BGRA as the size makes GL reorder the bytes of a D3DCOLOR, so the shader sees red,
        // green, blue and alpha in order, normalised to 0..1.
        attribs->push_back({D3D9_ATTRIB_COLOR0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset, 0});
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        attribs->push_back({D3D9_ATTRIB_COLOR1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset, 0});
        offset += 4;
    }
    // At most eight sets are read, whatever the count field holds.
    const UINT texCount = std::min<UINT>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (UINT i = 0; i < texCount; i++) {
        // Each set's size code takes two bits, starting at bit 16: code 0 means two floats, 1
        // three, 2 four and 3 one. texSizes is written only for the sets present;
        // GatherVertexInputs fills the rest with 2 beforehand.
        const UINT code = (fvf >> (16 + 2 * i)) & 3;
        const GLint size = code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1;
        attribs->push_back({D3D9_ATTRIB_TEXCOORD0 + (int)i, size, GL_FLOAT, GL_FALSE, offset, 0});
        texSizes[i] = size;
        offset += 4 * (UINT)size;
    }
    return offset;
}

bool DeclType(BYTE type, GLint *size, GLenum *gltype, GLboolean *norm) {
    *norm = GL_FALSE;
    // Types outside the switch return false, and GatherVertexInputs drops such an element. UBYTE4
    // stays unnormalised, so the shader sees 0..255. D3DCOLOR uses GL_BGRA as its size for the
    // same byte reordering as in FvfLayout.
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        *size = 1;
        *gltype = GL_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT2:
        *size = 2;
        *gltype = GL_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT3:
        *size = 3;
        *gltype = GL_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT4:
        *size = 4;
        *gltype = GL_FLOAT;
        return true;
    case D3DDECLTYPE_D3DCOLOR:
        *size = GL_BGRA;
        *gltype = GL_UNSIGNED_BYTE;
        *norm = GL_TRUE;
        return true;
    case D3DDECLTYPE_UBYTE4:
        *size = 4;
        *gltype = GL_UNSIGNED_BYTE;
        return true;
    case D3DDECLTYPE_SHORT2:
        *size = 2;
        *gltype = GL_SHORT;
        return true;
    case D3DDECLTYPE_SHORT4:
        *size = 4;
        *gltype = GL_SHORT;
        return true;
    case D3DDECLTYPE_UBYTE4N:
        *size = 4;
        *gltype = GL_UNSIGNED_BYTE;
        *norm = GL_TRUE;
        return true;
    case D3DDECLTYPE_SHORT2N:
        *size = 2;
        *gltype = GL_SHORT;
        *norm = GL_TRUE;
        return true;
    case D3DDECLTYPE_SHORT4N:
        *size = 4;
        *gltype = GL_SHORT;
        *norm = GL_TRUE;
        return true;
    case D3DDECLTYPE_USHORT2N:
        *size = 2;
        *gltype = GL_UNSIGNED_SHORT;
        *norm = GL_TRUE;
        return true;
    case D3DDECLTYPE_USHORT4N:
        *size = 4;
        *gltype = GL_UNSIGNED_SHORT;
        *norm = GL_TRUE;
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        *size = 2;
        *gltype = GL_HALF_FLOAT;
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        *size = 4;
        *gltype = GL_HALF_FLOAT;
        return true;
    }
    return false;
}

int DeclLocation(BYTE usage, BYTE index) {
    // Maps a usage and index to a fixed input location, or to -1 to drop the element. Colour
    // indexes 0 and 1, coordinate indexes 0 to 7 and two blend sets have slots, and POSITIONT
    // shares the position slot. So COLOR index 1 lands on D3D9_ATTRIB_COLOR0 + 1, and TEXCOORD 8
    // is dropped.
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        return index == 0 ? D3D9_ATTRIB_POSITION : -1;
    case D3DDECLUSAGE_NORMAL:
        return index == 0 ? D3D9_ATTRIB_NORMAL : -1;
    case D3DDECLUSAGE_COLOR:
        return index < 2 ? D3D9_ATTRIB_COLOR0 + index : -1;
    case D3DDECLUSAGE_TEXCOORD:
        return index < 8 ? D3D9_ATTRIB_TEXCOORD0 + index : -1;
    case D3DDECLUSAGE_BLENDWEIGHT:
        return index == 0 ? D3D9_ATTRIB_BLENDWEIGHT : index == 1 ? D3D9_ATTRIB_BLENDWEIGHT1 : -1;
    case D3DDECLUSAGE_BLENDINDICES:
        return index == 0 ? D3D9_ATTRIB_BLENDINDICES : index == 1 ? D3D9_ATTRIB_BLENDINDICES1 : -1;
    case D3DDECLUSAGE_TANGENT:
        return index == 0 ? D3D9_ATTRIB_TANGENT : -1;
    case D3DDECLUSAGE_BINORMAL:
        return index == 0 ? D3D9_ATTRIB_BINORMAL : -1;
    }
    return -1;
}

bool PrimitiveShape(D3DPRIMITIVETYPE type, UINT count, GLenum *mode, UINT *vertices) {
    // Turns a primitive count into GL's mode and vertex count: 10 triangles of a strip or fan need
    // 12 vertices, 10 of a list need 30, and 10 line-strip segments need 11. Unknown types return
    // false, and PrepareDraw refuses the draw.
    switch (type) {
    case D3DPT_POINTLIST:
        *mode = GL_POINTS;
        *vertices = count;
        return true;
    case D3DPT_LINELIST:
        *mode = GL_LINES;
        *vertices = count * 2;
        return true;
    case D3DPT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        *vertices = count + 1;
        return true;
    case D3DPT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        *vertices = count * 3;
        return true;
    case D3DPT_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        *vertices = count + 2;
        return true;
    case D3DPT_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        *vertices = count + 2;
        return true;
    }
    return false;
}

// Row i is bound to attribute location i in FixedFunctionProgram, so the rows must follow the
// numbering of the D3D9_ATTRIB constants. Each row gives the plain and the numbered spelling, so a
// shader input named either way reaches the same location. The second blend weight and index sets
// are bound separately.
const char *const ATTRIBUTE_NAMES[][2] = {
    {"POSITION", "POSITION0"},
    {"NORMAL", "NORMAL0"},
    {"COLOR", "COLOR0"},
    {"COLOR1", "COLOR1"},
    {"TEXCOORD", "TEXCOORD0"},
    {"TEXCOORD1", "TEXCOORD1"},
    {"TEXCOORD2", "TEXCOORD2"},
    {"TEXCOORD3", "TEXCOORD3"},
    {"TEXCOORD4", "TEXCOORD4"},
    {"TEXCOORD5", "TEXCOORD5"},
    {"TEXCOORD6", "TEXCOORD6"},
    {"TEXCOORD7", "TEXCOORD7"},
    {"BLENDWEIGHT", "BLENDWEIGHT0"},
    {"BLENDINDICES", "BLENDINDICES0"},
    {"TANGENT", "TANGENT0"},
    {"BINORMAL", "BINORMAL0"},
};

} // namespace

// Returns 0 when compilation fails, after printing the info log (cut to 2048 bytes) to stderr and
// deleting the shader. Every caller treats 0 as failure.
GLuint D3D9_CompileShader(GLenum stage, const std::string &source) {
    GLuint shader = glCreateShader(stage);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "DeRav platform: a Direct3D 9 shader does not compile:\n%s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

namespace {

// The name of a pixel shader's output at location 0 (or its only output),
// empty when it declares none the face can find.
std::string PixelOutputName(const std::string &src) {
    // Matches "out vec4 name;" with an optional layout(location = N) in front. An output at
    // location 0 wins at once; otherwise the first output without a layout is kept. So
    // "layout(location = 0) out vec4 c;" gives "c", a lone output at location 1 gives the empty
    // string, and array outputs are not matched.
    static const std::regex out(
        R"((layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*)?out\s+vec4\s+([A-Za-z_]\w*)\s*;)");
    std::string first;
    for (auto it = std::sregex_iterator(src.begin(), src.end(), out); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        if (m[2].matched && m[2].str() == "0") return m[3].str();
        if (!m[2].matched && first.empty()) first = m[3].str();
    }
    return first;
}

} // namespace

// The code is taken as GLSL text. Its #version line is cut out and put back first, since #version
// must precede the prelude; without one, version 450 core is used. The prelude renames the user's
// main to DR_UserMain with a macro, and the tail undefines it and adds a real main that calls it
// and then runs the extra steps.
std::string D3D9_UserShaderSource(GLenum stage, const char *text, bool flat, DWORD alphaFunc) {
    std::string src(text);
    std::string version = "#version 450 core\n";
    size_t at = src.find("#version");
    if (at != std::string::npos) {
        size_t eol = src.find('\n', at);
        // The line is taken with its newline, or to the end of the text if it has none, and then
        // erased, so the rest of the user's text follows the prelude unchanged.
        version = src.substr(at, eol == std::string::npos ? std::string::npos : eol - at + 1);
        src.erase(at, version.size());
    }
    std::string head = version;
    std::string tail;
    // Vertex samplers sit at units 16 and up, and vertex constant blocks at bindings 16 and up,
    // matching BindConstantBlocks. The 256 float registers match the count UploadShaderConstants
    // sends.
    if (stage == GL_VERTEX_SHADER) {
        // DR_HalfPixel holds 1/width and 1/height of the viewport. One pixel spans 2/width in clip
        // space, so 1/width is half of it, and multiplying by w keeps the shift after the
        // perspective divide: at width 640, x moves by w/640. The y step is scaled by (1 - 1/128).
        // DR_SAMPLE_ROW gets y/w, or 0 when w is 0.
        head +=
            "#define DR_VERTEX_SHADER 1\n#define DR_TEXTURE(n) (16 + (n))\n#define DR_CBUFFER(n) (16 + (n))\n"
            "uniform vec4 DR_VSConstF[256];\nuniform ivec4 DR_VSConstI[16];\nuniform int DR_VSConstB[16];\n"
            "#define DR_ConstF DR_VSConstF\n#define DR_ConstI DR_VSConstI\n#define DR_ConstB DR_VSConstB\n"
            "uniform vec4 DR_HalfPixel;\nnoperspective out float DR_SAMPLE_ROW;\n#define main DR_UserMain\n";
        // The viewport of Direct3D 9 puts pixel centres on integer coordinates:
        // every position the program makes moves by half a pixel.
        tail = "\n#undef main\nvoid main() {\n    DR_UserMain();\n"
               "    gl_Position.xy += vec2(DR_HalfPixel.x, -DR_HalfPixel.y * (1.0 - 1.0 / 128.0)) * "
               "gl_Position.w;\n"
               "    DR_SAMPLE_ROW = gl_Position.w != 0.0 ? gl_Position.y / gl_Position.w : 0.0;\n}\n";
    } else {
        // Pixel samplers use units from 0 and constant blocks use bindings from 32, matching
        // BindConstantBlocks. DR_INTERPOLATION is flat or smooth as the caller asks, and the 224
        // float registers match the upload size.
        head +=
            std::string(
                "#define DR_PIXEL_SHADER 1\n#define DR_TEXTURE(n) (n)\n#define DR_CBUFFER(n) (32 + (n))\n"
                "#define DR_INTERPOLATION ") +
            (flat ? "flat" : "smooth") +
            "\nuniform vec4 DR_PSConstF[224];\nuniform ivec4 DR_PSConstI[16];\nuniform int DR_PSConstB[16];\n"
            "#define DR_ConstF DR_PSConstF\n#define DR_ConstI DR_PSConstI\n#define DR_ConstB DR_PSConstB\n";
        // The sample-row and 2D sampling helpers go into every pixel shader's prelude, ahead of
        // the user's code.
        head += D3D9_SAMPLE_ROW_GLSL;
        head += GPU_SAMPLE_2D_GLSL;
        // The alpha test stays on after a pixel shader: the output's alpha, in
        // the 8-bit steps of the target, against the reference (y). Each
        // comparison is a shader of its own, which runs only its own test;
        // "always" keeps a discard that never happens (x is never "never"
        // while it is drawn), which keeps such draws off llvmpipe's linear
        // path, as the variants with a test are.
        static const char *const kept[] = {
            "", "false", "a < r", "a == r", "a <= r", "a > r", "a != r", "a >= r", "DR_AlphaTest.x != 1"};
        // The test is wrapped around main only when alphaFunc is non-zero and an output can be
        // named. With no matching output, the shader is left without a test.
        const std::string output = alphaFunc ? PixelOutputName(src) : std::string();
        if (!output.empty()) {
            head += "uniform ivec2 DR_AlphaTest;\n#define main DR_UserMain\n";
            // Alpha is clamped and rounded to 0..255 before the comparison: 0.5 gives floor(127.5
            // + 0.5) = 128. The reference arrives in DR_AlphaTest.y. The comparison text is picked
            // by the D3DCMP value, so entry 0 is never used and values past ALWAYS use ALWAYS's
            // entry.
            tail = "\n#undef main\nvoid main() {\n    DR_UserMain();\n"
                   "    int a = int(floor(clamp(" +
                   output +
                   ".a, 0.0, 1.0) * 255.0 + 0.5)), r = DR_AlphaTest.y;\n"
                   "    if (!(" +
                   kept[alphaFunc <= D3DCMP_ALWAYS ? alphaFunc : D3DCMP_ALWAYS] + ")) discard;\n}\n";
        }
    }
    head += "#line 1\n";
    return head + src + tail;
}

// The code pointer is read as NUL-terminated GLSL text and wrapped without pixel options. Enter
// comes before any GL call. A compile failure returns D3DERR_INVALIDCALL with *out still null.
HRESULT D3D9Device::CreateVertexShader(const DWORD *code, IDirect3DVertexShader9 **out) {
    if (!code || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    Enter();
    GLuint shader = D3D9_CompileShader(
        GL_VERTEX_SHADER, D3D9_UserShaderSource(GL_VERTEX_SHADER, reinterpret_cast<const char *>(code)));
    if (!shader) return D3DERR_INVALIDCALL;
    D3D9VertexShader *s = new D3D9VertexShader(this);
    s->Shader = shader;
    *out = s;
    return D3D_OK;
}

// Compiled once with the default options of D3D9_UserShaderSource. The text is kept on the object,
// and PrepareDraw later asks ForState for the variant matching each draw's shading and alpha
// comparison.
HRESULT D3D9Device::CreatePixelShader(const DWORD *code, IDirect3DPixelShader9 **out) {
    if (!code || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    Enter();
    GLuint shader = D3D9_CompileShader(
        GL_FRAGMENT_SHADER, D3D9_UserShaderSource(GL_FRAGMENT_SHADER, reinterpret_cast<const char *>(code)));
    if (!shader) return D3DERR_INVALIDCALL;
    D3D9PixelShader *s = new D3D9PixelShader(this);
    s->Shader = shader;
    s->Text = reinterpret_cast<const char *>(code);
    *out = s;
    return D3D_OK;
}

namespace {

// A stage argument that is the vertex colour (the current colour is that at stage 0).
bool IsDiffuse(uint8_t arg) {
    // D3DTA_CURRENT counts as the vertex colour because the only caller, ReadsTexelAlone, checks a
    // key with a single stage.
    return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT;
}

// What an operation gives from the texture and white vertex colours: the
// texel alone, or something else.
bool GivesTexel(uint8_t op, uint8_t arg1, uint8_t arg2) {
    // With a white vertex colour, selecting the texture argument, or modulating the texture by the
    // diffuse colour, leaves the texel as it is. Every other operation or argument counts as
    // changing it.
    if (op == D3DTOP_SELECTARG1) return arg1 == D3DTA_TEXTURE;
    if (op == D3DTOP_SELECTARG2) return arg2 == D3DTA_TEXTURE;
    return op == D3DTOP_MODULATE &&
           ((arg1 == D3DTA_TEXTURE && IsDiffuse(arg2)) || (arg2 == D3DTA_TEXTURE && IsDiffuse(arg1)));
}

} // namespace

// One textured stage whose colour and alpha are the texel's when the vertex
// colour is white, with nothing added after it.
bool D3D9Device::ReadsTexelAlone(const D3D9_FF_PS_KEY &key) const {
    // Needs exactly one enabled stage, no fog or specular, a 2D texture bound, no projection, and
    // a result not sent to the temporary register. Both the colour and the alpha operation must
    // give the texel.
    if (key.StageCount != 1 || key.Fog || key.Specular) return false;
    const D3D9_FF_STAGE_KEY &k = key.Stages[0];
    return k.Texture && !k.Projected && !k.ResultTemp && GivesTexel(k.ColorOp, k.ColorArg1, k.ColorArg2) &&
           GivesTexel(k.AlphaOp, k.AlphaArg1, k.AlphaArg2);
}

// For a draw that writes stage 0's 8-bit texels as they are: the alpha test
// drops only texels of alpha 0, and the blend leaves the target as it is for
// those, so drawing them changes nothing.
bool D3D9Device::AlphaTestDropsOnlyWhatBlendKeeps() const {
    // A disabled test drops nothing, so the answer is true. Otherwise stage 0 must hold an
    // A8R8G8B8 or X8R8G8B8 texture, whose channels are whole 8-bit steps.
    const DWORD *rs = m_rs;
    if (!rs[D3DRS_ALPHATESTENABLE]) return true;
    const D3D9Texture *tex = dynamic_cast<const D3D9Texture *>(m_textures[0]);
    if (!tex || (tex->Format->Format != D3DFMT_A8R8G8B8 && tex->Format->Format != D3DFMT_X8R8G8B8))
        return false;
    const DWORD func = rs[D3DRS_ALPHAFUNC], ref = rs[D3DRS_ALPHAREF] & 0xff;
    // ALWAYS and GREATEREQUAL 0 drop nothing. GREATER 0 and NOTEQUAL 0 drop only alpha 0, and then
    // the blend has to leave such pixels as they were.
    if (func == D3DCMP_ALWAYS || (func == D3DCMP_GREATEREQUAL && ref == 0)) return true;
    if (!((func == D3DCMP_GREATER || func == D3DCMP_NOTEQUAL) && ref == 0) || !rs[D3DRS_ALPHABLENDENABLE])
        return false;
    // For a source alpha of 0, source factor SRCALPHA or ZERO gives 0 and destination factor ONE
    // or INVSRCALPHA gives 1. With ADD the result is 0 + dest, and with REVSUBTRACT it is dest -
    // 0, so the target stays as it was. Only these two operations are accepted.
    auto keepsDest = [](DWORD f) { return f == D3DBLEND_ONE || f == D3DBLEND_INVSRCALPHA; };
    auto adds = [](DWORD op) { return op == D3DBLENDOP_ADD || op == D3DBLENDOP_REVSUBTRACT; };
    // The source's share is 0 when its alpha is 0; its alpha's share always is.
    const DWORD src = rs[D3DRS_SRCBLEND];
    bool keeps;
    // BOTHSRCALPHA stands for SRCALPHA with INVSRCALPHA, so it keeps the target on its own.
    if (src == D3DBLEND_BOTHSRCALPHA)
        keeps = true;
    else
        keeps = (src == D3DBLEND_SRCALPHA || src == D3DBLEND_ZERO) && keepsDest(rs[D3DRS_DESTBLEND]);
    keeps = keeps && adds(rs[D3DRS_BLENDOP]);
    // With separate alpha, the source alpha is 0, so any source factor gives 0 for it.
    // BOTHINVSRCALPHA is still refused because it makes the destination factor the source alpha,
    // which is 0.
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        const DWORD srcA = rs[D3DRS_SRCBLENDALPHA];
        const bool keepsA = srcA == D3DBLEND_BOTHSRCALPHA ||
                            (srcA != D3DBLEND_BOTHINVSRCALPHA && keepsDest(rs[D3DRS_DESTBLENDALPHA]));
        keeps = keeps && keepsA && adds(rs[D3DRS_BLENDOPALPHA]);
    }
    return keeps;
}

GLuint D3D9Device::FixedFunctionPixelShader(bool flat) {
    D3D9_FF_PS_KEY key;
    // The key is cleared so that its padding is zero as well. Its raw bytes become the cache key,
    // and stray padding would make equal states look different.
    std::memset(&key, 0, sizeof key);
    // Stages are taken up to the first one whose colour operation is DISABLE; later stages are not
    // read.
    for (int s = 0; s < D3D9_MAX_STAGES; s++) {
        const DWORD *t = m_tss[s];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        D3D9_FF_STAGE_KEY &k = key.Stages[key.StageCount++];
        k.ColorOp = (uint8_t)t[D3DTSS_COLOROP];
        k.ColorArg1 = (uint8_t)t[D3DTSS_COLORARG1];
        k.ColorArg2 = (uint8_t)t[D3DTSS_COLORARG2];
        k.ColorArg0 = (uint8_t)t[D3DTSS_COLORARG0];
        k.AlphaOp = (uint8_t)t[D3DTSS_ALPHAOP];
        k.AlphaArg1 = (uint8_t)t[D3DTSS_ALPHAARG1];
        k.AlphaArg2 = (uint8_t)t[D3DTSS_ALPHAARG2];
        k.AlphaArg0 = (uint8_t)t[D3DTSS_ALPHAARG0];
        k.ResultTemp = t[D3DTSS_RESULTARG] == D3DTA_TEMP;
        D3D9Texture *tex = dynamic_cast<D3D9Texture *>(m_textures[s]);
        // Only a 2D texture with a GL name counts. A cube texture counts as none, matching
        // BindTextures, which binds no cube or volume texture for the fixed pixel stage.
        k.Texture = tex && !tex->Cube && tex->Name;
        const DWORD ttff = t[D3DTSS_TEXTURETRANSFORMFLAGS];
        // When projection is asked for, the low byte of the flags goes into the key; otherwise the
        // key holds 0.
        k.Projected = (ttff & D3DTTFF_PROJECTED) ? (uint8_t)(ttff & 0xff) : 0;
    }
    key.AlphaFunc = m_rs[D3DRS_ALPHATESTENABLE] ? (uint8_t)m_rs[D3DRS_ALPHAFUNC] : 0;
    key.Fog = m_rs[D3DRS_FOGENABLE] ? 1 : 0;
    key.Specular = m_rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    key.Flat = flat ? 1 : 0;
    // DrawPrimitiveUP sets m_wholeQuads just around its PrepareDraw and clears it after, so this
    // shortcut applies only to such draws. A stage that reads the texel alone gets the texel-only
    // key. Its alpha test is dropped when the blend would keep what the test throws away.
    if (m_wholeQuads.White && ReadsTexelAlone(key)) {
        key.TexelOnly = 1;
        if (AlphaTestDropsOnlyWhatBlendKeeps()) key.AlphaFunc = 0;
    }
    // Off llvmpipe's fast path, as for the programmable stage (PrepareDraw).
    key.OffFastPath = m_wholeQuads.Rectangles ? 0 : 1;
    // Whole-pixel rectangles through the fixed vertex stage take no step.
    key.Stepped = m_wholeQuads.Rectangles && !m_vs ? 0 : 1;
    // Each distinct key compiles one shader for the device's life. A 0 from a failed compile is
    // stored too and is returned for the same key later.
    const std::string bytes(reinterpret_cast<const char *>(&key), sizeof key);
    auto it = m_ffPixelShaders.find(bytes);
    if (it != m_ffPixelShaders.end()) return it->second;
    GLuint shader =
        D3D9_CompileShader(GL_FRAGMENT_SHADER, "#version 450 core\n" + D3D9_FixedFunctionPixelSource(key));
    m_ffPixelShaders[bytes] = shader;
    return shader;
}

GLuint D3D9Device::FixedFunctionProgram(bool flat, bool fixedVS, bool pretransformed, unsigned bound,
                                        bool fixedPS, GLuint vs, GLuint ps) {
    if (fixedVS) {
        // Locations past the coordinate sets are no input of the fixed function.
        bound &= (1u << (D3D9_ATTRIB_TEXCOORD0 + 8)) - 1;
        // The cache index is bit 0 for pre-transformed vertices, with the input location mask
        // above it: pre-transformed input at locations 0 and 2 (mask 5) gives index 11. Locations
        // past the eighth coordinate set are masked off above, so masks that differ only there
        // share a shader.
        GLuint &shader = m_ffVertexShaders[(pretransformed ? 1u : 0u) | bound << 1];
        if (!shader)
            shader = D3D9_CompileShader(GL_VERTEX_SHADER,
                                        std::string("#version 450 core\n#define DR_PRETRANSFORMED ") +
                                            (pretransformed ? "1\n" : "0\n") + D3D9_FF_BLOCK_GLSL +
                                            D3D9_FixedFunctionVertexInputs(bound) + D3D9_FF_VS_GLSL);
        vs = shader;
    }
    if (fixedPS) ps = FixedFunctionPixelShader(flat);
    // A missing or failed shader on either side gives no program, and PrepareDraw refuses the
    // draw.
    if (!vs || !ps) return 0;
    // Programs are cached by the pair of shader names, so one fixed shader reused with different
    // user shaders makes one program per pairing.
    auto key = std::make_pair(vs, ps);
    auto it = m_programs.find(key);
    if (it != m_programs.end()) return it->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    // Attribute locations take effect only at link time, so both spellings of every name are bound
    // before glLinkProgram. GL ignores names the shaders do not use.
    for (int i = 0; i < D3D9_ATTRIB_COUNT; i++) {
        glBindAttribLocation(program, (GLuint)i, ATTRIBUTE_NAMES[i][0]);
        glBindAttribLocation(program, (GLuint)i, ATTRIBUTE_NAMES[i][1]);
    }
    glBindAttribLocation(program, D3D9_ATTRIB_BLENDINDICES1, "BLENDINDICES1");
    glBindAttribLocation(program, D3D9_ATTRIB_BLENDWEIGHT1, "BLENDWEIGHT1");
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "DeRav platform: Direct3D 9 shaders do not link:\n%s\n", log);
        glDeleteProgram(program);
        program = 0;
    }
    // A failed link is cached as 0 as well, so the same pair is not linked again.
    m_programs[key] = program;
    return program;
}

void D3D9Device::UploadFixedFunctionBlock() {
    // The whole block is rebuilt from the current state on each draw. It is zeroed first, so the
    // memcmp below also sees its padding as zero.
    D3D9_FF_BLOCK b;
    std::memset(&b, 0, sizeof b);
    // World and view are multiplied into one matrix; the projection is stored by itself.
    Multiply(m_world, m_view, b.WorldView);
    std::memcpy(b.Proj, &m_proj, sizeof b.Proj);
    for (int s = 0; s < D3D9_MAX_STAGES; s++)
        std::memcpy(b.TexMatrix[s], &m_texMatrix[s], sizeof b.TexMatrix[s]);
    const D3DVIEWPORT9 v = EffectiveViewport();
    b.Screen[0] = (float)TargetWidth();
    b.Screen[1] = (float)TargetHeight();
    bool pretransformed = false, diffuse = false, specular = false, normal = false;
    int texSizes[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    // A declaration decides what the vertices carry; otherwise the FVF code does, with coordinate
    // sizes taken from GatherVertexInputs.
    if (m_decl) {
        for (const D3DVERTEXELEMENT9 &e : m_decl->Elements) {
            if (e.Usage == D3DDECLUSAGE_POSITIONT) pretransformed = true;
            if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) diffuse = true;
            if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1) specular = true;
            if (e.Usage == D3DDECLUSAGE_NORMAL) normal = true;
            // A declared coordinate of type FLOAT1 to FLOAT4 gives 1 to 4 components (the type
            // value + 1); any other type counts as 2.
            if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8)
                texSizes[e.UsageIndex] = e.Type <= D3DDECLTYPE_FLOAT4 ? e.Type + 1 : 2;
        }
    } else {
        pretransformed = (m_fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
        diffuse = (m_fvf & D3DFVF_DIFFUSE) != 0;
        specular = (m_fvf & D3DFVF_SPECULAR) != 0;
        normal = (m_fvf & D3DFVF_NORMAL) != 0;
        std::copy(m_inputTexSizes, m_inputTexSizes + 8, texSizes);
    }
    // 2: pre-transformed, corners on whole pixels with nothing to decide on their edges.
    b.Screen[2] = pretransformed ? (m_wholeQuads.Rectangles ? 2.0f : 1.0f) : 0.0f;
    // Screen[2] is 0 for transformed vertices, 1 for pre-transformed ones and 2 for
    // pre-transformed whole-pixel rectangles. Lighting (Screen[3]) is on only for vertices the
    // block transforms itself.
    b.Screen[3] = (!pretransformed && m_rs[D3DRS_LIGHTING]) ? 1.0f : 0.0f;
    // These are 1/width and 1/height of the viewport, half a pixel in clip space, as in the user
    // vertex prelude. A zero size gives 0 instead of a division.
    b.HalfPixel[0] = v.Width ? 1.0f / (float)v.Width : 0.0f;
    b.HalfPixel[1] = v.Height ? 1.0f / (float)v.Height : 0.0f;
    b.Input[0] = diffuse;
    b.Input[1] = specular;
    b.Input[2] = normal;
    for (int i = 0; i < 8; i++)
        b.TexSize[i] = texSizes[i];
    b.Fog[0] = m_rs[D3DRS_FOGENABLE] ? 1 : 0;
    b.Fog[1] = (int)m_rs[D3DRS_FOGVERTEXMODE];
    b.Fog[2] = (int)m_rs[D3DRS_FOGTABLEMODE];
    b.Fog[3] = m_rs[D3DRS_RANGEFOGENABLE] ? 1 : 0;
    b.FogParams[0] = FloatOf(m_rs[D3DRS_FOGSTART]);
    b.FogParams[1] = FloatOf(m_rs[D3DRS_FOGEND]);
    b.FogParams[2] = FloatOf(m_rs[D3DRS_FOGDENSITY]);
    D3D9_ColorToFloats(m_rs[D3DRS_FOGCOLOR], b.FogColor);
    D3D9_ColorToFloats(m_rs[D3DRS_AMBIENT], b.Ambient);
    ColorValue(m_material.Diffuse, b.MatDiffuse);
    ColorValue(m_material.Ambient, b.MatAmbient);
    ColorValue(m_material.Specular, b.MatSpecular);
    ColorValue(m_material.Emissive, b.MatEmissive);
    b.MatPower[0] = m_material.Power;
    const bool colorVertex = m_rs[D3DRS_COLORVERTEX] != 0;
    b.MatSources[0] = colorVertex ? (int)m_rs[D3DRS_DIFFUSEMATERIALSOURCE] : 0;
    b.MatSources[1] = colorVertex ? (int)m_rs[D3DRS_SPECULARMATERIALSOURCE] : 0;
    b.MatSources[2] = colorVertex ? (int)m_rs[D3DRS_AMBIENTMATERIALSOURCE] : 0;
    b.MatSources[3] = colorVertex ? (int)m_rs[D3DRS_EMISSIVEMATERIALSOURCE] : 0;
    int lights = 0;
    // Enabled lights are packed in the order m_lights is walked. Past D3D9_MAX_LIGHTS the rest are
    // skipped, and LightInfo[0] records how many went in.
    for (const auto &entry : m_lights) {
        if (!entry.second.Enabled || lights >= D3D9_MAX_LIGHTS) continue;
        const D3DLIGHT9 &l = entry.second.Light;
        D3D9_FF_LIGHT &o = b.Lights[lights++];
        ColorValue(l.Diffuse, o.Diffuse);
        ColorValue(l.Specular, o.Specular);
        ColorValue(l.Ambient, o.Ambient);
        // Positions and directions are given in world space; the shader lights in view space.
        const D3DMATRIX &m = m_view;
        // The position is a point, so it takes the view matrix's translation row (_41.._43). The
        // direction below is a vector and does not.
        o.Position[0] = l.Position.x * m._11 + l.Position.y * m._21 + l.Position.z * m._31 + m._41;
        o.Position[1] = l.Position.x * m._12 + l.Position.y * m._22 + l.Position.z * m._32 + m._42;
        o.Position[2] = l.Position.x * m._13 + l.Position.y * m._23 + l.Position.z * m._33 + m._43;
        // The spare fourth components carry the light type here and the range below. A range of 0
        // or less becomes 3.4e38, so such a light reaches every distance.
        o.Position[3] = (float)l.Type;
        o.Direction[0] = l.Direction.x * m._11 + l.Direction.y * m._21 + l.Direction.z * m._31;
        o.Direction[1] = l.Direction.x * m._12 + l.Direction.y * m._22 + l.Direction.z * m._32;
        o.Direction[2] = l.Direction.x * m._13 + l.Direction.y * m._23 + l.Direction.z * m._33;
        o.Direction[3] = l.Range > 0 ? l.Range : 3.4e38f;
        o.Atten[0] = l.Attenuation0;
        o.Atten[1] = l.Attenuation1;
        o.Atten[2] = l.Attenuation2;
        o.Atten[3] = l.Falloff;
        // Theta and Phi are full cone angles, so the shader gets the cosines of their halves: a
        // Theta of pi/2 gives cos(pi/4), about 0.707.
        o.Spot[0] = std::cos(l.Theta / 2);
        o.Spot[1] = std::cos(l.Phi / 2);
    }
    b.LightInfo[0] = lights;
    b.LightInfo[1] = m_rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    b.LightInfo[2] = m_rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    // Every stage's coordinates reach a pixel shader, whatever its operations.
    for (int s = 0; s < D3D9_MAX_STAGES; s++) {
        // This first pass reaches every stage, disabled ones included. The loop below overwrites
        // the same fields for the enabled stages.
        b.StageOps[s][3] = (int)m_tss[s][D3DTSS_TEXCOORDINDEX];
        b.StageArgs0[s][2] = (int)m_tss[s][D3DTSS_TEXTURETRANSFORMFLAGS];
    }
    int stages = 0;
    for (int s = 0; s < D3D9_MAX_STAGES; s++) {
        const DWORD *t = m_tss[s];
        // Counting stops at the first disabled colour operation, as in FixedFunctionPixelShader,
        // and Misc[0] gets the count.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        stages++;
        b.StageOps[s][0] = (int)t[D3DTSS_COLOROP];
        b.StageOps[s][1] = (int)t[D3DTSS_ALPHAOP];
        b.StageOps[s][2] = (int)t[D3DTSS_RESULTARG];
        b.StageOps[s][3] = (int)t[D3DTSS_TEXCOORDINDEX];
        b.StageArgs[s][0] = (int)t[D3DTSS_COLORARG1];
        b.StageArgs[s][1] = (int)t[D3DTSS_COLORARG2];
        b.StageArgs[s][2] = (int)t[D3DTSS_ALPHAARG1];
        b.StageArgs[s][3] = (int)t[D3DTSS_ALPHAARG2];
        b.StageArgs0[s][0] = (int)t[D3DTSS_COLORARG0];
        b.StageArgs0[s][1] = (int)t[D3DTSS_ALPHAARG0];
        b.StageArgs0[s][2] = (int)t[D3DTSS_TEXTURETRANSFORMFLAGS];
        D3D9Texture *tex = dynamic_cast<D3D9Texture *>(m_textures[s]);
        // This is 1 when the stage has a 2D texture with a GL name. Cube textures count as none,
        // as in the pixel-shader key.
        b.StageArgs0[s][3] = tex && !tex->Cube && tex->Name ? 1 : 0;
        D3D9_ColorToFloats(t[D3DTSS_CONSTANT], b.StageConst[s]);
    }
    D3D9_ColorToFloats(m_rs[D3DRS_TEXTUREFACTOR], b.TFactor);
    b.Misc[0] = stages;
    b.Misc[1] = m_rs[D3DRS_ALPHATESTENABLE] ? (int)m_rs[D3DRS_ALPHAFUNC] : 0;
    b.Misc[2] = (int)(m_rs[D3DRS_ALPHAREF] & 0xff);
    b.Misc[3] = m_rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    float size = FloatOf(m_rs[D3DRS_POINTSIZE]);
    // Point size is clamped to 1..64; the top matches MaxPointSize in the caps.
    b.PointSize[0] = std::max(1.0f, std::min(64.0f, size));
    // Most draws of a frame share their state: the block goes to the driver
    // only when it changed. A new store for each change, so that draws still
    // queued keep the one they were given.
    if (m_ffSent.size() != sizeof b || std::memcmp(m_ffSent.data(), &b, sizeof b) != 0) {
        // The check is on the block's contents, not on which state was set, so states set back to
        // the values last sent cause no upload.
        glNamedBufferData(m_ffBlock, sizeof b, &b, GL_STREAM_DRAW);
        m_ffSent.assign(reinterpret_cast<const uint8_t *>(&b),
                        reinterpret_cast<const uint8_t *>(&b) + sizeof b);
    }
    // The block is bound at uniform binding 15 on every call, whether or not its contents were
    // sent.
    glBindBufferBase(GL_UNIFORM_BUFFER, 15, m_ffBlock);
}

void D3D9Device::BindTextures(bool fixedPS) {
    // Each slot binds the GL name of what is set there, or 0. With the fixed pixel stage, cube and
    // volume textures also get 0, as that stage reads only 2D textures.
    for (DWORD slot = 0; slot < D3D9_MAX_SAMPLERS; slot++) {
        IDirect3DBaseTexture9 *base = m_textures[slot];
        GLuint name = 0;
        UINT levels = 1;
        if (auto *t = dynamic_cast<D3D9Texture *>(base)) {
            name = t->Name;
            levels = t->Levels;
        } else if (auto *c = dynamic_cast<D3D9CubeTexture *>(base)) {
            name = fixedPS ? 0 : c->Tex->Name;
            levels = c->Tex->Levels;
        } else if (auto *v = dynamic_cast<D3D9VolumeTexture *>(base)) {
            // Volume textures leave levels at 1, so their minification never uses a mip filter.
            name = fixedPS ? 0 : v->Name;
        }
        // After the first full pass (m_unitsKnown), a unit is rebound only when the name differs
        // from the one recorded for it.
        if (!m_unitsKnown || m_unitTexture[slot] != name) {
            glBindTextureUnit(slot, name);
            m_unitTexture[slot] = name;
        }
        // Sampler parameters are sent only for slots marked dirty, and then all together.
        if (m_samplerDirty[slot]) {
            const DWORD *s = m_samp[slot];
            GLuint sm = m_samplers[slot];
            glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, (GLint)AddressMode(s[D3DSAMP_ADDRESSU]));
            glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, (GLint)AddressMode(s[D3DSAMP_ADDRESSV]));
            glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, (GLint)AddressMode(s[D3DSAMP_ADDRESSW]));
            float border[4];
            D3D9_ColorToFloats(s[D3DSAMP_BORDERCOLOR], border);
            glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
            // Every filter value from LINEAR up, anisotropic included, counts as linear.
            const bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
            const bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
            glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            GLint min = minLinear ? GL_LINEAR : GL_NEAREST;
            // A texture of one level samples the same without a mip filter,
            // and the driver draws it faster so. (SetTexture marks the slot
            // dirty, so the filter follows the texture bound.)
            if (levels > 1 && s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
                min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (levels > 1 && s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
                min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, min);
            glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, FloatOf(s[D3DSAMP_MIPMAPLODBIAS]));
            // MAXMIPLEVEL names the most detailed level allowed, which GL expresses as the minimum
            // level of detail. A value of 2 means levels 0 and 1 are never sampled.
            glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, (float)s[D3DSAMP_MAXMIPLEVEL]);
            // Anisotropy applies only when the core has it and the minification filter is
            // anisotropic, clamped to 1..16. Any other filter resets it to 1.
            if (Core->HasAnisotropy)
                glSamplerParameterf(
                    sm, GL_TEXTURE_MAX_ANISOTROPY,
                    s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
                        ? (float)std::max<DWORD>(1, std::min<DWORD>(16, s[D3DSAMP_MAXANISOTROPY]))
                        : 1.0f);
            m_samplerDirty[slot] = false;
        }
        // The sampler objects stay bound to their units after the first pass; later passes only
        // change their parameters.
        if (!m_unitsKnown) glBindSampler(slot, m_samplers[slot]);
    }
    m_unitsKnown = true;
}

namespace {

// The elements of a uniform array that the program keeps, or 0 when their
// locations do not follow each other (then the array goes whole).
GLint ArrayUniformSize(GLuint program, const char *name, GLint location) {
    // A location below 0, or a name GL has no resource for, gives 0. The size GL reports is what
    // the linker kept, which can be fewer elements than declared.
    if (location < 0) return 0;
    GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, name);
    if (index == GL_INVALID_INDEX) return 0;
    const GLenum property = GL_ARRAY_SIZE;
    GLint size = 0;
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &property, 1, nullptr, &size);
    // Element 1 must sit right after element 0, since uploads of a range start at location +
    // first. Otherwise 0 makes the caller send the array whole from element 0.
    if (size > 1) {
        const std::string second = std::string(name) + "[1]";
        if (glGetUniformLocation(program, second.c_str()) != location + 1) return 0;
    }
    return size;
}

} // namespace

void D3D9Device::UploadShaderConstants(GLuint program) {
    // Locations and array sizes are looked up once per program and cached. The Version field
    // records which constant version the program last received, 0 before any.
    auto found = m_uniforms.find(program);
    if (found == m_uniforms.end()) {
        PROGRAM_UNIFORMS u;
        u.VSF = glGetUniformLocation(program, "DR_VSConstF");
        u.VSI = glGetUniformLocation(program, "DR_VSConstI");
        u.VSB = glGetUniformLocation(program, "DR_VSConstB");
        u.HalfPixel = glGetUniformLocation(program, "DR_HalfPixel");
        u.PSF = glGetUniformLocation(program, "DR_PSConstF");
        u.PSI = glGetUniformLocation(program, "DR_PSConstI");
        u.PSB = glGetUniformLocation(program, "DR_PSConstB");
        u.AlphaTest = glGetUniformLocation(program, "DR_AlphaTest");
        u.VSFSize = ArrayUniformSize(program, "DR_VSConstF", u.VSF);
        u.VSISize = ArrayUniformSize(program, "DR_VSConstI", u.VSI);
        u.VSBSize = ArrayUniformSize(program, "DR_VSConstB", u.VSB);
        u.PSFSize = ArrayUniformSize(program, "DR_PSConstF", u.PSF);
        u.PSISize = ArrayUniformSize(program, "DR_PSConstI", u.PSI);
        u.PSBSize = ArrayUniformSize(program, "DR_PSConstB", u.PSB);
        GLint blocks = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        // The fixed-function block, when a stage is fixed, is not a constant block.
        if (glGetUniformBlockIndex(program, "FF") != GL_INVALID_INDEX) blocks--;
        u.Blocks = blocks;
        u.Version = 0;
        found = m_uniforms.emplace(program, u).first;
    }
    PROGRAM_UNIFORMS &u = found->second;
    if (u.Version != m_constVersion) {
        // Each array takes the registers written since the program's last
        // upload (all of them the first time), from the first to the last.
        struct ARRAY {
            GLint Location, Size;
            int File;
            UINT Registers;
            const void *Data;
            int Kind; // 0 vec4, 1 ivec4, 2 int
        } arrays[] = {
            {u.VSF, u.VSFSize, CONST_VSF, 256, m_vsConstF, 0},
            {u.VSI, u.VSISize, CONST_VSI, 16, m_vsConstI, 1},
            {u.VSB, u.VSBSize, CONST_VSB, 16, m_vsConstB, 2},
            {u.PSF, u.PSFSize, CONST_PSF, 224, m_psConstF, 0},
            {u.PSI, u.PSISize, CONST_PSI, 16, m_psConstI, 1},
            {u.PSB, u.PSBSize, CONST_PSB, 16, m_psConstB, 2},
        };
        // Arrays absent from the program are skipped. With a known size, only the registers
        // changed since u.Version are sent, cut to the elements kept: if registers 10 to 20
        // changed and 16 elements are kept, elements 10 to 15 go as six values at location + 10. A
        // size of 0 sends every register from 0.
        for (const ARRAY &a : arrays) {
            if (a.Location < 0) continue;
            UINT first = 0, last = a.Registers - 1;
            if (a.Size > 0) {
                if (!ChangedConstants(a.File, a.Registers, u.Version, &first, &last) || first >= (UINT)a.Size)
                    continue;
                last = std::min(last, (UINT)a.Size - 1);
            }
            const GLint at = a.Location + (GLint)first;
            const GLsizei n = (GLsizei)(last - first + 1);
            if (a.Kind == 0)
                glProgramUniform4fv(program, at, n, static_cast<const float *>(a.Data) + 4 * first);
            else if (a.Kind == 1)
                glProgramUniform4iv(program, at, n, static_cast<const int *>(a.Data) + 4 * first);
            else
                glProgramUniform1iv(program, at, n, static_cast<const int *>(a.Data) + first);
        }
        // The version is recorded once, after all six arrays are handled.
        u.Version = m_constVersion;
    }
    // Programs that read constant blocks get the shared buffers, which stay bound once
    // BindConstantBlocks has run.
    if (u.Blocks > 0) BindConstantBlocks();
    // Set on every draw, since the viewport can change without the constants changing.
    if (u.HalfPixel >= 0) {
        const D3DVIEWPORT9 v = EffectiveViewport();
        glProgramUniform4f(program, u.HalfPixel, v.Width ? 1.0f / (float)v.Width : 0.0f,
                           v.Height ? 1.0f / (float)v.Height : 0.0f, 0.0f, 0.0f);
    }
    // Sends the D3DCMP value, or ALWAYS while the test is off, together with the low byte of the
    // reference.
    if (u.AlphaTest >= 0)
        glProgramUniform2i(program, u.AlphaTest,
                           m_rs[D3DRS_ALPHATESTENABLE] ? (GLint)m_rs[D3DRS_ALPHAFUNC] : (GLint)D3DCMP_ALWAYS,
                           (GLint)(m_rs[D3DRS_ALPHAREF] & 0xff));
}

void D3D9Device::BindConstantBlocks() {
    // The buffers follow the register files: only float registers changed since the buffers' own
    // version are copied, 16 bytes each. So registers 20 to 23 go to offset 320 as 64 bytes.
    if (m_constBlockVersion != m_constVersion) {
        UINT first, last;
        if (ChangedConstants(CONST_VSF, 256, m_constBlockVersion, &first, &last))
            glNamedBufferSubData(m_constBlocks[0], (GLintptr)first * 16, (GLsizeiptr)(last - first + 1) * 16,
                                 m_vsConstF[first]);
        if (ChangedConstants(CONST_PSF, 224, m_constBlockVersion, &first, &last))
            glNamedBufferSubData(m_constBlocks[1], (GLintptr)first * 16, (GLsizeiptr)(last - first + 1) * 16,
                                 m_psConstF[first]);
        m_constBlockVersion = m_constVersion;
    }
    // The ranges are bound once; later calls only update the contents.
    if (m_constBlocksBound) return;
    // Block n of a stage starts at float register 16 n: 256 bytes, the
    // largest offset alignment a GL device may ask for.
    for (GLuint n = 0; n < 16; n++)
        glBindBufferRange(GL_UNIFORM_BUFFER, 16 + n, m_constBlocks[0], (GLintptr)n * 256, 256);
    // Fourteen pixel blocks cover the 224 pixel registers, as sixteen vertex blocks cover the 256.
    // Bindings 16 + n and 32 + n are those of DR_CBUFFER in the shader preludes.
    for (GLuint n = 0; n < 14; n++)
        glBindBufferRange(GL_UNIFORM_BUFFER, 32 + n, m_constBlocks[1], (GLintptr)n * 256, 256);
    m_constBlocksBound = true;
}

void D3D9Device::ApplyRasterState() {
    const DWORD *rs = m_rs;
    // Blending.
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        // Only draw buffer 0 is set, the single render target the caps offer. Without separate
        // alpha, the alpha factors and operation copy the colour ones.
        glEnablei(GL_BLEND, 0);
        GLenum s, d, sa, da;
        BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &d);
        GLenum op = BlendOp(rs[D3DRS_BLENDOP]), opa = op;
        sa = s;
        da = d;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &sa, &da);
            opa = BlendOp(rs[D3DRS_BLENDOPALPHA]);
        }
        glBlendFuncSeparatei(0, s, d, sa, da);
        glBlendEquationSeparatei(0, op, opa);
        float f[4];
        D3D9_ColorToFloats(rs[D3DRS_BLENDFACTOR], f);
        glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        glDisablei(GL_BLEND, 0);
    }
    // Bits 1, 2, 4 and 8 of the mask enable red, green, blue and alpha.
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMaski(0, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    // Depth and stencil, when a depth buffer is in use.
    const bool depth =
        m_depth && m_target && m_depth->Width >= m_target->Width && m_depth->Height >= m_target->Height;
    // A depth surface smaller than the target is not used: depth test and depth writes go off, and
    // the stencil test below with them.
    if (depth && rs[D3DRS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    // The stencil test also needs a depth format with stencil bits. The reference and both masks
    // keep only their low byte.
    if (depth && m_depth->Format->Stencil && rs[D3DRS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), (GLint)(rs[D3DRS_STENCILREF] & 0xff),
                      rs[D3DRS_STENCILMASK] & 0xff);
        glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                    StencilOp(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xff);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    // Culling: Direct3D's front faces wind clockwise on the screen. GL
    // judges the winding with the clip origin's sign taken out, so the same
    // rule holds drawn into a window (origin at the lower left).
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        // With clockwise fronts, D3DCULL_CCW drops counter-clockwise faces (GL's back faces), and
        // D3DCULL_CW drops the front ones.
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    const DWORD fill = rs[D3DRS_FILLMODE];
    // D3DFILL_SOLID and any unknown fill mode draw filled polygons.
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT       ? GL_POINT
                                     : fill == D3DFILL_WIREFRAME ? GL_LINE
                                                                 : GL_FILL);
    // Both biases are floats stored as bits. Either one being non-zero turns the offset on, for
    // filled polygons only.
    const float bias = FloatOf(rs[D3DRS_DEPTHBIAS]), slope = FloatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The bias is depth itself; GL's unit is the driver's own.
        glPolygonOffset(slope, m_depth ? GpuCore_PolygonOffsetUnits(m_depth->Format->Internal, bias)
                                       : bias * (float)(1 << 24));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // The remaining state is set to fixed values on every draw, so each draw sees the same values
    // whatever was left set before.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_RASTERIZER_DISCARD);
    glDisable(GL_PRIMITIVE_RESTART);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_SAMPLE_MASK);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
    glEnable(GL_DEPTH_CLAMP);
}

GLuint D3D9Device::StreamBuffer(const void *data, UINT size, GLintptr *offset, int which) {
    // Ring 0 (4 MB) takes vertices and ring 1 (1 MB) takes indices. Each write starts on a 16-byte
    // boundary: with the head at 100, 48 bytes go to 112 and the head moves to 160. The buffer's
    // storage must already hold the full capacity, since only sub-data writes fill it.
    const GLintptr capacity = which == 0 ? (4 << 20) : (1 << 20);
    GLintptr aligned = (m_streamHead[which] + 15) & ~(GLintptr)15;
    // Oversized data reallocates the buffer to its exact size, which stays larger than the ring
    // afterwards.
    if ((GLintptr)size > capacity) {
        // A draw larger than the ring: the buffer grows for it alone.
        glNamedBufferData(m_stream[which], size, data, GL_STREAM_DRAW);
        *offset = 0;
        m_streamHead[which] = capacity; // the next draw starts a fresh ring
        return m_stream[which];
    }
    // Data that does not fit after the head goes to offset 0.
    if (aligned + (GLintptr)size > capacity) {
        // The ring starts over in the same storage. Orphaning it instead had
        // the GL driver allocate and zero a fresh 4 MB block at every turn
        // (and fault its pages in), a third of a title frame's time; the
        // driver already orders these writes after the draws that read the
        // old contents.
        aligned = 0;
    }
    glNamedBufferSubData(m_stream[which], aligned, size, data);
    *offset = aligned;
    m_streamHead[which] = aligned + size;
    return m_stream[which];
}

bool D3D9Device::GatherVertexInputs() {
    // Inputs are rebuilt for every draw. A declaration wins over the FVF code; with neither, the
    // draw is refused.
    m_inputs.clear();
    m_inputLocations = 0;
    std::fill(m_inputTexSizes, m_inputTexSizes + 8, 2);
    if (m_decl) {
        for (const D3DVERTEXELEMENT9 &e : m_decl->Elements) {
            int loc = DeclLocation(e.Usage, e.UsageIndex);
            GLint size;
            GLenum type;
            GLboolean norm;
            // Elements with no input location or an unknown type are left out, and the draw goes
            // on without them.
            if (loc < 0 || !DeclType(e.Type, &size, &type, &norm)) continue;
            m_inputs.push_back({loc, size, type, norm, e.Offset, e.Stream});
        }
    } else if (m_fvf) {
        FvfLayout(m_fvf, &m_inputs, m_inputTexSizes);
    } else {
        return false;
    }
    // FixedFunctionProgram uses this location mask to pick the fixed vertex shader's inputs.
    for (const D3D9_VERTEX_INPUT &a : m_inputs)
        m_inputLocations |= 1u << a.Location;
    return true;
}

void D3D9Device::ApplyVertexInput(bool fromMemory) {
    // Two elements of a declaration may share a location: the later one holds it.
    const D3D9_VERTEX_INPUT *wanted[D3D9_ATTRIB_COUNT] = {};
    // Each GL call is made only when it changes what the vertex array already holds, as recorded
    // in m_vaoEnabled and m_vaoInputs.
    for (const D3D9_VERTEX_INPUT &a : m_inputs)
        wanted[a.Location] = &a;
    for (int i = 0; i < D3D9_ATTRIB_COUNT; i++) {
        const unsigned bit = 1u << i;
        const D3D9_VERTEX_INPUT *a = wanted[i];
        if (!a) {
            if (m_vaoEnabled & bit) glDisableVertexArrayAttrib(m_vao, (GLuint)i);
            m_vaoEnabled &= ~bit;
            continue;
        }
        if (!(m_vaoEnabled & bit)) glEnableVertexArrayAttrib(m_vao, (GLuint)i);
        m_vaoEnabled |= bit;
        D3D9_VERTEX_INPUT &sent = m_vaoInputs[i];
        // Real inputs always have a non-zero size (GL_BGRA counts as one), so a size of 0 marks a
        // location never sent.
        const bool fresh = sent.Size == 0; // nothing sent to this location yet
        if (fresh || sent.Size != a->Size || sent.Type != a->Type || sent.Normalized != a->Normalized ||
            sent.Offset != a->Offset)
            glVertexArrayAttribFormat(m_vao, (GLuint)i, a->Size, a->Type, a->Normalized, a->Offset);
        // Binding index s is stream s, so each element reads from the buffer set on its stream.
        if (fresh || sent.Stream != a->Stream) glVertexArrayAttribBinding(m_vao, (GLuint)i, a->Stream);
        sent = *a;
    }
    // A draw from memory binds its stream 0 itself.
    if (!fromMemory) {
        // Every stream is rebound on each draw; a stream with no buffer is bound to name 0.
        for (UINT s = 0; s < D3D9_MAX_STREAMS; s++) {
            const STREAM &st = m_streams[s];
            GLuint name = st.Buffer ? st.Buffer->Buffer.Name : 0;
            glVertexArrayVertexBuffer(m_vao, s, name, st.Offset, (GLsizei)st.Stride);
        }
    }
    glBindVertexArray(m_vao);
}

bool D3D9Device::PrepareDraw(D3DPRIMITIVETYPE type, UINT count, GLenum *mode, UINT *vertices) {
    if (!m_inScene || !m_target || count == 0) return false;
    if (!PrimitiveShape(type, count, mode, vertices)) return false;
    // A depth bias needs the driver's offset unit, measured with GL state of
    // its own: before any state of this draw is sent.
    if (m_depth && m_rs[D3DRS_DEPTHBIAS]) GpuCore_MeasureDepthOffsetUnit(Core, m_depth->Format->Internal);
    // Everything from Enter on sends this draw's state, so it follows the measurement above.
    Enter();
    ApplyTargets(m_rs[D3DRS_ZENABLE] || m_rs[D3DRS_STENCILENABLE]);
    const D3DVIEWPORT9 v = EffectiveViewport();
    // A viewport of zero width or height draws nothing.
    if (v.Width == 0 || v.Height == 0) return false;
    if (!GatherVertexInputs()) return false;
    const bool fixedVS = m_vs == nullptr, fixedPS = m_ps == nullptr;
    // Colours the same over each triangle are drawn interpolated, which
    // gives them exactly: llvmpipe takes rectangles with flat inputs
    // through its general triangle path, and the whole of every 64-pixel
    // tile such a triangle touches with it, its other draws included.
    const bool flat = m_rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && !m_evenColours;
    // A pixel shader without the test has no discard, which llvmpipe's fast
    // path needs. That path serves rectangles copied texel for texel; in
    // other draws from pictures kept blue first (3D polygons among them) it
    // takes red from blue, so those get a program with a discard (the
    // comparison "always" while the test is off) and stay off the path. A
    // comparison compiled in costs llvmpipe less than one chosen by a
    // uniform for every fragment of every glyph.
    DWORD alphaFunc = 0;
    // NEVER through GREATEREQUAL are compiled into the pixel shader. With the test off or set to
    // ALWAYS, draws that are not whole-pixel rectangles get ALWAYS, while rectangles get 0 and no
    // discard.
    if (m_rs[D3DRS_ALPHATESTENABLE] && m_rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER &&
        m_rs[D3DRS_ALPHAFUNC] < D3DCMP_ALWAYS)
        alphaFunc = m_rs[D3DRS_ALPHAFUNC];
    else if (!m_wholeQuads.Rectangles)
        alphaFunc = D3DCMP_ALWAYS;
    // Pre-transformed vertices are placed on the whole target; every draw is
    // clipped to the viewport (and to the scissor rectangle when it is on).
    bool pretransformed = false;
    // Only the fixed vertex stage cares whether positions are pre-transformed; with a user vertex
    // shader this stays false.
    if (fixedVS) {
        if (m_decl) {
            for (const D3DVERTEXELEMENT9 &e : m_decl->Elements)
                pretransformed |= e.Usage == D3DDECLUSAGE_POSITIONT;
        } else {
            pretransformed = (m_fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
        }
    }
    // The location mask goes only to the fixed vertex stage. The user pixel shader is the variant
    // for this draw's shading and alpha comparison.
    GLuint program =
        FixedFunctionProgram(flat, fixedVS, pretransformed, fixedVS ? m_inputLocations : 0, fixedPS,
                             m_vs ? m_vs->Shader : 0, m_ps ? m_ps->ForState(flat, alphaFunc) : 0);
    if (!program) return false;
    glUseProgram(program);
    // The fixed-function block is sent even when both stages are the user's; the constants are
    // sent only when at least one stage is.
    UploadFixedFunctionBlock();
    if (!fixedVS || !fixedPS) UploadShaderConstants(program);
    BindTextures(fixedPS);
    ApplyRasterState();
    if (pretransformed) {
        // Pre-transformed positions are in target pixels, so the viewport covers the whole target
        // with depth 0..1. Other draws use the Direct3D viewport, with its y converted by
        // SurfaceY.
        glViewport(0, 0, (GLsizei)TargetWidth(), (GLsizei)TargetHeight());
        glDepthRange(0.0, 1.0);
    } else {
        glViewport((GLint)v.X, SurfaceY((LONG)v.Y, (LONG)v.Height), (GLsizei)v.Width, (GLsizei)v.Height);
        glDepthRange(v.MinZ, v.MaxZ);
    }
    // The clip starts as the viewport and is cut by the scissor rectangle when that is on. An
    // empty intersection returns false, which the Draw methods report as D3DERR_INVALIDCALL unless
    // the count is 0.
    RECT clip = {(LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height)};
    if (m_rs[D3DRS_SCISSORTESTENABLE]) {
        clip.left = std::max(clip.left, m_scissor.left);
        clip.top = std::max(clip.top, m_scissor.top);
        clip.right = std::min(clip.right, m_scissor.right);
        clip.bottom = std::min(clip.bottom, m_scissor.bottom);
        if (clip.left >= clip.right || clip.top >= clip.bottom) return false;
    }
    // A clip that is the whole target clips nothing the rasterizer would
    // keep, and llvmpipe draws faster without a scissor rectangle.
    if (clip.left == 0 && clip.top == 0 && clip.right == (LONG)TargetWidth() &&
        clip.bottom == (LONG)TargetHeight()) {
        glDisable(GL_SCISSOR_TEST);
        return true;
    }
    glEnable(GL_SCISSOR_TEST);
    // The scissor's y is converted the same way as the viewport's.
    glScissor(clip.left, SurfaceY(clip.top, clip.bottom - clip.top), clip.right - clip.left,
              clip.bottom - clip.top);
    return true;
}

HRESULT D3D9Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
    if (!m_inScene) return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT vertices;
    // A count of 0 fails preparation and is reported as success with nothing drawn.
    if (!PrepareDraw(type, count, &mode, &vertices)) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    ApplyVertexInput(false);
    // startVertex is the first vertex read from the bound streams.
    glDrawArrays(mode, (GLint)startVertex, (GLsizei)vertices);
    return D3D_OK;
}

HRESULT D3D9Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                         UINT count) {
    // The minimum-index and vertex-count arguments are not used.
    if (!m_inScene || !m_indices || !m_indices->Buffer.Name) return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT vertices;
    if (!PrepareDraw(type, count, &mode, &vertices)) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    ApplyVertexInput(false);
    const bool wide = m_indices->Format == D3DFMT_INDEX32;
    const UINT unit = wide ? 4 : 2;
    // The indices read must lie within the index buffer: 16-bit indices from 30 on with 12
    // vertices need (30 + 12) * 2 = 84 bytes.
    if ((uint64_t)(startIndex + vertices) * unit > m_indices->Buffer.Size) return D3DERR_INVALIDCALL;
    glVertexArrayElementBuffer(m_vao, m_indices->Buffer.Name);
    // The element offset is in bytes, and GL adds baseVertex to every index.
    glDrawElementsBaseVertex(mode, (GLsizei)vertices, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void *>((uintptr_t)startIndex * unit), baseVertex);
    return D3D_OK;
}

HRESULT D3D9Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *data, UINT stride) {
    if (!m_inScene || !data || stride == 0) return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT vertices;
    // WholeQuads and EvenColours read the vertex data before PrepareDraw so that the program and
    // key can use them. They are reset right after, so no other draw sees them.
    m_wholeQuads = WholeQuads(type, count, data, stride);
    m_evenColours = EvenColours(type, count, data, stride);
    const bool prepared = PrepareDraw(type, count, &mode, &vertices);
    m_wholeQuads = {false, false};
    m_evenColours = false;
    if (!prepared) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    GLintptr offset = 0;
    // The vertices are copied into the vertex ring. ApplyVertexInput leaves stream 0 to the call
    // below, which points it at the copy.
    GLuint buffer = StreamBuffer(data, vertices * stride, &offset, 0);
    ApplyVertexInput(true);
    glVertexArrayVertexBuffer(m_vao, 0, buffer, offset, (GLsizei)stride);
    glDrawArrays(mode, 0, (GLsizei)vertices);
    // As on the platform, stream 0 is unset after a draw from user memory.
    m_streams[0] = {};
    return D3D_OK;
}

HRESULT D3D9Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                           const void *indices, D3DFORMAT indexFormat, const void *data,
                                           UINT stride) {
    if (!m_inScene || !data || !indices || stride == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    GLenum mode;
    UINT vertices;
    if (!PrepareDraw(type, count, &mode, &vertices)) return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    const UINT unit = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    GLintptr vOffset = 0, iOffset = 0;
    // Indices are relative to the start of data, so vertices 0 up to minIndex + numVertices - 1
    // are copied: minIndex 2, numVertices 4 and stride 24 give 144 bytes. The indices go to the
    // index ring.
    GLuint vbuf = StreamBuffer(data, (minIndex + numVertices) * stride, &vOffset, 0);
    GLuint ibuf = StreamBuffer(indices, vertices * unit, &iOffset, 1);
    ApplyVertexInput(true);
    glVertexArrayVertexBuffer(m_vao, 0, vbuf, vOffset, (GLsizei)stride);
    glVertexArrayElementBuffer(m_vao, ibuf);
    // The offset in the index ring is passed as GL's byte offset into the element buffer.
    glDrawElements(mode, (GLsizei)vertices, unit == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void *>(iOffset));
    m_streams[0] = {};
    // The index buffer is unset too, so a later DrawIndexedPrimitive is refused until indices are
    // set again.
    m_indices = nullptr;
    return D3D_OK;
}
