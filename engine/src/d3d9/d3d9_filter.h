// Graph filters and blends through the Direct3D 9 back end's filter shaders.
#pragma once

#include "filter/graph_filter.h"

// Releases the shader objects the filters made; the next request makes them
// again from the filter archive (after a device re-creation, or at the end).
void GraphFilter_D3D9_ReleaseShaders(void);
