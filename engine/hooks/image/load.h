// Image loading: imginfo, the image benchmarks and fuzz target.
#pragma once
#include "../../src/image/load.h"
