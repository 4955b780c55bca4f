// Paints the colour the standard vertex shader hands on.
layout(location = 0) in vec4 vDiffuse;
layout(location = 0) out vec4 Out0;

void main() {
    Out0 = vDiffuse;
}
