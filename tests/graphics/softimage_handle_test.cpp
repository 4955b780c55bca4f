// SoftImage handles: the type is registered once and ended once, and each
// way a handle goes (deleted alone, with all of its type, or left to the
// type's end) frees its picture's pixels.
#include "core/handle.h"
#include "core/memory.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

namespace {

// A handle holding a picture of its own.
int MakeSoftImage(int size) {
    const int handle = Handle_Create(DR_HANDLE_TYPE_SOFTIMAGE, 0, -1);
    if (handle == -1) return -1;
    auto *data = reinterpret_cast<SOFTIMAGE_HANDLE_DATA *>(Handle_GetHeaderNoLock(handle));
    if (!data || CreateARGB8BaseImage(size, size, &data->Image) != 0) return -1;
    return handle;
}

TEST(SoftImageHandles, EveryEndOfAHandleFreesItsPicture) {
    ASSERT_EQ(SoftImage_Initialize(), 0) << "the engine is not running here";
    EXPECT_EQ(SoftImage_Initialize(), -1) << "a second registration is refused";
    const int blocksBefore = Memory_GetAllocCount();
    const int bytesBefore = Memory_GetAllocTotalSize();

    // Deleted alone.
    const int one = MakeSoftImage(64);
    ASSERT_NE(one, -1);
    EXPECT_GT(Memory_GetAllocTotalSize(), bytesBefore + 64 * 64 * 4 - 1);
    EXPECT_EQ(Handle_Delete(one), 0);
    EXPECT_EQ(Handle_GetHeaderNoLock(one), nullptr) << "the handle is gone";
    EXPECT_EQ(Handle_Delete(one), -1);
    EXPECT_EQ(Memory_GetAllocTotalSize(), bytesBefore) << "its pixels went with it";

    // Deleted with all of the type.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(MakeSoftImage(32 + i), -1);
    EXPECT_EQ(SoftImage_DeleteAll(), 0);
    EXPECT_EQ(Memory_GetAllocTotalSize(), bytesBefore);

    // Left to the type's end.
    const int left = MakeSoftImage(16);
    ASSERT_NE(left, -1);
    EXPECT_EQ(SoftImage_Terminate(), 0);
    EXPECT_EQ(SoftImage_Terminate(), -1) << "ended once";
    EXPECT_EQ(Handle_Create(DR_HANDLE_TYPE_SOFTIMAGE, 0, -1), -1) << "no handles once the type has ended";
    EXPECT_LE(Memory_GetAllocCount(), blocksBefore);
    EXPECT_LE(Memory_GetAllocTotalSize(), bytesBefore) << "the remaining picture was freed";

    // The type can be registered again after its end.
    EXPECT_EQ(SoftImage_Initialize(), 0);
    EXPECT_EQ(SoftImage_Terminate(), 0);
}

} // namespace
