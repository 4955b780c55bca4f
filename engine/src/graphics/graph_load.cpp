// Loading graphs from files, memory images and base images, at once or on an
// asynchronous-load worker; derived graphs and divided loads.
#include "core/log.h"
#include "core/memory.h"
#include "system/system_startup.h"
#include "window/window.h"
#include "file/fileaccess.h"
#include "graphics/graphics.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Capacity, in WCHAR units, of the full-path buffers below. ConvertToFullPath is handed their size
// in bytes (sizeof), not this count.
constexpr int kFullPathUnits = 2048;

// Colour and alpha pictures gathered by LoadImages and handed back by ReleaseImages. The two calls
// must be given the same GRAPH_LOAD_PARAM.
struct LOADED_IMAGES {
    BASEIMAGE Color;
    BASEIMAGE Alpha;
    int Result; // -1 failed, 0 colour and alpha, 1 colour only
    // 1 when the pictures were decoded or converted here and so must be released here. 0 when they
    // are copies of the caller's base-image records, which are only mirrored back.
    int LoadedHere;
};

// Fills out from the first source set, in the order file name, memory image, BMP pair, base image.
// With none set, Result stays -1. On success with ReverseFlag, the colour picture is mirrored, and
// so is the alpha picture when there is one. ReleaseImages must later be given the same p, so that
// it undoes exactly what was done here.
void LoadImages(GRAPH_LOAD_PARAM *p, LOADED_IMAGES *out) {
    // Zeroing leaves Alpha an empty record when no alpha picture is found, and LoadedHere 0 for
    // the base-image case.
    std::memset(out, 0, sizeof *out);
    // Stays -1 when no source field is set, so an empty request reads as a failure.
    out->Result = -1;
    const LOADBASEIMAGE_PARAM *lp = &p->Settings.LoadParam;
    // A file's "_a" companion is looked for (source 0) unless the create
    // parameters say not to (2: no alpha picture at all).
    int alphaSource = p->Settings.CreateParam.NotUseAlphaImageLoadFlag ? 2 : 0;
    if (p->FileName) {
        // Alpha source 0 or 2 as chosen above; the colour and alpha pictures both come back from
        // this one call.
        out->Result = LoadColorAndAlphaBaseImage(lp, p->FileName, nullptr, 0, 0, nullptr, 0, alphaSource,
                                                 &out->Color, &out->Alpha, 0);
        out->LoadedHere = 1;
    } else if (p->RgbMemImage) {
        // The alpha source is 1 when a separate alpha memory image is given and 0 otherwise.
        // NotUseAlphaImageLoadFlag is not consulted on this path.
        out->Result = LoadColorAndAlphaBaseImage(lp, nullptr, p->RgbMemImage, p->RgbMemImageSize, 1,
                                                 p->AlphaMemImage, p->AlphaMemImageSize,
                                                 p->AlphaMemImage ? 1 : 0, &out->Color, &out->Alpha, 0);
        out->LoadedHere = 1;
    } else if (p->RgbBmpInfo && p->RgbBmpImage) {
        // A failed conversion returns with Result still -1 and nothing held, so ReleaseImages does
        // nothing.
        if (ConvertBmpToBaseImage(p->RgbBmpInfo, p->RgbBmpImage, &out->Color, 1) != 0) return;
        out->Result = 1;
        if (p->AlphaBmpInfo && p->AlphaBmpImage) {
            // The colour picture is released here because ReleaseImages ignores any Result below
            // 0. Without this release the converted colour picture would be kept after the
            // failure.
            if (ConvertBmpToBaseImage(p->AlphaBmpInfo, p->AlphaBmpImage, &out->Alpha, 1) != 0) {
                ReleaseBaseImage(&out->Color);
                out->Result = -1;
                return;
            }
            out->Result = 0;
        }
        out->LoadedHere = 1;
    } else if (p->RgbBaseImage) {
        // A copy of the record only: its pixel data stays the caller's, which is why a mirror on
        // this path must be undone later.
        out->Color = *p->RgbBaseImage;
        if (p->AlphaBaseImage) out->Alpha = *p->AlphaBaseImage;
        // 0 with an alpha picture, 1 with colour only, matching the meaning given for Result.
        out->Result = p->AlphaBaseImage ? 0 : 1;
        out->LoadedHere = 0;
    }
    if (out->Result < 0) return;
    if (p->ReverseFlag) {
        MirrorBaseImage(&out->Color);
        // Alpha is mirrored only when it was loaded (Result 0); otherwise it is the zeroed record.
        if (out->Result == 0) MirrorBaseImage(&out->Alpha);
    }
}

void ReleaseImages(GRAPH_LOAD_PARAM *p, LOADED_IMAGES *images) {
    // A failed load holds nothing, so there is nothing to release or mirror back.
    if (images->Result < 0) return;
    if (images->LoadedHere) {
        ReleaseBaseImage(&images->Color);
        // Only a Result of 0 means Alpha holds a picture.
        if (images->Result == 0) ReleaseBaseImage(&images->Alpha);
    } else if (p->ReverseFlag) {
        // The caller's pictures were mirrored in place: put them back.
        MirrorBaseImage(&images->Color);
        if (images->Result == 0) MirrorBaseImage(&images->Alpha);
    }
}

// Logs format with the full form of path. When the conversion fails, an empty string is logged in
// place of the path.
void LogLoadFailure(const char16_t *format, const DR_WCHAR *path) {
    WCHAR full[kFullPathUnits];
    // Two bytes are copied: one zero char16_t, which makes full an empty string.
    if (ConvertToFullPath(path, full, sizeof full, nullptr) != 0) std::memcpy(full, u"", 2);
    Log_PrintfUTF16(format, full);
}

// Holds the graph handle type's critical section. QueueRequest keeps it across adding the item and
// raising the handles' counts, so that both happen under one lock.
void LockGraphType() {
    CRITICALSECTION_LOCK(&HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection);
}
void UnlockGraphType() {
    CriticalSection_Unlock(&HandleManageArray[DR_HANDLE_TYPE_GRAPH].CriticalSection);
}

// Serialises a request (the record, its path and the base-image records) into
// an item, or measures it with a null item.
int PutRequest(ASYNCLOAD_ITEM *item, const GRAPH_LOAD_PARAM *p, const WCHAR *fullPath) {
    // The running byte count across every piece. The pieces go in a fixed order (record, path,
    // colour record, alpha record, handles), which GetRequest reads back in the same order.
    // Whether a piece follows is decided only by whether its pointer in the record is non-null.
    int offset = 0;
    // The record still holds the caller's pointers; GetRequest replaces them with its own copies.
    if (ASyncLoad_PutBlock(item, &offset, p, sizeof *p) != 0) return -1;
    // The full path from QueueRequest is stored, not FileName as given.
    if (p->FileName && ASyncLoad_PutString(item, &offset, fullPath) != 0) return -1;
    if (p->RgbBaseImage && ASyncLoad_PutBlock(item, &offset, p->RgbBaseImage, sizeof(BASEIMAGE)) != 0)
        return -1;
    if (p->AlphaBaseImage && ASyncLoad_PutBlock(item, &offset, p->AlphaBaseImage, sizeof(BASEIMAGE)) != 0)
        return -1;
    // AllNum ints are written, for example 4 handles take 16 bytes where int is 4 bytes.
    if (p->HandleArray && p->AllNum > 0 &&
        ASyncLoad_PutBlock(item, &offset, p->HandleArray, (int)sizeof(int) * p->AllNum) != 0)
        return -1;
    // The total size, which QueueRequest uses to allocate the item before the second, writing
    // pass.
    return offset;
}

// Reads a request back on the worker: the pointers are redirected into the
// item's copies.
// The serialised records sit at any byte of the item: they are copied out into
// records of their own before use.
struct GRAPH_LOAD_REQUEST {
    // After GetRequest, its pointer fields point into this request's own members. The parameter is
    // therefore only usable while the request lives.
    GRAPH_LOAD_PARAM Param;
    BASEIMAGE RgbImage, AlphaImage;
    // Built char by char from the item's bytes, and owns the string that Param.FileName points at.
    std::u16string FileName;
    std::vector<int> Handles;
};

// Reads from offset 0 in the order PutRequest wrote. The non-null pointers in the copied record
// tell which pieces follow.
GRAPH_LOAD_PARAM *GetRequest(ASYNCLOAD_ITEM *item, GRAPH_LOAD_REQUEST *request) {
    int offset = 0, size = 0;
    std::memcpy(&request->Param, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof request->Param);
    GRAPH_LOAD_PARAM *p = &request->Param;
    if (p->FileName) {
        const uint8_t *text = reinterpret_cast<const uint8_t *>(ASyncLoad_GetString(item->Data, &offset));
        // Each pair of bytes is taken low byte first: bytes 0x41 0x00 give u'A'. A pair of zero
        // bytes ends the string, and a null string leaves the name empty.
        for (; text && (text[0] | text[1]); text += 2)
            request->FileName.push_back(char16_t(text[0] | text[1] << 8));
        // Valid while request lives; the string is not changed after this point.
        p->FileName = request->FileName.c_str();
    }
    if (p->RgbBaseImage) {
        std::memcpy(&request->RgbImage, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof(BASEIMAGE));
        p->RgbBaseImage = &request->RgbImage;
    }
    if (p->AlphaBaseImage) {
        std::memcpy(&request->AlphaImage, ASyncLoad_GetBlock(item->Data, &offset, &size), sizeof(BASEIMAGE));
        p->AlphaBaseImage = &request->AlphaImage;
    }
    if (p->HandleArray && p->AllNum > 0) {
        // Sized before the copy so the memcpy of AllNum ints has room.
        request->Handles.resize((size_t)p->AllNum);
        std::memcpy(request->Handles.data(), ASyncLoad_GetBlock(item->Data, &offset, &size),
                    sizeof(int) * (size_t)p->AllNum);
        p->HandleArray = request->Handles.data();
    }
    // A pointer into request, so the caller must keep request alive for the whole load.
    return p;
}

// Queues a request; the handles in 'handles' become loading with the item's
// slot. -1 when it could not be queued.
int QueueRequest(GRAPH_LOAD_PARAM *p, ASYNCLOAD_PROCESS callback, const int *handles, int handleCount) {
    WCHAR fullPath[kFullPathUnits];
    // A path that cannot be made full fails before anything is allocated. Without a file name,
    // fullPath is left unset, but PutRequest never reads it then.
    if (p->FileName && ConvertToFullPath(p->FileName, fullPath, sizeof fullPath, nullptr) != 0) return -1;
    // The measuring pass with a null item gives the size the item needs.
    int size = PutRequest(nullptr, p, fullPath);
    if (size < 0) return -1;
    ASYNCLOAD_ITEM *item = ASyncLoad_AllocItem(size);
    if (!item) return -1;
    item->ProcessFunction = callback;
    // The writing pass; its result is not checked because it writes the same pieces the measuring
    // pass already counted.
    PutRequest(item, p, fullPath);
    LockGraphType();
    int slot = ASyncLoad_AddItem(item);
    // Counts are raised only once the item holds a slot, and entries of -1 are skipped.
    if (slot >= 0)
        for (int i = 0; i < handleCount; i++)
            if (handles[i] != -1) Handle_IncrementASyncCount(handles[i], slot);
    UnlockGraphType();
    // Only an item that was never added is freed here.
    if (slot < 0) {
        DR_FREE(item);
        return -1;
    }
    // Success is 0, not the slot number.
    return 0;
}

void LoadGraphASyncCallback(ASYNCLOAD_ITEM *item);

} // namespace

// Zeroes the settings, then takes the load, movie and create defaults and the four flags from
// GRAPHICS as they stand at this call.
void Graphics_InitLoadSettings(GRAPH_LOAD_SETTINGS *s) {
    std::memset(s, 0, sizeof *s);
    InitLoadBaseImageParam(&s->LoadParam, 0);
    Movie_InitOpenSettingsFromCurrent(&s->MovieSettings);
    Graphics_InitCreateGraphParam(&s->CreateParam);
    s->NotUseTransColor = GRAPHICS.NotUseTransColor;
    s->UseTransColorGraphCreateFlag = GRAPHICS.UseTransColorGraphCreateFlag;
    s->LeftUpColorIsTransColorFlag = GRAPHICS.LeftUpColorIsTransColorFlag;
    s->NotGraphBaseDataBackupFlag = GRAPHICS.NotGraphBaseDataBackupFlag;
}

namespace {

// Loads the pictures and creates p->GrHandle from them, then records restore information for the
// handle. When no picture decoder takes a file or memory source on a fresh load, it tries the
// source as a movie instead.
int LoadGraphStatic(GRAPH_LOAD_PARAM *p, ASYNCLOAD_ITEM *current) {
    LOADED_IMAGES images;
    LoadImages(p, &images);
    if (images.Result >= 0) {
        // A null alpha tells creation there is only a colour picture.
        BASEIMAGE *alpha = images.Result == 0 ? &images.Alpha : nullptr;
        int result = CreateGraphFromBaseImage_Core(&p->Settings, p->ReCreateFlag, p->GrHandle, &images.Color,
                                                   alpha, p->TextureFlag, current);
        if (result == 0)
            result = Graphics_SetRestoreInfo(p->Settings.NotGraphBaseDataBackupFlag, p->GrHandle, p->FileName,
                                             p->RgbMemImage, p->RgbMemImageSize, p->AlphaMemImage,
                                             p->AlphaMemImageSize,
                                             p->FileName || p->RgbMemImage ? nullptr : &images.Color,
                                             p->FileName || p->RgbMemImage ? nullptr : alpha, p->ReverseFlag,
                                             p->Settings.LoadParam.PremultipliedAlphaFlag, -1, current);
        // Released whether or not creation succeeded, since creation's outcome does not change
        // what LoadImages holds.
        ReleaseImages(p, &images);
        return result;
    }
    // A recreate, or a BMP or base-image source, fails outright; only a fresh file or memory load
    // goes on to the movie attempt.
    if (p->ReCreateFlag || (!p->FileName && !p->RgbMemImage)) return -1;
    if (p->FileName) {
        // A missing file is logged and fails here rather than being handed to the movie player.
        DR_FILE_HANDLE file = File_Open(p->FileName, 0, 1, 0);
        if (file == 0) {
            LogLoadFailure(u"画像ファイル %s がありません\n", p->FileName);
            return -1;
        }
        // Opened only to prove the file exists.
        File_Close(file);
    }
    // No picture decoder took it: perhaps a movie.
    if (Graphics_SetupMovieGraph(p, current) != 0) return -1;
    // The fresh movie graph is filled with all-zero values.
    Graphics_FillGraph(p->GrHandle, 0, 0, 0, 0);
    return 0;
}

// Runs one queued single-graph load on the worker with its own item. The request lives on this
// stack for the whole load.
void LoadGraphASyncCallback(ASYNCLOAD_ITEM *item) {
    GRAPH_LOAD_REQUEST request;
    GRAPH_LOAD_PARAM *p = GetRequest(item, &request);
    int result = LoadGraphStatic(p, item);
    int handle = p->GrHandle;
    // The second argument is nonzero only for a failed load of a new handle; a failed recreate
    // does not set it.
    Handle_EndASyncLoad(handle, result != 0 && !p->ReCreateFlag);
}

} // namespace

// Outside a worker only; a worker runs the load with its own item.
int Graphics_LoadGraph_Static(GRAPH_LOAD_PARAM *p, int inASyncLoad) {
    (void)inASyncLoad;
    // inASyncLoad is ignored; the load always runs with no item.
    return LoadGraphStatic(p, nullptr);
}

int Graphics_LoadGraph_Core(GRAPH_LOAD_PARAM *p, int asyncFlag, ASYNCLOAD_ITEM *current) {
    // Only a call from outside a worker waits for the window.
    if (!current) Window_WaitUntilActive();
    if (p->ReCreateFlag) {
        GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(p->GrHandle, 1);
        // A recreate needs an existing graph with no load still pending on it.
        if (!graph || graph->HandleInfo.ASyncLoadCount != 0) return -1;
        // On a worker, a recreated handle's count is raised so the decrement below balances it, as
        // a handle created with the worker flag is.
        if (current) Handle_IncrementASyncCount(p->GrHandle, -1);
    } else {
        p->GrHandle = Handle_Create(DR_HANDLE_TYPE_GRAPH, current != nullptr, -1);
        if (p->GrHandle == -1) return -1;
    }
    // Only a caller outside a worker queues; a worker loads inline.
    if (asyncFlag && !current) {
        if (QueueRequest(p, LoadGraphASyncCallback, &p->GrHandle, 1) == 0)
            return p->ReCreateFlag ? 0 : p->GrHandle;
    } else if (LoadGraphStatic(p, current) == 0) {
        if (current) Handle_DecrementASyncCount(p->GrHandle);
        return p->ReCreateFlag ? 0 : p->GrHandle;
    }
    // Failure path: the worker's count is lowered before a possible delete.
    if (current) Handle_DecrementASyncCount(p->GrHandle);
    // A new handle is deleted and -1 stored; a recreated handle is kept as it was.
    if (!p->ReCreateFlag) {
        Handle_Delete(p->GrHandle);
        p->GrHandle = -1;
    }
    return -1;
}

int Graphics_LoadGraph_FromFile(const DR_WCHAR *path, int textureFlag, int reverseFlag, int surfaceMode) {
    if (!path) return -1;
    GRAPH_LOAD_PARAM p;
    // Zeroing leaves every other source null, so LoadImages takes the file.
    std::memset(&p, 0, sizeof p);
    Graphics_InitLoadSettings(&p.Settings);
    p.FileName = path;
    p.GrHandle = -1;
    p.BaseHandle = -1;
    p.TextureFlag = textureFlag;
    p.ReverseFlag = reverseFlag;
    p.SurfaceMode = surfaceMode;
    // Queued or immediate according to the default asynchronous setting.
    return Graphics_LoadGraph_Core(&p, GetAsyncLoadByDefault(), nullptr);
}

int LoadGraph(const DR_WCHAR *path, int notUse3DFlag) {
    // notUse3DFlag 0 gives textureFlag 1; any nonzero value gives 0.
    return Graphics_LoadGraph_FromFile(path, notUse3DFlag == 0, 0, 0);
}

int CreateGraphFromMemImage_UseSettings(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag, int handle,
                                        const void *colorImage, int colorSize, const void *alphaImage,
                                        int alphaSize, int textureFlag, int reverseFlag, int asyncFlag,
                                        ASYNCLOAD_ITEM *current) {
    // A null or empty colour image fails before any handle is made.
    if (!colorImage || colorSize <= 0) return -1;
    GRAPH_LOAD_PARAM p;
    std::memset(&p, 0, sizeof p);
    p.Settings = *settings;
    p.ReCreateFlag = reCreateFlag;
    // The given handle is used only for a recreate; otherwise Core creates one.
    p.GrHandle = reCreateFlag ? handle : -1;
    p.BaseHandle = -1;
    p.RgbMemImage = colorImage;
    p.RgbMemImageSize = colorSize;
    p.AlphaMemImage = alphaImage;
    p.AlphaMemImageSize = alphaSize;
    p.TextureFlag = textureFlag;
    p.ReverseFlag = reverseFlag;
    return Graphics_LoadGraph_Core(&p, asyncFlag, current);
}

int CreateGraphFromBaseImage_UseSettings(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag, int handle,
                                         BASEIMAGE *colorImage, BASEIMAGE *alphaImage, int textureFlag,
                                         int reverseFlag, int asyncFlag, ASYNCLOAD_ITEM *current) {
    // Only the colour picture is required; a null alpha loads colour only.
    if (!colorImage) return -1;
    GRAPH_LOAD_PARAM p;
    std::memset(&p, 0, sizeof p);
    p.Settings = *settings;
    p.ReCreateFlag = reCreateFlag;
    p.GrHandle = reCreateFlag ? handle : -1;
    p.BaseHandle = -1;
    p.RgbBaseImage = colorImage;
    p.AlphaBaseImage = alphaImage;
    p.TextureFlag = textureFlag;
    p.ReverseFlag = reverseFlag;
    return Graphics_LoadGraph_Core(&p, asyncFlag, current);
}

int CreateGraphFromMem(const void *image, int imageSize, const void *alphaImage, int alphaImageSize,
                       int textureFlag, int reverseFlag) {
    GRAPH_LOAD_SETTINGS settings;
    Graphics_InitLoadSettings(&settings);
    // A fresh load (recreate 0, handle -1) with defaults taken from the current global state.
    return CreateGraphFromMemImage_UseSettings(&settings, 0, -1, image, imageSize, alphaImage, alphaImageSize,
                                               textureFlag, reverseFlag, GetAsyncLoadByDefault(), nullptr);
}

// ---- Derived graphs ----

int Graphics_DeriveGraph_Core(int x, int y, int width, int height, int srcHandle, int destHandle,
                              ASYNCLOAD_ITEM *current) {
    // Makes dest a view of src's original image: the reference count is raised and the restore
    // information is shared. dest must not hold an original image already, or the call fails.
    // Nothing here checks the rectangle; DeriveGraphInto clips it.
    GRAPH_HANDLE_DATA *src = Graphics_GetGraphData(srcHandle, current != nullptr);
    GRAPH_HANDLE_DATA *dest = Graphics_GetGraphData(destHandle, current != nullptr);
    if (!src || !dest || !src->OrigImage || dest->OrigImage) return -1;
    dest->OrigImage = src->OrigImage;
    dest->OrigImage->RefCount++;
    Graphics_ShareRestoreInfo(destHandle, srcHandle, current);
    // Offsets add up, so a graph derived from a derived graph stays placed on the shared original:
    // src SourceX 32 with x 8 gives 40.
    dest->SourceX = src->SourceX + x;
    dest->SourceY = src->SourceY + y;
    dest->OrigX = src->OrigX + x;
    dest->OrigY = src->OrigY + y;
    dest->Width = width;
    dest->Height = height;
    dest->KeepOnDeleteAll = src->KeepOnDeleteAll;
    // Its draw tiles are rebuilt for the new rectangle, and that result is returned.
    return Graphics_SetupDrawTiles(dest);
}

int Graphics_DeriveGraphInto(int x, int y, int width, int height, int srcHandle, int destHandle,
                             ASYNCLOAD_ITEM *current) {
    GRAPH_HANDLE_DATA *src = Graphics_GetGraphData(srcHandle, current != nullptr);
    if (!src) return -1;
    // The origin must lie inside src, and the size must be at least 1 by 1.
    if (x < 0 || y < 0 || x >= src->Width || y >= src->Height || width < 1 || height < 1) return -1;
    // Clips to the source: src Width 100, x 90, width 20 gives width 10.
    if (width > src->Width - x) width = src->Width - x;
    if (height > src->Height - y) height = src->Height - y;
    return Graphics_DeriveGraph_Core(x, y, width, height, srcHandle, destHandle, current);
}

int DeriveGraph_ASync(int x, int y, int width, int height, int srcGraph, ASYNCLOAD_ITEM *current) {
    // Checked first, so a bad source creates no handle.
    if (!Graphics_GetGraphData(srcGraph, current != nullptr)) return -1;
    int handle = Handle_Create(DR_HANDLE_TYPE_GRAPH, current != nullptr, -1);
    if (handle == -1) return -1;
    int result = Graphics_DeriveGraphInto(x, y, width, height, srcGraph, handle, current);
    // On a worker, the creation count is lowered whether or not the derive worked.
    if (current) Handle_DecrementASyncCount(handle);
    if (result != 0) {
        Handle_Delete(handle);
        return -1;
    }
    return handle;
}

int DeriveGraph(int x, int y, int width, int height, int srcGraph) {
    return DeriveGraph_ASync(x, y, width, height, srcGraph, nullptr);
}

// The same as DeriveGraph.
int DerivationGraph(int x, int y, int width, int height, int srcGraph) {
    return DeriveGraph(x, y, width, height, srcGraph);
}

// ---- Divided loads ----

int Graphics_Image_BltBaseImageToDivGraph(const BASEIMAGE *color, const BASEIMAGE *alpha, int allNum,
                                          int xNum, int sizeX, int sizeY, const int *handles, int reverseFlag,
                                          int transFlag, ASYNCLOAD_ITEM *current) {
    // Every handle must already have an original image. The cell positions are rewritten from the
    // grid before any refill.
    if (!GRAPHICS.Initialized || !handles || allNum <= 0 || xNum <= 0) return -1;
    const int loading = current != nullptr;
    GRAPH_HANDLE_DATA *first = Graphics_GetGraphData(handles[0], loading);
    if (!first || !first->OrigImage) return -1;
    bool shared = true;
    for (int i = 0; i < allNum; i++) {
        GRAPH_HANDLE_DATA *cell = Graphics_GetGraphData(handles[i], loading);
        if (!cell || !cell->OrigImage) return -1;
        // For example xNum 4 and i 5 give col 1, row 1. With reverseFlag the column becomes 4-1-1
        // = 2, so SourceX is 2*sizeX.
        const int col = i % xNum, row = i / xNum;
        cell->SourceX = sizeX * (reverseFlag ? xNum - 1 - col : col);
        cell->SourceY = sizeY * row;
        if (cell->OrigImage != first->OrigImage) shared = false;
    }
    if (shared) {
        // One picture behind every cell: it is refilled once, whole.
        const GRAPH_ORIG_IMAGE *orig = first->OrigImage;
        // Clipped to the smaller of the original image and the colour picture in each direction.
        RECT rect{0, 0, orig->Width < color->Width ? orig->Width : color->Width,
                  orig->Height < color->Height ? orig->Height : color->Height};
        return Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, handles[0], color, alpha,
                                                  orig->FormatDesc.BlendGraphFlag, transFlag, 1, current);
    }
    // Otherwise each cell is refilled from its own rectangle. The loop stops at the first failure,
    // leaving earlier cells already refilled.
    for (int i = 0; i < allNum; i++) {
        GRAPH_HANDLE_DATA *cell = Graphics_GetGraphData(handles[i], loading);
        // For example SourceX 64, SourceY 32 and a 32 by 32 cell give {64,32,96,64}.
        RECT rect{cell->SourceX, cell->SourceY, cell->SourceX + cell->Width, cell->SourceY + cell->Height};
        if (Graphics_Image_BltBaseImageToGraph(&rect, 0, 0, handles[i], color, alpha,
                                               cell->OrigImage->FormatDesc.BlendGraphFlag, transFlag, 0,
                                               current) != 0)
            return -1;
    }
    return 0;
}

// A recreate refills the existing cells from the pictures. A fresh load creates BaseHandle from
// the whole picture and derives each cell from it.
int CreateDivGraphFromGraphImage(GRAPH_LOAD_PARAM *p, BASEIMAGE *color, BASEIMAGE *alpha,
                                 ASYNCLOAD_ITEM *current) {
    const GRAPH_LOAD_SETTINGS *s = &p->Settings;
    if (p->ReCreateFlag) {
        GRAPH_HANDLE_DATA *first = Graphics_GetGraphData(p->HandleArray[0], current != nullptr);
        if (!first || !first->OrigImage) return -1;
        // The pictures must cover the whole grid: XNum 4 with SizeX 32 needs a width of at least
        // 128.
        if (color->Width < p->XNum * p->SizeX || color->Height < p->YNum * p->SizeY) return -1;
        if (alpha && (alpha->Width != color->Width || alpha->Height != color->Height)) return -1;
        if (s->LeftUpColorIsTransColorFlag) {
            int r, g, b, a;
            if (GetPixelBaseImage(color, 0, 0, &r, &g, &b, &a) == 0)
                first->OrigImage->TransColor = (uint32_t)(r << 16 | g << 8 | b);
        }
        // transFlag is the opposite of NotUseTransColor.
        return Graphics_Image_BltBaseImageToDivGraph(color, alpha, p->AllNum, p->XNum, p->SizeX, p->SizeY,
                                                     p->HandleArray, p->ReverseFlag, !s->NotUseTransColor,
                                                     current);
    }
    if (CreateGraphFromBaseImage_Core(s, 0, p->BaseHandle, color, alpha, p->TextureFlag, current) != 0)
        return -1;
    // Reversed rows start at the rightmost cell and step left: SizeX 32 and XNum 4 give x 96, 64,
    // 32, 0.
    int x0 = p->ReverseFlag ? p->SizeX * (p->XNum - 1) : 0;
    int step = p->ReverseFlag ? -p->SizeX : p->SizeX;
    int i = 0;
    // Both loops stop at AllNum, so a grid larger than AllNum leaves its trailing cells unused.
    for (int row = 0, y = 0; row < p->YNum && i < p->AllNum; row++, y += p->SizeY) {
        for (int col = 0, x = x0; col < p->XNum && i < p->AllNum; col++, x += step, i++) {
            if (Graphics_DeriveGraphInto(x, y, p->SizeX, p->SizeY, p->BaseHandle, p->HandleArray[i],
                                         current) != 0) {
                // Cells derived before the failure stay as they are; the caller's cleanup deletes
                // them on a fresh load.
                Log_WriteUTF16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                return -1;
            }
        }
    }
    return 0;
}

// Loads once and cuts the pictures into the cells. There is no movie attempt, and a failed picture
// load is logged only for a file.
int Graphics_LoadDivGraph_Static(GRAPH_LOAD_PARAM *p, ASYNCLOAD_ITEM *current) {
    LOADED_IMAGES images;
    LoadImages(p, &images);
    if (images.Result < 0) {
        if (p->FileName) LogLoadFailure(u"画像ファイル %s のロードに失敗しました\n", p->FileName);
        return -1;
    }
    BASEIMAGE *alpha = images.Result == 0 ? &images.Alpha : nullptr;
    int result = CreateDivGraphFromGraphImage(p, &images.Color, alpha, current);
    if (result == 0) {
        // Restore information is recorded against the first cell.
        result = Graphics_SetRestoreInfo(p->Settings.NotGraphBaseDataBackupFlag, p->HandleArray[0],
                                         p->FileName, p->RgbMemImage, p->RgbMemImageSize, p->AlphaMemImage,
                                         p->AlphaMemImageSize,
                                         p->FileName || p->RgbMemImage ? nullptr : &images.Color,
                                         p->FileName || p->RgbMemImage ? nullptr : alpha, p->ReverseFlag,
                                         p->Settings.LoadParam.PremultipliedAlphaFlag, -1, current);
        // result does not change inside the loop, so its test only decides whether the sharing
        // runs at all.
        for (int i = 1; i < p->AllNum && result == 0; i++)
            Graphics_ShareRestoreInfo(p->HandleArray[i], p->HandleArray[0], current);
    }
    // Released after the cells are made, whatever the outcome.
    ReleaseImages(p, &images);
    return result;
}

namespace {

// Lowers every cell's count without checking for -1, so the callers use it only when all cells are
// valid.
void DecrementDivCounts(const GRAPH_LOAD_PARAM *p) {
    if (p->BaseHandle != -1) Handle_DecrementASyncCount(p->BaseHandle);
    for (int i = 0; i < p->AllNum; i++)
        Handle_DecrementASyncCount(p->HandleArray[i]);
}

// Skips cells still at -1 and forgets the base handle; the cell entries themselves are not reset.
void DeleteDivHandles(GRAPH_LOAD_PARAM *p) {
    for (int i = 0; i < p->AllNum; i++) {
        if (p->HandleArray[i] != -1) Handle_Delete(p->HandleArray[i]);
    }
    if (p->BaseHandle != -1) Handle_Delete(p->BaseHandle);
    p->BaseHandle = -1;
}

} // namespace

// Runs a queued divided load on the worker, then lowers every count raised when it was queued.
void Graphics_LoadDivGraph_ASyncCallback(ASYNCLOAD_ITEM *item) {
    GRAPH_LOAD_REQUEST request;
    GRAPH_LOAD_PARAM *p = GetRequest(item, &request);
    int result = Graphics_LoadDivGraph_Static(p, item);
    DecrementDivCounts(p);
    // A recreate has no base handle and keeps its cells whatever the result.
    if (p->ReCreateFlag) return;
    // The base graph is always dropped; the cells keep the original image through the reference
    // counts raised as each was derived.
    Handle_Delete(p->BaseHandle);
    if (result != 0)
        for (int i = 0; i < p->AllNum; i++)
            Handle_Delete(p->HandleArray[i]);
}

int Graphics_LoadDivGraph_Core(GRAPH_LOAD_PARAM *p, int asyncFlag, ASYNCLOAD_ITEM *current) {
    if (!current) Window_WaitUntilActive();
    // Every count and size must be positive, and the array must be given.
    if (p->AllNum <= 0 || p->XNum <= 0 || p->YNum <= 0 || p->SizeX <= 0 || p->SizeY <= 0 || !p->HandleArray)
        return -1;
    if (p->ReCreateFlag) {
        // A recreate uses no base graph, so the helpers that test for -1 skip it.
        p->BaseHandle = -1;
        for (int i = 0; i < p->AllNum; i++) {
            GRAPH_HANDLE_DATA *cell = Graphics_GetGraphData(p->HandleArray[i], 1);
            // Every cell must exist and have no load still pending.
            if (!cell || cell->HandleInfo.ASyncLoadCount != 0) return -1;
        }
        if (current)
            for (int i = 0; i < p->AllNum; i++)
                Handle_IncrementASyncCount(p->HandleArray[i], -1);
    } else {
        // Cleared first, so the failure path can tell which cells were created before a creation
        // failed.
        for (int i = 0; i < p->AllNum; i++)
            p->HandleArray[i] = -1;
        p->BaseHandle = -1;
        for (int i = 0; i < p->AllNum; i++) {
            p->HandleArray[i] = Handle_Create(DR_HANDLE_TYPE_GRAPH, current != nullptr, -1);
            if (p->HandleArray[i] == -1) goto failed;
        }
        // The base handle is created only after every cell exists.
        p->BaseHandle = Handle_Create(DR_HANDLE_TYPE_GRAPH, current != nullptr, -1);
        if (p->BaseHandle == -1) goto failed;
    }
    if (asyncFlag && !current) {
        // The base graph goes last in the list of handles that become loading.
        std::vector<int> handles(p->HandleArray, p->HandleArray + p->AllNum);
        handles.push_back(p->BaseHandle);
        // Success returns 0; the handles are in the caller's array. A failure to queue drops to
        // the cleanup.
        if (QueueRequest(p, Graphics_LoadDivGraph_ASyncCallback, handles.data(), (int)handles.size()) == 0)
            return 0;
    } else if (Graphics_LoadDivGraph_Static(p, current) == 0) {
        if (current) DecrementDivCounts(p);
        if (!p->ReCreateFlag) {
            // Dropped after success; the cells still share its original image.
            Handle_Delete(p->BaseHandle);
            p->BaseHandle = -1;
        }
        return 0;
    }
// Reached from a failed handle creation, a failed queue or a failed load.
failed:
    if (current) {
        // Only the handles that exist carry a count from this call.
        for (int i = 0; i < p->AllNum; i++)
            if (p->HandleArray[i] != -1) Handle_DecrementASyncCount(p->HandleArray[i]);
        if (p->BaseHandle != -1) Handle_DecrementASyncCount(p->BaseHandle);
    }
    // Only a fresh load deletes its handles; recreated cells are kept.
    if (!p->ReCreateFlag) DeleteDivHandles(p);
    return -1;
}

int Graphics_LoadDivGraph_UseSettings(const GRAPH_LOAD_SETTINGS *settings, int reCreateFlag,
                                      const void *colorImage, int colorSize, int allNum, int xNum, int yNum,
                                      int sizeX, int sizeY, int *handles, const void *alphaImage,
                                      int alphaSize, int textureFlag, int reverseFlag, int asyncFlag,
                                      ASYNCLOAD_ITEM *current) {
    if (!colorImage || colorSize <= 0) return -1;
    GRAPH_LOAD_PARAM p;
    std::memset(&p, 0, sizeof p);
    p.Settings = *settings;
    p.ReCreateFlag = reCreateFlag;
    // GrHandle is not used by divided loads.
    p.GrHandle = -1;
    p.BaseHandle = -1;
    p.RgbMemImage = colorImage;
    p.RgbMemImageSize = colorSize;
    p.AlphaMemImage = alphaImage;
    // Without an alpha image its size is forced to 0.
    p.AlphaMemImageSize = alphaImage ? alphaSize : 0;
    p.AllNum = allNum;
    p.XNum = xNum;
    p.YNum = yNum;
    p.SizeX = sizeX;
    p.SizeY = sizeY;
    p.HandleArray = handles;
    p.TextureFlag = textureFlag;
    p.ReverseFlag = reverseFlag;
    return Graphics_LoadDivGraph_Core(&p, asyncFlag, current);
}

int CreateDivGraphFromMemImage(const void *colorImage, int colorSize, int allNum, int xNum, int yNum,
                               int sizeX, int sizeY, int *handles, const void *alphaImage, int alphaSize,
                               int textureFlag, int reverseFlag) {
    GRAPH_LOAD_SETTINGS settings;
    Graphics_InitLoadSettings(&settings);
    return Graphics_LoadDivGraph_UseSettings(&settings, 0, colorImage, colorSize, allNum, xNum, yNum, sizeX,
                                             sizeY, handles, alphaImage, alphaSize, textureFlag, reverseFlag,
                                             GetAsyncLoadByDefault(), nullptr);
}

int LoadDivGraph(const DR_WCHAR *path, int allNum, int xNum, int yNum, int sizeX, int sizeY, int *handles,
                 int notUse3DFlag) {
    // Only the path and array are checked here; the counts and sizes are checked in
    // Graphics_LoadDivGraph_Core.
    if (!path || !handles) return -1;
    GRAPH_LOAD_PARAM p;
    std::memset(&p, 0, sizeof p);
    Graphics_InitLoadSettings(&p.Settings);
    p.FileName = path;
    // BaseHandle is left 0 by the memset; Graphics_LoadDivGraph_Core sets it to -1 on both of its
    // paths before use.
    p.GrHandle = -1;
    p.AllNum = allNum;
    p.XNum = xNum;
    p.YNum = yNum;
    p.SizeX = sizeX;
    p.SizeY = sizeY;
    p.HandleArray = handles;
    // notUse3DFlag 0 gives textureFlag 1, as in LoadGraph.
    p.TextureFlag = notUse3DFlag == 0;
    return Graphics_LoadDivGraph_Core(&p, GetAsyncLoadByDefault(), nullptr);
}
