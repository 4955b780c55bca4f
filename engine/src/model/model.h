// Model services that the engine core calls. The least the core needs until
// the model subsystem arrives; the real one keeps these names.
#pragma once

int MDL_InitializeModule(void);
int MDL_TerminateModule(void);
