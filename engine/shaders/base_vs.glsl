// The standard vertex shaders, one per vertex type (VERTEX_TYPE 0..6 in the
// order of the vertex-format table). 2D types carry draw-screen pixel
// positions; 3D types go through world, view and projection.

#include "common.glsl"

#if VERTEX_TYPE <= 2
in vec4 POSITION;
#else
in vec3 POSITION;
#endif
#if VERTEX_TYPE != 5 && VERTEX_TYPE != 6
in vec4 COLOR0;
#endif
#if VERTEX_TYPE == 2
in vec4 COLOR1;
#endif
#if VERTEX_TYPE == 1 || VERTEX_TYPE == 2 || VERTEX_TYPE >= 4
in vec2 TEXCOORD0;
#endif
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
in vec2 TEXCOORD1;
#endif
#if VERTEX_TYPE >= 5
in vec4 COLOR0;
in vec4 COLOR1;
#endif

void main() {
#if VERTEX_TYPE <= 2
    gl_Position = vec4(POSITION.xyz, 1.0) * ScreenMatrix;
#else
    vec4 local = vec4(POSITION.xyz, 1.0);
    vec4 world = vec4(dot(local, WorldRows[0]), dot(local, WorldRows[1]), dot(local, WorldRows[2]), 1.0);
    vec4 view = vec4(dot(world, ViewRows[0]), dot(world, ViewRows[1]), dot(world, ViewRows[2]), 1.0);
    gl_Position = view * ProjectionMatrix;
#endif
    vDiffuse = COLOR0;
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
    vSpecular = COLOR1;
#else
    vSpecular = vec4(0.0);
#endif
#if VERTEX_TYPE == 1 || VERTEX_TYPE == 2 || VERTEX_TYPE >= 4
    vUV0 = TEXCOORD0;
#else
    vUV0 = vec2(0.0);
#endif
#if VERTEX_TYPE == 2 || VERTEX_TYPE >= 5
    vUV1 = TEXCOORD1;
#else
    vUV1 = vec2(0.0);
#endif
}
