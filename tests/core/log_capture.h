// Points the log at a fresh directory of its own and reads the file back.
#pragma once

#include "core/log.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// The text part's formatter for the log (text/log_format.h). Start-up hands it
// to the log; tests that run parts of the engine without start-up hand it over
// here, so their log lines are formatted as the engine's are.
void Text_InstallLogServices(void);

struct LogCapture {
    std::string Directory;

    LogCapture() {
        Text_InstallLogServices();
        static int serial = 0;
        Directory = "/tmp/derav_log_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        mkdir(Directory.c_str(), 0700);
        std::u16string windows = u"Z:";
        for (char c : Directory)
            windows.push_back(c == '/' ? u'\\' : (char16_t)c);
        for (size_t i = 0; i <= windows.size(); i++)
            LOG.LogDirectory[i] = i < windows.size() ? windows[i] : 0;
        LOG.Opened = 0;
        LOG.OutputOff = 0;
    }

    ~LogCapture() {
        LOG.LogDirectory[0] = 0;
        LOG.Opened = 0;
        std::remove(Path().c_str());
        rmdir(Directory.c_str());
    }

    std::string Path() const { return Directory + "/Log.txt"; }

    bool Exists() const { return access(Path().c_str(), F_OK) == 0; }

    std::string Bytes() const {
        std::ifstream in(Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The text after the byte-order mark.
    std::u16string Text() const {
        std::string bytes = Bytes();
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
        return text;
    }
};
