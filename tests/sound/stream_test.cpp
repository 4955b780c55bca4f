// Stream sounds: sounds longer than 180 seconds stream, the refill keeps the
// one-second buffer fed so that the written samples run on without a gap or
// a repeat at any refill boundary, looping jumps back seamlessly, and a
// one-shot stream ends in silence and stops. The mixer runs by hand and the
// refill pass runs between its 10-ms blocks, as the sound thread would.
#include "DeRav.h"
#include "core/memory.h"
#include "dsound/dsound_mixer.h"
#include "sound/sound_internal.h"
#include "sound_manual_mixer.h"
#include "sound_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace soundtest;

namespace {

// Mono 16-bit at 44100 Hz whose frame i holds a value no nearby frame
// repeats, so that a skipped or repeated block shows.
std::vector<int16_t> Counting(int frames) {
    std::vector<int16_t> v((size_t)frames);
    for (int i = 0; i < frames; i++)
        v[i] = (int16_t)((i * 7) % 30011 - 15005);
    return v;
}

struct Streams : SoundOnManualMixer {
    // Loads a WAVE image as a stream (data type 2: the image is decoded while
    // it plays).
    int LoadStream(const std::vector<uint8_t> &wave) {
        SOUND_LOAD_SETTINGS settings;
        Sound_InitLoadSettingsFromCurrent(&settings);
        settings.DataType = 2;
        return LoadSoundMemByMemImageWithSettings(&settings, 1, -1, wave.data(), (int)wave.size(), 1, -1, 0,
                                                  0);
    }
    // Pulls `blocks` blocks of 441 frames, refilling before each; the left
    // channel back as 16-bit values.
    std::vector<int> Play(int blocks) {
        std::vector<int> out;
        std::vector<float> mix(441 * 2);
        for (int b = 0; b < blocks; b++) {
            Sound_RefillStreamsAll();
            DSoundMixer_Mix(mix.data(), 441);
            for (int i = 0; i < 441; i++)
                out.push_back((int)std::lround(mix[2 * i] * 32768.0f));
        }
        return out;
    }
};

TEST_F(Streams, SoundsLongerThan180SecondsStream) {
    // 8-bit mono at 8000 Hz keeps the images small.
    auto wave = [](int bytes) {
        return MakeWave(Fmt(1, 1, 8000, 8000, 1, 8), std::vector<uint8_t>((size_t)bytes, 128));
    };
    std::vector<uint8_t> shorter = wave(8000 * 180 + 7200), longer = wave(8000 * 181);
    int a = LoadSoundMemByMemImage(shorter.data(), (int)shorter.size(), 1);
    int before = Memory_GetAllocTotalSize();
    int b = LoadSoundMemByMemImage(longer.data(), (int)longer.size(), 1);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    EXPECT_EQ(Sound_GetHandleData(a)->Kind, 0);
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(b);
    EXPECT_EQ(s->Kind, 1);
    EXPECT_EQ(s->StreamBufferSize, 8000);
    EXPECT_EQ(GetSoundHandleLengthFrames(b), 8000 * 181);
    EXPECT_EQ(s->Data, nullptr);
    // What the stream keeps: its image and one second of buffer, not a
    // decoded copy of the whole sound.
    EXPECT_LT(Memory_GetAllocTotalSize() - before, (int)longer.size() + 64 * 1024);
}

TEST_F(Streams, OneShotStreamPlaysEverySampleOnceThenSilenceAndStops) {
    std::vector<int16_t> source = Counting(44100 * 3 + 1234);
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
    int h = LoadStream(wave);
    ASSERT_NE(h, -1);
    ASSERT_EQ(Sound_GetHandleData(h)->Kind, 1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<int> out = Play(100 * 5);
    ASSERT_GE(out.size(), source.size());
    size_t mismatch = source.size();
    for (size_t i = 0; i < source.size(); i++)
        if (out[i] != source[i]) {
            mismatch = i;
            break;
        }
    EXPECT_EQ(mismatch, source.size()) << "first difference at frame " << mismatch;
    for (size_t i = source.size(); i < source.size() + 2000; i++)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

// The descriptors of this process that have the file at `path` open.
int OpenCount(const std::string &path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == file && !unreadable) count++;
    }
    return count;
}

// A file loaded as a stream, whether its image is read into memory at load
// (data type 2) or the file stays open and is read while it plays (3), plays
// every sample once, then silence, and stops; the open file is the handle's
// until it is deleted.
TEST_F(Streams, FileStreamsOfBothDataTypesPlayEverySample) {
    std::vector<int16_t> source = Counting(44100 * 2 + 777);
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
    std::string path = TempDir() + "/stream.wav";
    {
        std::ofstream file(path, std::ios::binary);
        file.write((const char *)wave.data(), (std::streamsize)wave.size());
    }
    std::u16string path16(path.begin(), path.end());
    for (int type : {2, 3}) {
        SOUND_LOAD_SETTINGS settings;
        Sound_InitLoadSettingsFromCurrent(&settings);
        settings.DataType = type;
        int h = LoadSoundMemFromFileWithSettings(&settings, path16.c_str(), 1, -1, 0, 0);
        ASSERT_NE(h, -1) << type;
        ASSERT_EQ(Sound_GetHandleData(h)->Kind, 1) << type;
        EXPECT_EQ(OpenCount(path), type == 3 ? 1 : 0) << "data type " << type << " after the load";
        EXPECT_EQ(GetSoundHandleLengthFrames(h), (int)source.size()) << type;
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        std::vector<int> out = Play(100 * 3);
        size_t heard = 0;
        while (heard < source.size() && out[heard] == source[heard])
            heard++;
        EXPECT_EQ(heard, source.size()) << "data type " << type << ": first difference at frame " << heard;
        for (size_t i = source.size(); i < source.size() + 2000; i++)
            ASSERT_EQ(out[i], 0) << "data type " << type << ", frame " << i;
        EXPECT_EQ(IsSoundHandlePlaying(h), 0) << type;
        EXPECT_EQ(DeleteAnyHandle(h), 0);
        EXPECT_EQ(OpenCount(path), 0) << "data type " << type << " after the delete";
    }
}

// A WAVE image or file with an empty data chunk, loaded as a stream of each
// data type, is an empty sound: it plays silence and stops at once, as one
// decoded at load does, instead of draining for ever.
TEST_F(Streams, AnEmptySoundStreamsSilenceAndStops) {
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), {});
    std::string path = TempDir() + "/empty.wav";
    {
        std::ofstream file(path, std::ios::binary);
        file.write((const char *)wave.data(), (std::streamsize)wave.size());
    }
    std::u16string path16(path.begin(), path.end());
    for (bool fromFile : {false, true})
        for (int type : {1, 2, 3}) {
            SOUND_LOAD_SETTINGS settings;
            Sound_InitLoadSettingsFromCurrent(&settings);
            settings.DataType = type;
            int h = fromFile ? LoadSoundMemFromFileWithSettings(&settings, path16.c_str(), 1, -1, 0, 0)
                             : LoadSoundMemByMemImageWithSettings(&settings, 1, -1, wave.data(),
                                                                  (int)wave.size(), 1, -1, 0, 0);
            ASSERT_NE(h, -1) << "data type " << type << (fromFile ? " from the file" : " from memory");
            EXPECT_EQ(GetSoundHandleLengthFrames(h), 0) << type << " " << fromFile;
            ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
            std::vector<int> out = Play(3);
            EXPECT_EQ(std::count(out.begin(), out.end(), 0), (long)out.size()) << type << " " << fromFile;
            EXPECT_EQ(IsSoundHandlePlaying(h), 0)
                << "data type " << type << (fromFile ? " from the file" : "");
            EXPECT_EQ(DeleteAnyHandle(h), 0);
        }
}

// An MP3 that plays from its file through the ACM holds a copy of its
// compressed frames while it lives (the file stream cannot be read in
// place); deleting the sound frees the copy with everything else it took.
TEST_F(Streams, AnMp3PlayedFromItsFileGivesBackItsMemory) {
    std::vector<uint8_t> mp3 = SyntheticMp3(40, {}, false); // 46080 frames of silence
    std::string path = TempDir() + "/stream.mp3";
    {
        std::ofstream file(path, std::ios::binary);
        file.write((const char *)mp3.data(), (std::streamsize)mp3.size());
    }
    std::u16string path16(path.begin(), path.end());
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    settings.DataType = 3;
    // A first sound sets up what the module keeps for all that follow.
    int first = LoadSoundMemFromFileWithSettings(&settings, path16.c_str(), 1, -1, 0, 0);
    ASSERT_NE(first, -1);
    EXPECT_EQ(DeleteAnyHandle(first), 0);
    const int blocks = Memory_GetAllocCount(), bytes = Memory_GetAllocTotalSize();
    int h = LoadSoundMemFromFileWithSettings(&settings, path16.c_str(), 1, -1, 0, 0);
    ASSERT_NE(h, -1);
    ASSERT_EQ(Sound_GetHandleData(h)->Pieces[0].Converter.Kind, SOUND_CONVERTER_ACM);
    EXPECT_GE(Memory_GetAllocTotalSize() - bytes, (int)mp3.size()) << "no copy of the frames was taken";
    EXPECT_EQ(GetSoundHandleLengthFrames(h), 40 * 1152);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    Play(100 * 2);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0) << "the sound did not play to its end";
    EXPECT_EQ(DeleteAnyHandle(h), 0);
    EXPECT_EQ(Memory_GetAllocCount(), blocks) << "blocks left behind";
    EXPECT_EQ(Memory_GetAllocTotalSize(), bytes) << "bytes left behind";
}

TEST_F(Streams, LoopingStreamJumpsBackSeamlessly) {
    std::vector<int16_t> source = Counting(30000); // shorter than the buffer
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
    int h = LoadStream(wave);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, 3, 1), 0);
    std::vector<int> out = Play(400);
    for (size_t i = 0; i < out.size(); i++)
        ASSERT_EQ(out[i], source[i % source.size()]) << i;
    EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    // The position count restarted when the jump was heard.
    SOUND_HANDLE_DATA *s = Sound_GetHandleData(h);
    Sound_UpdateStreamPosition(h, -1, 0);
    EXPECT_EQ(s->BytesPlayed / 2, (int)(out.size() % source.size()));
}

TEST_F(Streams, StopAndPlayNotFromTheTopContinues) {
    std::vector<int16_t> source = Counting(44100 * 2);
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
    int h = LoadStream(wave);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<int> first = Play(50);
    ASSERT_EQ(StopSoundHandle(h), 0);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    Play(20); // silence while stopped
    ASSERT_EQ(PlaySoundHandle(h, 1, 0), 0);
    std::vector<int> second = Play(50);
    for (size_t i = 0; i < second.size(); i++)
        ASSERT_EQ(second[i], source[first.size() + i]) << i;
    // From the top: the first samples again.
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<int> again = Play(10);
    for (size_t i = 0; i < again.size(); i++)
        ASSERT_EQ(again[i], source[i]) << i;
}

TEST_F(Streams, PiecesAreAppendedInOrderAndRefusedWhenTheyDoNotFit) {
    // The first piece outlasts the first fill made at loading (0.75 s), which
    // would otherwise reach its end before the later pieces were added.
    std::vector<int16_t> a = Counting(40000), b(5000, 1234);
    std::vector<uint8_t> waveA = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(a));
    std::vector<uint8_t> waveB = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(b));
    std::vector<uint8_t> stereo = MakeWave(Fmt(1, 2, 44100, 176400, 4, 16), Pcm16(b));
    int h = LoadStream(waveA);
    ASSERT_NE(h, -1);
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    // Piece B plays three times (loop count 2).
    ASSERT_EQ(Sound_AddStreamMemImage(&settings, waveB.data(), (int)waveB.size(), 2, h, 2, -1, 0), 0);
    EXPECT_EQ(Sound_AddStreamMemImage(&settings, stereo.data(), (int)stereo.size(), 0, h, 2, -1, 0), -1);
    ASSERT_EQ(Sound_AddStreamMemImage(&settings, waveA.data(), (int)waveA.size(), 0, h, 2, -1, 0), 0);
    EXPECT_EQ(Sound_AddStreamMemImage(&settings, waveA.data(), (int)waveA.size(), 0, h, 2, -1, 0), -1);
    EXPECT_EQ(GetSoundHandleLengthFrames(h), 85000);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<int> out = Play(250);
    std::vector<int> expected(a.begin(), a.end());
    for (int r = 0; r < 3; r++)
        expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), a.begin(), a.end());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(out[i], expected[i]) << i;
}

} // namespace

namespace {

TEST(WaveImage, BuildsAFileTheConverterReadsBack) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 3);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    void *image = nullptr;
    int size = 0;
    ASSERT_EQ(Sound_BuildWaveImage(&image, &size, &f, 18, data.data(), (int)data.size()), 0);
    EXPECT_EQ(size, 1046);
    uint32_t riff;
    std::memcpy(&riff, (uint8_t *)image + 4, 4);
    EXPECT_EQ(riff, 1038u);
    STREAM_DATA stream;
    MemStream_OpenStream(&stream, image, (size_t)size);
    SOUND_CONVERTER c;
    ASSERT_EQ(SoundConvert_Setup(&c, &stream, 0, 2, 0), 0);
    std::vector<uint8_t> back(2000);
    EXPECT_EQ(SoundConvert_Read(&c, back.data(), 2000), 1000);
    back.resize(1000);
    EXPECT_EQ(back, data);
    SoundConvert_Release(&c);
    stream.Functions.Close(stream.Data);
    Memory_Free(image);
}

TEST_F(Streams, DecodedWholePiecePlaysLikeTheFile) {
    // Source type 0: the piece is decoded at once and kept as a WAVE image.
    std::vector<int16_t> source = Counting(50000);
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
    int h = Sound_CreateHandle(0, 0, 0);
    SOUND_LOAD_SETTINGS settings;
    Sound_InitLoadSettingsFromCurrent(&settings);
    STREAM_DATA stream;
    MemStream_OpenStream(&stream, wave.data(), wave.size());
    int owns = 0;
    ASSERT_EQ(AddSreamSound(&settings, &stream, 0, h, 0, &owns, -1, 0), 0);
    stream.Functions.Close(stream.Data);
    EXPECT_EQ(owns, 1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<int> out = Play(120);
    for (size_t i = 0; i < source.size(); i++)
        ASSERT_EQ(out[i], source[i]) << i;
}

// A WAVE header without block alignment or without a byte rate is refused in
// every way a stream can be made, as a whole load refuses it.
TEST_F(Streams, HeadersWithoutBlockAlignOrByteRate) {
    std::vector<int16_t> source = Counting(8820);
    struct Case {
        const char *what;
        std::vector<uint8_t> wave;
        bool plays;
    } cases[] = {
        {"block align 0", MakeWave(Fmt(1, 1, 44100, 88200, 0, 16), Pcm16(source)), false},
        {"bytes per second 0", MakeWave(Fmt(1, 1, 44100, 0, 2, 16), Pcm16(source)), false},
        {"both set", MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source)), true},
    };
    for (const Case &c : cases) {
        std::string path = TempDir() + "/header.wav";
        {
            std::ofstream file(path, std::ios::binary);
            file.write((const char *)c.wave.data(), (std::streamsize)c.wave.size());
        }
        std::u16string path16(path.begin(), path.end());
        for (int type : {0, 1, 2, 3})
            for (bool fromFile : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", data type " + std::to_string(type) +
                             (fromFile ? ", from the file" : ", from memory"));
                int h;
                if (type == 0) {
                    // Source type 0: decoded whole into a WAVE image at once.
                    if (fromFile) continue;
                    h = Sound_CreateHandle(0, 0, 0);
                    ASSERT_NE(h, -1);
                    SOUND_LOAD_SETTINGS settings;
                    Sound_InitLoadSettingsFromCurrent(&settings);
                    STREAM_DATA stream;
                    MemStream_OpenStream(&stream, c.wave.data(), c.wave.size());
                    int owns = 0;
                    int added = AddSreamSound(&settings, &stream, 0, h, 0, &owns, -1, 0);
                    stream.Functions.Close(stream.Data);
                    if (added != 0) {
                        EXPECT_FALSE(c.plays);
                        EXPECT_EQ(DeleteAnyHandle(h), 0);
                        continue;
                    }
                } else {
                    SOUND_LOAD_SETTINGS settings;
                    Sound_InitLoadSettingsFromCurrent(&settings);
                    settings.DataType = type;
                    h = fromFile ? LoadSoundMemFromFileWithSettings(&settings, path16.c_str(), 1, -1, 0, 0)
                                 : LoadSoundMemByMemImageWithSettings(&settings, 1, -1, c.wave.data(),
                                                                      (int)c.wave.size(), 1, -1, 0, 0);
                }
                if (!c.plays) {
                    EXPECT_EQ(h, -1);
                    if (h != -1) DeleteAnyHandle(h);
                    continue;
                }
                ASSERT_NE(h, -1);
                EXPECT_EQ(GetSoundHandleLengthFrames(h), (int)source.size());
                ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
                std::vector<int> out = Play(25);
                for (size_t i = 0; i < source.size(); i += 7)
                    ASSERT_EQ(out[i], source[i]) << i;
                EXPECT_EQ(DeleteAnyHandle(h), 0);
            }
    }
}

} // namespace

namespace {

TEST_F(Streams, ThreeMinuteStreamPlaysToItsEndInBoundedMemory) {
    const int frames = 44100 * 190;
    std::vector<int16_t> source = Counting(frames);
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
    source.shrink_to_fit();
    int before = Memory_GetAllocTotalSize();
    int h = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(Sound_GetHandleData(h)->Kind, 1);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    std::vector<float> mix(441 * 2);
    int peak = 0;
    size_t at = 0, mismatches = 0;
    for (int block = 0; block < 100 * 192; block++) {
        Sound_RefillStreamsAll();
        DSoundMixer_Mix(mix.data(), 441);
        for (int i = 0; i < 441; i++, at++) {
            int v = (int)std::lround(mix[2 * i] * 32768.0f);
            int expected = at < source.size() ? source[at] : 0;
            if (v != expected) mismatches++;
        }
        if (block % 50 == 0) {
            int used = Memory_GetAllocTotalSize() - before;
            if (used > peak) peak = used;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(IsSoundHandlePlaying(h), 0);
    // The file image (the source of a stream of data type 2) and a second of
    // buffer: never the decoded whole.
    EXPECT_LT(peak, (int)wave.size() + 256 * 1024);
}

} // namespace

namespace {

// A stream given a loop count plays every pass whole, each joined to the
// last with no sample left out or repeated, then silence, and stops: for a
// piece shorter than a mixer block (many passes in the fill made at loading,
// which the count must replace), one shorter than the buffer, one longer,
// and a sound that streams because it lasts more than 180 s.
TEST_F(Streams, ALoopCountPlaysEveryPassWholeThenStops) {
    const struct {
        const char *What;
        int Frames, LoopCount;
        bool StreamsByLength; // loaded as a memory sound, which streams by its length
    } cases[] = {
        {"a piece shorter than a block", 300, 9, false},
        {"a piece shorter than the buffer", 30000, 3, false},
        {"a piece longer than the buffer", 44100 * 2 + 7, 1, false},
        {"a sound of 181 s", 44100 * 181, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<int16_t> source = Counting(c.Frames);
        std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
        const int h =
            c.StreamsByLength ? LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1) : LoadStream(wave);
        ASSERT_NE(h, -1);
        ASSERT_EQ(Sound_GetHandleData(h)->Kind, 1);
        ASSERT_EQ(SetStreamSoundLoopCount(c.LoopCount, h), 0);
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        EXPECT_EQ(SetStreamSoundLoopCount(c.LoopCount, h), -1) << "while it plays";
        const size_t heard = (size_t)c.Frames * (c.LoopCount + 1);
        std::vector<float> mix(441 * 2);
        size_t at = 0, first = SIZE_MAX;
        while (at < heard + 3000) {
            Sound_RefillStreamsAll();
            DSoundMixer_Mix(mix.data(), 441);
            for (int i = 0; i < 441; i++, at++) {
                const int expected = at < heard ? source[at % source.size()] : 0;
                if (first == SIZE_MAX && (int)std::lround(mix[2 * i] * 32768.0f) != expected) first = at;
            }
        }
        EXPECT_EQ(first, SIZE_MAX) << "frame " << first << " of " << heard << ", pass " << first / c.Frames;
        EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        EXPECT_EQ(DeleteAnyHandle(h), 0);
    }
    // Sounds kept in memory loop as their buffers do; a count below -1 and a
    // bad handle are refused.
    std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(Counting(1000)));
    const int memory = LoadSoundMemByMemImage(wave.data(), (int)wave.size(), 1);
    const int stream = LoadStream(wave);
    EXPECT_EQ(SetStreamSoundLoopCount(2, memory), -1);
    EXPECT_EQ(SetStreamSoundLoopCount(-2, stream), -1);
    EXPECT_EQ(SetStreamSoundLoopCount(2, -1), -1);
    EXPECT_EQ(SetStreamSoundLoopCount(-1, stream), 0);
}

// A writer that runs late, as a sound thread kept from running on a busy
// machine does: the one-second ring may go round more than once between two
// refills. A stream that has ended must then play silence, never the ring's
// old contents again, and stop (at the latest where the ring ends, a second on
// from the writer's last refill): for a piece shorter than a
// block whose every pass went into the first fill, and a sound whose end was
// written before the ring's end and is played after it.
TEST_F(Streams, AnEndedStreamStaysSilentWhenItsWriterRunsLate) {
    const struct {
        int Frames, LoopCount;
        int StallFrom, StallBlocks; // the writer misses the blocks of 10 ms from StallFrom on
    } cases[] = {
        {300, 30, 0, 1},   {300, 30, 0, 30},    {300, 30, 0, 90},     {300, 30, 0, 110},
        {300, 30, 0, 250}, {30000, 2, 202, 50}, {30000, 2, 202, 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Frames) + " frames, the writer missing from block " +
                     std::to_string(c.StallFrom) + " for " + std::to_string(c.StallBlocks));
        std::vector<int16_t> source = Counting(c.Frames);
        std::vector<uint8_t> wave = MakeWave(Fmt(1, 1, 44100, 88200, 2, 16), Pcm16(source));
        const int h = LoadStream(wave);
        ASSERT_NE(h, -1);
        ASSERT_EQ(SetStreamSoundLoopCount(c.LoopCount, h), 0);
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        const size_t heard = source.size() * (c.LoopCount + 1);
        std::vector<float> mix(441 * 2);
        size_t at = 0, first = SIZE_MAX;
        for (int block = 0; block < c.StallFrom + c.StallBlocks + 110; block++) {
            if (block < c.StallFrom || block >= c.StallFrom + c.StallBlocks) Sound_RefillStreamsAll();
            DSoundMixer_Mix(mix.data(), 441);
            for (int i = 0; i < 441; i++, at++) {
                const int expected = at < heard ? source[at % source.size()] : 0;
                if (first == SIZE_MAX && (int)std::lround(mix[2 * i] * 32768.0f) != expected) first = at;
            }
        }
        EXPECT_EQ(first, SIZE_MAX) << "frame " << first << " of " << heard;
        EXPECT_EQ(IsSoundHandlePlaying(h), 0);
        EXPECT_EQ(DeleteAnyHandle(h), 0);
    }
}

} // namespace
