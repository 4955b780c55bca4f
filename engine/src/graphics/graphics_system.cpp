// Graphics start-up and shut-down: the handle types, the choice of drawing
// path, the software screens, the work buffers and the pre-start settings.
#include "graphics/graphics.h"

#include "core/log.h"
#include "core/memory.h"
#include "system/system_fatal.h"
#include "system/system_startup.h"
#include "filter/mask.h"
#include "font/font.h"
#include "image/baseimage.h"
#include "model/model.h"

#include <cstring>

GRAPHICS_SYSTEM GRAPHICS;
int GraphicsApiKind = 0;

namespace {

// Registers six handle types, each with its record size, maximum count (graphs GRAPH_MAX_HANDLES,
// shaders 4096, constant buffers and shadow maps 8192, vertex and index buffers 16384), init and
// delete callbacks, and display name. Graphics_Terminate ends each type again after its handles
// are deleted.
void RegisterHandleTypes() {
    Handle_InitializeType(DR_HANDLE_TYPE_GRAPH, sizeof(GRAPH_HANDLE_DATA), GRAPH_MAX_HANDLES,
                          Graphics_GraphHandle_Init, Graphics_GraphHandle_Delete, u"Graph");
    Handle_InitializeType(DR_HANDLE_TYPE_SHADER, sizeof(SHADER_HANDLE_DATA), 4096, Graphics_ShaderHandle_Init,
                          Graphics_ShaderHandle_Delete, u"Shader");
    Handle_InitializeType(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, sizeof(SHADERCONSTANTBUFFER_HANDLE_DATA),
                          8192, Graphics_ShaderConstantBufferHandle_Init,
                          Graphics_ShaderConstantBufferHandle_Delete, u"ShaderConstantBuffer");
    Handle_InitializeType(DR_HANDLE_TYPE_VERTEX_BUFFER, sizeof(VERTEXBUFFER_HANDLE_DATA), 16384,
                          Graphics_VertexBufferHandle_Init, Graphics_VertexBufferHandle_Delete,
                          u"VertexBuffer");
    Handle_InitializeType(DR_HANDLE_TYPE_INDEX_BUFFER, sizeof(INDEXBUFFER_HANDLE_DATA), 16384,
                          Graphics_IndexBufferHandle_Init, Graphics_IndexBufferHandle_Delete, u"IndexBuffer");
    Handle_InitializeType(DR_HANDLE_TYPE_SHADOWMAP, sizeof(SHADOWMAP_HANDLE_DATA), 8192,
                          Graphics_ShadowMapHandle_Init, Graphics_ShadowMapHandle_Delete, u"ShadowMap");
}

// Format 0 is used for a 16-bit screen and 1 for any other depth. A failed creation is raised as a
// fatal error with the given message.
void CreateScreenImage(MEMIMG *image, const char16_t *failure) {
    int format = GRAPHICS.ScreenColorBits == 16 ? 0 : 1;
    if (MemImg_CreateWithDefaultFormat(image, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight, format) != 0)
        System_FatalErrorUTF16(failure);
}

} // namespace

// Builds the software path's main and sub screens at the current screen size, then two text work
// images of the same size and format that differ only in the argument after the format, 0 for the
// first and 1 for the second.
int Graphics_Software_CreateScreens(void) {
    CreateScreenImage(&GRAPHICS.MainScreenImage, u"仮画面用の MEMIMG の作成に失敗しました\n");
    CreateScreenImage(&GRAPHICS.SubScreenImage, u"補助用の MEMIMG の作成に失敗しました\n");
    int format = GRAPHICS.ScreenColorBits == 16 ? 0 : 1;
    // Both work records are zeroed before MemImg_Create fills them.
    std::memset(&GRAPHICS.TextWorkImage, 0, sizeof(MEMIMG));
    std::memset(&GRAPHICS.TextWorkAlphaImage, 0, sizeof(MEMIMG));
    MemImg_Create(&GRAPHICS.TextWorkImage, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight, -1, 0, format, 0, 0,
                  0, nullptr);
    MemImg_Create(&GRAPHICS.TextWorkAlphaImage, GRAPHICS.ScreenWidth, GRAPHICS.ScreenHeight, -1, 0, format, 0,
                  1, 0, nullptr);
    // Black is 0 in both screen formats.
    MemImg_FillRectValue(&GRAPHICS.MainScreenImage, nullptr, 0);
    // The main screen becomes the software draw target only after it has been made and cleared.
    GRAPHICS.SoftDrawTarget = &GRAPHICS.MainScreenImage;
    return 0;
}

// Releases all four images and clears the draw target, so software drawing has no target until the
// screens are made again.
int Graphics_Software_ReleaseScreens(void) {
    MemImg_Release(&GRAPHICS.MainScreenImage);
    MemImg_Release(&GRAPHICS.SubScreenImage);
    MemImg_Release(&GRAPHICS.TextWorkImage);
    MemImg_Release(&GRAPHICS.TextWorkAlphaImage);
    GRAPHICS.SoftDrawTarget = nullptr;
    return 0;
}

// Only grows a buffer: 4096 bytes held and 1024 asked returns 0 with nothing changed. A bad index
// or a failed reallocation returns -1 without storing anything.
int Graphics_ReserveWorkBuffer(unsigned index, unsigned size) {
    if (index >= GRAPHICS_WORK_BUFFER_NUM) return -1;
    if (GRAPHICS.WorkBufferSize[index] >= size && GRAPHICS.WorkBuffer[index]) return 0;
    void *grown = DR_REALLOC(GRAPHICS.WorkBuffer[index], size);
    if (!grown) return -1;
    GRAPHICS.WorkBuffer[index] = grown;
    GRAPHICS.WorkBufferSize[index] = size;
    return 0;
}

// Frees every work buffer and zeroes its size, so the next reserve call allocates afresh.
void Graphics_ReleaseWorkBuffers(void) {
    for (int i = 0; i < GRAPHICS_WORK_BUFFER_NUM; i++) {
        if (GRAPHICS.WorkBuffer[i]) DR_FREE(GRAPHICS.WorkBuffer[i]);
        GRAPHICS.WorkBuffer[i] = nullptr;
        GRAPHICS.WorkBufferSize[i] = 0;
    }
}

// A call while already initialized does nothing. An unset size becomes 640x480, and an unset depth
// becomes 16 together with the 16-bit image format. The handle types are registered before the
// hardware start, and any start failure tears everything down and returns -1.
int Graphics_Initialize(void) {
    if (GRAPHICS.Initialized) return 0;
    if (GRAPHICS.ScreenWidth == 0 || GRAPHICS.ScreenHeight == 0) Graphics_Screen_SetSizeValues(640, 480);
    if (GRAPHICS.ScreenColorBits == 0) {
        GRAPHICS.ScreenColorBits = 16;
        MemImg_SetDefaultFormat(0);
    }
    RegisterHandleTypes();
    if (Graphics_Hardware_Initialize() != 0) {
        Graphics_Terminate();
        return -1;
    }
    GRAPHICS.Initialized = 1;
    // Initialized is set first; the base-image info and then the device state or the software
    // screens follow the path the hardware start chose.
    BaseImage_SetScreenInfo(GRAPHICS.HardwareInUse, GRAPHICS.ScreenColorBits);
    if (GRAPHICS.HardwareInUse)
        Graphics_Hardware_InitializeDeviceState();
    else
        Graphics_Software_CreateScreens();
    // -1 marks that there is no white texture and no default light yet when the draw settings are
    // reset.
    GRAPHICS.WhiteTextureHandle = -1;
    GRAPHICS.Light.DefaultHandle = -1;
    Graphics_InitializeDrawSettings();
    Font_Initialize();
    Mask_Initialize();
    // Device setup comes last, and its failure undoes the whole start-up and returns -1.
    if (Graphics_Hardware_SetupDeviceState() == 0) return 0;
    Graphics_Terminate();
    return -1;
}

// Fonts are shut down even when graphics never started. Models go before the handles. Shadow maps,
// buffers, constant buffers and shaders are deleted before the back end terminates, and their
// handle types end only after it.
int Graphics_Terminate(void) {
    Font_Terminate();
    if (!GRAPHICS.Initialized) return 0;
    Mask_Terminate();
    MDL_DeleteAllModels();
    MDL_DeleteAllModelBases();
    // A screen-mode change keeps the graphs and their handle type.
    const int keepGraphs = Graphics_KeepGraphsOnTerminate();
    if (!keepGraphs) Handle_DeleteAll(DR_HANDLE_TYPE_GRAPH, Graphics_IsGraphKeptOnDeleteAll);
    Handle_DeleteAll(DR_HANDLE_TYPE_SHADOWMAP, nullptr);
    Graphics_Hardware_ReleaseSysMemPools();
    Handle_DeleteAll(DR_HANDLE_TYPE_VERTEX_BUFFER, nullptr);
    Handle_DeleteAll(DR_HANDLE_TYPE_INDEX_BUFFER, nullptr);
    Handle_DeleteAll(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER, nullptr);
    Handle_DeleteAll(DR_HANDLE_TYPE_SHADER, nullptr);
    Graphics_Light_DeleteAll();
    GRAPHICS.Light.DefaultHandle = -1;
    Graphics_Software_ReleaseScreens();
    Graphics_Hardware_Terminate();
    // The primitive work area is freed and its size zeroed, so a later start allocates it anew.
    if (GRAPHICS.PrimitiveWork) DR_FREE(GRAPHICS.PrimitiveWork);
    GRAPHICS.PrimitiveWork = nullptr;
    GRAPHICS.PrimitiveWorkSize = 0;
    Handle_TerminateType(DR_HANDLE_TYPE_SHADOWMAP);
    Handle_TerminateType(DR_HANDLE_TYPE_VERTEX_BUFFER);
    Handle_TerminateType(DR_HANDLE_TYPE_INDEX_BUFFER);
    Handle_TerminateType(DR_HANDLE_TYPE_SHADER);
    Handle_TerminateType(DR_HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
    // The graph type is ended only when its graphs were deleted above.
    if (!keepGraphs) Handle_TerminateType(DR_HANDLE_TYPE_GRAPH);
    Graphics_ReleaseWorkBuffers();
    GRAPHICS.Initialized = 0;
    return 0;
}

// Allowed only before the system starts; after that it returns -1 and changes nothing. The flag is
// stored inverted: 0 sets NotUseHardware, any non-zero value clears it, and GetHardwareDrawFlag
// reads it back as 0 or 1.
int SetHardwareDrawFlag(int flag) {
    if (SYSTEM.Initialized) return -1;
    GRAPHICS.NotUseHardware = flag == 0;
    return 0;
}

int GetHardwareDrawFlag(void) {
    return GRAPHICS.NotUseHardware ? 0 : 1;
}

// Follows the hardware flag's rule: refused once the system has started, stored inverted as
// NotWaitVSync, and read back as 0 or 1.
int SetVSyncWaitFlag(int flag) {
    if (SYSTEM.Initialized) return -1;
    GRAPHICS.NotWaitVSync = flag == 0;
    return 0;
}

int GetVSyncWaitFlag(void) {
    return GRAPHICS.NotWaitVSync ? 0 : 1;
}
