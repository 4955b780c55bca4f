// The LZ decoder: its benchmark and fuzz target.
#pragma once
#include "../../src/codec/lz.h"
