// Runs this test program again as a second process that holds a window of a
// given class, so that a test can see another copy of a program.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

struct SECOND_PROCESS {
    pid_t Pid = -1;
    int ReadyFd = -1; // reads one byte once the window exists
    int HoldFd = -1;  // closing it lets the second process end
};

// Starts the helper test "SecondProcess.DISABLED_HoldWindow" with the class
// name; false when it could not start or did not report its window.
bool SecondProcess_Start(const std::u16string &className, SECOND_PROCESS *process);
void SecondProcess_Stop(SECOND_PROCESS *process);

// Runs one test of this program in a process of its own with extra
// environment entries ("NAME=value") and waits for it; its exit code, or -1.
int SecondProcess_RunTest(const char *testName, const std::vector<std::string> &environment);
