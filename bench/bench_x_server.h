// The X server a benchmark's programs run on: started at the first use, one
// for the whole benchmark run, so that its start-up is in no figure.
#pragma once

#include <cstdio>
#include <string>

#include "x_server.h"

inline X_SERVER &BenchXServer() {
    static X_SERVER server;
    static bool started = false;
    if (!started) {
        started = true;
        std::string error;
        if (!XServer_Start(&server, "1024x768x24", &error)) std::fprintf(stderr, "Xvfb: %s\n", error.c_str());
    }
    return server;
}
