#include "win/winbase.h"

#include <gtest/gtest.h>

TEST(Modules, UnknownModuleFailsAsAnAbsentLibrary) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"dwmapi.dll"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(nullptr, "DwmEnableComposition"), nullptr);
}
