// The filters that read more than one source pixel per output pixel: the
// down-scale, the YUV conversion and the Gaussian blur.
#include "filter/graph_filter.h"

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

// One direction of the blur over one line of n pixels, each a step of
// `stride` bytes apart; `padded` holds the line with `reach` copies of its
// end pixels on each side.
void BlurLine(const uint8_t *line, int count, int stride, uint8_t *out, int outStride, const int *weight,
              int half, std::vector<uint8_t> &padded) {
    const int reach = 2 * (half - 1);
    padded.resize((size_t)(count + 2 * reach) * 4);
    for (int i = -reach; i < count + reach; i++) {
        const int from = i < 0 ? 0 : i >= count ? count - 1 : i;
        std::memcpy(&padded[(size_t)(i + reach) * 4], line + (size_t)from * stride, 4);
    }
    for (int x = 0; x < count; x++) {
        const uint8_t *c = &padded[(size_t)(x + reach) * 4];
        for (int ch = 0; ch < 4; ch++) {
            int sum = 0;
            for (int k = 1; k < half; k++) {
                const int near = 2 * k - 1, far = 2 * k;
                sum += (c[ch - near * 4] + c[ch - far * 4] + c[ch + near * 4] + c[ch + far * 4]) * weight[k];
            }
            out[(size_t)x * outStride + ch] = (uint8_t)((c[ch] * weight[0] + (sum >> 1)) >> 16);
        }
    }
}

} // namespace

int GraphFilter_Soft_DownScale(FILTER_REQUEST *request, int scale) {
    const int w = request->SourceX2 - request->SourceX1, h = request->SourceY2 - request->SourceY1;
    const int dw = w / scale, dh = h / scale;
    // A rectangle narrower or lower than the divisor reduces to nothing.
    if (dw <= 0 || dh <= 0) return 0;
    if (GraphFilter_Soft_BeginWork(request, 1, dw, dh) < 0) return -1;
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
    const int half = GraphFilter_GaussKernelWidth(pixelWidth) / 2;
    const float *weights = GraphFilter_GaussWeights(pixelWidth, param);
    int weight[16];
    for (int k = 0; k < half; k++)
        weight[k] = (int)(weights[k] * 65536.0f);
    if (GraphFilter_Soft_BeginWork(request, 1, -1, -1) < 0) return -1;
    const int w = request->WorkWidth, h = request->WorkHeight;
    BASEIMAGE &s = request->SourceImage, &d = request->DestImage;
    if (param < 0.0000001f) {
        for (int y = 0; y < h; y++)
            std::memcpy((uint8_t *)d.GraphData + (size_t)y * d.Pitch,
                        (const uint8_t *)s.GraphData + (size_t)y * s.Pitch, (size_t)w * 4);
        return GraphFilter_Soft_EndWork(request);
    }
    BASEIMAGE work;
    if (CreateARGB8BaseImage(w, h, &work) != 0) {
        GraphFilter_Soft_DropWork(request);
        return -1;
    }
    std::vector<uint8_t> padded;
    for (int y = 0; y < h; y++)
        BlurLine((const uint8_t *)s.GraphData + (size_t)y * s.Pitch, w, 4,
                 (uint8_t *)work.GraphData + (size_t)y * work.Pitch, 4, weight, half, padded);
    for (int x = 0; x < w; x++)
        BlurLine((const uint8_t *)work.GraphData + (size_t)x * 4, h, work.Pitch,
                 (uint8_t *)d.GraphData + (size_t)x * 4, d.Pitch, weight, half, padded);
    ReleaseBaseImage(&work);
    return GraphFilter_Soft_EndWork(request);
}
