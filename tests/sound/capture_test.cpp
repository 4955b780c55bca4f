// Sound capture into a WAVE file: the file holds the frames behind a 46-byte
// header that the end writes with their count, and the end closes the file.
#include "sound/sound.h"
#include "sound/sound_capture.h"
#include "win/fileapi.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads a little-endian 32-bit value from four bytes at the given offset; the top byte is widened
// to uint32_t before its shift of 24, so a high bit lands in an unsigned result.
uint32_t Read32(const std::string &b, size_t at) {
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}
// The 16-bit little-endian value at the offset, low byte first.
uint32_t Read16(const std::string &b, size_t at) {
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8;
}

// A scratch directory of its own for each instance, holding out.wav; the destructor removes the
// file, then the directory.
struct CaptureFile {
    std::string Path;
    CaptureFile() {
        char pattern[] = "/tmp/derav-capture-XXXXXX";
        Path = std::string(mkdtemp(pattern)) + "/out.wav";
    }
    ~CaptureFile() {
        std::remove(Path.c_str());
        // The directory is the path up to its last '/'.
        rmdir(Path.substr(0, Path.rfind('/')).c_str());
    }
    // Opens the file through CreateFileW with a path of Z: followed by the POSIX path with every
    // '/' turned to '\'; a failed open comes back as nullptr, not INVALID_HANDLE_VALUE.
    HANDLE Open() const {
        std::u16string windows = u"Z:";
        for (char c : Path)
            windows.push_back(c == '/' ? u'\\' : (char16_t)c);
        HANDLE h = CreateFileW(windows.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        return h == INVALID_HANDLE_VALUE ? nullptr : h;
    }
    // Whether this process still holds the file open.
    bool StillOpen() const {
        // Scans descriptors 0 to 4095 through their /proc/self/fd links; readlink writes no
        // terminator, so only its n bytes are compared.
        for (int fd = 0; fd < 4096; fd++) {
            char target[4096];
            const ssize_t n =
                readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, (size_t)n) == Path) return true;
        }
        return false;
    }
    std::string Bytes() const {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST(SoundCapture, TheEndWritesTheHeaderForTheFramesAndClosesTheFile) {
    EXPECT_EQ(Sound_EndCapture(), -1) << "no capture runs";
    // No frames, a few, and many: with 0 the file is the header alone.
    for (uint32_t frames : {0u, 3u, 5000u}) {
        CaptureFile file;
        HANDLE h = file.Open();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(Sound_BeginCapture(h), 0);
        EXPECT_TRUE(file.StillOpen());
        EXPECT_EQ(Sound_BeginCapture(h), -1) << "one capture at a time";
        std::string samples;
        for (uint32_t i = 0; i < frames; i++) {
            // Left is i*7-20000 and right is -(i*3), both cut to 16 bits; for i = 3 that gives
            // -19979 and -9.
            const int16_t pair[2] = {(int16_t)(i * 7 - 20000), (int16_t) - (int)(i * 3)};
            ASSERT_EQ(Sound_WriteCaptureFrames(pair, 1), 0);
            for (int16_t s : pair)
                samples += std::string{(char)(s & 0xFF), (char)((uint16_t)s >> 8)};
        }
        ASSERT_EQ(Sound_EndCapture(), 0);
        EXPECT_EQ(SOUNDCAPTURE.File, nullptr);
        EXPECT_EQ(Sound_EndCapture(), -1) << "ended once";
        EXPECT_EQ(Sound_WriteCaptureFrames(nullptr, 1), -1);

        const std::string b = file.Bytes();
        // 46 header bytes plus 4 bytes per stereo 16-bit frame; 3 frames give 58.
        ASSERT_EQ(b.size(), 46 + 4 * (size_t)frames) << frames << " frames";
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        // The RIFF size is the file size less 8, so 46 + 4f - 8 = 4f + 38.
        EXPECT_EQ(Read32(b, 4), 4 * frames + 38);
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        // A format chunk of 18 bytes carries the cbSize field read at offset 36, which makes the
        // header 46 bytes, not 44.
        EXPECT_EQ(Read32(b, 16), 18u);
        EXPECT_EQ(Read16(b, 20), 1u);
        EXPECT_EQ(Read16(b, 22), 2u);
        EXPECT_EQ(Read32(b, 24), 44100u);
        // 44100 frames a second times 4 bytes a frame gives 176400.
        EXPECT_EQ(Read32(b, 28), 176400u);
        EXPECT_EQ(Read16(b, 32), 4u);
        EXPECT_EQ(Read16(b, 34), 16u);
        EXPECT_EQ(Read16(b, 36), 0u);
        EXPECT_EQ(b.substr(38, 4), "data");
        EXPECT_EQ(Read32(b, 42), 4 * frames);
        EXPECT_TRUE(b.substr(46) == samples) << "the frames follow the header as written";
        EXPECT_FALSE(file.StillOpen()) << "the capture closed its file";
    }
}

} // namespace
