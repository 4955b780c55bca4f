// Where graph filters run is the adapter's choice alone: a fresh engine, in a
// process of its own that never sets the test switches of the filter path,
// runs filters and blends on the processor when its adapter rasterizes on the
// processor (Mesa's llvmpipe on these machines and in CI), and through the
// device's filter shaders on any other adapter. The adapter's own name, asked
// of the device face rather than of the engine, says which it is.
#include "engine_child.h"

#include "DeRav.h"
#include "d3d11/d3d11_filter.h"
#include "d3d9/d3d9_filter.h"
#include "graphics/graphics.h"
#include "win/d3d9.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace filter_adapter_child_test {

namespace {

// The renderer's name as the Direct3D 9 face reports the adapter.
std::string AdapterName() {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return "";
    D3DADAPTER_IDENTIFIER9 id;
    std::memset(&id, 0, sizeof id);
    const bool named = d3d->GetAdapterIdentifier(0, 0, &id) == D3D_OK;
    d3d->Release();
    return named ? id.Description : "";
}

int FilterShaderPasses() {
    return GraphicsApiKind == 2 ? GraphFilter_D3D11_PassCount() : GraphFilter_D3D9_PassCount();
}

int Picture(int width, int height, int seed) {
    BASEIMAGE image;
    if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
    uint32_t v = (uint32_t)seed;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            v = v * 1664525u + 1013904223u;
            ((uint32_t *)((uint8_t *)image.GraphData + (size_t)y * image.Pitch))[x] = v;
        }
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 0);
    ReleaseBaseImage(&image);
    return graph;
}

} // namespace

TEST(FilterAdapterChild, DISABLED_FiltersGoWhereTheAdapterSends) {
    ASSERT_TRUE(EngineChild_Prepare(64, 48));
    ASSERT_EQ(InitializeLibrary(), 0);
    const char *noD3D11 = std::getenv("DERAV_PLATFORM_NO_D3D11");
    ASSERT_EQ(GraphicsApiKind, noD3D11 && std::string(noD3D11) == "1" ? 1 : 2) << "the run's device path";
    ASSERT_TRUE(GRAPHICS.UseShaders) << "the device runs pixel shaders";
    const std::string adapter = AdapterName();
    const bool onProcessor =
        adapter.find("llvmpipe") != std::string::npos || adapter.find("softpipe") != std::string::npos;
    const int source = Picture(37, 23, 5), blend = Picture(37, 23, 9), dest = MakeScreen(37, 23, TRUE);
    ASSERT_GE(source, 0);
    ASSERT_GE(blend, 0);
    ASSERT_GE(dest, 0);
    const int before = FilterShaderPasses();
    EXPECT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_GAUSS, 16, 300), 0);
    EXPECT_EQ(ApplyGraphFilterToDest(source, dest, FILTER_HSB, 0, 40, 60, 30), 0);
    EXPECT_EQ(ApplyGraphBlend(source, blend, dest, 97, BLENDFILTER_OVERLAY), 0);
    const int passes = FilterShaderPasses() - before;
    if (onProcessor)
        EXPECT_EQ(passes, 0) << "the processor's adapter \"" << adapter << "\" drew filter passes";
    else
        EXPECT_GE(passes, 3) << "the adapter \"" << adapter << "\" left the filters to the processor";
    EXPECT_EQ(EndLibrary(), 0);
}

// The child starts on the path of this run: Direct3D 11, or Direct3D 9 in
// the run that takes Direct3D 11 away. The software renderer has no device
// filters to choose between.
TEST(FilterAdapter, AFreshEngineChoosesByTheAdapter) {
    const char *software = std::getenv("DERAV_TEST_SOFTWARE");
    if (software && std::string(software) == "1")
        GTEST_SKIP() << "the software renderer has no filter shaders";
    const char *d3d9 = std::getenv("DERAV_TEST_D3D9");
    const bool onD3D9 = d3d9 && std::string(d3d9) == "1";
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(EngineChild_Run("FilterAdapterChild.DISABLED_FiltersGoWhereTheAdapterSends",
                              {"DERAV_TEST_DIR=" + dir,
                               onD3D9 ? "DERAV_PLATFORM_NO_D3D11=1" : "DERAV_PLATFORM_NO_D3D11=0"}),
              0);
    EngineChild_RemoveDir(dir);
}

} // namespace filter_adapter_child_test
