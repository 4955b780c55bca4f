// Restore information: where each graph's picture came from, kept so that the
// graphs can be filled again after the device was re-created.
#include "core/log.h"
#include "core/memory.h"
#include "file/fileaccess.h"
#include "graphics/graphics.h"
#include "model/model.h"
#include "font/font.h"
#include "system/system_startup.h"

#include <cstring>
#include <string_view>

namespace {

constexpr int kFullPathUnits = 2048;

// The bytes a decoder allocates for a picture: every mip level, block-rounded
// for compressed kinds, for every cube face.
int64_t DecodedImageBytes(const BASEIMAGE *image) {
    // A MipMapCount of 0 or 1 counts as a single level, so a picture without mips still gets its
    // base level measured.
    const int levels = image->MipMapCount > 1 ? image->MipMapCount : 1;
    // Only a GraphDataCount of exactly 6 is treated as a cube and multiplies the total by six; any
    // other count is sized as one face.
    const int faces = image->GraphDataCount == 6 ? 6 : 1;
    const int kind = image->ColorData.Kind;
    int64_t total = 0;
    for (int l = 0; l < levels; l++) {
        // Each level halves both sides, and a side that shifts down to 0 is clamped to 1. For
        // example, a width of 5 at level 3 gives 0, which becomes 1.
        int64_t w = image->Width >> l, h = image->Height >> l;
        if (w < 1) w = 1;
        if (h < 1) h = 1;
        // Kinds 1 to 9 are sized as 4x4 blocks, at 8 bytes a block for kind 1 and 16 for the
        // others. For example, a 10x6 level of kind 1 takes 3*2*8 = 48 bytes.
        if (kind >= 1 && kind <= 9) {
            total += ((w + 3) / 4) * ((h + 3) / 4) * (kind == 1 ? 8 : 16);
        } else if (l == 0) {
            // The base level of an uncompressed picture uses its Pitch, so any row padding is
            // counted.
            total += (int64_t)image->Pitch * image->Height;
        } else {
            // Smaller uncompressed levels are counted as tightly packed rows with no pitch.
            total += w * image->ColorData.PixelByte * h;
        }
    }
    return total * faces;
}

// Rounds up to a multiple of 16: 0 stays 0, 16 stays 16, and 17 becomes 32.
size_t Align(size_t v) {
    return (v + 15) & ~(size_t)15;
}

} // namespace

// Drops one reference and frees the block when none are left. The caller's pointer is nulled
// either way, so the graph stops referring to information other graphs may still hold. A null
// pointer does nothing.
void Graphics_ReleaseRestoreInfo(GRAPH_RESTORE_INFO **info) {
    if (!*info) return;
    if (--(*info)->RefCount <= 0) DR_FREE(*info);
    *info = nullptr;
}

int Graphics_SetRestoreInfo(int notBackupFlag, int handle, const DR_WCHAR *path, const void *rgbMemImage,
                            int rgbMemImageSize, const void *alphaMemImage, int alphaMemImageSize,
                            const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int reverseFlag,
                            int premultipliedFlag, int shareHandle, ASYNCLOAD_ITEM *current) {
    // Whether an async item is given is passed on to the lookup. An unknown handle fails with -1.
    GRAPH_HANDLE_DATA *graph = Graphics_GetGraphData(handle, current != nullptr);
    if (!graph) return -1;
    // Any earlier information is dropped first, so each call replaces it. A later failure leaves
    // the graph with none.
    Graphics_ReleaseRestoreInfo(&graph->RestoreInfo);
    if (notBackupFlag) return 0;
    GRAPH_RESTORE_INFO *shared = nullptr;
    // Sharing takes one more reference to the other graph's block rather than copying it. If that
    // graph has no information, this graph ends with none too.
    if (shareHandle != -1) {
        // Looked up by its slot alone: the sharer may still be loading.
        const HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_GRAPH];
        int index = shareHandle & DR_HANDLE_INDEXBITS_MASK;
        if (type.InitializeFlag && index < type.MaxNum && type.Handle[index])
            shared = reinterpret_cast<GRAPH_HANDLE_DATA *>(type.Handle[index])->RestoreInfo;
        if (shared) shared->RefCount++;
        graph->RestoreInfo = shared;
        return 0;
    }
    // Only one source is stored, chosen in this order: a path, then memory images, then base
    // images.
    const bool hasSource = path || rgbMemImage || colorImage;
    if (!hasSource) return 0;
    // The header and the stored data live in one allocation, each part starting on a 16-byte
    // boundary.
    size_t size = Align(sizeof(GRAPH_RESTORE_INFO));
    WCHAR full[kFullPathUnits];
    size_t pathBytes = 0;
    int64_t colorBytes = 0, alphaBytes = 0;
    if (path) {
        // The path is made absolute, so a later reload does not depend on the current directory.
        if (ConvertToFullPath(path, full, sizeof full, nullptr) != 0) return -1;
        size_t units = 0;
        while (full[units])
            units++;
        // The terminator is included. For example, a full path of 20 units takes 42 bytes, which
        // Align rounds to 48.
        pathBytes = (units + 1) * sizeof(WCHAR);
        size += Align(pathBytes);
    } else if (rgbMemImage) {
        size += Align((size_t)rgbMemImageSize) + (alphaMemImage ? Align((size_t)alphaMemImageSize) : 0);
    } else {
        colorBytes = DecodedImageBytes(colorImage);
        alphaBytes = alphaImage ? DecodedImageBytes(alphaImage) : 0;
        // Two base-image slots are reserved even when no alpha image is given.
        size += Align(sizeof(BASEIMAGE)) * 2 + Align((size_t)colorBytes) + Align((size_t)alphaBytes);
    }
    // The zero fill leaves every unused source pointer null, and the restore loop relies on that
    // to tell which source a block holds.
    uint8_t *block = (uint8_t *)DR_CALLOC(size);
    if (!block) {
        // The message logged names which kind of source could not be stored.
        Log_WriteUTF16(path ? u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n"
                       : rgbMemImage ? u"転送する画像データを保存するメモリ領域の確保に失敗しました\n"
                                     : u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    GRAPH_RESTORE_INFO *info = (GRAPH_RESTORE_INFO *)block;
    // The stored data begins right after the aligned header.
    uint8_t *at = block + Align(sizeof(GRAPH_RESTORE_INFO));
    if (path) {
        info->FilePath = (DR_WCHAR *)at;
        std::memcpy(at, full, pathBytes);
    } else if (rgbMemImage) {
        info->ColorMemImage = at;
        std::memcpy(at, rgbMemImage, (size_t)rgbMemImageSize);
        info->ColorMemImageSize = rgbMemImageSize;
        at += Align((size_t)rgbMemImageSize);
        if (alphaMemImage) {
            info->AlphaMemImage = at;
            std::memcpy(at, alphaMemImage, (size_t)alphaMemImageSize);
            info->AlphaMemImageSize = alphaMemImageSize;
        }
    } else {
        info->ColorImage = (BASEIMAGE *)at;
        *info->ColorImage = *colorImage;
        at += Align(sizeof(BASEIMAGE));
        info->ColorImage->GraphData = at;
        std::memcpy(at, colorImage->GraphData, (size_t)colorBytes);
        at += Align((size_t)colorBytes);
        if (alphaImage) {
            info->AlphaImage = (BASEIMAGE *)at;
            *info->AlphaImage = *alphaImage;
            at += Align(sizeof(BASEIMAGE));
            info->AlphaImage->GraphData = at;
            std::memcpy(at, alphaImage->GraphData, (size_t)alphaBytes);
        }
    }
    info->ReverseFlag = reverseFlag;
    info->PremultipliedAlphaFlag = premultipliedFlag;
    // This graph holds the first reference; each sharer adds one.
    info->RefCount = 1;
    graph->RestoreInfo = info;
    return 0;
}

int Graphics_ShareRestoreInfo(int handle, int srcHandle, ASYNCLOAD_ITEM *current) {
    // The global no-backup flag is passed along, so when it is set the graph's information is
    // dropped instead of shared.
    return Graphics_SetRestoreInfo(GRAPHICS.NotGraphBaseDataBackupFlag, handle, nullptr, nullptr, 0, nullptr,
                                   0, nullptr, nullptr, 0, 0, srcHandle, current);
}

int SetGraphicsRestoreCallback(int (*callback)(void)) {
    // A null callback puts back the built-in restore of every graph.
    GRAPHICS.RestoreCallback = callback ? callback : Graphics_RestoreAllGraphs;
    return 0;
}

int Graphics_HasRestoreCallback(void) {
    return GRAPHICS.RestoreCallback ? 1 : 0;
}

// Graphs that have an original image but are marked not restorable are deleted by handle while the
// slots are walked.
int Graphics_DeleteNonRestorableGraphs(void) {
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_GRAPH];
    if (!type.InitializeFlag) return 0;
    for (int i = type.AreaMin; i <= type.AreaMax; i++) {
        GRAPH_HANDLE_DATA *graph = reinterpret_cast<GRAPH_HANDLE_DATA *>(type.Handle[i]);
        if (graph && graph->OrigImage && graph->NotRestorableFlag) Handle_Delete(graph->HandleInfo.Handle);
    }
    return 0;
}

int Graphics_RestoreAllResources(void) {
    // Async loading by default is turned off so that every reload finishes inside this call. The
    // previous setting is put back afterwards.
    int async = SYSTEM.ASyncLoadByDefault;
    SYSTEM.ASyncLoadByDefault = 0;
    // The graph restore runs first, then model textures, then fonts.
    if (GRAPHICS.RestoreCallback) GRAPHICS.RestoreCallback();
    MDL_RestoreTextures();
    Font_RecreateAllHandles();
    SYSTEM.ASyncLoadByDefault = async;
    return 0;
}

int Graphics_RestoreAllGraphs(void) {
    Log_WriteUTF16(u"グラフィックを復帰します\n");
    HANDLE_TYPE_RECORD &type = HandleManageArray[DR_HANDLE_TYPE_GRAPH];
    // The last decode of each kind is kept so that cells and derived graphs
    // sharing one source are restored from one decode.
    struct Held {
        // Result is negative when nothing is held, and 0 when an alpha image was decoded too;
        // release frees Alpha only in that case.
        BASEIMAGE Color, Alpha;
        int Result = -1;
        // For a path, Key1 points at the stored string and is compared by content. For memory
        // images, both keys are compared as pointers.
        const void *Key1 = nullptr, *Key2 = nullptr;
        int Reverse = 0, Premultiplied = 0;
    } fromPath, fromMemory;
    // Only the last decode of each kind is kept, so reuse happens only while consecutive graphs
    // name the same source.
    auto release = [](Held &h) {
        if (h.Result >= 0) {
            ReleaseBaseImage(&h.Color);
            if (h.Result == 0) ReleaseBaseImage(&h.Alpha);
        }
        h.Result = -1;
        h.Key1 = h.Key2 = nullptr;
    };
    // The condition also checks the flag, so an uninitialised graph type runs no iterations.
    for (int i = type.InitializeFlag ? type.AreaMin : 0; type.InitializeFlag && i <= type.AreaMax; i++) {
        GRAPH_HANDLE_DATA *graph = reinterpret_cast<GRAPH_HANDLE_DATA *>(type.Handle[i]);
        // Graphs without stored information or without an original image are left as they are.
        if (!graph || !graph->RestoreInfo || !graph->OrigImage) continue;
        GRAPH_RESTORE_INFO *info = graph->RestoreInfo;
        const BASEIMAGE *color = nullptr, *alpha = nullptr;
        if (info->FilePath) {
            bool same =
                fromPath.Result >= 0 && fromPath.Key1 &&
                std::u16string_view((const char16_t *)fromPath.Key1) == std::u16string_view(info->FilePath) &&
                fromPath.Reverse == info->ReverseFlag &&
                fromPath.Premultiplied == info->PremultipliedAlphaFlag;
            if (!same) {
                release(fromPath);
                LOADBASEIMAGE_PARAM param;
                InitLoadBaseImageParam(&param, 0);
                param.PremultipliedAlphaFlag = info->PremultipliedAlphaFlag;
                fromPath.Result =
                    LoadColorAndAlphaBaseImage(&param, info->FilePath, nullptr, 0, 0, nullptr, 0, 0,
                                               &fromPath.Color, &fromPath.Alpha, info->ReverseFlag);
                // After a failed load the graph is skipped and Result stays negative, so the next
                // graph with the same path tries the load again.
                if (fromPath.Result < 0) {
                    Log_PrintfUTF16(u"Image File Load Error : %s\n", info->FilePath);
                    continue;
                }
                // The key points into the graph's restore block, which no step of this loop frees.
                fromPath.Key1 = info->FilePath;
                fromPath.Reverse = info->ReverseFlag;
                fromPath.Premultiplied = info->PremultipliedAlphaFlag;
            }
            color = &fromPath.Color;
            // When no separate alpha image was decoded, the colour image is drawn alone.
            alpha = fromPath.Result == 0 ? &fromPath.Alpha : nullptr;
        } else if (info->ColorMemImage) {
            bool same = fromMemory.Result >= 0 && fromMemory.Key1 == info->ColorMemImage &&
                        fromMemory.Key2 == info->AlphaMemImage && fromMemory.Reverse == info->ReverseFlag &&
                        fromMemory.Premultiplied == info->PremultipliedAlphaFlag;
            if (!same) {
                release(fromMemory);
                LOADBASEIMAGE_PARAM param;
                InitLoadBaseImageParam(&param, 0);
                param.PremultipliedAlphaFlag = info->PremultipliedAlphaFlag;
                fromMemory.Result = LoadColorAndAlphaBaseImage(
                    &param, nullptr, info->ColorMemImage, info->ColorMemImageSize, 1, info->AlphaMemImage,
                    info->AlphaMemImageSize, info->AlphaMemImage ? 1 : 0, &fromMemory.Color,
                    &fromMemory.Alpha, info->ReverseFlag);
                if (fromMemory.Result < 0) {
                    Log_WriteUTF16(u"メモリからの画像データのローができませんでした\n");
                    continue;
                }
                fromMemory.Key1 = info->ColorMemImage;
                fromMemory.Key2 = info->AlphaMemImage;
                fromMemory.Reverse = info->ReverseFlag;
                fromMemory.Premultiplied = info->PremultipliedAlphaFlag;
            }
            color = &fromMemory.Color;
            alpha = fromMemory.Result == 0 ? &fromMemory.Alpha : nullptr;
        } else if (info->ColorImage) {
            // Stored base images are used directly, with no decode.
            color = info->ColorImage;
            alpha = info->AlphaImage;
        }
        // SourceX and SourceY place the graph within the source picture, so each cell of a divided
        // picture takes its own part. The transparent colour applies unless NotUseTransColor is
        // set.
        if (color)
            Graphics_Image_BltBaseImageToGraphAt(color, alpha, graph->SourceX, graph->SourceY,
                                                 graph->HandleInfo.Handle, !GRAPHICS.NotUseTransColor,
                                                 nullptr);
    }
    // The last held decodes are freed only after every graph has been filled.
    release(fromPath);
    release(fromMemory);
    // The function returns whatever the final log write returns.
    return Log_WriteUTF16(u"グラフィックの復帰が完了しました\n");
}
