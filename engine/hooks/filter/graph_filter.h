// The graph filters' switch between the shader path and the processor: the
// filter benchmark times both in one run.
#pragma once
#include "../../src/filter/graph_filter.h"
