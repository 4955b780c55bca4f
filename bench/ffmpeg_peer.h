// The ffmpeg peer of the movie benchmarks: one decode of a file to ffmpeg's
// null output, timed by ffmpeg itself (-benchmark), so that the start of the
// ffmpeg process, which the engine's figures do not pay, is left out.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct FfmpegDecodeTimes {
    double Seconds = -1;  // "rtime": from the first packet to the last frame
    double Processor = 0; // "utime" plus "stime"
};

// `options` go before the output (e.g. "-frames:v 60"). False when ffmpeg
// failed or did not report its time.
inline bool FfmpegPeer_DecodeToNull(const std::string &path, const std::string &options,
                                    FfmpegDecodeTimes *times) {
    const std::string command = "ffmpeg -nostdin -benchmark -i '" + path + "' " + options + " -f null - 2>&1";
    *times = FfmpegDecodeTimes();
    FILE *out = popen(command.c_str(), "r");
    if (!out) return false;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        if (const char *at = std::strstr(line, "rtime=")) times->Seconds = std::atof(at + 6);
        if (const char *at = std::strstr(line, "utime=")) times->Processor += std::atof(at + 6);
        if (const char *at = std::strstr(line, "stime=")) times->Processor += std::atof(at + 6);
    }
    return pclose(out) == 0 && times->Seconds > 0;
}
