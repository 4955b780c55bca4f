// A Direct3D 9 device on the GL device's face for the tests of the back end's
// state machinery: the log goes to a directory of the test's own, and the
// settings the device reads are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "core/log.h"
#include "core/winapi.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_device_state.h"
#include "d3d9/d3d9_draw_setting.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_shader_constants.h"
#include "engine_child.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"
#include "system/system_startup.h"
#include "window/window.h"

class D3D9DeviceFixture : public ::testing::Test {
protected:
    // The shader model the face reports (1: fixed function only).
    virtual int ShaderModel() const { return 2; }

    void SetUp() override {
        WinAPI_LoadEntryPoints();
        m_dir = EngineChild_MakeDir();
        ASSERT_FALSE(m_dir.empty());
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        m_log = LOG;
        LOG.Opened = 0;
        LOG.OutputOff = 0;
        LOG.LogDirectory[0] = 0;
        m_graphics = GRAPHICS;
        m_window = WINDOW;
        // An engine ended earlier in this process leaves its end request
        // raised until the next start-up, and no batch is drawn while it is.
        m_endRequested = System_GetEndRequestFlag();
        System_ClearEndRequestFlag();
        WINDOW.MainWindow = reinterpret_cast<HWND>(0xd39e);
        WINDOW.WindowMode = 1;
        GRAPHICS.ScreenWidth = 64;
        GRAPHICS.ScreenHeight = 48;
        GRAPHICS.NotWaitVSync = 1;
        GRAPHICS.UseShaders = ShaderModel() >= 2 ? 1 : 0;
        D3D9DEV = D3D9_DEVICE_OBJECTS();
        D3D9_SetReportedShaderModel(ShaderModel());
        ASSERT_EQ(Direct3D9_LoadDLL(), 0);
        ASSERT_EQ(Direct3D9_Create(), 0);
        ASSERT_EQ(Direct3D9_CreateDevice(), 0);
        Device = D3D9DEV.Device;
    }
    void TearDown() override {
        Direct3DDevice9_Release();
        Direct3D9_Release();
        Direct3D9_FreeDLL();
        EXPECT_EQ(D3D9_LiveObjectCount(), 0);
        D3D9_SetReportedShaderModel(0);
        GRAPHICS = m_graphics;
        WINDOW = m_window;
        if (m_endRequested) System_SetEndRequestFlag();
        LOG = m_log;
        if (!m_cwd.empty()) {
            EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        }
        EngineChild_RemoveDir(m_dir);
    }
    std::string Log() const { return EngineChild_LogText(m_dir); }

    // A managed 2 by 2 ARGB texture with every texel the given colour.
    void MakeTexture(D3DCOLOR texel, IDirect3DTexture9 **out) {
        ASSERT_EQ(Device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, out, nullptr), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ((*out)->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + y * lr.Pitch)[x] = texel;
        (*out)->UnlockRect(0);
    }

    // The state cache, draw settings and constant sets as a fresh device
    // leaves them, for the tests that draw through the recipes.
    void ResetDrawState() {
        D3D9STATE = D3D9_DEVICE_STATE();
        D3D9DRAW = D3D9_DRAW_SETTING();
        D3D9DRAW.AlphaTestMode = -1;
        D3D9INFO.InScene = 0;
        D3D9INFO.MaxTextureBlendStages = 8;
        D3D9INFO.TempRegister = 1;
        D3D9INFO.BlendOp = 1;
        Graphics_D3D9_ShaderConstant_Initialize(&D3D9SHADERCONST);
        Graphics_D3D9_ShaderConstant_SetUseSets(&D3D9SHADERCONST, 1);
    }

    // The front end's draw settings as a program starts with them: no blend,
    // nearest filter, white bright, the default alpha test, no Z, no fog.
    void ResetFrontEndDrawSettings() {
        GRAPHICS.BlendMode = 0;
        GRAPHICS.DrawMode = 0;
        GRAPHICS.MaxAnisotropy = 1;
        GRAPHICS.DrawBright = 0xFFFFFF;
        GRAPHICS.AlphaTestMode = -1;
        GRAPHICS.AlphaTestParam = 0;
        GRAPHICS.DrawTargetHasAlpha = 0;
        GRAPHICS.EnableZBufferFlag2D = 0;
        GRAPHICS.WriteZBufferFlag2D = 0;
        GRAPHICS.FillMode = D3DFILL_SOLID;
        GRAPHICS.CullMode = 0;
        GRAPHICS.FogEnable = 0;
        GRAPHICS.TextureTransformApplied = 1;
        GRAPHICS.Light.LightingDisabled = 0;
    }

    IDirect3DDevice9 *Device = nullptr;
    std::string m_dir, m_cwd;
    LOG_STATE m_log;
    GRAPHICS_SYSTEM m_graphics;
    WINDOW_STATE m_window;
    int m_endRequested = 0;
};
