// Simple transfer: positions already in clip space, two coordinate sets.
in vec2 POSITION;
in vec2 TEXCOORD0;
in vec2 TEXCOORD1;
layout(location = 2) out vec2 vUV0;
layout(location = 3) out vec2 vUV1;

void main() {
    gl_Position = vec4(POSITION, 0.0, 1.0);
    vUV0 = TEXCOORD0;
    vUV1 = TEXCOORD1;
}
