// Takes VERTEX2D positions as clip-space coordinates, without the screen
// matrix, and hands the colour on.
in vec4 POSITION;
in vec4 COLOR0;
layout(location = 0) out vec4 vDiffuse;
layout(location = 1) out vec4 vSpecular;
layout(location = 2) out vec2 vUV0;
layout(location = 3) out vec2 vUV1;

void main() {
    gl_Position = vec4(POSITION.xy, 0.0, 1.0);
    vDiffuse = COLOR0;
    vSpecular = vec4(0.0);
    vUV0 = vUV1 = vec2(0.0);
}
