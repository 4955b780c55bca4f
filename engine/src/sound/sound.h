// Sound services that the engine core calls: start and end, the per-frame
// steps, and pausing on deactivation.
#pragma once

int SoundConvert_Initialize(void);
int SoundConvert_Terminate(void);
int Sound_Initialize(void);
int Sound_Terminate(void);
int Music_StopAndDeleteCurrent(void);
int Sound_RefillStreamsAll(void);
int SoftSoundPlayer_RefillAll(void);
int Sound_ProcessPlayCheckList(void);
int Sound_DeletePlayFinishedSounds(void);
int Music_RefreshPlayStateAll(void);
int Sound_PauseResumeAll(int pause);
int SoftSoundPlayer_PauseResumeAll(int pause);
int Music_OnMciNotify(void);
int Sound_EndCapture(void);
