// The sound converter: the WAVE reader's chunk walking and its refusals of
// damaged headers, float conversion, MP3 frame headers and tags, and every
// decoder's output against an independent decode by ffmpeg.
#include "core/memory.h"
#include "sound/sound_internal.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace soundtest;

namespace {

// A converter over its own copy of a file image.
struct Converter {
    std::vector<uint8_t> Image;
    STREAM_DATA Stream{};
    SOUND_CONVERTER C{};
    bool Open = false;
    int Result = -1;
    Converter(std::vector<uint8_t> image, int skip = 0, int vorbisBytes = 2) : Image(std::move(image)) {
        MemStream_OpenStream(&Stream, Image.data(), Image.size());
        Result = SoundConvert_Setup(&C, &Stream, skip, vorbisBytes, 0);
        Open = Result == 0;
    }
    ~Converter() {
        if (Open) SoundConvert_Release(&C);
        Stream.Functions.Close(Stream.Data);
    }
    std::vector<uint8_t> ReadAll() {
        std::vector<uint8_t> out;
        uint8_t chunk[3000];
        int n;
        while ((n = SoundConvert_Read(&C, chunk, sizeof chunk)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        return out;
    }
};

struct ConvertModule : ::testing::Test {
    static void SetUpTestSuite() { SoundConvert_Initialize(); }
    static void TearDownTestSuite() { SoundConvert_Terminate(); }
};

TEST_F(ConvertModule, WaveChunksBeforeFormatAndOddChunksBeforeDataAreSkipped) {
    std::vector<uint8_t> list;
    PutId(list, "LIST");
    Put32(list, 4);
    PutId(list, "INFO");
    std::vector<uint8_t> odd;
    PutId(odd, "junk");
    Put32(odd, 3);
    odd.insert(odd.end(), {1, 2, 3, 0}); // 3 bytes and the pad byte
    std::vector<int16_t> samples = {100, -100, 200, -200, 300, -300};
    Converter c(MakeWave(Fmt(1, 2, 8000, 32000, 4, 16), Pcm16(samples), list, odd));
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(c.C.Kind, SOUND_CONVERTER_WAVE);
    EXPECT_EQ(SoundConvert_GetTotalSize(&c.C), 12);
    EXPECT_EQ(c.ReadAll(), Pcm16(samples));
}

TEST_F(ConvertModule, SixteenByteFormatChunkRecomputesTheBitsField) {
    // Bits field says 12; block align 2 with one channel means 16.
    Converter c(MakeWave(Fmt(1, 1, 8000, 16000, 2, 12), Pcm16({1, 2, 3})));
    ASSERT_EQ(c.Result, 0);
    WAVEFORMATEX f;
    SoundConvert_GetFormat(&c.C, &f);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
}

TEST_F(ConvertModule, FloatWaveBecomes16BitWithClampAndTruncation) {
    std::vector<uint8_t> data;
    for (float v : {1.5f, -1.5f, 0.5f, -0.25f, 0.00002f, -0.00002f}) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Put32(data, bits);
    }
    Converter c(MakeWave(Fmt(3, 2, 22050, 22050 * 8, 8, 32, 0), data));
    ASSERT_EQ(c.Result, 0);
    WAVEFORMATEX f;
    SoundConvert_GetFormat(&c.C, &f);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(SoundConvert_GetTotalSize(&c.C), 12); // half the float data
    EXPECT_EQ(c.ReadAll(), Pcm16({32767, -32768, 16384, -8192, 0, 0}));
}

TEST_F(ConvertModule, FloatWaveWithHugeBytesPerSecondDoesNotOverrunTheBlock) {
    // The header's bytes per second is far above channels x 4 x rate: a
    // reader sized from it would write past the 16-bit block.
    std::vector<uint8_t> data(8 * 3000, 0);
    Converter c(MakeWave(Fmt(3, 2, 1000, 0x7FFFFFF0, 8, 32, 0), data));
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(c.ReadAll().size(), 3000u * 4);
}

TEST_F(ConvertModule, DamagedWaveHeadersAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> fmt;
    } cases[] = {
        {"channels 0", Fmt(1, 0, 8000, 16000, 2, 16)},
        {"nine channels", Fmt(1, 9, 8000, 144000, 18, 16)},
        {"rate above 384000", Fmt(1, 1, 0x7FFFFFFF, 0, 2, 16)},
        {"rate 0", Fmt(1, 1, 0, 0, 2, 16)},
        {"block align 0", Fmt(1, 1, 8000, 16000, 0, 16)},
        {"bits 12 in an 18-byte chunk", Fmt(1, 1, 8000, 16000, 2, 12, 0)},
        {"align not channels x bits", Fmt(1, 2, 8000, 16000, 2, 16, 0)},
        {"float with 16 bits", Fmt(3, 1, 8000, 16000, 2, 16, 0)},
        {"bytes per second 0", Fmt(1, 1, 8000, 0, 2, 16)},
        {"float with bytes per second 0", Fmt(3, 1, 8000, 0, 4, 32, 0)},
        {"float with block align 0", Fmt(3, 1, 8000, 32000, 0, 32, 0)},
        {"8-byte chunk", std::vector<uint8_t>(8, 1)},
    };
    for (const Case &k : cases) {
        // Skip every other decoder so that only the WAVE reader is asked.
        Converter c(MakeWave(k.fmt, Pcm16({1, 2, 3, 4})), ~SOUND_SKIP_WAVE);
        EXPECT_EQ(c.Result, -1) << k.what;
    }
}

// Samples of the converter's integer PCM output as floats in -1..1.
std::vector<float> PcmToFloat(const std::vector<uint8_t> &pcm, int bits) {
    int bytes = bits / 8;
    std::vector<float> out(pcm.size() / bytes);
    for (size_t i = 0; i < out.size(); i++) {
        uint32_t v = 0;
        for (int b = 0; b < bytes; b++)
            v |= (uint32_t)pcm[i * bytes + b] << (8 * (4 - bytes + b));
        out[i] = (float)((int32_t)v / 2147483648.0);
    }
    return out;
}

// WAVE files as sox and ffmpeg write them beyond 16-bit PCM (the extensible
// format with PCM and float sub-formats, float with an 18-byte format chunk),
// and as ffmpeg writes them into a pipe (sizes 0xFFFFFFFF): the WAVE reader
// takes each and gives what ffmpeg itself decodes from the same file.
TEST_F(ConvertModule, WaveFilesOfSoxAndFfmpegReadAsFfmpegDecodesThem) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    std::string source = MakeFixture("wav");
    ASSERT_FALSE(source.empty());
    struct Case {
        const char *what;
        std::string command; // %s is the output
        int tag;             // the format tag in the file
        int outBits;
        double tolerance;
    } cases[] = {
        {"sox 24-bit", "sox " + source + " -b 24 %s", WAVE_FORMAT_EXTENSIBLE, 24, 1e-7},
        {"sox 32-bit", "sox " + source + " -b 32 -e signed-integer %s", WAVE_FORMAT_EXTENSIBLE, 32, 1e-7},
        {"sox float", "sox " + source + " -b 32 -e floating-point %s", WAVE_FORMAT_IEEE_FLOAT, 16,
         1.0 / 32768},
        {"ffmpeg 24-bit", "ffmpeg -loglevel error -y -i " + source + " -c:a pcm_s24le %s",
         WAVE_FORMAT_EXTENSIBLE, 24, 1e-7},
        {"ffmpeg float", "ffmpeg -loglevel error -y -i " + source + " -c:a pcm_f32le %s",
         WAVE_FORMAT_EXTENSIBLE, 16, 1.0 / 32768},
        {"ffmpeg 16-bit into a pipe", "ffmpeg -loglevel error -i " + source + " -c:a pcm_s16le -f wav - > %s",
         WAVE_FORMAT_PCM, 16, 1e-7},
        {"ffmpeg 24-bit into a pipe", "ffmpeg -loglevel error -i " + source + " -c:a pcm_s24le -f wav - > %s",
         WAVE_FORMAT_EXTENSIBLE, 24, 1e-7},
    };
    int n = 0;
    for (const Case &k : cases) {
        std::string out = TempDir() + "/written" + std::to_string(n++) + ".wav";
        char command[1024];
        std::snprintf(command, sizeof command, k.command.c_str(), out.c_str());
        ASSERT_TRUE(soundtest::Run(command)) << command;
        std::vector<uint8_t> file = ReadFile(out);
        ASSERT_GT(file.size(), 44u);
        ASSERT_EQ(file[20] | file[21] << 8, k.tag) << k.what << ": the tool wrote another format";
        std::vector<float> ref = DecodeWithFfmpeg(out, 2);
        ASSERT_GT(ref.size(), 100000u) << k.what;
        // Only the WAVE reader is asked.
        Converter c(file, ~SOUND_SKIP_WAVE);
        ASSERT_EQ(c.Result, 0) << k.what;
        WAVEFORMATEX f;
        SoundConvert_GetFormat(&c.C, &f);
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM) << k.what;
        EXPECT_EQ(f.nChannels, 2) << k.what;
        EXPECT_EQ(f.nSamplesPerSec, 44100u) << k.what;
        EXPECT_EQ(f.wBitsPerSample, k.outBits) << k.what;
        // The total is what the file holds, not what a size field claims.
        EXPECT_EQ(SoundConvert_GetTotalSize(&c.C), (int)(ref.size() * k.outBits / 8)) << k.what;
        std::vector<float> ours = PcmToFloat(c.ReadAll(), k.outBits);
        ASSERT_EQ(ours.size(), ref.size()) << k.what;
        double worst = 0;
        for (size_t i = 0; i < ref.size(); i++)
            worst = std::max(worst, (double)std::fabs(ours[i] - ref[i]));
        EXPECT_LE(worst, k.tolerance) << k.what;
        // The whole sound in one block, as the loader takes it.
        WAVEFORMATEX whole;
        void *data = nullptr;
        int size = 0;
        ASSERT_EQ(SoundConvert_ConvertAll(&c.C, &whole, &data, &size), 0) << k.what;
        EXPECT_EQ(size, (int)(ref.size() * k.outBits / 8)) << k.what;
        Memory_Free(data);
    }
}

TEST_F(ConvertModule, FloatWaveWithASixteenByteFormatChunkIsRead) {
    std::vector<uint8_t> data;
    for (float v : {0.5f, -0.25f, 1.5f, -1.0f}) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Put32(data, bits);
    }
    Converter c(MakeWave(Fmt(3, 2, 22050, 22050 * 8, 8, 32), data), ~SOUND_SKIP_WAVE);
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(SoundConvert_GetTotalSize(&c.C), 8);
    EXPECT_EQ(c.ReadAll(), Pcm16({16384, -8192, 32767, -32768}));
}

// Extensible formats that are not plain PCM or float samples, or whose
// extension is damaged, are left to the other decoders (which refuse them).
TEST_F(ConvertModule, ExtensibleFormatsOtherThanPcmAndFloatAreRefused) {
    auto extensible = [](int bits, int validBits, int subTag, int extra, bool badGuid) {
        std::vector<uint8_t> f = Fmt(WAVE_FORMAT_EXTENSIBLE, 1, 8000, 8000 * bits / 8, bits / 8, bits, extra);
        Put16(f, (uint32_t)validBits);
        Put32(f, 4); // front centre
        Put16(f, (uint32_t)subTag);
        const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        f.insert(f.end(), tail, tail + 14);
        if (badGuid) f.back() ^= 1;
        return f;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> fmt;
        int result;
    } cases[] = {
        {"16-bit PCM", extensible(16, 16, 1, 22, false), 0},
        {"20 valid bits in 24", extensible(24, 20, 1, 22, false), 0},
        {"MPEG layer 3 sub-format", extensible(16, 16, WAVE_FORMAT_MPEGLAYER3, 22, false), -1},
        {"a GUID of another family", extensible(16, 16, 1, 22, true), -1},
        {"more valid bits than the container", extensible(16, 24, 1, 22, false), -1},
        {"extension shorter than 22 bytes", extensible(16, 16, 1, 20, false), -1},
    };
    for (const Case &k : cases) {
        Converter c(MakeWave(k.fmt, Pcm16({1, 2, 3})));
        EXPECT_EQ(c.Result, k.result) << k.what;
    }
    // Cut short: the format chunk ends inside the extension.
    std::vector<uint8_t> cut = extensible(16, 16, 1, 22, false);
    cut.resize(30);
    Converter c(MakeWave(cut, Pcm16({1, 2, 3})));
    EXPECT_EQ(c.Result, -1);
}

TEST_F(ConvertModule, TruncatedWaveFilesAreRefusedOrEndEarly) {
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 8000, 16000, 2, 16), Pcm16(std::vector<int16_t>(1000, 7)));
    for (size_t cut : {4u, 11u, 20u, 30u, 43u}) {
        std::vector<uint8_t> part(wave.begin(), wave.begin() + cut);
        Converter c(part);
        EXPECT_EQ(c.Result, -1) << cut;
    }
    std::vector<uint8_t> part(wave.begin(), wave.begin() + 44 + 600);
    Converter c(part);
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(c.ReadAll().size(), 600u); // the data chunk claims 2000
}

TEST_F(ConvertModule, ReadPastTheEndReturnsTheRestThenZero) {
    Converter c(MakeWave(Fmt(1, 1, 8000, 16000, 2, 16), std::vector<uint8_t>(600, 9)));
    ASSERT_EQ(c.Result, 0);
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(SoundConvert_Read(&c.C, buffer.data(), 1000), 600);
    EXPECT_EQ(c.C.EndFlag, 1);
    EXPECT_EQ(SoundConvert_Read(&c.C, buffer.data(), 1000), 0);
}

TEST_F(ConvertModule, SeekLandsOnTheFrameAndNearSeeksDoNothing) {
    std::vector<int16_t> samples(400);
    for (int i = 0; i < 400; i++)
        samples[i] = (int16_t)i;
    Converter c(MakeWave(Fmt(1, 1, 8000, 16000, 2, 16), Pcm16(samples)));
    ASSERT_EQ(c.Result, 0);
    ASSERT_EQ(SoundConvert_Seek(&c.C, 100), 0);
    EXPECT_EQ(c.C.OutPosition, 200);
    int16_t first[2];
    ASSERT_EQ(SoundConvert_Read(&c.C, first, 4), 4);
    EXPECT_EQ(first[0], 100);
    EXPECT_EQ(first[1], 101);
    // Within 16 bytes of the position: nothing moves.
    ASSERT_EQ(SoundConvert_Seek(&c.C, 105), 0);
    EXPECT_EQ(c.C.OutPosition, 204);
    // Back to the start after the end: reading begins again.
    c.ReadAll();
    ASSERT_EQ(SoundConvert_Seek(&c.C, 0), 0);
    EXPECT_EQ(c.C.EndFlag, 0);
    ASSERT_EQ(SoundConvert_Read(&c.C, first, 2), 2);
    EXPECT_EQ(first[0], 0);
}

TEST_F(ConvertModule, Mp3FrameHeaders) {
    struct Case {
        uint8_t b[4];
        int result;
        int layer, version, channels;
        uint32_t rate, bitrate, length, samples;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 0, 2, 0, 2, 44100, 128, 417, 1152},
        {{0xFF, 0xF3, 0xD0, 0xC4}, 0, 2, 1, 1, 22050, 144, 470, 576},
        {{0xFF, 0xFB, 0x92, 0x64}, 0, 2, 0, 2, 44100, 128, 418, 1152}, // padding
        {{0xFF, 0xFD, 0x90, 0x04}, 0, 1, 0, 2, 44100, 160, 522, 1152}, // layer II
        {{0xFF, 0xFF, 0x90, 0x04}, 0, 0, 0, 2, 44100, 288, 312, 384},  // layer I
        {{0xFF, 0xE2, 0x90, 0x64}, -2, 0, 0, 0, 0, 0, 0, 0},           // MPEG 2.5 sync
        {{0xFF, 0xF9, 0x90, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, -1, 0, 0, 0, 0, 0, 0, 0},           // rate index 3
        {{0xFE, 0xFB, 0x90, 0x64}, -2, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &k : cases) {
        MP3_FRAME_INFO info;
        int r = SoundConvert_ParseMP3FrameHeader(k.b, &info);
        ASSERT_EQ(r, k.result) << std::hex << (int)k.b[1] << (int)k.b[2];
        if (r != 0) continue;
        EXPECT_EQ(info.Layer, k.layer);
        EXPECT_EQ(info.Version, k.version);
        EXPECT_EQ(info.Channels, k.channels);
        EXPECT_EQ(info.SampleRate, k.rate);
        EXPECT_EQ(info.Bitrate, k.bitrate);
        EXPECT_EQ(info.FrameLength, k.length) << std::hex << (int)k.b[1] << (int)k.b[2];
        EXPECT_EQ(info.SamplesPerFrame, k.samples);
    }
}

TEST_F(ConvertModule, Mp3ScanSkipsTagsAndCountsFrames) {
    // ID3v2.4 with a footer: size 00 00 02 01 = 257, so frames start at 277.
    std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1};
    id3.resize(277, 0);
    Converter c(SyntheticMp3(5, id3, true));
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(c.C.Kind, SOUND_CONVERTER_ACM);
    EXPECT_EQ(c.C.DataStart, 277);
    EXPECT_EQ(c.C.DataSize, 5 * 417);
    EXPECT_EQ(c.C.Acm.TotalFrames, 5 * 1152);
    EXPECT_EQ(SoundConvert_GetTotalSize(&c.C), 5 * 1152 * 4);
    const MPEGLAYER3WAVEFORMAT *f = (const MPEGLAYER3WAVEFORMAT *)c.C.Acm.SourceFormat;
    EXPECT_EQ(f->wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(f->wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(f->nBlockSize, 417);
    EXPECT_EQ(f->nCodecDelay, 700);
}

TEST_F(ConvertModule, Mp3WithAReservedLayerIsRefused) {
    std::vector<uint8_t> mp3 = SyntheticMp3(3, {}, false);
    mp3[417 + 1] = 0xF9;
    Converter c(mp3);
    EXPECT_EQ(c.Result, -1);
}

TEST_F(ConvertModule, CompressedWaveTakesOtherTagsThroughTheAcm) {
    // Mu-law mono: 0xFF is zero, 0x80 the largest positive step.
    std::vector<uint8_t> data = {0xFF, 0x80, 0x00, 0xFF};
    Converter c(MakeWave(Fmt(7, 1, 8000, 8000, 1, 8, 0), data));
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(c.C.Kind, SOUND_CONVERTER_ACM);
    std::vector<uint8_t> pcm = c.ReadAll();
    ASSERT_EQ(pcm.size(), 8u);
    std::vector<float> v = FromPcm16(pcm.data(), pcm.size());
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_GT(v[1], 0.9f);
    EXPECT_LT(v[2], -0.9f);
    // The same file with the compressed-WAVE decoder skipped is refused.
    Converter skipped(MakeWave(Fmt(7, 1, 8000, 8000, 1, 8, 0), data), SOUND_SKIP_ACM_WAVE);
    EXPECT_EQ(skipped.Result, -1);
}

TEST_F(ConvertModule, CompressedWaveWithAnExtraSizePastTheChunkIsRefused) {
    // IMA ADPCM claims 2 extra bytes but the chunk ends after 18.
    Converter c(MakeWave(Fmt(0x11, 1, 8000, 4055, 256, 4, 2), std::vector<uint8_t>(512, 0)));
    EXPECT_EQ(c.Result, -1);
}

TEST_F(ConvertModule, ImaAdpcmDecodesItsBlocks) {
    // One mono block of 36 bytes: header (first sample 1000, index 0) and
    // 32 data bytes of nibble 0, which moves the sample by step/8 = 0.
    std::vector<uint8_t> fmt = Fmt(0x11, 1, 8000, 4055, 36, 4, 2);
    Put16(fmt, 65);
    std::vector<uint8_t> block = {0xE8, 0x03, 0, 0};
    block.resize(36, 0);
    Converter c(MakeWave(fmt, block));
    ASSERT_EQ(c.Result, 0);
    std::vector<uint8_t> pcm = c.ReadAll();
    ASSERT_EQ(pcm.size(), 65u * 2);
    int16_t first, last;
    std::memcpy(&first, pcm.data(), 2);
    std::memcpy(&last, pcm.data() + 128, 2);
    EXPECT_EQ(first, 1000);
    EXPECT_EQ(last, 1000);
}

// Each compressed format, decoded by the engine and by ffmpeg: the left
// channels correlate at their best lag.
struct DecoderCase {
    const char *Ext;
    const char *Args;
    int Kind;
    int MaxLag;
};

class DecodeAgainstFfmpeg : public ConvertModule, public ::testing::WithParamInterface<DecoderCase> {};

TEST_P(DecodeAgainstFfmpeg, MatchesTheIndependentDecode) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    const DecoderCase &k = GetParam();
    std::string path = MakeFixture(k.Ext, k.Args);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> file = ReadFile(path);
    Converter c(file);
    ASSERT_EQ(c.Result, 0);
    EXPECT_EQ(c.C.Kind, k.Kind);
    WAVEFORMATEX f;
    SoundConvert_GetFormat(&c.C, &f);
    ASSERT_EQ(f.nChannels, 2);
    ASSERT_EQ(f.wBitsPerSample, 16);
    std::vector<uint8_t> pcm = c.ReadAll();
    // The length: at least the signal, at most a few frames of padding more.
    size_t frames = pcm.size() / 4;
    EXPECT_GE(frames + 1200, (size_t)(1.5 * f.nSamplesPerSec)) << k.Ext;
    EXPECT_LE(frames, (size_t)(1.5 * f.nSamplesPerSec) + 4000) << k.Ext;
    std::vector<float> ours = Channel(FromPcm16(pcm.data(), pcm.size()), 2, 0);
    std::vector<float> ref = Channel(DecodeWithFfmpeg(path, 2), 2, 0);
    ASSERT_GT(ref.size(), 10000u);
    int lag = 0;
    double corr = BestCorrelation(ref, ours, 4000, 8000, k.MaxLag, &lag);
    EXPECT_GT(corr, 0.97) << k.Ext << " lag " << lag;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeAgainstFfmpeg,
    ::testing::Values(DecoderCase{"wav", "", SOUND_CONVERTER_WAVE, 2},
                      DecoderCase{"mp3", "-b:a 128k", SOUND_CONVERTER_ACM, 2500},
                      DecoderCase{"ogg", "-c:a libvorbis", SOUND_CONVERTER_OGG_VORBIS, 2},
                      DecoderCase{"opus", "-c:a libopus", SOUND_CONVERTER_OPUS, 2},
                      DecoderCase{"adpcm.wav", "-c:a adpcm_ima_wav", SOUND_CONVERTER_ACM, 2},
                      DecoderCase{"msadpcm.wav", "-c:a adpcm_ms", SOUND_CONVERTER_ACM, 2}),
    [](const ::testing::TestParamInfo<DecoderCase> &info) {
        std::string n = info.param.Ext;
        for (char &ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

TEST_F(ConvertModule, Mp3BackwardSeekLandsOnTheSameSamplesAsAStraightDecode) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    std::string path = MakeFixture("mp3", "-b:a 128k");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> file = ReadFile(path);
    Converter c(file);
    ASSERT_EQ(c.Result, 0);
    std::vector<uint8_t> straight = c.ReadAll();
    ASSERT_GT(straight.size(), 20000u * 4);
    const int frame = 10000;
    ASSERT_EQ(SoundConvert_Seek(&c.C, frame), 0);
    std::vector<uint8_t> after(4000);
    ASSERT_EQ(SoundConvert_Read(&c.C, after.data(), 4000), 4000);
    EXPECT_EQ(0, std::memcmp(after.data(), straight.data() + frame * 4, 4000));
}

TEST_F(ConvertModule, DataThatNoDecoderTakesIsRefused) {
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (uint8_t)(i * 7 + 3);
    Converter c(noise);
    EXPECT_EQ(c.Result, -1);
    // An Ogg page that is neither Vorbis nor Opus.
    std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2};
    ogg.resize(200, 0);
    Converter o(ogg);
    EXPECT_EQ(o.Result, -1);
}

// Files that hold no sound of the kind they look like are refused, while the
// sounds beside them that do hold one are read: random bytes, in which frame
// syncs and valid-looking MP3 headers turn up by chance; a WAVE cut after its
// header; and, kept, a WAVE whose data chunk says it is empty and an MP3 with
// junk before its first frame.
TEST_F(ConvertModule, DataThatHoldsNoSoundOfItsKindIsRefused) {
    std::mt19937 random(20261215);
    for (int i = 0; i < 40; i++) {
        std::vector<uint8_t> bytes(4096);
        for (uint8_t &b : bytes)
            b = (uint8_t)random();
        Converter c(bytes);
        EXPECT_EQ(c.Result, -1) << "random image " << i << (c.Open ? ", taken by kind " : "")
                                << (c.Open ? c.C.Kind : -1);
    }
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 8000, 16000, 2, 16), Pcm16(std::vector<int16_t>(1000, 7)));
    Converter cut(std::vector<uint8_t>(wave.begin(), wave.begin() + 44));
    EXPECT_EQ(cut.Result, -1) << "a WAVE cut to its header";
    Converter oneByte(std::vector<uint8_t>(wave.begin(), wave.begin() + 45));
    EXPECT_EQ(oneByte.Result, -1) << "a WAVE cut inside its first frame";
    Converter empty(MakeWave(Fmt(1, 1, 8000, 16000, 2, 16), {}));
    ASSERT_EQ(empty.Result, 0) << "a WAVE that says its data is empty";
    EXPECT_EQ(empty.ReadAll().size(), 0u);
    std::vector<uint8_t> junk = {0x00, 0xFF, 0xFB, 0x90, 0x64, 0x11, 0x22};
    Converter mp3(SyntheticMp3(3, junk, false));
    ASSERT_EQ(mp3.Result, 0) << "an MP3 after junk";
    EXPECT_EQ(mp3.C.DataStart, (int)junk.size());
    EXPECT_EQ(mp3.C.Acm.TotalFrames, 3 * 1152);
}

TEST_F(ConvertModule, TruncatedAndCorruptCompressedStreamsEndEarlyOrAreRefused) {
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    for (const char *ext : {"mp3", "ogg", "opus"}) {
        std::string path = MakeFixture(ext, std::string(ext) == "ogg"    ? "-c:a libvorbis"
                                            : std::string(ext) == "opus" ? "-c:a libopus"
                                                                         : "-b:a 128k");
        ASSERT_FALSE(path.empty());
        std::vector<uint8_t> file = ReadFile(path);
        size_t fullFrames;
        {
            Converter whole(file);
            ASSERT_EQ(whole.Result, 0);
            fullFrames = whole.ReadAll().size() / 4;
        }
        std::vector<uint8_t> half(file.begin(), file.begin() + file.size() / 2);
        Converter cut(half);
        if (cut.Result == 0) {
            EXPECT_LT(cut.ReadAll().size() / 4, fullFrames) << ext;
        }
        // Overwrite the middle with garbage: the decode must neither crash
        // nor run on past the data.
        std::vector<uint8_t> corrupt = file;
        for (size_t i = corrupt.size() / 3; i < corrupt.size() * 2 / 3; i++)
            corrupt[i] = (uint8_t)(i * 131 + 17);
        Converter bad(corrupt);
        if (bad.Result == 0) {
            EXPECT_LE(bad.ReadAll().size() / 4, fullFrames + 1152 * 4) << ext;
        }
    }
}

} // namespace
