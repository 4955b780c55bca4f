/*
 * Font module start, end and re-creation entries that only return 0.
 */
#include "font/font.h"

int Font_Initialize(void) {
    return 0;
}
int Font_Terminate(void) {
    return 0;
}
int Font_RecreateAllHandles(void) {
    return 0;
}
