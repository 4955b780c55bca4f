// The graphics suite runs three times: on the platform's default path, then
// with DERAV_TEST_SOFTWARE=1 and with DERAV_TEST_D3D9=1. A test that starts
// every path itself, or draws on none, has nothing to add to the other two.
#pragma once

#include <cstdlib>
#include <string>

inline bool OtherSuiteRun() {
    for (const char *name : {"DERAV_TEST_SOFTWARE", "DERAV_TEST_D3D9"})
        if (const char *v = std::getenv(name); v && std::string(v) == "1") return true;
    return false;
}
