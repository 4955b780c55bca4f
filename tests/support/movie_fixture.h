// Small Ogg Theora movies for the movie tests, made by ffmpeg's Theora encoder
// in a directory of this process's own the first time a test asks for them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace movie_fixture {

inline const std::string &Dir() {
    static const std::string dir = [] {
        static char made[] = "/tmp/derav-movie-XXXXXX";
        if (!mkdtemp(made)) return std::string("/tmp");
        // The movies go with the process.
        std::atexit([] {
            // The test may have left a directory it had entered and removed.
            if (chdir("/") == 0) std::system((std::string("rm -rf '") + made + "'").c_str());
        });
        return std::string(made);
    }();
    return dir;
}

// Encodes 'frames' frames of the lavfi source into <dir>/<name> once; the
// path, or "" when ffmpeg failed.
inline std::string Make(const std::string &name, const std::string &source, int frames,
                        const std::string &options = "-q:v 10") {
    const std::string path = Dir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + source +
                                "\" -frames:v " + std::to_string(frames) + " -c:v libtheora " + options +
                                " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// 30 frames at 10 per second, 64 by 48, key frames every 8: the top-left
// quarter of frame n is a flat grey of luma 16 + 7n, so every picture names its
// own data frame, while the rest stands still (the frames between key frames
// are coded as changes).
inline std::string Grey() {
    return Make("grey.ogv",
                "color=c=black:size=64x48:rate=10,format=yuv420p,"
                "geq=lum='if(lt(X,32)*lt(Y,24),16+7*N,100+X)':cb=128:cr=128",
                30, "-q:v 10 -g 8");
}

// The red value (0 to 255) that frame n of Grey() shows.
inline int GreyLevel(int n) {
    return (int)((7 * n) * 1.164);
}

// Grey() with a Vorbis sound track of 'seconds' interleaved (the picture's
// pages and the sound's share the file).
inline std::string GreyWithSound(double seconds) {
    const std::string name = "grey_sound_" + std::to_string((int)(seconds * 1000)) + ".ogv";
    const std::string path = Dir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "\"color=c=black:size=64x48:rate=10:d=3,format=yuv420p,"
        "geq=lum='if(lt(X,32)*lt(Y,24),16+7*N,100+X)':cb=128:cr=128\" -f lavfi -i \"sine=frequency=440:d=" +
        std::to_string(seconds) + "\" -c:v libtheora -q:v 10 -g 8 -c:a libvorbis '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// Grey() in another container, with a 440 Hz sound track as long as the
// picture (3 seconds): 'codecs' names the encoders, e.g. "-c:v libx264 -c:a aac".
inline std::string GreyForeign(const std::string &name, const std::string &codecs) {
    const std::string path = Dir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "\"color=c=black:size=64x48:rate=10:d=3,format=yuv420p,"
                                "geq=lum='if(lt(X,32)*lt(Y,24),16+7*N,100+X)':cb=128:cr=128\" -f lavfi -i "
                                "\"sine=frequency=440:d=3\" -g 8 " +
                                codecs + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

inline std::string GreyMp4() {
    return GreyForeign("grey.mp4", "-c:v libx264 -crf 10 -pix_fmt yuv420p -c:a aac");
}
inline std::string GreyWebm() {
    return GreyForeign("grey.webm", "-c:v libvpx-vp9 -crf 10 -b:v 0 -c:a libopus");
}
inline std::string GreyAvi() {
    return GreyForeign("grey.avi", "-c:v mpeg4 -q:v 2 -c:a pcm_s16le");
}

// 64 by 48, 10 frames of one still picture whose colour changes smoothly
// across it, so that the ways of spreading the subsampled chroma over the
// pixels differ little: luma 40 + 2x, U 80 + 2y, V 180 - x. 'codecs' names
// the encoder ("-c:v libtheora -q:v 10" for an Ogg file).
inline std::string Colours(const std::string &name, const std::string &codecs) {
    const std::string path = Dir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "\"color=c=black:size=64x48:rate=10:d=1,format=yuv420p,"
                                "geq=lum='40+2*X':cb='80+2*Y':cr='180-X'\" " +
                                codecs + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// ffmpeg's colour bars, 50 by 38: a picture that is no multiple of 16.
inline std::string Bars() {
    return Make("bars.ogv", "testsrc=size=50x38:rate=10", 10);
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// ffmpeg's own decode of the first picture of a movie, as 0xRRGGBB.
inline std::vector<uint32_t> ReferenceFirstPicture(const std::string &path, int width, int height) {
    const std::string raw = path + ".raw";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + path +
                                "' -frames:v 1 -f rawvideo -pix_fmt bgra '" + raw + "'";
    std::vector<uint32_t> pixels;
    if (std::system(command.c_str()) != 0) return pixels;
    std::vector<uint8_t> bytes = ReadFile(raw);
    if (bytes.size() != (size_t)width * height * 4) return pixels;
    for (size_t i = 0; i < bytes.size(); i += 4)
        pixels.push_back((uint32_t)bytes[i + 2] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i]);
    return pixels;
}

// ffmpeg's own decode of picture 'frame' of a movie as raw 'pixelFormat'
// (an ffmpeg name: bgra, yuv420p, ...), or empty when ffmpeg failed or the
// movie has no such picture. The first call decodes every picture of the
// movie into a file each, so that a test asking for many pictures decodes
// the movie once.
inline std::vector<uint8_t> ReferencePicture(const std::string &path, int frame,
                                             const std::string &pixelFormat) {
    const std::string base = path + "." + pixelFormat + ".";
    const std::string raw = base + std::to_string(frame) + ".raw";
    if (access(raw.c_str(), R_OK) != 0 && access((base + "0.raw").c_str(), R_OK) != 0) {
        const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + path +
                                    "' -fps_mode passthrough -f image2 -c:v rawvideo -pix_fmt " +
                                    pixelFormat + " -start_number 0 '" + base + "%d.raw'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return ReadFile(raw);
}

// What a command writes to its standard output, or "" when it fails.
inline std::string CommandOutput(const std::string &command) {
    std::string text;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            text.append(buffer, n);
        if (pclose(p) != 0) text.clear();
    }
    return text;
}

// ffprobe's reading of a movie's start, its earliest timestamp, in 100 ns
// (below 0 for a file that starts before 0); 0 when ffprobe failed.
inline int64_t ContainerStart(const std::string &path) {
    const std::string start =
        CommandOutput("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + path + "'");
    return std::llround(std::atof(start.c_str()) * 1e7);
}

// ffprobe's start times of a movie's pictures in the order shown, in 100 ns
// from the container's start (which ffmpeg's -ss counts from); empty when
// ffprobe failed.
inline std::vector<int64_t> PictureTimes(const std::string &path) {
    const std::string frames = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                             "frame=best_effort_timestamp_time -of csv=p=0 '" +
                                             path + "'");
    std::vector<int64_t> times;
    if (frames.empty()) return times;
    const int64_t origin = ContainerStart(path);
    for (size_t at = 0; at < frames.size();) {
        size_t end = frames.find('\n', at);
        if (end == std::string::npos) end = frames.size();
        const std::string line = frames.substr(at, end - at);
        if (!line.empty()) times.push_back(std::llround(std::atof(line.c_str()) * 1e7) - origin);
        at = end + 1;
    }
    return times;
}

} // namespace movie_fixture
