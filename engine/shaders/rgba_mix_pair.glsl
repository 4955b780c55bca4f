// The channel mixes of two graphs whose colour comes from one graph and
// whose alpha from the other: the output's red, green and blue are the
// source's channels MIX_R, MIX_G and MIX_B, its alpha the blend graph's
// channel MIX_A (0 red, 1 green, 2 blue, 3 alpha), copied as they are. The
// filters draw a selection whose colour comes from the blend graph through
// the same code, with the two graphs exchanged. Packed into the filter
// archives under the names the mixes are looked up by
// ("RGBAMix_S<r>S<g>S<b>B<a>.pso").
layout(binding = DR_TEXTURE(0)) uniform sampler2D Source;
layout(binding = DR_TEXTURE(1)) uniform sampler2D Blend;
layout(location = 2) in vec2 vUV0;
layout(location = 3) in vec2 vUV1;
layout(location = 0) out vec4 Out0;

void main() {
    vec4 s = texelFetch(Source, ivec2(floor(vUV0 * vec2(textureSize(Source, 0)))), 0);
    vec4 b = texelFetch(Blend, ivec2(floor(vUV1 * vec2(textureSize(Blend, 0)))), 0);
    Out0 = vec4(s[MIX_R], s[MIX_G], s[MIX_B], b[MIX_A]);
}
