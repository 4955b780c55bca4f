// The filters' device work, dispatched by the drawing path: the Direct3D 9
// filter shaders for kind 1, the Direct3D 11 ones for kind 2; on every other
// kind (the software path) every request stays on the processor.
#include "filter/graph_filter.h"

#include "d3d11/d3d11_filter.h"
#include "d3d9/d3d9_filter.h"
#include "graphics/graphics.h"

int GRAPH_FILTER_SOFTWARE_ONLY = 0;

// Named apart from the other dispatch files' constants, which a batched
// build may put into the same unit.
namespace filter_hardware {
constexpr int kD3D9 = 1;
constexpr int kD3D11 = 2;
} // namespace filter_hardware

int GraphFilter_Hardware_Run(FILTER_REQUEST *request, const FILTER_PARAM *param, int *result) {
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
