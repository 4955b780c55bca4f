// The static buffer records of a model base (see model_buffer_records.h).
#include "model/model_buffer_records.h"

#include "core/handle.h"
#include "core/memory.h"
#include "model/model_system.h"

#include <cstring>

namespace {

// Zeroed, so counts and links start empty. Backend points at the record's own embedded part.
MODELBASE_VERTEXBUFFER *NewRecord() {
    auto *record = (MODELBASE_VERTEXBUFFER *)DR_CALLOC(sizeof(MODELBASE_VERTEXBUFFER));
    if (record) record->Backend = &record->BackendPart;
    return record;
}

// Clears every triangle list's pointer to a record that is about to be freed.
void DetachLists(MODELBASE_HANDLE_DATA *base, const MODELBASE_VERTEXBUFFER *record) {
    for (int i = 0; i < base->TriangleListCount; i++)
        if (base->TriangleLists[i].VertexBuffer == record) base->TriangleLists[i].VertexBuffer = nullptr;
}

// The handle of the next model, from slot *slot on, that is made from the
// base and not loading; -1 after the last.
int NextModelOf(const MODELBASE_HANDLE_DATA *base, int *slot) {
    // Models still loading are passed over. *slot is left at the match, so callers step it by one
    // before the next call.
    HANDLE_TYPE_RECORD *models = &HandleManageArray[DR_HANDLE_TYPE_MODEL];
    if (!models->InitializeFlag || models->Num <= 0) return -1;
    if (*slot < models->AreaMin) *slot = models->AreaMin;
    for (; *slot <= models->AreaMax; ++*slot) {
        auto *model = (MODEL_HANDLE_DATA *)models->Handle[*slot];
        if (model && model->Header.ASyncLoadCount == 0 && model->BaseData == base)
            return model->Header.Handle;
    }
    return -1;
}

} // namespace

// The normal-map flag selects the second bucket index, 0 or 1.
int MDL_Buffers_Tangent(const MODELBASE_TRIANGLE_LIST *list) {
    return list->Mesh->Material->UseNormalMap ? 1 : 0;
}

// With instance batching, a list's data repeat BatchCopyCount times in its record.
int MDL_Buffers_Copies(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list) {
    return base->UseInstanceBatching ? list->BatchCopyCount : 1;
}

// Unlinks the record from bucket [a][b][c], moving the first or last pointer when it was an end.
// It then lowers both counts and detaches the lists that used it before keys->Release and the
// free.
void MDL_Buffers_Remove(MODELBASE_HANDLE_DATA *base, int a, int b, int c, MODELBASE_VERTEXBUFFER *record,
                        const MODEL_BUFFER_KEYS *keys) {
    if (record->Prev)
        record->Prev->Next = record->Next;
    else
        base->VertexBufferListFirst[a][b][c] = record->Next;
    if (record->Next)
        record->Next->Prev = record->Prev;
    else
        base->VertexBufferListLast[a][b][c] = record->Prev;
    base->VertexBufferListCount[a][b][c]--;
    base->VertexBufferCount--;
    DetachLists(base, record);
    keys->Release(record);
    DR_FREE(record);
}

// Each next pointer is saved before its record is freed. Afterwards every bucket is empty and no
// triangle list points to a record.
void MDL_Buffers_FreeAll(MODELBASE_HANDLE_DATA *base, const MODEL_BUFFER_KEYS *keys) {
    for (int a = 0; a < MODEL_VERTEX_KIND_NUM; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX; c++) {
                for (MODELBASE_VERTEXBUFFER *r = base->VertexBufferListFirst[a][b][c]; r;) {
                    MODELBASE_VERTEXBUFFER *next = r->Next;
                    keys->Release(r);
                    DR_FREE(r);
                    r = next;
                }
                base->VertexBufferListFirst[a][b][c] = base->VertexBufferListLast[a][b][c] = nullptr;
                base->VertexBufferListCount[a][b][c] = 0;
            }
    base->VertexBufferCount = 0;
    for (int i = 0; i < base->TriangleListCount; i++)
        base->TriangleLists[i].VertexBuffer = nullptr;
}

// Packs the lists into records bucketed by kind, normal-map flag and UV slot, and a negative kind
// leaves a list without a record. Only a bucket's last record is filled; a record passed over is
// never filled again.
int MDL_Buffers_Place(MODELBASE_HANDLE_DATA *base, const MODEL_BUFFER_KEYS *keys) {
    std::memset(base->VertexBufferListCount, 0, sizeof base->VertexBufferListCount);
    std::memset(base->VertexBufferListFirst, 0, sizeof base->VertexBufferListFirst);
    std::memset(base->VertexBufferListLast, 0, sizeof base->VertexBufferListLast);
    base->VertexBufferCount = 0;
    MODELBASE_VERTEXBUFFER *current[MODEL_VERTEX_KIND_NUM][2][MODEL_UV_SET_MAX + 1] = {};

    for (int i = 0; i < base->TriangleListCount; i++) {
        MODELBASE_TRIANGLE_LIST *list = &base->TriangleLists[i];
        const int a = keys->Kind(base, list);
        if (a < 0) continue;
        const int b = MDL_Buffers_Tangent(list), c = keys->UVSlot(list),
                  copies = MDL_Buffers_Copies(base, list);
        // Sizes count every batch copy, with the outline indices added to the regular ones.
        const int v = list->VertexCount * copies, n = (list->IndexCount + list->OutlineIndexCount) * copies;
        MODELBASE_VERTEXBUFFER *record = current[a][b][c];
        // A new record starts when the sum would reach either limit, so the counts stay strictly
        // below both.
        if (!record || record->IndexCount + n >= MODEL_VERTEXBUFFER_MAX_INDICES ||
            record->VertexCount + v >= MODEL_VERTEXBUFFER_MAX_VERTICES) {
            MODELBASE_VERTEXBUFFER *added = NewRecord();
            if (!added) {
                // On allocation failure every record made so far is freed and -1 is returned.
                MDL_Buffers_FreeAll(base, keys);
                return -1;
            }
            added->Prev = record;
            if (record)
                record->Next = added;
            else
                base->VertexBufferListFirst[a][b][c] = added;
            base->VertexBufferListLast[a][b][c] = added;
            base->VertexBufferListCount[a][b][c]++;
            base->VertexBufferCount++;
            record = current[a][b][c] = added;
        }
        list->VertexBuffer = record;
        list->VertexStart = record->VertexCount;
        list->IndexStart = record->IndexCount;
        // Outline indices follow all copies of the regular ones: IndexStart 120, IndexCount 30 and
        // 2 copies put them at 180.
        list->OutlineIndexStart = list->IndexStart + list->IndexCount * copies;
        record->VertexCount += v;
        record->IndexCount += n;
    }

    for (int a = 0; a < MODEL_VERTEX_KIND_NUM; a++)
        for (int b = 0; b < 2; b++)
            for (int c = 0; c <= MODEL_UV_SET_MAX; c++) {
                MODELBASE_VERTEXBUFFER *last = base->VertexBufferListLast[a][b][c];
                // A last record that got no indices, because its lists had none, is removed, which
                // also detaches those lists.
                if (last && last->IndexCount == 0) MDL_Buffers_Remove(base, a, b, c, last, keys);
            }
    return 0;
}

void MDL_Buffers_ForEachModel(const MODELBASE_HANDLE_DATA *base, int (*call)(int modelHandle, int async),
                              int async) {
    int slot = 0;
    // Calls once for each finished model of the base, passing async through.
    for (int model; (model = NextModelOf(base, &slot)) != -1; slot++)
        call(model, async);
}

// Visits, in frame, mesh and list order, the lists of meshes that use shapes, in frames that have
// shapes. make returns a negative value to stop with -1, 0 to skip, or a positive value to flag
// the model and the list's frame for a shape refresh.
int MDL_Buffers_ForEachShapeList(MODEL_HANDLE_DATA *model,
                                 int (*make)(const MODELBASE_TRIANGLE_LIST *list,
                                             MODEL_TRIANGLE_LIST *instance, void *context),
                                 void *context) {
    const MODELBASE_HANDLE_DATA *base = model->BaseData;
    for (int f = 0; f < base->FrameCount; f++) {
        const MODELBASE_FRAME *frame = &base->Frames[f];
        if (frame->ShapeCount == 0) continue;
        for (int m = 0; m < frame->MeshCount; m++) {
            const MODELBASE_MESH *mesh = &frame->Meshes[m];
            if (!mesh->UseShape) continue;
            MODEL_MESH *instanceMesh = &model->Frames[f].Meshes[m];
            for (int l = 0; l < mesh->TriangleListCount; l++) {
                MODEL_TRIANGLE_LIST *instance = &instanceMesh->TriangleLists[l];
                const int made = make(&mesh->TriangleLists[l], instance, context);
                if (made < 0) return -1;
                if (made == 0) continue;
                model->ShapeRefreshNeeded = 1;
                instance->Mesh->Frame->ShapeRefreshNeeded = 1;
            }
        }
    }
    return 0;
}

int MDL_Buffers_ReleaseBase(int baseHandle, const MODEL_BUFFER_KEYS *keys,
                            int (*releaseModel)(int modelHandle)) {
    // Returns -1 for an unknown base, and 0 without work when its buffers were never made.
    // Otherwise it frees the records, zeroes the start offsets, marks the base not ready, then
    // lets each finished model release its own part.
    MODELBASE_HANDLE_DATA *base = MDL_GetModelBaseData(baseHandle);
    if (!base) return -1;
    if (!base->VertexBuffersReady) return 0;
    MDL_Buffers_FreeAll(base, keys);
    for (int i = 0; i < base->TriangleListCount; i++) {
        base->TriangleLists[i].VertexStart = 0;
        base->TriangleLists[i].IndexStart = 0;
    }
    base->VertexBuffersReady = 0;
    int slot = 0;
    for (int model; (model = NextModelOf(base, &slot)) != -1; slot++)
        releaseModel(model);
    return 0;
}
