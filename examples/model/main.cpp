// A model made in code and animated: a square tube of three bones (every
// vertex on up to two of them, four-bone skinning on the shaders), striped
// by a texture made in memory, in a toon material with an outline, bending
// like a wave and turning about its long axis' middle. The engine has no
// model loader: the tube is built by the model builder of the tests, as a
// loader would build its records.
//
// Options: --frames N (default 120), --screenshot FILE.png (the last frame,
// read back from the draw screen).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeRav.h"
#include "../example_png.h"
#include "graphics/graphics.h"
#include "model_builder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kPi = 3.14159265358979323846;
constexpr double kScale = 70; // pixels per model unit at the screen's depth
constexpr int kRings = 5;     // rings of vertices at x = -2 .. 2

// The tube along x from -2 to 2, 0.8 across, its four sides with their own
// normals; ring r lies on bone 0 (left), 1 (middle) or 2 (right), the joint
// rings half on each neighbour.
ModelDesc TubeDesc() {
    ModelDesc d;
    BuildFrame frame;
    frame.boneCount = 3;
    frame.noBoxCulling = 1;
    BuildMesh mesh;
    mesh.uvSets = 1;
    mesh.cullMode = 1;
    BuildList list;
    list.vertexType = MODEL_VERTEX_SKIN4;
    list.palette = {0, 1, 2};
    static const float kSides[4][3] = {{0, 1, 0}, {0, 0, -1}, {0, -1, 0}, {0, 0, 1}};
    for (int side = 0; side < 4; side++) {
        const float *n = kSides[side];
        MODELBASE_NORMAL normal{};
        normal.Normal = {n[0], n[1], n[2]};
        frame.normals.push_back(normal);
        // The side's two edges: its normal turned a quarter each way about x.
        const float edge[2][2] = {{n[1] - n[2], n[2] + n[1]}, {n[1] + n[2], n[2] - n[1]}};
        const int first = (int)frame.positions.size();
        for (int r = 0; r < kRings; r++)
            for (int e = 0; e < 2; e++) {
                const float x = (float)(r - 2);
                frame.positions.push_back({x, 0.4f * edge[e][0], 0.4f * edge[e][1]});
                BuildVertex v;
                v.position = (int)frame.positions.size() - 1;
                v.normal = side;
                v.uv[0][0] = r / (float)(kRings - 1);
                v.uv[0][1] = (float)e;
                mesh.vertices.push_back(v);
                list.vertices.push_back(v.position);
                BuildSkin skin;
                const int bones[kRings][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}};
                skin.bones[0] = bones[r][0];
                skin.bones[1] = bones[r][1];
                skin.weights[0] = bones[r][0] == bones[r][1] ? 1.0f : 0.5f;
                skin.weights[1] = bones[r][0] == bones[r][1] ? 0.0f : 0.5f;
                list.skin.push_back(skin);
            }
        for (int r = 0; r + 1 < kRings; r++) {
            const uint16_t a = (uint16_t)(first + 2 * r), b = (uint16_t)(a + 1), c = (uint16_t)(a + 2),
                           e = (uint16_t)(a + 3);
            // Clockwise seen from outside: the first two edges' cross product
            // points along the side's normal.
            const VECTOR &pa = frame.positions[a], &pb = frame.positions[b], &pc = frame.positions[e];
            const float u[3] = {pb.x - pa.x, pb.y - pa.y, pb.z - pa.z},
                        w[3] = {pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
            const float cross[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                    u[0] * w[1] - u[1] * w[0]};
            const bool outward = cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2] > 0;
            if (outward)
                list.indices.insert(list.indices.end(), {a, b, e, a, e, c});
            else
                list.indices.insert(list.indices.end(), {a, e, b, a, c, e});
        }
    }
    list.outline = list.indices;
    mesh.lists.push_back(list);
    d.frames.push_back(frame);
    d.meshes.push_back(mesh);
    BuildMaterial material;
    material.type = 1;
    material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.4f;
    material.outlineWidth = 3; // world units: pixels at the screen's depth
    material.diffuseLayers = {MODEL_MATERIAL_LAYER{0, 0}};
    d.materials.push_back(material);
    BuildTexture stripes;
    stripes.colorFile = Build_BmpFile(16, 16, [](int x, int) { return (x / 2) % 2 ? 0xF0A040u : 0x4080E0u; });
    d.textures.push_back(stripes);
    return d;
}

// Rotation by `angle` about z around the point (px, 0, 0), then the whole
// model tilted toward the camera and turned about y by `spin`, scaled to
// pixels and moved to the screen's middle.
MATRIX_3X4_D Pose(double angle, double px, double spin) {
    const double c = std::cos(angle), s = std::sin(angle), cy = std::cos(spin), sy = std::sin(spin);
    // Bend: p' = R (p - pivot) + pivot.
    const double bend[3][4] = {{c, -s, 0, px - c * px}, {s, c, 0, -s * px}, {0, 0, 1, 0}};
    const double ct = std::cos(-0.4), st = std::sin(-0.4);
    const double turn[3][3] = {{cy, sy * st, sy * ct}, {0, ct, -st}, {-sy, cy * st, cy * ct}};
    const double move[3] = {kWidth / 2.0, kHeight / 2.0, 0};
    MATRIX_3X4_D m{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            double v = 0;
            for (int k = 0; k < 3; k++)
                v += turn[i][k] * bend[k][j];
            m.m[i][j] = kScale * v + (j == 3 ? move[i] : 0);
        }
    return m;
}

} // namespace

int main(int argc, char **argv) {
    int frames = 120;
    std::string screenshot;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--screenshot"))
            screenshot = argv[i + 1];
    }
    ChangeWindowMode(1);
    SetMainWindowText(u"DeRav model");
    SetScreenMode(kWidth, kHeight, 32, 0);
    if (InitializeLibrary() != 0) return 1;
    if (!MODELSYS.Initialised) {
        std::fprintf(stderr, "model: models need hardware graphics\n");
        EndLibrary();
        return 1;
    }
    const ModelDesc desc = TubeDesc();
    const int base = Build_ModelBase(desc);
    const int model =
        base >= 0 && MDL_Hardware_CreateVertexBuffers(base, 0) == 0 ? Build_Model(base, desc) : -1;
    if (model < 0) {
        std::fprintf(stderr, "model: the model could not be made\n");
        EndLibrary();
        return 1;
    }
    MODEL_HANDLE_DATA *data = MDL_GetModelData(model);
    // The frame stands where the bones put the tube: the outline's width is
    // worked out there.
    Build_SetMatrix(&data->Frames[0].LocalWorldMatrix, Build_Translation(kWidth / 2.0, kHeight / 2.0, 0));
    SetDrawScreen(DX_SCREEN_BACK);
    SetBackgroundColor(40, 48, 64);
    SetLightDirection(VECTOR{0.5f, -0.5f, 1.0f});
    SetGlobalAmbientLight(COLOR_F{0.5f, 0.5f, 0.5f, 1.0f});
    int result = 0;
    for (int frame = 0; frame < frames; frame++) {
        if (ProcessWindowMessages() != 0) break;
        const double t = frame / 60.0, wave = 0.5 * std::sin(2 * kPi * t),
                     spin = 0.6 * std::sin(kPi * t * 0.5);
        void **bones = data->Frames[0].BoneMatrices;
        Build_SetMatrix(bones[0], Pose(-wave, -1, spin));
        Build_SetMatrix(bones[1], Pose(0, 0, spin));
        Build_SetMatrix(bones[2], Pose(wave, 1, spin));
        ClearDrawScreen(nullptr);
        MDL_DrawInstance(data);
        if (frame == frames - 1 && !screenshot.empty() &&
            !Example_WriteScreenshot(screenshot, kWidth, kHeight)) {
            std::fprintf(stderr, "model: could not write %s\n", screenshot.c_str());
            result = 1;
        }
        FlipScreen();
    }
    EndLibrary();
    return result;
}
