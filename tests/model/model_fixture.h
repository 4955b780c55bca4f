// A running engine for the model tests (started once per suite on the
// hardware path the platform offers, so that the model module is up), and a
// back end that records what the model code hands it.
#pragma once

#include "DeRav.h"
#include "engine_child.h"
#include "model_builder.h"
#include "core/handle.h"
#include "core/memory.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// One back-end call: its name and the record or handle it was given.
struct HardwareCall {
    std::string name;
    const void *record;
    int handle;
};

class ModelTest : public ::testing::Test {
public:
    static constexpr int kWidth = 160, kHeight = 120;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/derav-model-XXXXXX";
        const char *dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        Dir() = dir;
        ASSERT_EQ(chdir(dir), 0);
        EngineTest_Setup("model test");
        SetScreenMode(kWidth, kHeight, 32, 0);
        // DERAV_TEST_D3D9=1 runs the suite on Direct3D 9 (without Direct3D 11
        // the engine's own fallback chooses it), =ff on Direct3D 9 without
        // shaders: the fixed-function pipeline alone.
        const std::string d3d9 = Direct3D9Run();
        if (!d3d9.empty()) {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
            if (d3d9 == "ff") D3D9_SetReportedShaderModel(1);
        }
        ASSERT_EQ(InitializeLibrary(), 0);
        if (!d3d9.empty()) {
            ASSERT_EQ(GraphicsApiKind, 1) << "the engine did not start on Direct3D 9";
            ASSERT_EQ(GRAPHICS.UseShaders, d3d9 == "ff" ? 0 : 1);
        }
    }

    static std::string Direct3D9Run() {
        const char *d3d9 = std::getenv("DERAV_TEST_D3D9");
        return d3d9 && (std::string(d3d9) == "1" || std::string(d3d9) == "ff") ? d3d9 : "";
    }

    static void TearDownTestSuite() {
        EndLibrary();
        D3D9_SetReportedShaderModel(0);
        std::system(("rm -rf '" + Dir() + "'").c_str());
    }

    static std::string &Dir() {
        static std::string dir;
        return dir;
    }

    static std::string LogText() { return EngineChild_LogText(Dir()); }

    static std::vector<HardwareCall> &Calls() {
        static std::vector<HardwareCall> calls;
        return calls;
    }

    static const MODEL_HARDWARE_FUNCTIONS *Recorder() {
        static const MODEL_HARDWARE_FUNCTIONS functions = {
            [](int h) { return Record("RefreshShapeVertices", nullptr, h); },
            [](MODEL_HANDLE_DATA *m) { return Record("BeginModelDraw", m, 0); },
            [](MODEL_MESH *mesh, int list) { return Record("DrawMesh", mesh, list); },
            []() { return Record("EndModelDraw", nullptr, 0); },
            [](int h, int async) { return Record("CreateVertexBuffers", nullptr, h + async * 0); },
            [](int h) { return Record("ReleaseModelBaseVertexBuffers", nullptr, h); },
            [](int h) { return Record("ReleaseModelVertexBuffers", nullptr, h); },
            [](MODELBASE_HANDLE_DATA *b) { return Record("TerminateModelBase", b, 0); },
            [](MODELBASE_TRIANGLE_LIST *l) { return Record("ReleaseTriangleList", l, 0); },
            []() { return Record("Terminate", nullptr, 0); },
            [](int h, int async) { return Record("CreateInstanceVertexBuffers", nullptr, h + async * 0); },
        };
        return &functions;
    }

    static int Record(const char *name, const void *record, int handle) {
        Calls().push_back({name, record, handle});
        return 0;
    }

    static int CountCalls(const std::string &name) {
        int n = 0;
        for (const HardwareCall &c : Calls())
            n += c.name == name;
        return n;
    }

    // The meshes handed to DrawMesh, in order, as indices in the model's Meshes.
    static std::vector<int> DrawnMeshes(const MODEL_HANDLE_DATA *model) {
        std::vector<int> drawn;
        for (const HardwareCall &c : Calls())
            if (c.name == "DrawMesh") drawn.push_back((int)((const MODEL_MESH *)c.record - model->Meshes));
        return drawn;
    }

    void SetUp() override {
        ASSERT_TRUE(MODELSYS.Initialised) << "the model module starts only with hardware graphics";
        Calls().clear();
        MDL_SetHardwareOverride(Recorder());
        MODELSYS.DrawListMode = 0;
    }

    void TearDown() override {
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
        MDL_SetHardwareOverride(nullptr);
    }

    static MODEL_HANDLE_DATA *Data(int model) { return MDL_GetModelData(model); }
};
