// The depth one unit of glPolygonOffset moves on this driver. GL leaves the
// unit to the implementation (llvmpipe gives two steps of a 16-bit buffer),
// while Direct3D defines its bias in steps of the depth format (Direct3D 11)
// or in depth itself (Direct3D 9): the faces scale their biases by what is
// measured here.
#include "gpu/gl/gpu_core.h"

#include <cmath>
#include <map>

namespace {

const char *const kVertexSource = "#version 450 core\n"
                                  "void main() {\n"
                                  "    vec2 p = vec2(float(gl_VertexID & 1) * 4.0 - 1.0,\n"
                                  "                  float(gl_VertexID >> 1) * 4.0 - 1.0);\n"
                                  "    gl_Position = vec4(p, 0.5, 1.0);\n"
                                  "}\n";
const char *const kFragmentSource = "#version 450 core\nvoid main() {}\n";

GLuint Compile(GLenum stage, const char *source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool HasStencil(GLenum format) {
    return format == GL_DEPTH24_STENCIL8 || format == GL_DEPTH32F_STENCIL8;
}

// Every piece of GL state the measurement changes, put back afterwards.
struct SAVED_STATE {
    GLint DrawFramebuffer, ReadFramebuffer, Program, VertexArray, PackBuffer, PackAlignment;
    GLint Viewport[4], DepthFunc, PolygonMode[2];
    GLboolean DepthMask;
    GLfloat OffsetFactor, OffsetUnits;
    GLdouble DepthRange[2];
    GLboolean Enabled[8];
};
const GLenum kSwitches[8] = {GL_DEPTH_TEST,         GL_POLYGON_OFFSET_FILL, GL_SCISSOR_TEST,
                             GL_STENCIL_TEST,       GL_CULL_FACE,           GL_BLEND,
                             GL_RASTERIZER_DISCARD, GL_DEPTH_CLAMP};

void Save(SAVED_STATE *s) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->DrawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s->ReadFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s->Program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->VertexArray);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s->PackBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &s->PackAlignment);
    glGetIntegerv(GL_VIEWPORT, s->Viewport);
    glGetIntegerv(GL_DEPTH_FUNC, &s->DepthFunc);
    glGetIntegerv(GL_POLYGON_MODE, s->PolygonMode);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s->DepthMask);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s->OffsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s->OffsetUnits);
    glGetDoublev(GL_DEPTH_RANGE, s->DepthRange);
    for (int i = 0; i < 8; i++)
        s->Enabled[i] = glIsEnabled(kSwitches[i]);
}

void Restore(const SAVED_STATE &s) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)s.DrawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)s.ReadFramebuffer);
    glUseProgram((GLuint)s.Program);
    glBindVertexArray((GLuint)s.VertexArray);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)s.PackBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, s.PackAlignment);
    glViewport(s.Viewport[0], s.Viewport[1], s.Viewport[2], s.Viewport[3]);
    glDepthFunc((GLenum)s.DepthFunc);
    glPolygonMode(GL_FRONT_AND_BACK, (GLenum)s.PolygonMode[0]);
    glDepthMask(s.DepthMask);
    glPolygonOffset(s.OffsetFactor, s.OffsetUnits);
    glDepthRange(s.DepthRange[0], s.DepthRange[1]);
    for (int i = 0; i < 8; i++)
        (s.Enabled[i] ? glEnable : glDisable)(kSwitches[i]);
}

// Draws depth 0.5 into pixel 0 as it stands and into pixel 1 moved by `units`,
// and returns the two depths read back; false when the format cannot be drawn.
bool DrawPair(GLenum format, GLfloat units, float out[2]) {
    GLuint texture = 0, framebuffer = 0, vertexArray = 0, program = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, 2, 1);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(
        framebuffer, HasStencil(format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, texture, 0);
    glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
    glNamedFramebufferReadBuffer(framebuffer, GL_NONE);
    bool ok = glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    GLuint vs = ok ? Compile(GL_VERTEX_SHADER, kVertexSource) : 0;
    GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragmentSource) : 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ok = linked == GL_TRUE;
    } else {
        ok = false;
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (ok) {
        glCreateVertexArrays(1, &vertexArray);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glUseProgram(program);
        glBindVertexArray(vertexArray);
        for (GLenum s : kSwitches)
            glDisable(s);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDepthMask(GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDepthRange(0.0, 1.0);
        if (HasStencil(format))
            glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        else {
            const GLfloat one = 1.0f;
            glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &one);
        }
        glViewport(0, 0, 1, 1);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, units);
        glViewport(1, 0, 1, 1);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, 2, 1, GL_DEPTH_COMPONENT, GL_FLOAT, out);
        ok = glGetError() == GL_NO_ERROR;
    }
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    if (program) glDeleteProgram(program);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    return ok;
}

double Measure(GLenum format) {
    while (glGetError() != GL_NO_ERROR) {
    }
    SAVED_STATE saved;
    Save(&saved);
    // A large step, so that the rounding of a 16-bit depth is lost in it; a
    // smaller one when the driver's unit pushes it past the far plane.
    double unit = 0.0;
    for (GLfloat units : {4096.0f, 64.0f}) {
        float depth[2] = {0.0f, 0.0f};
        if (!DrawPair(format, units, depth)) break;
        if (depth[1] < 0.999f) {
            unit = ((double)depth[1] - depth[0]) / units;
            break;
        }
    }
    Restore(saved);
    return unit > 0.0 ? unit : 0.0;
}

std::map<GLenum, double> &Measured() {
    static std::map<GLenum, double> measured;
    return measured;
}

} // namespace

void GpuCore_MeasureDepthOffsetUnit(GPU_CORE *core, GLenum depthFormat) {
    if (Measured().count(depthFormat)) return;
    GpuCore_Enter(core);
    Measured()[depthFormat] = Measure(depthFormat);
    // Whatever a device had bound is sent again on its next draw.
    core->StateEpoch++;
}

double GpuCore_DepthOffsetUnit(GLenum depthFormat) {
    auto found = Measured().find(depthFormat);
    return found == Measured().end() ? 0.0 : found->second;
}

double GpuCore_DepthLastPlace(GLenum depthFormat) {
    switch (depthFormat) {
    case GL_DEPTH_COMPONENT16:
        return std::ldexp(1.0, -16);
    case GL_DEPTH_COMPONENT32F:
    case GL_DEPTH32F_STENCIL8:
        // A float's last place at depths from 0.5 to 1, where biased
        // surfaces mostly lie; GL scales it by the exponent as Direct3D does.
        return std::ldexp(1.0, -24);
    default:
        return std::ldexp(1.0, -24);
    }
}

GLfloat GpuCore_PolygonOffsetUnits(GLenum depthFormat, double depthOffset) {
    const double unit = GpuCore_DepthOffsetUnit(depthFormat);
    return (GLfloat)(unit > 0.0 ? depthOffset / unit : depthOffset / GpuCore_DepthLastPlace(depthFormat));
}
