// The Direct3D 11 model buffers: the vertex layouts as bytes read back from
// the device, the packing of lists into records, batch copies, the release,
// and the writer and work buffer they share.
#include "model_fixture.h"

#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_model_entry.h"
#include "gpu/d3d11_hooks.h"

#include <cmath>
#include <cstring>

namespace {

// Copies a device buffer into a staging buffer the processor can map and returns its first bytes;
// it returns an empty vector when the staging buffer can't be made or mapped, so callers assert
// the size before reading, and the staging buffer is released on both paths once made.
std::vector<uint8_t> ReadBuffer(ID3D11Buffer *buffer, UINT bytes) {
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer *staging = nullptr;
    std::vector<uint8_t> out;
    if (D3D11Device_CreateBuffer(&desc, nullptr, &staging) < 0) return out;
    D3D11DeviceContext_CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) >= 0)
        out.assign((const uint8_t *)mapped.pData, (const uint8_t *)mapped.pData + bytes);
    D3D11Buffer_Release(staging);
    return out;
}

// Reads a T at any byte offset through memcpy, so unaligned fields such as a float after a single
// bone byte can be read; the caller must keep offset plus sizeof(T) within the vector, which the
// tests ensure by asserting its size first.
template <typename T> T At(const std::vector<uint8_t> &bytes, size_t offset) {
    T value;
    std::memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

class D3D11BufferTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Every test here reads buffers back from the device, so the whole fixture is skipped
        // unless the engine runs with Direct3D 11.
        if (GraphicsApiKind != 2) GTEST_SKIP() << "the engine runs without Direct3D 11";
        MDL_SetHardwareOverride(nullptr); // the real back end
    }
};

// A quad (4 vertices, 2 triangles) of the given kind, with two UV sets and
// vertex colours; a normal map on the material gives the tangent layouts.
ModelDesc QuadDesc(int kind, int normalMap, int batchCopies = 1) {
    ModelDesc d;
    BuildFrame frame;
    // Three bones, so the palette {2, 0, 1} and the skin's bone indices i % 3 and (i + 1) % 3 all
    // stay in range.
    frame.boneCount = 3;
    frame.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}};
    // One normal for the frame, shared by all four vertices since BuildVertex.normal defaults to
    // 0; its z of -1, tangent x of 1 and binormal y of 1 are what the layout test reads back.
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
        // Bytes B=4, G=3, R=2, A=1, which the layout stores as R, G, B, A: bytes 2, 3, 4, 1, read
        // back as 0x01040302.
        v.specular = 0x01020304u;
        // Only set 0's u and set 1's v are non-zero, so each can be found at its own offset in the
        // stored layout.
        v.uv[0][0] = 0.25f * i;
        v.uv[1][1] = 0.5f;
        mesh.vertices.push_back(v);
    }
    BuildList list;
    list.vertexType = kind;
    list.vertices = {0, 1, 2, 3};
    list.indices = {0, 1, 2, 2, 1, 3};
    list.outline = {0, 2, 1};
    list.batchCopies = batchCopies;
    // The skin's bone values index this palette, not the frame's bones; the stored byte is the
    // palette entry times 3, so vertex 2, whose bones[0] is 2, stores 6.
    list.palette = {2, 0, 1};
    list.skin.resize(4);
    for (int i = 0; i < 4; i++) {
        list.skin[i].bones[0] = i % 3;
        list.skin[i].bones[1] = (i + 1) % 3;
        list.skin[i].weights[0] = 0.75f;
        list.skin[i].weights[1] = 0.25f;
        // Slot 5 falls in the second group of four, so an eight-bone vertex stores this bone at
        // boneOffset + 21 and its weight at boneOffset + 28, while four-bone vertices never see
        // it.
        if (kind == MODEL_VERTEX_SKIN8) {
            list.skin[i].bones[5] = 2;
            list.skin[i].weights[5] = 0.125f;
        }
    }
    mesh.lists.push_back(list);
    d.meshes.push_back(mesh);
    d.materials.resize(1);
    d.materials[0].useNormalMap = normalMap;
    // Instance batching is turned on only when copies are asked, so a list with batchCopies 1
    // keeps its own vertex kind.
    d.useInstanceBatching = batchCopies > 1;
    // The material's normal map names texture 0, so one texture must exist; with makeGraph 0 it
    // needs no image files.
    if (normalMap) {
        d.textures.resize(1); // the normal map the material names
        d.textures[0].makeGraph = 0;
    }
    return d;
}

// One row of the layout table: the vertex kind, whether tangents are stored, the expected stride
// in bytes, and where the first bone byte lies, or -1 for layouts without bones.
struct LayoutCase {
    const char *name;
    int kind, tangent;
    int stride;
    int boneOffset; // -1 none
};

class D3D11LayoutTest : public D3D11BufferTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(D3D11LayoutTest, VerticesReadBackInTheLayoutOfTheirKind) {
    const LayoutCase &c = GetParam();
    const ModelDesc desc = QuadDesc(c.kind, c.tangent);
    const int base = Build_ModelBase(desc);
    ASSERT_GE(base, 0);
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    // A list skinned on the processor is counted with the rigid records, so kind 3 is looked up
    // under kind 0.
    const int a = c.kind == MODEL_VERTEX_SKIN_CPU ? 0 : c.kind;
    ASSERT_EQ(b->VertexBufferListCount[a][c.tangent][2], 1);
    EXPECT_EQ(b->VertexBufferCount, 1);
    MODELBASE_VERTEXBUFFER *r = b->TriangleLists[0].VertexBuffer;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->VertexStride, c.stride);
    EXPECT_EQ(r->VertexCount, 4);
    // The outline indices follow the triangle indices in the same index buffer, so the outline
    // starts at index 6.
    EXPECT_EQ(r->IndexCount, 9) << "six triangle and three outline indices";
    EXPECT_EQ(b->TriangleLists[0].OutlineIndexStart, 6);
    const std::vector<uint8_t> v = ReadBuffer(r->Backend->VertexBuffer11, 4 * c.stride);
    ASSERT_EQ(v.size(), (size_t)4 * c.stride);
    for (int i = 0; i < 4; i++) {
        const size_t o = (size_t)i * c.stride;
        const VECTOR &p = desc.frames[0].positions[i];
        // Offsets in every layout: position at 0, normal at 12, diffuse at 24, specular at 28,
        // then each UV set as four floats (u, v, 1, 1) at 32 and 48, and tangent and binormal at
        // 64 and 76 when stored.
        EXPECT_EQ(At<float>(v, o + 0), p.x);
        EXPECT_EQ(At<float>(v, o + 4), p.y);
        EXPECT_EQ(At<float>(v, o + 8), p.z);
        EXPECT_EQ(At<float>(v, o + 20), -1.0f) << "normal z";
        // For vertex 1 the built value 0x28140A0A, bytes 10, 10, 20, 40, comes back as 0x280A0A14,
        // bytes 20, 10, 10, 40.
        EXPECT_EQ(At<uint32_t>(v, o + 24), 0x28000A14u | (uint32_t)(10 * i) << 16)
            << "diffuse B, G, R, A stored R, G, B, A";
        EXPECT_EQ(At<uint32_t>(v, o + 28), 0x01040302u);
        EXPECT_EQ(At<float>(v, o + 32), 0.25f * i);
        EXPECT_EQ(At<float>(v, o + 40), 1.0f);
        EXPECT_EQ(At<float>(v, o + 52), 0.5f) << "set 1 v";
        EXPECT_EQ(At<float>(v, o + 60), 1.0f);
        if (c.tangent) {
            EXPECT_EQ(At<float>(v, o + 64), 1.0f) << "tangent x";
            EXPECT_EQ(At<float>(v, o + 80), 1.0f) << "binormal y";
        }
        if (c.boneOffset >= 0) {
            const BuildSkin &s = desc.meshes[0].lists[0].skin[i];
            EXPECT_EQ(v[o + c.boneOffset], 3 * s.bones[0]) << "palette entry times 3";
            EXPECT_EQ(v[o + c.boneOffset + 1], 3 * s.bones[1]);
            EXPECT_EQ(At<float>(v, o + c.boneOffset + 4), 0.75f);
            EXPECT_EQ(At<float>(v, o + c.boneOffset + 8), 0.25f);
            if (c.kind == MODEL_VERTEX_SKIN8) {
                EXPECT_EQ(v[o + c.boneOffset + 21], 6) << "bone 5 of the second group";
                EXPECT_EQ(At<float>(v, o + c.boneOffset + 24 + 4), 0.125f);
            }
        }
    }
    // Nine 16-bit indices, 18 bytes: the list starts at vertex 0, so both the triangle and the
    // outline indices come back unchanged.
    const std::vector<uint8_t> idx = ReadBuffer(r->Backend->IndexBuffer11, 18);
    const uint16_t expected[9] = {0, 1, 2, 2, 1, 3, 0, 2, 1};
    ASSERT_EQ(idx.size(), 18u);
    EXPECT_EQ(std::memcmp(idx.data(), expected, 18), 0);
}

// Strides: 64 for rigid, 24 more for tangent and binormal, 20 more for one group of four bone
// bytes and four float weights, 40 more for two groups, and a list skinned on the processor stored
// as rigid; each name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, D3D11LayoutTest,
    ::testing::Values(LayoutCase{"Rigid", 0, 0, 64, -1}, LayoutCase{"RigidTangent", 0, 1, 88, -1},
                      LayoutCase{"FourBone", 1, 0, 84, 64}, LayoutCase{"FourBoneTangent", 1, 1, 108, 88},
                      LayoutCase{"EightBone", 2, 0, 104, 64}, LayoutCase{"EightBoneTangent", 2, 1, 128, 88},
                      LayoutCase{"CpuSkinnedAsRigid", 3, 0, 64, -1}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

TEST_F(D3D11BufferTest, BatchCopiesMoveBonesAndIndices) {
    // A rigid list of 4 vertices in 3 copies: stored as four-bone vertices,
    // copy c moved by bone c alone; indices raised by 4 per copy.
    const int base = Build_ModelBase(QuadDesc(MODEL_VERTEX_RIGID, 0, 3));
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    MODELBASE_VERTEXBUFFER *r = b->TriangleLists[0].VertexBuffer;
    ASSERT_NE(r, nullptr);
    // Four copies of 4 vertices would not fit this count unless copies are stored as one record:
    // 12 vertices, 27 indices (9 per copy), and the outline starting after all 18 triangle
    // indices.
    EXPECT_EQ(b->VertexBufferListCount[1][0][2], 1) << "kept with the four-bone lists";
    EXPECT_EQ(r->VertexCount, 12);
    EXPECT_EQ(r->IndexCount, 27);
    EXPECT_EQ(b->TriangleLists[0].OutlineIndexStart, 18);
    const std::vector<uint8_t> v = ReadBuffer(r->Backend->VertexBuffer11, 12 * 84);
    ASSERT_EQ(v.size(), 12u * 84);
    for (int c = 0; c < 3; c++) {
        // Vertex 4c is the first vertex of copy c; its first bone byte is c times 3, its second 0,
        // and its first weight 1, so the copy moves with bone c alone.
        EXPECT_EQ(v[(size_t)(4 * c) * 84 + 64], 3 * c) << "copy " << c;
        EXPECT_EQ(v[(size_t)(4 * c) * 84 + 65], 0);
        EXPECT_EQ(At<float>(v, (size_t)(4 * c) * 84 + 68), 1.0f);
    }
    const std::vector<uint8_t> idx = ReadBuffer(r->Backend->IndexBuffer11, 54);
    ASSERT_EQ(idx.size(), 54u);
    for (int c = 0; c < 3; c++) {
        // Copy c's triangle indices start at 6c and are raised by 4c; the outline of copy c starts
        // at 18 + 3c, and its second index, 2, becomes 2 + 4c.
        EXPECT_EQ(At<uint16_t>(idx, 2 * (6 * c)), 4 * c) << "first triangle index of copy " << c;
        EXPECT_EQ(At<uint16_t>(idx, 2 * (6 * c + 5)), 3 + 4 * c);
        EXPECT_EQ(At<uint16_t>(idx, 2 * (18 + 3 * c + 1)), 2 + 4 * c) << "outline copy " << c;
    }

    // A four-bone list with a palette of 3 in copy 2: entry 1 is stored as
    // 3 x (1 + 2 x 3) = 21.
    const int skinned = Build_ModelBase(QuadDesc(MODEL_VERTEX_SKIN4, 0, 3));
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(skinned, 0), 0);
    MODELBASE_VERTEXBUFFER *s = MDL_GetModelBaseData(skinned)->TriangleLists[0].VertexBuffer;
    // Twelve four-bone vertices of 84 bytes; vertex 9 is vertex 1 of copy 2, whose bones[0] is
    // palette entry 1.
    const std::vector<uint8_t> sv = ReadBuffer(s->Backend->VertexBuffer11, 12 * 84);
    ASSERT_EQ(sv.size(), 12u * 84);
    EXPECT_EQ(sv[(size_t)(8 + 1) * 84 + 64], 21);
}

TEST_F(D3D11BufferTest, ListsShareRecordsByLayoutAndReleaseFreesThem) {
    // Two rigid quads, one four-bone quad and a list without indices.
    ModelDesc d = QuadDesc(MODEL_VERTEX_RIGID, 0);
    // Meshes 0 and 2 are rigid and share one record, mesh 1 is four-bone and gets a second, and
    // mesh 3 is eight-bone with no indices at all.
    BuildMesh second = d.meshes[0];
    second.lists[0].vertexType = MODEL_VERTEX_SKIN4;
    BuildMesh third = d.meshes[0];
    BuildMesh empty = d.meshes[0];
    empty.lists[0].vertexType = MODEL_VERTEX_SKIN8;
    empty.lists[0].indices.clear();
    empty.lists[0].outline.clear();
    d.meshes.push_back(second);
    d.meshes.push_back(third);
    d.meshes.push_back(empty);
    // Counted before the base is built, so the last check proves that building, creating,
    // releasing and creating again leak nothing once both handles are deleted.
    const int allocs = Memory_GetAllocCount();
    const int base = Build_ModelBase(d);
    const int model = Build_Model(base, d);
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    EXPECT_EQ(b->VertexBuffersReady, 1);
    EXPECT_EQ(b->VertexBufferCount, 2);
    MODELBASE_TRIANGLE_LIST *lists = b->TriangleLists;
    EXPECT_EQ(lists[0].VertexBuffer, lists[2].VertexBuffer);
    // List 2 follows list 0 in the shared record: vertex 4 after its 4 vertices, index 9 after its
    // 9 indices, and its outline at 9 + 6 = 15.
    EXPECT_EQ(lists[2].VertexStart, 4);
    EXPECT_EQ(lists[2].IndexStart, 9);
    EXPECT_EQ(lists[2].OutlineIndexStart, 15);
    EXPECT_NE(lists[1].VertexBuffer, lists[0].VertexBuffer);
    EXPECT_EQ(lists[3].VertexBuffer, nullptr) << "a record that got no index is dropped";
    EXPECT_EQ(b->VertexBufferListCount[2][0][2], 0);
    const std::vector<uint8_t> idx = ReadBuffer(lists[2].VertexBuffer->Backend->IndexBuffer11, 36);
    ASSERT_EQ(idx.size(), 36u);
    // Byte 28 is index 14, list 2's sixth triangle index; it is 3, not 3 + 4, since VertexStart
    // supplies the offset at draw time.
    EXPECT_EQ(At<uint16_t>(idx, 2 * 9 + 10), 3) << "indices stay relative to the list's first vertex";

    MODELBASE_VERTEXBUFFER *before = lists[0].VertexBuffer;
    EXPECT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    EXPECT_EQ(lists[0].VertexBuffer, before) << "a second call changes nothing";

    // List release frees the skin vertex block and clears its pointer but leaves the done flag as
    // it was.
    lists[1].D3D11SkinDone = 1;
    lists[1].D3D11SkinVertices = DR_ALLOC(64);
    EXPECT_EQ(MDL_Hardware_ReleaseTriangleList(&lists[1]), 0);
    EXPECT_EQ(lists[1].D3D11SkinVertices, nullptr);
    EXPECT_EQ(lists[1].D3D11SkinDone, 1) << "the flag byte is no pointer";

    EXPECT_EQ(MDL_Hardware_ReleaseModelBaseVertexBuffers(base), 0);
    EXPECT_EQ(b->VertexBuffersReady, 0);
    EXPECT_EQ(b->VertexBufferCount, 0);
    // The base release clears every list's record and vertex start, but the outline start of list
    // 2 stays 15.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lists[i].VertexBuffer, nullptr);
        EXPECT_EQ(lists[i].VertexStart, 0);
    }
    EXPECT_EQ(lists[2].OutlineIndexStart, 15) << "kept";
    EXPECT_EQ(MDL_Hardware_ReleaseModelBaseVertexBuffers(base), 0) << "nothing left to release";
    // Each release takes only its own kind of handle and returns -1 for the other kind.
    EXPECT_EQ(MDL_Hardware_ReleaseModelVertexBuffers(model), 0);
    EXPECT_EQ(MDL_Hardware_ReleaseModelBaseVertexBuffers(model), -1) << "a Model handle is no base";
    EXPECT_EQ(MDL_Hardware_ReleaseModelVertexBuffers(base), -1);

    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0) << "made again from the lists' data";
    ASSERT_EQ(Handle_Delete(model), 0);
    ASSERT_EQ(Handle_Delete(base), 0);
    EXPECT_EQ(Memory_GetAllocCount(), allocs) << "records freed with the base";
}

TEST_F(D3D11BufferTest, LoadingBaseIsRefused) {
    const int base = Build_ModelBase(QuadDesc(MODEL_VERTEX_RIGID, 0));
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    // A base still counted as loading refuses both creation and release with -1.
    b->Header.ASyncLoadCount = 1;
    EXPECT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), -1);
    EXPECT_EQ(MDL_Hardware_ReleaseModelBaseVertexBuffers(base), -1);
    // Cleared again so the base is no longer seen as loading.
    b->Header.ASyncLoadCount = 0;
    EXPECT_EQ(b->VertexBuffersReady, 0);
}

// An index buffer the device refuses undoes the whole creation: the vertex
// buffer and the vertex image already made for its record go, and the next
// call starts anew.
TEST_F(D3D11BufferTest, AFailedBufferCreationFreesWhatItMade) {
    ModelDesc d = QuadDesc(MODEL_VERTEX_RIGID, 0);
    BuildMesh skinned = d.meshes[0];
    skinned.lists[0].vertexType = MODEL_VERTEX_SKIN4;
    d.meshes.push_back(skinned); // a second record, never reached
    const int allocs = Memory_GetAllocCount();
    const int base = Build_ModelBase(d);
    ASSERT_GE(base, 0);
    MODELBASE_HANDLE_DATA *b = MDL_GetModelBaseData(base);
    // Counts taken after building, so the checks below show that the failed creation gave back
    // every allocation and device object it made.
    const int built = Memory_GetAllocCount();
    const int objects = D3D11_LiveObjectCount();
    // The fault stays on only for this one call and is cleared before the next creation, which
    // must then succeed.
    D3D11_InjectFault(D3D11_FAULT_CREATE_INDEX_BUFFER, 1);
    EXPECT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), -1);
    D3D11_InjectFault(D3D11_FAULT_CREATE_INDEX_BUFFER, 0);
    EXPECT_EQ(Memory_GetAllocCount(), built) << "the vertex image and the records freed";
    EXPECT_EQ(D3D11_LiveObjectCount(), objects) << "the vertex buffer released";
    EXPECT_EQ(b->VertexBuffersReady, 0);
    EXPECT_EQ(b->VertexBufferCount, 0);
    EXPECT_EQ(b->TriangleLists[0].VertexBuffer, nullptr);
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0) << "made at the next try";
    EXPECT_NE(b->TriangleLists[0].VertexBuffer, nullptr);
    ASSERT_EQ(Handle_Delete(base), 0);
    EXPECT_EQ(Memory_GetAllocCount(), allocs);
}

TEST(D3D11ModelVertex, WriterStoresTheLayoutElements) {
    const float position[3] = {1, 2, 3}, normal[3] = {0, 1, 0}, uv[2] = {0.5f, 0.25f};
    // Bone bytes are stored times 3: 90 gives 270, which wraps to 14, while 2 gives 6 and 53 gives
    // 159.
    const uint8_t diffuse[4] = {10, 20, 30, 40}, specular[4] = {1, 2, 3, 4}, bones[4] = {90, 2, 0, 53};
    const float weights[4] = {0.5f, 0.5f, 0, 0};
    uint8_t vertex[128] = {};
    uint8_t *p = vertex;
    // Parameters run: position, normal, diffuse, specular, UV set 0, UV set 1, tangent, binormal,
    // then two groups of bones and weights; a null UV set is written as 0, 0, 1, 1, as the second
    // block below shows.
    MDL_D3D11_WriteVertex(&p, position, normal, diffuse, specular, nullptr, uv, nullptr, nullptr, bones,
                          weights, nullptr, nullptr);
    // One group of bones without tangents gives the four-bone size, 84 bytes.
    EXPECT_EQ(p - vertex, MDL_D3D11_GetVertexSize(0, MODEL_VERTEX_SKIN4));
    // Diffuse 10, 20, 30, 40 and specular 1, 2, 3, 4 are stored with the first and third bytes
    // swapped.
    const uint8_t colors[8] = {30, 20, 10, 40, 3, 2, 1, 4};
    EXPECT_EQ(std::memcmp(vertex + 24, colors, 8), 0);
    const float sets[8] = {0, 0, 1, 1, 0.5f, 0.25f, 1, 1};
    EXPECT_EQ(std::memcmp(vertex + 32, sets, 32), 0);
    const uint8_t stored[4] = {14, 6, 0, 159}; // 270 kept to 8 bits
    EXPECT_EQ(std::memcmp(vertex + 64, stored, 4), 0);

    // Each layout's stride is what the writer writes with its elements.
    const float t[3] = {1, 0, 0};
    // Kinds 1 and 2 get the first bone group and kind 2 the second too; kind 3 is written with no
    // bones, so its size must equal what GetVertexSize gives for it.
    for (int tangent = 0; tangent < 2; tangent++)
        for (int kind = 0; kind < 4; kind++) {
            p = vertex;
            const bool skin = kind == 1 || kind == 2;
            MDL_D3D11_WriteVertex(&p, position, normal, diffuse, specular, uv, uv, tangent ? t : nullptr,
                                  tangent ? t : nullptr, skin ? bones : nullptr, skin ? weights : nullptr,
                                  kind == 2 ? bones : nullptr, kind == 2 ? weights : nullptr);
            EXPECT_EQ(p - vertex, MDL_D3D11_GetVertexSize(tangent, kind)) << tangent << " " << kind;
        }
}

TEST(D3D11ModelVertex, WorkBufferGrowsBySpareAndNeverShrinks) {
    // Freed first so the test starts from no block whatever ran before.
    MDL_D3D11_FreeWorkBuffer();
    EXPECT_EQ(MDL_D3D11_EnsureWorkBuffer(0), 0);
    EXPECT_EQ(D3D11WorkBuffer, nullptr);
    EXPECT_EQ(MDL_D3D11_EnsureWorkBuffer(100), 0);
    EXPECT_EQ(D3D11WorkBufferSize, 16496) << "100 + 16384 rounded up to 16";
    void *block = D3D11WorkBuffer;
    // 16000 fits in the 16496 bytes held, so the block is kept; 16497, one byte more than held,
    // makes it grow.
    EXPECT_EQ(MDL_D3D11_EnsureWorkBuffer(16000), 0);
    EXPECT_EQ(D3D11WorkBuffer, block);
    EXPECT_EQ(MDL_D3D11_EnsureWorkBuffer(16497), 0);
    EXPECT_EQ(D3D11WorkBufferSize, 32896) << "16497 + 16384 rounded up to 16";
    EXPECT_EQ(MDL_D3D11_FreeWorkBuffer(), 0);
    EXPECT_EQ(D3D11WorkBufferSize, 0);
}

} // namespace

namespace {

TEST_F(D3D11BufferTest, ShapeMeshesGetInstanceBuffersOfTheirOwn) {
    // Frame 0 has shapes: its shape mesh has a rigid list and a list skinned
    // on the processor; a second mesh of the frame is not deformed.
    ModelDesc d = QuadDesc(MODEL_VERTEX_RIGID, 0);
    d.frames[0].shapeCount = 1;
    d.meshes[0].useShape = 1;
    BuildList cpu = d.meshes[0].lists[0];
    cpu.vertexType = MODEL_VERTEX_SKIN_CPU;
    d.meshes[0].lists.push_back(cpu);
    d.meshes.push_back(QuadDesc(MODEL_VERTEX_RIGID, 0).meshes[0]);
    // One shape vertex, moving mesh vertex 1 by (0, 0, 1).
    d.shapeMeshes.push_back({0, {{1, {0, 0, 1}, {0, 0, 0}}}});
    const int allocs = Memory_GetAllocCount();
    const int base = Build_ModelBase(d);
    const int model = Build_Model(base, d);
    MODEL_HANDLE_DATA *m = Data(model);
    // Instance buffers are only made once the base has its own buffers, so this call returns 0 and
    // makes nothing.
    EXPECT_EQ(MDL_Hardware_CreateInstanceVertexBuffers(model, 0), 0) << "no shared buffers yet: nothing made";
    auto data = [m](int list) { return (MDL_D3D11_INSTANCE_LIST *)m->TriangleLists[list].VertexData; };
    EXPECT_EQ(data(0)->VertexBuffer, nullptr);

    // Cleared so that the next check shows that creating the base's buffers sets it.
    m->ShapeRefreshNeeded = 0;
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    EXPECT_NE(data(0)->VertexBuffer, nullptr) << "made with the base's buffers";
    // The rigid list gets a device buffer and no positions array; the list skinned on the
    // processor gets positions and no device buffer.
    EXPECT_EQ(data(0)->Positions, nullptr);
    EXPECT_NE(data(1)->Positions, nullptr) << "a list skinned on the processor gets positions";
    EXPECT_EQ(data(1)->VertexBuffer, nullptr);
    EXPECT_EQ(data(2)->VertexBuffer, nullptr) << "a mesh without UseShape";
    EXPECT_EQ(m->ShapeRefreshNeeded, 1);
    EXPECT_EQ(m->Frames[0].ShapeRefreshNeeded, 1);

    ID3D11Buffer *first = data(0)->VertexBuffer;
    // A second call finds every buffer already made, so it keeps them and leaves the flag clear.
    m->ShapeRefreshNeeded = 0;
    EXPECT_EQ(MDL_Hardware_CreateInstanceVertexBuffers(model, 0), 0);
    EXPECT_EQ(data(0)->VertexBuffer, first);
    EXPECT_EQ(m->ShapeRefreshNeeded, 0) << "nothing new, no flag";

    // A model counted as loading is refused unless the second argument is 1.
    m->Header.ASyncLoadCount = 1;
    EXPECT_EQ(MDL_Hardware_CreateInstanceVertexBuffers(model, 0), -1) << "still loading";
    EXPECT_EQ(MDL_Hardware_CreateInstanceVertexBuffers(model, 1), 0) << "a loading thread may";
    m->Header.ASyncLoadCount = 0;

    // Releasing the base also releases the instance buffers and position arrays of its model.
    EXPECT_EQ(MDL_Hardware_ReleaseModelBaseVertexBuffers(base), 0);
    EXPECT_EQ(data(0)->VertexBuffer, nullptr) << "the base release takes its models' buffers";
    EXPECT_EQ(data(1)->Positions, nullptr);
    // Made again before deletion so that the allocation check also covers freeing instance buffers
    // through handle deletion.
    ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base, 0), 0);
    Handle_Delete(model);
    Handle_Delete(base);
    EXPECT_EQ(Memory_GetAllocCount(), allocs);
}

} // namespace

namespace {

class ShapeRefreshTest : public D3D11BufferTest {
protected:
    // Frame 0 with two shapes over a rigid list and a list skinned on the
    // processor of one mesh: shape 0 lifts vertex 1 by (0, 0, 1), shape 1
    // moves vertex 1 and vertex 2 by (0, 1, 0).
    void Make() {
        ModelDesc d = QuadDesc(MODEL_VERTEX_RIGID, 0);
        d.frames[0].shapeCount = 2;
        d.meshes[0].useShape = 1;
        BuildList cpu = d.meshes[0].lists[0];
        cpu.vertexType = MODEL_VERTEX_SKIN_CPU;
        d.meshes[0].lists.push_back(cpu);
        // Shape 0 moves vertex 1 by (0, 0, 1); shape 1 moves vertices 1 and 2 by (0, 1, 0).
        d.shapeMeshes.push_back({0, {{1, {0, 0, 1}, {0, 0, 0}}}, 0});
        d.shapeMeshes.push_back({0, {{1, {0, 1, 0}, {0, 0, 0}}, {2, {0, 1, 0}, {0, 0, 0}}}, 1});
        base_ = Build_ModelBase(d);
        model_ = Build_Model(base_, d);
        ASSERT_GE(model_, 0);
        ASSERT_EQ(MDL_Hardware_CreateVertexBuffers(base_, 0), 0);
        m_ = Data(model_);
        // Two animations attached, driving frame 0.
        m_->FrameAnimSlots = (MODEL_FRAME_ANIM_SLOT *)DR_CALLOC(sizeof(MODEL_FRAME_ANIM_SLOT) * 2);
        for (int k = 0; k < 2; k++) {
            states_[k].ShapeRates = rates_[k];
            m_->FrameAnimSlots[k] = {0, 0.5f, &states_[k]};
        }
    }
    void TearDown() override {
        if (m_) {
            DR_FREE(m_->FrameAnimSlots);
            m_->FrameAnimSlots = nullptr;
        }
        D3D11BufferTest::TearDown();
    }
    void Flag() {
        // Both flags are set, since a refresh with the frame flag alone does nothing.
        m_->ShapeRefreshNeeded = 1;
        m_->Frames[0].ShapeRefreshNeeded = 1;
    }
    // Positions of the four vertices in the instance buffer and array.
    std::vector<VECTOR> BufferPositions() {
        // List 0 is the rigid list; its device buffer is read at the 64-byte rigid stride, and an
        // empty vector comes back if the read fails.
        auto *data = (MDL_D3D11_INSTANCE_LIST *)m_->TriangleLists[0].VertexData;
        const std::vector<uint8_t> v = ReadBuffer(data->VertexBuffer, 4 * 64);
        std::vector<VECTOR> out;
        for (int i = 0; v.size() == 4 * 64 && i < 4; i++)
            out.push_back({At<float>(v, 64 * i), At<float>(v, 64 * i + 4), At<float>(v, 64 * i + 8)});
        return out;
    }
    std::vector<VECTOR> ArrayPositions() {
        // List 1 is the list skinned on the processor, whose instance positions live in a plain
        // array.
        auto *data = (MDL_D3D11_INSTANCE_LIST *)m_->TriangleLists[1].VertexData;
        return std::vector<VECTOR>(data->Positions, data->Positions + 4);
    }
    int base_ = -1, model_ = -1;
    MODEL_HANDLE_DATA *m_ = nullptr;
    MODEL_ANIM_FRAME_STATE states_[2];
    // Slot 0 gives shape 0 a rate of 0.4 and slot 1 gives it 0.2; both give shape 1 nothing.
    float rates_[2][2] = {{0.4f, 0}, {0.2f, 0}};
};

bool Near(const VECTOR &a, float x, float y, float z) {
    return std::fabs(a.x - x) < 1e-6f && std::fabs(a.y - y) < 1e-6f && std::fabs(a.z - z) < 1e-6f;
}

TEST_F(ShapeRefreshTest, ShapesBlendAtTheirRatesIntoTheInstanceVertices) {
    Make();
    // Shape 0: 0.1 own + 0.5 x 0.4 + 0.5 x 0.2 = 0.4; shape 1 at exactly 1e-7
    // scaled up by offsets of 1e6 is applied.
    m_->Frames[0].Shapes[0].Rate = 0.1f;
    for (int k = 0; k < 2; k++)
        m_->FrameAnimSlots[k].Active = 1;
    m_->Frames[0].Shapes[1].Rate = 1e-7f;
    MODELBASE_SHAPE *shape1 = m_->Frames[0].Shapes[1].BaseData;
    // With every offset of shape 1 at 1e6, its rate of 1e-7 adds 0.1 to y, moving vertex 1 to y
    // 0.1 and vertex 2 to y 1.1.
    for (uint32_t j = 0; j < shape1->Meshes[0].VertexCount; j++)
        shape1->Meshes[0].Vertices[j].Position.y = 1e6f;
    ASSERT_EQ(MDL_Hardware_RefreshShapeVertices(model_), 0);
    EXPECT_EQ(m_->ShapeRefreshNeeded, 0);
    EXPECT_EQ(m_->Frames[0].ShapeRefreshNeeded, 0);
    // The device buffer and the processor's positions array must both hold the same blended
    // positions.
    for (const std::vector<VECTOR> &p : {BufferPositions(), ArrayPositions()}) {
        ASSERT_EQ(p.size(), 4u);
        EXPECT_TRUE(Near(p[0], 0, 0, 0));
        EXPECT_TRUE(Near(p[1], 1, 0.1f, 0.4f)) << p[1].x << " " << p[1].y << " " << p[1].z;
        EXPECT_TRUE(Near(p[2], 0, 1.1f, 0)) << p[2].y;
        EXPECT_TRUE(Near(p[3], 1, 1, 0.5f));
    }

    // Unflagged: nothing happens, whatever changed.
    m_->Frames[0].Shapes[0].Rate = 5;
    m_->Frames[0].ShapeRefreshNeeded = 1;
    ASSERT_EQ(MDL_Hardware_RefreshShapeVertices(model_), 0);
    EXPECT_TRUE(Near(BufferPositions()[1], 1, 0.1f, 0.4f));
    EXPECT_EQ(m_->Frames[0].ShapeRefreshNeeded, 1) << "a frame flag alone is not looked at";
}

TEST_F(ShapeRefreshTest, RatesBelowTheFloorAndExcludedSlotsAddNothing) {
    Make();
    const struct {
        float own;
        int active;
        int exclude;
        float z;
    } cases[] = {{0.0f, 0, 0, 0},    {9e-8f, 0, 0, 0},   {-0.5f, 0, 0, 0},
                 {0.0f, 1, 1, 0.2f}, {0.0f, 1, 0, 0.3f}, {0.25f, 0, 0, 0.25f}};
    for (const auto &c : cases) {
        m_->Frames[0].Shapes[0].Rate = c.own;
        m_->Frames[0].Shapes[1].Rate = 0;
        for (int k = 0; k < 2; k++)
            m_->FrameAnimSlots[k].Active = (uint8_t)c.active;
        m_->AnimSlots[1].ExcludeFromShapes = (uint8_t)c.exclude;
        Flag();
        ASSERT_EQ(MDL_Hardware_RefreshShapeVertices(model_), 0);
        EXPECT_TRUE(Near(BufferPositions()[1], 1, 0, c.z)) << c.own << " " << BufferPositions()[1].z;
    }
    // Cleared so the rest of the test sees slot 1 included again.
    m_->AnimSlots[1].ExcludeFromShapes = 0;

    // Ignoring shapes resets the vertices to the base positions.
    m_->Frames[0].Shapes[0].Rate = 1;
    m_->IgnoreShapes = 1;
    Flag();
    ASSERT_EQ(MDL_Hardware_RefreshShapeVertices(model_), 0);
    EXPECT_TRUE(Near(BufferPositions()[1], 1, 0, 0));
    EXPECT_EQ(MDL_Hardware_RefreshShapeVertices(base_), -1) << "a ModelBase handle";
}

} // namespace
