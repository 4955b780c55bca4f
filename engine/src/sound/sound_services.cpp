/*
 * Each of these sound-system entry points does no work: every function ignores its argument, if it
 * has one, and returns 0 straight away.
 */
#include "sound/sound.h"

int SoundConvert_Initialize(void) {
    return 0;
}
int SoundConvert_Terminate(void) {
    return 0;
}
int Sound_Initialize(void) {
    return 0;
}
int Sound_Terminate(void) {
    return 0;
}
int Music_StopAndDeleteCurrent(void) {
    return 0;
}
int Sound_RefillStreamsAll(void) {
    return 0;
}
int SoftSoundPlayer_RefillAll(void) {
    return 0;
}
int Sound_ProcessPlayCheckList(void) {
    return 0;
}
int Sound_DeletePlayFinishedSounds(void) {
    return 0;
}
int Music_RefreshPlayStateAll(void) {
    return 0;
}
int Sound_PauseResumeAll(int) {
    return 0;
}
int SoftSoundPlayer_PauseResumeAll(int) {
    return 0;
}
int Music_OnMciNotify(void) {
    return 0;
}
