// A window class whose procedure records every message it receives, for the
// tests of the user side of the platform stand-in.
#pragma once

#include "win/winuser.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// One call to RecordingProc: the handle, the message and both parameters, exactly as received.
struct RECORDED_MESSAGE {
    HWND Window;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
};

class UserWindowTest : public ::testing::Test {
public:
    // Shared by every test of the fixture and by any thread that sends to its windows. Each access
    // holds LogLock, so messages handled for a helper thread can be recorded while the test reads.
    static std::vector<RECORDED_MESSAGE> Log;
    static std::mutex LogLock;
    // Records the call first, then hands the message to DefWindowProcW, so windows of this class
    // behave as default windows.
    static LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        {
            std::lock_guard<std::mutex> lock(LogLock);
            Log.push_back({hwnd, msg, wParam, lParam});
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

protected:
    const char16_t *ClassName = u"DeRavUserTestClass";
    HWND Window = nullptr;

    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = ClassName;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        ASSERT_NE(RegisterClassExW(&wc), 0);
        Window = CreateWindowExW(0, ClassName, u"user test", WS_POPUP | WS_CAPTION, 10, 20, 330, 250, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(Window, nullptr);
        // Creation and setup messages are dispatched and then forgotten, so each test starts with
        // an empty Log.
        Drain();
        Clear();
    }

    void TearDown() override {
        // A test may already have destroyed the window, hence the IsWindow check.
        if (IsWindow(Window)) DestroyWindow(Window);
        Drain();
        UnregisterClassW(ClassName, nullptr);
        Clear();
    }

    static void Clear() {
        std::lock_guard<std::mutex> lock(LogLock);
        Log.clear();
    }

    // Dispatches everything queued for this thread; returns the count.
    static int Drain() {
        MSG msg;
        int n = 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message is removed but neither dispatched nor counted, and draining goes on.
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            n++;
        }
        return n;
    }

    static std::vector<UINT> Messages() {
        std::lock_guard<std::mutex> lock(LogLock);
        std::vector<UINT> out;
        for (auto &m : Log)
            out.push_back(m.Message);
        return out;
    }

    // Returns the first recorded message of that kind, or null. The pointer points into Log and
    // becomes invalid once Log grows or is cleared.
    static const RECORDED_MESSAGE *Find(UINT message) {
        std::lock_guard<std::mutex> lock(LogLock);
        for (auto &m : Log) {
            if (m.Message == message) return &m;
        }
        return nullptr;
    }
};
