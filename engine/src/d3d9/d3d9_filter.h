// Graph filters and blends through the Direct3D 9 back end's filter shaders:
// the entry points the filter dispatch (filter/filter_hardware.cpp) calls.
#pragma once

#include "filter/graph_filter.h"

// 1 when the request can run through the back end's filter shaders (the
// device runs shaders and the back end's filter archive holds the type's);
// the request then runs there instead of on the processor.
int GraphFilter_D3D9_Serves(const FILTER_REQUEST *request, const FILTER_PARAM *param);
int GraphFilter_D3D9_Execute(FILTER_REQUEST *request, const FILTER_PARAM *param);
// Shader passes drawn since the start.
int GraphFilter_D3D9_PassCount(void);
// 1 when the device's adapter rasterizes on the processor: it names itself
// as Windows' basic render driver (Microsoft's vendor number 0x1414, device
// 0x8C), as Direct3D 9 has no flag for it.
int GraphFilter_D3D9_SoftwareAdapter(void);
// Releases the shader objects the filters made; the next request makes them
// again from the filter archive (after a device re-creation, or at the end).
void GraphFilter_D3D9_ReleaseShaders(void);
