// Shared by every built-in shader: the constant layouts the back end writes
// (byte offsets as the back end stores them; matrices are stored transposed,
// a buffer row holding a column of the engine's row-vector matrix, so a
// position is multiplied from the left) and the varyings between the stages.

#ifdef DR_VERTEX_SHADER
layout(std140, binding = DR_CBUFFER(1)) uniform DrBase {
    mat4 ScreenMatrix;        // 0: draw-screen pixels to clip space
    mat4 ProjectionMatrix;    // 64
    vec4 ViewRows[3];         // 128
    vec4 WorldRows[3];        // 176
    vec4 OutlineWidth;        // 224
    float DiffuseFromVertex;  // 240
    float SpecularFromVertex; // 244
    float SpecularOn;         // 248
};
layout(location = 0) out vec4 vDiffuse;
layout(location = 1) out vec4 vSpecular;
layout(location = 2) out vec2 vUV0;
layout(location = 3) out vec2 vUV1;
#endif

#ifdef DR_PIXEL_SHADER
layout(std140, binding = DR_CBUFFER(1)) uniform DrPixel {
    vec4 FactorColor;               // 0
    float PremultipliedAlpha;       // 16
    float AlphaRef;                 // 20: reference / 255; -1/255 lets every pixel pass
    layout(offset = 32) int AlphaFunc; // 32: comparison in the Direct3D numbering
};
layout(location = 0) in vec4 vDiffuse;
layout(location = 1) in vec4 vSpecular;
layout(location = 2) in vec2 vUV0;
layout(location = 3) in vec2 vUV1;
layout(location = 0) out vec4 Out0;

// Direct3D comparison functions: 1 never, 2 less, 3 equal, 4 less or equal,
// 5 greater, 6 not equal, 7 greater or equal, 8 always.
bool DrAlphaPasses(float a, int func, float ref) {
    switch (func) {
    case 1: return false;
    case 2: return a < ref;
    case 3: return a == ref;
    case 4: return a <= ref;
    case 5: return a > ref;
    case 6: return a != ref;
    case 7: return a >= ref;
    default: return true;
    }
}

// Texels are compared in the 8-bit steps they were stored in, so that "alpha
// above 16" means above 16/255 exactly and not a float's neighbour of it.
float DrByte(float a) { return floor(a * 255.0 + 0.5); }
#endif
