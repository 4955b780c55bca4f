// The colour treatments of the blend groups (GROUP, see d3d11_shader_table.h),
// shared by the 2D and the standard 3D pixel shaders.

// The colour treatment of a group, applied to the colour c built from the
// texture (or white without one) and the vertex colour d.
vec3 DrGroupColor(vec3 source, vec4 d) {
#if GROUP == 0 || GROUP == 1 || GROUP == 4
    vec3 c = source * d.rgb;
#elif GROUP == 2 || GROUP == 5
    vec3 c = (vec3(1.0) - source) * d.rgb;
#else
    vec3 c = min(source * d.rgb * 4.0, vec3(1.0));
#endif
#if GROUP >= 4
    c *= d.a;
#endif
    return c;
}
