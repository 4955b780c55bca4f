// The input probe (examples/input) under a virtual X display, driven by
// xdotool as a person would drive it: keys, a mouse move and both buttons.
#include "x_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace {

bool OnPath(const char *program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Holds each key, button and move until a frame of the probe has shown it,
// and lets it go until a frame shows it gone, so that a busy machine, whose
// frames may come seconds apart, loses none of them.
const char kDriver[] = R"(#!/bin/sh
cd "$1"
# The X11 session's D-Bus library and fontconfig keep blocks to the end; under
# the leak checker those are not the probe's leaks.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' > lsan.supp
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$1/lsan.supp"
# A caption of its own: a second copy of a window class refuses to start.
name="DeRav input probe $$"
env -u SDL_VIDEODRIVER "$2" --seconds 600 --caption "$name" > out.txt 2> err.txt &
pid=$!
# Waits (at most two minutes) for a frame printed after this call that matches
# the extended regular expression $1.
seen() {
  from=$(($(wc -l < out.txt) + 1)); i=0
  while ! tail -n "+$from" out.txt | grep -Eq -- "$1"; do
    i=$((i+1)); [ $i -gt 2400 ] && { echo "no frame showed: $1" >> err.txt; kill $pid; exit 5; }
    kill -0 $pid 2>/dev/null || exit 4
    sleep 0.05
  done
}
i=0
while ! grep -q ready out.txt 2>/dev/null; do i=$((i+1)); [ $i -gt 2400 ] && exit 3; sleep 0.05; done
W=$(xdotool search --sync --all --pid $pid --name "$name" | head -1)
xdotool mousemove --window "$W" 100 80
xdotool windowfocus --sync "$W"
seen "mouse 100,80 "
for k in z:2C x:2D Escape:01 Return:1C,9C Up:C8 Down:D0 Left:CB Right:CD; do
  xdotool keydown ${k%%:*}; seen "keys ${k#*:} "; xdotool keyup ${k%%:*}; seen "keys - "
done
xdotool mousemove --window "$W" 200 150; seen "mouse 200,150 buttons 0 "
xdotool mousedown 1; seen "buttons 1 "; xdotool mouseup 1; seen "buttons 0 "
xdotool mousedown 3; seen "buttons 2 "; xdotool mouseup 3; seen "buttons 0 "
xdotool keydown F12; sleep 0.2; xdotool keyup F12
wait $pid
)";

struct PROBE_LINE {
    std::string Keys, Mouse, Text;
    int Buttons = -1, State = -1;
};

PROBE_LINE Parse(const std::string &line) {
    PROBE_LINE p;
    char keys[1100] = "", mouse[64] = "";
    int frame = 0, pads = 0;
    char pad[256] = "";
    if (std::sscanf(line.c_str(), "frame %d keys %1099s mouse %63s buttons %d pads %d pad1 %255s", &frame,
                    keys, mouse, &p.Buttons, &pads, pad) == 6) {
        p.Keys = keys;
        p.Mouse = mouse;
    }
    size_t q = line.find("text \"");
    size_t e = line.rfind("\" state ");
    if (q != std::string::npos && e != std::string::npos && e > q) {
        p.Text = line.substr(q + 6, e - q - 6);
        p.State = std::atoi(line.c_str() + e + 8);
    }
    return p;
}

} // namespace

TEST(InputProbe, KeysMouseAndTextComeOutAsDirectInputCodes) {
#ifndef PROBE_PATH
    GTEST_SKIP() << "the input probe is not built";
#else
    if (!XServer_Available() || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    char dir[] = "/tmp/derav-probe-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string script = std::string(dir) + "/drive.sh";
    {
        std::ofstream out(script);
        out << kDriver;
    }
    std::string command = "sh " + script + " " + dir + " " PROBE_PATH;
    int status = XServer_Run(command);
    if (status != 0) {
        std::ifstream err(std::string(dir) + "/err.txt");
        std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        FAIL() << "the probe run failed (" << status << "):\n" << text;
    }

    std::ifstream in(std::string(dir) + "/out.txt");
    std::set<std::string> keySets;
    std::map<std::string, std::set<int>> buttonsAt;
    PROBE_LINE last;
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        PROBE_LINE p = Parse(line);
        if (p.Buttons < 0) continue;
        lines++;
        keySets.insert(p.Keys);
        buttonsAt[p.Mouse].insert(p.Buttons);
        last = p;
    }
    ASSERT_GT(lines, 20);
    // Each key alone, and nothing else: Enter sets the main and the keypad code.
    const std::set<std::string> expected = {"-", "2C", "2D", "01", "1C,9C", "C8", "D0", "CB", "CD", "58"};
    EXPECT_EQ(keySets, expected);
    // The pointer in draw-screen coordinates (640 x 480 in a 640 x 480 client).
    EXPECT_TRUE(buttonsAt.count("100,80"));
    ASSERT_TRUE(buttonsAt.count("200,150"));
    EXPECT_EQ(buttonsAt["200,150"], (std::set<int>{0, 1, 2}));
    // z and x were typed (the display repeats a key held long on a busy
    // machine); Esc does not cancel this input; Enter ends it.
    // (<regex> is not used: GCC 12 warns inside its std::function at -O1.)
    const size_t zs = last.Text.find_first_not_of('z');
    EXPECT_TRUE(zs > 0 && zs != std::string::npos &&
                last.Text.find_first_not_of('x', zs) == std::string::npos)
        << last.Text;
    EXPECT_EQ(last.State, 1);
    std::system((std::string("rm -rf ") + dir).c_str());
#endif
}
