// What the device's drawing shares between its files: the fixed-function
// shaders' GLSL and the uniform block that carries the device state to them.
#pragma once

#include <string>

#include "gpu/d3d9/d3d9_objects.h"

extern const char *const D3D9_FF_BLOCK_GLSL;
extern const char *const D3D9_FF_VS_GLSL;
// Put before GPU_SAMPLE_2D_GLSL in every pixel shader. The vertex stages
// place positions a 256th of a pixel up the picture (all but whole-pixel
// rectangles), so a fragment's inputs are those of a point that far below
// its centre. Every vertex stage passes its position's normalised device y
// as DR_SAMPLE_ROW (0 without the step): which way that runs along GL's
// window y tells the texture reads which way to take their coordinates
// back, on any target and whichever way the driver's derivatives run there.
extern const char *const D3D9_SAMPLE_ROW_GLSL;
// The fixed-function vertex shader's inputs for a draw that binds the
// attribute locations of `bound` (bit n: location n).
std::string D3D9_FixedFunctionVertexInputs(unsigned bound);

// What the fixed-function pixel shader is made for: the stages in use and
// the few switches after them. Compared byte for byte as a cache key.
struct D3D9_FF_STAGE_KEY {
    uint8_t ColorOp, ColorArg1, ColorArg2, ColorArg0;
    uint8_t AlphaOp, AlphaArg1, AlphaArg2, AlphaArg0;
    uint8_t ResultTemp, Texture, Projected, Unused;
};
// TexelOnly: the one stage's result is its texel (the draw's vertex colours
// are white), written without the stage's arithmetic.
struct D3D9_FF_PS_KEY {
    // OffFastPath: a discard that never runs keeps llvmpipe off its fast path.
    // Stepped: the vertex stage moves positions by its sub-pixel step, which
    // the texture reads take back (D3D9_SAMPLE_ROW_GLSL).
    uint8_t StageCount, AlphaFunc, Fog, Specular, Flat, TexelOnly, OffFastPath, Stepped;
    D3D9_FF_STAGE_KEY Stages[8];
};
std::string D3D9_FixedFunctionPixelSource(const D3D9_FF_PS_KEY &key);

struct D3D9_FF_LIGHT {
    float Diffuse[4], Specular[4], Ambient[4];
    float Position[4];  // view space; w = light type
    float Direction[4]; // view space; w = range
    float Atten[4];     // attenuation 0, 1, 2, falloff
    float Spot[4];      // cos(theta / 2), cos(phi / 2)
};

// std140: every member is a vec4, ivec4 or mat4, so the C layout is the same.
struct D3D9_FF_BLOCK {
    float WorldView[16];
    float Proj[16];
    float TexMatrix[8][16];
    float Screen[4];
    float HalfPixel[4];
    int32_t Input[4];
    int32_t TexSize[8];
    int32_t Fog[4];
    float FogParams[4];
    float FogColor[4];
    float Ambient[4];
    float MatDiffuse[4], MatAmbient[4], MatSpecular[4], MatEmissive[4], MatPower[4];
    int32_t MatSources[4];
    int32_t LightInfo[4];
    D3D9_FF_LIGHT Lights[8];
    int32_t StageOps[8][4];
    int32_t StageArgs[8][4];
    int32_t StageArgs0[8][4];
    float StageConst[8][4];
    float TFactor[4];
    int32_t Misc[4];
    float PointSize[4];
};

// Compiles one stage of GLSL; 0 (with the log on stderr when asked) on failure.
GLuint D3D9_CompileShader(GLenum stage, const std::string &source);
// The full source of a user shader: the face's declarations around the program's text.
// A pixel shader's colour inputs declared `DR_INTERPOLATION in` follow the
// shade mode (flat: from the first vertex), and its output at location 0
// goes through the alpha test, as every pixel does on the platform: the
// comparison alphaFunc (a D3DCMP value; D3DCMP_ALWAYS keeps a discard that
// never happens; 0 leaves the test out, for draws with the test off).
std::string D3D9_UserShaderSource(GLenum stage, const char *text, bool flat = false,
                                  DWORD alphaFunc = D3DCMP_ALWAYS);
