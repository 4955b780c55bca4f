// Mask services that the engine core and the graphics front end call. The
// least they need until the filter and mask subsystem arrives; the real one
// keeps these names.
#pragma once

int Mask_Initialize(void);
int Mask_Terminate(void);
int Mask_GetUseFlag(void);
// -1 while masks are not started or no mask screen exists.
int Mask_SetUseFlag(int use);
