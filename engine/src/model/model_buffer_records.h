// The static buffer records of a model base, shared by the Direct3D 9 and
// Direct3D 11 back ends: one list of records per key (layout kind, tangent
// frame, texture-coordinate slot), each record a vertex and an index buffer
// that several triangle lists share, and the placing of every list into the
// last record of its key. A back end says which key a list takes and how a
// record's own objects go.
#pragma once

#include "model/model_records.h"

struct MODEL_BUFFER_KEYS {
    // The layout kind a list is placed under, or -1 for a list that gets no
    // buffer.
    int (*Kind)(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list);
    // The texture-coordinate slot of a list's key.
    int (*UVSlot)(const MODELBASE_TRIANGLE_LIST *list);
    // Releases what the back end made for a record (buffers, staging
    // images); the record itself is freed by the caller.
    void (*Release)(MODELBASE_VERTEXBUFFER *record);
};

// A list's tangent-frame key: 1 when its material uses a normal map.
int MDL_Buffers_Tangent(const MODELBASE_TRIANGLE_LIST *list);
// How many copies of a list its record holds (instance batching).
int MDL_Buffers_Copies(const MODELBASE_HANDLE_DATA *base, const MODELBASE_TRIANGLE_LIST *list);
// Makes the records of a base anew and places every list with a kind in the
// last record of its key, starting a record where the list would reach a
// buffer's limits; a last record that received no index goes. 0, or -1 when
// memory ran out (no record is left then).
int MDL_Buffers_Place(MODELBASE_HANDLE_DATA *base, const MODEL_BUFFER_KEYS *keys);
// Takes one record out of its key's list [a][b][c], detaches its lists and
// frees it.
void MDL_Buffers_Remove(MODELBASE_HANDLE_DATA *base, int a, int b, int c, MODELBASE_VERTEXBUFFER *record,
                        const MODEL_BUFFER_KEYS *keys);
// Frees every record of a base; no list keeps a record.
void MDL_Buffers_FreeAll(MODELBASE_HANDLE_DATA *base, const MODEL_BUFFER_KEYS *keys);
// Calls 'call' for every model made from the base that is not loading.
void MDL_Buffers_ForEachModel(const MODELBASE_HANDLE_DATA *base, int (*call)(int modelHandle, int async),
                              int async);
// Calls 'make' for every triangle list of a model's shape meshes (frames with
// shapes, meshes that use them), with the model's own record of the list.
// 'make' answers 1 when it made the list's instance data (the model and the
// list's frame then refresh their shapes), 0 when there was nothing to make,
// -1 to stop with a failure, which is returned.
int MDL_Buffers_ForEachShapeList(MODEL_HANDLE_DATA *model,
                                 int (*make)(const MODELBASE_TRIANGLE_LIST *list,
                                             MODEL_TRIANGLE_LIST *instance, void *context),
                                 void *context);
// Releases the records of a base whose buffers are made, and through
// 'releaseModel' the buffers of every model made from it (before the device
// goes); 0, or -1 for a handle that is no model base.
int MDL_Buffers_ReleaseBase(int baseHandle, const MODEL_BUFFER_KEYS *keys,
                            int (*releaseModel)(int modelHandle));
