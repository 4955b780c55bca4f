// Shaders (GLSL source as byte code), input layouts and sampler objects.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "gpu/d3d11/d3d11_objects.h"
#include "gpu/d3d11_hooks.h"

namespace {

// Both caches are process-wide. A program entry of 0 records a pair that failed to link.
struct D3D11_SHADER_STATE {
    // Linked programs by (vertex shader serial, pixel shader serial).
    std::map<std::pair<uint64_t, uint64_t>, GLuint> Programs;
    // Reflected inputs by vertex byte code (the driver's answer for a source
    // does not change while the process lives).
    std::unordered_map<std::string, std::vector<D3D11_SHADER_INPUT>> Inputs;
};
D3D11_SHADER_STATE D3D11_SHADERS;

// Strips trailing NULs, adds the stage's defines after the #version line, and adds a #line so
// compiler messages keep the caller's line numbers. The defines also move binding slots. A vertex
// shader's textures start at 32, so DR_TEXTURE(2) is 34, and a pixel shader's constant buffers
// start at 14, so DR_CBUFFER(1) is 15.
std::string D3D11_StageSource(GLenum stage, const char *code, size_t length) {
    std::string src(code, length);
    // Byte code may carry a terminating NUL; GLSL must not see it.
    while (!src.empty() && src.back() == '\0')
        src.pop_back();
    const std::string defines =
        stage == GL_VERTEX_SHADER
            ? "#define DR_VERTEX_SHADER 1\n#define DR_CBUFFER(n) (n)\n#define DR_TEXTURE(n) (32 + (n))\n"
            : std::string("#define DR_PIXEL_SHADER 1\n#define DR_CBUFFER(n) (14 + (n))\n"
                          "#define DR_TEXTURE(n) (n)\n") +
                  GPU_SAMPLE_2D_GLSL;
    size_t version = src.find("#version");
    if (version == std::string::npos) return std::string("#version 450 core\n") + defines + "#line 1\n" + src;
    size_t eol = src.find('\n', version);
    // A #version on an unterminated last line leaves nothing after it to renumber.
    if (eol == std::string::npos) return src + "\n" + defines;
    // Counts the newlines before the #version line's end. When #version is the first line this
    // gives 2, the caller's number for the next line.
    int line = 2 + (int)std::count(src.begin(), src.begin() + (long)eol, '\n');
    return src.substr(0, eol + 1) + defines + "#line " + std::to_string(line) + "\n" + src.substr(eol + 1);
}

bool D3D11_IsIntegerType(GLenum type) {
    switch (type) {
    case GL_INT:
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
        return true;
    default:
        return false;
    }
}

// Removes every cached pair whose vertex (or pixel) serial matches and deletes its program.
// Entries of 0 stand for failed links and hold no program.
void D3D11_ForgetPrograms(uint64_t serial, bool vertex) {
    for (auto it = D3D11_SHADERS.Programs.begin(); it != D3D11_SHADERS.Programs.end();) {
        if ((vertex ? it->first.first : it->first.second) == serial) {
            if (it->second) glDeleteProgram(it->second);
            it = D3D11_SHADERS.Programs.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

GLuint D3D11_CompileShader(GLenum stage, const void *code, SIZE_T length, std::string *log) {
    if (!code || length == 0) return 0;
    std::string src = D3D11_StageSource(stage, (const char *)code, length);
    // Trailing NULs were stripped already, so only a NUL inside the text rejects the code.
    if (src.find('\0') != std::string::npos) return 0; // not text: not byte code of ours
    GLuint shader = glCreateShader(stage);
    const char *text = src.c_str();
    GLint size = (GLint)src.size();
    glShaderSource(shader, 1, &text, &size);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        if (log) {
            GLint n = 0;
            glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &n);
            // At least one byte is allocated, so &(*log)[0] stays valid even when the driver
            // reports a length of 0.
            log->assign((size_t)std::max(n, 1), '\0');
            glGetShaderInfoLog(shader, n, nullptr, &(*log)[0]);
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool D3D11_ReflectInputs(GLuint vertexShader, std::vector<D3D11_SHADER_INPUT> *inputs) {
    // Links the vertex shader alone into a throwaway program and reads its active attributes as
    // the shader's inputs. It returns false when the link fails or a name ends up with no semantic
    // part.
    GLuint program = glCreateProgram();
    // Separable, so that the linker keeps every output and with it every
    // input that feeds one, as the shader's signature would.
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, vertexShader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    bool good = ok == GL_TRUE;
    GLint count = 0;
    if (good) glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    inputs->clear();
    for (GLint i = 0; good && i < count; i++) {
        char name[256];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, (GLuint)i, sizeof(name), &len, &size, &type, name);
        std::string n(name, (size_t)len);
        // Built-in inputs such as gl_VertexID come from no vertex buffer.
        if (n.compare(0, 3, "gl_") == 0) continue;
        // The attribute's name is its semantic: letters (and underscores) then
        // an optional index, "POSITION", "COLOR1", "TEXCOORD0".
        size_t digits = n.size();
        while (digits > 0 && std::isdigit((unsigned char)n[digits - 1]))
            digits--;
        // A name made only of digits has no semantic.
        if (digits == 0) {
            good = false;
            break;
        }
        D3D11_SHADER_INPUT in;
        in.Name = n;
        in.Semantic = n.substr(0, digits);
        for (char &c : in.Semantic)
            c = (char)std::toupper((unsigned char)c);
        // For example, "TEXCOORD12" gives TEXCOORD with index 12, and "color" gives COLOR with
        // index 0. Name keeps its case for binding.
        in.Index = digits < n.size() ? (UINT)std::stoul(n.substr(digits)) : 0;
        in.Location = glGetAttribLocation(program, name);
        in.Integer = D3D11_IsIntegerType(type);
        inputs->push_back(in);
    }
    glDeleteProgram(program);
    return good;
}

bool D3D11_KnownInputs(const void *code, SIZE_T length, std::vector<D3D11_SHADER_INPUT> *inputs) {
    if (!code || length == 0) return false;
    // The key is the full byte code, so only identical bytes find an entry.
    auto it = D3D11_SHADERS.Inputs.find(std::string((const char *)code, length));
    if (it == D3D11_SHADERS.Inputs.end()) return false;
    *inputs = it->second;
    return true;
}

void D3D11_RememberInputs(const void *code, SIZE_T length, const std::vector<D3D11_SHADER_INPUT> &inputs) {
    if (!code || length == 0) return;
    // A program that makes shaders from ever new code keeps only the latest.
    if (D3D11_SHADERS.Inputs.size() >= 256) D3D11_SHADERS.Inputs.clear();
    D3D11_SHADERS.Inputs[std::string((const char *)code, length)] = inputs;
}

int D3D11_LinkedProgramCount(void) {
    // A pair that did not link is remembered as 0 and is no program.
    return (int)std::count_if(D3D11_SHADERS.Programs.begin(), D3D11_SHADERS.Programs.end(),
                              [](const auto &entry) { return entry.second != 0; });
}

GLuint D3D11_GetProgram(D3D11VertexShader *vs, D3D11PixelShader *ps) {
    // A missing pixel shader makes the second key 0. For example, vertex serial 5 with no pixel
    // shader is the key (5, 0).
    std::pair<uint64_t, uint64_t> key(vs->m_serial, ps ? ps->m_serial : 0);
    auto it = D3D11_SHADERS.Programs.find(key);
    if (it != D3D11_SHADERS.Programs.end()) return it->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs->m_shader);
    if (ps) glAttachShader(program, ps->m_shader);
    // Keep the locations the vertex shader had alone, which the input
    // layouts' vertex arrays were built for.
    for (const D3D11_SHADER_INPUT &in : vs->m_inputs)
        glBindAttribLocation(program, (GLuint)in.Location, in.Name.c_str());
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
        std::fprintf(stderr, "DeRav platform: shader pair does not link: %s\n", log);
        glDeleteProgram(program);
        program = 0;
    }
    // A failed link is cached as 0 too, so the same pair is not linked again on each call.
    D3D11_SHADERS.Programs[key] = program;
    return program;
}

D3D11VertexShader::~D3D11VertexShader() {
    // Cached programs that use this shader are deleted before the shader itself.
    D3D11_ForgetPrograms(m_serial, true);
    if (m_shader) glDeleteShader(m_shader);
}

HRESULT D3D11VertexShader::QueryInterface(REFIID riid, void **out) {
    // An empty list makes the object answer to IUnknown alone. The other state objects below work
    // the same way.
    return D3D11_QueryInterface(this, riid, out, {});
}

D3D11PixelShader::~D3D11PixelShader() {
    D3D11_ForgetPrograms(m_serial, false);
    if (m_shader) glDeleteShader(m_shader);
}

HRESULT D3D11PixelShader::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}

// ---- input layouts ----

D3D11InputLayout::~D3D11InputLayout() {
    for (auto &a : m_arrays)
        glDeleteVertexArrays(1, &a.second);
}

HRESULT D3D11InputLayout::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}

GLuint D3D11InputLayout::VertexArray(const D3D11VertexShader *vs) {
    // One vertex array is built per vertex shader serial and found by a linear search.
    for (auto &a : m_arrays)
        if (a.first == vs->m_serial) return a.second;
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    // Each shader input takes the first layout element with the same semantic and index. Elements
    // on slot 16 or above are skipped, and inputs with no match stay disabled.
    for (const D3D11_SHADER_INPUT &in : vs->m_inputs) {
        for (const D3D11_LAYOUT_ELEMENT &e : m_elements) {
            if (e.Semantic != in.Semantic || e.Index != in.Index || e.Slot >= 16) continue;
            GLuint loc = (GLuint)in.Location;
            glEnableVertexArrayAttrib(vao, loc);
            if (e.Format->AttribInteger)
                glVertexArrayAttribIFormat(vao, loc, e.Format->AttribSize, e.Format->AttribType, e.Offset);
            else
                glVertexArrayAttribFormat(vao, loc, e.Format->AttribSize, e.Format->AttribType,
                                          e.Format->AttribNormalized ? GL_TRUE : GL_FALSE, e.Offset);
            // The attribute's binding index is the element's input slot, so vertex buffers bound
            // at that slot feed it.
            glVertexArrayAttribBinding(vao, loc, e.Slot);
            break;
        }
    }
    m_arrays.emplace_back(vs->m_serial, vao);
    return vao;
}

// ---- samplers ----

namespace {

GLenum D3D11_AddressMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3D11_TEXTURE_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        // WRAP, and any unknown mode, repeats.
        return GL_REPEAT;
    }
}

} // namespace

GLenum D3D11_CompareFunc(D3D11_COMPARISON_FUNC func) {
    static const GLenum funcs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // Comparison values 1 to 8 map in order. For example, 4 (LESS_EQUAL) gives GL_LEQUAL. Any
    // other value gives GL_ALWAYS.
    return func >= 1 && func <= 8 ? funcs[func - 1] : GL_ALWAYS;
}

D3D11SamplerState::D3D11SamplerState(GPU_CORE *core, const D3D11_SAMPLER_DESC &desc)
    : D3D11Unknown(core), m_desc(desc) {
    glCreateSamplers(1, &m_sampler);
    UINT f = desc.Filter;
    // Filter bits are 0x40 for anisotropic (which makes every stage linear), 0x10 for linear min,
    // 0x04 for linear mag, 0x01 for linear mip and 0x80 for comparison. For example, 0x14 gives
    // GL_LINEAR_MIPMAP_NEAREST with linear magnification.
    bool anisotropic = (f & 0x40) != 0;
    bool minLinear = anisotropic || (f & 0x10), magLinear = anisotropic || (f & 0x04),
         mipLinear = anisotropic || (f & 0x01);
    GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
    glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, (GLint)D3D11_AddressMode(desc.AddressU));
    glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, (GLint)D3D11_AddressMode(desc.AddressV));
    glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_R, (GLint)D3D11_AddressMode(desc.AddressW));
    glSamplerParameterf(m_sampler, GL_TEXTURE_LOD_BIAS, desc.MipLODBias);
    glSamplerParameterf(m_sampler, GL_TEXTURE_MIN_LOD, desc.MinLOD);
    glSamplerParameterf(m_sampler, GL_TEXTURE_MAX_LOD, desc.MaxLOD);
    glSamplerParameterfv(m_sampler, GL_TEXTURE_BORDER_COLOR, desc.BorderColor);
    // Anisotropy is set only when the core has the extension. A MaxAnisotropy of 0 is raised to 1.
    if (anisotropic && core->HasAnisotropy)
        glSamplerParameterf(m_sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            (GLfloat)std::max(1u, desc.MaxAnisotropy));
    // Comparison filters make the sampler compare against the reference value using the
    // description's function.
    if (f & 0x80) {
        glSamplerParameteri(m_sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(m_sampler, GL_TEXTURE_COMPARE_FUNC,
                            (GLint)D3D11_CompareFunc(desc.ComparisonFunc));
    }
}

D3D11SamplerState::~D3D11SamplerState() {
    glDeleteSamplers(1, &m_sampler);
}

HRESULT D3D11SamplerState::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}
HRESULT D3D11BlendState::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}
HRESULT D3D11DepthStencilState::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}
HRESULT D3D11RasterizerState::QueryInterface(REFIID riid, void **out) {
    return D3D11_QueryInterface(this, riid, out, {});
}
