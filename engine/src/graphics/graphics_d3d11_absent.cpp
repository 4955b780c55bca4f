// Placeholders for the Direct3D 11 operations until the back end lands: its
// start-up fails, so the dispatch never reaches the others. The back end
// deletes this file when it defines them.
#include "graphics/graphics_hardware.h"

int Graphics_D3D11_CopyDrawScreenToGraph(GRAPH_HANDLE_DATA *, GRAPH_HANDLE_DATA *, int, int, int, int, int,
                                         int, int, int) {
    return -1;
}
int Graphics_D3D11_SetRenderTarget(int, int, int) {
    return -1;
}
int Graphics_D3D11_SetupDepthStencil(void) {
    return -1;
}
int Graphics_D3D11_SetTextureFilterMode(int) {
    return -1;
}
int Graphics_D3D11_SetFogEnable(int) {
    return -1;
}
int Graphics_D3D11_SetFogMode(int) {
    return -1;
}
int Graphics_D3D11_SetFogColor(unsigned) {
    return -1;
}
int Graphics_D3D11_SetFogStartEnd(float, float) {
    return -1;
}
int Graphics_D3D11_ApplyFogEnable(void) {
    return -1;
}
int Graphics_D3D11_SetTextureTransform(int, const MATRIX *) {
    return -1;
}
int Graphics_D3D11_ApplyProjectionMatrix(void) {
    return -1;
}
int Graphics_D3D11_SetViewMatrix(const MATRIX *) {
    return -1;
}
int Graphics_D3D11_SetWorldMatrix(const MATRIX *) {
    return -1;
}
int Graphics_D3D11_DeviceState_SetWorldMatrix(const MATRIX *) {
    return -1;
}
int Graphics_D3D11_DeviceState_SetLighting(int) {
    return -1;
}
int Graphics_D3D11_SetLightEnable(int, int) {
    return -1;
}
int Graphics_D3D11_SetLight(int, const LIGHT_PARAM *) {
    return -1;
}
int Graphics_D3D11_Shader_Create(int, int, const void *, int, int, int) {
    return -1;
}
int Graphics_D3D11_Shader_Release(SHADER_HANDLE_DATA *) {
    return -1;
}
int Graphics_D3D11_ShaderConstantBuffer_Release(SHADERCONSTANTBUFFER_HANDLE_DATA *) {
    return -1;
}
int Graphics_D3D11_ShadowMap_Release(SHADOWMAP_HANDLE_DATA *) {
    return -1;
}
int Graphics_D3D11_ShadowMap_RefreshPixelShaderParam(void) {
    return -1;
}
int Graphics_D3D11_ShadowMap_RefreshVertexShaderParam(void) {
    return -1;
}
int Graphics_D3D11_Buffer_SetData(VERTEXBUFFER_HANDLE_DATA *, int, const void *, int) {
    return -1;
}
int Graphics_D3D11_Buffer_Release(VERTEXBUFFER_HANDLE_DATA *) {
    return -1;
}

// The front end's full-screen display-mode change is still to come; until then
// window mode is all there is. Weak, so the front end's own definition wins.
__attribute__((weak)) int Graphics_Screen_SetDisplayMode(void) {
    return -1;
}
