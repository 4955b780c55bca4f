/*
 * Checks how LoadLibraryW and GetProcAddress answer through the module table. An unlisted DLL
 * fails with ERROR_MOD_NOT_FOUND, while Kernel32 hands back a working GlobalMemoryStatusEx.
 */
#include "win/winbase.h"

#include <gtest/gtest.h>

TEST(Modules, UnknownModuleFailsAsAnAbsentLibrary) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"dwmapi.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(nullptr, "DwmEnableComposition"), nullptr);
}

TEST(Modules, Kernel32ReportsPhysicalMemoryThroughTheModuleTable) {
    HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    typedef BOOL (*STATUS_FUNC)(MEMORYSTATUSEX *);
    STATUS_FUNC status = reinterpret_cast<STATUS_FUNC>(
        reinterpret_cast<void *>(GetProcAddress(kernel, "GlobalMemoryStatusEx")));
    ASSERT_NE(status, nullptr);
    MEMORYSTATUSEX ms{};
    // ms is value-initialized, so dwLength is 0 and the call must fail.
    EXPECT_FALSE(status(&ms)) << "a record without its length is refused";
    ms.dwLength = sizeof ms;
    ASSERT_TRUE(status(&ms));
    // More than 64 MiB of physical memory is expected on any test machine.
    EXPECT_GT(ms.ullTotalPhys, 64ull << 20);
    EXPECT_GT(ms.ullAvailPhys, 0ull);
    EXPECT_LE(ms.ullAvailPhys, ms.ullTotalPhys);
    EXPECT_LE(ms.dwMemoryLoad, 100u);
    FreeLibrary(kernel);
}
