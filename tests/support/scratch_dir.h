// A fresh folder under /tmp that a test works in, which also holds the
// engine's class lock (XDG_RUNTIME_DIR), so that such tests run side by side.
// Leaving it puts the working directory and the variable back as they were and
// removes the folder: a later test in the same process must not find itself in
// a folder that is gone.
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
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        m_HadRuntime = runtime != nullptr;
        if (runtime) m_PreviousRuntime = runtime;
        setenv("XDG_RUNTIME_DIR", m_Path.c_str(), 1);
        return chdir(m_Path.c_str()) == 0;
    }
    void Leave() {
        if (m_Path.empty()) return;
        // The folder it came from may be gone as well; /tmp is always there.
        if (chdir(m_Previous.c_str()) != 0 && chdir("/tmp") != 0) m_Previous.clear();
        if (m_HadRuntime)
            setenv("XDG_RUNTIME_DIR", m_PreviousRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf '" + m_Path + "'").c_str());
        m_Path.clear();
    }
    ~ScratchDir() { Leave(); }
    const std::string &Path() const { return m_Path; }

private:
    std::string m_Path, m_Previous, m_PreviousRuntime;
    bool m_HadRuntime = false;
};
