// The built-in shader code of the Direct3D 11 back end: the blobs carried in
// the program (made by tools/shaderpack from engine/shaders/), unpacked into
// tables of {code, size} pairs, and the filter archive opened from memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "d3d11/d3d11_shader_table.h"
#include "file/archive.h"

struct D3D11_SHADER_CODE_ENTRY {
    const void *Code; // null when the entry has no code
    size_t Size;
};

struct D3D11_SHADER_CODE_STATE {
    std::atomic<int> BaseDone;
    void *BaseBuffer;
    D3D11_SHADER_CODE_ENTRY Base[D3D11_BASECODE_COUNT];
    void *FilterBuffer;
    D3D11_SHADER_CODE_ENTRY Filter[D3D11_FILTERCODE_COUNT]; // D3D11_RGBAMIX_SHADER_TABLE
    void *ArchiveBuffer;
    uint64_t ArchiveSize;
    DRARCHIVE Archive;

    std::atomic<int> Normal3DDone;
    void *Normal3DBuffer;
    D3D11_SHADER_CODE_ENTRY Normal3D[D3D11_NORMAL3DCODE_COUNT];
    std::atomic<int> ModelDone;
    void *ModelBuffer;
    D3D11_SHADER_CODE_ENTRY Model[D3D11_MODELCODE_COUNT];

    // Combination-index tables of the standard 3D shader choice.
    uint16_t LightIndex6[4][4][4][4][4][4];
    uint16_t LightIndex3[4][4][4];
    uint16_t LightIndex3Of2[3][3][3];
};

extern D3D11_SHADER_CODE_STATE D3D11_SHADER_CODE;

// 1 when done (or already done), 0 when an allocation or the archive failed;
// what was made is freed again then.
int Graphics_D3D11_ShaderCode_Base_Initialize(void);
int Graphics_D3D11_ShaderCode_Base_Terminate(void);
int Graphics_D3D11_ShaderCode_Normal3D_Initialize(void);
int Graphics_D3D11_ShaderCode_Model_Initialize(void);
// Frees the 3D and model buffers (the back end's terminate).
int Graphics_D3D11_ShaderCode_Terminate3D(void);

// Unpacks a size-table blob (text blob of an LZ stream) into a fresh buffer
// and fills count pairs pointing into it. The buffer, or null when the blob
// is damaged, its table does not fit, or memory runs out. The text is
// decoded in place once; *decoded remembers it.
void *Graphics_D3D11_ShaderCode_UnpackSizeTable(char *blob, std::atomic<int> *decoded,
                                                D3D11_SHADER_CODE_ENTRY *entries, int count, int zeroFill);

// The standard 2D shader meaning check used by the set-up: 1 when the alpha
// test is on and its comparison is not "greater" (5).
int Graphics_D3D11_IsAlphaTestNeeded(int alphaTestEnable, int alphaFunc);
