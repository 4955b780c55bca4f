// The Direct3D 9 filter shaders' pass count: the filter benchmark checks that
// the shader path ran.
#pragma once
#include "../../src/d3d9/d3d9_filter.h"
