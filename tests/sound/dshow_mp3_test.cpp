// MP3 decoded whole through the DirectShow graph (memory reader, decoder,
// sample grabber, Null Renderer): the same samples as the Audio Compression
// Manager's decode, the converter's reads and seeks from memory, the PCM
// block's growth, and each failure's log line with nothing left behind.
#include "../core/log_capture.h"
#include "DeRav.h"
#include "core/memory.h"
#include "sound/sound_convert_dshow.h"
#include "sound/sound_internal.h"
#include "sound_test_util.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A folder's test files compile together in batches: this file's names stay in its own namespace.
namespace dshow_mp3_test {

using namespace soundtest;

namespace {

// A converter over its own copy of a file image.
struct Converter {
    std::vector<uint8_t> Image;
    STREAM_DATA Stream{};
    SOUND_CONVERTER C{};
    int Result = -1;
    Converter(std::vector<uint8_t> image, int skip) : Image(std::move(image)) {
        MemStream_OpenStream(&Stream, Image.data(), Image.size());
        Result = SoundConvert_Setup(&C, &Stream, skip, 2, 0);
    }
    ~Converter() {
        if (Result == 0) SoundConvert_Release(&C);
        Stream.Functions.Close(Stream.Data);
    }
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> out;
        uint8_t chunk[5000];
        int n;
        while ((n = SoundConvert_Read(&C, chunk, sizeof chunk)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        return out;
    }
};

// Every decoder but MP3 through DirectShow, or every one but the ACM's.
constexpr int kOnlyDirectShow = ~SOUND_SKIP_DSHOW_MP3;
constexpr int kOnlyAcm = ~SOUND_SKIP_ACM_MP3;

struct DirectShowMp3 : ::testing::Test {
    static void SetUpTestSuite() { SoundConvert_Initialize(); }
    static void TearDownTestSuite() { SoundConvert_Terminate(); }
    void SetUp() override {
        if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    }
};

std::vector<uint8_t> Mp3(const char *args) {
    const std::string path = MakeFixture("mp3", args);
    return path.empty() ? std::vector<uint8_t>() : ReadFile(path);
}

int16_t SampleAt(const std::vector<uint8_t> &pcm, size_t i) {
    int16_t v;
    std::memcpy(&v, pcm.data() + 2 * i, 2);
    return v;
}

TEST_F(DirectShowMp3, DecodesTheSameSamplesAsTheAcmPath) {
    struct Case {
        const char *what;
        const char *args;
        int channels, rate;
        bool outgrowsBlock; // more PCM than ten times the file
    } cases[] = {
        {"MPEG-1 stereo 128k", "-b:a 128k", 2, 44100, true},
        {"MPEG-1 joint stereo VBR", "-q:a 4", 2, 44100, true},
        {"MPEG-2 mono 24k", "-b:a 24k -ac 1 -ar 22050", 1, 22050, true},
        {"MPEG-1 stereo 48000 Hz", "-b:a 192k -ar 48000", 2, 48000, false},
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> file = Mp3(k.args);
        ASSERT_FALSE(file.empty()) << k.what;
        Converter acm(file, kOnlyAcm);
        Converter dshow(file, kOnlyDirectShow);
        ASSERT_EQ(acm.Result, 0) << k.what;
        ASSERT_EQ(dshow.Result, 0) << k.what;
        EXPECT_EQ(acm.C.Kind, SOUND_CONVERTER_ACM);
        EXPECT_EQ(dshow.C.Kind, SOUND_CONVERTER_DSHOW);
        WAVEFORMATEX a, d;
        SoundConvert_GetFormat(&acm.C, &a);
        SoundConvert_GetFormat(&dshow.C, &d);
        EXPECT_EQ(d.wFormatTag, 1) << k.what;
        EXPECT_EQ(d.nChannels, k.channels) << k.what;
        EXPECT_EQ(d.nSamplesPerSec, (DWORD)k.rate) << k.what;
        EXPECT_EQ(d.wBitsPerSample, 16) << k.what;
        EXPECT_EQ(d.nBlockAlign, 2 * k.channels) << k.what;
        EXPECT_EQ(d.nAvgBytesPerSec, (DWORD)(2 * k.channels * k.rate)) << k.what;
        EXPECT_EQ(d.cbSize, 0) << k.what;
        EXPECT_EQ(dshow.C.BlockSize, (int)d.nAvgBytesPerSec) << k.what;
        EXPECT_EQ(std::memcmp(&a, &d, sizeof a), 0) << k.what;

        std::vector<uint8_t> ours = dshow.ReadAll();
        ASSERT_GT(ours.size(), (size_t)k.rate * k.channels * 2) << k.what; // more than a second
        // More PCM than ten times the file: the block grew and kept it all.
        ASSERT_EQ(ours.size() > file.size() * 10, k.outgrowsBlock) << k.what;
        if (k.outgrowsBlock) {
            EXPECT_GT(dshow.C.Dshow.Capacity, (int)file.size() * 10) << k.what;
        }
        std::vector<uint8_t> theirs = acm.ReadAll();
        EXPECT_EQ((int)ours.size(), SoundConvert_GetTotalSize(&dshow.C)) << k.what;
        // Both decoders drop the encoder's delay and padding, so the samples
        // line up from the first; each rounds its own float decode to 16 bits.
        ASSERT_EQ(ours.size(), theirs.size()) << k.what;
        int worst = 0;
        for (size_t i = 0; i < ours.size() / 2; i++)
            worst = std::max(worst, std::abs(SampleAt(ours, i) - SampleAt(theirs, i)));
        EXPECT_LE(worst, 1) << k.what;
    }
}

// Frame payloads overwritten, headers kept: the stream still looks like
// MPEG audio, but what the decoder gets is not.
std::vector<uint8_t> ScrambledPayloads(std::vector<uint8_t> file) {
    size_t i = 0;
    if (file.size() > 10 && std::memcmp(file.data(), "ID3", 3) == 0)
        i = 10 + ((size_t)file[6] << 21 | (size_t)file[7] << 14 | (size_t)file[8] << 7 | file[9]);
    MP3_FRAME_INFO info;
    int frames = 0;
    while (i + 4 <= file.size()) {
        if (SoundConvert_ParseMP3FrameHeader(&file[i], &info) != 0 || info.FrameLength < 5) {
            i++;
            continue;
        }
        if (frames++ > 0) // the first frame is the encoder's information frame
            for (size_t j = i + 4; j < i + info.FrameLength && j < file.size(); j++)
                file[j] = 0xFF;
        i += info.FrameLength;
    }
    return file;
}

std::string Narrow(const std::u16string &text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 ? (char)ch : '?';
    return out;
}

// A failed open: -1, its line in the log, and every allocation given back.
void ExpectFailure(const char *what, const std::vector<uint8_t> &image, const char16_t *line) {
    const int allocations = Memory_GetAllocCount();
    std::u16string text;
    {
        LogCapture log;
        Converter c(image, kOnlyDirectShow);
        EXPECT_EQ(c.Result, -1) << what;
        text = log.Text();
    }
    EXPECT_NE(text.find(line), std::u16string::npos) << what << ": " << Narrow(text);
    EXPECT_EQ(Memory_GetAllocCount(), allocations) << what;
}

TEST_F(DirectShowMp3, ReadsAndSeeksInTheDecodedPcm) {
    Converter c(Mp3("-b:a 128k"), kOnlyDirectShow);
    ASSERT_EQ(c.Result, 0);
    const std::vector<uint8_t> straight = c.ReadAll();
    const int frames = (int)straight.size() / 4;
    ASSERT_GT(frames, 20000);
    // Reads of an odd size across the one-second blocks give the same bytes.
    ASSERT_EQ(SoundConvert_Seek(&c.C, 0), 0);
    std::vector<uint8_t> pieces;
    uint8_t piece[777];
    int n;
    while ((n = SoundConvert_Read(&c.C, piece, sizeof piece)) > 0)
        pieces.insert(pieces.end(), piece, piece + n);
    EXPECT_EQ(pieces, straight);
    for (int frame : {10000, 3, frames - 10}) {
        ASSERT_EQ(SoundConvert_Seek(&c.C, frame), 0) << frame;
        EXPECT_EQ(c.C.OutPosition, frame * 4) << frame;
        std::vector<uint8_t> after(40);
        ASSERT_EQ(SoundConvert_Read(&c.C, after.data(), 40), 40) << frame;
        EXPECT_EQ(0, std::memcmp(after.data(), straight.data() + frame * 4, 40)) << frame;
    }
    // Past the end the next read ends at once.
    ASSERT_EQ(SoundConvert_Seek(&c.C, frames + 1000), 0);
    EXPECT_EQ(SoundConvert_Read(&c.C, piece, sizeof piece), 0);
    ASSERT_EQ(SoundConvert_Seek(&c.C, 0), 0);
    EXPECT_EQ(SoundConvert_Read(&c.C, piece, 4), 4);
    EXPECT_EQ(0, std::memcmp(piece, straight.data(), 4));
}

TEST_F(DirectShowMp3, TruncatedFileGivesWhatItHolds) {
    std::vector<uint8_t> file = Mp3("-b:a 128k");
    Converter whole(file, kOnlyDirectShow);
    ASSERT_EQ(whole.Result, 0);
    const std::vector<uint8_t> all = whole.ReadAll();
    file.resize(file.size() / 2);
    Converter cut(file, kOnlyDirectShow);
    ASSERT_EQ(cut.Result, 0);
    const std::vector<uint8_t> half = cut.ReadAll();
    ASSERT_GT(half.size(), all.size() / 3);
    ASSERT_LT(half.size(), all.size() * 2 / 3);
    // The same samples up to the last frames before the cut.
    EXPECT_EQ(0, std::memcmp(half.data(), all.data(), half.size() - 1152 * 4 * 2));
}

TEST_F(DirectShowMp3, DamagedFilesFailWithTheirLineAndLeaveNothingBehind) {
    std::vector<uint8_t> file = Mp3("-b:a 128k");
    std::vector<uint8_t> noise(20000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (uint8_t)(i * 7 + 3);
    std::vector<uint8_t> tagOnly(file.begin(), file.begin() + 200);
    const std::string ogg = MakeFixture("ogg", "-c:a libvorbis");
    ASSERT_FALSE(ogg.empty());
    struct Case {
        const char *what;
        std::vector<uint8_t> image;
        const char16_t *line;
    } cases[] = {
        {"noise", noise, u"グラフの構築に失敗しました"},
        {"the ID3 tag and no frame", tagOnly, u"グラフの構築に失敗しました"},
        {"sound that is not MPEG audio", ReadFile(ogg), u"グラフの構築に失敗しました"},
        {"frames the decoder cannot read", ScrambledPayloads(file), u"MP3変換の途中でエラーが発生しました"},
    };
    for (const Case &k : cases)
        ExpectFailure(k.what, k.image, k.line);
}

TEST_F(DirectShowMp3, WithoutDirectShowTheDecoderRefuses) {
    setenv("DERAV_PLATFORM_NO_DSHOW", "1", 1);
    ExpectFailure("no DirectShow", Mp3("-b:a 128k"), u"MP3変換用 NullRender の作成に失敗しました");
    unsetenv("DERAV_PLATFORM_NO_DSHOW");
    // The ACM still takes the file when it may.
    Converter c(Mp3("-b:a 128k"), 0);
    EXPECT_EQ(c.Result, 0);
    EXPECT_EQ(c.C.Kind, SOUND_CONVERTER_ACM);
}

// A program may end the library and start it again. In between it hears that
// it has ended, yet engine code run then does not take the ended run for a
// program ending during its work; the next run starts afresh.
TEST_F(DirectShowMp3, DecodesBetweenTwoRunsOfTheEngine) {
    std::u16string caption = u"DeRav dshow mp3 test ";
    for (char c : std::to_string(getpid()))
        caption.push_back((char16_t)c);
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    SetMainWindowText(caption.c_str());
    SetScreenMode(320, 240, 32, 60);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(EndLibrary(), 0);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    // The engine's end took the converters' set-up with it: the suite's again.
    SoundConvert_Initialize();
    {
        Converter c(Mp3("-b:a 128k"), kOnlyDirectShow);
        EXPECT_EQ(c.Result, 0);
        EXPECT_EQ(c.C.Kind, SOUND_CONVERTER_DSHOW);
    }
    ASSERT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    SoundConvert_Initialize();
}

TEST_F(DirectShowMp3, ProgramEndingDuringTheDecodeEndsIt) {
    WINDOW.QuitRequested = 1;
    ExpectFailure("quit", Mp3("-b:a 128k"), u"MP3変換の途中でソフトが終了しました");
    WINDOW.QuitRequested = 0;
}

// A sample of the callback: the bytes it holds.
class BytesSample final : public IMediaSample {
public:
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

TEST(DirectShowMp3Block, GrowsInMegabyteStepsAndKeepsEverything) {
    constexpr int MiB = 1048576;
    struct Case {
        const char *what;
        int capacity, size, length, grownCapacity;
    } cases[] = {
        {"fits", 100, 40, 60, 100},
        {"one byte over", 100, 40, 61, 100 + MiB},
        {"longer than a step", 100, 90, 3 * MiB, 100 + 3 * MiB},
        {"empty block, step exactly", 0, 0, MiB, MiB},
    };
    for (const Case &k : cases) {
        SOUND_CONVERTER c{};
        c.Dshow.Capacity = k.capacity;
        c.Dshow.Size = k.size;
        c.Dshow.Pcm = (uint8_t *)Memory_Alloc(k.capacity ? k.capacity : 1, __FILE__, __LINE__);
        std::memset(c.Dshow.Pcm, 0x5A, (size_t)k.size);
        std::vector<uint8_t> bytes((size_t)k.length);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (uint8_t)(i * 13 + 1);
        BytesSample sample(bytes);
        EXPECT_EQ(SoundConvert_DirectShowMP3_OnSample(&sample, nullptr, nullptr, 0, &c), 0) << k.what;
        ASSERT_NE(c.Dshow.Pcm, nullptr) << k.what;
        EXPECT_EQ(c.Dshow.Capacity, k.grownCapacity) << k.what;
        ASSERT_EQ(c.Dshow.Size, k.size + k.length) << k.what;
        for (int i = 0; i < k.size; i++)
            ASSERT_EQ(c.Dshow.Pcm[i], 0x5A) << k.what;
        EXPECT_EQ(0, std::memcmp(c.Dshow.Pcm + k.size, bytes.data(), bytes.size())) << k.what;
        Memory_Free(c.Dshow.Pcm);
    }
    // After a failed growth the block is gone and samples are ignored.
    SOUND_CONVERTER c{};
    BytesSample sample({1, 2, 3});
    EXPECT_EQ(SoundConvert_DirectShowMP3_OnSample(&sample, nullptr, nullptr, 0, &c), 0);
    EXPECT_EQ(c.Dshow.Size, 0);
    EXPECT_EQ(c.Dshow.Pcm, nullptr);
}

} // namespace

} // namespace dshow_mp3_test
