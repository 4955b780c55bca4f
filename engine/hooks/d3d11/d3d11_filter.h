// The Direct3D 11 filter shaders' pass count: the filter benchmark checks that
// the shader path ran.
#pragma once
#include "../../src/d3d11/d3d11_filter.h"
