// The Direct3D 9 side of the program's shaders, constant buffers, vertex and
// index buffers: their device objects, the preparation for drawing with the
// user's shaders and the draws themselves.
//
// Direct3D 9 has no constant-buffer objects. A program's constant buffer is
// kept in memory here, and binding it to slot n of a stage writes it into
// float registers 16 n to 16 n + 15 of that stage in constant set 3 (the
// user's set); the device shows those registers to a program's constant
// block n (DR_CBUFFER(n)), so the same shader text runs on both paths.
#pragma once

#include "graphics/graphics_handles.h"
#include "win/d3d9.h"
#include "d3d9/d3d9_entry.h"

struct D3D9_SHADER_RECORD {
    IDirect3DVertexShader9 *VertexShader;
    IDirect3DPixelShader9 *PixelShader;
    int ConstantNum;          // entries of the code's constant table, 0 without one
    const void *ConstantInfo; // the entries, inside the handle's code copy
};

struct D3D9_CBUFFER_RECORD {
    void *Data;      // what the program writes
    void *Committed; // what the last update handed over
    int Size;        // bytes, a multiple of 16
};

struct D3D9_BUFFER_RECORD {
    IDirect3DVertexBuffer9 *VertexBuffer;
    IDirect3DIndexBuffer9 *IndexBuffer;
};

D3D9_SHADER_RECORD *D3D9_ShaderRecord(SHADER_HANDLE_DATA *d);
D3D9_CBUFFER_RECORD *D3D9_CBufferRecord(SHADERCONSTANTBUFFER_HANDLE_DATA *d);
D3D9_BUFFER_RECORD *D3D9_BufferRecord(VERTEXBUFFER_HANDLE_DATA *d);

// The constant table of shader byte code: when the second token is a comment
// (bytes 4 and 5 are 0xFE 0xFF) its count at byte 24 and its entries at 12 +
// the offset at byte 28. Every figure is checked against the comment's own
// length and the code's size; anything that does not fit gives no table. 1
// with a table, else 0 (count 0, entries null).
int Graphics_D3D9_ShaderConstantTable(const void *code, int size, int *count, const void **entries);

// Sets the shader of a live, loaded Shader handle of that kind as the
// device's shader: 0, or -1 for any other handle.
int Graphics_D3D9_DeviceState_SetVertexShaderToHandle(int shaderHandle);
int Graphics_D3D9_DeviceState_SetPixelShaderToHandle(int shaderHandle);

// Prepares a draw with the user's shaders: flags are draw-kind flags; a
// declaration index of 0 (VERTEX3D) or 1 (VERTEX3DSHADER) sets that vertex
// type's declaration and the user's vertex shader, a negative one the FVF of
// the 2D or 3D blend-texture vertices; libraryConstants activates constant
// set 1 beside set 0 instead of the user's set 3. 0, or -1 without a device.
int Graphics_D3D9_DrawSetting_ApplyUserShader(int flags, int declarationIndex, int is2D,
                                              int libraryConstants);

// Before and after a device re-creation: the handles' device objects go, and
// come back from the copies the handles keep (code, buffer contents, the
// constant buffers' registers).
int Graphics_D3D9_ReleaseHandleResources(void);
int Graphics_D3D9_RestoreHandleResources(void);
