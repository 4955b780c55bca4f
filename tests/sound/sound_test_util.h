// Helpers of the sound tests: WAVE images made in code, fixtures encoded and
// decoded independently by ffmpeg, and signal measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace soundtest {

inline void Put16(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
inline void Put32(std::vector<uint8_t> &v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
inline void PutId(std::vector<uint8_t> &v, const char *id) {
    v.insert(v.end(), id, id + 4);
}

// A RIFF/WAVE image: the given "fmt " contents, then the data, with optional
// chunks before each.
inline std::vector<uint8_t> MakeWave(const std::vector<uint8_t> &fmt, const std::vector<uint8_t> &data,
                                     const std::vector<uint8_t> &beforeFmt = {},
                                     const std::vector<uint8_t> &beforeData = {}) {
    std::vector<uint8_t> body;
    PutId(body, "WAVE");
    body.insert(body.end(), beforeFmt.begin(), beforeFmt.end());
    PutId(body, "fmt ");
    Put32(body, (uint32_t)fmt.size());
    body.insert(body.end(), fmt.begin(), fmt.end());
    if (fmt.size() & 1) body.push_back(0);
    body.insert(body.end(), beforeData.begin(), beforeData.end());
    PutId(body, "data");
    Put32(body, (uint32_t)data.size());
    body.insert(body.end(), data.begin(), data.end());
    std::vector<uint8_t> out;
    PutId(out, "RIFF");
    Put32(out, (uint32_t)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// "fmt " contents: tag, channels, rate, bytes per second, block align, bits
// (16 bytes), plus the extra-size field when extra >= 0.
inline std::vector<uint8_t> Fmt(int tag, int channels, int rate, int avg, int align, int bits,
                                int extra = -1) {
    std::vector<uint8_t> f;
    Put16(f, (uint32_t)tag);
    Put16(f, (uint32_t)channels);
    Put32(f, (uint32_t)rate);
    Put32(f, (uint32_t)avg);
    Put16(f, (uint32_t)align);
    Put16(f, (uint32_t)bits);
    if (extra >= 0) Put16(f, (uint32_t)extra);
    return f;
}

inline std::vector<uint8_t> Pcm16(const std::vector<int16_t> &samples) {
    std::vector<uint8_t> v;
    for (int16_t s : samples)
        Put16(v, (uint16_t)s);
    return v;
}

inline bool HaveTool(const char *tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline std::string TempDir() {
    static std::string dir;
    if (dir.empty()) {
        char name[] = "/tmp/derav_sound_XXXXXX";
        const char *made = mkdtemp(name);
        dir = made ? made : "/tmp";
    }
    return dir;
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Run(const std::string &cmd) {
    return std::system(cmd.c_str()) == 0;
}

// A test signal that no shift of itself resembles: a rising sweep on the
// left, a different one on the right, stereo 16-bit at 44100 Hz, 1.5 s.
// Made once by sox and encoded once per extension by ffmpeg with the given
// arguments; returns the path or "".
inline std::string MakeFixture(const std::string &ext, const std::string &codecArgs = "") {
    static std::map<std::string, std::string> made;
    std::string key = ext + "|" + codecArgs;
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    std::string dir = TempDir();
    std::string wav = dir + "/source.wav";
    if (made.find("source") == made.end()) {
        if (!Run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 1.5 sine 200-2000 sine 300-1500 vol 0.4"))
            return "";
        made["source"] = wav;
    }
    std::string out = wav;
    if (ext != "wav" || !codecArgs.empty()) {
        out = dir + "/fixture" + std::to_string(made.size()) + "." + ext;
        if (!Run("ffmpeg -loglevel error -y -i " + wav + " " + codecArgs + " " + out)) return "";
    }
    made[key] = out;
    return out;
}

// Decodes a file with ffmpeg to interleaved float samples at its own rate.
inline std::vector<float> DecodeWithFfmpeg(const std::string &path, int channels) {
    std::string raw = path + ".ref.raw";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd, "ffmpeg -loglevel error -y -i %s -f f32le -ac %d %s", path.c_str(),
                  channels, raw.c_str());
    if (!Run(cmd)) return {};
    std::vector<uint8_t> bytes = ReadFile(raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// An MP3 made of synthetic frames: header FF FB 90 64 (417 bytes each) with
// zero bodies, behind an optional ID3v2 tag and before an optional "TAG".
inline std::vector<uint8_t> SyntheticMp3(int frames, const std::vector<uint8_t> &id3, bool trailingTag) {
    std::vector<uint8_t> out = id3;
    for (int i = 0; i < frames; i++) {
        size_t at = out.size();
        out.resize(at + 417, 0);
        out[at] = 0xFF;
        out[at + 1] = 0xFB;
        out[at + 2] = 0x90;
        out[at + 3] = 0x64;
    }
    if (trailingTag) {
        std::vector<uint8_t> tag(128, ' ');
        std::memcpy(tag.data(), "TAG", 3);
        out.insert(out.end(), tag.begin(), tag.end());
    }
    return out;
}

// One channel of interleaved data.
inline std::vector<float> Channel(const std::vector<float> &v, int channels, int ch) {
    std::vector<float> out;
    for (size_t i = ch; i < v.size(); i += channels)
        out.push_back(v[i]);
    return out;
}

inline std::vector<float> FromPcm16(const uint8_t *data, size_t bytes) {
    std::vector<float> out(bytes / 2);
    for (size_t i = 0; i < out.size(); i++) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        out[i] = s / 32768.0f;
    }
    return out;
}

// The best normalised correlation of b against a over lags -maxLag..maxLag,
// over a window of a's samples starting at `from`. lagOut gets the lag.
inline double BestCorrelation(const std::vector<float> &a, const std::vector<float> &b, size_t from,
                              size_t length, int maxLag, int *lagOut = nullptr) {
    double best = -2;
    int bestLag = 0;
    for (int lag = -maxLag; lag <= maxLag; lag++) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = from; i < from + length && i < a.size(); i++) {
            long j = (long)i + lag;
            if (j < 0 || j >= (long)b.size()) continue;
            ab += (double)a[i] * b[j];
            aa += (double)a[i] * a[i];
            bb += (double)b[j] * b[j];
        }
        if (aa <= 0 || bb <= 0) continue;
        double c = ab / std::sqrt(aa * bb);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    if (lagOut) *lagOut = bestLag;
    return best;
}

inline double Rms(const std::vector<float> &v, size_t from = 0, size_t length = (size_t)-1) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < v.size() && n < length; i++, n++)
        sum += (double)v[i] * v[i];
    return n ? std::sqrt(sum / n) : 0;
}

} // namespace soundtest
