// Matrix, vector and rectangle operations, random numbers and the ring buffer.
#include "core/matrix.h"
#include "core/random.h"
#include "core/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// All entries off the diagonal are zero.
MATRIX_D Diagonal(double a, double b, double c, double d) {
    MATRIX_D m = {};
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    m.m[3][3] = d;
    return m;
}

// Compares all 16 entries; a tolerance of 0 demands exact equality, which shows that an output was
// left untouched.
void ExpectMatrixNear(const MATRIX_D &a, const MATRIX_D &b, double tolerance = 1e-12) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

} // namespace

TEST(Matrix, InverseRefusesNearSingularAndInvertsOthers) {
    // The sentinel shows that a refused inversion leaves out unchanged. A diagonal entry of 5e-8
    // is refused, while the diagonal 2, 2, 2, 1 inverts to 0.5, 0.5, 0.5, 1.
    MATRIX_D sentinel = Diagonal(9, 9, 9, 9), out = sentinel;
    MATRIX_D nearSingular = Diagonal(5e-8, 1, 1, 1);
    EXPECT_EQ(CreateInverseMatrixD(&out, &nearSingular), -1);
    ExpectMatrixNear(out, sentinel, 0);
    MATRIX_D scale = Diagonal(2, 2, 2, 1);
    EXPECT_EQ(CreateInverseMatrixD(&out, &scale), 0);
    ExpectMatrixNear(out, Diagonal(0.5, 0.5, 0.5, 1));
    // A general matrix times its inverse is the identity.
    MATRIX_D m = {{{2, 1, 0, 0}, {0, 3, 1, 0}, {1, 0, 4, 0}, {5, 6, 7, 1}}}, inverse, product;
    // The last row {5, 6, 7, 1} is a translation, so the inversion covers a general affine case,
    // not only a diagonal.
    ASSERT_EQ(CreateInverseMatrixD(&inverse, &m), 0);
    MultiplyMatrixD(&product, &m, &inverse);
    ExpectMatrixNear(product, MGetIdentD, 1e-12);
}

TEST(Matrix, LookAtAndProjections) {
    VECTOR_D eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
    MATRIX_D view;
    // The eye sits 10 units behind the origin looking along +z, so the rotation is the identity
    // and the translation row holds z = 10.
    CreateLookAtMatrixD(&view, &eye, &target, &up);
    MATRIX_D expected = MGetIdentD;
    expected.m[3][2] = 10;
    ExpectMatrixNear(view, expected);

    MATRIX_D p;
    SetProjectionScreenSize(0, 0);
    // Field of view π/2, near 1, far 101, aspect -1. m[1][1] is cot(fov/2) = 1. m[0][0] is that
    // times height/width of the set screen, or 0.75 with no size set; for example, 400/640 =
    // 0.625. m[2][2] = far/(far-near) = 1.01 and m[3][2] = -near·far/(far-near) = -1.01.
    ASSERT_EQ(CreatePerspectiveFovMatrixD(&p, 3.14159265358979 / 2, 1, 101, -1), 0);
    EXPECT_NEAR(p.m[1][1], 1.0, 1e-12); // cot(45 degrees)
    EXPECT_NEAR(p.m[0][0], 0.75, 1e-12) << "no screen size yet: the aspect is 0.75";
    EXPECT_NEAR(p.m[2][2], 101.0 / 100.0, 1e-12);
    EXPECT_NEAR(p.m[3][2], -101.0 / 100.0, 1e-12);
    EXPECT_EQ(p.m[2][3], 1.0);
    EXPECT_EQ(p.m[3][3], 0.0);
    SetProjectionScreenSize(800, 600);
    CreatePerspectiveFovMatrixD(&p, 3.14159265358979 / 2, 1, 101, -1);
    EXPECT_NEAR(p.m[0][0], 0.75, 1e-12);
    SetProjectionScreenSize(640, 400);
    CreatePerspectiveFovMatrixD(&p, 3.14159265358979 / 2, 1, 101, -1);
    EXPECT_NEAR(p.m[0][0], 0.625, 1e-12);
    SetProjectionScreenSize(0, 0);
    MATRIX_D untouched = Diagonal(3, 3, 3, 3);
    p = untouched;
    // Equal near and far, a zero field of view, and an ortho with near equal to far are each
    // refused, and p keeps its earlier contents.
    EXPECT_EQ(CreatePerspectiveFovMatrixD(&p, 1.0, 5, 5, 1), -1);
    EXPECT_EQ(CreatePerspectiveFovMatrixD(&p, 0.0, 1, 5, 1), -1);
    EXPECT_EQ(CreateOrthoMatrixD(&p, 10, 3, 3, 1), -1);
    ExpectMatrixNear(p, untouched, 0);

    // Height 480 and aspect 0.75 give width 640, so m[0][0] = 2/640. The depth scale is 1/(100-0)
    // = 0.01.
    ASSERT_EQ(CreateOrthoMatrixD(&p, 480, 0, 100, 0.75), 0);
    EXPECT_NEAR(p.m[1][1], 2.0 / 480, 1e-15);
    EXPECT_NEAR(p.m[0][0], 2.0 / 640, 1e-15);
    EXPECT_NEAR(p.m[2][2], 0.01, 1e-15);
    // Centre (400, 300) with size 800×600 maps the corner (-1, 1) to pixel (0, 0), leaves z
    // unchanged, and gives w = 1.
    CreateViewportMatrixD(&p, 400, 300, 800, 600);
    VECTOR_D corner{-1, 1, 0.5}, screen;
    double w;
    TransformVector4D(&screen, &w, &corner, 1, &p);
    EXPECT_DOUBLE_EQ(screen.x, 0);
    EXPECT_DOUBLE_EQ(screen.y, 0);
    EXPECT_DOUBLE_EQ(screen.z, 0.5);
    EXPECT_DOUBLE_EQ(w, 1);
}

TEST(Matrix, ProductsTransposeVectorsAndCompactForm) {
    MATRIX a = {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 10, 0}, {1, 2, 3, 1}}};
    MATRIX b = {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 2, 0}, {5, 5, 5, 1}}};
    MATRIX separate, inPlace = a;
    MultiplyMatrix(&separate, &a, &b);
    // Output and first input are the same matrix, yet the result matches the separate product.
    MultiplyMatrix(&inPlace, &inPlace, &b);
    EXPECT_EQ(std::memcmp(&separate, &inPlace, sizeof separate), 0) << "out may be the first input";
    EXPECT_EQ(separate.m[0][0], 2.0f);
    EXPECT_EQ(separate.m[3][0], 7.0f); // 1*0 + 2*1 + 3*0 + 1*5
    // A null output is accepted and returns 0.
    EXPECT_EQ(MultiplyMatrix(nullptr, &a, &b), 0);
    MATRIX t = a;
    TransposeMatrix(&t, &t);
    EXPECT_EQ(t.m[0][1], 4.0f);
    EXPECT_EQ(t.m[1][0], 2.0f);

    VECTOR v{1, 1, 1}, out;
    // TransformVector adds the translation row (1, 2, 3); TransformVectorSR leaves it out.
    TransformVector(&out, &v, &a);
    EXPECT_EQ(out.x, 1 + 4 + 7 + 1.0f);
    TransformVectorSR(&out, &v, &a);
    EXPECT_EQ(out.x, 1 + 4 + 7.0f);
    // Normalising a zero vector yields -1 in each component.
    VECTOR zero = NormalizeVector(0, 0, 0);
    EXPECT_EQ(zero.x, -1.0f);
    EXPECT_EQ(zero.y, -1.0f);
    EXPECT_EQ(zero.z, -1.0f);
    VECTOR unit = NormalizeVector(3, 0, 4);
    EXPECT_FLOAT_EQ(unit.x, 0.6f);
    EXPECT_FLOAT_EQ(unit.z, 0.8f);
    // A length of 0.0001 is reported as 0.
    EXPECT_EQ(GetVectorLength(0.0001f, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(GetVectorLength(3, 4, 0), 5.0f);

    // Affine matrix -> compact doubles -> compact floats -> full floats.
    MATRIX_D affine = {{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}}};
    MATRIX_3X4_D compactD;
    MATRIX_3X4 compact;
    MATRIX full, expected;
    // The compact form is transposed: the affine translation m[3][0] = 10 lands in m[0][3], and
    // m[0][2] = 3 lands in m[2][0].
    ConvertMatrixDToMatrix3x4D(&compactD, &affine);
    EXPECT_EQ(compactD.m[0][3], 10.0);
    EXPECT_EQ(compactD.m[2][0], 3.0);
    ConvertMatrix3x4DToF(&compact, &compactD);
    ConvertMatrix3x4FToMatrix(&full, &compact);
    ConvertMatrixDToF(&expected, &affine);
    EXPECT_EQ(std::memcmp(&full, &expected, sizeof full), 0);
    // With 1 as its last argument, this conversion reads the double compact matrix and gives the
    // same floats as the chain above.
    ConvertMatrix3x4ToMatrix(&full, &compactD, 1);
    EXPECT_EQ(std::memcmp(&full, &expected, sizeof full), 0);

    PLANE_D plane;
    VECTOR_D point{0, 5, 0}, normal{0, 2, 0};
    // The normal is normalised, so (0, 2, 0) through (0, 5, 0) gives the plane y - 5 = 0: b = 1, d
    // = -5.
    CreatePlaneFromPointNormalD(&plane, &point, &normal);
    EXPECT_DOUBLE_EQ(plane.b, 1);
    EXPECT_DOUBLE_EQ(plane.d, -5);
}

TEST(Matrix, ClipRectByRect) {
    // Inputs cover an inverted rectangle, whose right and bottom are raised to its left and top,
    // one larger than the clip, one fully outside below-right or left, which collapses onto the
    // edge, and one fully inside, which is kept.
    const RECT clip = {0, 0, 100, 100};
    const struct {
        RECT In, Out;
    } cases[] = {
        {{10, 10, 5, 5}, {10, 10, 10, 10}},           {{-5, -5, 200, 200}, {0, 0, 100, 100}},
        {{150, 150, 160, 160}, {100, 100, 100, 100}}, {{-50, 20, -10, 30}, {0, 20, 0, 30}},
        {{20, 30, 40, 50}, {20, 30, 40, 50}},
    };
    for (const auto &c : cases) {
        RECT r = c.In;
        ClipRectByRect(&r, &clip);
        EXPECT_EQ(r.left, c.Out.left);
        EXPECT_EQ(r.top, c.Out.top);
        EXPECT_EQ(r.right, c.Out.right);
        EXPECT_EQ(r.bottom, c.Out.bottom);
    }
}

// Reference outputs of MT19937 with the 1998 seeding (each state word from two
// steps of s = 69069 s + 1, high halves first) for seed 4357, computed by an
// implementation of the reference written apart from the engine.
TEST(Random, FirstOutputsAfterSeeding4357AreTheReferenceOnes) {
    // Ten outputs from the start of the first block after seeding with 4357.
    const uint32_t reference[] = {0xaae64ac3, 0x5e7c47da, 0xb98e8121, 0xb010f327, 0x92da86b4,
                                  0xcf8f28c4, 0x4565c353, 0xd6781b71, 0x232a4514, 0xf51bb58b};
    Random_Seed(4357);
    for (uint32_t expected : reference)
        EXPECT_EQ(Random_Next32(), expected);
    // The 625th output starts a new block without seeding again.
    for (int i = 10; i < 624; i++)
        Random_Next32();
    // The 614 draws above bring the total to 624, so this is the 625th output.
    EXPECT_EQ(Random_Next32(), 0x3e44719du);
    EXPECT_EQ(Random_Next32(), 0x7523c1acu);
}

// Without a seed the first output seeds with 4357: the same reference outputs, seen from a fresh
// process (the death-test child re-runs only this test, so nothing has drawn a number before).
namespace {

// Runs in the child; the exit code counts mismatched outputs, so 0 means all of them matched.
[[noreturn]] void ExitWithUnseededMismatches() {
    const uint32_t reference[] = {0xaae64ac3, 0x5e7c47da, 0xb98e8121};
    int wrong = 0;
    for (uint32_t expected : reference)
        wrong += Random_Next32() != expected;
    // GetRandomUpTo scales the next output: 0xb010f327 * 1000 >> 32 = 687.
    wrong += GetRandomUpTo(999) != 687;
    std::exit(wrong);
}

} // namespace

TEST(Random, UnseededGeneratorGivesTheReferenceOutputs) {
    // The threadsafe style re-executes the test binary running only this test, so the generator is
    // still unseeded in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithUnseededMismatches(), ::testing::ExitedWithCode(0), "");
}

TEST(Random, UpToRange) {
    // A fixed seed makes the run repeatable. Each of the 10 values must appear in 2000 draws, and
    // a maximum of 0 always gives 0.
    Random_Seed(1);
    int seen[10] = {};
    for (int i = 0; i < 2000; i++) {
        EXPECT_EQ(GetRandomUpTo(0), 0);
        int r = GetRandomUpTo(9);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 9);
        seen[r]++;
    }
    for (int n : seen)
        EXPECT_GT(n, 0);
    // A maximum of -1 gives 0; a maximum of -5 gives values from -4 to -1; the largest int maximum
    // never comes out negative.
    EXPECT_EQ(GetRandomUpTo(-1), 0);
    for (int i = 0; i < 200; i++) {
        int r = GetRandomUpTo(-5); // maximum + 1 .. -1
        ASSERT_GE(r, -4);
        ASSERT_LE(r, -1);
        int big = GetRandomUpTo(0x7fffffff);
        ASSERT_GE(big, 0);
    }
}

TEST(RingBuffer, GrowthOrderWrapAndShortReads) {
    RINGBUFFER ring;
    RingBuffer_Initialize(&ring);
    // Reserving 10 on an empty ring gives a capacity of 1010, 1000 more than asked, so the
    // 1000-byte write below fits without growth.
    ASSERT_EQ(RingBuffer_Reserve(&ring, 10), 0);
    EXPECT_EQ(ring.Capacity, 1010);
    std::vector<uint8_t> data(1000);
    for (int i = 0; i < 1000; i++)
        data[i] = (uint8_t)i;
    RingBuffer_Reserve(&ring, 1000);
    ASSERT_EQ(RingBuffer_Write(&ring, data.data(), 1000), 0);
    uint8_t out[1100];
    // Consuming 900 bytes leaves 100 stored from offset 900, so 900 more fit in 1010 and the ring
    // does not grow.
    ASSERT_EQ(RingBuffer_Read(&ring, out, 900, 0), 0); // read offset 900
    ASSERT_EQ(RingBuffer_Reserve(&ring, 900), 0);
    EXPECT_EQ(ring.Capacity, 1010) << "100 + 900 fit";
    // 10 bytes go up to the end, the other 890 wrap to offsets 0 to 889.
    ASSERT_EQ(RingBuffer_Write(&ring, data.data(), 900), 0); // wraps at 1010
    EXPECT_EQ(ring.WriteOffset, 890);
    // Flag 1 peeks without consuming, so DataSize stays 1000. Byte 99 is the last of the first
    // write (999), and byte 100 is the first of the second (0).
    ASSERT_EQ(RingBuffer_Read(&ring, out, 150, 1), 0); // peek across the wrap
    EXPECT_EQ(ring.DataSize, 1000);
    EXPECT_EQ(out[99], (uint8_t)999);
    EXPECT_EQ(out[100], 0);
    ASSERT_EQ(RingBuffer_Read(&ring, out, 150, 0), 0);
    // Consuming those 150 moves the read position past the wrap: 150 - 110 = 40.
    EXPECT_EQ(ring.ReadOffset, 150 - (1010 - 900));
    // Asking for 851 of 850 stored bytes fails and consumes nothing.
    EXPECT_EQ(RingBuffer_Read(&ring, out, 851, 0), -1);
    EXPECT_EQ(ring.DataSize, 850);
    // Growth keeps the stored bytes in order at offset 0.
    ASSERT_EQ(RingBuffer_Reserve(&ring, 200), 0);
    // 850 stored plus 200 exceeds 1010, so the ring grows to 850·3/2 + 200 + 1000 = 2475. The
    // remaining bytes, 50 to 899 of the second write, are moved to offset 0.
    EXPECT_EQ(ring.Capacity, 850 * 3 / 2 + 200 + 1000);
    EXPECT_EQ(ring.ReadOffset, 0);
    ASSERT_EQ(RingBuffer_Read(&ring, out, 850, 0), 0);
    for (int i = 0; i < 850; i++)
        ASSERT_EQ(out[i], (uint8_t)(50 + i)) << i;
    // A capacity beyond 32 bits is refused and the ring keeps what it had.
    RingBuffer_Write(&ring, data.data(), 5);
    // The requested capacity cannot be represented; the refusal leaves the 5 new bytes in place
    // and readable.
    EXPECT_EQ(RingBuffer_Reserve(&ring, 0x7fffff00), -1);
    EXPECT_EQ(ring.DataSize, 5);
    ASSERT_EQ(RingBuffer_Read(&ring, out, 5, 0), 0);
    EXPECT_EQ(out[4], 4);
    // Terminate frees the buffer and leaves Buffer null.
    RingBuffer_Terminate(&ring);
    EXPECT_EQ(ring.Buffer, nullptr);
}
