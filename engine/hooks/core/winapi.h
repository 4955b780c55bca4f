// The Windows-call table the network fuzz target starts.
#pragma once
#include "../../src/core/winapi.h"
