// Model services that the engine core calls. The least the core needs until
// the model subsystem arrives; the real one keeps these names.
#pragma once

int MDL_InitializeModule(void);
int MDL_TerminateModule(void);
// Called by the graphics front end.
int MDL_DeleteAllModels(void);
int MDL_DeleteAllModelBases(void);
int MDL_FlushDeferredModelDraw(void);
int MDL_RestoreTextures(void);
