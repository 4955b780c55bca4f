// What tests may ask of the GL core under both Direct3D faces.
#pragma once

#include <cstdint>

// Makes the driver refuse, as out of memory (GL_OUT_OF_MEMORY), every texture,
// renderbuffer or buffer storage that would take the storage made since this
// call past 'bytes' (what is released meanwhile is not given back); a
// negative value ends the budget. Every create of the faces then fails as on a
// machine whose driver has no more memory.
void GpuCore_SetStorageBudget(int64_t bytes);
