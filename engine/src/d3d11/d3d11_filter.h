// Graph filters and blends through the Direct3D 11 back end's filter shaders:
// the entry points the filter dispatch (filter/filter_hardware.cpp) calls.
#pragma once

#include "filter/graph_filter.h"

// 1 when the request can run through the back end's filter shaders; the
// request then runs there instead of on the processor.
int GraphFilter_D3D11_Serves(const FILTER_REQUEST *request, const FILTER_PARAM *param);
int GraphFilter_D3D11_Execute(FILTER_REQUEST *request, const FILTER_PARAM *param);
// Shader passes drawn since the start.
int GraphFilter_D3D11_PassCount(void);
// 1 when the device's adapter rasterizes on the processor (DXGI's software
// flag).
int GraphFilter_D3D11_SoftwareAdapter(void);
