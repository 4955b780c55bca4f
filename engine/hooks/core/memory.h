// The engine allocator, for buffers handed to engine calls that free them.
#pragma once
#include "../../src/core/memory.h"
