// Direct3D 9 services that the window code and the graphics front end call.
// The least they need until the Direct3D 9 back end arrives: its start-up
// fails, so the front end falls back to the software path. The real back end
// keeps these names.
#pragma once

int Graphics_D3D9_Initialize(void);
// The DirectDraw object used for vertical-blank timing on the software path.
int Graphics_DirectDraw_Create(void);
int Graphics_DirectDraw_Release(void);
int Graphics_DirectDraw_MeasureRefreshPeriod(void);
int Graphics_DirectDraw_WaitVSync(void);
// The window code reaches it through Graphics_DirectDraw_GetObject.
void *Graphics_D3D9_DirectDraw_GetObject(void);
