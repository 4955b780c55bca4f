// Libraries the stand-in opens when first used: every one of a set or none,
// and functions found in whichever of them has them.
#include "common/loaded_library.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(LoadedLibrary, OpensTheWholeSetOrNoneOfIt) {
    LOADED_LIBRARIES libraries;
    const char *const good[] = {"libz.so.1", "libm.so.6"};
    ASSERT_TRUE(LoadedLibrary_Open("test", good, 2, &libraries));
    EXPECT_EQ(libraries.Count, 2u);

    // Found in the second library of the set.
    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(LoadedLibrary_FindFunction("test", &libraries, "cos", &cosine));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(LoadedLibrary_Find("test", &libraries, "no_such_function_anywhere"), nullptr);

    // One missing library fails the whole set, and nothing stays counted.
    const char *const broken[] = {"libm.so.6", "libderav-no-such-library.so.0"};
    LOADED_LIBRARIES none;
    EXPECT_FALSE(LoadedLibrary_Open("test", broken, 2, &none));
    EXPECT_EQ(none.Count, 0u);
    void (*slot)(void) = nullptr;
    EXPECT_FALSE(LoadedLibrary_FindFunction("test", &none, "cos", &slot));
    EXPECT_EQ(slot, nullptr);

    // More libraries than a set holds are refused, not written past its end.
    const char *const many[9] = {"libm.so.6", "libm.so.6", "libm.so.6", "libm.so.6", "libm.so.6",
                                 "libm.so.6", "libm.so.6", "libm.so.6", "libm.so.6"};
    EXPECT_FALSE(LoadedLibrary_Open("test", many, 9, &none));
    EXPECT_EQ(none.Count, 0u);
}
