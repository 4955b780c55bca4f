// A scratch directory per test, and small helpers to fill it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Each test gets a fresh directory made by mkdtemp under /tmp. SetUp also saves the working
// directory, and TearDown goes back to it, because the Windows-view tests move it with
// SetCurrentDirectoryW.
class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/derav_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
    }
    void TearDown() override {
        // The working directory is restored before root is removed, so a later test does not start
        // inside a deleted directory.
        if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
        // The single quotes stop the shell from splitting or expanding the path.
        std::string command = "rm -rf '" + root + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << root;
    }

    // Writes a file below the root, making its directories.
    void Put(const std::string &relative, const std::vector<uint8_t> &bytes) {
        std::string path = root + "/" + relative;
        // The search starts just past root + "/", so only directories below root are made. For
        // "Data/Graphics/Parts.dds" it makes root/Data, then root/Data/Graphics. mkdir failures
        // for directories that already exist are ignored.
        for (size_t i = root.size() + 1; (i = path.find('/', i)) != std::string::npos; i++)
            mkdir(path.substr(0, i).c_str(), 0777);
        std::ofstream out(path, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
        // ASSERT inside a void helper only returns from Put, and the calling test carries on.
        ASSERT_TRUE(out.good()) << path;
    }
    void Put(const std::string &relative, const std::string &text) {
        Put(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    bool Exists(const std::string &relative) const {
        struct stat st;
        return stat((root + "/" + relative).c_str(), &st) == 0;
    }
    std::string Read(const std::string &relative) const {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        // A file that cannot be opened reads back as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The root in the Windows view: "Z:\tmp\derav_file_...".
    std::u16string WinRoot() const {
        std::u16string out = u"Z:";
        for (char c : root)
            out += c == '/' ? u'\\' : (char16_t)c;
        return out;
    }

    std::string root;
    std::string savedCwd;
};
