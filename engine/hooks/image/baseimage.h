// Pixel formats and conversion: imginfo, the image benchmarks and fuzz target.
#pragma once
#include "../../src/image/baseimage.h"
