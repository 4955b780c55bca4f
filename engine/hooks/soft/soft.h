// The software drawing calls: the software-drawing benchmarks.
#pragma once
#include "../../src/soft/soft.h"
