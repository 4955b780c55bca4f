// A small floating-point RGBA canvas for drawing the game's pictures: shapes
// are covered by 4 x 4 supersampling, colours are straight (not premultiplied)
// and composed with "over".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Color {
    float R, G, B, A;
};

Color Rgb(int r, int g, int b, float a = 1.0f);
Color Mix(const Color &a, const Color &b, float t);
Color Scale(const Color &c, float brightness); // lightens above 1, darkens below

struct Point {
    float X, Y;
};

struct Canvas {
    int Width = 0, Height = 0;
    std::vector<Color> Pixels; // row-major, straight alpha

    Canvas(int width, int height);
    Color &At(int x, int y) { return Pixels[static_cast<size_t>(y) * Width + x]; }
    const Color &At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// Puts colour c over the pixel with the given coverage (0..1).
void BlendOver(Canvas &canvas, int x, int y, const Color &c, float coverage);

// Covers every pixel of the box x0..x1, y0..y1 (pixel edges) where inside(x, y)
// holds at sample points, painting each sample with shade(x, y).
void FillShape(Canvas &canvas, float x0, float y0, float x1, float y1,
               const std::function<bool(float, float)> &inside,
               const std::function<Color(float, float)> &shade);

void FillPolygon(Canvas &canvas, const std::vector<Point> &polygon,
                 const std::function<Color(float, float)> &shade);
void FillPolygon(Canvas &canvas, const std::vector<Point> &polygon, const Color &c);
void FillCircle(Canvas &canvas, float cx, float cy, float radius,
                const std::function<Color(float, float)> &shade);
void FillRoundRect(Canvas &canvas, float x0, float y0, float x1, float y1, float radius,
                   const std::function<Color(float, float)> &shade);
void StrokePolygon(Canvas &canvas, const std::vector<Point> &polygon, float width, const Color &c,
                   bool closed = true);
void Clear(Canvas &canvas, int x0, int y0, int x1, int y1); // fully transparent

bool PointInPolygon(const std::vector<Point> &polygon, float x, float y);

// Spreads a soft glow of colour c outward from every pixel whose alpha is set.
void AddGlow(Canvas &canvas, const Color &c, int radius, float strength);

// Writes the canvas as an uncompressed 32-bit A8R8G8B8 DDS file; false on failure.
bool WriteDds(const Canvas &canvas, const std::string &path);
// Writes the canvas as a Windows icon file (.ico) of one uncompressed 32-bit
// picture with its mask; false on failure or a side beyond 256.
bool WriteIco(const Canvas &canvas, const std::string &path);
