// Skinned models: 200 instances of a 5,000-triangle model whose vertices each
// follow four bones, drawn every frame with the bones blended by the model
// shaders (four-bone lists) and on the processor (lists skinned by the model
// code), beside the same geometry drawn with plain OpenGL instancing in a
// context of SDL2's own: one draw call, the bones of every instance in a
// storage buffer, skinned in its vertex shader. The engine runs on Direct3D
// 11; with DERAV_BENCH_D3D9=1 on Direct3D 9 instead (its shader path for the
// four-bone lists, its fixed-function path for the lists skinned on the
// processor), and the benchmarks of the other device are skipped.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DeRav.h"
#include "graphics/graphics.h"
#include "model_builder.h"

namespace {

// The engine and the OpenGL peer both draw 640 x 480.
constexpr int kWidth = 640, kHeight = 480;
constexpr int kInstances = 200;
// 51 x 51 = 2,601 vertices, few enough for 16-bit indices.
constexpr int kGrid = 50; // kGrid x kGrid quads: 5,000 triangles
constexpr int kBones = 4;
// 200 instances in rows of 20 give 10 rows.
constexpr int kColumns = 20;

// The model's vertices: a square of 1.0 in x and y, its columns following
// the four bones by their distance along x.
struct GRID_VERTEX {
    float x, y;
    int bone[4];
    float weight[4];
};

// Vertices row by row, x varying fastest, both coordinates in -0.5..0.5.
std::vector<GRID_VERTEX> GridVertices() {
    std::vector<GRID_VERTEX> out;
    for (int j = 0; j <= kGrid; j++)
        for (int i = 0; i <= kGrid; i++) {
            GRID_VERTEX v;
            v.x = (float)i / kGrid - 0.5f, v.y = (float)j / kGrid - 0.5f;
            float sum = 0;
            for (int b = 0; b < kBones; b++) {
                // Bone centres at x = -0.375, -0.125, 0.125 and 0.375; d is the distance in units
                // of the gap between them.
                const float centre = (b + 0.5f) / kBones - 0.5f;
                const float d = std::fabs(v.x - centre) * kBones;
                v.bone[b] = b;
                // At x = -0.375 the raw weights are 1, 0.2, 1/17 and 1/37, which normalise to
                // about 0.78, 0.16, 0.05 and 0.02.
                v.weight[b] = 1.0f / (1.0f + 4.0f * d * d);
                sum += v.weight[b];
            }
            // Dividing by the sum makes the four weights add up to 1, so the blended matrix is a
            // weighted average of the bone matrices.
            for (float &w : v.weight)
                w /= sum;
            out.push_back(v);
        }
    return out;
}

std::vector<uint16_t> GridIndices() {
    std::vector<uint16_t> out;
    for (int j = 0; j < kGrid; j++)
        for (int i = 0; i < kGrid; i++) {
            // a is a quad's top-left corner, b the next one along x, c the one a row further and d
            // diagonal from a.
            const uint16_t a = (uint16_t)(j * (kGrid + 1) + i), b = (uint16_t)(a + 1),
                           c = (uint16_t)(a + kGrid + 1), d = (uint16_t)(c + 1);
            // Two triangles per quad, a-c-b and b-c-d, sharing the b-c edge.
            out.insert(out.end(), {a, c, b, b, c, d});
        }
    return out;
}

// One frame with four bones and a single normal, one mesh with one list of the given vertex kind;
// every grid vertex gets its own position, list entry and skin entry, in the same order.
ModelDesc SkinnedGridDesc(int kind) {
    ModelDesc d;
    BuildFrame frame;
    frame.boneCount = kBones;
    frame.noBoxCulling = 1;
    MODELBASE_NORMAL n{};
    // Facing -z, towards the camera at z = -20.
    n.Normal = {0, 0, -1};
    frame.normals = {n};
    BuildMesh mesh;
    BuildList list;
    list.vertexType = kind;
    // The list's bone slots 0..3 name bones 0..3 directly.
    list.palette = {0, 1, 2, 3};
    list.maxBoneWeights = kBones;
    for (const GRID_VERTEX &g : GridVertices()) {
        frame.positions.push_back({g.x, g.y, 0});
        BuildVertex v;
        v.position = (int)frame.positions.size() - 1;
        mesh.vertices.push_back(v);
        list.vertices.push_back(v.position);
        BuildSkin skin;
        for (int b = 0; b < kBones; b++)
            skin.bones[b] = g.bone[b], skin.weights[b] = g.weight[b];
        list.skin.push_back(skin);
    }
    list.indices = GridIndices();
    mesh.lists.push_back(list);
    d.frames.push_back(frame);
    d.meshes.push_back(mesh);
    d.materials.push_back(BuildMaterial{});
    return d;
}

// Bone b of instance k in frame t: a bend about z that grows along the chain.
MATRIX_3X4_D BonePose(int k, int b, int t) {
    // A rotation about z by a around the point (pivot, 0); bone 0 gets a = 0 and stays still, bone
    // 3 bends up to 0.9 radians, and 0.1k puts each instance at a different phase.
    const double a = 0.3 * std::sin(0.05 * t + 0.1 * k) * b;
    const double c = std::cos(a), s = std::sin(a);
    const double pivot = (b + 0.5) / kBones - 0.5;
    // The translation pivot - c * pivot, -s * pivot is what keeps (pivot, 0) fixed once the
    // rotation below is set.
    MATRIX_3X4_D m = Build_Translation(pivot - c * pivot, -s * pivot, 0);
    m.m[0][0] = c, m.m[0][1] = -s;
    m.m[1][0] = s, m.m[1][1] = c;
    return m;
}

// Instance k's place: a 20 by 10 grid in front of the camera.
MATRIX_3X4_D InstancePlace(int k) {
    // Columns at x = (k % 20 - 9.5) * 1.2, from -11.4 to 11.4; rows at y = (k / 20 - 4.5) * 1.2,
    // from -5.4 to 5.4.
    return Build_Translation((k % kColumns - (kColumns - 1) / 2.0) * 1.2,
                             (k / kColumns - (kInstances / kColumns - 1) / 2.0) * 1.2, 0);
}

// first followed by second, in the compact form.
MATRIX_3X4_D Then(const MATRIX_3X4_D &first, const MATRIX_3X4_D &second) {
    // Computes second * first with each taken as a 4 x 4 whose bottom row is 0 0 0 1, so only the
    // translation column adds second's own translation.
    MATRIX_3X4_D r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = second.m[i][0] * first.m[0][j] + second.m[i][1] * first.m[1][j] +
                        second.m[i][2] * first.m[2][j] + (j == 3 ? second.m[i][3] : 0.0);
    return r;
}

// The share of pixels with any bit of rgbMask set; the black clear colour counts as uncovered.
double Covered(const uint32_t *pixels, uint32_t rgbMask) {
    size_t n = 0;
    for (size_t i = 0; i < (size_t)kWidth * kHeight; i++)
        n += (pixels[i] & rgbMask) != 0;
    return (double)n / ((double)kWidth * kHeight);
}

// The engine is started at most once per process and shared by all engine benchmarks; main ends it
// after the run.
bool g_engineStarted = false;

// The device the engine is asked to start on: 1 Direct3D 9, 2 Direct3D 11.
int WantedDevice() {
    const char *d3d9 = std::getenv("DERAV_BENCH_D3D9");
    // Only the exact value "1" selects Direct3D 9.
    return d3d9 && std::string(d3d9) == "1" ? 1 : 2;
}

bool StartEngine(benchmark::State &state, int device) {
    // The other device's benchmarks are skipped before anything is started.
    if (device != WantedDevice()) {
        state.SkipWithError(device == 1 ? "DERAV_BENCH_D3D9=1 runs the Direct3D 9 side"
                                        : "the run is on Direct3D 9");
        return false;
    }
    // Later calls do not restart the engine; they only report whether it runs on the wanted
    // device.
    if (g_engineStarted) return GraphicsApiKind == device;
    // Set before InitializeLibrary so they are in place while it runs; the third argument
    // overwrites any existing value.
    setenv("DERAV_PLATFORM_NO_VSYNC", "1", 1);
    if (device == 1) setenv("DERAV_PLATFORM_NO_D3D11", "1", 1);
    SetLogFileOutput(std::getenv("DERAV_BENCH_LOG") ? 1 : 0);
    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav model skinning benchmark");
    SetScreenMode(kWidth, kHeight, 32, 60);
    if (InitializeLibrary() != 0) {
        state.SkipWithError("the engine did not start");
        return false;
    }
    // Set before the device check so main still calls EndLibrary when the engine started on the
    // wrong device.
    g_engineStarted = true;
    if (GraphicsApiKind != device) {
        state.SkipWithError(device == 1 ? "the engine did not start on Direct3D 9"
                                        : "the engine did not start on Direct3D 11");
        return false;
    }
    if (device == 1 && !GRAPHICS.UseShaders) {
        state.SkipWithError("Direct3D 9 without shaders");
        return false;
    }
    return true;
}

// Sets camera, projection and light, builds one model base and 200 instances of it, draws one
// untimed frame, times frames, then reads the screen for the coverage counter and deletes every
// model and base so the next benchmark starts without them.
void EngineFrames(benchmark::State &state, int device, int kind) {
    if (!StartEngine(state, device)) return;
    SetDrawScreen(DX_SCREEN_BACK);
    SetCameraPositionAndTargetAndUpVec(VECTOR{0, 0, -20}, VECTOR{0, 0, 0}, VECTOR{0, 1, 0});
    // The same near plane, far plane and 60-degree field of view the OpenGL peer builds into its
    // matrix; the refresh must follow these assignments.
    GRAPHICS.ProjectionNear = 1;
    GRAPHICS.ProjectionFar = 100;
    GRAPHICS.ProjectionFov = 3.14159265358979 / 3;
    Graphics_Camera_RefreshProjectionMatrix();
    SetLightEnable(1);
    SetLightDirection(VECTOR{0.3f, -0.3f, 1.0f});
    const ModelDesc desc = SkinnedGridDesc(kind);
    const int base = Build_ModelBase(desc);
    if (base < 0 || MDL_Hardware_CreateVertexBuffers(base, 0) != 0) {
        state.SkipWithError("the model was refused");
        return;
    }
    std::vector<int> models;
    for (int k = 0; k < kInstances; k++) {
        const int model = Build_Model(base, desc);
        if (model < 0) {
            state.SkipWithError("an instance was refused");
            return;
        }
        MODEL_HANDLE_DATA *m = MDL_GetModelData(model);
        Build_SetMatrix(&m->Frames[0].LocalWorldMatrix, InstancePlace(k));
        models.push_back(model);
    }
    int t = 0;
    // Each frame clears, writes all four bone matrices of every instance, draws each instance,
    // flips and handles window messages; t drives the bend.
    auto frame = [&] {
        ClearDrawScreen(nullptr);
        for (int k = 0; k < kInstances; k++) {
            MODEL_HANDLE_DATA *m = MDL_GetModelData(models[k]);
            const MATRIX_3X4_D place = InstancePlace(k);
            for (int b = 0; b < kBones; b++) {
                // The bones in world space: the pose, then the instance's place.
                const MATRIX_3X4_D world = Then(BonePose(k, b, t), place);
                Build_SetMatrix(m->Frames[0].BoneMatrices[b], world);
            }
            MDL_DrawInstance(m);
        }
        FlipScreen();
        ProcessWindowMessages();
        t++;
    };
    // A warm-up frame outside the timed loop, so first-use costs are not counted.
    frame();
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        // Reading a pixel back waits for everything queued before it.
        benchmark::DoNotOptimize(GetPixel(kWidth / 2, kHeight / 2));
        frames++;
    }
    // kIsRate divides the frame count by the elapsed time, giving frames per second.
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    // Per frame: 200 instances of 5,000 triangles, 1,000,000 in all.
    state.counters["triangles"] = (double)kInstances * kGrid * kGrid * 2;
    // The share of the screen the models cover, to see that every side drew
    // the same scene.
    std::vector<uint32_t> screen((size_t)kWidth * kHeight);
    ReadDrawScreenPixels(0, 0, kWidth, kHeight, screen.data(), kWidth * 4);
    state.counters["covered"] = Covered(screen.data(), 0xFFFFFF);
    MDL_DeleteAllModels();
    MDL_DeleteAllModelBases();
}

void BM_EngineD3D11GpuSkinning(benchmark::State &state) {
    EngineFrames(state, 2, MODEL_VERTEX_SKIN4);
}

void BM_EngineD3D11CpuSkinning(benchmark::State &state) {
    EngineFrames(state, 2, MODEL_VERTEX_SKIN_CPU);
}

void BM_EngineD3D9ShaderSkinning(benchmark::State &state) {
    EngineFrames(state, 1, MODEL_VERTEX_SKIN4);
}

void BM_EngineD3D9CpuSkinning(benchmark::State &state) {
    EngineFrames(state, 1, MODEL_VERTEX_SKIN_CPU);
}

// ---- the peer ----

const char *const kPeerVS = R"(#version 430 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in uvec4 aBones;
layout(location = 2) in vec4 aWeights;
layout(std430, binding = 0) buffer Bones { vec4 Rows[]; };
uniform mat4 ViewProj;
uniform vec3 LightDir;
out vec3 vColor;
void main() {
    int first = gl_InstanceID * 4 * 3;
    mat3x4 m = mat3x4(0.0);
    for (int i = 0; i < 4; i++) {
        int r = first + int(aBones[i]) * 3;
        m += aWeights[i] * mat3x4(Rows[r], Rows[r + 1], Rows[r + 2]);
    }
    vec4 p = vec4(aPos, 0.0, 1.0);
    vec3 world = vec3(dot(m[0], p), dot(m[1], p), dot(m[2], p));
    vec3 n = normalize(vec3(m[0].z, m[1].z, m[2].z) * -1.0);
    vColor = vec3(max(dot(n, -LightDir), 0.0));
    gl_Position = ViewProj * vec4(world, 1.0);
}
)";

// Writes the lit grey computed per vertex, fully opaque.
const char *const kPeerFS = R"(#version 430 core
in vec3 vColor;
out vec4 Out0;
void main() { Out0 = vec4(vColor, 1.0); }
)";

// A compile failure is logged to stderr but the shader is still returned and linked.
GLuint Compile(GLenum stage, const char *text) {
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "peer shader: %s\n", log);
    }
    return s;
}

void BM_OpenGLInstancing(benchmark::State &state) {
    // A 4.3 core context is requested for the storage buffer and the version 430 shaders; the
    // window stays hidden.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window *window =
        SDL_CreateWindow("gl instancing", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    // Without a context the benchmark is skipped and what was created is undone.
    if (!context) {
        state.SkipWithError("no OpenGL 4.3 context");
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    // Interval 0 turns off waiting for vertical sync, as the engine's no-vsync setting does.
    SDL_GL_SetSwapInterval(0);
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, kPeerVS));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kPeerFS));
    glLinkProgram(program);
    glUseProgram(program);

    const std::vector<GRID_VERTEX> vertices = GridVertices();
    const std::vector<uint16_t> indices = GridIndices();
    // buffers[0] holds vertices, buffers[1] indices and buffers[2] the bone matrices.
    GLuint vao, buffers[3];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof(GRID_VERTEX)), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(GRID_VERTEX), (void *)offsetof(GRID_VERTEX, x));
    glEnableVertexAttribArray(1);
    // The integer variant keeps bone numbers as integers for the shader's uvec4 input.
    glVertexAttribIPointer(1, 4, GL_INT, sizeof(GRID_VERTEX), (void *)offsetof(GRID_VERTEX, bone));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GRID_VERTEX),
                          (void *)offsetof(GRID_VERTEX, weight));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    // 12 floats (three rows of four) per bone, 4 bones per instance: 9,600 floats, 38,400 bytes.
    std::vector<float> rows((size_t)kInstances * kBones * 12);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[2]);
    // Allocated empty here; filled whole each frame by glBufferSubData.
    glBufferData(GL_SHADER_STORAGE_BUFFER, (GLsizeiptr)(rows.size() * 4), nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[2]);

    // The engine's camera: at z = -20 looking along +z, 60 degrees high.
    const float f = 1.0f / std::tan(3.14159265f / 6), aspect = (float)kWidth / kHeight, zn = 1, zf = 100;
    // Column-major (uploaded untransposed): the view moves z by +20 and w = z + 20, so depth 1
    // maps to NDC -1 and depth 100 to +1; the grid plane z = 0 lands at (2020 - 200) / 1980, about
    // 0.92.
    const float viewProj[16] = {f / aspect,
                                0,
                                0,
                                0,
                                0,
                                f,
                                0,
                                0,
                                0,
                                0,
                                (zf + zn) / (zf - zn),
                                1,
                                0,
                                0,
                                20 * (zf + zn) / (zf - zn) - 2 * zf * zn / (zf - zn),
                                20};
    glUniformMatrix4fv(glGetUniformLocation(program, "ViewProj"), 1, GL_FALSE, viewProj);
    // The same light direction the engine is given.
    glUniform3f(glGetUniformLocation(program, "LightDir"), 0.3f, -0.3f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, kWidth, kHeight);
    int t = 0;
    auto frame = [&] {
        for (int k = 0; k < kInstances; k++) {
            const MATRIX_3X4_D place = InstancePlace(k);
            for (int b = 0; b < kBones; b++) {
                const MATRIX_3X4_D world = Then(BonePose(k, b, t), place);
                // Bone b of instance k starts at float (k * 4 + b) * 12, matching the shader's row
                // index instanceID * 12 + bone * 3.
                float *out = &rows[((size_t)k * kBones + b) * 12];
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 4; c++)
                        out[r * 4 + c] = (float)world.m[r][c];
            }
        }
        glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, (GLsizeiptr)(rows.size() * 4), rows.data());
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // One draw for all 200 instances; gl_InstanceID selects each one's bones.
        glDrawElementsInstanced(GL_TRIANGLES, (GLsizei)indices.size(), GL_UNSIGNED_SHORT, nullptr,
                                kInstances);
        SDL_GL_SwapWindow(window);
        t++;
    };
    frame();
    int64_t frames = 0;
    uint8_t pixel[4];
    for (auto _ : state) {
        frame();
        // Reading a pixel back waits for the frame's queued work, as GetPixel does on the engine
        // side.
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        benchmark::DoNotOptimize(pixel[0]);
        frames++;
    }
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["triangles"] = (double)kInstances * kGrid * kGrid * 2;
    std::vector<uint32_t> screen((size_t)kWidth * kHeight);
    // Read as RGBA bytes into 32-bit words; on a little-endian host the 0xFFFFFF mask keeps red,
    // green and blue and drops alpha, which the clear sets to 1.0 everywhere.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
    state.counters["covered"] = Covered(screen.data(), 0xFFFFFF);
    // Torn down in reverse order of creation, the context before its window.
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Time is the wall clock per frame (fps its inverse); CPU time is the main
// thread's: the model code, the skinning on the processor and the device's
// command work, not the rasteriser's threads.
BENCHMARK(BM_EngineD3D11GpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_EngineD3D11CpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_EngineD3D9ShaderSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_EngineD3D9CpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
// Same unit, real-time and iteration settings as the engine benchmarks, so their counters compare.
BENCHMARK(BM_OpenGLInstancing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace

// Written out instead of using BENCHMARK_MAIN so the engine can be ended once, after every
// benchmark has run.
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // One start-up and one shut-down of the engine for the whole run.
    if (g_engineStarted) EndLibrary();
    return 0;
}
