// The Direct3D 9 model buffers and shaders: the vertex layouts read back from
// the device's buffers, batch copies, which lists get buffers without
// shaders, the shader keys' entries (every one made by the device), and the
// shader path taken by lists that have buffers.
#include "model_fixture.h"

#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_model_shader_table.h"
#include "d3d9/d3d9_model_entry.h"

#include <algorithm>
#include <cstring>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace model_d3d9_buffers_test {

namespace {

// Reads a T from any byte offset by copying, so unaligned floats and words in a vertex image are
// read without casting the pointer. The caller keeps offset + sizeof(T) within the vector, which
// the size assertions before each read establish.
template <typename T> T At(const std::vector<uint8_t> &bytes, size_t offset) {
    T value;
    std::memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

// Copies a list's vertex buffer back to the processor. The whole buffer is locked read-only
// (offset and size 0 lock all of it in Direct3D 9), and VertexCount * VertexStride bytes are
// taken, so a four-vertex quad of stride 96 gives 384 bytes.
std::vector<uint8_t> ReadVertices(const MODELBASE_VERTEXBUFFER *r) {
    std::vector<uint8_t> out;
    void *image = nullptr;
    IDirect3DVertexBuffer9 *b = r->Backend->VertexBuffer9;
    // A missing buffer, a failed lock or a null image all give an empty vector, which the callers'
    // size assertions then report.
    if (!b || FAILED(b->Lock(0, 0, &image, D3DLOCK_READONLY)) || !image) return out;
    out.assign((const uint8_t *)image, (const uint8_t *)image + (size_t)r->VertexCount * r->VertexStride);
    b->Unlock();
    return out;
}

// Works as ReadVertices does, on the index buffer, taking IndexCount 16-bit indices. An empty
// result means no buffer or no lock.
std::vector<uint16_t> ReadIndices(const MODELBASE_VERTEXBUFFER *r) {
    std::vector<uint16_t> out;
    void *image = nullptr;
    IDirect3DIndexBuffer9 *b = r->Backend->IndexBuffer9;
    if (!b || FAILED(b->Lock(0, 0, &image, D3DLOCK_READONLY)) || !image) return out;
    out.assign((const uint16_t *)image, (const uint16_t *)image + r->IndexCount);
    b->Unlock();
    return out;
}

// Keys are sums of digits. In the vertex key, 2 marks lit, 40 times the fog mode is the fog digit,
// 160 the tangent frame, 320 each skinning level and 7680 (40 * 192) the outline pass. The outline
// case traces as 7680 + 40 + 320: fog 1 and skinning 1 give entry (2 * 3 + 1) * 2 = 14, by the
// formula the device test below uses.
TEST(D3D9ModelShaderKeys, KeysChooseTheirEntries) {
    struct VertexCase {
        int key, entry;
        const char *what;
    } vertexCases[] = {
        {0, 0, "unlit rigid"},
        {2 + 40 * 3, 6, "lit (any light configuration), fog not compiled in"},
        {2 + 160 + 640, 6 + 4 + 1, "lit, tangent frame, eight bones"},
        {40 * (192 + 1) + 320, 12 + 2, "outline of a four-bone list, with fog"},
        {40 * 192 + 160, 12 + 1, "outline keeps the tangent digit"},
    };
    for (const VertexCase &c : vertexCases)
        EXPECT_EQ(D3D9_ModelVertexEntry(c.key), c.entry) << c.what;
    // Pixel keys add 1 for specular, 20 for a bump map and 40 for a specular map, then a material
    // type: 3840 per option for the plain type, 1920 for toon 1 and 2880 for toon 2, each with its
    // own digits, as the sweep in EveryModelShaderIsMadeByTheDevice builds them.
    struct PixelCase {
        int key, entry;
        const char *what;
    } pixelCases[] = {
        {0, 0, "plain, unlit"},
        {2 + 1, 20, "specular"},
        {3840 * 3 + 20, 5 + 3, "bump, third layer blend"},
        {1920 + 160 + 80 + 1, 40 + 16 + 2 + 1, "toon 1, ramp multiplied, specular ramp, specular"},
        {2880 + 640, 72 + 2, "toon 2 with an added sphere map"},
        {2880 + 320 + 40, 72 + 6 + 1, "toon 2, multiplied sphere, specular map"},
    };
    for (const PixelCase &c : pixelCases)
        EXPECT_EQ(D3D9_ModelPixelEntry(c.key), c.entry) << c.what;
    // D3D9_ModelSource counts vertex entries first and pixel entries after them, so
    // D3D9_MODEL_VS_COUNT + 74 is pixel entry 74, the toon-2 sphere case above. Its defines must
    // name both digits.
    char defines[256];
    ASSERT_NE(D3D9_ModelSource(D3D9_MODEL_VS_COUNT + 74, defines, sizeof defines), nullptr);
    EXPECT_NE(std::strstr(defines, "#define TOON 2\n"), nullptr) << defines;
    EXPECT_NE(std::strstr(defines, "#define SPHERE 2\n"), nullptr) << defines;
    // D3D9_MODEL_CODE_COUNT is one past the last index and gives nullptr.
    EXPECT_EQ(D3D9_ModelSource(D3D9_MODEL_CODE_COUNT, defines, sizeof defines), nullptr);
}

// Base fixture for the buffer tests: each test is skipped unless the engine runs on Direct3D 9
// (GraphicsApiKind 1), and the hardware override is set to nullptr first.
class D3D9BufferTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        if (GraphicsApiKind != 1) GTEST_SKIP() << "the engine runs without Direct3D 9";
        MDL_SetHardwareOverride(nullptr);
    }
};

// A quad of the given kind with two coordinate sets and vertex colours; a
// normal map on the material gives the tangent layouts.
ModelDesc QuadDesc(int kind, int normalMap, int batchCopies = 1) {
    ModelDesc d;
    BuildFrame frame;
    // Three bones, so the palette {2, 0, 1} below names only bones that exist.
    frame.boneCount = 3;
    frame.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
    MODELBASE_NORMAL n{};
    n.Normal = {0, 0, -1};
    n.Tangent = {1, 0, 0};
    n.Binormal = {0, 1, 0};
    frame.normals = {n};
    d.frames.push_back(frame);
    BuildMesh mesh;
    mesh.uvSets = 2;
    for (int i = 0; i < 4; i++) {
        BuildVertex v;
        v.position = i;
        v.diffuse = 0x28140A00u | (uint32_t)(10 * i); // bytes 10i, 10, 20, 40
        v.specular = 0x01020304u;
        v.uv[0][0] = 0.25f * i;
        v.uv[1][1] = 0.5f;
        mesh.vertices.push_back(v);
    }
    BuildList list;
    list.vertexType = kind;
    list.vertices = {0, 1, 2, 3};
    list.indices = {0, 1, 2, 2, 1, 3};
    // The outline indices are stored after the triangle indices in the same index buffer, where
    // the layout test reads them back from index 6.
    list.outline = {0, 2, 1};
    list.batchCopies = batchCopies;
    // A bone byte in a buffer is three times the skin's index into this palette, not the frame
    // bone it names. Vertex 1, with bones 1 and 2, stores 3 and 6.
    list.palette = {2, 0, 1};
    list.skin.resize(4);
    for (int i = 0; i < 4; i++) {
        list.skin[i].bones[0] = i % 3;
        list.skin[i].bones[1] = (i + 1) % 3;
        list.skin[i].weights[0] = 0.75f;
        list.skin[i].weights[1] = 0.25f;
        // Only eight-bone lists have a sixth slot. Bone 2 there stores 6, and its weight sits 20
        // bytes into the weights.
        if (kind == MODEL_VERTEX_SKIN8) {
            list.skin[i].bones[5] = 2;
            list.skin[i].weights[5] = 0.125f;
        }
    }
    mesh.lists.push_back(list);
    d.meshes.push_back(mesh);
    d.materials.resize(1);
    d.materials[0].useNormalMap = normalMap;
    // Batching is asked for only with more than one copy, so a default QuadDesc builds one plain
    // list.
    d.useInstanceBatching = batchCopies > 1;
    if (normalMap) {
        d.textures.resize(1); // the normal map the material names
        d.textures[0].makeGraph = 0;
    }
    return d;
}

// One expected vertex layout: the stride, the FVF the buffer reports (0 in every layout but the
// plain rigid one) and each element's byte offset within a vertex.
struct LayoutCase {
    const char *name;
    int kind, tangent;
    int stride;
    int bones, weights, tangentAt, normal, diffuse, sets; // -1: not in the layout
    uint32_t fvf;
};

class D3D9LayoutTest : public D3D9BufferTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(D3D9LayoutTest, VerticesReadBackInTheLayoutOfTheirKind) {
    const LayoutCase &c = GetParam();
    if (!GRAPHICS.UseShaders) GTEST_SKIP() << "without shaders the device offers no buffers here";
    const int base = Build_ModelBase(QuadDesc(c.kind, c.tangent));
    ASSERT_GE(base, 0);
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    EXPECT_EQ(b->VertexBuffersReady, 1);
    // VertexBufferListCount is indexed by kind, tangent flag and coordinate-set count.
    EXPECT_EQ(b->VertexBufferListCount[c.kind][c.tangent][2], 1) << "keyed by the mesh's two sets";
    const MODELBASE_VERTEXBUFFER *r = b->TriangleLists[0].VertexBuffer;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->VertexStride, c.stride);
    EXPECT_EQ(r->Backend->FVF, c.fvf);
    const std::vector<uint8_t> v = ReadVertices(r);
    // Guards every At read below, since without four full vertices the offsets would run past the
    // copy.
    ASSERT_EQ(v.size(), (size_t)4 * c.stride);
    for (int i = 0; i < 4; i++) {
        const size_t o = (size_t)i * c.stride;
        EXPECT_EQ(At<float>(v, o + 0), (float)(i % 2)) << c.name << " x of " << i;
        EXPECT_EQ(At<float>(v, o + 4), (float)(i / 2)) << c.name << " y of " << i;
        // normal + 8 is the z float of the normal, the -1 all four vertices share.
        EXPECT_EQ(At<float>(v, o + c.normal + 8), -1.0f) << c.name << " normal z";
        EXPECT_EQ(At<uint32_t>(v, o + c.diffuse), 0x28140A00u | (uint32_t)(10 * i))
            << c.name << " colour bytes kept";
        EXPECT_EQ(At<uint32_t>(v, o + c.diffuse + 4), 0x01020304u) << c.name << " specular";
        EXPECT_EQ(At<float>(v, o + c.sets), 0.25f * i) << c.name << " u of set 0";
        // Each set takes 16 bytes, so set 1's v is read at sets + 20.
        EXPECT_EQ(At<float>(v, o + c.sets + 8), 1.0f) << c.name << " set 0 padded with 1";
        EXPECT_EQ(At<float>(v, o + c.sets + 16 + 4), 0.5f) << c.name << " v of set 1";
        // Tangent and binormal take 16 bytes each: the tangent's x is at tangentAt and the
        // binormal's y at tangentAt + 16 + 4 - 4, the second float of the binormal.
        if (c.tangentAt >= 0) {
            EXPECT_EQ(At<float>(v, o + c.tangentAt), 1.0f) << c.name << " tangent x";
            EXPECT_EQ(At<float>(v, o + c.tangentAt + 16), 1.0f) << c.name << " binormal y";
        }
        if (c.bones >= 0) {
            // Each bone byte is three times its palette entry: the first row
            // of its matrix in the constants.
            EXPECT_EQ(v[o + c.bones], 3 * (i % 3)) << c.name << " bone 0 of " << i;
            EXPECT_EQ(v[o + c.bones + 1], 3 * ((i + 1) % 3)) << c.name << " bone 1 of " << i;
            EXPECT_EQ(At<float>(v, o + c.weights), 0.75f) << c.name;
            EXPECT_EQ(At<float>(v, o + c.weights + 4), 0.25f) << c.name;
            // Weights are 4-byte floats, so weight 5 is at weights + 20. Eight-bone layouts put
            // the weights at 20 rather than 16 because their bone indices take 8 bytes instead of
            // 4.
            if (c.kind == MODEL_VERTEX_SKIN8) {
                EXPECT_EQ(v[o + c.bones + 5], 6) << c.name << " bone 5";
                EXPECT_EQ(At<float>(v, o + c.weights + 20), 0.125f) << c.name << " weight 5";
            }
        }
    }
    const std::vector<uint16_t> indices = ReadIndices(r);
    // Six triangle indices, then the three outline indices. OutlineIndexStart counts the triangle
    // indices before them.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 0, 2, 1})) << "triangles, then the outline";
    EXPECT_EQ(b->TriangleLists[0].OutlineIndexStart, 6);
}

// In Direct3D 9's FVF bits, 0xD2 is position, normal, diffuse and specular; 2 << 8 is two
// coordinate sets; 2 << 16 and 2 << 18 make sets 0 and 1 four floats each.
constexpr uint32_t kTwoSetsFVF = 0xD2 | 2 << 8 | 2 << 16 | 2 << 18;

// Test names allow only letters, digits and underscores, so each case name's spaces become
// underscores: "four bones" runs as four_bones.
INSTANTIATE_TEST_SUITE_P(
    Layouts, D3D9LayoutTest,
    ::testing::Values(LayoutCase{"rigid", 0, 0, 96, -1, -1, -1, 12, 24, 32, kTwoSetsFVF},
                      LayoutCase{"rigid with tangents", 0, 1, 88, -1, -1, 12, 36, 48, 56, 0},
                      LayoutCase{"four bones", 1, 0, 84, 12, 16, -1, 32, 44, 52, 0},
                      LayoutCase{"four bones with tangents", 1, 1, 108, 12, 16, 32, 56, 68, 76, 0},
                      LayoutCase{"eight bones", 2, 0, 104, 12, 20, -1, 52, 64, 72, 0},
                      LayoutCase{"eight bones with tangents", 2, 1, 128, 12, 20, 52, 76, 88, 96, 0}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// Three batch copies put 12 vertices in the list, four for each copy. A rigid list is stored in
// the 84-byte four-bone layout, so each copy names its own matrix.
TEST_F(D3D9BufferTest, BatchCopiesMoveByTheirOwnMatrices) {
    if (!GRAPHICS.UseShaders) GTEST_SKIP() << "batched lists need the shaders";
    struct Case {
        int kind;
        const char *what;
    } cases[] = {{MODEL_VERTEX_RIGID, "rigid, stored with four bones"}, {MODEL_VERTEX_SKIN4, "four bones"}};
    for (const Case &c : cases) {
        const int base = Build_ModelBase(QuadDesc(c.kind, 0, 3));
        ASSERT_GE(base, 0);
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
        const MODELBASE_VERTEXBUFFER *r = MDL_GetModelBaseData(base)->TriangleLists[0].VertexBuffer;
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->VertexStride, 84) << c.what;
        const std::vector<uint8_t> v = ReadVertices(r);
        ASSERT_EQ(v.size(), (size_t)12 * 84) << c.what;
        for (int copy = 0; copy < 3; copy++)
            for (int i = 0; i < 4; i++) {
                const size_t o = (size_t)(4 * copy + i) * 84;
                // Copy c of a rigid list takes matrix c; a skinned copy its
                // own run of the palette (three bones a copy here).
                const int first = c.kind == MODEL_VERTEX_RIGID ? 3 * copy : 3 * (i % 3) + 9 * copy;
                EXPECT_EQ(v[o + 12], first) << c.what << " copy " << copy << " vertex " << i;
                EXPECT_EQ(At<float>(v, o + 16), c.kind == MODEL_VERTEX_RIGID ? 1.0f : 0.75f) << c.what;
                EXPECT_EQ(At<float>(v, o + 0), (float)(i % 2)) << c.what << " the copy's position";
            }
        const std::vector<uint16_t> indices = ReadIndices(r);
        // 27 = three copies of 6 triangle indices plus 3 outline indices. All the triangles come
        // first (0 to 17) and the outlines after them (18 to 26), each copy's indices raised by 4
        // per copy.
        ASSERT_EQ(indices.size(), 27u) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12),
                  (std::vector<uint16_t>{4, 5, 6, 6, 5, 7}))
            << c.what << ": the second copy's triangles";
        EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 24, indices.end()),
                  (std::vector<uint16_t>{8, 10, 9}))
            << c.what << ": the third copy's outline";
        // Bases are deleted between cases, so each case builds into an empty table.
        MDL_DeleteAllModelBases();
    }
}

TEST_F(D3D9BufferTest, WithoutShadersOnlyRigidListsWithoutTangentsGetBuffers) {
    if (!GRAPHICS.UseShaders) {
        // The fixed-function device here processes vertices in software:
        // nothing is made, and every list draws from system memory.
        const int base = Build_ModelBase(QuadDesc(MODEL_VERTEX_RIGID, 0));
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
        EXPECT_EQ(MDL_GetModelBaseData(base)->VertexBuffersReady, 0);
        EXPECT_EQ(MDL_GetModelBaseData(base)->TriangleLists[0].VertexBuffer, nullptr);
        return;
    }
    // One base with a list of each kind: rigid, rigid with tangents (a
    // second mesh with its own material), four bones, skinned on the processor.
    ModelDesc d = QuadDesc(MODEL_VERTEX_RIGID, 0);
    // The two skinned lists copy the rigid list, sharing its vertices and indices. Only their kind
    // differs.
    BuildList skinned = d.meshes[0].lists[0];
    skinned.vertexType = MODEL_VERTEX_SKIN4;
    BuildList cpu = skinned;
    cpu.vertexType = MODEL_VERTEX_SKIN_CPU;
    d.meshes[0].lists.push_back(skinned);
    d.meshes[0].lists.push_back(cpu);
    // The second mesh keeps one list and takes material 1, whose normal map gives that list the
    // tangent layout. It becomes list 3.
    BuildMesh bumped = d.meshes[0];
    bumped.lists.resize(1);
    bumped.material = 1;
    d.meshes.push_back(bumped);
    d.materials.resize(2);
    d.materials[1].useNormalMap = 1;
    d.textures.resize(1);
    d.textures[0].makeGraph = 0;
    const int base = Build_ModelBase(d);
    ASSERT_GE(base, 0);
    // Shaders are off only around the creation. The flag is set back before the assertion, so a
    // failing result cannot return early and leave it off for later tests.
    GRAPHICS.UseShaders = 0;
    const int result = MDL_Hardware_CreateVertexBuffers(base, 0);
    GRAPHICS.UseShaders = 1;
    ASSERT_EQ(result, 0);
    const MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    EXPECT_EQ(b->VertexBuffersReady, 1);
    EXPECT_NE(b->TriangleLists[0].VertexBuffer, nullptr) << "rigid";
    EXPECT_EQ(b->TriangleLists[1].VertexBuffer, nullptr) << "four bones";
    EXPECT_EQ(b->TriangleLists[2].VertexBuffer, nullptr) << "skinned on the processor: never";
    EXPECT_EQ(b->TriangleLists[3].VertexBuffer, nullptr) << "rigid with tangents";
    EXPECT_EQ(b->VertexBufferCount, 1) << "only the records that got buffers";
    // Releasing clears the ready flag, the count and the lists' pointers, so the next creation
    // starts from nothing.
    ASSERT_EQ(MDL_Hardware_ReleaseModelBaseVertexBuffers(base), 0);
    EXPECT_EQ(b->VertexBuffersReady, 0);
    EXPECT_EQ(b->VertexBufferCount, 0);
    EXPECT_EQ(b->TriangleLists[0].VertexBuffer, nullptr);
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0) << "made again, with shaders now";
    // With shaders, every kind gets a buffer except the processor-skinned list 2.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b->TriangleLists[i].VertexBuffer != nullptr, i != 2) << "list " << i;
}

TEST_F(D3D9BufferTest, EveryModelShaderIsMadeByTheDevice) {
    if (!GRAPHICS.UseShaders) {
        // Without shaders, setup of the empty keys returns 0.
        EXPECT_EQ(MDL_D3D9_ShaderSetup(0, 0, 0, 0), 0) << "no shaders: the fixed-function path";
        return;
    }
    // A key for every entry: the vertex entries by pass, skinning and
    // tangent digit, the pixel entries through the digits that choose them.
    for (int pass = 0; pass < 3; pass++)
        for (int skin = 0; skin < 3; skin++)
            for (int bump = 0; bump < 2; bump++) {
                // Worked: pass 2, skin 1, bump 1 gives 7680 + 320 + 160 = 8160 and entry (6 + 1) *
                // 2 + 1 = 15. The 18 combinations reach entries 0 to 17 in order.
                const int key = (pass == 1 ? 2 : 0) + (pass == 2 ? 7680 : 0) + 320 * skin + 160 * bump;
                ASSERT_EQ(D3D9_ModelVertexEntry(key), (pass * 3 + skin) * 2 + bump);
                // -1 fills the pixel key's place. Each call must return 1 for its entry's shader
                // to count as made.
                EXPECT_EQ(MDL_D3D9_ShaderSetup(key, 0, -1, 0), 1) << "vertex entry of key " << key;
            }
    std::vector<bool> seen(D3D9_MODEL_PS_COUNT);
    for (int spec = 0; spec < 2; spec++)
        for (int bump = 0; bump < 2; bump++)
            for (int specmap = 0; specmap < 2; specmap++)
                for (int type = 0; type < 3; type++)
                    for (int option = 0; option < 5; option++) {
                        // The digits of the entry test: the plain type takes 3840 per option, toon
                        // 1 its two bits at 160 and 80, toon 2 one of three at 320. That gives 2 *
                        // 2 * 2 * 3 * 5 = 120 keys.
                        int key = spec + 20 * bump + 40 * specmap;
                        if (type == 0) key += 3840 * option;
                        if (type == 1) key += 1920 + 160 * (option / 2 % 2) + 80 * (option % 2);
                        if (type == 2) key += 2880 + 320 * (option % 3);
                        const int entry = D3D9_ModelPixelEntry(key);
                        // Many keys share an entry, so each entry is set up only for the first key
                        // that reaches it.
                        if (seen[entry]) continue;
                        seen[entry] = true;
                        EXPECT_EQ(MDL_D3D9_ShaderSetup(-1, 0, key, 0), 1) << "pixel entry " << entry;
                    }
    // Counting the seen entries shows that the sweep reaches all D3D9_MODEL_PS_COUNT of them.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), D3D9_MODEL_PS_COUNT) << "every entry reached";
}

TEST_F(D3D9BufferTest, ListsWithBuffersDrawOnTheShadersWithoutAWorkArray) {
    SetLightEnable(1);
    for (int kind : {MODEL_VERTEX_RIGID, MODEL_VERTEX_SKIN4, MODEL_VERTEX_SKIN8}) {
        ModelDesc desc = QuadDesc(kind, 0);
        // No box culling, so the draw reaches the list whatever the camera sees.
        desc.frames[0].noBoxCulling = 1;
        const int base = Build_ModelBase(desc);
        ASSERT_GE(base, 0);
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
        const int model = Build_Model(base, desc);
        ASSERT_GE(model, 0);
        ASSERT_EQ(MDL_DrawInstance(Data(model)), 0);
        const MODELBASE_TRIANGLE_LIST &list = Data(model)->BaseData->TriangleLists[0];
        // D3D9WorkVertices is the processor-side array a list is drawn from. With buffers it must
        // stay null, and a model vertex shader must be left bound.
        if (GRAPHICS.UseShaders) {
            EXPECT_NE(list.VertexBuffer, nullptr) << kind;
            EXPECT_EQ(list.D3D9WorkVertices, nullptr) << kind << ": drawn from the buffers";
            EXPECT_NE(D3D9STATE.VertexShader, nullptr) << kind << ": a model vertex shader";
        } else {
            EXPECT_NE(list.D3D9WorkVertices, nullptr) << kind << ": drawn from system memory";
        }
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
    }
}

} // namespace

} // namespace model_d3d9_buffers_test
