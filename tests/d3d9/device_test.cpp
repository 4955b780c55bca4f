// The bottom of the Direct3D 9 back end on the GL device's Direct3D 9 face:
// d3d9.dll, the Direct3D object (the plain one, as the face has no extended
// entry), the device with its first attempt and its retry, the buffer it
// starts with, the multisample search and the depth-format check, each with
// the log lines the set-up writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/log.h"
#include "core/winapi.h"
#include "d3d9/d3d9_common_objects.h"
#include "d3d9/d3d9_device.h"
#include "d3d9/d3d9_setup.h"
#include "d3d9/d3d9_vertex_kinds.h"
#include "engine_child.h"
#include "gpu/d3d9_hooks.h"
#include "graphics/graphics.h"
#include "window/window.h"

namespace {

// Each test runs with its own directory as the working directory, which is where Log() reads the
// set-up's log. The log state and a 64 x 48, 16-bit windowed screen are swapped in, with the
// device objects zeroed. TearDown frees everything in reverse order, checks that no face object is
// still alive, clears any injected faults and restores the saved globals.
class D3D9CreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinAPI_LoadEntryPoints();
        // Fixed function unless a test asks for shaders.
        D3D9_SetReportedShaderModel(1);
        m_dir = EngineChild_MakeDir();
        ASSERT_FALSE(m_dir.empty());
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_cwd = cwd;
        // The directory is left again in TearDown before it is removed.
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        // Saved whole and assigned back in TearDown, so the open flag and output setting changed
        // here do not leak into other tests.
        m_log = LOG;
        LOG.Opened = 0;
        LOG.OutputOff = 0;
        LOG.LogDirectory[0] = 0;
        m_saved = {WINDOW.MainWindow,       WINDOW.WindowMode,        GRAPHICS.ScreenWidth,
                   GRAPHICS.ScreenHeight,   GRAPHICS.ScreenColorBits, GRAPHICS.NotWaitVSync,
                   GRAPHICS.BackgroundColor};
        WINDOW.MainWindow = m_hwnd;
        WINDOW.WindowMode = 1;
        GRAPHICS.ScreenWidth = 64;
        GRAPHICS.ScreenHeight = 48;
        // 16 is requested on purpose: the window-mode test checks that an X8R8G8B8 desktop raises
        // it to 32.
        GRAPHICS.ScreenColorBits = 16;
        GRAPHICS.NotWaitVSync = 1;
        GRAPHICS.BackgroundColor = 0x204060;
        D3D9DEV = D3D9_DEVICE_OBJECTS();
    }
    void TearDown() override {
        // Common objects, set-up objects, the device, the Direct3D object and the module are freed
        // in that order. Only then can the live count show that every face object was released.
        Graphics_D3D9_ReleaseCommonObjects();
        Graphics_D3D9_Device_ReleaseSetupObjects();
        Direct3DDevice9_Release();
        Direct3D9_Release();
        Direct3D9_FreeDLL();
        EXPECT_EQ(D3D9_LiveObjectCount(), 0);
        // A fault count left over from a test that failed midway would otherwise fail the next
        // test's device creation.
        D3D9_InjectFault(D3D9_FAULT_CREATE_DEVICE, 0);
        D3D9_SetReportedShaderModel(0);
        WINDOW.MainWindow = m_saved.MainWindow;
        WINDOW.WindowMode = m_saved.WindowMode;
        GRAPHICS.ScreenWidth = m_saved.Width;
        GRAPHICS.ScreenHeight = m_saved.Height;
        GRAPHICS.ScreenColorBits = m_saved.Bits;
        GRAPHICS.NotWaitVSync = m_saved.NoVSync;
        GRAPHICS.BackgroundColor = m_saved.Background;
        LOG = m_log;
        // The directory is changed back only if SetUp got as far as recording the old one.
        if (!m_cwd.empty()) {
            EXPECT_EQ(chdir(m_cwd.c_str()), 0);
        }
        EngineChild_RemoveDir(m_dir);
    }
    std::string Log() const { return EngineChild_LogText(m_dir); }

    std::string m_dir, m_cwd;
    LOG_STATE m_log;
    // A window handle with no window behind it: Present shows nothing, which
    // these tests do not look at.
    HWND m_hwnd = reinterpret_cast<HWND>(0xd39e);
    struct {
        HWND MainWindow;
        int WindowMode, Width, Height, Bits, NoVSync;
        uint32_t Background;
    } m_saved = {};
};

TEST_F(D3D9CreateTest, WindowModeDeviceOnThePlainInterface) {
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    EXPECT_EQ(Direct3D9_IsValid(), 1);
    EXPECT_EQ(Direct3D9_IsExObject(), 0);
    ASSERT_EQ(Direct3D9_CreateDevice(), 0);
    EXPECT_EQ(Direct3DDevice9_IsValid(), 1);
    // Shaders below 2.0: the first attempt runs software vertex processing, and succeeds.
    EXPECT_EQ(D3D9DEV.MixedVertexProcessing, 0);
    const D3DPRESENT_PARAMETERS &p = D3D9DEV.PresentParameters;
    EXPECT_EQ(p.BackBufferWidth, 64u);
    EXPECT_EQ(p.BackBufferHeight, 48u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(p.Flags, (DWORD)D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(p.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(p.hDeviceWindow, m_hwnd);
    EXPECT_EQ(GRAPHICS.ScreenColorBits, 32) << "an X8R8G8B8 desktop makes the screen 32-bit";
    ASSERT_NE(D3D9DEV.SwapChain, nullptr);
    // The back buffer starts in the background colour.
    IDirect3DSurface9 *bb = nullptr;
    ASSERT_EQ(Direct3DDevice9_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(Direct3DSurface9_LockRect(bb, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The first pixel of row 0 and pixel 63 of row 47 (located through Pitch) are the two far
    // corners of the 64 x 48 buffer; the top byte is masked off.
    EXPECT_EQ(static_cast<DWORD *>(lr.pBits)[0] & 0xffffff, 0x204060u);
    EXPECT_EQ(reinterpret_cast<DWORD *>(static_cast<uint8_t *>(lr.pBits) + 47 * lr.Pitch)[63] & 0xffffff,
              0x204060u);
    Direct3DSurface9_UnlockRect(bb);
    // The back buffer counts on the device: the back end holds it and swap chain 0.
    EXPECT_EQ(Direct3D9_ObjectRelease_ASync(bb, 0), 2u);
    Direct3DDevice9_Release();
    EXPECT_EQ(Direct3D9_Release(), 0);
    Direct3D9_FreeDLL();
    const std::string log = Log();
    // The line shows the extended object asked for first and the plain one taken after it.
    EXPECT_NE(
        log.find("IDirect3D9Ex オブジェクトを取得します.... IDirect3D9 オブジェクトを取得します.... 成功"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します"),
              std::string::npos)
        << log;
    // Each release line appears once, with the count of what was left.
    EXPECT_EQ(EngineChild_Count(log, "Direct3DDevice9 の解放 2"), 1);
    EXPECT_EQ(EngineChild_Count(log, "d3d9.dll の解放 1"), 1);
}

TEST_F(D3D9CreateTest, ShaderModelTwoTakesMixedVertexProcessing) {
    D3D9_SetReportedShaderModel(2);
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Direct3D9_CreateDevice(), 0);
    EXPECT_EQ(D3D9DEV.MixedVertexProcessing, 1);
    // The low 16 bits of the version hold 0x0200, shader model 2.0.
    EXPECT_EQ(D3D9DEV.VertexShaderVersion & 0xffff, 0x0200u);
}

TEST_F(D3D9CreateTest, FailedAttemptsRetryThenFail) {
    struct CASE {
        int faults;
        int result;
        const char *line;
    } cases[] = {
        {1, 0, "ソフトウエア頂点演算を使用します"},
        {2, -1, "Direct3DDevice9 の作成に失敗しました"},
    };
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    for (const CASE &c : cases) {
        ASSERT_EQ(Direct3D9_Create(), 0);
        D3D9_InjectFault(D3D9_FAULT_CREATE_DEVICE, c.faults);
        EXPECT_EQ(Direct3D9_CreateDevice(), c.result) << c.faults;
        EXPECT_EQ(D3D9DEV.MixedVertexProcessing, 0);
        EXPECT_EQ(EngineChild_Count(Log(), c.line), 1) << c.line;
        // A failed device leaves the Direct3D object for the caller's clean-up.
        EXPECT_EQ(Direct3D9_IsValid(), 1);
        // The device is released between cases while the module stays loaded for the next Create.
        Direct3DDevice9_Release();
    }
}

TEST_F(D3D9CreateTest, MissingModuleAndEntry) {
    // The variable hides the module only for this one load.
    setenv("DERAV_PLATFORM_NO_D3D9", "1", 1);
    EXPECT_EQ(Direct3D9_LoadDLL(), -1);
    unsetenv("DERAV_PLATFORM_NO_D3D9");
    // Without the module neither entry is found: the plain one's absence is the error.
    EXPECT_EQ(Direct3D9_Create(), -1);
    EXPECT_EQ(Direct3D9_IsValid(), 0);
    EXPECT_EQ(Direct3D9_CreateDevice(), -1);
    const std::string log = Log();
    EXPECT_EQ(EngineChild_Count(log, "d3d9.dll の読み込みに失敗しました"), 1);
    EXPECT_EQ(EngineChild_Count(log, "Direct3DCreate9 APIのアドレス取得に失敗しました"), 1);
    // Freeing a module that never loaded still returns 0 and writes no release line.
    EXPECT_EQ(Direct3D9_FreeDLL(), 0);
    EXPECT_EQ(EngineChild_Count(Log(), "d3d9.dll の解放"), 0) << "nothing loaded, nothing freed";
}

TEST_F(D3D9CreateTest, MultisampleSearchAndDepthFormats) {
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    // The device takes no multisampling: any count is lowered to none.
    int samples = 4, quality = 3;
    // The flag 0 lets the search lower the request: 4 samples at quality 3 become 0 and 0.
    EXPECT_EQ(Direct3D9_CheckMultiSampleParam(D3DFMT_X8R8G8B8, &samples, &quality, 0), 0);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(quality, 0);
    samples = 4;
    quality = 3;
    // With 1 the count is not lowered, so the call returns -1 with samples still 4; quality comes
    // back as 0.
    EXPECT_EQ(Direct3D9_CheckMultiSampleParam_ASync(D3DFMT_X8R8G8B8, &samples, &quality, 1, 0), -1);
    EXPECT_EQ(samples, 4) << "no lowering";
    EXPECT_EQ(quality, 0);
    // A requested count the search lowers to none: the device is made without it.
    D3D9DEV.MultiSampleCount = 2;
    D3D9DEV.MultiSampleQuality = 1;
    ASSERT_EQ(Direct3D9_CreateDevice(), 0);
    EXPECT_EQ(D3D9DEV.MultiSampleCount, 0);
    EXPECT_EQ(D3D9DEV.MultiSampleQuality, 0);
    // Because a count was requested, DISCARD is chosen and no lockable back-buffer flag is set,
    // unlike the plain windowed device.
    EXPECT_EQ(D3D9DEV.PresentParameters.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(D3D9DEV.PresentParameters.SwapEffect, D3DSWAPEFFECT_DISCARD)
        << "as the requested count chose it";
    EXPECT_EQ(D3D9DEV.PresentParameters.Flags, 0u);
    // D16 passes as a depth format, while the colour format A8R8G8B8 is refused with -1.
    EXPECT_EQ(Direct3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), 0);
    EXPECT_EQ(
        Direct3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8), -1);
}

TEST_F(D3D9CreateTest, BufferCreatorsNeedADevice) {
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    // Both creators return -1 before any device exists.
    EXPECT_EQ(
        Direct3DDevice9_CreateVertexBuffer_ASync(64, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_DEFAULT, &vb, 0), -1);
    EXPECT_EQ(Direct3DDevice9_CreateIndexBuffer_ASync(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                                      &ib, 0),
              -1);
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Direct3D9_CreateDevice(), 0);
    ASSERT_EQ(
        Direct3DDevice9_CreateVertexBuffer_ASync(64, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_DEFAULT, &vb, 0), 0);
    ASSERT_EQ(Direct3DDevice9_CreateIndexBuffer_ASync(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                                      &ib, 0),
              0);
    D3DINDEXBUFFER_DESC d;
    ib->GetDesc(&d);
    // The 32-bit index format asked for is the one the buffer reports.
    EXPECT_EQ(d.Format, D3DFMT_INDEX32);
    // Each release returns 0: the test held the only reference.
    EXPECT_EQ(Direct3D9_ObjectRelease_ASync(vb, 0), 0u);
    EXPECT_EQ(Direct3D9_ObjectRelease_ASync(ib, 0), 0u);
}

TEST_F(D3D9CreateTest, SetupChoosesFormatsAndLogsThem) {
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
    const D3DFORMAT *t = D3D9INFO.TextureFormat;
    struct SLOT {
        int slot;
        D3DFORMAT format;
    } slots[] = {
        {6, D3DFMT_R5G6B5},
        {7, D3DFMT_X8R8G8B8},
        // A4R4G4B4 is refused by the device, so 16-bit alpha takes 8-bit alpha.
        {8, D3DFMT_A8R8G8B8},
        {9, D3DFMT_A8R8G8B8},
        {10, D3DFMT_A1R5G5B5},
        {11, D3DFMT_A8R8G8B8},
        // A 32-bit screen: palette images take the 32-bit slots.
        {0, D3DFMT_X8R8G8B8},
        {3, D3DFMT_A8R8G8B8},
        {5, D3DFMT_A8R8G8B8},
        {17, D3DFMT_UNKNOWN},
        {21, D3DFMT_UNKNOWN},
        {24, D3DFMT_A32B32G32R32F},
        {29, D3DFMT_A8R8G8B8},
        // An X8R8G8B8 back buffer tries X1R5G5B5 first for drawable 16-bit.
        {33, D3DFMT_X1R5G5B5},
        {34, D3DFMT_X8R8G8B8},
        {39, D3DFMT_A8R8G8B8},
        {47, D3DFMT_X8R8G8B8},
        {48, D3DFMT_A8R8G8B8},
    };
    // Slot numbers index D3D9INFO.TextureFormat; the streamed message names the slot that differs.
    for (const SLOT &s : slots)
        EXPECT_EQ(t[s.slot], s.format) << "slot " << s.slot;
    // Without compressed textures kind 1 takes the 16-bit alpha-test format, kinds 2-5 the 32-bit alpha one.
    if (t[12] != D3DFMT_DXT1) {
        EXPECT_EQ(t[12], t[10]);
        EXPECT_EQ(t[15], t[9]);
    }
    EXPECT_EQ(D3D9INFO.ZBufferFormat[0], D3DFMT_D16);
    EXPECT_EQ(D3D9INFO.ZBufferFormat[1], D3DFMT_D24X8);
    EXPECT_EQ(D3D9INFO.ZBufferFormat[2], D3DFMT_D32);
    EXPECT_EQ(D3D9INFO.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(D3D9INFO.BlendOp, 1);
    EXPECT_EQ(GRAPHICS.ValidBlendOp, 1);
    // 0 means the engine gets no half-pixel offset flag, because the back end applies the -0.5
    // itself.
    EXPECT_EQ(GRAPHICS.NoHalfPixelOffset, 0) << "the back end corrects positions by -0.5 itself";
    EXPECT_EQ(GRAPHICS.TexturePow2, 0);
    EXPECT_EQ(GRAPHICS.RenderTargetNum, 1);
    EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 0) << "fixed function only";
    const std::string log = Log();
    for (const char *line : {
             "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
             "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
             "アルファ付き 16bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
             "アルファテスト用 16bit カラーフォーマットは D3DFMT_A1R5G5B5 です",
             "２チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8B8G8R8 です",
             "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です",
             "画面のフォーマットは D3DFMT_X8R8G8B8 です",
             "16bit Zバッファフォーマットは D3DFMT_D16 です",
             "24bit Zバッファフォーマットは D3DFMT_D24X8 です",
             "32bit Zバッファフォーマットは D3DFMT_D32 です",
             "最大テクスチャサイズ　幅:8192 高さ:8192",
             "テクスチャステージテンポラリレジスタ：使用可",
             "減算合成のハードウェア対応：ネイティブ",
             "ハードウェア頂点シェーダーバージョンコード：101",
             "エミュレーション頂点シェーダーバージョンコード：101",
             "ピクセルシェーダーバージョンコード：101",
             "描画用１チャンネル整数 16 ビット型カラーフォーマットは D3DFMT_G16R16 です",
         })
        // Whole lines: each begins after the log's time stamp.
        EXPECT_EQ(EngineChild_Count(log, std::string(":") + line), 1) << line << "\n" << log;
    // The lock test ran on both ways and chose one.
    EXPECT_EQ(EngineChild_Count(log, "バックバッファロック転送の時間:"), 1) << log;
    // Exactly one of the two decisions is logged, whichever the timing chose.
    EXPECT_EQ(EngineChild_Count(log, "バックバッファロックを使用します") +
                  EngineChild_Count(log, "バックバッファロックを使用しません"),
              1);
}

TEST_F(D3D9CreateTest, SetupWithShaderModelThree) {
    D3D9_SetReportedShaderModel(3);
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
    // The adapter's model while the device draws with shaders, 0 while it does not.
    GRAPHICS.UseShaders = 1;
    // 300 means shader model 3.0, reported only while GRAPHICS.UseShaders is set.
    EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 300);
    GRAPHICS.UseShaders = 0;
    EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 0) << "a device that draws without shaders";
    const std::string log = Log();
    EXPECT_EQ(EngineChild_Count(log, "ハードウェア頂点シェーダーバージョンコード：300"), 1) << log;
    EXPECT_EQ(EngineChild_Count(log, "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し"),
              1);
}

TEST_F(D3D9CreateTest, SetupFallsBackToOtherScreenModes) {
    // Each failed try costs two device attempts (the first and the software retry).
    struct CASE {
        int faults;
        int result;
        int width;
    } cases[] = {{2, 0, 64}, {4, 0, 800}, {6, 0, 1024}, {8, -1, 1024}};
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    for (const CASE &c : cases) {
        // A fallback changes the size, so each case starts from 64 x 48 again.
        GRAPHICS.ScreenWidth = 64;
        GRAPHICS.ScreenHeight = 48;
        ASSERT_EQ(Direct3D9_Create(), 0);
        D3D9_InjectFault(D3D9_FAULT_CREATE_DEVICE, c.faults);
        EXPECT_EQ(Graphics_D3D9_Device_Setup(), c.result) << c.faults;
        EXPECT_EQ(GRAPHICS.ScreenWidth, c.width) << c.faults;
        EXPECT_EQ(GRAPHICS.ScreenColorBits, 32);
        if (c.result == 0) {
            EXPECT_EQ(D3D9DEV.PresentParameters.BackBufferWidth, (UINT)c.width);
        }
        // Faults are cleared before the release, so what is left over cannot fail the next case's
        // device.
        D3D9_InjectFault(D3D9_FAULT_CREATE_DEVICE, 0);
        Graphics_D3D9_Device_ReleaseSetupObjects();
        Direct3DDevice9_Release();
    }
}

TEST_F(D3D9CreateTest, CommonZBufferCoversTheScreenInPowersOfTwo) {
    // Fails with -1 before any device exists.
    EXPECT_EQ(Graphics_D3D9_CreateZBuffer(), -1) << "no device";
    GRAPHICS.ScreenWidth = 1000;
    GRAPHICS.ScreenHeight = 700;
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
    ASSERT_EQ(Graphics_D3D9_CreateZBuffer(), 0);
    // Each side rounds up to a power of two: 1000 becomes 1024 and 700 becomes 1024.
    EXPECT_EQ(D3D9COMMON.ZBufferWidth, 1024);
    EXPECT_EQ(D3D9COMMON.ZBufferHeight, 1024);
    EXPECT_EQ(D3D9COMMON.ZBufferBitDepth, 16);
    IDirect3DSurface9 *z = nullptr;
    ASSERT_EQ(D3D9DEV.Device->GetDepthStencilSurface(&z), D3D_OK);
    // GetDepthStencilSurface added a reference, which the Release below gives back.
    EXPECT_EQ(z, D3D9COMMON.ZBuffer) << "the Z buffer is set on the device";
    D3DSURFACE_DESC d;
    z->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D16);
    EXPECT_EQ(d.Width, 1024u);
    z->Release();
    EXPECT_EQ(EngineChild_Count(Log(), "Ｚバッファを作成します.... 成功"), 1);
}

TEST_F(D3D9CreateTest, BrightestColourVolumeTexture) {
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Direct3D9_CreateDevice(), 0);
    ASSERT_EQ(Graphics_D3D9_CreateMaxBrightnessVolumeTexture(), 0);
    ASSERT_NE(D3D9COMMON.MaxBrightnessTexture, nullptr);
    // Read texels back by drawing them through a pixel shader, one pixel each.
    static const char ps[] = R"(
layout(binding = DR_TEXTURE(0)) uniform sampler3D Brightest;
in vec4 DR_TEXCOORD0;
layout(location = 0) out vec4 Out;
void main() { Out = texture(Brightest, DR_TEXCOORD0.xyz); }
)";
    IDirect3DDevice9 *device = D3D9DEV.Device;
    IDirect3DPixelShader9 *shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD *>(ps), &shader), D3D_OK);
    struct VERTEX {
        float x, y, z, rhw, u, v, w;
    };
    struct CASE {
        int red, green, blue; // the colour looked up (0-254, even)
        D3DCOLOR expected;
    } cases[] = {
        {0, 0, 0, 0xffffff},
        {254, 0, 0, 0xff0000},
        {0, 128, 0, 0x00ff00},
    };
    device->BeginScene();
    device->SetPixelShader(shader);
    device->SetTexture(0, D3D9COMMON.MaxBrightnessTexture);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (int i = 0; i < 3; i++) {
        const CASE &c = cases[i];
        // Colour / 2 picks one of 128 texels per axis, and + 0.5 aims at its centre. For example,
        // red 254 gives (127 + 0.5) / 128 and green 128 gives 64.5 / 128.
        const float u = (c.red / 2 + 0.5f) / 128, v = (c.green / 2 + 0.5f) / 128,
                    w = (c.blue / 2 + 0.5f) / 128;
        // Quad i spans x from i - 0.5 to i + 0.5 in pretransformed coordinates, so only pixel i's
        // centre falls inside it and each case writes one pixel.
        const float x = (float)i - 0.5f;
        const VERTEX q[4] = {{x, -0.5f, 0, 1, u, v, w},
                             {x + 1, -0.5f, 0, 1, u, v, w},
                             {x, 0.5f, 0, 1, u, v, w},
                             {x + 1, 0.5f, 0, 1, u, v, w}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(VERTEX)), D3D_OK);
    }
    device->EndScene();
    // The shader and the texture are unbound before the shader is released.
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    shader->Release();
    IDirect3DSurface9 *bb = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(static_cast<DWORD *>(lr.pBits)[i] & 0xffffff, cases[i].expected) << i;
    bb->UnlockRect();
    bb->Release();
}

TEST(D3D9VertexKinds, ColourDataByFormat) {
    const COLORDATA *x8 = Graphics_D3D9_GetD3DFormatColorData(D3DFMT_X8R8G8B8);
    ASSERT_NE(x8, nullptr);
    EXPECT_EQ(x8->ColorBitDepth, 32);
    EXPECT_EQ(x8->PixelByte, 4);
    EXPECT_EQ(x8->RedMask, 0xFF0000u);
    EXPECT_EQ(x8->AlphaWidth, 0) << "no alpha";
    const COLORDATA *a1 = Graphics_D3D9_GetD3DFormatColorData(D3DFMT_A1R5G5B5);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->PixelByte, 2);
    EXPECT_EQ(a1->AlphaMask, 0x8000u);
    const COLORDATA *abgr10 = Graphics_D3D9_GetD3DFormatColorData(D3DFMT_A2B10G10R10);
    ASSERT_NE(abgr10, nullptr);
    EXPECT_EQ(abgr10->RedMask, 0x3FFu) << "red in the low bits";
    const COLORDATA *half2 = Graphics_D3D9_GetD3DFormatColorData(D3DFMT_G16R16F);
    ASSERT_NE(half2, nullptr);
    EXPECT_EQ(half2->ChannelNum, 2);
    EXPECT_EQ(half2->ChannelBitDepth, 16);
    EXPECT_EQ(half2->FloatTypeFlag, 1);
    // A8L8 and V8U8 return the same entry, while A8 and an unknown format return null.
    EXPECT_EQ(Graphics_D3D9_GetD3DFormatColorData(D3DFMT_A8L8),
              Graphics_D3D9_GetD3DFormatColorData(D3DFMT_V8U8));
    EXPECT_EQ(Graphics_D3D9_GetD3DFormatColorData(D3DFMT_A8), nullptr);
    EXPECT_EQ(Graphics_D3D9_GetD3DFormatColorData((D3DFORMAT)999), nullptr);
}

TEST(D3D9VertexKinds, StridesFollowTheFvfCodesAndBatchesFit64K) {
    for (const D3D9_VERTEX_KIND &k : D3D9_VERTEX_KINDS) {
        // XYZRHW takes 16 bytes and XYZ 12. A normal adds 12, each colour 4 and each texture set
        // 8. For example, XYZRHW | DIFFUSE | TEX1 = 16 + 4 + 8 = 28.
        int stride = (k.FVF & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 16 : 12;
        if (k.FVF & D3DFVF_NORMAL) stride += 12;
        if (k.FVF & D3DFVF_DIFFUSE) stride += 4;
        if (k.FVF & D3DFVF_SPECULAR) stride += 4;
        stride += 8 * (int)((k.FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
        EXPECT_EQ(k.Stride, stride) << std::hex << k.FVF;
        // A full batch of each kind must fit in 65536 bytes.
        EXPECT_LE(k.Capacity * k.Stride, 65536) << std::hex << k.FVF;
    }
}

TEST_F(D3D9CreateTest, EndSceneEndsAnOpenSceneOnce) {
    ASSERT_EQ(Direct3D9_LoadDLL(), 0);
    ASSERT_EQ(Direct3D9_Create(), 0);
    ASSERT_EQ(Direct3D9_CreateDevice(), 0);
    IDirect3DDevice9 *device = D3D9DEV.Device;
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The flag is set by hand, since BeginScene called on the device directly does not set it.
    D3D9INFO.InScene = 1;
    Graphics_D3D9_EndScene();
    EXPECT_EQ(D3D9INFO.InScene, 0);
    EXPECT_EQ(device->BeginScene(), D3D_OK) << "the scene was ended";
    // With the flag clear nothing is ended: the scene just opened stays open.
    Graphics_D3D9_EndScene();
    // The scene just opened is still open, so the device refuses a second BeginScene; the EndScene
    // then closes it.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3D_OK);
}

} // namespace
