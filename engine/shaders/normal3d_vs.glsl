// The standard 3D vertex shaders for VERTEX3D. SHADOWMAP_DRAW draws depth
// seen from the light into a shadow map; otherwise LIT 0 passes the vertex
// colours on and LIT 1 lights the vertex with up to three lights of types
// LIGHT0..LIGHT2 (0 none, 1 point, 2 spot, 3 directional). SHADOW 1 keeps
// each light's diffuse part apart for the shadow test of the pixel shader.
// FOG 0 none, 1 exponential, 2 squared exponential, 3 linear.

#include "common.glsl"
#include "light3d.glsl"

#ifndef SHADOWMAP_DRAW
#define SHADOWMAP_DRAW 0
#endif
#ifndef LIT
#define LIT 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef FOG
#define FOG 0
#endif

in vec3 POSITION;
in vec3 NORMAL;
in vec4 COLOR0;
in vec4 COLOR1;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;

layout(location = 4) out float vFog;
layout(location = 5) out vec3 vLight0;
layout(location = 6) out vec3 vLight1;
layout(location = 7) out vec3 vLight2;
layout(location = 8) out vec4 vShadowPos0;
layout(location = 9) out vec4 vShadowPos1;
layout(location = 10) out vec4 vShadowPos2;

vec3 DrRotate(vec3 v, vec4 rows[3]) {
    return vec3(dot(v, rows[0].xyz), dot(v, rows[1].xyz), dot(v, rows[2].xyz));
}

#if LIT
// One light's share at view-space point p with normal n: its ambient part
// goes to ambient, its diffuse part is returned, specular adds to spec.
vec3 DrLightPart(int i, int type, vec3 p, vec3 n, vec3 matDif, inout vec3 ambient, inout vec3 spec) {
    vec3 l;
    float att = 1.0;
    if (type == 3) {
        l = -normalize(Lights[i].Direction);
    } else {
        vec3 d = Lights[i].Position - p;
        float dist2 = dot(d, d);
        float dist = sqrt(dist2);
        l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
        att = dist2 > Lights[i].RangeSq
                  ? 0.0
                  : 1.0 / max(Lights[i].Atten.x + Lights[i].Atten.y * dist + Lights[i].Atten.z * dist2, 1e-6);
        if (type == 2) {
            float c = dot(-l, normalize(Lights[i].Direction));
            float s = clamp((c - Lights[i].CosPhi) * Lights[i].InvCosDiff, 0.0, 1.0);
            att *= pow(s, max(Lights[i].Falloff, 1e-6));
        }
    }
    float nl = max(dot(n, l), 0.0);
    ambient += Lights[i].Ambient.rgb * att;
    if (SpecularOn > 0.5 && nl > 0.0) {
        vec3 h = normalize(l + normalize(-p));
        spec += Lights[i].Specular * pow(max(dot(n, h), 0.0), MatPower) * att;
    }
    return Lights[i].Diffuse * matDif * nl * att;
}
#endif

void main() {
    vec4 local = vec4(POSITION, 1.0);
    vec4 world = vec4(dot(local, WorldRows[0]), dot(local, WorldRows[1]), dot(local, WorldRows[2]), 1.0);
    vec4 view = vec4(dot(world, ViewRows[0]), dot(world, ViewRows[1]), dot(world, ViewRows[2]), 1.0);
    gl_Position = view * ProjectionMatrix;
    vUV0 = TEXCOORD0;
    vUV1 = TEXCOORD1;
    vLight0 = vLight1 = vLight2 = vec3(0.0);
    vShadowPos0 = vShadowPos1 = vShadowPos2 = vec4(0.0, 0.0, 0.0, -1.0);
    vSpecular = vec4(0.0);
#if SHADOWMAP_DRAW
    // Depth from the light travels in the diffuse alpha's place.
    vDiffuse = vec4(gl_Position.z / gl_Position.w, 0.0, 0.0, COLOR0.a);
    vFog = 1.0;
#else
#if LIT
    vec3 n = normalize(DrRotate(DrRotate(NORMAL, WorldRows), ViewRows));
    vec4 matDif = DiffuseFromVertex > 0.5 ? COLOR0 : MatDiffuse;
    vec4 matSpc = SpecularFromVertex > 0.5 ? COLOR1 : MatSpecular;
    vec3 ambient = AmbientEmissive.rgb, spec = vec3(0.0), parts = vec3(0.0);
#if LIGHT0
    vLight0 = DrLightPart(0, LIGHT0, view.xyz, n, matDif.rgb, ambient, spec);
#endif
#if LIGHT1
    vLight1 = DrLightPart(1, LIGHT1, view.xyz, n, matDif.rgb, ambient, spec);
#endif
#if LIGHT2
    vLight2 = DrLightPart(2, LIGHT2, view.xyz, n, matDif.rgb, ambient, spec);
#endif
#if SHADOW
    vDiffuse = vec4(ambient, matDif.a);
    vShadowPos0 = world * ShadowMatrix[0];
    vShadowPos1 = world * ShadowMatrix[1];
    vShadowPos2 = world * ShadowMatrix[2];
#else
    vDiffuse = vec4(clamp(ambient + vLight0 + vLight1 + vLight2, 0.0, 1.0), matDif.a);
#endif
    vSpecular = vec4(clamp(spec * matSpc.rgb, 0.0, 1.0), 0.0);
#else
    vDiffuse = COLOR0;
    vSpecular = COLOR1;
#endif
    float z = view.z;
#if FOG == 1
    vFog = clamp(1.0 / pow(FogE, z * FogDensity), 0.0, 1.0);
#elif FOG == 2
    vFog = clamp(1.0 / pow(FogE, (z * FogDensity) * (z * FogDensity)), 0.0, 1.0);
#elif FOG == 3
    vFog = clamp(FogEndRatio + z * FogSlope, 0.0, 1.0);
#else
    vFog = 1.0;
#endif
#endif
}
