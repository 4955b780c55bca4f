// The pools of system-memory surfaces and textures. Pixels reach a
// default-pool texture and leave a render target only through such objects;
// making one is slow, so they are kept after use, handed out again for the
// same size and format, and let go once they have been idle for a while.
#include <cstring>
#include <initializer_list>

#include "core/async_load.h"
#include "core/log.h"
#include "derav/core.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_graph_texture.h"
#include "system/system_startup.h"
#include "win/winbase.h"

// Holds two fixed-size pools, one of system-memory surfaces and one of textures, each entry keyed
// by size and format (texture entries also by cube flag and mip count). Acquire hands out an idle
// matching entry or creates a new object, and callers give the index back through Return, which
// starts the entry's idle clock. ReleaseIdle runs every frame and lets go of objects idle past a
// time limit. Across device re-creation, ReleaseSysMemObjects drops only the objects and
// RecreateSysMemObjects remakes them from the kept entries. Calls made with async set run on the
// main thread through the load queue.
D3D9_SYSMEM_POOLS D3D9SYSMEM;

namespace {

// Takes a copy of the entry's pointer, which it nulls; callers clear or null the entry itself
// afterwards.
void ReleaseObject(void *&object) {
    if (object) Direct3D9_ObjectRelease_ASync(object, 0);
    object = nullptr;
}

template <class ENTRY> void Clear(ENTRY &e) {
    std::memset(&e, 0, sizeof e);
}

// The slot an acquire fills: a free one, else (with every slot used) the
// idle entry handed out least often, the later one on equal counts. -1 when
// every entry is out. An evicted entry's object is released here.
template <class ENTRY, class MATCH, class FILL>
int Acquire(ENTRY *pool, int &usedNum, MATCH matches, FILL fill, int (*create)(int, int),
            int (*releaseAll)(int)) {
    // Only the first free slot is remembered; it is used only when no idle entry matches.
    int inUseMatches = 0, freeSlot = -1;
    for (int i = 0; i < D3D9_SYSMEM_POOL_SIZE; i++) {
        ENTRY &e = pool[i];
        if (!e.Used) {
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        if (!matches(e)) continue;
        // An idle match is reused without creating anything, and its UseCount grows, which lowers
        // its chance of being evicted later.
        if (!e.InUse) {
            e.UseCount++;
            e.InUse = 1;
            return i;
        }
        // Once the number of matching entries already handed out reaches the limit, the search
        // stops and the acquire fails.
        if (++inUseMatches >= D3D9_SYSMEM_MAX_IN_USE_PER_KEY) return -1;
    }
    int slot = freeSlot;
    // Eviction happens when the used count says the pool is full or when no slot was free.
    if (usedNum >= D3D9_SYSMEM_POOL_SIZE || slot < 0) {
        int victim = -1;
        for (int i = 0; i < D3D9_SYSMEM_POOL_SIZE; i++) {
            const ENTRY &e = pool[i];
            if (!e.Used || e.InUse) continue;
            // With "<=", a tie moves the choice to the later index, e.g. counts 2, 1, 1 at slots
            // 0, 3, 7 pick slot 7.
            if (victim < 0 || e.UseCount <= pool[victim].UseCount) victim = i;
        }
        if (victim < 0) return -1;
        void *object = pool[victim].Object;
        ReleaseObject(object);
        Clear(pool[victim]);
        usedNum--;
        slot = victim;
    }
    ENTRY &e = pool[slot];
    fill(e);
    e.UseCount = 1;
    // The new slot is not yet marked Used, so the idle release below cannot clear it between the
    // two tries.
    if (create(slot, 0) != 0) {
        // Room is made by letting every idle object go, once.
        releaseAll(1);
        if (create(slot, 0) != 0) {
            // The slot is left cleared and free, and usedNum was not raised, so a failed create
            // leaves the counts unchanged.
            Clear(e);
            return -1;
        }
    }
    e.Used = 1;
    e.InUse = 1;
    usedNum++;
    return slot;
}

template <class ENTRY> int Return(ENTRY *pool, int index) {
    // An out-of-range index, a free entry or one not handed out is ignored, and 0 is returned in
    // every case.
    if (index < 0 || index >= D3D9_SYSMEM_POOL_SIZE) return 0;
    ENTRY &e = pool[index];
    if (e.Used && e.InUse) {
        e.InUse = 0;
        e.LastReturnTime = GetMillisecondCount();
    }
    return 0;
}

template <class ENTRY> int ReleaseAll(ENTRY *pool, int &usedNum, int idleOnly) {
    int released = 0;
    for (int i = 0; i < D3D9_SYSMEM_POOL_SIZE; i++) {
        ENTRY &e = pool[i];
        // With idleOnly 0 every entry goes, including ones handed out, whose indices then name
        // cleared slots.
        if (!e.Used || (idleOnly && e.InUse)) continue;
        void *object = e.Object;
        ReleaseObject(object);
        Clear(e);
        released++;
    }
    usedNum -= released;
    return 0;
}

// Runs at every frame: the scan ends with the last used entry, so that a
// pool of a few entries (a movie's picture) does not read all 2048.
template <class ENTRY> int ReleaseIdle(ENTRY *pool, int &usedNum) {
    const int now = GetMillisecondCount();
    // With usedNum 3 and used entries at slots 0, 5 and 9, the loop stops after slot 9.
    for (int i = 0, left = usedNum; i < D3D9_SYSMEM_POOL_SIZE && left > 0; i++) {
        ENTRY &e = pool[i];
        if (!e.Used) continue;
        left--;
        // An entry stays when handed out or returned less than the idle limit ago, measured in
        // milliseconds.
        if (e.InUse || now - e.LastReturnTime < D3D9_SYSMEM_IDLE_RELEASE_MS) continue;
        void *object = e.Object;
        ReleaseObject(object);
        Clear(e);
        usedNum--;
    }
    return 0;
}

int SurfaceAcquireOnMain(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    // The arguments are unpacked in the order the acquire packed them and the call runs with async
    // 0, so it is not forwarded again.
    return Graphics_D3D9_SysMemSurface_Acquire((int)r->Arg[0], (int)r->Arg[1], (D3DFORMAT)r->Arg[2], 0);
}
int TextureAcquireOnMain(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Graphics_D3D9_SysMemTexture_Acquire((int)r->Arg[0], (int)r->Arg[1], (int)r->Arg[2], (int)r->Arg[3],
                                               (D3DFORMAT)r->Arg[4], 0);
}
int SurfaceReturnOnMain(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Graphics_D3D9_SysMemSurface_Return((int)r->Arg[0], 0);
}
int TextureReturnOnMain(ASYNCLOAD_MAINTHREAD_REQUEST *r) {
    return Graphics_D3D9_SysMemTexture_Return((int)r->Arg[0], 0);
}

} // namespace

int Graphics_D3D9_SysMemSurface_CreateObject(int index, int async) {
    D3D9_SYSMEM_SURFACE &e = D3D9SYSMEM.Surface[index];
    // Both objects are created in the system-memory pool, which the device can transfer from and
    // to.
    e.Object = nullptr;
    if (Direct3DDevice9_CreateOffscreenPlainSurface_ASync(
            (UINT)e.Width, (UINT)e.Height, e.Format, D3DPOOL_SYSTEMMEM, &e.Object, nullptr, async) != 0) {
        e.Object = nullptr;
        return -1;
    }
    return 0;
}

int Graphics_D3D9_SysMemTexture_CreateObject(int index, int async) {
    D3D9_SYSMEM_TEXTURE &e = D3D9SYSMEM.Texture[index];
    e.Object = nullptr;
    if (!D3D9DEV.Device) return -1;
    HRESULT hr;
    // A cube texture is created straight through the device with no async variant, and its edge is
    // the entry's width.
    if (e.CubeMap) {
        IDirect3DCubeTexture9 *cube = nullptr;
        hr = D3D9DEV.Device->CreateCubeTexture((UINT)e.Width, e.MipLevels, D3DUSAGE_DYNAMIC, e.Format,
                                               D3DPOOL_SYSTEMMEM, &cube, nullptr);
        e.Object = cube;
    } else {
        IDirect3DTexture9 *texture = nullptr;
        hr = Direct3DDevice9_CreateTexture_ASync((UINT)e.Width, (UINT)e.Height, e.MipLevels, D3DUSAGE_DYNAMIC,
                                                 e.Format, D3DPOOL_SYSTEMMEM, &texture, nullptr, async);
        e.Object = texture;
    }
    // A null object counts as failure even when the call reported success.
    if (FAILED(hr) || !e.Object) {
        e.Object = nullptr;
        return -1;
    }
    return 0;
}

int Graphics_D3D9_SysMemSurface_Acquire(int width, int height, D3DFORMAT format, int async) {
    if (async)
        return ASyncLoad_CallMainThreadWith(SurfaceAcquireOnMain,
                                            {(uintptr_t)width, (uintptr_t)height, (uintptr_t)format});
    return Acquire(
        D3D9SYSMEM.Surface, D3D9SYSMEM.SurfaceUsedNum,
        [&](const D3D9_SYSMEM_SURFACE &e) {
            return e.Width == width && e.Height == height && e.Format == format;
        },
        [&](D3D9_SYSMEM_SURFACE &e) {
            e.Width = (int16_t)width;
            e.Height = (int16_t)height;
            e.Format = format;
        },
        Graphics_D3D9_SysMemSurface_CreateObject, Graphics_D3D9_SysMemSurface_ReleaseAll);
}

int Graphics_D3D9_SysMemTexture_Acquire(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                        int async) {
    if (async)
        return ASyncLoad_CallMainThreadWith(TextureAcquireOnMain,
                                            {(uintptr_t)cubeMap, (uintptr_t)width, (uintptr_t)height,
                                             (uintptr_t)mipLevels, (uintptr_t)format});
    // The cube flag is kept as 0 or 1 so that any nonzero argument matches the same entries.
    const uint8_t cube = cubeMap ? 1 : 0;
    return Acquire(
        D3D9SYSMEM.Texture, D3D9SYSMEM.TextureUsedNum,
        [&](const D3D9_SYSMEM_TEXTURE &e) {
            return e.CubeMap == cube && e.MipLevels == (uint8_t)mipLevels && e.Width == width &&
                   e.Height == height && e.Format == format;
        },
        [&](D3D9_SYSMEM_TEXTURE &e) {
            e.CubeMap = cube;
            e.MipLevels = (uint8_t)mipLevels;
            e.Width = (int16_t)width;
            e.Height = (int16_t)height;
            e.Format = format;
        },
        Graphics_D3D9_SysMemTexture_CreateObject, Graphics_D3D9_SysMemTexture_ReleaseAll);
}

int Graphics_D3D9_SysMemTexture_AcquireForTile(const GRAPH_ORIG_IMAGE *image, int tile, int async) {
    // A null image, one without tiles or a tile index outside 0 to TileNum-1 gives -1 with nothing
    // acquired.
    if (!image || !image->Tiles || tile < 0 || tile >= image->TileNum) return -1;
    const GRAPH_ORIG_TILE &t = image->Tiles[tile];
    // A mip count of 0 or 1 asks for one level; larger counts are passed through.
    return Graphics_D3D9_SysMemTexture_Acquire(image->FormatDesc.CubeMapFlag, t.TextureWidth, t.TextureHeight,
                                               image->MipMapCount > 1 ? image->MipMapCount : 1,
                                               Graphics_D3D9_TileFormat(image, tile), async);
}

int Graphics_D3D9_SysMemSurface_Return(int index, int async) {
    if (async) return ASyncLoad_CallMainThreadWith(SurfaceReturnOnMain, {(uintptr_t)index});
    return Return(D3D9SYSMEM.Surface, index);
}

int Graphics_D3D9_SysMemTexture_Return(int index, int async) {
    if (async) return ASyncLoad_CallMainThreadWith(TextureReturnOnMain, {(uintptr_t)index});
    return Return(D3D9SYSMEM.Texture, index);
}

int Graphics_D3D9_SysMemSurface_ReleaseAll(int idleOnly) {
    return ReleaseAll(D3D9SYSMEM.Surface, D3D9SYSMEM.SurfaceUsedNum, idleOnly);
}

int Graphics_D3D9_SysMemTexture_ReleaseAll(int idleOnly) {
    return ReleaseAll(D3D9SYSMEM.Texture, D3D9SYSMEM.TextureUsedNum, idleOnly);
}

int Graphics_D3D9_ReleaseUnusedSysMemSurfaces(void) {
    // Off the main thread nothing is released and -1 is returned.
    if (!ASyncLoad_IsMainThread()) return -1;
    return ReleaseIdle(D3D9SYSMEM.Surface, D3D9SYSMEM.SurfaceUsedNum);
}

int Graphics_D3D9_ReleaseUnusedSysMemTextures(void) {
    if (!ASyncLoad_IsMainThread()) return -1;
    return ReleaseIdle(D3D9SYSMEM.Texture, D3D9SYSMEM.TextureUsedNum);
}

int Graphics_D3D9_ReleaseSysMemPools(void) {
    Graphics_D3D9_SysMemTexture_ReleaseAll(0);
    Graphics_D3D9_SysMemSurface_ReleaseAll(0);
    return 0;
}

int Graphics_D3D9_ReleaseSysMemObjects(void) {
    // The entries keep their keys, Used and InUse flags and counts, so handed-out indices stay
    // valid while the device is re-created.
    for (D3D9_SYSMEM_TEXTURE &e : D3D9SYSMEM.Texture) {
        void *object = e.Object;
        ReleaseObject(object);
        e.Object = nullptr;
    }
    for (D3D9_SYSMEM_SURFACE &e : D3D9SYSMEM.Surface) {
        void *object = e.Object;
        ReleaseObject(object);
        e.Object = nullptr;
    }
    return 0;
}

int Graphics_D3D9_RecreateSysMemObjects(void) {
    // An entry whose object the new device cannot make is dropped.
    for (int i = 0; i < D3D9_SYSMEM_POOL_SIZE; i++) {
        // Only entries whose object was released get a new one; an entry still holding an object
        // is left as it is.
        if (D3D9SYSMEM.Texture[i].Used && !D3D9SYSMEM.Texture[i].Object &&
            Graphics_D3D9_SysMemTexture_CreateObject(i, 0) != 0) {
            Clear(D3D9SYSMEM.Texture[i]);
            D3D9SYSMEM.TextureUsedNum--;
        }
        if (D3D9SYSMEM.Surface[i].Used && !D3D9SYSMEM.Surface[i].Object &&
            Graphics_D3D9_SysMemSurface_CreateObject(i, 0) != 0) {
            Clear(D3D9SYSMEM.Surface[i]);
            D3D9SYSMEM.SurfaceUsedNum--;
        }
    }
    return 0;
}
