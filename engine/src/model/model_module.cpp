// The model module: the two handle types, the release of their records when
// their handles go, and the work around a re-creation of the graphics device
// (textures rebuilt from their image files, vertex buffers released and made
// again by the back end).
#include <cstring>

#include "core/handle.h"
#include "core/log.h"
#include "core/memory.h"
#include "graphics/graph.h"
#include "graphics/graphics.h"
#include "model/model_system.h"

// Shared module state. Initialised gates MDL_InitializeModule and MDL_TerminateModule. A texture
// handle below 0 in it counts as not created and is skipped by MDL_RestoreTextures.
// PendingDrawModel is cleared when that model's handle is released.
MODEL_SYSTEM MODELSYS;

namespace {

// Slot capacity given to the handle manager for both the ModelBase and the Model type.
constexpr int kMaxHandles = 32768;

// Per-handle initialise callback for both types: it leaves the record as the handle manager hands
// it over and reports success.
int NoInit(HANDLE_HEADER *) {
    return 0;
}

// Takes the field by reference so the record's own pointer is nulled, and a second release of the
// same record passes over it.
void FreeAndClear(void *&block) {
    if (block) DR_FREE(block);
    block = nullptr;
}

// Frees only blocks flagged as allocated on their own; unflagged arrays lie inside DataBuffer
// (invariant 1) and go with it, so their pointers are left untouched here.
template <typename T> void FreeIf(int allocated, T *&block) {
    if (allocated && block) {
        DR_FREE(block);
        block = nullptr;
    }
}

// Reads Next before freeing each block, since a freed block can no longer be read; a null start
// frees nothing.
void FreeChain(MODEL_CHAINED_BLOCK *block) {
    while (block) {
        MODEL_CHAINED_BLOCK *next = block->Next;
        DR_FREE(block);
        block = next;
    }
}

// Gives null when the type is not initialised, the handle is negative, its type bits name another
// type, the manager rejects it, or an asynchronous load on it is still running.
HANDLE_HEADER *LiveHeader(int handle, int type) {
    if (!HandleManageArray[type].InitializeFlag) return nullptr;
    if (handle < 0 || ((handle & DR_HANDLE_TYPEBITS_MASK) >> DR_HANDLE_TYPE_SHIFT) != type) return nullptr;
    HANDLE_HEADER *header = nullptr;
    if (!Handle_CheckValid(handle, &header) || !header || header->ASyncLoadCount != 0) return nullptr;
    return header;
}

// Calls fn for every live handle of the type, lowest slot first, reading the
// highest used slot again after every handle.
template <typename Fn> void ForEachHandle(int type, Fn fn) {
    HANDLE_TYPE_RECORD *record = &HandleManageArray[type];
    // Num is read again on each pass, so the walk stops as soon as the type holds no handles.
    for (int i = record->AreaMin; record->Num > 0 && i <= record->AreaMax; i++) {
        HANDLE_HEADER *header = record->Handle[i];
        if (header) fn(header);
    }
}

// Settings shared by every restore in MDL_RestoreTextures: transparent-colour keying off, and one
// texture creation parameter for all of them.
void PrepareLoadSettings(GRAPH_LOAD_SETTINGS *settings) {
    Graphics_InitLoadSettings(settings);
    settings->NotUseTransColor = 1;
    Graphics_InitCreateGraphParam_Texture(&settings->CreateParam, 32, 1, 0);
}

// Decodes the stored file images into a colour image and an optional alpha image, then refills the
// existing graph handle instead of making a new one. On a decode failure it returns at once and
// the graph keeps its current state. The alpha image is passed and released only when an alpha
// file exists.
void RebuildTexture(const GRAPH_LOAD_SETTINGS *settings, int graph, void *colorFile, int colorSize,
                    void *alphaFile, int alphaSize, int bumpMap, float bumpScale) {
    BASEIMAGE color, alpha;
    if (MDLCreateTextureColorBaseImage(&color, &alpha, colorFile, colorSize, alphaFile, alphaSize, bumpMap,
                                       bumpScale, 0) != 0)
        return;
    CreateGraphFromBaseImage_UseSettings(settings, 1, graph, &color, alphaFile ? &alpha : nullptr, 1, 0, 0,
                                         nullptr);
    ReleaseBaseImage(&color);
    if (alphaFile) ReleaseBaseImage(&alpha);
}

} // namespace

// Typed lookup: null for a handle of another type, a dead handle or one still loading.
MODEL_HANDLE_DATA *MDL_GetModelData(int modelHandle) {
    return (MODEL_HANDLE_DATA *)LiveHeader(modelHandle, DR_HANDLE_TYPE_MODEL);
}

MODELBASE_HANDLE_DATA *MDL_GetModelBaseData(int baseHandle) {
    return (MODELBASE_HANDLE_DATA *)LiveHeader(baseHandle, DR_HANDLE_TYPE_MODEL_BASE);
}

// Returns 0 without doing anything when the module is already up, hardware drawing is off, or
// GraphicsApiKind is 0. Each type is registered with its terminate callback, so deleting a handle
// runs the release functions below.
int MDL_InitializeModule(void) {
    if (MODELSYS.Initialised || !GRAPHICS.HardwareInUse || GraphicsApiKind == 0) return 0;
    Handle_InitializeType(DR_HANDLE_TYPE_MODEL_BASE, sizeof(MODELBASE_HANDLE_DATA), kMaxHandles, NoInit,
                          MDL_TerminateModelBaseHandle, u"ModelBase");
    Handle_InitializeType(DR_HANDLE_TYPE_MODEL, sizeof(MODEL_HANDLE_DATA), kMaxHandles, NoInit,
                          MDL_TerminateModelHandle, u"Model");
    MODELSYS.DefaultWhiteTexture = -1;
    MODELSYS.ToonRampTexture = -1;
    MODELSYS.GreyRampTexture = -1;
    MODELSYS.Initialised = 1;
    return 0;
}

// Models go before bases because each model's release deletes its base handle and so drops a
// reference. The back end and the handle types are shut down only after every record is released.
int MDL_TerminateModule(void) {
    if (!MODELSYS.Initialised) return 0;
    MDL_DeleteAllModels();
    MDL_DeleteAllModelBases();
    if (MODELSYS.WorkBuffer) DR_FREE(MODELSYS.WorkBuffer);
    MODELSYS.WorkBuffer = nullptr;
    MODELSYS.WorkBufferCapacity = 0;
    MDL_Hardware_Terminate();
    Handle_TerminateType(DR_HANDLE_TYPE_MODEL);
    Handle_TerminateType(DR_HANDLE_TYPE_MODEL_BASE);
    MODELSYS.Initialised = 0;
    return 0;
}

// Each model's release also drops the reference it holds on its base.
int MDL_DeleteAllModels(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_MODEL, nullptr);
}

// Each pass of the handle manager's delete-all drops one reference of every
// base; it goes on while a base lets go of a reference.
int MDL_DeleteAllModelBases(void) {
    return Handle_DeleteAll(DR_HANDLE_TYPE_MODEL_BASE, nullptr);
}

// RefCount example: a base with two instances holds 3 (invariant 1). The first two calls bring it
// to 2 and then 1 and keep the handle; the third reaches 0 and frees everything. Vertex buffers
// are released before the back end terminates the base.
int MDL_TerminateModelBaseHandle(HANDLE_HEADER *header) {
    MODELBASE_HANDLE_DATA *base = (MODELBASE_HANDLE_DATA *)header;
    if (--base->RefCount > 0) return HANDLE_DELETE_KEEP_STEPPED;
    MDL_Hardware_ReleaseModelBaseVertexBuffers(header->Handle);
    MDL_Hardware_TerminateModelBase(base);

    FreeAndClear(base->AuxBlock);
    std::memset(base->AuxBlockInfo, 0, sizeof base->AuxBlockInfo);
    for (int i = 0; i < base->TextureCount; i++) {
        MODELBASE_TEXTURE *texture = &base->Textures[i];
        FreeIf(texture->BlockAllocated, texture->Block);
        // Only handles above 0 are deleted; the texture record owns them (invariant 6).
        if (texture->Graph > 0) DeleteAnyHandle(texture->Graph);
        texture->Graph = 0;
        FreeIf(texture->ColorBlockAllocated, texture->ColorBlock);
        FreeIf(texture->AlphaBlockAllocated, texture->AlphaBlock);
        FreeAndClear(texture->ColorFileImage);
        FreeAndClear(texture->AlphaFileImage);
    }
    // Freed only after the loop above, which reads the array.
    FreeIf(base->TexturesAllocated, base->Textures);
    for (int i = 0; i < base->ShapeMeshCount; i++)
        FreeIf(base->ShapeMeshes[i].VerticesAllocated, base->ShapeMeshes[i].Vertices);
    for (int i = 0; i < base->FrameCount; i++)
        FreeIf(base->Frames[i].NormalsAllocated, base->Frames[i].Normals);
    for (int i = 0; i < base->MeshCount; i++)
        FreeIf(base->Meshes[i].VerticesAllocated, base->Meshes[i].Vertices);
    // Each list's CPU-side arrays are freed first, then the back end releases whatever it holds
    // for that list.
    for (int i = 0; i < base->TriangleListCount; i++) {
        MODELBASE_TRIANGLE_LIST *list = &base->TriangleLists[i];
        FreeIf(list->MeshVertexIndicesAllocated, list->MeshVertexIndices);
        FreeIf(list->PositionNormalsAllocated, list->PositionNormals);
        MDL_Hardware_ReleaseTriangleList(list);
    }
    for (int i = 0; i < base->OwnedBlockCount; i++)
        FreeIf(base->OwnedBlockTable[i].Allocated, base->OwnedBlockTable[i].Block);
    FreeChain(base->ExtraAllocations);
    base->ExtraAllocations = nullptr;
    // Freed last, because the loops above read arrays that may lie inside it.
    FreeAndClear(base->DataBuffer);
    return 0;
}

int MDL_TerminateModelHandle(HANDLE_HEADER *header) {
    MODEL_HANDLE_DATA *model = (MODEL_HANDLE_DATA *)header;
    MODELBASE_HANDLE_DATA *base = model->BaseData;
    // A model without a base holds only its data buffer.
    if (!base) {
        FreeAndClear(model->DataBuffer);
        return 0;
    }
    // The slot release validates the handle, which is still live here.
    for (int i = 0; i < model->AnimSlotCount; i++)
        MDL_ReleaseAnimSlot(header->Handle, i);
    // The back end releases the instance buffers while BaseData and the triangle lists are still
    // intact.
    MDL_Hardware_ReleaseModelVertexBuffers(header->Handle);
    if (model->AnimSlots) DR_FREE(model->AnimSlots);
    model->AnimSlots = nullptr;

    for (void *&buffer : model->CacheBuffer)
        FreeAndClear(buffer);
    // base->FrameCount also counts the instance's frames (invariant 2).
    for (int i = 0; i < base->FrameCount; i++)
        for (void *&buffer : model->Frames[i].CacheBuffer)
            FreeAndClear(buffer);
    // Frame index -1 releases the model-wide cache block; each frame's block follows.
    MDL_ReleaseFrameCache(header->Handle, -1);
    for (int i = 0; i < base->FrameCount; i++)
        MDL_ReleaseFrameCache(header->Handle, i);

    if (base->PhysicsRigidBodyCount != 0) MDL_ReleaseModelPhysics(model);

    for (int i = 0; i < base->TextureCount; i++) {
        MODEL_TEXTURE *texture = &model->Textures[i];
        // Textures without their own graph use the base's graph, which the base record owns.
        if (!texture->UseOwnGraph) continue;
        FreeAndClear(texture->ColorBlock);
        FreeAndClear(texture->AlphaBlock);
        FreeAndClear(texture->ColorFileImage);
        FreeAndClear(texture->AlphaFileImage);
        if (texture->OwnGraph >= 0) DeleteAnyHandle(texture->OwnGraph);
        texture->OwnGraph = -1;
        texture->UseOwnGraph = 0;
    }
    FreeIf(model->TexturesAllocated, model->Textures);

    // Unlinks from the base's doubly linked instance list and moves the head and tail when this
    // model was one of them.
    if (model->Prev) model->Prev->Next = model->Next;
    if (model->Next) model->Next->Prev = model->Prev;
    if (base->LastModel == model) base->LastModel = model->Prev;
    if (base->FirstModel == model) base->FirstModel = model->Next;
    base->ModelCount--;
    // A deferred draw must not refer to this record once it is freed.
    if (MODELSYS.PendingDrawModel == model) MODELSYS.PendingDrawModel = nullptr;

    // Drops the reference this instance held on its base, which may release the base.
    Handle_Delete(model->BaseHandle);
    FreeAndClear(model->DataBuffer);
    return 0;
}

// Returns -1 when the module is down, the handle is bad or the slot is out of range. Returns 0 on
// an unused slot, so a repeated release never decrements AttachedAnimCount twice.
int MDL_ReleaseAnimSlot(int modelHandle, int slot) {
    if (!MODELSYS.Initialised) return -1;
    MODEL_HANDLE_DATA *model = MDL_GetModelData(modelHandle);
    if (!model || slot < 0 || slot >= model->AnimSlotCount) return -1;
    MODEL_ANIM_SLOT *entry = &model->AnimSlots[slot];
    if (!entry->InUse) return 0;
    FreeAndClear(entry->Buffer);
    entry->InUse = 0;
    MODELBASE_HANDLE_DATA *base = model->BaseData;
    for (int f = 0; base && f < base->FrameCount; f++) {
        if (model->FrameAnimSlots) {
            MODEL_FRAME_ANIM_SLOT *frameSlot =
                &model->FrameAnimSlots[(size_t)f * model->AnimSlotCount + slot];
            frameSlot->Active = 0;
            frameSlot->AnimFrame = nullptr;
        }
    }
    // Shape rates may have come from this slot, so the model and every frame with shapes are
    // marked for a shape refresh.
    model->ShapeRefreshNeeded = 1;
    for (int f = 0; base && f < base->FrameCount; f++)
        if (base->Frames[f].ShapeCount != 0) model->Frames[f].ShapeRefreshNeeded = 1;
    model->AttachedAnimCount--;
    return 0;
}

// Frame -1 selects the model-wide block. Without a base the frame count is 0, so only -1 is
// accepted.
int MDL_ReleaseFrameCache(int modelHandle, int frame) {
    HANDLE_HEADER *header = LiveHeader(modelHandle, DR_HANDLE_TYPE_MODEL);
    if (!header) return -1;
    MODEL_HANDLE_DATA *model = (MODEL_HANDLE_DATA *)header;
    int frameCount = model->BaseData ? model->BaseData->FrameCount : 0;
    if (frame != -1 && (frame < 0 || frame >= frameCount)) return -1;
    MODEL_CACHE_BLOCK *&slot = frame == -1 ? model->CacheBlock : model->Frames[frame].CacheBlock;
    MODEL_CACHE_BLOCK *block = slot;
    // The slot is nulled before the block is freed, so the record never points at freed memory.
    slot = nullptr;
    if (block) {
        if (block->ChainDescriptor) FreeChain(block->ChainDescriptor->FirstExtra);
        DR_FREE(block);
    }
    return 0;
}

// The vertex batch and any deferred model draw are flushed first, so nothing pending still uses
// the buffers. Each handle's asynchronous load is waited out before its buffers go. Bases are done
// before models; models without a base are skipped.
int MDL_ReleaseAllVertexBuffers(void) {
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    if (HandleManageArray[DR_HANDLE_TYPE_MODEL_BASE].InitializeFlag) {
        ForEachHandle(DR_HANDLE_TYPE_MODEL_BASE, [](HANDLE_HEADER *header) {
            Handle_WaitLoadEnd(header->Handle);
            MDL_Hardware_ReleaseModelBaseVertexBuffers(header->Handle);
        });
    }
    if (HandleManageArray[DR_HANDLE_TYPE_MODEL].InitializeFlag) {
        ForEachHandle(DR_HANDLE_TYPE_MODEL, [](HANDLE_HEADER *header) {
            Handle_WaitLoadEnd(header->Handle);
            if (((MODEL_HANDLE_DATA *)header)->BaseData)
                MDL_Hardware_ReleaseModelVertexBuffers(header->Handle);
        });
    }
    return 0;
}

// Only base buffers are made here. Returns -1 when the ModelBase type is not initialised.
int MDL_CreateAllVertexBuffers(int async) {
    if (!HandleManageArray[DR_HANDLE_TYPE_MODEL_BASE].InitializeFlag) return -1;
    Graphics_Hardware_FlushVertexBatch(0);
    MDL_FlushDeferredModelDraw();
    ForEachHandle(DR_HANDLE_TYPE_MODEL_BASE, [async](HANDLE_HEADER *header) {
        MDL_Hardware_CreateVertexBuffers(header->Handle, async);
    });
    return 0;
}

int MDL_RestoreTextures(void) {
    if (!HandleManageArray[DR_HANDLE_TYPE_MODEL_BASE].InitializeFlag) return -1;
    GRAPH_LOAD_SETTINGS settings;
    PrepareLoadSettings(&settings);
    int sizes[3];
    const uint8_t *images[3];
    // images[i] is loaded into slots[i], so the built-in image order must match white, black, toon
    // ramp.
    for (int i = 0; i < 3; i++)
        images[i] = MDL_BuiltinImage(i, &sizes[i]);
    const int slots[3] = {MODELSYS.DefaultWhiteTexture, MODELSYS.DefaultBlackTexture,
                          MODELSYS.ToonRampTexture};
    for (int i = 0; i < 3; i++)
        if (slots[i] >= 0)
            CreateGraphFromMemImage_UseSettings(&settings, 1, slots[i], images[i], sizes[i], nullptr, 0, 1, 0,
                                                0, nullptr);
    // The grey ramp has no built-in image and is rebuilt by its own function.
    if (MODELSYS.GreyRampTexture >= 0) MDL_RecreateGreyRampTexture(MODELSYS.GreyRampTexture);

    ForEachHandle(DR_HANDLE_TYPE_MODEL_BASE, [&settings](HANDLE_HEADER *header) {
        MODELBASE_HANDLE_DATA *base = (MODELBASE_HANDLE_DATA *)header;
        for (int i = 0; i < base->TextureCount; i++) {
            MODELBASE_TEXTURE *t = &base->Textures[i];
            RebuildTexture(&settings, t->Graph, t->ColorFileImage, t->ColorFileSize, t->AlphaFileImage,
                           t->AlphaFileSize, t->BumpMap, t->BumpScale);
        }
    });
    if (HandleManageArray[DR_HANDLE_TYPE_MODEL].InitializeFlag) {
        // Only instance textures with their own graph are rebuilt; the rest share the base graphs
        // restored just above.
        ForEachHandle(DR_HANDLE_TYPE_MODEL, [&settings](HANDLE_HEADER *header) {
            MODEL_HANDLE_DATA *model = (MODEL_HANDLE_DATA *)header;
            if (!model->BaseData) return;
            for (int i = 0; i < model->BaseData->TextureCount; i++) {
                MODEL_TEXTURE *t = &model->Textures[i];
                if (!t->UseOwnGraph) continue;
                RebuildTexture(&settings, t->OwnGraph, t->ColorFileImage, t->ColorFileSize, t->AlphaFileImage,
                               t->AlphaFileSize, t->BumpMap, t->BumpScale);
            }
        });
    }
    return 0;
}
