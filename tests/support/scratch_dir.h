// A fresh folder under /tmp that a test works in, which also holds the
// engine's class lock (XDG_RUNTIME_DIR), so that such tests run side by side;
// frames in it need not wait for a display (DERAV_PLATFORM_NO_VSYNC). Leaving
// it puts the working directory and the variables back as they were and removes
// the folder: a later test in the same process, and the programs it starts,
// must find neither a folder that is gone nor switches they did not ask for.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

class ScratchDir {
public:
    // False when the folder could not be made or entered.
    bool Enter(const std::string &prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) return false;
        m_Path = pattern;
        char cwd[4096];
        m_Previous = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
        Keep(&m_Runtime, "XDG_RUNTIME_DIR", m_Path.c_str());
        Keep(&m_NoVsync, "DERAV_PLATFORM_NO_VSYNC", "1");
        return chdir(m_Path.c_str()) == 0;
    }
    void Leave() {
        if (m_Path.empty()) return;
        // The folder it came from may be gone as well; /tmp is always there.
        if (chdir(m_Previous.c_str()) != 0 && chdir("/tmp") != 0) m_Previous.clear();
        PutBack(m_Runtime, "XDG_RUNTIME_DIR");
        PutBack(m_NoVsync, "DERAV_PLATFORM_NO_VSYNC");
        std::system(("rm -rf '" + m_Path + "'").c_str());
        m_Path.clear();
    }
    ~ScratchDir() { Leave(); }
    const std::string &Path() const { return m_Path; }

private:
    struct KEPT {
        bool Had = false;
        std::string Value;
    };
    static void Keep(KEPT *kept, const char *name, const char *value) {
        const char *old = std::getenv(name);
        kept->Had = old != nullptr;
        kept->Value = old ? old : "";
        setenv(name, value, 1);
    }
    static void PutBack(const KEPT &kept, const char *name) {
        if (kept.Had)
            setenv(name, kept.Value.c_str(), 1);
        else
            unsetenv(name);
    }
    std::string m_Path, m_Previous;
    KEPT m_Runtime, m_NoVsync;
};
