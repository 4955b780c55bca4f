// The shader-constant manager: which active set's value each device register
// shows, what a switch of the active sets or a release sends, and the use
// areas behind it. The device's registers are read back from the face.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "d3d9/d3d9_shader_constants.h"
#include "d3d9_fixture.h"

namespace {

using REG = std::array<float, 4>;

// Each lane of the register gets a different value, so a lane mix-up or a partial write shows in
// the comparison: Reg(10) is {10, 10.25, 10.5, 10.75}.
REG Reg(float v) {
    return {v, v + 0.25f, v + 0.5f, v + 0.75f};
}

// Regs(30, 4) gives Reg(30)..Reg(33), so a register's value shows both which write it came from
// and at which offset.
std::vector<REG> Regs(float first, int count) {
    std::vector<REG> out;
    for (int i = 0; i < count; i++)
        out.push_back(Reg(first + i));
    return out;
}

class D3D9ShaderConstantTest : public D3D9DeviceFixture {
protected:
    // Each test starts from a freshly initialized manager with only set 0 active (mask 1) on the
    // fixture's device.
    void SetUp() override {
        D3D9DeviceFixture::SetUp();
        Graphics_D3D9_ShaderConstant_Initialize(&D3D9SHADERCONST);
        ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1), 0);
    }
    // Held reads the register back from the device itself, not from the manager's copy, so it
    // shows what was really sent.
    REG Held(int kind, int reg) const {
        REG r;
        EXPECT_EQ(D3D9_ReadShaderConstants(Device_(), kind, reg, r.data(), 1), 0);
        return r;
    }
    IDirect3DDevice9 *Device_() const { return D3D9DEV.Device; }
    // Poke writes the device past the manager: kind 0 goes to vertex floats and any other kind to
    // pixel floats. A register that still holds a poked value afterwards proves that nothing was
    // sent to it.
    void Poke(int kind, int reg, float v) {
        const REG r = Reg(v);
        if (kind == 0)
            Device_()->SetVertexShaderConstantF(reg, r.data(), 1);
        else
            Device_()->SetPixelShaderConstantF(reg, r.data(), 1);
    }
    // Stores regs into the set's copy from register start; kind defaults to 0, vertex floats.
    void Write(int set, int start, const std::vector<REG> &regs, int kind = 0) {
        ASSERT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, kind, set, start, regs.data(),
                                                   (int)regs.size(), 1),
                  0);
    }
    // Owner is the set whose value the register now shows, or D3D9_SHADER_CONSTANT_NO_OWNER.
    int Owner(int kind, int reg) const { return D3D9SHADERCONST.Owner[kind][reg]; }
};

TEST_F(D3D9ShaderConstantTest, HighestActiveSetWinsPerRegister) {
    // Mask 9 is binary 1001, which makes sets 0 and 3 active.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 9), 0);
    Write(0, 0, Regs(10, 4)); // set 0: registers 0-3 = 10..13
    Write(3, 2, Regs(30, 4)); // set 3: registers 2-5 = 30..33
    const float expected[6] = {10, 11, 30, 31, 32, 33};
    for (int r = 0; r < 6; r++)
        EXPECT_EQ(Held(0, r), Reg(expected[r])) << r;
    // Set 0 writing a register set 3 covers changes set 0's copy only; the
    // register is sent again rebuilt from its owner, set 3.
    Poke(0, 2, 99);
    Write(0, 2, Regs(50, 1));
    EXPECT_EQ(Held(0, 2), Reg(30));
    REG kept;
    // A float register takes 16 bytes (four floats), so register 2 starts at byte 32 of Values.
    std::memcpy(kept.data(), D3D9SHADERCONST.Sets[0][0].Values + 2 * 16, 16);
    EXPECT_EQ(kept, Reg(50));
    EXPECT_EQ(Owner(0, 2), 3);
    // The manager's device copy follows what was sent.
    std::memcpy(kept.data(), D3D9SHADERCONST.DeviceCopy[0].Values + 2 * 16, 16);
    EXPECT_EQ(kept, Reg(30));
}

TEST_F(D3D9ShaderConstantTest, SwitchingSetsSendsOnlyChangedOwnersAndLeavesUncoveredRegisters) {
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 9), 0);
    Write(0, 0, Regs(10, 4));
    Write(3, 2, Regs(30, 4));
    // Registers 0-1 stay with set 0: no call may reach them; tamper to prove it.
    Poke(0, 0, 77);
    // Mask 1 drops set 3. Registers 2-3 fall back to set 0 and register 4 to no one.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1), 0);
    EXPECT_EQ(Held(0, 0), Reg(77)) << "register 0 kept its owner and was not sent";
    // Set 0's copy of register 2 is the third value of Regs(10, 4), which is 12.
    EXPECT_EQ(Held(0, 2), Reg(12)) << "set 0 took register 2 back";
    EXPECT_EQ(Held(0, 3), Reg(13));
    // Only set 3 ever covered register 4, so after the switch no set owns it and the device keeps
    // 32.
    EXPECT_EQ(Held(0, 4), Reg(32)) << "a register no active set covers keeps its device value";
    EXPECT_EQ(Owner(0, 4), D3D9_SHADER_CONSTANT_NO_OWNER);
    EXPECT_EQ(Owner(0, 2), 0);
    // The same mask again sends nothing.
    Poke(0, 2, 88);
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1), 0);
    EXPECT_EQ(Held(0, 2), Reg(88));
    // An inactive set's write is stored and not sent; activating it sends it.
    Write(3, 4, Regs(40, 1));
    EXPECT_EQ(Held(0, 4), Reg(32));
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 9), 0);
    // Mask 9 again makes set 3 the highest owner of registers 2-5, so its stored values go out,
    // the new 40 included.
    EXPECT_EQ(Held(0, 4), Reg(40));
    EXPECT_EQ(Held(0, 2), Reg(30));
}

TEST_F(D3D9ShaderConstantTest, ReleaseHandsRegistersBackToTheLowerSet) {
    // Pixel floats use the same rule as vertex floats: set 3 covers 2-5 over set 0's 0-3.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 9), 0);
    Write(0, 0, Regs(10, 4), 3); // pixel floats this time
    Write(3, 2, Regs(30, 4), 3);
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_ReleaseArea(&D3D9SHADERCONST, 3, 3, 2, 4), 0);
    // Registers 2-3 return to set 0, whose values there are 12 and 13.
    EXPECT_EQ(Held(3, 2), Reg(12));
    EXPECT_EQ(Held(3, 3), Reg(13));
    EXPECT_EQ(Owner(3, 2), 0);
    EXPECT_EQ(Held(3, 4), Reg(32)) << "a register nobody else wrote keeps its device value";
    EXPECT_EQ(Owner(3, 4), D3D9_SHADER_CONSTANT_NO_OWNER);
    // Set 3 covered exactly 2-5, so this release leaves it with no area at all.
    EXPECT_EQ(D3D9SHADERCONST.Sets[3][3].AreaNum, 0);
    // Released registers without another claimant send nothing.
    Poke(3, 5, 66);
    // Registers 4-5 were already released and no other set covers them, so this second release
    // sends nothing.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_ReleaseArea(&D3D9SHADERCONST, 3, 3, 4, 2), 0);
    EXPECT_EQ(Held(3, 5), Reg(66));
}

TEST_F(D3D9ShaderConstantTest, IntAndBoolKindsUseTheirOwnRegisterSizes) {
    const int ints[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // An int register holds four ints, so two registers take two rows.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 4, 0, 14, ints, 2, 1), 0);
    int back[2][4] = {};
    ASSERT_EQ(D3D9_ReadShaderConstants(D3D9DEV.Device, 4, 14, back, 2), 0);
    EXPECT_EQ(std::memcmp(back, ints, sizeof ints), 0);
    const BOOL bools[3] = {1, 0, 1};
    // A bool register holds a single BOOL, so three values fill registers 13-15.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 2, 0, 13, bools, 3, 1), 0);
    int bb[3] = {};
    ASSERT_EQ(D3D9_ReadShaderConstants(D3D9DEV.Device, 2, 13, bb, 3), 0);
    EXPECT_EQ(bb[0], 1);
    EXPECT_EQ(bb[1], 0);
    EXPECT_EQ(bb[2], 1);
    // Ranges past a kind's registers are refused whole.
    const REG four[4] = {};
    // 13 + 3 = 16 passed above but 14 + 3 = 17 fails, so register 16 lies past the bool kind.
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 2, 0, 14, bools, 3, 1), -1);
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 3, 0, 222, four, 3, 1), -1);
    // Kind 6 and set 4 (in the next call) are refused.
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 6, 0, 0, four, 1, 1), -1);
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Set(&D3D9SHADERCONST, 0, 4, 0, four, 1, 1), -1);
    // A refused call records no use area.
    EXPECT_EQ(D3D9SHADERCONST.Sets[3][0].AreaNum, 0);
}

TEST_F(D3D9ShaderConstantTest, WithoutShadersUploadsKeepTheCopyButSendNothing) {
    // With shaders off, a write updates the manager's device copy but the device keeps the poked
    // 5.
    GRAPHICS.UseShaders = 0;
    Poke(0, 7, 5);
    Write(0, 7, Regs(70, 1));
    EXPECT_EQ(Held(0, 7), Reg(5));
    REG copy;
    std::memcpy(copy.data(), D3D9SHADERCONST.DeviceCopy[0].Values + 7 * 16, 16);
    EXPECT_EQ(copy, Reg(70));
    // A switch of the active sets sends its runs all the same.
    Write(3, 7, Regs(71, 1));
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 9), 0);
    EXPECT_EQ(Held(0, 7), Reg(71));
    // An upload with null values sends zero where no set owns a register.
    GRAPHICS.UseShaders = 1;
    Poke(0, 9, 3);
    // This call covers registers 7-9. Register 7 still shows its owner, set 3, with the value 71,
    // while register 9 has no owner and gets zeros.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_Upload(&D3D9SHADERCONST, 0, 7, nullptr, 3), 0);
    EXPECT_EQ(Held(0, 7), Reg(71));
    EXPECT_EQ(Held(0, 9), (REG{0, 0, 0, 0}));
    // An unknown kind still returns 0.
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Upload(&D3D9SHADERCONST, 9, 0, nullptr, 1), 0) << "no such kind";
}

TEST_F(D3D9ShaderConstantTest, NoDeviceNoUpload) {
    // With the device gone, the switch fails and the old mask 1 stays, not 3.
    Direct3DDevice9_Release();
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 3), -1);
    EXPECT_EQ(D3D9SHADERCONST.UseMask, 1u) << "the mask is kept";
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Upload(&D3D9SHADERCONST, 0, 0, nullptr, 1), -1);
}

// An add of 1 adds registers and 0 removes them. Areas are half-open [Start, End) pairs: {0,4}
// plus {4,8} merge into {0,8}.
TEST(D3D9ShaderConstantAreas, AddAndRemoveKeepAreasSortedDisjointAndMerged) {
    struct STEP {
        int add, start, count;
    };
    struct CASE {
        const char *name;
        std::vector<STEP> steps;
        std::vector<std::pair<int, int>> areas;
    } cases[] = {
        {"touching areas merge", {{1, 0, 4}, {1, 4, 4}}, {{0, 8}}},
        {"a cut splits", {{1, 0, 8}, {0, 2, 1}}, {{0, 2}, {3, 8}}},
        {"inserted in order", {{1, 10, 2}, {1, 0, 2}, {1, 5, 1}}, {{0, 2}, {5, 6}, {10, 12}}},
        {"one add bridges three", {{1, 0, 2}, {1, 4, 2}, {1, 8, 2}, {1, 1, 8}}, {{0, 10}}},
        {"a removal shortens both ends and drops the inside",
         {{1, 0, 4}, {1, 5, 2}, {1, 8, 4}, {0, 2, 8}},
         {{0, 2}, {10, 12}}},
        {"a count of 0 changes nothing", {{1, 3, 2}, {1, 8, 0}, {0, 3, 0}}, {{3, 5}}},
        {"removing what is not there", {{1, 3, 2}, {0, 6, 4}}, {{3, 5}}},
    };
    for (const CASE &c : cases) {
        D3D9_SHADER_CONSTANT_SET set;
        // The zeroed set starts with an empty area list.
        std::memset(&set, 0, sizeof set);
        for (const STEP &s : c.steps)
            EXPECT_EQ(Graphics_D3D9_ShaderConstant_ChangeUseArea(&set, s.add, s.start, s.count), 0);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < set.AreaNum; i++)
            got.push_back({set.UseArea[i].Start, set.UseArea[i].End});
        EXPECT_EQ(got, c.areas) << c.name;
    }
}

TEST(D3D9ShaderConstantAreas, AFullListWidensItsLastArea) {
    D3D9_SHADER_CONSTANT_SET set;
    std::memset(&set, 0, sizeof set);
    // Starts 0, 3, …, 765 leave gaps of two registers, so none merge and 256 areas fill the list.
    for (int i = 0; i < 256; i++)
        Graphics_D3D9_ShaderConstant_ChangeUseArea(&set, 1, i * 3, 1);
    ASSERT_EQ(set.AreaNum, 256);
    // The list is full, so the last area 765-766 widens to End 802 instead of adding an area.
    Graphics_D3D9_ShaderConstant_ChangeUseArea(&set, 1, 800, 2);
    EXPECT_EQ(set.AreaNum, 256);
    EXPECT_EQ(set.UseArea[255].Start, 765);
    EXPECT_EQ(set.UseArea[255].End, 802);
    // A split of a full list does the same.
    Graphics_D3D9_ShaderConstant_ChangeUseArea(&set, 0, 770, 1);
    EXPECT_EQ(set.AreaNum, 256);
    EXPECT_EQ(set.UseArea[255].Start, 765) << "the two halves joined again";
    EXPECT_EQ(set.UseArea[255].End, 802);
    // Start must be strictly greater than the previous End, so areas neither overlap nor touch.
    for (int i = 1; i < set.AreaNum; i++)
        EXPECT_GT(set.UseArea[i].Start, set.UseArea[i - 1].End) << i;
}

} // namespace
