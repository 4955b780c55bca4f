// SoftImage handles: a handle for each CPU-side picture (a BASEIMAGE).
#include "core/handle.h"
#include "graphics/graphics.h"

namespace {

// Guards Initialize and Terminate, so each succeeds only once in turn; calling either twice in a
// row returns -1.
int g_softImageInitialized = 0;

int SoftImageInit(HANDLE_HEADER *) {
    return 0;
}

} // namespace

// Frees the pixel memory of a handle being deleted; the cast reads the header as the start of
// SOFTIMAGE_HANDLE_DATA.
int SoftImage_DeleteCallback(HANDLE_HEADER *header) {
    ReleaseBaseImage(&reinterpret_cast<SOFTIMAGE_HANDLE_DATA *>(header)->Image);
    return 0;
}

int SoftImage_Initialize(void) {
    if (g_softImageInitialized) return -1;
    Handle_InitializeType(DR_HANDLE_TYPE_SOFTIMAGE, sizeof(SOFTIMAGE_HANDLE_DATA), 8192, SoftImageInit,
                          SoftImage_DeleteCallback, u"SoftImage");
    g_softImageInitialized = 1;
    return 0;
}

int SoftImage_Terminate(void) {
    if (!g_softImageInitialized) return -1;
    g_softImageInitialized = 0;
    Handle_TerminateType(DR_HANDLE_TYPE_SOFTIMAGE);
    return 0;
}

int SoftImage_DeleteAll(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_SOFTIMAGE, nullptr);
}
