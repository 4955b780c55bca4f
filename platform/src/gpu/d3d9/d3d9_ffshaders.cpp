// GLSL of the fixed-function pipeline: one vertex shader for transform,
// lighting, fog and texture coordinates, and pixel shaders written out for
// each configuration of texture stages, alpha test, specular and fog. The
// device's state reaches them as one uniform block (D3D9_FF_BLOCK, std140).
// Variables between the stages are DR_COLOR0, DR_COLOR1, DR_TEXCOORD0 to
// DR_TEXCOORD7 and DR_FOG, so that a user shader of one stage can meet the
// fixed function of the other.
#include "gpu/d3d9/d3d9_draw.h"

// Builds the GLSL that carries out Direct3D 9's fixed-function pipeline: a uniform block, one
// vertex shader, and a generator of pixel shaders. The vertex source is compiled behind
// D3D9_FixedFunctionVertexInputs. That function declares as real inputs only the attribute
// locations a draw binds and turns the rest into constants. D3D9_FixedFunctionPixelSource writes
// one pixel shader per D3D9_FF_PS_KEY, expanding each stage's operation and arguments into
// straight-line code through OpExpr, ArgExpr and Substitute. Both stages read the device state
// from the block declared here at binding 15. Its members must keep the order and std140 layout of
// D3D9_FF_BLOCK; TexSize's two ivec4s hold the C struct's eight ints.
const char *const D3D9_FF_BLOCK_GLSL = R"(
struct FFLight { vec4 Diffuse, Specular, Ambient, Position, Direction, Atten, Spot; };
layout(std140, binding = 15) uniform FF {
    mat4 WorldView;
    mat4 Proj;
    mat4 TexMatrix[8];
    vec4 Screen;    // target width, height, pretransformed (2: whole-pixel rectangles), lighting
    vec4 HalfPixel; // viewport 1/width, 1/height
    ivec4 Input;    // diffuse, specular, normal present
    ivec4 TexSize[2];
    ivec4 Fog;      // enabled, vertex mode, table mode, range
    vec4 FogParams; // start, end, density
    vec4 FogColor;
    vec4 Ambient;
    vec4 MatDiffuse, MatAmbient, MatSpecular, MatEmissive, MatPower;
    ivec4 MatSources; // diffuse, specular, ambient, emissive: 0 material, 1 colour 1, 2 colour 2
    ivec4 LightInfo;  // count, specular, local viewer
    FFLight Lights[8];
    ivec4 StageOps[8];   // colour op, alpha op, result, texcoord index
    ivec4 StageArgs[8];  // colour arg 1, 2, alpha arg 1, 2
    ivec4 StageArgs0[8]; // colour arg 0, alpha arg 0, transform flags, texture present
    vec4 StageConst[8];
    vec4 TFactor;
    ivec4 Misc; // stage count, alpha func (0 off), alpha ref, specular enable
    vec4 PointSize;
};
)";

// DR_SAMPLE_ROW is noperspective, so its y derivative takes its sign from the way normalised
// device y runs along window rows, whatever the target. DR_SAMPLE_ROW_STEP turns that sign into
// plus or minus 1/256. A vertex stage that writes 0 gives dFdy 0, and sign(0) makes the step 0, so
// the texture reads move nothing.
const char *const D3D9_SAMPLE_ROW_GLSL =
    "noperspective in float DR_SAMPLE_ROW;\n"
    "#define DR_SAMPLE_ROW_STEP (sign(dFdy(DR_SAMPLE_ROW)) * (1.0 / 256.0))\n";

// The inputs come before it (D3D9_FixedFunctionVertexInputs): aPos,
// aNormal, aDiffuse, aSpecular and the coordinate sets as aTex(set).
const char *const D3D9_FF_VS_GLSL = R"(
out vec4 DR_COLOR0;
out vec4 DR_COLOR1;
out vec4 DR_TEXCOORD0, DR_TEXCOORD1, DR_TEXCOORD2, DR_TEXCOORD3;
out vec4 DR_TEXCOORD4, DR_TEXCOORD5, DR_TEXCOORD6, DR_TEXCOORD7;
out float DR_FOG;
noperspective out float DR_SAMPLE_ROW;
// A program's pixel shader written for the engine's own vertex stage reads
// by location: the colours, then the first two coordinate sets as given.
layout(location = 0) out vec4 DR_LOC_DIFFUSE;
layout(location = 1) out vec4 DR_LOC_SPECULAR;
layout(location = 2) out vec2 DR_LOC_UV0;
layout(location = 3) out vec2 DR_LOC_UV1;

vec4 Source(int s, vec4 material, vec4 diffuse, vec4 specular) {
    if (s == 1 && Input.x != 0) return diffuse;
    if (s == 2 && Input.y != 0) return specular;
    return material;
}

vec4 StageTexCoord(int s, vec3 viewPos, vec3 N) {
    int tci = StageOps[s].w;
    int set = tci & 7;
    int gen = (tci >> 16) & 3;
    int size = TexSize[set >> 2][set & 3];
    vec4 tc = aTex(set);
    bool transformed = (StageArgs0[s].z & 255) != 0;
    if (gen == 1) tc = vec4(N, 1.0);
    else if (gen == 2) tc = vec4(viewPos, 1.0);
    else if (gen == 3) tc = vec4(reflect(normalize(viewPos), N), 1.0);
    else if (size == 1) tc = vec4(tc.x, 1.0, 0.0, 0.0);
    // A pair enters the transform as (u, v, 1, 0), so that the matrix's
    // third row moves it; untransformed it is (u, v, 0, 1), as any two-float
    // input. llvmpipe's fast path for texel reads takes only the latter.
    else if (size == 2) tc = transformed ? vec4(tc.xy, 1.0, 0.0) : vec4(tc.xy, 0.0, 1.0);
    else if (size == 3) tc = vec4(tc.xyz, 1.0);
    if (transformed) tc = TexMatrix[s] * tc;
    return tc;
}

void main() {
    vec4 diffuse = Input.x != 0 ? aDiffuse : vec4(1.0);
    vec4 specular = Input.y != 0 ? aSpecular : vec4(0.0);
    vec3 viewPos = aPos.xyz;
    vec3 N = vec3(0.0);
    if (Screen.z != 0.0) {
        // Pre-transformed: pixel centres lie on integer coordinates. A
        // vertical edge through a centre takes the pixel below it in GL and
        // the one above it in Direct3D: y moves a sub-pixel step less.
        // Rectangles on whole pixels have no such edge and keep their corners.
        float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
        float step = Screen.z > 1.5 ? 0.0 : 1.0 / 256.0;
        vec2 ndc = vec2((aPos.x + 0.5) / Screen.x * 2.0 - 1.0,
                        1.0 - (aPos.y + 0.5 - step) / Screen.y * 2.0);
        gl_Position = vec4(ndc * w, aPos.z * w, w);
        DR_SAMPLE_ROW = step != 0.0 ? ndc.y : 0.0;
    }
#if !DR_PRETRANSFORMED
    else {
        vec4 vp = WorldView * vec4(aPos.xyz, 1.0);
        viewPos = vp.xyz;
        gl_Position = Proj * vp;
        gl_Position.xy += vec2(HalfPixel.x, -HalfPixel.y * (1.0 - 1.0 / 128.0)) * gl_Position.w;
        DR_SAMPLE_ROW = gl_Position.w != 0.0 ? gl_Position.y / gl_Position.w : 0.0;
        if (Input.z != 0) {
            N = mat3(WorldView) * aNormal;
            if (dot(N, N) > 0.0) N = normalize(N);
        }
        if (Screen.w != 0.0) {
            vec4 md = Source(MatSources.x, MatDiffuse, diffuse, specular);
            vec4 ms = Source(MatSources.y, MatSpecular, diffuse, specular);
            vec4 ma = Source(MatSources.z, MatAmbient, diffuse, specular);
            vec4 me = Source(MatSources.w, MatEmissive, diffuse, specular);
            vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);
            for (int i = 0; i < LightInfo.x; i++) {
                int type = int(Lights[i].Position.w);
                vec3 dir;
                float att = 1.0;
                if (type == 3) {
                    dir = -normalize(Lights[i].Direction.xyz);
                } else {
                    vec3 d = Lights[i].Position.xyz - viewPos;
                    float dist = length(d);
                    if (dist > Lights[i].Direction.w) continue;
                    dir = d / max(dist, 1e-6);
                    float q = Lights[i].Atten.x + Lights[i].Atten.y * dist + Lights[i].Atten.z * dist * dist;
                    att = q > 0.0 ? 1.0 / q : 1.0;
                    if (type == 2) {
                        float rho = dot(-dir, normalize(Lights[i].Direction.xyz));
                        if (rho <= Lights[i].Spot.y) att = 0.0;
                        else if (rho < Lights[i].Spot.x)
                            att *= pow((rho - Lights[i].Spot.y) / max(Lights[i].Spot.x - Lights[i].Spot.y, 1e-6),
                                       Lights[i].Atten.w);
                    }
                }
                amb += att * Lights[i].Ambient.rgb;
                float ndl = max(dot(N, dir), 0.0);
                dif += att * ndl * Lights[i].Diffuse.rgb;
                if (LightInfo.y != 0 && ndl > 0.0) {
                    vec3 V = LightInfo.z != 0 ? normalize(-viewPos) : vec3(0.0, 0.0, -1.0);
                    vec3 H = normalize(dir + V);
                    spe += att * pow(max(dot(N, H), 0.0), MatPower.x) * Lights[i].Specular.rgb;
                }
            }
            diffuse = vec4(me.rgb + ma.rgb * (Ambient.rgb + amb) + md.rgb * dif, md.a);
            specular = vec4(ms.rgb * spe, ms.a);
        }
    }
#endif
    DR_COLOR0 = clamp(diffuse, 0.0, 1.0);
    DR_COLOR1 = clamp(specular, 0.0, 1.0);
    DR_LOC_DIFFUSE = DR_COLOR0;
    DR_LOC_SPECULAR = DR_COLOR1;
    DR_LOC_UV0 = aTex0.xy;
    DR_LOC_UV1 = aTex1.xy;
    DR_FOG = 1.0;
    if (Fog.x != 0) {
        int mode = Fog.z != 0 ? Fog.z : Fog.y;
        if (Screen.z != 0.0 || mode == 0) {
            DR_FOG = specular.a;
        }
#if !DR_PRETRANSFORMED
        else {
            float d = Fog.w != 0 ? length(viewPos) : abs(viewPos.z);
            if (mode == 3) DR_FOG = (FogParams.y - d) / max(FogParams.y - FogParams.x, 1e-6);
            else if (mode == 1) DR_FOG = exp(-FogParams.z * d);
            else DR_FOG = exp(-(FogParams.z * d) * (FogParams.z * d));
        }
#endif
    }
    // Each stage's coordinates; the linker drops those no pixel shader reads.
    DR_TEXCOORD0 = StageTexCoord(0, viewPos, N);
    DR_TEXCOORD1 = StageTexCoord(1, viewPos, N);
    DR_TEXCOORD2 = StageTexCoord(2, viewPos, N);
    DR_TEXCOORD3 = StageTexCoord(3, viewPos, N);
    DR_TEXCOORD4 = StageTexCoord(4, viewPos, N);
    DR_TEXCOORD5 = StageTexCoord(5, viewPos, N);
    DR_TEXCOORD6 = StageTexCoord(6, viewPos, N);
    DR_TEXCOORD7 = StageTexCoord(7, viewPos, N);
    gl_PointSize = PointSize.x;
}
)";

// Only the inputs the draw binds are inputs of the program; the others are
// the constants GL gives an unbound input, (0, 0, 0, 1). llvmpipe copies
// every input of every vertex into a block it allocates for each draw, so
// eight coordinate sets read by an index known only when drawing made that
// 164 bytes a vertex for the 2D batch's one set (376 KB for 2,340 vertices,
// on fresh pages at each draw).
std::string D3D9_FixedFunctionVertexInputs(unsigned bound) {
    // Declares one input. With bit `location` set in bound it is a real attribute at that
    // location. Otherwise it is a constant of the same name, built from (0, 0, 0, 1) by the type's
    // constructor, so a vec3 gets (0, 0, 0). Example: bound = 0x11 makes aTex0 (location 4) an
    // input, and aNormal, aDiffuse, aSpecular and aTex1 to aTex7 constants.
    auto input = [bound](int location, const char *type, const std::string &name) {
        const std::string at = std::to_string(location);
        if (bound & (1u << location)) return "layout(location = " + at + ") in " + type + " " + name + ";\n";
        return std::string("const ") + type + " " + name + " = " + type + "(vec4(0.0, 0.0, 0.0, 1.0));\n";
    };
    // The position is an input whatever bound says, since main always reads aPos.
    std::string src = "layout(location = 0) in vec4 aPos;\n";
    src += input(D3D9_ATTRIB_NORMAL, "vec3", "aNormal");
    src += input(D3D9_ATTRIB_COLOR0, "vec4", "aDiffuse");
    src += input(D3D9_ATTRIB_COLOR1, "vec4", "aSpecular");
    // aTex(set) lets StageTexCoord pick a coordinate set by a value known only when drawing. Cases
    // 0 to 6 name their own sets and the default returns aTex7, so 7 and any other value read set
    // 7.
    std::string select = "vec4 aTex(int set) {\n    switch (set) {\n";
    for (int k = 0; k < 8; k++) {
        const std::string n = std::to_string(k);
        src += input(D3D9_ATTRIB_TEXCOORD0 + k, "vec4", "aTex" + n);
        select += (k < 7 ? "    case " + n + ": " : std::string("    default: ")) + "return aTex" + n + ";\n";
    }
    // The declarations come before aTex so its body can name them; the two braces close the switch
    // and the function.
    return src + select + "    }\n}\n";
}

namespace {

// One argument of a stage as a GLSL expression.
std::string ArgExpr(uint8_t a, int stage) {
    // Indexed by the argument's low four bits; any value from 6 to 15 reads this stage's
    // StageConst entry instead.
    static const char *const base[] = {"DR_COLOR0", "current", "tex", "TFactor", "DR_COLOR1", "temp"};
    std::string v = (a & 15) < 6 ? base[a & 15] : "StageConst[" + std::to_string(stage) + "]";
    // Bit 0x20 copies alpha into all four channels before bit 0x10 takes the complement, so both
    // together give 1 - alpha in every channel.
    if (a & 0x20) v = "vec4((" + v + ").a)";
    if (a & 0x10) v = "(vec4(1.0) - " + v + ")";
    return v;
}

// A texture operation over A1, A2 and A0 as a GLSL expression.
std::string OpExpr(uint8_t op) {
    // Each case is a template over A1, A2 and A0, which Substitute replaces. A template may use an
    // uppercase A followed by 0, 1 or 2 only as those names.
    switch (op) {
    case D3DTOP_SELECTARG1:
        return "A1";
    case D3DTOP_SELECTARG2:
        return "A2";
    case D3DTOP_MODULATE:
        return "A1 * A2";
    case D3DTOP_MODULATE2X:
        return "A1 * A2 * 2.0";
    case D3DTOP_MODULATE4X:
        return "A1 * A2 * 4.0";
    case D3DTOP_ADD:
        return "A1 + A2";
    case D3DTOP_ADDSIGNED:
        return "A1 + A2 - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(A1 + A2 - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return "A1 - A2";
    case D3DTOP_ADDSMOOTH:
        return "A1 + A2 - A1 * A2";
    case D3DTOP_BLENDDIFFUSEALPHA:
        // mix(A2, A1, t) is A1 * t + A2 * (1 - t): each blend operation weights the first argument
        // by its chosen alpha.
        return "mix(A2, A1, DR_COLOR0.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(A2, A1, tex.a)";
    case D3DTOP_BLENDFACTORALPHA:
        return "mix(A2, A1, TFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
        // The premultiplied form adds A1 whole and weights only A2 by the texel's inverse alpha.
        return "A1 + A2 * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA:
        return "mix(A2, A1, current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        return "vec4(A1.rgb + A1.a * A2.rgb, A1.a * A2.a)";
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return "vec4(A1.rgb * A2.rgb + A1.a, A1.a * A2.a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return "vec4((1.0 - A1.a) * A2.rgb + A1.rgb, A1.a * A2.a)";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return "vec4((1.0 - A1.rgb) * A2.rgb + A1.a, A1.a * A2.a)";
    case D3DTOP_DOTPRODUCT3:
        // Both arguments are expanded from 0..1 to -1..1 before the dot product, and the clamped
        // result fills all four channels. A1 = A2 = (1, 0.5, 0.5) gives (1, 0, 0)·(1, 0, 0) = 1.
        return "vec4(clamp(dot(A1.rgb * 2.0 - 1.0, A2.rgb * 2.0 - 1.0), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD:
        return "A0 + A1 * A2";
    case D3DTOP_LERP:
        // A0 is the per-channel weight: 1 gives A1, 0 gives A2.
        return "mix(A2, A1, A0)";
    }
    // Any operation not listed above, D3DTOP_DISABLE included, is written as the modulate
    // expression.
    return "A1 * A2";
}

// Replaces each token A1, A2 or A0 in the template with its argument in parentheses, so an
// argument like (vec4(1.0) - tex) keeps its precedence. A1 * A2 with tex and DR_COLOR0 becomes
// (tex) * (DR_COLOR0). Only the template is scanned; argument text is copied unchanged.
std::string Substitute(std::string expr, const std::string &a1, const std::string &a2,
                       const std::string &a0) {
    std::string out;
    for (size_t i = 0; i < expr.size(); i++) {
        if (expr[i] == 'A' && i + 1 < expr.size() &&
            (expr[i + 1] == '1' || expr[i + 1] == '2' || expr[i + 1] == '0')) {
            out += "(" + (expr[i + 1] == '1' ? a1 : expr[i + 1] == '2' ? a2 : a0) + ")";
            i++;
        } else {
            out += expr[i];
        }
    }
    return out;
}

} // namespace

// The pixel shader of one stage configuration: every stage's operations
// written out, so that a fragment runs no loop and no branch on state.
std::string D3D9_FixedFunctionPixelSource(const D3D9_FF_PS_KEY &key) {
    // DR_INTERPOLATION qualifies the two colour inputs below: flat takes one vertex's colour per
    // primitive, and smooth interpolates.
    std::string src = key.Flat ? "#define DR_INTERPOLATION flat\n" : "#define DR_INTERPOLATION smooth\n";
    // The sample-row declarations go before GPU_SAMPLE_2D_GLSL, which uses them when the vertex
    // stage applied its sub-pixel step.
    if (key.Stepped) src += D3D9_SAMPLE_ROW_GLSL;
    src += GPU_SAMPLE_2D_GLSL;
    src += D3D9_FF_BLOCK_GLSL;
    // Only the inputs this configuration reads, so that nothing else is interpolated.
    src += "DR_INTERPOLATION in vec4 DR_COLOR0;\nDR_INTERPOLATION in vec4 DR_COLOR1;\n";
    // Only textured stages among the first StageCount get a coordinate input and a sampler. The
    // sampler is bound to the texture unit numbered as the stage.
    for (int s = 0; s < key.StageCount; s++)
        if (key.Stages[s].Texture) {
            const std::string n = std::to_string(s);
            src += "in vec4 DR_TEXCOORD" + n + ";\nlayout(binding = " + n + ") uniform sampler2D DR_Sampler" +
                   n + ";\n";
        }
    // Without fog in the key, the vertex stage's DR_FOG goes unread.
    if (key.Fog) src += "in float DR_FOG;\n";
    // current starts as the diffuse colour and carries each stage's result to the next; temp
    // starts at zero for stages that read or write it.
    src += R"(layout(location = 0) out vec4 Out;
void main() {
    vec4 current = DR_COLOR0;
    vec4 temp = vec4(0.0);
    vec4 tex;
)";
    for (int s = 0; s < key.StageCount; s++) {
        const D3D9_FF_STAGE_KEY &k = key.Stages[s];
        const std::string n = std::to_string(s);
        // TexelOnly replaces all the stages with one plain texture() read of stage 0's first
        // coordinate pair and leaves the loop.
        if (key.TexelOnly) {
            // Texel for texel: each pixel centre meets a texel centre, far
            // from the edges that the held read settles.
            src += "    current = texture(DR_Sampler0, DR_TEXCOORD0.xy);\n";
            break;
        }
        // Each stage gets its own block so the next stage can declare tc, c and r again.
        src += "    {\n";
        if (k.Texture) {
            // A projected read divides by the component Projected names: 4 the w, 3 the z, any
            // other nonzero value the y.
            if (k.Projected)
                src += "        vec4 tc = DR_TEXCOORD" + n + ";\n        tex = DR_SAMPLE_2D(DR_Sampler" + n +
                       ", tc.xy / " +
                       (k.Projected == 4   ? "tc.w"
                        : k.Projected == 3 ? "tc.z"
                                           : "tc.y") +
                       ");\n";
            else
                src += "        tex = DR_SAMPLE_2D(DR_Sampler" + n + ", DR_TEXCOORD" + n + ".xy);\n";
        } else {
            // An untextured stage reads white, so a blend by texture alpha takes A1 whole.
            src += "        tex = vec4(1.0);\n";
        }
        const std::string color = Substitute(OpExpr(k.ColorOp), ArgExpr(k.ColorArg1, s),
                                             ArgExpr(k.ColorArg2, s), ArgExpr(k.ColorArg0, s));
        std::string alpha;
        // DOTPRODUCT3's colour already holds the product in its alpha. A disabled alpha operation
        // keeps current's alpha. Otherwise the alpha operation runs on full vec4 arguments and its
        // .a is taken.
        if (k.ColorOp == D3DTOP_DOTPRODUCT3)
            alpha = "c.a";
        else if (k.AlphaOp == D3DTOP_DISABLE)
            alpha = "current.a";
        else
            alpha = "(" +
                    Substitute(OpExpr(k.AlphaOp), ArgExpr(k.AlphaArg1, s), ArgExpr(k.AlphaArg2, s),
                               ArgExpr(k.AlphaArg0, s)) +
                    ").a";
        src += "        vec4 c = " + color + ";\n";
        // Each stage's result is clamped to 0..1, so MODULATE4X of 0.5 and 0.75 gives 1.0 rather
        // than 1.5.
        src += "        vec4 r = clamp(vec4(c.rgb, " + alpha + "), 0.0, 1.0);\n";
        src += k.ResultTemp ? "        temp = r;\n" : "        current = r;\n";
        src += "    }\n";
    }
    if (key.Specular) src += "    current.rgb = min(current.rgb + DR_COLOR1.rgb, vec3(1.0));\n";
    // DR_FOG 1 keeps the colour and 0 gives FogColor; alpha is left as the stages made it.
    if (key.Fog) src += "    current.rgb = mix(FogColor.rgb, current.rgb, clamp(DR_FOG, 0.0, 1.0));\n";
    // No test is written for a key without it (0) or with D3DCMP_ALWAYS.
    if (key.AlphaFunc != 0 && key.AlphaFunc != D3DCMP_ALWAYS) {
        // Indexed by the D3DCMP value, with Misc.z as the reference: 1 discards every fragment,
        // and entry 0 is never reached.
        static const char *const cmp[] = {
            "",           "false",       "a < Misc.z", "a == Misc.z", "a <= Misc.z",
            "a > Misc.z", "a != Misc.z", "a >= Misc.z"};
        // Alpha is rounded to 0..255 before the comparison: 0.5 becomes floor(127.5 + 0.5) = 128.
        src += "    int a = int(floor(current.a * 255.0 + 0.5));\n";
        // A function value of 8 or more compares as true and discards nothing.
        src +=
            std::string("    if (!(") + (key.AlphaFunc < 8 ? cmp[key.AlphaFunc] : "true") + ")) discard;\n";
    }
    // The stage count is never negative; the driver cannot know that.
    if (key.OffFastPath) src += "    if (Misc.x < 0) discard;\n";
    src += "    Out = current;\n}\n";
    return src;
}
