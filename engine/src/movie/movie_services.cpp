/*
 * Keeps one flag for the movie services: Movie_Initialize refuses a second call, Movie_Terminate
 * refuses a call without it, and the other calls just return 0.
 */
#include "movie/movie.h"

namespace {
int g_movieInitialized = 0;
}

int Theora_SetupYUVToRGBTables(void) {
    return 0;
}

int Movie_Initialize(void) {
    if (g_movieInitialized) return -1;
    g_movieInitialized = 1;
    return 0;
}

int Movie_Terminate(void) {
    if (!g_movieInitialized) return -1;
    g_movieInitialized = 0;
    return 0;
}

int Movie_PauseAll(void) {
    return 0;
}
int Movie_ResumeAll(void) {
    return 0;
}
