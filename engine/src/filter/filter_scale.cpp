// The filters that read more than one source pixel per output pixel: the
// down-scale, the YUV conversion and the Gaussian blur.
#include "filter/graph_filter.h"

#include "filter/filter_simd.h"

#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

int ClampYuv(int t) {
    return t < 0 ? 0 : t > 8355840 ? 255 : t >> 15;
}

struct GAUSS_CACHE {
    float Param = -10000000.0f;
    int Width = 0;
    float Weight[16] = {};
    int ComputeCount = 0;
};
GAUSS_CACHE GAUSS;

// One line of the blur into out (n bytes), by the vector form where the
// weights fit its lanes.
void BlurLine(const FILTER_GAUSS_LINE &line, uint8_t *out, int n, bool vector) {
    if (vector) {
        Filter_GaussLine(line, out, n);
        return;
    }
    for (int j = 0; j < n; j++)
        out[j] = Filter_GaussOne(line, j);
}

// The blur across: each row with `reach` copies of its end pixels on each
// side, and the sums of each pair of neighbouring pixels in it.
void BlurAcross(const BASEIMAGE &s, BASEIMAGE &work, FILTER_GAUSS_LINE line, int reach, bool vector,
                uint8_t *padded, uint16_t *pairs) {
    const int w = work.Width, h = work.Height;
    for (int y = 0; y < h; y++) {
        const uint8_t *row = (const uint8_t *)s.GraphData + (size_t)y * s.Pitch;
        std::memcpy(padded + (size_t)reach * 4, row, (size_t)w * 4);
        for (int i = 0; i < reach; i++) {
            std::memcpy(padded + (size_t)i * 4, row, 4);
            std::memcpy(padded + (size_t)(reach + w + i) * 4, row + (size_t)(w - 1) * 4, 4);
        }
        Filter_PairSums(padded, padded + 4, pairs, (w + 2 * reach - 1) * 4);
        line.Centre = padded + (size_t)reach * 4;
        for (int k = 1; k < line.Half; k++) {
            line.Left[k] = pairs + (size_t)(reach - 2 * k) * 4;
            line.Right[k] = pairs + (size_t)(reach + 2 * k - 1) * 4;
        }
        BlurLine(line, (uint8_t *)work.GraphData + (size_t)y * work.Pitch, w * 4, vector);
    }
}

// The blur down, in strips of kStrip bytes: the sums of each pair of
// neighbouring rows of the strip (rows above the top and below the bottom
// repeat the edge rows) kept in a ring as the output row moves down; a row
// reads pairs up to `reach` above and below it, and a strip's ring stays in
// the processor's nearest cache.
constexpr int kStrip = 128;
int RingRows(int reach) {
    return 2 * reach + 1;
}
void BlurDown(const BASEIMAGE &work, BASEIMAGE &d, FILTER_GAUSS_LINE line, int reach, bool vector,
              uint16_t *ring) {
    const int w = work.Width, h = work.Height, ringRows = RingRows(reach);
    auto row = [&](int y) {
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return (const uint8_t *)work.GraphData + (size_t)y * work.Pitch;
    };
    // Pair i is rows i and i + 1, for i from -1 to h - 1; any other pair
    // equals one of those two ends.
    auto slot = [&](int i) {
        return ring + (size_t)((i < -1 ? -1 : i > h - 1 ? h - 1 : i) + 1) % ringRows * kStrip;
    };
    for (int x = 0; x < w * 4; x += kStrip) {
        const int n = std::min(kStrip, w * 4 - x);
        int made = -2;
        for (int y = 0; y < h; y++) {
            for (const int last = std::min(y + reach - 1, h - 1); made < last;) {
                made++;
                Filter_PairSums(row(made) + x, row(made + 1) + x, slot(made), n);
            }
            line.Centre = row(y) + x;
            for (int k = 1; k < line.Half; k++) {
                line.Left[k] = slot(y - 2 * k);
                line.Right[k] = slot(y + 2 * k - 1);
            }
            BlurLine(line, (uint8_t *)d.GraphData + (size_t)y * d.Pitch + x, n, vector);
        }
    }
}

} // namespace

int GraphFilter_Soft_DownScale(FILTER_REQUEST *request, int scale) {
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    const int dw = w / scale, dh = h / scale;
    // A rectangle narrower or lower than the divisor reduces to nothing.
    if (dw <= 0 || dh <= 0) return 0;
    if (GraphFilter_Soft_BeginWork(request, 2, dw, dh) < 0) return -1;
    GraphFilter_ClearSourceForDownScale(request);
    const int shift = scale == 2 ? 2 : scale == 4 ? 4 : 6;
    const BASEIMAGE &s = request->SourceImage, &d = request->DestImage;
    for (int j = 0; j < dh; j++) {
        uint8_t *dp = (uint8_t *)d.GraphData + (size_t)j * d.Pitch;
        for (int i = 0; i < dw; i++, dp += 4) {
            int sum[4] = {};
            for (int y = 0; y < scale; y++) {
                const uint8_t *sp =
                    (const uint8_t *)s.GraphData + (size_t)(j * scale + y) * s.Pitch + (size_t)i * scale * 4;
                for (int x = 0; x < scale; x++, sp += 4)
                    for (int k = 0; k < 4; k++)
                        sum[k] += sp[k];
            }
            for (int k = 0; k < 4; k++)
                dp[k] = (uint8_t)(sum[k] >> shift);
        }
    }
    return GraphFilter_Soft_EndWork(request);
}

// The single-graph form: each source pixel holds its own Y, U and V, laid
// out as an AYUV picture is in memory (V, U, Y, A: blue V, green U, red Y),
// so such a picture goes into a 32-bit graph as it stands. The alpha is the
// picture's own.
int Y2uv2ToRgb(FILTER_REQUEST *request) {
    if (GraphFilter_Soft_BeginWork(request, 1, -1, -1) < 0) return -1;
    const BASEIMAGE &s = request->SourceImage, &d = request->DestImage;
    for (int y = 0; y < request->WorkHeight; y++) {
        const uint8_t *sp = (const uint8_t *)s.GraphData + (size_t)y * s.Pitch;
        uint8_t *dp = (uint8_t *)d.GraphData + (size_t)y * d.Pitch;
        for (int x = 0; x < request->WorkWidth; x++, sp += 4, dp += 4) {
            const int v = sp[0] - 128, u = sp[1] - 128, yy = sp[2] * 32768;
            dp[0] = (uint8_t)ClampYuv(yy + 58064 * u);
            dp[1] = (uint8_t)ClampYuv(yy - 11272 * u - 23396 * v);
            dp[2] = (uint8_t)ClampYuv(yy + 45940 * v);
            dp[3] = sp[3];
        }
    }
    return GraphFilter_Soft_EndWork(request);
}

int GraphFilter_Soft_Y2uvToRgb(FILTER_REQUEST *request, int uvGraph) {
    if (uvGraph < 0) return Y2uv2ToRgb(request);
    int yw = 0, yh = 0;
    if (GetGraphSize(request->SourceHandle, &yw, &yh) != 0) return -1;
    if (GraphFilter_Soft_BeginWork(request, 1, -1, -1) < 0) return -1;
    BASEIMAGE uv;
    if (GraphFilter_Soft_ReadGraphRect(uvGraph, &uv, nullptr) != 0) {
        GraphFilter_Soft_DropWork(request);
        return -1;
    }
    // Each UV pixel serves a block of 1, 2 or 4 pixels in each direction,
    // counted from the rectangle's corner; a last partial block takes the
    // last UV pixel.
    const int bw = uv.Width == yw ? 1 : uv.Width == yw / 2 ? 2 : 4;
    const int bh = uv.Height == yh ? 1 : uv.Height == yh / 2 ? 2 : 4;
    const BASEIMAGE &s = request->SourceImage, &d = request->DestImage;
    for (int y = 0; y < request->WorkHeight; y++) {
        const uint8_t *sp = (const uint8_t *)s.GraphData + (size_t)y * s.Pitch;
        uint8_t *dp = (uint8_t *)d.GraphData + (size_t)y * d.Pitch;
        const int uy = std::min(y / bh, uv.Height - 1);
        const uint8_t *uvRow = (const uint8_t *)uv.GraphData + (size_t)uy * uv.Pitch;
        for (int x = 0; x < request->WorkWidth; x++, sp += 4, dp += 4) {
            const uint8_t *c = uvRow + (size_t)std::min(x / bw, uv.Width - 1) * 4;
            const int u = c[0] - 128, v = c[1] - 128, yy = sp[0] * 32768;
            dp[0] = (uint8_t)ClampYuv(yy + 58064 * u);
            dp[1] = (uint8_t)ClampYuv(yy - 11272 * u - 23396 * v);
            dp[2] = (uint8_t)ClampYuv(yy + 45940 * v);
            dp[3] = 255;
        }
    }
    ReleaseBaseImage(&uv);
    return GraphFilter_Soft_EndWork(request);
}

int GraphFilter_GaussKernelWidth(int pixelWidth) {
    return pixelWidth > 16 ? 32 : pixelWidth > 8 ? 16 : 8;
}

const float *GraphFilter_GaussWeights(int pixelWidth, float param) {
    const int width = GraphFilter_GaussKernelWidth(pixelWidth);
    const float change = GAUSS.Param - param;
    if (change > 0.0002f || change < -0.0002f || GAUSS.Width != width) {
        GAUSS.Param = param;
        GAUSS.Width = width;
        GAUSS.ComputeCount++;
        const float s = param < 1e-10f ? 1e-10f : param;
        const int half = width / 2;
        float sum = 0.0f;
        for (int j = 0; j < half; j++) {
            const float e = (float)std::exp((double)((float)(j * j) * -0.5f / s));
            GAUSS.Weight[j] = e;
            sum = j == 0 ? e + sum : e * 2.0f + sum;
        }
        for (int j = 0; j < half; j++)
            GAUSS.Weight[j] /= sum;
    }
    return GAUSS.Weight;
}

int GraphFilter_GaussComputeCount(void) {
    return GAUSS.ComputeCount;
}

int GraphFilter_Soft_Gauss(FILTER_REQUEST *request, int pixelWidth, float param) {
    FILTER_GAUSS_LINE line;
    line.Half = GraphFilter_GaussKernelWidth(pixelWidth) / 2;
    const float *weights = GraphFilter_GaussWeights(pixelWidth, param);
    for (int k = 0; k < line.Half; k++)
        line.Weight[k] = (int)(weights[k] * 65536.0f);
    if (GraphFilter_Soft_BeginWork(request, 2, -1, -1) < 0) return -1;
    const int w = request->WorkWidth, h = request->WorkHeight;
    BASEIMAGE &s = request->SourceImage, &d = request->DestImage;
    if (param < 0.0000001f) {
        for (int y = 0; y < h; y++)
            std::memcpy((uint8_t *)d.GraphData + (size_t)y * d.Pitch,
                        (const uint8_t *)s.GraphData + (size_t)y * s.Pitch, (size_t)w * 4);
        return GraphFilter_Soft_EndWork(request);
    }
    const int reach = 2 * (line.Half - 1);
    const size_t paddedBytes = (size_t)(w + 2 * reach) * 4;
    const size_t lineBytes = std::max(paddedBytes * 2, (size_t)RingRows(reach) * kStrip * 2);
    uint8_t *pass = GraphFilter_Scratch(FILTER_SCRATCH_PASS, (size_t)w * h * 4);
    uint8_t *lines = GraphFilter_Scratch(FILTER_SCRATCH_LINES, paddedBytes + lineBytes);
    if (!pass || !lines) {
        GraphFilter_Soft_DropWork(request);
        return -1;
    }
    BASEIMAGE work = d;
    work.GraphData = pass;
    work.Pitch = w * 4;
    const bool vector = Filter_GaussWeightsFit(line.Weight, line.Half);
    // The pair sums sit behind the padded row, 16-bit aligned.
    uint16_t *sums = (uint16_t *)(void *)(lines + (paddedBytes + 1) / 2 * 2);
    BlurAcross(s, work, line, reach, vector, lines, sums);
    BlurDown(work, d, line, reach, vector, sums);
    return GraphFilter_Soft_EndWork(request);
}
