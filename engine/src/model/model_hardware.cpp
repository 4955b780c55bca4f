// The one dispatch between the model code and the model back ends: every
// operation that differs by graphics API runs the back end's entry, and
// answers 0 without doing anything where the back end has none (and on the
// software path).
#include "graphics/graphics.h"
#include "d3d11/d3d11_model_entry.h"
#include "d3d9/d3d9_model_entry.h"

namespace {

const MODEL_HARDWARE_FUNCTIONS *Override = nullptr;

} // namespace

const MODEL_HARDWARE_FUNCTIONS *MDL_Hardware(void) {
    if (Override) return Override;
    if (GraphicsApiKind == 1) return &MDL_D3D9_Functions;
    if (GraphicsApiKind == 2) return &MDL_D3D11_Functions;
    return nullptr;
}

void MDL_SetHardwareOverride(const MODEL_HARDWARE_FUNCTIONS *functions) {
    Override = functions;
}

#define MDL_DISPATCH(entry, ...)                                                                             \
    const MODEL_HARDWARE_FUNCTIONS *functions = MDL_Hardware();                                              \
    return functions && functions->entry ? functions->entry(__VA_ARGS__) : 0

int MDL_Hardware_RefreshShapeVertices(int modelHandle) {
    MDL_DISPATCH(RefreshShapeVertices, modelHandle);
}
int MDL_Hardware_BeginModelDraw(MODEL_HANDLE_DATA *model) {
    MDL_DISPATCH(BeginModelDraw, model);
}
int MDL_Hardware_DrawMesh(MODEL_MESH *mesh, int triangleList) {
    MDL_DISPATCH(DrawMesh, mesh, triangleList);
}
int MDL_Hardware_EndModelDraw(void) {
    MDL_DISPATCH(EndModelDraw);
}
int MDL_Hardware_CreateVertexBuffers(int baseHandle, int async) {
    MDL_DISPATCH(CreateVertexBuffers, baseHandle, async);
}
int MDL_Hardware_ReleaseModelBaseVertexBuffers(int baseHandle) {
    MDL_DISPATCH(ReleaseModelBaseVertexBuffers, baseHandle);
}
int MDL_Hardware_ReleaseModelVertexBuffers(int modelHandle) {
    MDL_DISPATCH(ReleaseModelVertexBuffers, modelHandle);
}
int MDL_Hardware_TerminateModelBase(MODELBASE_HANDLE_DATA *base) {
    MDL_DISPATCH(TerminateModelBase, base);
}
int MDL_Hardware_ReleaseTriangleList(MODELBASE_TRIANGLE_LIST *list) {
    MDL_DISPATCH(ReleaseTriangleList, list);
}
int MDL_Hardware_Terminate(void) {
    MDL_DISPATCH(Terminate);
}
int MDL_Hardware_CreateInstanceVertexBuffers(int modelHandle, int async) {
    MDL_DISPATCH(CreateInstanceVertexBuffers, modelHandle, async);
}
