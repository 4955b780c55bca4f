// Where the log goes: benchmarks and fuzz targets keep it off the disk.
#pragma once
#include "../../src/core/log.h"
