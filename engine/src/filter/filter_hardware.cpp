// The filters' device work, dispatched by the drawing path: the Direct3D 9
// filter shaders for kind 1, the Direct3D 11 ones for kind 2; on every other
// kind (the software path) every request stays on the processor.
//
// An adapter that rasterizes on the processor (Windows' basic render driver,
// Mesa's llvmpipe under the stand-in) runs a filter pass as a pixel shader
// over every pixel, one processor doing the work of a graphics card: several
// times slower than the processor's own filter routines, which give the same
// bytes. There graph filters run on the processor, the graphs' textures read
// once and written once. Shadow maps, whose depths the processor routines do
// not take, still go through the shaders.
#include "filter/graph_filter.h"

#include "d3d11/d3d11_filter.h"
#include "d3d9/d3d9_filter.h"
#include "graphics/graphics.h"

int GRAPH_FILTER_SOFTWARE_ONLY = 0;
int GRAPH_FILTER_DEVICE_SHADERS = 0;

// Named apart from the other dispatch files' constants, which a batched
// build may put into the same unit.
namespace filter_hardware {
constexpr int kD3D9 = 1;
constexpr int kD3D11 = 2;

bool OnProcessor(const FILTER_REQUEST *request) {
    if (GRAPH_FILTER_DEVICE_SHADERS) return false;
    if (Graphics_GetShadowMapData(request->SourceHandle, 0) ||
        Graphics_GetShadowMapData(request->DestHandle, 0))
        return false;
    return GraphicsApiKind == kD3D11  ? GraphFilter_D3D11_SoftwareAdapter() != 0
           : GraphicsApiKind == kD3D9 ? GraphFilter_D3D9_SoftwareAdapter() != 0
                                      : false;
}
} // namespace filter_hardware

int GraphFilter_Hardware_Run(FILTER_REQUEST *request, const FILTER_PARAM *param, int *result) {
    if (filter_hardware::OnProcessor(request)) return 0;
    if (GraphicsApiKind == filter_hardware::kD3D11 && GraphFilter_D3D11_Serves(request, param)) {
        *result = GraphFilter_D3D11_Execute(request, param) < 0 ? -1 : 0;
        return 1;
    }
    if (GraphicsApiKind == filter_hardware::kD3D9 && GraphFilter_D3D9_Serves(request, param)) {
        *result = GraphFilter_D3D9_Execute(request, param) < 0 ? -1 : 0;
        return 1;
    }
    return 0;
}
