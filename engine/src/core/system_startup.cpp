// Engine start-up and shut-down. This stand-in holds only the end routine
// that the fatal exit calls; the engine's start-up replaces the file.
int System_TerminateLibrary(void) {
    return 0;
}
