#include "model/model.h"

int MDL_InitializeModule(void) {
    return 0;
}
int MDL_TerminateModule(void) {
    return 0;
}
// No model exists until the model subsystem arrives.
int MDL_DeleteAllModels(void) {
    return 0;
}
int MDL_DeleteAllModelBases(void) {
    return 0;
}
int MDL_FlushDeferredModelDraw(void) {
    return 0;
}
int MDL_RestoreTextures(void) {
    return 0;
}
