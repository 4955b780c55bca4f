// A movie picture's planes converted on the processor: planes of video
// range, stretched row by row on the way, give exactly the picture of their
// planes stretched whole first, over every shape of colour-difference block
// the converter takes and over row lengths that end inside a register.
#include "derav/image.h"
#include "movie/movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace movie_planes_convert_test {

// Video range to full range written out: round((i - 16) * 255 / 219) and
// 128 + round((i - 128) * 255 / 224), halves up, clamped to a byte.
uint8_t Clamp(double v) {
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}
uint8_t FullLuma(int i) {
    return Clamp(std::floor((i - 16) * 255.0 / 219.0 + 0.5));
}
uint8_t FullChroma(int i) {
    return Clamp(128 + std::floor((i - 128) * 255.0 / 224.0 + 0.5));
}

TEST(MoviePlanesConvert, VideoRangePlanesGiveThePictureOfTheirStretchedPlanes) {
    struct Shape {
        int BlockAcross, BlockDown;
    };
    const Shape shapes[] = {{1, 1}, {2, 2}, {2, 1}, {4, 1}};
    uint32_t seed = 2024;
    auto next = [&seed] { return (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16); };
    for (const Shape &shape : shapes)
        for (int width : {4, 8, 12, 16, 20, 36, 64, 100}) {
            if (width % shape.BlockAcross != 0) continue;
            const int height = 6, uw = width / shape.BlockAcross, uh = height / shape.BlockDown;
            // Rows longer than the picture (a stock entry's padded rows), and
            // bytes over the whole byte range, the clamped ends included.
            const int yPitch = width + 24, uvPitch = uw * 2 + 10;
            std::vector<uint8_t> y((size_t)yPitch * height), uv((size_t)uvPitch * uh);
            for (uint8_t &b : y)
                b = next();
            for (uint8_t &b : uv)
                b = next();
            y[0] = 0, y[1] = 255, uv[0] = 0, uv[1] = 255;
            std::vector<uint8_t> fullY((size_t)width * height), fullUV((size_t)uw * 2 * uh);
            for (int r = 0; r < height; r++)
                for (int x = 0; x < width; x++)
                    fullY[(size_t)r * width + x] = FullLuma(y[(size_t)r * yPitch + x]);
            for (int r = 0; r < uh; r++)
                for (int x = 0; x < uw * 2; x++)
                    fullUV[(size_t)r * uw * 2 + x] = FullChroma(uv[(size_t)r * uvPitch + x]);

            const MOVIE_PLANES stretched{fullY.data(), width, width, height, fullUV.data(),
                                         uw * 2,       uw,    uh,    0};
            const MOVIE_PLANES video{y.data(), yPitch, width, height, uv.data(), uvPitch, uw, uh, 1};
            BASEIMAGE want{}, got{};
            ASSERT_EQ(Movie_ConvertPlanesToImage(&stretched, &want), 0);
            ASSERT_EQ(Movie_ConvertPlanesToImage(&video, &got), 0);
            const std::string where = "blocks " + std::to_string(shape.BlockAcross) + "x" +
                                      std::to_string(shape.BlockDown) + ", width " + std::to_string(width);
            int differing = 0;
            for (int r = 0; r < height; r++)
                for (int x = 0; x < width * 4; x++) {
                    const uint8_t a =
                        static_cast<const uint8_t *>(want.GraphData)[(size_t)r * want.Pitch + x];
                    const uint8_t b = static_cast<const uint8_t *>(got.GraphData)[(size_t)r * got.Pitch + x];
                    if (a != b && differing++ == 0)
                        ADD_FAILURE() << where << ": first difference at " << x / 4 << "," << r << " byte "
                                      << x % 4 << ": " << (int)b << " for " << (int)a;
                }
            EXPECT_EQ(differing, 0) << where;
            ReleaseBaseImage(&want);
            ReleaseBaseImage(&got);
        }
}

} // namespace movie_planes_convert_test
