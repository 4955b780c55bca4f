#include "core/random.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr int kN = 624, kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu, kUpper = 0x80000000u, kLower = 0x7FFFFFFFu;

struct RANDOM_STATE {
    uint32_t State[kN + 1]; // the last word holds a copy of word 0 while generating
    uint32_t Output[kN];
    int Index;
    int Seeded;
    int MMX; // chooses nothing here: one body serves every processor
};

// Zero at load except the index: the first output seeds with 4357.
RANDOM_STATE RANDOM = {{0}, {0}, kN, 0, 0};

void GenerateBlock() {
    uint32_t *mt = RANDOM.State;
    // In place, in order: the last words read words 0 .. 396 already renewed,
    // as the reference generator does.
    for (int i = 0; i < kN; i++) {
        uint32_t y = (mt[i] & kUpper) | (mt[(i + 1) % kN] & kLower);
        mt[i] = mt[(i + kM) % kN] ^ (y >> 1) ^ ((y & 1) ? kMatrixA : 0u);
    }
    mt[kN] = mt[0];
    for (int i = 0; i < kN; i++) {
        uint32_t y = mt[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        RANDOM.Output[i] = y;
    }
    RANDOM.Index = 0;
}

} // namespace

int CPU_HasMMX(void) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return (d & (1u << 23)) ? 1 : 0;
#else
    return 0;
#endif
}

void Random_Seed(uint32_t seed) {
    uint32_t s = seed;
    for (int i = 0; i < kN; i++) {
        uint32_t word = s & 0xFFFF0000u;
        s = 69069u * s + 1u;
        word |= (s & 0xFFFF0000u) >> 16;
        s = 69069u * s + 1u;
        RANDOM.State[i] = word;
    }
    RANDOM.MMX = CPU_HasMMX();
    RANDOM.Seeded = 1;
    GenerateBlock();
}

uint32_t Random_Next32(void) {
    if (RANDOM.Index >= kN) {
        if (!RANDOM.Seeded) {
            Random_Seed(4357);
        } else {
            GenerateBlock();
        }
    }
    return RANDOM.Output[RANDOM.Index++];
}

int GetRandomUpTo(int maximum) {
    uint32_t r = Random_Next32();
    // maximum + 1 in 64 bits: for 0x7FFFFFFF a 32-bit sum would turn negative
    // and give negative results.
    int64_t product = (int64_t)(uint64_t)r * ((int64_t)maximum + 1);
    return (int)(product >> 32);
}
