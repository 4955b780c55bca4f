// The numbered channel mixes of one graph: the output's red, green, blue and
// alpha are the channels MIX_R, MIX_G, MIX_B and MIX_A of the texel under the
// pixel (0 red, 1 green, 2 blue, 3 alpha), copied as they are. The filters
// draw a selection of the blend graph alone through the same code, with that
// graph as the pass source. Written in the filter shaders' Direct3D 11 form;
// the Direct3D 9 table is made from it as the filter archive's members are.
layout(binding = DR_TEXTURE(0)) uniform sampler2D Source;
layout(location = 2) in vec2 vUV0;
layout(location = 0) out vec4 Out0;

void main() {
    vec4 s = texelFetch(Source, ivec2(floor(vUV0 * vec2(textureSize(Source, 0)))), 0);
    Out0 = vec4(s[MIX_R], s[MIX_G], s[MIX_B], s[MIX_A]);
}
