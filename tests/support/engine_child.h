// Tests that start the engine in a process of their own: the log starts
// empty, platform switches (environment variables) apply to that run only,
// and a fault injected there cannot touch the other tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

// Runs one test of this program (usually a DISABLED_ one) in a new process
// with extra environment entries ("NAME=value"); its exit code, or -1.
int EngineChild_Run(const std::string &testName, const std::vector<std::string> &environment);

// The same, started only: the child's process id, or -1. EngineChild_WaitFor
// waits up to 'limit' for it to end and gives its wait status; a child still
// running then is killed, and the answer is false.
pid_t EngineChild_Start(const std::string &testName, const std::vector<std::string> &environment);
bool EngineChild_WaitFor(pid_t pid, std::chrono::milliseconds limit, int *status);

// A fresh directory under /tmp for one child's log and files, and its removal.
std::string EngineChild_MakeDir(void);
void EngineChild_RemoveDir(const std::string &dir);

// The engine's log (UTF-16 "Log.txt" in dir) as UTF-8.
std::string EngineChild_LogText(const std::string &dir);

// Every "Direct3D11 のオブジェクト合計数 : N" the log reports, in order.
std::vector<int> EngineChild_ObjectTotals(const std::string &log);

// How many times text occurs in log.
int EngineChild_Count(const std::string &log, const std::string &text);

// The settings every engine-starting test makes before InitializeLibrary: the
// log on, window mode, and a caption "DeRav <name> <pid>" of this process's
// own, since copies of the engine with one caption refuse to start beside each
// other.
void EngineTest_Setup(const char *name);

// In the child: enters the directory named by DERAV_TEST_DIR, turns the log
// on, window mode with a caption of this process's own, the given screen.
// False when DERAV_TEST_DIR is missing.
bool EngineChild_Prepare(int width, int height);

// Bytes written by a child for its parent (a file in the child's directory).
bool EngineChild_WriteFile(const std::string &path, const std::vector<uint32_t> &data);
std::vector<uint32_t> EngineChild_ReadFile(const std::string &path);

// The draw screen's top-left width x height pixels as 0xRRGGBB, row by row.
std::vector<uint32_t> EngineChild_ReadScreen(int width, int height);
