// GLSL of the fixed-function pipeline: one vertex shader for transform,
// lighting, fog and texture coordinates, and one pixel shader that runs the
// texture stages, alpha test, specular and fog. The device's state reaches
// them as one uniform block (D3D9_FF_BLOCK, std140). Variables between the
// stages are DR_COLOR0, DR_COLOR1, DR_TEXCOORD[8] and DR_FOG, so that a user
// shader of one stage can meet the fixed function of the other.
#include "gpu/d3d9/d3d9_draw.h"

const char *const D3D9_FF_BLOCK_GLSL = R"(
struct FFLight { vec4 Diffuse, Specular, Ambient, Position, Direction, Atten, Spot; };
layout(std140, binding = 15) uniform FF {
    mat4 WorldView;
    mat4 Proj;
    mat4 TexMatrix[8];
    vec4 Screen;    // target width, height, pretransformed, lighting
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

const char *const D3D9_FF_VS_GLSL = R"(
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec4 aTex[8];
out vec4 DR_COLOR0;
out vec4 DR_COLOR1;
out vec4 DR_TEXCOORD[8];
out float DR_FOG;

vec4 Source(int s, vec4 material, vec4 diffuse, vec4 specular) {
    if (s == 1 && Input.x != 0) return diffuse;
    if (s == 2 && Input.y != 0) return specular;
    return material;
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
        float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
        vec2 ndc = vec2((aPos.x + 0.5) / Screen.x * 2.0 - 1.0,
                        1.0 - (aPos.y + 0.5 - 1.0 / 256.0) / Screen.y * 2.0);
        gl_Position = vec4(ndc * w, aPos.z * w, w);
    } else {
        vec4 vp = WorldView * vec4(aPos.xyz, 1.0);
        viewPos = vp.xyz;
        gl_Position = Proj * vp;
        gl_Position.xy += vec2(HalfPixel.x, -HalfPixel.y * (1.0 - 1.0 / 128.0)) * gl_Position.w;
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
    DR_COLOR0 = clamp(diffuse, 0.0, 1.0);
    DR_COLOR1 = clamp(specular, 0.0, 1.0);
    DR_FOG = 1.0;
    if (Fog.x != 0) {
        int mode = Fog.z != 0 ? Fog.z : Fog.y;
        if (Screen.z != 0.0 || mode == 0) {
            DR_FOG = specular.a;
        } else {
            float d = Fog.w != 0 ? length(viewPos) : abs(viewPos.z);
            if (mode == 3) DR_FOG = (FogParams.y - d) / max(FogParams.y - FogParams.x, 1e-6);
            else if (mode == 1) DR_FOG = exp(-FogParams.z * d);
            else DR_FOG = exp(-(FogParams.z * d) * (FogParams.z * d));
        }
    }
    for (int s = 0; s < 8; s++) {
        int tci = StageOps[s].w;
        int set = tci & 7;
        int gen = (tci >> 16) & 3;
        int size = TexSize[set >> 2][set & 3];
        vec4 tc = aTex[set];
        if (gen == 1) tc = vec4(N, 1.0);
        else if (gen == 2) tc = vec4(viewPos, 1.0);
        else if (gen == 3) tc = vec4(reflect(normalize(viewPos), N), 1.0);
        else if (size == 1) tc = vec4(tc.x, 1.0, 0.0, 0.0);
        else if (size == 2) tc = vec4(tc.xy, 1.0, 0.0);
        else if (size == 3) tc = vec4(tc.xyz, 1.0);
        if ((StageArgs0[s].z & 255) != 0) tc = TexMatrix[s] * tc;
        DR_TEXCOORD[s] = tc;
    }
    gl_PointSize = PointSize.x;
}
)";

const char *const D3D9_FF_PS_GLSL = R"(
DR_INTERPOLATION in vec4 DR_COLOR0;
DR_INTERPOLATION in vec4 DR_COLOR1;
in vec4 DR_TEXCOORD[8];
in float DR_FOG;
layout(binding = 0) uniform sampler2D DR_Samplers[8];
layout(location = 0) out vec4 Out;

vec4 Arg(int a, vec4 current, vec4 tex, vec4 temp, int s) {
    int sel = a & 15;
    vec4 v;
    if (sel == 0) v = DR_COLOR0;
    else if (sel == 1) v = current;
    else if (sel == 2) v = tex;
    else if (sel == 3) v = TFactor;
    else if (sel == 4) v = DR_COLOR1;
    else if (sel == 5) v = temp;
    else v = StageConst[s];
    if ((a & 0x20) != 0) v = vec4(v.a);
    if ((a & 0x10) != 0) v = vec4(1.0) - v;
    return v;
}

vec4 Op(int op, vec4 a1, vec4 a2, vec4 a0, vec4 current, vec4 tex) {
    switch (op) {
    case 2: return a1;
    case 3: return a2;
    case 4: return a1 * a2;
    case 5: return a1 * a2 * 2.0;
    case 6: return a1 * a2 * 4.0;
    case 7: return a1 + a2;
    case 8: return a1 + a2 - 0.5;
    case 9: return (a1 + a2 - 0.5) * 2.0;
    case 10: return a1 - a2;
    case 11: return a1 + a2 - a1 * a2;
    case 12: return mix(a2, a1, DR_COLOR0.a);
    case 13: return mix(a2, a1, tex.a);
    case 14: return mix(a2, a1, TFactor.a);
    case 15: return a1 + a2 * (1.0 - tex.a);
    case 16: return mix(a2, a1, current.a);
    case 18: return vec4(a1.rgb + a1.a * a2.rgb, a1.a * a2.a);
    case 19: return vec4(a1.rgb * a2.rgb + a1.a, a1.a * a2.a);
    case 20: return vec4((1.0 - a1.a) * a2.rgb + a1.rgb, a1.a * a2.a);
    case 21: return vec4((1.0 - a1.rgb) * a2.rgb + a1.a, a1.a * a2.a);
    case 24: return vec4(clamp(dot(a1.rgb * 2.0 - 1.0, a2.rgb * 2.0 - 1.0), 0.0, 1.0));
    case 25: return a0 + a1 * a2;
    case 26: return mix(a2, a1, a0);
    }
    return a1 * a2;
}

void main() {
    vec4 current = DR_COLOR0;
    vec4 temp = vec4(0.0);
    for (int s = 0; s < Misc.x; s++) {
        ivec4 ops = StageOps[s];
        if (ops.x == 1) break;
        ivec4 args = StageArgs[s];
        ivec4 args0 = StageArgs0[s];
        vec4 tex = vec4(1.0);
        if (args0.w != 0) {
            vec4 tc = DR_TEXCOORD[s];
            vec2 uv = tc.xy;
            if ((args0.z & 256) != 0) {
                int n = args0.z & 255;
                float q = n == 4 ? tc.w : n == 3 ? tc.z : tc.y;
                uv = tc.xy / q;
            }
            tex = texture(DR_Samplers[s], uv);
        }
        vec4 c = Op(ops.x, Arg(args.x, current, tex, temp, s), Arg(args.y, current, tex, temp, s),
                    Arg(args0.x, current, tex, temp, s), current, tex);
        float a = current.a;
        if (ops.x == 24) a = c.a;
        else if (ops.y != 1)
            a = Op(ops.y, Arg(args.z, current, tex, temp, s), Arg(args.w, current, tex, temp, s),
                   Arg(args0.y, current, tex, temp, s), current, tex).a;
        vec4 result = clamp(vec4(c.rgb, a), 0.0, 1.0);
        if (ops.z == 5) temp = result;
        else current = result;
    }
    if (Misc.w != 0) current.rgb = min(current.rgb + DR_COLOR1.rgb, vec3(1.0));
    if (Fog.x != 0) current.rgb = mix(FogColor.rgb, current.rgb, clamp(DR_FOG, 0.0, 1.0));
    if (Misc.y != 0) {
        int a = int(floor(current.a * 255.0 + 0.5));
        int r = Misc.z;
        bool pass;
        switch (Misc.y) {
        case 1: pass = false; break;
        case 2: pass = a < r; break;
        case 3: pass = a == r; break;
        case 4: pass = a <= r; break;
        case 5: pass = a > r; break;
        case 6: pass = a != r; break;
        case 7: pass = a >= r; break;
        default: pass = true; break;
        }
        if (!pass) discard;
    }
    Out = current;
}
)";
