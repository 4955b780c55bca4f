// The engine's entry and exit: start-up and shut-down in their fixed orders,
// the library-wide flags, and per-frame message processing.
#pragma once

struct SYSTEM_STATE {
    int Initialized;
    int Initializing;
    int EndRequested;
    int ASyncLoadByDefault;
    int Ended; // 1 from the end of a run to the next start-up
};

extern SYSTEM_STATE SYSTEM;

int System_InitializeLibrary(void);
int System_TerminateLibrary(void);
int System_SetEndRequestFlag(void);
int System_GetEndRequestFlag(void);
int System_ClearEndRequestFlag(void);
int System_ProcessMessages(void);

int Window_InitializeCom(void);
int Window_TerminateCom(void);
