#include "codec/lz.h"
#include "lz_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes MakeStream(uint8_t escape, const Bytes &body, uint32_t decodedSize) {
    Bytes s(9);
    uint32_t encoded = (uint32_t)(9 + body.size());
    for (int i = 0; i < 4; i++) {
        s[i] = (uint8_t)(decodedSize >> (8 * i));
        s[4 + i] = (uint8_t)(encoded >> (8 * i));
    }
    s[8] = escape;
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// Decodes from and into heap blocks of exactly the given sizes, so that the
// address sanitizer sees any access outside them.
int DecodeExact(const Bytes &stream, size_t destSize, Bytes *out = nullptr) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[stream.size()]);
    if (!stream.empty()) std::memcpy(src.get(), stream.data(), stream.size());
    std::unique_ptr<uint8_t[]> dst(new uint8_t[destSize ? destSize : 1]);
    int r = DRA_DecompressLZBounded(src.get(), stream.size(), dst.get(), destSize);
    if (out && r >= 0) out->assign(dst.get(), dst.get() + r);
    return r;
}

Bytes RoundTrip(const Bytes &input, const PACK_LZ_OPTIONS &opt = {}) {
    Bytes packed = Pack_CompressLZ(input.data(), input.size(), opt);
    EXPECT_GE(packed.size(), 9u);
    Bytes out;
    EXPECT_EQ(DRA_DecompressLZ(packed.data(), nullptr), (int)input.size());
    EXPECT_EQ(DecodeExact(packed, input.size(), &out), (int)input.size());
    return out;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)(rng() % alphabet);
    return b;
}

} // namespace

TEST(LZ, DecodesHandBuiltStreams) {
    struct Case {
        const char *name;
        uint8_t escape;
        Bytes body;
        std::string expected;
    };
    const Case cases[] = {
        {"no escape in body", 0x10, {'a', 'b', 'c'}, "abc"},
        {"escaped escape", 0x10, {0x10, 0x10}, "\x10"},
        {"length 4 distance 1", 0x10, {'A', 0x10, 0x00, 0x00}, "AAAAA"},
        // 0x11 is above the escape, so it reads as 0x10: length field 2.
        {"code above escape", 0x10, {'A', 'B', 0x10, 0x11, 0x01}, "ABABABAB"},
        // Escape 0: every code is one above its value.
        {"two-byte distance", 0x00, {'x', 'y', 'z', 0x00, 0x02, 0x02, 0x00}, "xyzxyzx"},
        {"three-byte distance", 0x00, {'q', 'r', 0x00, 0x03, 0x01, 0x00, 0x00}, "qrqrqr"},
        // Bits 0 and 1 both set: no distance field, the last distance again.
        {"repeated distance", 0xFF, {'a', 'b', 'c', 0xFF, 0x00, 0x02, 0xFF, 0x03}, "abcabcabcab"},
        {"repeated distance before any match", 0xFF, {'z', 0xFF, 0x03}, "zzzzz"},
        {"empty", 0x00, {}, ""},
    };
    for (const Case &c : cases) {
        Bytes stream = MakeStream(c.escape, c.body, (uint32_t)c.expected.size());
        Bytes out;
        EXPECT_EQ(DecodeExact(stream, c.expected.size(), &out), (int)c.expected.size()) << c.name;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected) << c.name;
    }
}

TEST(LZ, ExtraLengthByteExtendsTheLengthField) {
    // Code 0x0C: length field 1, extra byte, one-byte distance. With extra byte
    // 0xFF the field is 1 | 0x1FE0 = 0x1FE1, so the match is 0x1FE5 bytes.
    Bytes body = {'k', 0x00, 0x0C + 1, 0xFF, 0x00};
    Bytes stream = MakeStream(0x00, body, 1 + 0x1FE5);
    Bytes out;
    ASSERT_EQ(DecodeExact(stream, 1 + 0x1FE5, &out), 1 + 0x1FE5);
    EXPECT_EQ(out, Bytes(1 + 0x1FE5, 'k'));
}

TEST(LZ, NullDestinationGivesTheDecodedSize) {
    Bytes stream = MakeStream(0x10, {'a', 0x10, 0x00, 0x00}, 5);
    EXPECT_EQ(DRA_DecompressLZ(stream.data(), nullptr), 5);
    EXPECT_EQ(DRA_DecompressLZBounded(stream.data(), stream.size(), nullptr, 0), 5);
}

TEST(LZ, EncoderOutputDecodesToItsInput) {
    struct Case {
        const char *name;
        Bytes input;
    };
    Bytes everyValue;
    for (int r = 0; r < 40; r++)
        for (int v = 0; v < 256; v++)
            everyValue.push_back((uint8_t)(v * (r + 1)));
    Bytes text;
    const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
    std::mt19937 rng(7);
    while (text.size() < 200000) {
        const char *w = words[rng() % 6];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    Bytes runs;
    for (int i = 0; i < 5; i++) {
        runs.insert(runs.end(), 9000 + i * 4000, (uint8_t)i);
        Bytes noise = RandomBytes(37, i);
        runs.insert(runs.end(), noise.begin(), noise.end());
    }
    Bytes pattern;
    for (int i = 0; i < 50000; i++)
        pattern.push_back((uint8_t)("abc"[i % 3]));
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"short", {1, 2, 3, 1, 2, 3, 1, 2}},
        {"random", RandomBytes(100000, 1)},
        {"random small alphabet", RandomBytes(100000, 2, 4)},
        {"every byte value", everyValue},
        {"text", text},
        {"runs longer than one match", runs},
        {"overlapping pattern", pattern},
        {"all one value", Bytes(70000, 0xEE)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RoundTrip(c.input), c.input) << c.name;
        PACK_LZ_OPTIONS fast;
        fast.MaxChain = 1;
        fast.Lazy = false;
        EXPECT_EQ(RoundTrip(c.input, fast), c.input) << c.name << " (fast)";
    }
}

TEST(LZ, EncoderUsesFarMatchesAndLongRuns) {
    // A random block repeated after more than 64 KiB of other data can only be
    // found with three-byte distances.
    Bytes block = RandomBytes(40000, 11);
    Bytes gap = RandomBytes(300000, 12);
    Bytes input = block;
    input.insert(input.end(), gap.begin(), gap.end());
    input.insert(input.end(), block.begin(), block.end());
    Bytes packed = Pack_CompressLZ(input.data(), input.size());
    EXPECT_LT(packed.size(), block.size() + gap.size() + 2000);
    EXPECT_EQ(RoundTrip(input), input);

    // A long run costs a few bytes per 8195.
    Bytes run(1 << 20, 0x33);
    EXPECT_LT(Pack_CompressLZ(run.data(), run.size()).size(), 9 + 5 * (run.size() / 8195 + 2));
}

TEST(LZ, EncoderChoosesTheRarestByteAsEscape) {
    Bytes data(1000, 'a');
    for (int v = 0; v < 256; v++)
        if (v != 0x7B) data.push_back((uint8_t)v);
    EXPECT_EQ(Pack_ChooseLZEscape(data.data(), data.size()), 0x7B);
    Bytes packed = Pack_CompressLZ(data.data(), data.size());
    EXPECT_EQ(packed[8], 0x7B);
}

TEST(LZ, RefusesDamagedStreams) {
    struct Case {
        const char *name;
        Bytes stream;
        size_t destSize;
    };
    auto withSizes = [](Bytes s, uint32_t decoded, uint32_t encoded) {
        for (int i = 0; i < 4; i++) {
            s[i] = (uint8_t)(decoded >> (8 * i));
            s[4 + i] = (uint8_t)(encoded >> (8 * i));
        }
        return s;
    };
    Bytes good = MakeStream(0x10, {'a', 'b', 0x10, 0x00, 0x01}, 6); // "ababab"
    const Case cases[] = {
        {"header cut off", Bytes(good.begin(), good.begin() + 8), 6},
        {"encoded size below header", withSizes(good, 6, 8), 6},
        {"encoded size past source", withSizes(good, 6, (uint32_t)good.size() + 1), 6},
        {"decoded size past destination", withSizes(good, 7, (uint32_t)good.size()), 6},
        {"decoded size larger than body gives", withSizes(good, 5, (uint32_t)good.size()), 5},
        {"decoded size smaller than body gives", withSizes(good, 7, (uint32_t)good.size()), 7},
        {"body ends after escape", MakeStream(0x10, {'a', 0x10}, 1), 1},
        {"body ends before distance", MakeStream(0x10, {'a', 0x10, 0x00}, 5), 5},
        {"body ends inside two-byte distance", MakeStream(0x10, {'a', 0x10, 0x01, 0x00}, 5), 5},
        {"body ends inside three-byte distance", MakeStream(0x10, {'a', 0x10, 0x02, 0x00, 0x00}, 5), 5},
        {"body ends before extra length", MakeStream(0x10, {'a', 0x10, 0x04}, 5), 5},
        {"distance before start", MakeStream(0x10, {'a', 0x10, 0x00, 0x01}, 5), 5},
        {"match from empty output", MakeStream(0x10, {0x10, 0x00, 0x00}, 4), 4},
        {"far distance before start", MakeStream(0x10, {'a', 0x10, 0x02, 0xFF, 0xFF, 0xFF}, 5), 5},
        {"match past output end", MakeStream(0x10, {'a', 0x10, 0x08, 0x00}, 5), 5},
        {"literal past output end", MakeStream(0x10, {'a', 'b'}, 1), 1},
        {"escaped escape past output end", MakeStream(0x10, {'a', 0x10, 0x10}, 1), 1},
        {"decoded size above int range", withSizes(good, 0x80000000u, (uint32_t)good.size()), 6},
    };
    Bytes out;
    ASSERT_EQ(DecodeExact(good, 6, &out), 6);
    ASSERT_EQ(std::string(out.begin(), out.end()), "ababab");
    for (const Case &c : cases)
        EXPECT_EQ(DecodeExact(c.stream, c.destSize), -1) << c.name;
}

TEST(LZ, EveryTruncationOfARealStreamFails) {
    Bytes input = RandomBytes(3000, 5, 8);
    Bytes packed = Pack_CompressLZ(input.data(), input.size());
    for (size_t cut = 0; cut < packed.size(); cut++) {
        // Cut the source but keep the header's claim: the bounded call refuses.
        Bytes prefix(packed.begin(), packed.begin() + cut);
        EXPECT_EQ(DecodeExact(prefix, input.size()), -1) << cut;
        // Cut and restate the encoded size: the body no longer yields the size.
        if (cut >= 9) {
            Bytes shortened = prefix;
            uint32_t enc = (uint32_t)cut;
            for (int i = 0; i < 4; i++)
                shortened[4 + i] = (uint8_t)(enc >> (8 * i));
            EXPECT_EQ(DecodeExact(shortened, input.size()), -1) << cut;
        }
    }
}

namespace {

// Random bytes that never take one value, so that value is the rarest and
// becomes the stream's escape.
Bytes RandomBytesWithout(size_t n, uint32_t seed, uint8_t missing) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) {
        x = (uint8_t)(rng() % 255);
        if (x >= missing) x++;
    }
    return b;
}

size_t CountByte(const Bytes &b, uint8_t v) {
    size_t n = 0;
    for (uint8_t x : b)
        n += x == v;
    return n;
}

} // namespace

TEST(LZ, RepeatedDistanceMatchesOfEveryLengthDecode) {
    // A block, then the block again with one byte changed: the tail after the
    // changed byte is a match at the distance just used. Its length runs over
    // the edges of the length field (35/36 need the extra byte; 67, 99, ...
    // have a low field of 31, whose repeated-distance code would be 0xFF) and
    // past the longest match, for an escape at each end of the byte range.
    const size_t tails[] = {4, 5, 35, 36, 37, 66, 67, 68, 98, 99, 100, 1027, 8194, 8195, 8196, 8195 + 67};
    for (uint8_t escape : {(uint8_t)0x00, (uint8_t)0xFF}) {
        Bytes block = RandomBytesWithout(9000, escape + 1, escape);
        for (size_t tail : tails) {
            size_t change = block.size() - tail - 1;
            Bytes input = block;
            input.insert(input.end(), block.begin(), block.end());
            uint8_t &b = input[block.size() + change];
            b = (uint8_t)(b + 1 == escape ? b + 2 : b + 1);
            Bytes packed = Pack_CompressLZ(input.data(), input.size());
            ASSERT_EQ(packed[8], escape);
            // Far less than the second block's 9000 bytes: both parts matched.
            EXPECT_LT(packed.size(), block.size() + 9 + CountByte(block, escape) + 40) << tail;
            EXPECT_EQ(RoundTrip(input), input) << "escape " << (int)escape << ", tail " << tail;
        }
    }
}

TEST(LZ, EncoderUsesTheRepeatedDistanceForRecordsWithAFewChangedBytes) {
    // The same table of 16-byte records twice, one random byte per record
    // changed: per record one literal and a two-byte match at the table's
    // distance, against five for a match that names its distance.
    std::mt19937 rng(3);
    Bytes input;
    for (int copy = 0; copy < 2; copy++)
        for (uint32_t i = 0; i < 4000; i++) {
            uint32_t rec[4] = {i, i * 3 + 7, 0x00FF0000u | (uint32_t)(rng() & 0xFF), 0};
            const uint8_t *p = (const uint8_t *)rec;
            input.insert(input.end(), p, p + sizeof rec);
        }
    Bytes packed = Pack_CompressLZ(input.data(), input.size());
    size_t secondCopy = packed.size() - Pack_CompressLZ(input.data(), input.size() / 2).size();
    EXPECT_LT(secondCopy, 4000u * 4);
    EXPECT_EQ(RoundTrip(input), input);
}

TEST(LZ, EncoderFindsRepeatsAtEveryDistanceTheFormatNames) {
    // Noise (then zeros, for the far cases) with its first bytes repeated at
    // a given distance. Long repeats are found at any distance up to 2^24,
    // whatever the search skipped in the noise before them; none past 2^24,
    // where the three-byte field cannot name them. Short repeats at the edges
    // of the near search's window must still decode.
    struct Case {
        size_t distance;
        size_t length;
        bool mustSave; // the repeat costs no more than one far match
    };
    const Case cases[] = {
        {4, 40, true},
        {255, 40, true},
        {256, 40, true},
        {257, 40, true},
        {65536, 40, true},
        {65537, 40, true},
        {(1 << 17) - 1, 6, false},
        {1 << 17, 6, false},
        {(1 << 17) + 1, 6, false},
        {(1 << 17) + 1, 200, true},
        {1 << 20, 200, true},
        {1 << 24, 200, true},
        {(1 << 24) + 1, 200, false},
    };
    for (const Case &c : cases) {
        size_t noise = std::min<size_t>(c.distance, 1 << 18);
        Bytes input = RandomBytes(noise, (uint32_t)c.distance);
        input.resize(c.distance + c.length);
        // Byte by byte, so that a repeat closer than its length overlaps.
        for (size_t k = 0; k < c.length; k++)
            input[c.distance + k] = input[k];
        Bytes packed = Pack_CompressLZ(input.data(), input.size());
        size_t noiseCost = noise + CountByte(Bytes(input.begin(), input.begin() + noise), packed[8]);
        size_t zeroCost = noise < c.distance ? 5 * ((c.distance - noise) / 8195 + 2) : 0;
        if (c.mustSave) {
            EXPECT_LE(packed.size(), 9 + noiseCost + zeroCost + 6) << c.distance << "/" << c.length;
        }
        EXPECT_EQ(RoundTrip(input), input) << c.distance << "/" << c.length;
    }
}

TEST(LZ, EncoderReadsOnlyItsInputAtEverySmallSize) {
    // Each input in a heap block of exactly its size, so that the address
    // sanitizer sees any read past the end (the searches read 4 and 8 bytes
    // at a time).
    for (size_t n = 0; n <= 64; n++)
        for (int kind = 0; kind < 3; kind++) {
            std::unique_ptr<uint8_t[]> in(new uint8_t[n ? n : 1]);
            for (size_t i = 0; i < n; i++)
                in[i] = kind == 0 ? 'z' : kind == 1 ? (uint8_t) "abcab"[i % 5] : (uint8_t)(i * 131 + 7);
            Bytes packed = Pack_CompressLZ(in.get(), n);
            Bytes out;
            ASSERT_EQ(DecodeExact(packed, n, &out), (int)n) << n << "/" << kind;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), in.get())) << n << "/" << kind;
        }
}

TEST(LZ, EncoderOutputNeverExceedsTheLiterals) {
    // Only the escape value, the rarest byte, costs two bytes as a literal,
    // and every match is cheaper than its bytes.
    struct Case {
        const char *name;
        Bytes input;
    };
    Bytes everyValue;
    for (int r = 0; r < 300; r++)
        for (int v = 0; v < 256; v++)
            everyValue.push_back((uint8_t)(v * 7 + r));
    const Case cases[] = {
        {"noise", RandomBytes(300000, 21)},
        {"every value equally often", everyValue},
        {"noise with short repeats", RandomBytes(300000, 22, 5)},
    };
    for (const Case &c : cases) {
        Bytes packed = Pack_CompressLZ(c.input.data(), c.input.size());
        EXPECT_LE(packed.size(), 9 + c.input.size() + CountByte(c.input, packed[8])) << c.name;
        EXPECT_EQ(RoundTrip(c.input), c.input) << c.name;
    }
}

TEST(LZ, EncoderOutputDependsOnlyOnItsInput) {
    // The search tables live on between calls in a thread. A small input packed
    // after a large one must give the bytes it gives in a fresh thread, and no
    // position left by the large one may be read.
    Bytes large = RandomBytes(3 << 20, 31, 16);
    Bytes small = RandomBytes(5000, 32, 16);
    Bytes afterLarge;
    Bytes fresh;
    std::thread([&] {
        Pack_CompressLZ(large.data(), large.size());
        afterLarge = Pack_CompressLZ(small.data(), small.size());
    }).join();
    std::thread([&] { fresh = Pack_CompressLZ(small.data(), small.size()); }).join();
    EXPECT_EQ(afterLarge, fresh);
    EXPECT_EQ(RoundTrip(small), small);

    // Threads packing at the same time do not share tables.
    std::vector<Bytes> inputs, packed(4);
    for (uint32_t i = 0; i < 4; i++)
        inputs.push_back(RandomBytes(200000, 40 + i, 4 + i));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; i++)
        threads.emplace_back([&, i] { packed[i] = Pack_CompressLZ(inputs[i].data(), inputs[i].size()); });
    for (auto &t : threads)
        t.join();
    for (size_t i = 0; i < 4; i++) {
        Bytes out;
        ASSERT_EQ(DecodeExact(packed[i], inputs[i].size(), &out), (int)inputs[i].size()) << i;
        EXPECT_EQ(out, inputs[i]) << i;
        EXPECT_EQ(packed[i], Pack_CompressLZ(inputs[i].data(), inputs[i].size())) << i;
    }
}

TEST(LZ, EncoderRoundTripsRandomlyBuiltData) {
    // Inputs built from random pieces: runs, short periods, noise, copies of
    // earlier stretches (near and far, exact or with a byte changed) and long
    // stretches of one alphabet, each packed with default and with quick
    // settings and decoded into an exact-size block.
    std::mt19937 rng(77);
    for (int round = 0; round < 60; round++) {
        Bytes input;
        size_t target = 1 + rng() % (round < 50 ? 20000 : 400000);
        while (input.size() < target) {
            size_t n = 1 + rng() % 3000;
            switch (rng() % 6) {
            case 0:
                input.insert(input.end(), n, (uint8_t)rng());
                break;
            case 1: {
                size_t period = 1 + rng() % 20;
                for (size_t i = 0; i < n; i++)
                    input.push_back(input.size() >= period ? input[input.size() - period] : (uint8_t)rng());
                break;
            }
            case 2:
                for (size_t i = 0; i < n; i++)
                    input.push_back((uint8_t)rng());
                break;
            case 3:
            case 4:
                if (!input.empty()) {
                    size_t from = rng() % input.size();
                    for (size_t i = 0; i < n; i++)
                        input.push_back(input[from + i]);
                    if (rng() % 2) input[input.size() - 1 - rng() % n] ^= 0x40;
                }
                break;
            default:
                for (size_t i = 0; i < n; i++)
                    input.push_back((uint8_t)('a' + rng() % 3));
                break;
            }
        }
        input.resize(target);
        EXPECT_EQ(RoundTrip(input), input) << round;
        PACK_LZ_OPTIONS quick;
        quick.MaxChain = 1;
        quick.NiceLength = 8;
        quick.Lazy = false;
        EXPECT_EQ(RoundTrip(input, quick), input) << round << " (quick)";
    }
}
