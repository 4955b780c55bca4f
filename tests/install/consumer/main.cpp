// Calls the engine through its public header only and checks the answers, so
// that a wrong header set or a missing library shows at build or run time.
#include "DeRav.h"

#include <cstdio>

int main() {
    SetLogFileOutput(0);
    BASEIMAGE image;
    if (CreateARGB8BaseImage(4, 4, &image) != 0) return 1;
    SetPixelBaseImage(&image, 1, 2, 10, 20, 30, 40);
    int r = 0, g = 0, b = 0, a = 0;
    GetPixelBaseImage(&image, 1, 2, &r, &g, &b, &a);
    ReleaseBaseImage(&image);
    int roll = GetRandomUpTo(5);
    if (r != 10 || g != 20 || b != 30 || a != 40 || roll < 0 || roll > 5) {
        std::fprintf(stderr, "consumer: unexpected answers from the engine\n");
        return 1;
    }
    std::printf("consumer: the installed engine answers\n");
    return 0;
}
