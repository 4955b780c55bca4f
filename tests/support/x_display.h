// A virtual X display of one test's own. Tests that open real windows run
// beside each other under `ctest -j`; each starts its own X server, which
// chooses a free display number itself and reports it (so two tests never
// share one, as two `xvfb-run -a` could), and the server ends with the test.
#pragma once

#include <string>

// True when an X server for tests (Xvfb) is installed.
bool XDisplay_Available(void);

// Runs command through /bin/sh with DISPLAY naming a new virtual X server
// (screen as Xvfb takes it, "WIDTHxHEIGHTxDEPTH"), then stops the server.
// Returns the command's wait status as std::system does (0 for a clean exit);
// -1 when the server did not start, with why in *error when given.
int XDisplay_Run(const std::string &command, const std::string &screen = "1024x768x24",
                 std::string *error = nullptr);
