// The system-memory pools of the Direct3D 9 back end and the read-back of the
// draw screen through them, on a device of the GL face.
#include "d3d9_fixture.h"

#include <cstring>
#include <initializer_list>
#include <set>

#include "core/async_load.h"
#include "d3d9/d3d9_graph_texture.h"
#include "d3d9/d3d9_screen.h"
#include "derav/core.h"
#include "win/winbase.h"

namespace {

class SysMemPoolTest : public D3D9DeviceFixture {
protected:
    void SetUp() override {
        D3D9DeviceFixture::SetUp();
        D3D9SYSMEM = D3D9_SYSMEM_POOLS();
        m_mainThread = ASYNCLOAD.MainThreadID;
        ASYNCLOAD.MainThreadID = (int)GetCurrentThreadId();
    }
    void TearDown() override {
        Graphics_D3D9_UnlockDrawScreenBuffer();
        Graphics_D3D9_ReleaseSysMemPools();
        EXPECT_EQ(D3D9SYSMEM.SurfaceUsedNum, 0);
        EXPECT_EQ(D3D9SYSMEM.TextureUsedNum, 0);
        if (D3D9INFO.BackBufferSurface) D3D9INFO.BackBufferSurface->Release();
        D3D9INFO.BackBufferSurface = nullptr;
        ASYNCLOAD.MainThreadID = m_mainThread;
        D3D9DeviceFixture::TearDown();
    }
    int m_mainThread = 0;
};

TEST_F(SysMemPoolTest, SixteenOutstandingOfOneSizeRefuseTheSeventeenthAndReturnedOnesComeBack) {
    std::set<int> taken;
    for (int i = 0; i < D3D9_SYSMEM_MAX_IN_USE_PER_KEY; i++) {
        const int index = Graphics_D3D9_SysMemSurface_Acquire(8, 4, D3DFMT_A8R8G8B8, 0);
        ASSERT_GE(index, 0) << i;
        ASSERT_NE(D3D9SYSMEM.Surface[index].Object, nullptr);
        taken.insert(index);
    }
    EXPECT_EQ(taken.size(), 16u);
    EXPECT_EQ(Graphics_D3D9_SysMemSurface_Acquire(8, 4, D3DFMT_A8R8G8B8, 0), -1)
        << "a 17th of one key is refused";
    EXPECT_EQ(D3D9SYSMEM.SurfaceUsedNum, 16);
    // Another size or format is another key.
    const int other = Graphics_D3D9_SysMemSurface_Acquire(4, 8, D3DFMT_A8R8G8B8, 0);
    EXPECT_GE(other, 0);
    EXPECT_GE(Graphics_D3D9_SysMemSurface_Acquire(8, 4, D3DFMT_X8R8G8B8, 0), 0);
    // A returned entry is handed out again, counted, rather than made anew.
    const int back = *taken.begin();
    IDirect3DSurface9 *object = D3D9SYSMEM.Surface[back].Object;
    EXPECT_EQ(Graphics_D3D9_SysMemSurface_Return(back, 0), 0);
    EXPECT_EQ(D3D9SYSMEM.Surface[back].InUse, 0);
    EXPECT_EQ(Graphics_D3D9_SysMemSurface_Acquire(8, 4, D3DFMT_A8R8G8B8, 0), back);
    EXPECT_EQ(D3D9SYSMEM.Surface[back].Object, object);
    EXPECT_EQ(D3D9SYSMEM.Surface[back].UseCount, 2);
    // Textures are keyed on their levels as well.
    const int one = Graphics_D3D9_SysMemTexture_Acquire(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(one, 0);
    Graphics_D3D9_SysMemTexture_Return(one, 0);
    const int two = Graphics_D3D9_SysMemTexture_Acquire(0, 16, 16, 2, D3DFMT_A8R8G8B8, 0);
    EXPECT_GE(two, 0);
    EXPECT_NE(two, one);
    EXPECT_EQ(D3D9SYSMEM.TextureUsedNum, 2);
}

TEST_F(SysMemPoolTest, IdleEntriesGoTwoSecondsAfterTheirReturnAndOnlyOnTheMainThread) {
    int a = -1, b = -1, out = -1, now = 0, live = 0;
    // The pass reads the millisecond clock itself: when it ticked between the
    // times set here and the pass, the boundary moved, and the try is made
    // again with fresh entries (a busy machine ticks often in between).
    for (int attempt = 0;; attempt++) {
        a = Graphics_D3D9_SysMemSurface_Acquire(8, 8, D3DFMT_A8R8G8B8, 0);
        b = Graphics_D3D9_SysMemSurface_Acquire(8, 8, D3DFMT_A8R8G8B8, 0);
        out = Graphics_D3D9_SysMemSurface_Acquire(8, 8, D3DFMT_A8R8G8B8, 0);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ASSERT_GE(out, 0);
        Graphics_D3D9_SysMemSurface_Return(a, 0);
        Graphics_D3D9_SysMemSurface_Return(b, 0);
        now = GetMillisecondCount();
        D3D9SYSMEM.Surface[a].LastReturnTime = now - 1999;
        D3D9SYSMEM.Surface[b].LastReturnTime = now - 2000;
        // The returned time is old enough for both; one still in use stays whatever its time.
        D3D9SYSMEM.Surface[out].LastReturnTime = now - 100000;
        live = D3D9_LiveObjectCount();
        EXPECT_EQ(Graphics_D3D9_ReleaseUnusedSysMemSurfaces(), 0);
        if (GetMillisecondCount() == now || attempt == 50) break;
        Graphics_D3D9_SysMemSurface_Return(out, 0);
        Graphics_D3D9_SysMemSurface_ReleaseAll(0);
    }
    EXPECT_EQ(D3D9SYSMEM.Surface[a].Used, 1) << "returned 1999 ms ago";
    EXPECT_EQ(D3D9SYSMEM.Surface[b].Used, 0) << "returned 2000 ms ago";
    EXPECT_EQ(D3D9SYSMEM.Surface[b].Object, nullptr);
    EXPECT_EQ(D3D9SYSMEM.Surface[out].Used, 1) << "handed out";
    EXPECT_EQ(D3D9SYSMEM.SurfaceUsedNum, 2);
    EXPECT_EQ(D3D9_LiveObjectCount(), live - 1);
    // Off the main thread nothing is released.
    D3D9SYSMEM.Surface[a].LastReturnTime = now - 5000;
    ASYNCLOAD.MainThreadID = (int)GetCurrentThreadId() + 1;
    EXPECT_EQ(Graphics_D3D9_ReleaseUnusedSysMemSurfaces(), -1);
    EXPECT_EQ(Graphics_D3D9_ReleaseUnusedSysMemTextures(), -1);
    EXPECT_EQ(D3D9SYSMEM.Surface[a].Used, 1);
    ASYNCLOAD.MainThreadID = (int)GetCurrentThreadId();
    // Releasing with the idle-only flag keeps what is handed out.
    EXPECT_EQ(Graphics_D3D9_SysMemSurface_ReleaseAll(1), 0);
    EXPECT_EQ(D3D9SYSMEM.Surface[a].Used, 0);
    EXPECT_EQ(D3D9SYSMEM.Surface[out].Used, 1);
    EXPECT_EQ(D3D9SYSMEM.SurfaceUsedNum, 1);
}

// The pass at every frame stops after the last used entry; it still reaches
// every one, past a free slot and past an entry it releases.
TEST_F(SysMemPoolTest, IdlePassReachesEveryUsedEntry) {
    int slot[4];
    for (int &s : slot) {
        s = Graphics_D3D9_SysMemSurface_Acquire(8, 8, D3DFMT_A8R8G8B8, 0);
        ASSERT_GE(s, 0);
    }
    const int now = GetMillisecondCount();
    auto age = [&](std::initializer_list<int> old) {
        for (int s : slot)
            D3D9SYSMEM.Surface[s].LastReturnTime = now + 100000;
        for (int i : old)
            D3D9SYSMEM.Surface[slot[i]].LastReturnTime = now - 100000;
    };
    for (int s : slot)
        Graphics_D3D9_SysMemSurface_Return(s, 0);
    age({2});
    Graphics_D3D9_ReleaseUnusedSysMemSurfaces();
    ASSERT_EQ(D3D9SYSMEM.Surface[slot[2]].Used, 0) << "a free slot among used ones";
    age({0, 3});
    Graphics_D3D9_ReleaseUnusedSysMemSurfaces();
    EXPECT_EQ(D3D9SYSMEM.Surface[slot[0]].Used, 0);
    EXPECT_EQ(D3D9SYSMEM.Surface[slot[1]].Used, 1) << "returned lately";
    EXPECT_EQ(D3D9SYSMEM.Surface[slot[3]].Used, 0) << "after the free slot and a released entry";
    EXPECT_EQ(D3D9SYSMEM.SurfaceUsedNum, 1);
}

TEST_F(SysMemPoolTest, AFullPoolEvictsTheIdleEntryHandedOutLeastAndRefusesWhenAllAreOut) {
    // Every entry taken by an object of another size, handed out, except three idle ones.
    D3D9_SYSMEM_POOLS &pools = D3D9SYSMEM;
    for (D3D9_SYSMEM_TEXTURE &e : pools.Texture) {
        e.Used = e.InUse = 1;
        e.Width = e.Height = 2;
        e.MipLevels = 1;
        e.Format = D3DFMT_A8R8G8B8;
        e.UseCount = 1;
    }
    pools.TextureUsedNum = D3D9_SYSMEM_POOL_SIZE;
    const int idle[3] = {5, 10, 20}, counts[3] = {3, 1, 1};
    for (int i = 0; i < 3; i++) {
        D3D9_SYSMEM_TEXTURE &e = pools.Texture[idle[i]];
        e.InUse = 0;
        e.UseCount = counts[i];
        ASSERT_EQ(Graphics_D3D9_SysMemTexture_CreateObject(idle[i], 0), 0);
    }
    const int live = D3D9_LiveObjectCount();
    // Of the two handed out once, the later one goes.
    const int index = Graphics_D3D9_SysMemTexture_Acquire(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0);
    EXPECT_EQ(index, 20);
    EXPECT_EQ(pools.Texture[20].Width, 32);
    EXPECT_EQ(pools.Texture[20].InUse, 1);
    EXPECT_EQ(pools.Texture[20].UseCount, 1);
    EXPECT_NE(pools.Texture[20].Object, nullptr);
    EXPECT_EQ(pools.TextureUsedNum, D3D9_SYSMEM_POOL_SIZE);
    EXPECT_EQ(D3D9_LiveObjectCount(), live) << "one object released, one made";
    EXPECT_EQ(Graphics_D3D9_SysMemTexture_Acquire(0, 64, 64, 1, D3DFMT_A8R8G8B8, 0), 10);
    EXPECT_EQ(Graphics_D3D9_SysMemTexture_Acquire(0, 64, 32, 1, D3DFMT_A8R8G8B8, 0), 5);
    EXPECT_EQ(Graphics_D3D9_SysMemTexture_Acquire(0, 32, 64, 1, D3DFMT_A8R8G8B8, 0), -1)
        << "every entry is handed out";
    // The made-up entries have no objects; the pool lets them go as any other.
    Graphics_D3D9_SysMemTexture_ReleaseAll(0);
    EXPECT_EQ(pools.TextureUsedNum, 0);
}

class DrawScreenLockTest : public SysMemPoolTest {
protected:
    void SetUp() override {
        SysMemPoolTest::SetUp();
        ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &D3D9INFO.BackBufferSurface), D3D_OK);
        D3DSURFACE_DESC desc;
        D3D9INFO.BackBufferSurface->GetDesc(&desc);
        D3D9INFO.BackBufferFormat = desc.Format;
        D3D9INFO.BackBufferLock = 0;
    }
};

TEST_F(DrawScreenLockTest, WithoutTheLockFlagTheScreenIsReadThroughAPoolSurfaceThatTheUnlockReturns) {
    ASSERT_EQ(Device->ColorFill(D3D9INFO.BackBufferSurface, nullptr, 0xFF102030), D3D_OK);
    const RECT spot = {10, 5, 14, 8};
    ASSERT_EQ(Device->ColorFill(D3D9INFO.BackBufferSurface, &spot, 0xFFC08040), D3D_OK);
    const int live = D3D9_LiveObjectCount();
    BASEIMAGE image;
    const RECT rect = {8, 4, 16, 12};
    ASSERT_EQ(Graphics_D3D9_LockDrawScreenBuffer(&rect, &image, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(image.Width, 8);
    EXPECT_EQ(image.Height, 8);
    ASSERT_EQ(D3D9SYSMEM.SurfaceUsedNum, 1);
    const int index = D3D9SCREEN.LockPoolIndex;
    ASSERT_GE(index, 0);
    EXPECT_EQ(D3D9SYSMEM.Surface[index].InUse, 1);
    EXPECT_EQ(D3D9SCREEN.LockedSurface, D3D9SYSMEM.Surface[index].Object);
    // The render target of the copy stays for the next read, until the
    // device's objects go.
    EXPECT_EQ(D3D9_LiveObjectCount(), live + 2) << "the pool surface and the kept render target of the copy";
    // A second lock while one is open is refused.
    BASEIMAGE second;
    EXPECT_EQ(Graphics_D3D9_LockDrawScreenBuffer(&rect, &second, nullptr, 0, 1, 0), -1);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, (const uint8_t *)image.GraphData + y * image.Pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(0, 0), 0x102030u);
    EXPECT_EQ(pixel(2, 1), 0xC08040u) << "(10, 5) of the screen";
    EXPECT_EQ(pixel(5, 3), 0xC08040u) << "(13, 7)";
    EXPECT_EQ(pixel(6, 3), 0x102030u) << "(14, 7)";
    EXPECT_EQ(pixel(2, 4), 0x102030u) << "(10, 8)";
    EXPECT_EQ(Graphics_D3D9_UnlockDrawScreenBuffer(), 0);
    EXPECT_EQ(D3D9SYSMEM.Surface[index].InUse, 0);
    EXPECT_EQ(D3D9SCREEN.LockedSurface, nullptr);
    // The next lock of that size takes the same surface back.
    ASSERT_EQ(Graphics_D3D9_LockDrawScreenBuffer(&rect, &image, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(D3D9SCREEN.LockPoolIndex, index);
    EXPECT_EQ(D3D9SYSMEM.Surface[index].UseCount, 2);
    EXPECT_EQ(D3D9_LiveObjectCount(), live + 2) << "the kept render target was not used again";
    Graphics_D3D9_UnlockDrawScreenBuffer();
    Graphics_D3D9_ReleaseLockTarget();
    EXPECT_EQ(D3D9_LiveObjectCount(), live + 1) << "the kept render target stays";
}

} // namespace
