// The graph filters' path switches: the filter benchmark.
#pragma once
#include "../../src/filter/graph_filter.h"
