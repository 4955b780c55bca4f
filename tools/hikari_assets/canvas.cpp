/*
 * Rasterises shapes onto a Canvas of straight-alpha float colours and writes it out as DDS or ICO
 * bytes. Every shape routine reduces to FillShape, which takes a bounding box, an inside test and
 * a shade function, averages 16 samples per pixel and passes the result to BlendOver. Because each
 * shape is blended over the pixels already there, the order of calls decides what ends up on top.
 * AddGlow replaces the whole canvas with the picture composed over a glow layer, so it applies
 * only to what was drawn before it. Both writers convert through AppendBgra: DDS takes rows from
 * the top, ICO from the bottom.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Samples per pixel side: 4 x 4 gives 16 sample points, so coverage moves in steps of one
// sixteenth.
constexpr int kSamples = 4;

float Clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Lowest byte first, so 0x0000FF00 is written as 00 FF 00 00.
void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLe16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Projects the point onto the line through a and b and clamps the parameter to 0..1, so past
// either end the distance is measured to that end point, which rounds the stroke ends. A
// zero-length segment gives the distance to a.
float DistanceToSegment(float px, float py, const Point &a, const Point &b) {
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    const float lengthSquared = dx * dx + dy * dy;
    float t = lengthSquared > 0 ? ((px - a.X) * dx + (py - a.Y) * dy) / lengthSquared : 0;
    t = Clamp01(t);
    const float x = a.X + t * dx - px, y = a.Y + t * dy - py;
    return std::sqrt(x * x + y * y);
}

} // namespace

// Channels 0..255 are scaled to 0..1. Alpha is passed through as it is already 0..1.
Color Rgb(int r, int g, int b, float a) {
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// Plain linear interpolation of all four channels, alpha included. A t outside 0..1 is not
// clamped.
Color Mix(const Color &a, const Color &b, float t) {
    return Color{a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}

// Above 1 the colour moves toward white by brightness minus 1: 1.25 moves it a quarter of the way,
// and 2 or more gives white. Below 1 each channel is multiplied, so 0.8 darkens by a fifth. Alpha
// is kept in both cases.
Color Scale(const Color &c, float brightness) {
    if (brightness >= 1) {
        const float t = Clamp01(brightness - 1);
        return Color{c.R + (1 - c.R) * t, c.G + (1 - c.G) * t, c.B + (1 - c.B) * t, c.A};
    }
    const float k = Clamp01(brightness);
    return Color{c.R * k, c.G * k, c.B * k, c.A};
}

Canvas::Canvas(int width, int height)
    : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height) {
    std::fill(Pixels.begin(), Pixels.end(), Color{0, 0, 0, 0});
}

// Straight-alpha "over": the source alpha is c.A times coverage, and each channel is the
// alpha-weighted sum divided by the new alpha, so stored colours stay unpremultiplied. Example:
// with c.A 0.5 and coverage 0.5, a is 0.25. Over an opaque pixel the result stays opaque and takes
// a quarter of c. Over a transparent pixel the result is c itself at alpha 0.25. Pixels outside
// the canvas are ignored.
void BlendOver(Canvas &canvas, int x, int y, const Color &c, float coverage) {
    if (x < 0 || y < 0 || x >= canvas.Width || y >= canvas.Height) return;
    const float a = Clamp01(c.A * coverage);
    if (a <= 0) return;
    Color &d = canvas.At(x, y);
    const float outA = a + d.A * (1 - a);
    if (outA <= 0) return;
    d.R = (Clamp01(c.R) * a + d.R * d.A * (1 - a)) / outA;
    d.G = (Clamp01(c.G) * a + d.G * d.A * (1 - a)) / outA;
    d.B = (Clamp01(c.B) * a + d.B * d.A * (1 - a)) / outA;
    d.A = outA;
}

void FillShape(Canvas &canvas, float x0, float y0, float x1, float y1,
               const std::function<bool(float, float)> &inside,
               const std::function<Color(float, float)> &shade) {
    // The box goes from float edges to pixel indices by flooring the start and ceiling the end,
    // then clipping to the canvas. The loops are inclusive, so a box ending at 10.0 also visits
    // pixel 10, whose samples then simply fail the inside test.
    const int left = std::max(0, static_cast<int>(std::floor(x0))),
              right = std::min(canvas.Width - 1, static_cast<int>(std::ceil(x1)));
    const int top = std::max(0, static_cast<int>(std::floor(y0))),
              bottom = std::min(canvas.Height - 1, static_cast<int>(std::ceil(y1)));
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            Color sum{0, 0, 0, 0};
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Sample points sit at 0.125, 0.375, 0.625 and 0.875 of the pixel along each
                    // axis.
                    const float px = x + (sx + 0.5f) / kSamples, py = y + (sy + 0.5f) / kSamples;
                    if (!inside(px, py)) continue;
                    const Color c = shade(px, py);
                    // Colours are summed weighted by their alpha, so translucent samples count
                    // less and transparent ones do not pull the average toward black.
                    sum.R += c.R * c.A, sum.G += c.G * c.A, sum.B += c.B * c.A, sum.A += c.A;
                    ++covered;
                }
            }
            if (covered == 0 || sum.A <= 0) continue;
            // The colour is the alpha-weighted mean and the alpha is the mean over covered samples
            // only; the share of covered samples then becomes the coverage. Example: 8 of 16
            // samples inside with opaque shade gives alpha 1 at coverage 0.5.
            const Color average{sum.R / sum.A, sum.G / sum.A, sum.B / sum.A, sum.A / covered};
            BlendOver(canvas, x, y, average, covered / float(kSamples * kSamples));
        }
    }
}

// Even-odd crossing test: it flips once for each edge that a ray going right from the point
// crosses. j starts at the last vertex, so the closing edge counts too. The straddle check
// guarantees a.Y differs from b.Y before the division. For self-crossing outlines such as stars,
// the even-odd rule decides what counts as inside.
bool PointInPolygon(const std::vector<Point> &polygon, float x, float y) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point &a = polygon[i], &b = polygon[j];
        if ((a.Y > y) != (b.Y > y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
    }
    return inside;
}

void FillPolygon(Canvas &canvas, const std::vector<Point> &polygon,
                 const std::function<Color(float, float)> &shade) {
    // The extremes start far outside, so the first vertex sets them. An empty polygon leaves the
    // box inverted and the fill loops do not run.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Point &p : polygon) {
        x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y), x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
    }
    FillShape(
        canvas, x0, y0, x1, y1, [&](float x, float y) { return PointInPolygon(polygon, x, y); }, shade);
}

void FillPolygon(Canvas &canvas, const std::vector<Point> &polygon, const Color &c) {
    FillPolygon(canvas, polygon, [&](float, float) { return c; });
}

void FillCircle(Canvas &canvas, float cx, float cy, float radius,
                const std::function<Color(float, float)> &shade) {
    FillShape(
        canvas, cx - radius, cy - radius, cx + radius, cy + radius,
        [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; },
        shade);
}

void FillRoundRect(Canvas &canvas, float x0, float y0, float x1, float y1, float radius,
                   const std::function<Color(float, float)> &shade) {
    FillShape(
        canvas, x0, y0, x1, y1,
        [&](float x, float y) {
            // A sample is inside if it lies in the box and within radius of the nearest point of
            // the rectangle shrunk by radius on every side. Away from the corners that nearest
            // point is the sample itself, so only the corners are rounded. std::clamp needs radius
            // at most half the width and half the height.
            if (x < x0 || x > x1 || y < y0 || y > y1) return false;
            const float cx = std::clamp(x, x0 + radius, x1 - radius),
                        cy = std::clamp(y, y0 + radius, y1 - radius);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
        },
        shade);
}

void StrokePolygon(Canvas &canvas, const std::vector<Point> &polygon, float width, const Color &c,
                   bool closed) {
    // A closed stroke also draws the edge from the last point back to the first; an open one stops
    // one edge earlier. Each edge is filled as its own capsule reaching half the width on each
    // side.
    for (size_t i = 0; i + (closed ? 0 : 1) < polygon.size(); ++i) {
        const Point &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        const float half = width / 2;
        FillShape(
            canvas, std::min(a.X, b.X) - half, std::min(a.Y, b.Y) - half, std::max(a.X, b.X) + half,
            std::max(a.Y, b.Y) + half,
            [&](float x, float y) { return DistanceToSegment(x, y, a, b) <= half; },
            [&](float, float) { return c; });
    }
}

void Clear(Canvas &canvas, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y <= std::min(canvas.Height - 1, y1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(canvas.Width - 1, x1); ++x)
            canvas.At(x, y) = Color{0, 0, 0, 0};
    }
}

void AddGlow(Canvas &canvas, const Color &c, int radius, float strength) {
    // Each pixel keeps the strongest falloff from any drawn pixel (a max, not a sum), so
    // neighbouring sources do not pile up into a brighter glow.
    std::vector<float> glow(canvas.Pixels.size(), 0.0f);
    for (int y = 0; y < canvas.Height; ++y) {
        for (int x = 0; x < canvas.Width; ++x) {
            const float a = canvas.At(x, y).A;
            if (a <= 0) continue;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int gx = x + dx, gy = y + dy;
                    if (gx < 0 || gy < 0 || gx >= canvas.Width || gy >= canvas.Height) continue;
                    // The falloff uses the distance divided by radius + 1, squared from 1. With
                    // radius 7, a neighbour at distance 4 has d of 0.5 and gets a quarter of the
                    // source alpha; distance 8 or more is skipped.
                    const float d = std::sqrt(float(dx * dx + dy * dy)) / (radius + 1);
                    if (d >= 1) continue;
                    float &g = glow[static_cast<size_t>(gy) * canvas.Width + gx];
                    g = std::max(g, a * (1 - d) * (1 - d));
                }
            }
        }
    }
    // The glow goes under what is drawn: compose the picture over it.
    Canvas under(canvas.Width, canvas.Height);
    // The glow layer is colour c with alpha equal to the glow times strength, capped at 1.
    for (size_t i = 0; i < glow.size(); ++i)
        under.Pixels[i] = Color{c.R, c.G, c.B, Clamp01(glow[i] * strength)};
    for (int y = 0; y < canvas.Height; ++y) {
        for (int x = 0; x < canvas.Width; ++x)
            BlendOver(under, x, y, canvas.At(x, y), 1.0f);
    }
    // The canvas is replaced by the composite, so anything drawn after AddGlow is not glowed.
    canvas.Pixels = under.Pixels;
}

namespace {

// The canvas as 8-bit B, G, R, A bytes, top row first or bottom row first.
void AppendBgra(const Canvas &canvas, bool bottomUp, std::vector<uint8_t> *out) {
    // Each channel is clamped to 0..1 and then rounded to the nearest byte.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
    for (int row = 0; row < canvas.Height; ++row) {
        const int y = bottomUp ? canvas.Height - 1 - row : row;
        for (int x = 0; x < canvas.Width; ++x) {
            const Color &c = canvas.At(x, y);
            const uint8_t a = byte(c.A);
            // Fully transparent pixels carry no colour, so the file compresses and
            // filtering at edges does not pull in stray colours.
            out->push_back(a ? byte(c.B) : 0);
            out->push_back(a ? byte(c.G) : 0);
            out->push_back(a ? byte(c.R) : 0);
            out->push_back(a);
        }
    }
}

bool WriteBytes(const std::vector<uint8_t> &bytes, const std::string &path) {
    // Writes the whole buffer. The fclose result is checked too, because buffered bytes can still
    // fail when the file is closed.
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

// A 4-byte magic and a 124-byte header, so the pixels start at offset 128, top row first.
bool WriteDds(const Canvas &canvas, const std::string &path) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    PutLe32(out, 124);                            // header size
    PutLe32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    PutLe32(out, static_cast<uint32_t>(canvas.Height));
    PutLe32(out, static_cast<uint32_t>(canvas.Width));
    PutLe32(out, static_cast<uint32_t>(canvas.Width * 4)); // pitch
    PutLe32(out, 0);                                       // depth
    PutLe32(out, 0);                                       // mip levels
    // Eleven reserved words complete the fixed part before the 32-byte pixel format.
    for (int i = 0; i < 11; ++i)
        PutLe32(out, 0);
    PutLe32(out, 32);         // pixel format size
    PutLe32(out, 0x1 | 0x40); // alpha pixels, RGB
    PutLe32(out, 0);          // four-cc
    PutLe32(out, 32);         // bits
    // Red, green, blue and alpha masks of a little-endian 32-bit pixel. They match the B, G, R, A
    // byte order that AppendBgra writes.
    PutLe32(out, 0x00FF0000);
    PutLe32(out, 0x0000FF00);
    PutLe32(out, 0x000000FF);
    PutLe32(out, 0xFF000000);
    PutLe32(out, 0x1000); // texture
    // The remaining caps words and the reserved word bring the header to its 124 bytes.
    for (int i = 0; i < 4; ++i)
        PutLe32(out, 0);
    AppendBgra(canvas, false, &out);
    return WriteBytes(out, path);
}

bool WriteIco(const Canvas &canvas, const std::string &path) {
    // The icon directory stores each side in one byte, so only sides of 1 to 256 fit; 256 is
    // written as 0.
    if (canvas.Width < 1 || canvas.Width > 256 || canvas.Height < 1 || canvas.Height > 256) return false;
    // Mask rows hold one bit per pixel, padded to whole 4-byte words: width 32 gives 4 bytes,
    // width 33 gives 8.
    const size_t maskRow = (static_cast<size_t>(canvas.Width) + 31) / 32 * 4;
    // For 32 x 32: 40 header bytes + 4096 colour bytes + 128 mask bytes = 4264.
    const size_t imageBytes =
        40 + static_cast<size_t>(canvas.Width) * canvas.Height * 4 + maskRow * canvas.Height;
    std::vector<uint8_t> out;
    PutLe16(out, 0);                                          // reserved
    PutLe16(out, 1);                                          // icon
    PutLe16(out, 1);                                          // one picture
    out.push_back(static_cast<uint8_t>(canvas.Width & 0xFF)); // 256 is written as 0
    out.push_back(static_cast<uint8_t>(canvas.Height & 0xFF));
    out.push_back(0); // no palette
    out.push_back(0);
    PutLe16(out, 1);  // planes
    PutLe16(out, 32); // bits
    PutLe32(out, static_cast<uint32_t>(imageBytes));
    // The image starts after the 6-byte file header and the single 16-byte directory entry.
    PutLe32(out, 6 + 16);
    // The picture: a bitmap header with the height of colour and mask together.
    PutLe32(out, 40);
    PutLe32(out, static_cast<uint32_t>(canvas.Width));
    PutLe32(out, static_cast<uint32_t>(canvas.Height * 2));
    PutLe16(out, 1);
    PutLe16(out, 32);
    for (int i = 0; i < 6; ++i)
        PutLe32(out, 0); // uncompressed; sizes and palette unused
    AppendBgra(canvas, true, &out);
    // The AND mask: set where the picture is fully transparent.
    for (int row = 0; row < canvas.Height; ++row) {
        const int y = canvas.Height - 1 - row;
        std::vector<uint8_t> bits(maskRow, 0);
        for (int x = 0; x < canvas.Width; ++x) {
            // Uses the same rounding as AppendBgra, so a mask bit is set exactly where the alpha
            // byte is 0. Bits run from the high bit down: x = 10 sets 0x20 in byte 1.
            if (std::lround(Clamp01(canvas.At(x, y).A) * 255.0f) == 0) bits[x / 8] |= 0x80 >> (x % 8);
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return WriteBytes(out, path);
}
