// Font services that the graphics front end calls. The least it needs until
// the font subsystem arrives; the real one keeps these names.
#pragma once

int Font_Initialize(void);
int Font_Terminate(void);
// Rebuilds every font's glyph cache after the device was re-created.
int Font_RecreateAllHandles(void);
