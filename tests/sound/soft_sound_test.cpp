// SoftSound storages and players: samples survive every conversion the
// formats allow, decoded files land sample for sample, bad arguments are
// refused without side effects, and a player fed from its queue plays its
// data through the mixer, then silence, and records where its data ended.
#include "DeRav.h"
#include "dsound/dsound_mixer.h"
#include "sound/soft_sound.h"
#include "sound_manual_mixer.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace soundtest;

namespace {

struct SoftSounds : SoundOnManualMixer {
    // The number of live soft sound handles; the tests compare it with 0 or with an earlier count
    // to show that nothing was left behind.
    static int HandleCount() { return HandleManageArray[DR_HANDLE_TYPE_SOFTSOUND].Num; }
    // The caller must pick the type that matches the storage: uint8_t for 8 bits, int16_t for 16
    // bits, float for 32-bit float.
    template <typename T> static T *Samples(int h) { return (T *)SoftSound_GetSamples(h); }
};

TEST_F(SoftSounds, StoragesKeepTheirFormatAndEveryIntegerSampleSurvivesTheFloatRoundTrip) {
    struct Row {
        int channels, bits, rate;
    } rows[] = {{1, 8, 8000}, {2, 8, 22050}, {1, 16, 44100}, {2, 16, 48000}};
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.channels << " channels, " << r.bits << " bits");
        // Every value of the sample kind appears at least once.
        const int values = r.bits == 8 ? 256 : 65536;
        // For example, 16-bit stereo gives 65536 / 2 + 1 = 32769 frames, which is 65538 samples,
        // at least one per value.
        const int frames = values / r.channels + 1;
        int a = SoftSound_CreateStorage(r.channels, r.bits, r.rate, frames, 0);
        // Arguments in order: player, channels, bits, rate, frames, isFloat, the handle to take
        // the format from (-1 for none), and queued.
        int f = SoftSound_Create(0, 0, 0, 0, frames, 0, -1, 0); // nothing valid: refused
        EXPECT_EQ(f, -1);
        f = SoftSound_CreateStorage(r.channels, 32, r.rate, frames, 1);
        // A format source with zero frames gives an empty storage in a's format, as the checks
        // below show.
        int b = SoftSound_Create(0, 0, 0, 0, 0, 0, a, 0); // format taken from a
        ASSERT_NE(a, -1);
        ASSERT_NE(f, -1);
        ASSERT_NE(b, -1);
        int ch = 0, bits = 0, rate = 0, isFloat = -1;
        ASSERT_EQ(SoftSound_GetFormat(a, &ch, &bits, &rate, &isFloat), 0);
        EXPECT_EQ(ch, r.channels);
        EXPECT_EQ(bits, r.bits);
        EXPECT_EQ(rate, r.rate);
        EXPECT_EQ(isFloat, 0);
        ASSERT_EQ(SoftSound_GetFormat(f, nullptr, &bits, nullptr, &isFloat), 0);
        EXPECT_EQ(bits, 32);
        EXPECT_EQ(isFloat, 1);
        EXPECT_EQ(SoftSound_GetFrameCount(a), frames);
        EXPECT_EQ(SoftSound_GetFrameCount(b), 0);
        ASSERT_EQ(SoftSound_GetFormat(b, &ch, &bits, &rate, &isFloat), 0);
        // Packs the three values into one number so one check covers them; for example, 2 channels
        // of 16 bits, not float, give 2016000, and any isFloat other than 0 breaks the match.
        EXPECT_EQ(ch * 1000000 + bits * 1000 + isFloat, r.channels * 1000000 + r.bits * 1000);
        EXPECT_EQ(rate, r.rate);
        SoftSound_Delete(b);
        // b is remade with a's frame count, since conversions refuse handles whose frame counts
        // differ.
        b = SoftSound_CreateStorage(r.channels, r.bits, r.rate, frames, 0);

        const int count = frames * r.channels;
        for (int i = 0; i < count; i++) {
            if (r.bits == 8)
                Samples<uint8_t>(a)[i] = (uint8_t)(i * 37);
            else
                Samples<int16_t>(a)[i] = (int16_t)(i * 40503);
        }
        ASSERT_EQ(SoftSound_IntToFloat(a, f), 0);
        for (int i = 0; i < count; i++)
            ASSERT_LE(std::fabs(Samples<float>(f)[i]), 1.0f) << i;
        // Converting back into b must give a's bytes exactly.
        ASSERT_EQ(SoftSound_FloatToInt(f, b), 0);
        size_t bytes = (size_t)count * r.bits / 8;
        EXPECT_EQ(std::memcmp(SoftSound_GetSamples(a), SoftSound_GetSamples(b), bytes), 0);
        // Filled with a different pattern, so Copy must write every byte for the comparison to
        // pass.
        std::memset(SoftSound_GetSamples(b), 0x55, bytes);
        ASSERT_EQ(SoftSound_Copy(a, b), 0);
        EXPECT_EQ(std::memcmp(SoftSound_GetSamples(a), SoftSound_GetSamples(b), bytes), 0);
        for (int h : {a, b, f})
            EXPECT_EQ(SoftSound_Delete(h), 0);
    }
    EXPECT_EQ(HandleCount(), 0);
}

TEST_F(SoftSounds, SampleConversionsLimitAndPlaceTheZeroLine) {
    struct Row {
        float value;
        int sixteen;
        int eight;
    } rows[] = {
        {1.0f, 32767, 255},
        {-1.0f, -32768, 0},
        {0.0f, 0, 127},
        {0.5f, 16384, 191},
        {-0.5f, -16384, 63},
        {1e9f, 32767, 255},
        {-1e9f, -32768, 0},
        {-0.001f, -32, 126},
        {std::numeric_limits<float>::quiet_NaN(), 0, 127},
        {std::numeric_limits<float>::infinity(), 32767, 255},
    };
    const int n = (int)(sizeof rows / sizeof rows[0]);
    int f = SoftSound_CreateStorage(1, 32, 44100, n, 1);
    int s16 = SoftSound_CreateStorage(1, 16, 44100, n, 0);
    int s8 = SoftSound_CreateStorage(1, 8, 44100, n, 0);
    for (int i = 0; i < n; i++)
        Samples<float>(f)[i] = rows[i].value;
    ASSERT_EQ(SoftSound_FloatToInt(f, s16), 0);
    ASSERT_EQ(SoftSound_FloatToInt(f, s8), 0);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(Samples<int16_t>(s16)[i], rows[i].sixteen) << rows[i].value;
        EXPECT_EQ(Samples<uint8_t>(s8)[i], rows[i].eight) << rows[i].value;
    }
    // 8-bit samples have their zero line at 127.
    const uint8_t bytes[] = {127, 255, 0, 128};
    // Each is (byte - 127) / 128: 255 gives 1, 0 gives -127/128, and 128 gives 1/128.
    const float expected[] = {0.0f, 1.0f, -127.0f / 128.0f, 1.0f / 128.0f};
    int e8 = SoftSound_CreateStorage(1, 8, 44100, 4, 0), ef = SoftSound_CreateStorage(1, 32, 44100, 4, 1);
    std::memcpy(SoftSound_GetSamples(e8), bytes, 4);
    ASSERT_EQ(SoftSound_IntToFloat(e8, ef), 0);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(Samples<float>(ef)[i], expected[i]) << (int)bytes[i];
}

TEST_F(SoftSounds, ConversionsBetweenMismatchedHandlesAreRefusedAndWriteNothing) {
    int f100 = SoftSound_CreateStorage(1, 32, 44100, 100, 1);
    int f99 = SoftSound_CreateStorage(1, 32, 44100, 99, 1);
    int f100s = SoftSound_CreateStorage(2, 32, 44100, 100, 1);
    int i100 = SoftSound_CreateStorage(1, 16, 44100, 100, 0);
    int i99 = SoftSound_CreateStorage(1, 16, 44100, 99, 0);
    int i100s = SoftSound_CreateStorage(2, 16, 44100, 100, 0);
    int b100 = SoftSound_CreateStorage(1, 8, 44100, 100, 0);
    int player = SoftSound_Create(1, 1, 16, 44100, 0, 0, -1, 0);
    // Deleted at once, so it serves as a handle that no longer exists.
    int gone = SoftSound_CreateStorage(1, 16, 44100, 100, 0);
    ASSERT_EQ(SoftSound_Delete(gone), 0);
    for (int h : {f100, f99, f100s, i100, i99, i100s, b100, player})
        ASSERT_NE(h, -1);
    // Known contents in every handle, so a refused call that wrote anything would show up in the
    // comparison.
    for (int h : {f100, f99, f100s})
        for (int i = 0; i < SoftSound_GetFrameCount(h) * 1; i++)
            Samples<float>(h)[i] = 0.25f;
    for (int h : {i100, i99, i100s})
        std::memset(SoftSound_GetSamples(h), 0x11, (size_t)SoftSound_GetFrameCount(h) * 2);
    struct Row {
        const char *what;
        int (*op)(int, int);
        int source, destination;
    } rows[] = {
        {"float to int, frames differ", SoftSound_FloatToInt, f100, i99},
        {"float to int, channels differ", SoftSound_FloatToInt, f100, i100s},
        {"float to int from an integer source", SoftSound_FloatToInt, i99, i100},
        {"float to int into a player", SoftSound_FloatToInt, f100, player},
        {"float to int into a deleted handle", SoftSound_FloatToInt, f100, gone},
        {"int to float, frames differ", SoftSound_IntToFloat, i100, f99},
        {"int to float, channels differ", SoftSound_IntToFloat, i100, f100s},
        {"int to float into an integer handle", SoftSound_IntToFloat, i100, b100},
        {"int to float from a bad handle", SoftSound_IntToFloat, -1, f100},
        {"copy, frames differ", SoftSound_Copy, i100, i99},
        {"copy, bits differ", SoftSound_Copy, i100, b100},
        {"copy, tags differ", SoftSound_Copy, i100, f100},
        {"copy, channels differ", SoftSound_Copy, f100, f100s},
        {"copy from a player", SoftSound_Copy, player, i100},
    };
    for (const Row &r : rows) {
        // Null for handles that do not exist, and players have no samples to take, so for those
        // rows before stays empty and only the -1 result is checked.
        SOFTSOUND_HANDLE_DATA *d = SoftSound_GetData(r.destination, 0);
        std::vector<uint8_t> before;
        if (d && !d->IsPlayer)
            before.assign((uint8_t *)d->Samples, (uint8_t *)d->Samples + d->FrameNum * d->Format.nBlockAlign);
        EXPECT_EQ(r.op(r.source, r.destination), -1) << r.what;
        if (!before.empty()) {
            EXPECT_EQ(std::memcmp(before.data(), d->Samples, before.size()), 0) << r.what;
        }
    }
}

TEST_F(SoftSounds, BadFormatsAndPlayerQueriesAreRefusedWithoutLeavingHandles) {
    struct Row {
        const char *what;
        int player, channels, bits, rate, frames, isFloat;
    } rows[] = {
        {"no channels", 0, 0, 16, 44100, 10, 0},
        {"nine channels", 0, 9, 16, 44100, 10, 0},
        {"24-bit integer", 0, 1, 24, 44100, 10, 0},
        {"rate 0", 0, 1, 16, 0, 10, 0},
        {"negative rate", 1, 1, 16, -8000, 0, 0},
        {"negative frames", 0, 1, 16, 44100, -1, 0},
        {"too many bytes", 0, 8, 32, 44100, 0x7FFFFFFF, 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(SoftSound_Create(r.player, r.channels, r.bits, r.rate, r.frames, r.isFloat, -1, 0), -1)
            << r.what;
    // 12345 is not a live handle, so it cannot supply a format.
    EXPECT_EQ(SoftSound_Create(0, 1, 16, 44100, 10, 0, 12345, 0), -1) << "bad format source";
    // Every refused call above left no handle behind.
    EXPECT_EQ(HandleCount(), 0);

    int player = SoftSound_Create(1, 2, 16, 44100, 0, 0, -1, 0);
    ASSERT_NE(player, -1);
    // Players have no frame count, so the storage queries refuse them.
    EXPECT_EQ(SoftSound_GetFrameCount(player), -1);
    int ch = 77;
    EXPECT_EQ(SoftSound_GetFormat(player, &ch, nullptr, nullptr, nullptr), -1);
    // The refused query writes nothing to ch.
    EXPECT_EQ(ch, 77);
    // SoftSound_Delete refuses players; the player survives it, which is why DeleteAnyHandle is
    // needed below.
    EXPECT_EQ(SoftSound_Delete(player), -1);
    EXPECT_EQ(SoftSound_Delete(-1), -1);
    EXPECT_EQ(SoftSound_GetFrameCount(player), -1);
    // Players go with DeleteAnyHandle and with the module end.
    EXPECT_EQ(DeleteAnyHandle(player), 0);
    EXPECT_EQ(HandleCount(), 0);
}

TEST_F(SoftSounds, LoadingDecodesWaveImagesSampleForSample) {
    // 8-bit and 16-bit stay as they are; float WAVE decodes to 16-bit.
    std::vector<uint8_t> pcm8 = {0, 127, 128, 255, 10, 200};
    std::vector<int16_t> pcm16 = {0, -32768, 32767, 1234, -4321, 7};
    std::vector<float> pcmf = {0.0f, 0.5f, -0.5f, 0.25f};
    std::vector<uint8_t> floatBytes(pcmf.size() * 4);
    std::memcpy(floatBytes.data(), pcmf.data(), floatBytes.size());
    struct Row {
        std::vector<uint8_t> wave;
        int channels, bits, frames;
        std::vector<uint8_t> expected;
    } rows[] = {
        {MakeWave(Fmt(1, 2, 8000, 16000, 2, 8), pcm8), 2, 8, 3, pcm8},
        {MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(pcm16)), 1, 16, 6, Pcm16(pcm16)},
        {MakeWave(Fmt(3, 1, 44100, 176400, 4, 32, 0), floatBytes), 1, 16, 4, Pcm16({0, 16384, -16384, 8192})},
    };
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bits);
        // The path is null, so the bytes in memory are decoded; the last argument 0 means the load
        // is not queued.
        int h = SoftSound_LoadWithSettings(&settings, nullptr, r.wave.data(), (int)r.wave.size(), 0);
        ASSERT_NE(h, -1);
        int ch = 0, bits = 0, rate = 0, isFloat = -1;
        ASSERT_EQ(SoftSound_GetFormat(h, &ch, &bits, &rate, &isFloat), 0);
        EXPECT_EQ(ch, r.channels);
        EXPECT_EQ(bits, r.bits);
        EXPECT_EQ(isFloat, 0);
        ASSERT_EQ(SoftSound_GetFrameCount(h), r.frames);
        ASSERT_EQ(std::memcmp(SoftSound_GetSamples(h), r.expected.data(), r.expected.size()), 0);
        SoftSound_Delete(h);
    }
    // The same through a file path.
    std::string path = TempDir() + "/soft.wav";
    {
        std::ofstream out(path, std::ios::binary);
        out.write((const char *)rows[1].wave.data(), (std::streamsize)rows[1].wave.size());
    }
    // Widened one char at a time, which keeps the path only as long as it is ASCII.
    std::u16string wide(path.begin(), path.end());
    int h = SoftSound_LoadWithSettings(&settings, wide.c_str(), nullptr, 0, 0);
    ASSERT_NE(h, -1);
    EXPECT_EQ(std::memcmp(SoftSound_GetSamples(h), rows[1].expected.data(), rows[1].expected.size()), 0);

    // Damaged or missing input gives -1 and leaves no handle behind.
    std::vector<uint8_t> damaged = rows[1].wave;
    // 12 bytes of RIFF header plus the 8-byte chunk header put the fmt fields at offset 20,
    // provided fmt is the first chunk.
    std::memset(damaged.data() + 20, 0, 16); // the "fmt " fields
    // h from the path load is still live, so the count is compared with this snapshot rather than
    // with 0.
    int before = HandleCount();
    EXPECT_EQ(SoftSound_LoadWithSettings(&settings, nullptr, damaged.data(), (int)damaged.size(), 0), -1);
    EXPECT_EQ(SoftSound_LoadWithSettings(&settings, u"/nonexistent/none.wav", nullptr, 0, 0), -1);
    EXPECT_EQ(SoftSound_LoadWithSettings(&settings, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(HandleCount(), before);
}

TEST_F(SoftSounds, Mp3DecodesThroughTheCompressionManagerThenDirectShowAndNothingElse) {
    // With the compression manager's decoders skipped, MP3 through
    // DirectShow, the last decoder, takes the file; with that skipped too,
    // nothing does and the load fails cleanly.
    if (!HaveTool("ffmpeg") || !HaveTool("sox")) GTEST_SKIP() << "ffmpeg and sox are not installed";
    std::string path = MakeFixture("mp3", "-b:a 128k");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> file = ReadFile(path);
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    int h = SoftSound_LoadWithSettings(&settings, nullptr, file.data(), (int)file.size(), 0);
    ASSERT_NE(h, -1);
    // 44100 * 1.5 = 66150 frames, with up to 2400 frames allowed either way for the decoder's
    // padding.
    EXPECT_NEAR(SoftSound_GetFrameCount(h), 44100 * 1.5, 2400);
    SoftSound_Delete(h);
    settings.SkipFlags = SOUND_SKIP_ACM_WAVE | SOUND_SKIP_ACM_MP3;
    h = SoftSound_LoadWithSettings(&settings, nullptr, file.data(), (int)file.size(), 0);
    ASSERT_NE(h, -1);
    EXPECT_NEAR(SoftSound_GetFrameCount(h), 44100 * 1.5, 2400);
    SoftSound_Delete(h);
    settings.SkipFlags = SOUND_SKIP_ACM_WAVE | SOUND_SKIP_ACM_MP3 | SOUND_SKIP_DSHOW_MP3;
    EXPECT_EQ(SoftSound_LoadWithSettings(&settings, nullptr, file.data(), (int)file.size(), 0), -1);
    // Both successful loads were deleted, and the refused one left nothing.
    EXPECT_EQ(HandleCount(), 0);
}

// Players: 16-bit mono at the mixer's own rate, so that the mixer's output
// is the queued data sample for sample.
struct Players : SoftSounds {
    // Mixes `blocks` blocks of 441 frames, running the refill pass before
    // each as the sound thread would; the left channel as 16-bit values.
    std::vector<int> Play(int blocks) {
        std::vector<int> out;
        // Stereo interleaved floats; Play keeps only the left channel, mix[2 * i].
        std::vector<float> mix(441 * 2);
        for (int b = 0; b < blocks; b++) {
            SoftSoundPlayer_RefillAll();
            // 441 frames make 10 ms at 44100.
            DSoundMixer_Mix(mix.data(), 441);
            for (int i = 0; i < 441; i++)
                out.push_back((int)std::lround(mix[2 * i] * 32768.0f));
        }
        return out;
    }
    static std::vector<int16_t> Tone(int frames, double hz, double amplitude) {
        std::vector<int16_t> v((size_t)frames);
        for (int i = 0; i < frames; i++)
            v[i] = (int16_t)std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0 + 0.3));
        return v;
    }
};

TEST_F(Players, PlayTheirQueueThenSilenceAndRecordTheEndUntilMoreDataComes) {
    int h = SoftSound_Create(1, 1, 16, 44100, 0, 0, -1, 0);
    ASSERT_NE(h, -1);
    SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(h, 0);
    // One second of buffer: 44100 frames of 2 bytes.
    EXPECT_EQ(s->BufferSize, 88200);
    EXPECT_EQ(s->Lead, 4134); // 88200 * 12 / 256 = 4134.375, raised to the block align
    std::vector<int16_t> tone = Tone(10000, 440, 12000);
    ASSERT_EQ(SoftSoundPlayer_AddData(h, tone.data(), (int)tone.size()), 0);
    ASSERT_EQ(SoftSoundPlayer_Start(h), 0);
    std::vector<int> out = Play(60); // 26460 frames
    // The first 10000 output frames are the tone itself, with no delay at the start.
    for (size_t i = 0; i < tone.size(); i++)
        ASSERT_EQ(out[i], tone[i]) << i;
    for (size_t i = tone.size(); i < out.size(); i++)
        ASSERT_EQ(out[i], 0) << i;
    // The queue is empty, everything in it having been written.
    EXPECT_EQ(s->QueueFrames, 0);
    EXPECT_EQ(s->EndPosition, 20000); // where the data ended, in bytes
    EXPECT_EQ(s->EndReached, 1);

    // More data: it plays from the next refill on and the end is forgotten.
    std::vector<int16_t> second = Tone(5000, 1000, 9000);
    ASSERT_EQ(SoftSoundPlayer_AddData(h, second.data(), (int)second.size()), 0);
    std::vector<int> later = Play(30);
    size_t start = 0;
    while (start < later.size() && later[start] == 0)
        start++;
    ASSERT_LT(start + second.size(), later.size());
    // A lead of 4134 bytes is 2067 frames, so two leads are 4134 frames, the bound used here.
    EXPECT_LE(start, 2 * 4134u / 2); // at most two leads of buffered silence ahead of it
    for (size_t i = 0; i < second.size(); i++)
        ASSERT_EQ(later[start + i], second[i]) << i;
    EXPECT_EQ(s->EndReached, 1) << "the second run of data ended too";
    // The end moved on to where the second tone ended.
    EXPECT_NE(s->EndPosition, 20000);
}

TEST_F(Players, DataQueuedAfterAGapIsNotHeldBackByTheSilenceWritten) {
    int h = SoftSound_Create(1, 1, 16, 44100, 0, 0, -1, 0);
    ASSERT_EQ(SoftSoundPlayer_Start(h), 0);
    // 200 blocks are 88200 frames, two seconds, so the write cursor has gone round the one-second
    // buffer twice.
    Play(200); // two seconds of silence, written ahead of the cursor
    std::vector<int16_t> tone = Tone(3000, 500, 10000);
    ASSERT_EQ(SoftSoundPlayer_AddData(h, tone.data(), (int)tone.size()), 0);
    std::vector<int> out = Play(20);
    size_t start = 0;
    while (start < out.size() && out[start] == 0)
        start++;
    // The tone has to start, and all 3000 of its frames play, within 20 blocks, 8820 frames.
    ASSERT_LT(start + tone.size(), out.size()) << "queued data never played";
    for (size_t i = 0; i < tone.size(); i++)
        ASSERT_EQ(out[start + i], tone[i]) << i;
}

TEST_F(Players, EightBitSilenceIsTheZeroLineAndFloatSilenceIsZero) {
    struct Row {
        int bits, isFloat;
        uint8_t silence;
    } rows[] = {{8, 0, 127}, {16, 0, 0}, {32, 1, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bits);
        int h = SoftSound_Create(1, 2, r.bits, 22050, 0, r.isFloat, -1, 0);
        ASSERT_NE(h, -1);
        SOFTSOUND_HANDLE_DATA *s = SoftSound_GetData(h, 0);
        // Stale contents in the buffer must not be heard again.
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(SoundBuf_Lock(&s->Buffer, 0, (DWORD)s->BufferSize, &p1, &n1, &p2, &n2), 0);
        // Fills the whole buffer with a pattern that matches none of the silence values.
        std::memset(p1, 0x5A, n1);
        SoundBuf_Unlock(&s->Buffer, p1, n1, p2, n2);
        ASSERT_EQ(SoftSoundPlayer_Start(h), 0);
        // No data was queued, so the end is recorded at the start of the buffer.
        EXPECT_EQ(s->EndPosition, 0);
        ASSERT_GT(s->WritePosition, 0);
        // The region starts at 0 and ends at WritePosition, so it does not wrap and p1 holds all
        // of it.
        ASSERT_EQ(SoundBuf_Lock(&s->Buffer, 0, (DWORD)s->WritePosition, &p1, &n1, &p2, &n2), 0);
        for (DWORD i = 0; i < n1; i++)
            ASSERT_EQ(((uint8_t *)p1)[i], r.silence) << i;
        SoundBuf_Unlock(&s->Buffer, p1, n1, p2, n2);
    }
}

TEST_F(Players, PauseAndResumeFollowTheWindowFocus) {
    int playing = SoftSound_Create(1, 1, 16, 44100, 0, 0, -1, 0);
    // Never started and given no data, so the pause must not mark it as playing.
    int idle = SoftSound_Create(1, 1, 16, 44100, 0, 0, -1, 0);
    std::vector<int16_t> tone = Tone(44100, 300, 8000);
    SoftSoundPlayer_AddData(playing, tone.data(), (int)tone.size());
    ASSERT_EQ(SoftSoundPlayer_Start(playing), 0);
    // 5 blocks of 441 frames, 2205 frames of the tone played.
    Play(5);
    SOFTSOUND_HANDLE_DATA *p = SoftSound_GetData(playing, 0), *q = SoftSound_GetData(idle, 0);
    ASSERT_EQ(SoftSoundPlayer_PauseResumeAll(1), 0);
    EXPECT_EQ(SoundBuf_IsPlaying(&p->Buffer), 0);
    EXPECT_EQ(p->PausedBySystem, 1);
    EXPECT_EQ(q->PausedBySystem, 1);
    // WasPlaying 0 is what keeps the resume below from starting this player.
    EXPECT_EQ(q->WasPlaying, 0);
    std::vector<int> paused = Play(3);
    for (int v : paused)
        ASSERT_EQ(v, 0);
    ASSERT_EQ(SoftSoundPlayer_PauseResumeAll(0), 0);
    EXPECT_EQ(SoundBuf_IsPlaying(&p->Buffer), 1);
    EXPECT_EQ(SoundBuf_IsPlaying(&q->Buffer), 0);
    EXPECT_EQ(p->PausedBySystem + q->PausedBySystem, 0);
    // It carries on where it stopped.
    std::vector<int> resumed = Play(2);
    for (int i = 0; i < 882; i++)
        ASSERT_EQ(resumed[i], tone[5 * 441 + i]) << i;
}

// Queued creation and loading on the running engine: the handle comes back
// at once and is ready once a worker has run the core; a core that fails
// deletes its handle.
struct QueuedSoftSounds : ::testing::Test {
    void SetUp() override {
        SetLogFileOutput(0);
        ChangeWindowMode(1);
        std::u16string caption = u"DeRav soft sound test ";
        for (char c : std::to_string(getpid()))
            caption.push_back((char16_t)c);
        SetMainWindowText(caption.c_str());
        SetScreenMode(320, 240, 32, 60);
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    void TearDown() override { EndLibrary(); }
    void WaitDone(int handle) {
        // Waits at most 500 turns of 10 ms, five seconds, pumping window messages each turn; it
        // returns once IsHandleLoading stops giving 1, without saying whether the wait ran out.
        for (int i = 0; i < 500 && IsHandleLoading(handle) == 1; i++) {
            ProcessWindowMessages();
            usleep(10000);
        }
    }
};

TEST_F(QueuedSoftSounds, HandlesComeBackAtOnceAndFinishOrVanish) {
    std::vector<uint8_t> wave =
        MakeWave(Fmt(1, 1, 22050, 44100, 2, 16), Pcm16(std::vector<int16_t>(300, -5)));
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    // The last argument 1 queues the work, so the handle comes back before the storage exists.
    int made = SoftSound_Create(0, 2, 8, 11025, 500, 0, -1, 1);
    int loaded = SoftSound_LoadWithSettings(&settings, nullptr, wave.data(), (int)wave.size(), 1);
    // 24-bit integer is refused as in the synchronous rows, but only once the queued work runs.
    int refused = SoftSound_Create(0, 1, 24, 44100, 500, 0, -1, 1);
    std::vector<uint8_t> junk(100, 0x33);
    int undecodable = SoftSound_LoadWithSettings(&settings, nullptr, junk.data(), (int)junk.size(), 1);
    for (int h : {made, loaded, refused, undecodable})
        ASSERT_NE(h, -1) << "refused only when the queued core runs";
    for (int h : {made, loaded, refused, undecodable})
        WaitDone(h);
    EXPECT_EQ(SoftSound_GetFrameCount(made), 500);
    // The queued load decodes sample for sample like the direct one: 300 frames, the last still
    // -5.
    EXPECT_EQ(SoftSound_GetFrameCount(loaded), 300);
    EXPECT_EQ(((int16_t *)SoftSound_GetSamples(loaded))[299], -5);
    // -1 shows that the refused and the undecodable handles were deleted by their failed cores.
    EXPECT_EQ(IsHandleLoading(refused), -1);
    EXPECT_EQ(IsHandleLoading(undecodable), -1);
}

} // namespace
