// Vertex declarations of the model layouts and vertex types, and the
// constant table a shader's byte code may carry.
#include "d3d9_fixture.h"

#include <cstring>
#include <vector>

#include "d3d9/d3d9_declaration.h"
#include "d3d9/d3d9_user_shader.h"

namespace {

// Each case gives the skin, tangent and texture-set arguments and the element count before the end
// element; from the cases, every set adds one FLOAT4 TEXCOORD of 16 bytes. For skin 1 with 8 sets,
// 6 base elements plus 8 give 14, and the last set lies at 52 + 7 * 16.
TEST(Direct3D9Declarations, ModelLayoutsPutTheirTextureSetsAfterTheBaseElements) {
    struct Case {
        int skin, tangent, sets;
        int elements;        // before the end element
        uint16_t lastOffset; // of the last element
        BYTE lastUsage, lastIndex, lastType;
    } cases[] = {
        {0, 0, 0, 4, 28, D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR},
        {0, 0, 1, 5, 32, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT4},
        {1, 0, 8, 14, 52 + 7 * 16, D3DDECLUSAGE_TEXCOORD, 7, D3DDECLTYPE_FLOAT4},
        {2, 0, 2, 10, 72 + 16, D3DDECLUSAGE_TEXCOORD, 1, D3DDECLTYPE_FLOAT4},
        {0, 1, 0, 6, 52, D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR},
        {1, 1, 3, 11, 76 + 2 * 16, D3DDECLUSAGE_TEXCOORD, 2, D3DDECLTYPE_FLOAT4},
        {2, 1, 8, 18, 96 + 7 * 16, D3DDECLUSAGE_TEXCOORD, 7, D3DDECLTYPE_FLOAT4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "skin " << c.skin << " tangent " << c.tangent << " sets " << c.sets);
        D3DVERTEXELEMENT9 e[D3D9_DECLARATION_MAX_ELEMENTS];
        // Filling with a non-zero pattern means the end element and offsets can only pass if the
        // call really writes them.
        std::memset(e, 0x55, sizeof e);
        ASSERT_EQ(Graphics_D3D9_ModelDeclarationElements(c.skin, c.tangent, c.sets, e), c.elements);
        const D3DVERTEXELEMENT9 &last = e[c.elements - 1];
        EXPECT_EQ(last.Offset, c.lastOffset);
        EXPECT_EQ(last.Usage, c.lastUsage);
        EXPECT_EQ(last.UsageIndex, c.lastIndex);
        EXPECT_EQ(last.Type, c.lastType);
        // The end element is the D3DDECL_END form: stream 0xFF with type UNUSED.
        EXPECT_EQ(e[c.elements].Stream, 0xFF) << "the list ends";
        EXPECT_EQ(e[c.elements].Type, D3DDECLTYPE_UNUSED);
        // Every element lies on stream 0, after the one before it.
        for (int i = 0; i < c.elements; i++) {
            EXPECT_EQ(e[i].Stream, 0);
            EXPECT_EQ(e[i].Method, D3DDECLMETHOD_DEFAULT);
            if (i > 0) {
                EXPECT_GT(e[i].Offset, e[i - 1].Offset) << i;
            }
        }
    }
    D3DVERTEXELEMENT9 e[D3D9_DECLARATION_MAX_ELEMENTS];
    // A skin value of 3 and nine texture sets are both refused with -1 rather than giving a
    // partial list.
    EXPECT_EQ(Graphics_D3D9_ModelDeclarationElements(3, 0, 0, e), -1);
    EXPECT_EQ(Graphics_D3D9_ModelDeclarationElements(0, 0, 9, e), -1);
}

// Each case checks one element of a vertex type's layout by slot; slot 10 carries a second
// POSITION at usage index 1, and slot 11 lies past the last one.
TEST(Direct3D9Declarations, VertexTypesMatchTheirLayouts) {
    struct Case {
        int slot, elements;
        int at; // an element to look at
        uint16_t offset;
        BYTE usage, index, type;
    } cases[] = {
        // The 2D types give their position as four floats of POSITION.
        {0, 3, 0, 0, D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT4},
        {0, 3, 2, 20, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2},
        {1, 2, 1, 16, D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR},
        {4, 5, 4, 32, D3DDECLUSAGE_TEXCOORD, 1, D3DDECLTYPE_FLOAT2},
        {5, 2, 1, 12, D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR},
        {6, 3, 2, 16, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLTYPE_FLOAT2},
        {9, 6, 3, 28, D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR},
        {10, 9, 1, 12, D3DDECLUSAGE_POSITION, 1, D3DDECLTYPE_FLOAT4},
        {10, 9, 8, 80, D3DDECLUSAGE_TEXCOORD, 1, D3DDECLTYPE_FLOAT2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " element " << c.at);
        D3DVERTEXELEMENT9 e[D3D9_DECLARATION_MAX_ELEMENTS];
        ASSERT_EQ(Graphics_D3D9_TypeDeclarationElements(c.slot, e), c.elements);
        EXPECT_EQ(e[c.at].Offset, c.offset);
        EXPECT_EQ(e[c.at].Usage, c.usage);
        EXPECT_EQ(e[c.at].UsageIndex, c.index);
        EXPECT_EQ(e[c.at].Type, c.type);
        EXPECT_EQ(e[c.elements].Stream, 0xFF);
    }
    D3DVERTEXELEMENT9 e[D3D9_DECLARATION_MAX_ELEMENTS];
    EXPECT_EQ(Graphics_D3D9_TypeDeclarationElements(11, e), -1);
}

using Direct3D9DeclarationObjects = D3D9DeviceFixture;

// The live object count from the fixture shows whether making and releasing the declarations
// leaves any device object behind.
TEST_F(Direct3D9DeclarationObjects, AllAreMadeOnTheDeviceAndReleasedWithoutLeaving) {
    const int before = D3D9_LiveObjectCount();
    ASSERT_EQ(Graphics_D3D9_VertexDeclaration_CreateAll(), 0);
    int made = 0;
    for (IDirect3DVertexDeclaration9 *d : D3D9DECL.Model)
        made += d != nullptr;
    for (IDirect3DVertexDeclaration9 *d : D3D9DECL.Type)
        made += d != nullptr;
    EXPECT_EQ(made, D3D9_MODEL_DECLARATIONS + D3D9_TYPE_DECLARATIONS);
    // The device reads them back element by element.
    D3DVERTEXELEMENT9 read[D3D9_DECLARATION_MAX_ELEMENTS];
    UINT count = D3D9_DECLARATION_MAX_ELEMENTS;
    // With nine set counts per row, index (2 + 3) * 9 + 8 is the layout that the earlier table
    // gives 18 elements: skin 2, tangent 1, 8 sets.
    ASSERT_EQ(D3D9DECL.Model[(2 + 3) * 9 + 8]->GetDeclaration(read, &count), D3D_OK);
    EXPECT_EQ(count, 19u) << "18 elements and the end";
    // Making them again replaces the old ones instead of adding to them.
    ASSERT_EQ(Graphics_D3D9_VertexDeclaration_CreateAll(), 0);
    // A second CreateAll must release the first set, so the count grows only by one full set over
    // the starting count.
    EXPECT_EQ(D3D9_LiveObjectCount(), before + made);
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexDeclaration(D3D9DECL.Type[D3D9_DECL_VERTEX2D]), 0);
    EXPECT_EQ(D3D9STATE.VertexDeclaration, D3D9DECL.Type[D3D9_DECL_VERTEX2D]);
    // Setting a declaration clears the cached FVF, so the two ways of describing vertices are
    // never both recorded.
    EXPECT_EQ(D3D9STATE.FVF, 0u);
    ASSERT_EQ(Graphics_D3D9_VertexDeclaration_ReleaseAll(), 0);
    // ReleaseAll also clears the state cache's pointer, so a later draw cannot bind a released
    // object.
    EXPECT_EQ(D3D9STATE.VertexDeclaration, nullptr) << "a released declaration does not stay set";
    EXPECT_EQ(D3D9_LiveObjectCount(), before);
}

// Byte code with a version token, a comment of commentTokens tokens and the
// constant table header in it (count at byte 24, entry offset at byte 28).
std::vector<uint8_t> Code(int commentTokens, uint32_t count, uint32_t offset, size_t size) {
    std::vector<uint8_t> code(size, 0);
    auto put = [&](size_t at, uint32_t value) {
        // Writes stop at the end of the buffer, so the 31-byte case keeps a truncated header
        // instead of writing past it.
        for (int i = 0; i < 4 && at + i < code.size(); i++)
            code[at + i] = (uint8_t)(value >> (8 * i));
    };
    put(0, 0xFFFF0200);
    // The comment token keeps 0xFFFE in the low word and its length in tokens in the high word.
    put(4, 0xFFFEu | (uint32_t)commentTokens << 16);
    put(8, 0x42415443); // CTAB
    // The table's own size sits at byte 12, and offsets inside it count from there, so offset 28
    // points at byte 40.
    put(12, 28);
    put(24, count);
    put(28, offset);
    return code;
}

// An 18-token comment is 72 bytes, so three entries (40 to 100) overrun it, as does offset 40
// (entries at 52 to 92). A 31-byte buffer ends before the 4-byte offset field at byte 28 is
// complete.
TEST(Direct3D9ShaderConstantTable, IsTakenOnlyWhenItLiesInsideTheCommentAndTheCode) {
    // Two entries of 20 bytes at 12 + 28 = 40 end at 80: a comment of 18
    // tokens (bytes 8 to 80) holds them.
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        int found, count;
    } cases[] = {
        {"a table inside its comment", Code(18, 2, 28, 96), 1, 2},
        {"an empty table", Code(18, 0, 28, 96), 1, 0},
        {"one entry too many for the comment", Code(18, 3, 28, 96), 0, 0},
        {"entries past the comment", Code(18, 2, 40, 96), 0, 0},
        {"a comment longer than the code", Code(0x7FFF, 2, 28, 76), 0, 0},
        {"a count that wraps", Code(0x7FFF, 0xFFFFFFFF, 28, 200), 0, 0},
        {"an offset that wraps", Code(0x7FFF, 1, 0xFFFFFFF0, 200), 0, 0},
        {"code shorter than the header", Code(18, 0, 28, 31), 0, 0},
    };
    for (const Case &c : cases) {
        // Both outputs start at values the call must overwrite, so a refusal is seen to zero the
        // count and null the pointer.
        int count = -1;
        const void *entries = &count;
        EXPECT_EQ(Graphics_D3D9_ShaderConstantTable(c.code.data(), (int)c.code.size(), &count, &entries),
                  c.found)
            << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        // A found table is returned as a pointer into the caller's byte code, at byte 40 for every
        // case here.
        EXPECT_EQ(entries, c.found ? c.code.data() + 40 : nullptr) << c.what;
    }
    // Our shaders are text: no comment token, no table.
    static const char kText[] = "layout(location = 0) out vec4 Out0;\nvoid main() { Out0 = vec4(1.0); }\n";
    int count = -1;
    const void *entries = kText;
    // Text starts with no version or comment token, so no table is found and both outputs are
    // reset the same way.
    EXPECT_EQ(Graphics_D3D9_ShaderConstantTable(kText, (int)sizeof kText - 1, &count, &entries), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries, nullptr);
}

} // namespace
