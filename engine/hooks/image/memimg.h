// Software images: the software-drawing benchmarks.
#pragma once
#include "../../src/image/memimg.h"
