// Shows shader texture 0 at the texture coordinates of the vertex.
layout(binding = DR_TEXTURE(0)) uniform sampler2D Texture0;
layout(location = 2) in vec2 vUV0;
layout(location = 0) out vec4 Out0;

void main() {
    Out0 = texture(Texture0, vUV0);
}
