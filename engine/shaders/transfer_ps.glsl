// Simple transfer: the source texel as it is.
layout(binding = DR_TEXTURE(0)) uniform sampler2D Source;
layout(location = 2) in vec2 vUV0;
layout(location = 0) out vec4 Out0;

void main() { Out0 = texture(Source, vUV0); }
