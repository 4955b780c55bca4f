// The interface layer: loading the two libraries, the device, the live-object
// counters and their report, and the failures that must leave nothing behind.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../core/log_capture.h"
#include "d3d11/d3d11_interface.h"
#include "d3d11/d3d11_entry.h"

namespace {

// Encodes each UTF-16 code unit on its own as one, two or three UTF-8 bytes, so the captured log
// can be searched with the UTF-8 literals below; for example 0x3042 gives 0xE0|3, 0x80|1, 0x80|2,
// that is E3 81 82.
std::string Utf8(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Sums the live-object counter of every kind, so zero means no object of any kind is left.
int TotalCount() {
    int total = 0;
    for (int n : D3D11.ObjectCount)
        total += n;
    return total;
}

// Undoes the set-up in reverse order: the device objects go before the factory, and the factory
// before the two libraries, d3d11.dll first.
void Shutdown() {
    D3D11_ReleaseDeviceObjects();
    DXGIFactory_Release();
    D3D11_UnloadDLL();
    DXGI_UnloadDLL();
}

TEST(D3D11Interface, DeviceComesUpAndCountersReturnToZero) {
    LogCapture log;
    ASSERT_EQ(D3D11_LoadDLL(), 0);
    ASSERT_EQ(DXGI_LoadDLL(), 0);
    ASSERT_EQ(DXGIFactory_Create(), 0);
    ASSERT_EQ(Graphics_D3D11_SetupAdapterInfo(), 0);
    ASSERT_EQ(D3D11Device_Create(), 0);
    EXPECT_EQ(D3D11Device_IsValid(), 1);
    EXPECT_GE(D3D11_ADAPTERS.AdapterNum, 1);
    EXPECT_GE((int)D3D11_FeatureLevel, (int)D3D_FEATURE_LEVEL_11_0);
    EXPECT_NE(D3D11.DXGIDevice, nullptr);

    // Creates count only on S_OK; releases count down.
    D3D11_BUFFER_DESC bd = {256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    ID3D11Buffer *buffer = nullptr, *refused = nullptr;
    ASSERT_EQ(D3D11Device_CreateBuffer(&bd, nullptr, &buffer), S_OK);
    bd.ByteWidth = 40; // not a multiple of 16: the platform refuses a constant buffer
    // A refused create must not count, so the buffer counter checked below stays at 1 and not 2.
    EXPECT_NE(D3D11Device_CreateBuffer(&bd, nullptr, &refused), S_OK);
    D3D11_TEXTURE2D_DESC td = {
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0, 0};
    ID3D11Texture2D *texture = nullptr;
    ASSERT_EQ(D3D11Device_CreateTexture2D_ASync(&td, nullptr, &texture, 0), S_OK);
    ID3D11ShaderResourceView *srv = nullptr;
    ASSERT_EQ(D3D11Device_CreateShaderResourceView(texture, nullptr, &srv), S_OK);
    EXPECT_EQ(D3D11.ObjectCount[D3D11_OBJECT_BUFFER], 1);
    EXPECT_EQ(D3D11.ObjectCount[D3D11_OBJECT_TEXTURE2D], 1);
    EXPECT_EQ(D3D11.ObjectCount[D3D11_OBJECT_SRV], 1);

    // A leak shows in the report by kind.
    D3D11Texture2D_Release_ASync(texture, 0);
    // With the texture and its view released, only the buffer is still live, so the report must
    // list exactly one kind and a total of 1.
    D3D11ShaderResourceView_Release(srv);
    D3D11_OutputObjectCount();
    std::string text = Utf8(log.Text());
    EXPECT_NE(text.find("ID3D11Buffer : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Direct3D11 のオブジェクト合計数 : 1"), std::string::npos);
    D3D11Buffer_Release(buffer);
    // Releasing the last buffer brings every kind back to zero.
    EXPECT_EQ(TotalCount(), 0);

    Shutdown();
    // After the shut-down the device is no longer valid and both library handles are cleared.
    EXPECT_EQ(D3D11Device_IsValid(), 0);
    EXPECT_EQ(D3D11.D3D11DLL, nullptr);
    EXPECT_EQ(D3D11.DXGIDLL, nullptr);
    // A second report made after the shut-down; its heading is the last one in the log, so the
    // checks from the rfind on look only at this report.
    D3D11_OutputObjectCount();
    text = Utf8(log.Text());
    for (const char *line :
         {"d3d11.dll の読み込み.... 成功", "dxgi.dll の読み込み.... 成功",
          "IDXGIFactory を作成します.... 成功", "Direct3D 11 FeatureLevel 11_0 以上を対象とします",
          "ID3D11Device オブジェクトを取得します.... 成功",
          "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました", "d3d11.dll の解放 1",
          "dxgi.dll の解放 1"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // rfind finds the last heading, so the earlier report with its "ID3D11Buffer : 1" line cannot
    // satisfy the checks below.
    size_t last = text.rfind("Direct3D11 のオブジェクト数を出力");
    ASSERT_NE(last, std::string::npos);
    // A clean shut-down reports the heading and a total of 0, and no kind.
    EXPECT_NE(text.find("Direct3D11 のオブジェクト合計数 : 0", last), std::string::npos);
    // No "ID3D11" after the last heading means no kind was printed, because every counter is zero.
    EXPECT_EQ(text.find("ID3D11", last), std::string::npos);
}

TEST(D3D11Interface, MissingLibrariesLeaveNothingLoaded) {
    struct {
        const char *Env;
        int D3D11Result, DXGIResult;
    } rows[] = {
        {"DERAV_PLATFORM_NO_D3D11", -1, 0},
        {"DERAV_PLATFORM_NO_DXGI", 0, -1},
    };
    for (const auto &r : rows) {
        LogCapture log;
        // Each row sets one variable to "1", overwriting any value, and expects the matching load
        // to return -1 while the other returns 0.
        setenv(r.Env, "1", 1);
        EXPECT_EQ(D3D11_LoadDLL(), r.D3D11Result) << r.Env;
        // dxgi.dll is tried only when d3d11.dll loaded; when d3d11.dll fails, there is nothing for
        // the second load to take down.
        if (r.D3D11Result == 0) {
            EXPECT_EQ(DXGI_LoadDLL(), r.DXGIResult) << r.Env;
            // Never one library of the two: the failed dxgi.dll takes d3d11.dll with it.
            EXPECT_EQ(D3D11.D3D11DLL, nullptr);
            // Without the libraries the device cannot be created, and creation reports -1 instead
            // of going ahead.
            EXPECT_EQ(D3D11Device_Create(), -1);
        }
        // Unset before the next row, so that the second row's d3d11.dll load succeeds.
        unsetenv(r.Env);
        EXPECT_EQ(D3D11.D3D11DLL, nullptr);
        EXPECT_EQ(D3D11.DXGIDLL, nullptr);
        EXPECT_EQ(TotalCount(), 0);
        // Each failing row must leave the failure word 失敗 in its own captured log.
        EXPECT_NE(Utf8(log.Text()).find("失敗"), std::string::npos);
    }
}

TEST(D3D11Interface, MultiSampleQualityFallsBackOrRefuses) {
    ASSERT_EQ(D3D11_LoadDLL(), 0);
    ASSERT_EQ(DXGI_LoadDLL(), 0);
    ASSERT_EQ(DXGIFactory_Create(), 0);
    ASSERT_EQ(D3D11Device_Create(), 0);
    UINT count = 1, quality = 7;
    // A single sample has only quality 0, so the 7 asked for is lowered to 0 and the call still
    // succeeds with the last argument 0.
    EXPECT_EQ(D3D11Device_CheckMultiSampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(quality, 0u);
    // A count the device lacks: lowered until one works, or refused when exact.
    count = 64;
    quality = 100;
    // With the last argument 0 an unsupported count of 64 is lowered and the call succeeds; the
    // quality is brought into that count's range.
    EXPECT_EQ(D3D11Device_CheckMultiSampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_LT(count, 64u);
    UINT levels = 0;
    // Quality levels exist to compare with only for a real multisample count; at count 1 the
    // earlier check already covers quality 0.
    if (count > 1) {
        ASSERT_EQ(D3D11.Device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, count, &levels),
                  S_OK);
        EXPECT_LT(quality, levels) << "the quality is clamped to what the count offers";
    }
    count = 64;
    quality = 3;
    // With the last argument 1 the count must be met exactly, so 64 is refused with -1 and the
    // quality is zeroed.
    EXPECT_EQ(D3D11Device_CheckMultiSampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
    EXPECT_EQ(quality, 0u);
    Shutdown();
}

} // namespace
