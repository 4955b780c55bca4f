// Direct3D 9 services that the window code reads. The least it needs until
// the Direct3D 9 back end arrives; the real one keeps these names.
#pragma once

// The DirectDraw object used for vertical-blank timing; none exists here.
// The window code reaches it through Graphics_DirectDraw_GetObject.
void *Graphics_D3D9_DirectDraw_GetObject(void);
