// The engine's DirectShow renderer on its own: which media types it takes,
// the buffers it makes for each, and how it copies a sample into them.
#include "movie/movie_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Returned by TestShaderModel, which SetUp hands to the renderer; each test sets it before
// Connect, because SetMediaType chooses the buffers from it (in the cases below, YV12 at 200 keeps
// planes and at 199 is converted on the processor).
int g_shaderModel = 0;
int TestShaderModel() {
    return g_shaderModel;
}

// A sample over bytes of the test's own.
class BytesSample : public IMediaSample {
public:
    // Reference counts stay at 1 and Release never deletes, because each sample lives on a test's
    // stack; the actual data length is the vector's size, so a short sample is made with a short
    // vector.
    explicit BytesSample(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE **p) override {
        *p = Bytes.data();
        return S_OK;
    }
    LONG GetSize() override { return (LONG)Bytes.size(); }
    HRESULT GetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    HRESULT SetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return S_OK; }
    LONG GetActualDataLength() override { return (LONG)Bytes.size(); }
    HRESULT SetActualDataLength(LONG) override { return S_OK; }
    std::vector<uint8_t> Bytes;
};

// Type.pbFormat points at this object's own Info, so a TypeParts must not be copied or moved: the
// copy's format pointer would still point at the source's Info.
struct TypeParts {
    D_CMediaType Type{};
    VIDEOINFOHEADER Info{};

    TypeParts(const GUID &subtype, int width, int height) {
        Type.majortype = MEDIATYPE_Video;
        Type.subtype = subtype;
        Type.formattype = FORMAT_VideoInfo;
        Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        Info.bmiHeader.biWidth = width;
        // A positive height marks a bottom-up picture and a negative one a top-down picture, as
        // the copy test below checks through BottomUp.
        Info.bmiHeader.biHeight = height;
        Type.cbFormat = sizeof Info;
        Type.pbFormat = reinterpret_cast<BYTE *>(&Info);
    }
};

class MovieRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        D_CMovieRender::SetShaderModelSource(TestShaderModel);
        r_ = D_CMovieRender::CreateInstance(nullptr, nullptr);
        ASSERT_NE(r_, nullptr);
        // Gives the fixture its own reference, which TearDown's Release hands back.
        r_->AddRef();
    }
    void TearDown() override {
        r_->Release();
        // Cleared so that no later test's renderer calls this file's function.
        D_CMovieRender::SetShaderModelSource(nullptr);
    }
    // CheckMediaType then SetMediaType, as the pin's connection does.
    HRESULT Connect(const GUID &subtype, int width, int height) {
        TypeParts parts(subtype, width, height);
        HRESULT hr = r_->CheckMediaType(&parts.Type);
        // SetMediaType runs only for a type CheckMediaType accepted; any refusal is returned
        // unchanged.
        return hr == S_OK ? r_->SetMediaType(&parts.Type) : hr;
    }
    D_CMovieRender *r_ = nullptr;
};

TEST_F(MovieRenderer, TakesTheEightLayoutsAndRefusesEveryOtherType) {
    EXPECT_EQ(r_->CheckMediaType(nullptr), E_POINTER);
    struct Case {
        GUID Major, Subtype, Format;
        HRESULT Expected;
        int Kind;
    } cases[] = {
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, S_OK, 0},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, S_OK, 1},
        {MEDIATYPE_Video, MEDIASUBTYPE_YV12, FORMAT_VideoInfo, S_OK, 2},
        {MEDIATYPE_Video, MEDIASUBTYPE_NV12, FORMAT_VideoInfo, S_OK, 3},
        {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, S_OK, 4},
        {MEDIATYPE_Video, MEDIASUBTYPE_UYVY, FORMAT_VideoInfo, S_OK, 5},
        {MEDIATYPE_Video, MEDIASUBTYPE_YVYU, FORMAT_VideoInfo, S_OK, 6},
        {MEDIATYPE_Video, MEDIASUBTYPE_NV11, FORMAT_VideoInfo, S_OK, 7},
        // The format type is looked at before the major type.
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_WaveFormatEx, E_INVALIDARG, -1},
        {MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, FORMAT_WaveFormatEx, E_INVALIDARG, -1},
        {MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, E_FAIL, -1},
        {MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, E_FAIL, -1},
    };
    for (const Case &c : cases) {
        TypeParts parts(c.Subtype, 16, 16);
        parts.Type.majortype = c.Major;
        parts.Type.formattype = c.Format;
        // Reset so that a kind left over from the previous case cannot make this case pass.
        r_->SubtypeKind = -1;
        EXPECT_EQ(r_->CheckMediaType(&parts.Type), c.Expected) << c.Kind;
        if (c.Expected == S_OK) {
            EXPECT_EQ(r_->SubtypeKind, c.Kind);
        }
    }
}

// FramePitch rounds a row of bytes up to a multiple of 4: RGB24 at 100 wide is 300, at 101 wide
// 303 becomes 304, and RGB32 at 101 is 404; a YUV type's pitch is its RGB row of 4 bytes a pixel
// (1280 gives 5120). NV11's chroma is a quarter as wide (640 gives 160) with U and V interleaved,
// so its pitch is 320.
TEST_F(MovieRenderer, MakesTheBuffersEachLayoutNeeds) {
    struct Case {
        const char *What;
        GUID Subtype;
        int Width, Height, ShaderModel;
        int FramePitch, CpuConvert;
        bool RGB, Planes;
        int UVWidth, UVHeight, UVPitch;
    } cases[] = {
        {"RGB24 100 wide", MEDIASUBTYPE_RGB24, 100, 10, 500, 300, 0, true, false, 0, 0, 0},
        {"RGB24 101 wide", MEDIASUBTYPE_RGB24, 101, 10, 500, 304, 0, true, false, 0, 0, 0},
        {"RGB32", MEDIASUBTYPE_RGB32, 101, 10, 0, 404, 0, true, false, 0, 0, 0},
        {"YV12 by shader", MEDIASUBTYPE_YV12, 1280, 720, 200, 5120, 0, false, true, 640, 360, 1280},
        {"YV12 on the processor", MEDIASUBTYPE_YV12, 1280, 720, 199, 5120, 1, true, false, 640, 360, 1280},
        {"NV12", MEDIASUBTYPE_NV12, 640, 480, 500, 2560, 0, false, true, 320, 240, 640},
        {"YUY2", MEDIASUBTYPE_YUY2, 640, 480, 500, 2560, 0, false, true, 320, 480, 640},
        {"UYVY", MEDIASUBTYPE_UYVY, 640, 480, 500, 2560, 0, false, true, 320, 480, 640},
        {"NV11", MEDIASUBTYPE_NV11, 640, 480, 500, 2560, 0, false, true, 160, 480, 320},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        g_shaderModel = c.ShaderModel;
        ASSERT_EQ(Connect(c.Subtype, c.Width, c.Height), S_OK);
        EXPECT_EQ(r_->MediaTypeSet, 1);
        EXPECT_EQ(r_->FramePitch, c.FramePitch);
        EXPECT_EQ(r_->CpuConvert, c.CpuConvert);
        EXPECT_EQ(r_->RGBBuffer != nullptr, c.RGB);
        EXPECT_EQ(r_->YPlane != nullptr, c.Planes);
        // The conversion image exists exactly when the processor converts.
        EXPECT_EQ(r_->ConvertImage != nullptr, c.CpuConvert == 1);
        if (!c.Planes) continue;
        EXPECT_EQ(r_->YWidth, c.Width);
        EXPECT_EQ(r_->YHeight, c.Height);
        EXPECT_EQ(r_->YPitch, c.Width);
        EXPECT_EQ(r_->UVWidth, c.UVWidth);
        EXPECT_EQ(r_->UVHeight, c.UVHeight);
        EXPECT_EQ(r_->UVPitch, c.UVPitch);
        // The UV plane lies right after the Y plane in one block.
        EXPECT_EQ(r_->UVPlane, r_->YPlane + (size_t)c.Width * c.Height);
    }
    // Sizes that split a chroma group, and sizes no buffer can be made for.
    g_shaderModel = 500;
    // 641 is odd, which splits a YUY2 pair across the row end.
    EXPECT_EQ(Connect(MEDIASUBTYPE_YUY2, 641, 480), E_INVALIDARG);
    // 479 rows cannot be halved for YV12's chroma.
    EXPECT_EQ(Connect(MEDIASUBTYPE_YV12, 640, 479), E_INVALIDARG);
    // 642 is not a multiple of the 4 pixels that share one NV11 chroma pair.
    EXPECT_EQ(Connect(MEDIASUBTYPE_NV11, 642, 480), E_INVALIDARG);
    EXPECT_EQ(Connect(MEDIASUBTYPE_RGB32, 0, 480), E_INVALIDARG);
    // The magnitude of INT32_MIN does not fit in an int.
    EXPECT_EQ(Connect(MEDIASUBTYPE_RGB32, 640, INT32_MIN), E_INVALIDARG);
}

TEST_F(MovieRenderer, CopiesRGBSamplesUprightAndRefusesShortOnes) {
    // Two rows of one XRGB pixel each: row 0 is 0x11, row 1 is 0x22.
    const std::vector<uint8_t> rows = {0x11, 0x11, 0x11, 0, 0x22, 0x22, 0x22, 0};
    // 2 is a bottom-up sample and -2 a top-down one; with one pixel a row the frame is 8 bytes.
    for (int height : {2, -2}) {
        ASSERT_EQ(Connect(MEDIASUBTYPE_RGB32, 1, height), S_OK);
        EXPECT_EQ(r_->BottomUp, height > 0);
        BytesSample sample(rows);
        ASSERT_EQ(r_->DoRenderSample(&sample), S_OK);
        EXPECT_EQ(r_->NewFrame, 1);
        // A bottom-up sample's first row is the picture's last.
        EXPECT_EQ(r_->RGBBuffer[0], height > 0 ? 0x22 : 0x11) << height;
        EXPECT_EQ(r_->RGBBuffer[4], height > 0 ? 0x11 : 0x22) << height;
    }
    // Cleared so that the check below shows a refused sample leaves it alone.
    r_->NewFrame = 0;
    // One byte short of the 8 the frame needs.
    BytesSample shortSample(std::vector<uint8_t>(7, 0x33));
    EXPECT_EQ(r_->DoRenderSample(&shortSample), E_INVALIDARG);
    EXPECT_EQ(r_->NewFrame, 0);
    // Still row 0 of the last accepted frame, the top-down one.
    EXPECT_EQ(r_->RGBBuffer[0], 0x11);
    EXPECT_EQ(r_->DoRenderSample(nullptr), E_POINTER);
}

// The sample is 8 Y bytes, then a V plane and a U plane of 2 bytes each (one chroma sample for
// each 2 by 2 block).
TEST_F(MovieRenderer, ConvertsOrSplitsYUVSamplesByTheDevicesShaderModel) {
    // A 4 by 2 YV12 picture, light on the left half and dark on the right,
    // with neutral chroma: the processor's conversion gives greys of the luma
    // (the converters take full-range BT.601).
    std::vector<uint8_t> yv12 = {235, 235, 16, 16, 235, 235, 16, 16, 128, 128, 128, 128};
    // Shader model 0 sends YV12 through the processor's conversion into RGBBuffer.
    g_shaderModel = 0;
    ASSERT_EQ(Connect(MEDIASUBTYPE_YV12, 4, 2), S_OK);
    BytesSample sample(yv12);
    ASSERT_EQ(r_->DoRenderSample(&sample), S_OK);
    // Only the three colour bytes of each pixel are checked, not the fourth.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(r_->RGBBuffer[y * r_->FramePitch + x * 4 + c], x < 2 ? 235 : 16) << x << "," << y;

    // At 500 the renderer keeps the planes and makes no RGB buffer.
    g_shaderModel = 500;
    ASSERT_EQ(Connect(MEDIASUBTYPE_YV12, 4, 2), S_OK);
    ASSERT_EQ(r_->RGBBuffer, nullptr);
    yv12[8] = 100;  // V of the left pair
    yv12[10] = 200; // U of the left pair
    BytesSample split(yv12);
    ASSERT_EQ(r_->DoRenderSample(&split), S_OK);
    // YPitch equals the width here, so the Y plane is the sample's first 8 bytes as they stand.
    EXPECT_EQ(std::vector<uint8_t>(r_->YPlane, r_->YPlane + 8),
              std::vector<uint8_t>(yv12.begin(), yv12.begin() + 8));
    // UV interleaved, U first.
    EXPECT_EQ(r_->UVPlane[0], 200);
    // V of the left pair, from index 8 of the sample, follows its U.
    EXPECT_EQ(r_->UVPlane[1], 100);
}

} // namespace
