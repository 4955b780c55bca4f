// The Direct3D 9 model vertex shaders. SKIN 0 takes the frame's world matrix,
// 1 and 2 blend four or eight bones of the palette; both live in the float
// registers from c94 on, three rows per matrix (a vertex names a bone by its
// first row). BUMP 1 reads the tangent frame of the layout (not used for
// lighting, which stays per vertex). PASS 0 hands the material's (or the
// vertex's) colours on unlit, 1 lights the vertex with the enabled lights 0
// to 3 as the fixed-function pipeline does, 2 pushes the vertex out along its
// normal by the outline width, in the outline colour the material holds.
//
// Registers, as the back end keeps them: c1 global ambient x material
// ambient + emissive; c2-c5 projection and c6-c9 view (transposed); c10 fog
// (end / range, -1 / range, density, e); c11 material diffuse, c12 specular,
// c13.x power; from c14 seven per light (view-space position and direction,
// diffuse, specular, ambient x material ambient, (range squared, falloff,
// attenuation 0, 1), (attenuation 2, cos(phi / 2), 1 / (cos(theta / 2) -
// cos(phi / 2)))); c42 outline width; c43 vertex diffuse and specular in
// use; c88-c89 the texture-coordinate rows. Booleans: b0-b2 linear,
// exponential and squared exponential fog, b3 fog on, from b4 three per light
// (enabled, point or spot, spot).
//
// Out: DR_COLOR0 diffuse, DR_COLOR1 specular, DR_TEXCOORD0 the texture
// coordinates, DR_TEXCOORD1 the lights' diffuse and specular strength (for
// the toon ramps), DR_TEXCOORD2 the view-space normal, DR_FOG.

#ifndef PASS
#define PASS 0
#endif
#ifndef SKIN
#define SKIN 0
#endif
#ifndef BUMP
#define BUMP 0
#endif

in vec3 POSITION;
in vec3 NORMAL;
in vec4 COLOR0;
in vec4 COLOR1;
in vec4 TEXCOORD0;
#if SKIN >= 1
in vec4 BLENDINDICES0;
in vec4 BLENDWEIGHT0;
#endif
#if SKIN == 2
in vec4 BLENDINDICES1;
in vec4 BLENDWEIGHT1;
#endif

out vec4 DR_COLOR0;
out vec4 DR_COLOR1;
out vec4 DR_TEXCOORD0;
out vec4 DR_TEXCOORD1;
out vec4 DR_TEXCOORD2;
out float DR_FOG;

vec3 DrRotate(vec3 v, vec4 r0, vec4 r1, vec4 r2) {
    return vec3(dot(v, r0.xyz), dot(v, r1.xyz), dot(v, r2.xyz));
}

void DrAddBones(vec4 bones, vec4 weights, inout vec4 r0, inout vec4 r1, inout vec4 r2) {
    for (int i = 0; i < 4; i++) {
        int b = 94 + int(bones[i] + 0.5);
        r0 += DR_ConstF[b] * weights[i];
        r1 += DR_ConstF[b + 1] * weights[i];
        r2 += DR_ConstF[b + 2] * weights[i];
    }
}

float DrFog(float z) {
    if (DR_ConstB[3] == 0) return 1.0;
    vec4 f = DR_ConstF[10];
    if (DR_ConstB[0] != 0) return clamp(f.x + z * f.y, 0.0, 1.0);
    if (DR_ConstB[1] != 0) return clamp(1.0 / pow(f.w, z * f.z), 0.0, 1.0);
    if (DR_ConstB[2] != 0) return clamp(1.0 / pow(f.w, (z * f.z) * (z * f.z)), 0.0, 1.0);
    return 1.0;
}

void main() {
    vec4 r0, r1, r2;
#if SKIN == 0
    r0 = DR_ConstF[94];
    r1 = DR_ConstF[95];
    r2 = DR_ConstF[96];
#else
    r0 = r1 = r2 = vec4(0.0);
    DrAddBones(BLENDINDICES0, BLENDWEIGHT0, r0, r1, r2);
#if SKIN == 2
    DrAddBones(BLENDINDICES1, BLENDWEIGHT1, r0, r1, r2);
#endif
#endif
    vec4 local = vec4(POSITION, 1.0);
    vec4 world = vec4(dot(local, r0), dot(local, r1), dot(local, r2), 1.0);
    vec3 worldNormal = DrRotate(NORMAL, r0, r1, r2);
#if PASS == 2
    // The outline width is in world units: the hull is pushed out there.
    if (length(worldNormal) > 0.0) world.xyz += normalize(worldNormal) * DR_ConstF[42].x;
#endif
    vec4 view = vec4(dot(world, DR_ConstF[6]), dot(world, DR_ConstF[7]), dot(world, DR_ConstF[8]), 1.0);
    gl_Position = vec4(dot(view, DR_ConstF[2]), dot(view, DR_ConstF[3]), dot(view, DR_ConstF[4]),
                       dot(view, DR_ConstF[5]));
    vec4 uv = vec4(TEXCOORD0.xy, 1.0, 1.0);
    DR_TEXCOORD0 = vec4(dot(uv, DR_ConstF[88]), dot(uv, DR_ConstF[89]), 0.0, 1.0);
    vec3 n = DrRotate(worldNormal, DR_ConstF[6], DR_ConstF[7], DR_ConstF[8]);
    n = length(n) > 0.0 ? normalize(n) : vec3(0.0, 0.0, -1.0);
    DR_TEXCOORD2 = vec4(n, 0.0);
    DR_TEXCOORD1 = vec4(1.0, 0.0, 0.0, 0.0);
    DR_FOG = DrFog(view.z);
    vec4 matDif = DR_ConstF[43].x > 0.5 ? COLOR0 : DR_ConstF[11];
    vec4 matSpc = DR_ConstF[43].y > 0.5 ? COLOR1 : DR_ConstF[12];
#if PASS == 2
    DR_COLOR0 = DR_ConstF[11];
    DR_COLOR1 = vec4(0.0);
#elif PASS == 1
    vec3 ambient = DR_ConstF[1].rgb, diffuse = vec3(0.0), spec = vec3(0.0), strength = vec3(0.0);
    vec3 eye = normalize(-view.xyz);
    for (int j = 0; j < 4; j++) {
        if (DR_ConstB[4 + 3 * j] == 0) continue;
        int c = 14 + 7 * j;
        vec3 l;
        float att = 1.0;
        if (DR_ConstB[5 + 3 * j] == 0) {
            l = -normalize(DR_ConstF[c + 1].xyz);
        } else {
            vec3 d = DR_ConstF[c].xyz - view.xyz;
            float dist2 = dot(d, d), dist = sqrt(dist2);
            l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
            vec4 a = DR_ConstF[c + 5], b = DR_ConstF[c + 6];
            att = dist2 > a.x ? 0.0 : 1.0 / max(a.z + a.w * dist + b.x * dist2, 1e-6);
            if (DR_ConstB[6 + 3 * j] != 0) {
                float r = dot(-l, normalize(DR_ConstF[c + 1].xyz));
                float s = clamp((r - b.y) * b.z, 0.0, 1.0);
                att *= pow(s, max(a.y, 1e-6));
            }
        }
        float nl = max(dot(n, l), 0.0);
        ambient += DR_ConstF[c + 4].rgb * att;
        diffuse += DR_ConstF[c + 2].rgb * nl * att;
        strength += DR_ConstF[c + 2].rgb * nl * att;
        if (nl > 0.0) {
            vec3 h = normalize(l + eye);
            spec += DR_ConstF[c + 3].rgb * pow(max(dot(n, h), 0.0), DR_ConstF[13].x) * att;
        }
    }
    DR_COLOR0 = vec4(clamp(ambient + diffuse * matDif.rgb, 0.0, 1.0), matDif.a);
    DR_COLOR1 = vec4(clamp(spec * matSpc.rgb, 0.0, 1.0), 0.0);
    DR_TEXCOORD1 = vec4(clamp(max(strength.r, max(strength.g, strength.b)), 0.0, 1.0),
                        clamp(max(spec.r, max(spec.g, spec.b)), 0.0, 1.0), 0.0, 0.0);
#else
    DR_COLOR0 = matDif;
    DR_COLOR1 = DR_ConstF[43].y > 0.5 ? COLOR1 : vec4(0.0);
#endif
}
