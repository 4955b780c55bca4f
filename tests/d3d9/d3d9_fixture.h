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
#include "engine_child.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"
#include "window/window.h"

class D3D9DeviceFixture : public ::testing::Test {
protected:
    // The shader model the face reports (0: fixed function only).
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
        LOG = m_log;
        if (!m_cwd.empty()) {
            EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        }
        EngineChild_RemoveDir(m_dir);
    }
    std::string Log() const { return EngineChild_LogText(m_dir); }

    IDirect3DDevice9 *Device = nullptr;
    std::string m_dir, m_cwd;
    LOG_STATE m_log;
    GRAPHICS_SYSTEM m_graphics;
    WINDOW_STATE m_window;
};
