/*
 * Checks FindWindowW across processes and within one. A window held by a second copy of this
 * program, started with SecondProcess_Start, is found by class only until SecondProcess_Stop. A
 * window of this process is found by class until it is destroyed. Class names match regardless of
 * case.
 */
#include "second_process.h"

#include "win/winuser.h"

#include <gtest/gtest.h>

TEST(FindWindow, SeesAWindowOfTheSameClassInAnotherProcessOnlyWhileItLives) {
    const std::u16string cls = u"DeRavFindWindowテスト";
    EXPECT_EQ(FindWindowW(cls.c_str(), nullptr), nullptr);
    SECOND_PROCESS other;
    ASSERT_TRUE(SecondProcess_Start(cls, &other));
    HWND found = FindWindowW(cls.c_str(), nullptr);
    EXPECT_NE(found, nullptr);
    // The other process's handle is returned, but IsWindow rejects it here.
    EXPECT_FALSE(IsWindow(found)); // it is not a window this process can use
    // Class names compare without regard to case.
    EXPECT_NE(FindWindowW(u"derAVfindwindowテスト", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(u"DeRavFindWindowOther", nullptr), nullptr);
    SecondProcess_Stop(&other);
    // Once the second process has stopped, its window no longer turns up.
    EXPECT_EQ(FindWindowW(cls.c_str(), nullptr), nullptr);
}

TEST(FindWindow, FindsThisProcessesWindowsByClass) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DeRavFindLocal";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // Registering the same class name a second time returns 0.
    EXPECT_EQ(RegisterClassExW(&wc), 0); // twice is refused
    HWND w = CreateWindowExW(0, u"DERAVFINDLOCAL", u"t", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindWindowW(u"deravfindlocal", nullptr), w);
    // A class cannot be unregistered while a window of it exists. After DestroyWindow it can, and
    // then no window of that class can be created.
    EXPECT_FALSE(UnregisterClassW(u"DeRavFindLocal", nullptr)); // a window still uses it
    DestroyWindow(w);
    EXPECT_EQ(FindWindowW(u"DeRavFindLocal", nullptr), nullptr);
    EXPECT_TRUE(UnregisterClassW(u"DeRavFindLocal", nullptr));
    EXPECT_EQ(CreateWindowExW(0, u"DeRavFindLocal", u"t", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}
