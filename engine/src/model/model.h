// Model services that the engine core, the graphics front end and the back
// ends call. The records and the rest of the module are in model_system.h.
#pragma once

int MDL_InitializeModule(void);
int MDL_TerminateModule(void);
// The physics library's fixed body, made at start-up on every drawing path
// and destroyed at the end after the models, whose joints may hold it.
int MDL_InitializePhysics(void);
int MDL_TerminatePhysics(void);
// Called by the graphics front end.
int MDL_DeleteAllModels(void);
int MDL_DeleteAllModelBases(void);
int MDL_FlushDeferredModelDraw(void);
int MDL_RestoreTextures(void);
// Called by the back ends around a re-creation of their device objects.
int MDL_ReleaseAllVertexBuffers(void);
int MDL_CreateAllVertexBuffers(int async);
