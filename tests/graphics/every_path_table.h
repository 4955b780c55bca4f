// Table tests that draw each of their cases on every path and hold the paths'
// pixels side by side. The engine starts on one path a process, so each path
// runs the table in a child of its own (a DISABLED_ test of the same suite),
// which writes a record a case; the parent reads them back and compares.
#pragma once

#include "graphics_fixture.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace every_path_table {

constexpr int kW = GraphicsTest::kWidth, kH = GraphicsTest::kHeight;
constexpr size_t kBitmapWords = (size_t)kW * kH / 32;

struct DrawingPath {
    const char *Name, *Environment;
    uint32_t Kind; // what the child reports it drew on
};

// Software first: the others are compared with it.
inline const DrawingPath kDrawingPaths[] = {{"software", "DERAV_TEST_SOFTWARE=1", 0},
                                            {"Direct3D 11", "DERAV_TEST_SOFTWARE=0", 2},
                                            {"Direct3D 9", "DERAV_TEST_D3D9=1", 1}};

// In the child, the first word of what it writes: the path drawn on, 0 for
// software, else the graphics API kind.
inline uint32_t PathDrawnOn() {
    return GRAPHICS.HardwareInUse ? (uint32_t)GraphicsApiKind : 0u;
}

// In the child: the screen's pixels other than `background` as one bit each,
// each of them handed to seen(index, pixel) on the way.
template <class SEEN>
std::vector<uint32_t> LitBits(const std::vector<uint32_t> &screen, uint32_t background, SEEN seen) {
    std::vector<uint32_t> bits(kBitmapWords, 0);
    for (size_t i = 0; i < screen.size(); i++) {
        if (screen[i] == background) continue;
        bits[i / 32] |= 1u << (i % 32);
        seen(i, screen[i]);
    }
    return bits;
}

// In the child: one case's record, its fields and then the lit pixels.
inline void AppendRecord(std::vector<uint32_t> &records, std::initializer_list<uint32_t> fields,
                         const std::vector<uint32_t> &bits) {
    records.insert(records.end(), fields);
    records.insert(records.end(), bits.begin(), bits.end());
}

// The lit pixels of one case as a path drew it, one bit each.
struct LitPixels {
    std::vector<uint32_t> Bits;
    int Lit() const {
        int n = 0;
        for (uint32_t w : Bits)
            n += __builtin_popcount(w);
        return n;
    }
    bool At(int x, int y) const {
        const size_t i = (size_t)y * kW + x;
        return (Bits[i / 32] >> (i % 32)) & 1;
    }
    // How many pixels one of the two lights and the other does not.
    int Differing(const LitPixels &other) const {
        int n = 0;
        for (size_t w = 0; w < Bits.size(); w++)
            n += __builtin_popcount(Bits[w] ^ other.Bits[w]);
        return n;
    }
};

// The records after the first `head` words a child wrote: `fields` words
// each, handed to fill(record, words), then the lit pixels. RECORD is a
// LitPixels with the fields beside it.
template <class RECORD, class FILL>
std::vector<RECORD> SplitRecords(const std::vector<uint32_t> &data, size_t head, size_t fields, FILL fill) {
    const size_t size = fields + kBitmapWords;
    std::vector<RECORD> out;
    for (size_t at = head; at + size <= data.size(); at += size) {
        RECORD &r = out.emplace_back();
        fill(r, &data[at]);
        r.Bits.assign(data.begin() + (long)(at + fields), data.begin() + (long)(at + size));
    }
    return out;
}

// Runs the child test `child` on each path in turn, telling it through the
// variable `outVariable` where to write, checks that it ran on the path meant
// and hands what it wrote to read(path, words). Stops at the first fatal
// failure, read's own included.
template <class READ>
void DrawOnEveryPath(const std::string &child, const std::string &outVariable, READ read) {
    const std::string dir = EngineChild_MakeDir();
    ASSERT_FALSE(dir.empty());
    for (const DrawingPath &p : kDrawingPaths) {
        const std::string file = dir + "/" + p.Name + ".bin";
        ASSERT_EQ(EngineChild_Run(child, {p.Environment, outVariable + "=" + file,
                                          "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}),
                  0)
            << p.Name;
        const std::vector<uint32_t> data = EngineChild_ReadFile(file);
        ASSERT_FALSE(data.empty()) << p.Name;
        ASSERT_EQ(data[0], p.Kind) << p.Name << " drew on another path";
        read(p, data);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EngineChild_RemoveDir(dir);
}

} // namespace every_path_table
