// Movie services that the engine core calls. The least the core needs until
// the movie subsystem arrives; the real one keeps these names.
#pragma once

int Theora_SetupYUVToRGBTables(void);
int Movie_Initialize(void);
int Movie_Terminate(void);
int Movie_PauseAll(void);
int Movie_ResumeAll(void);
