// The texel under the pixel as it is: what the plain textured shader draws
// when every vertex is opaque white. The vertex batch takes it for draws that
// copy their texture texel for texel, which the rasteriser can then draw on
// a path of its own.
in vec4 DR_TEXCOORD0;
layout(binding = DR_TEXTURE(0)) uniform sampler2D DrawTexture;
layout(location = 0) out vec4 Out0;

void main() {
    Out0 = texture(DrawTexture, DR_TEXCOORD0.xy);
}
