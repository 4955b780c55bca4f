/*
 * Draws each of the game's pictures onto a fresh Canvas with the shape routines and the text
 * routines, and returns it for writing. The jewel kinds come from DrawKind, which builds most of
 * them with DrawGem from an outline and a base colour. The sheet and the icon both use DrawKind,
 * so they share these jewels. Frames and panels are built from gradients, GoldRim bevels, Clear
 * windows and Sparkles. Sparkles scatters from a fixed seed, so every call with the same arguments
 * places the same stars. Within each Make function the order of calls matters, because every shape
 * is blended over what is already there.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "text.h"

namespace {

constexpr float kPi = 3.14159265f;

struct GEM_STYLE {
    Color Base;
    int Sides;      // of the outline; 0 for the star
    float Rotation; // of the outline, radians
    float Squash;   // vertical scale of the outline
};

// Vertices are spaced evenly around the circle. The -pi/2 puts the first vertex straight up when
// rotation is 0, and squash scales only y. The ruby's 8 sides turned by pi/8 get a flat edge on
// top instead of a point.
std::vector<Point> RegularPolygon(float cx, float cy, float radius, int sides, float rotation, float squash) {
    std::vector<Point> points;
    for (int i = 0; i < sides; ++i) {
        const float a = rotation + 2 * kPi * i / sides - kPi / 2;
        points.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a) * squash});
    }
    return points;
}

// 2 * points vertices alternate between the outer and inner radius, starting at the top outer tip.
// With 5 points there are 10 vertices, and each inner one lies midway in angle between two tips.
std::vector<Point> Star(float cx, float cy, float outer, float inner, int points) {
    std::vector<Point> star;
    for (int i = 0; i < points * 2; ++i) {
        const float a = kPi * i / points - kPi / 2;
        const float r = i % 2 ? inner : outer;
        star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return star;
}

// A cut stone: an outer outline, a table (the outline shrunk toward a point a
// little up and to the left of the centre), and one facet per side between
// them, each lit by how much it faces the light at the upper left.
void DrawGem(Canvas &canvas, float cx, float cy, const std::vector<Point> &outline, const Color &base) {
    const float tableScale = 0.52f;
    const Point tableCentre{cx - 1.0f, cy - 1.5f};
    std::vector<Point> table;
    for (const Point &p : outline) {
        table.push_back({tableCentre.X + (p.X - cx) * tableScale, tableCentre.Y + (p.Y - cy) * tableScale});
    }
    const float lightX = -0.62f, lightY = -0.78f;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const std::vector<Point> facet{outline[i], outline[j], table[j], table[i]};
        // The facet is lit by the direction from the centre to its outer edge's midpoint, dotted
        // with the light direction. That direction has length about 1, so facing stays within
        // -1..1.
        const float mx = (outline[i].X + outline[j].X) / 2 - cx, my = (outline[i].Y + outline[j].Y) / 2 - cy;
        const float length = std::sqrt(mx * mx + my * my) + 1e-6f;
        const float facing = (mx * lightX + my * lightY) / length; // -1 .. 1
        // Brightness 0.78 + 0.5 * facing runs from 0.28 to 1.28. A facet pointing straight at the
        // light moves 28% toward white; one pointing away keeps 28% of the base.
        const Color c = Scale(base, 0.78f + 0.5f * facing);
        FillPolygon(canvas, facet, [&](float x, float y) {
            // A faint gradient across each facet gives it a glassy sheen.
            const float t = ((x - cx) * lightX + (y - cy) * lightY) / 16.0f;
            // t reaches ±1 at 16 pixels from the centre along the light direction, so the sheen
            // changes brightness by about ±12%.
            return Scale(c, 1.0f + 0.12f * t);
        });
    }
    // The table is drawn after the facets and covers their inner ends. Its 16-pixel vertical
    // gradient goes from 1.35 brightness at the top to 0.95 at the bottom.
    FillPolygon(canvas, table, [&](float, float y) {
        const float t = std::clamp((y - (tableCentre.Y - 8)) / 16.0f, 0.0f, 1.0f);
        return Mix(Scale(base, 1.35f), Scale(base, 0.95f), t);
    });
    // Both strokes come after the fills so the edges sit on top of them; the outer edge is an
    // opaque dark shade of the base colour.
    StrokePolygon(canvas, table, 0.7f, Color{1, 1, 1, 0.35f});
    StrokePolygon(canvas, outline, 1.3f, Color{base.R * 0.3f, base.G * 0.3f, base.B * 0.3f, 1.0f});
    // The glint: a soft spot and a four-pointed sparkle on the table.
    FillCircle(canvas, tableCentre.X - 3.5f, tableCentre.Y - 3.0f, 2.6f, [&](float x, float y) {
        const float d = std::hypot(x - (tableCentre.X - 3.5f), y - (tableCentre.Y - 3.0f)) / 2.6f;
        // Alpha 0.9 at the centre of the spot, falling to 0 at its rim, where d is 1.
        return Color{1, 1, 1, 0.9f * (1 - d * d)};
    });
    // A four-pointed sparkle below and to the right of the table centre: arms 3.5 pixels long,
    // waist 0.8.
    const float sx = tableCentre.X + 4.5f, sy = tableCentre.Y + 3.5f;
    FillPolygon(canvas,
                {{sx, sy - 3.5f},
                 {sx + 0.8f, sy - 0.8f},
                 {sx + 3.5f, sy},
                 {sx + 0.8f, sy + 0.8f},
                 {sx, sy + 3.5f},
                 {sx - 0.8f, sy + 0.8f},
                 {sx - 3.5f, sy},
                 {sx - 0.8f, sy - 0.8f}},
                Color{1, 1, 1, 0.75f});
}

void DrawKind(Canvas &canvas, int kind, float ox, float oy) {
    // Each kind fills a 32 x 32 cell whose top-left corner is (ox, oy), centred 16 pixels in; any
    // kind outside 1..6 draws nothing.
    const float cx = ox + 16.0f, cy = oy + 16.0f;
    switch (kind) {
    case 1: // ruby, round brilliant
        DrawGem(canvas, cx, cy, RegularPolygon(cx, cy, 13.5f, 8, kPi / 8, 1.0f), Rgb(226, 38, 64));
        break;
    case 2: // sapphire, step cut
        DrawGem(canvas, cx, cy,
                {{cx - 8, cy - 13},
                 {cx + 8, cy - 13},
                 {cx + 13, cy - 8},
                 {cx + 13, cy + 8},
                 {cx + 8, cy + 13},
                 {cx - 8, cy + 13},
                 {cx - 13, cy + 8},
                 {cx - 13, cy - 8}},
                Rgb(40, 110, 238));
        break;
    case 3: // emerald, hexagon
        DrawGem(canvas, cx, cy, RegularPolygon(cx, cy, 14.0f, 6, 0.0f, 1.0f), Rgb(30, 190, 90));
        break;
    case 4: // topaz, a tall lozenge
        DrawGem(canvas, cx, cy, {{cx, cy - 14.5f}, {cx + 11, cy}, {cx, cy + 14.5f}, {cx - 11, cy}},
                Rgb(250, 190, 30));
        break;
    case 5: // amethyst, trillion
        // Moved down 2 pixels: the apex sits at cy - 13.5 and the base at cy + 9.75 (half of 15.5
        // below the centre).
        DrawGem(canvas, cx, cy + 2, RegularPolygon(cx, cy + 2, 15.5f, 3, 0.0f, 1.0f), Rgb(170, 70, 230));
        break;
    case 6: { // the roulette jewel: a prism star with a rainbow sheen
        const std::vector<Point> star = Star(cx, cy, 15.0f, 7.0f, 5);
        FillPolygon(canvas, star, [&](float x, float y) {
            // The angle around the centre gives a hue from 0 to 6; the +1 and fmod map atan2's
            // -0.5..0.5 turn onto 0..1. Hue 0 (pointing right) gives red, hue 2 green and hue 4
            // blue.
            const float hue = std::fmod(std::atan2(y - cy, x - cx) / (2 * kPi) + 1.0f, 1.0f) * 6.0f;
            const float r = std::clamp(std::fabs(hue - 3) - 1, 0.0f, 1.0f);
            const float g = std::clamp(2 - std::fabs(hue - 2), 0.0f, 1.0f);
            const float b = std::clamp(2 - std::fabs(hue - 4), 0.0f, 1.0f);
            const float d = std::hypot(x - cx, y - cy) / 15.0f;
            // The colour runs from white at the centre toward the rainbow with distance. The mix
            // is capped at 0.85, reached about 9 pixels out (15 * 0.85 / 1.4), so the hue never
            // fully saturates.
            return Mix(Color{1, 1, 1, 1}, Color{r, g, b, 1}, std::clamp(d * 1.4f, 0.0f, 0.85f));
        });
        // Triangles from the centre to each outer tip and the next inner vertex lighten one side
        // of each of the five arms.
        for (size_t i = 0; i < star.size(); i += 2) {
            FillPolygon(canvas, {{cx, cy}, star[i], star[(i + 1) % star.size()]}, Color{1, 1, 1, 0.22f});
        }
        StrokePolygon(canvas, star, 1.2f, Rgb(90, 60, 120));
        FillCircle(canvas, cx, cy, 3.0f, [&](float x, float y) {
            return Color{1, 1, 1, 1 - std::hypot(x - cx, y - cy) / 3.0f};
        });
        break;
    }
    default:
        break;
    }
}

void VerticalGradient(Canvas &canvas, int x0, int y0, int x1, int y1, const Color &top, const Color &bottom) {
    for (int y = y0; y <= y1; ++y) {
        // The rows are inclusive. A single-row band (y1 equal to y0) takes the top colour.
        const Color c = Mix(top, bottom, y1 > y0 ? float(y - y0) / float(y1 - y0) : 0.0f);
        for (int x = x0; x <= x1; ++x)
            BlendOver(canvas, x, y, c, 1.0f);
    }
}

// A bevelled gold rim around a rectangle (outside it), lit from the upper left.
void GoldRim(Canvas &canvas, int x0, int y0, int x1, int y1, int width) {
    const Color light = Rgb(255, 232, 150), mid = Rgb(214, 164, 60), dark = Rgb(120, 80, 24);
    // Ring i = 1 touches the rectangle, and width rings are drawn outward from it.
    for (int i = 1; i <= width; ++i) {
        const float t = float(i - 1) / float(width);
        // At the innermost ring the bottom-right side is dark and the top-left side light. Going
        // outward the bottom-right moves halfway toward mid and the top-left moves almost to mid,
        // which gives the bevel.
        const Color topLeft = Mix(light, mid, t), bottomRight = Mix(mid, dark, 1 - t * 0.5f);
        for (int x = x0 - i; x <= x1 + i; ++x) {
            BlendOver(canvas, x, y0 - i, topLeft, 1.0f);
            BlendOver(canvas, x, y1 + i, bottomRight, 1.0f);
        }
        // Columns are drawn after rows with opaque colours, so at the top-right and bottom-left
        // corners the column colour replaces the row colour.
        for (int y = y0 - i; y <= y1 + i; ++y) {
            BlendOver(canvas, x0 - i, y, topLeft, 1.0f);
            BlendOver(canvas, x1 + i, y, bottomRight, 1.0f);
        }
    }
}

// Small four-pointed stars scattered by a fixed sequence, so every build draws the same sky.
void Sparkles(Canvas &canvas, int x0, int y0, int x1, int y1, int count, uint32_t seed) {
    for (int i = 0; i < count; ++i) {
        // Linear congruential step with unsigned wraparound modulo 2^32. The top 24 bits divided
        // by 2^24 give a fraction in [0, 1).
        seed = seed * 1664525u + 1013904223u;
        const float x = x0 + float(seed >> 8) / float(1 << 24) * (x1 - x0);
        seed = seed * 1664525u + 1013904223u;
        const float y = y0 + float(seed >> 8) / float(1 << 24) * (y1 - y0);
        seed = seed * 1664525u + 1013904223u;
        // Star arms of 1.5 to 4.5 pixels. The alpha, 0.25 to 0.75, comes from bits 4..11 of the
        // same state.
        const float size = 1.5f + float(seed >> 8) / float(1 << 24) * 3.0f;
        const float a = 0.25f + 0.5f * float((seed >> 4) & 0xFF) / 255.0f;
        FillPolygon(canvas,
                    {{x, y - size},
                     {x + size * 0.25f, y - size * 0.25f},
                     {x + size, y},
                     {x + size * 0.25f, y + size * 0.25f},
                     {x, y + size},
                     {x - size * 0.25f, y + size * 0.25f},
                     {x - size, y},
                     {x - size * 0.25f, y - size * 0.25f}},
                    Color{1.0f, 0.95f, 0.8f, a});
    }
}

} // namespace

Canvas MakeJewelSheet(void) {
    // Kind k is drawn at x = 32k. The cell at x 0 and the cell at x 224 stay empty.
    Canvas sheet(256, 32);
    for (int kind = 1; kind <= 6; ++kind)
        DrawKind(sheet, kind, 32.0f * kind, 0.0f);
    return sheet;
}

Canvas MakeIcon(void) {
    Canvas icon(32, 32);
    DrawKind(icon, 1, 0, 0);
    return icon;
}

Canvas MakeFrame(void) {
    Canvas frame(800, 600);
    VerticalGradient(frame, 0, 0, 799, 599, Rgb(34, 26, 78), Rgb(12, 10, 36));
    // Fine diagonal stripes give the bands some texture.
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            // Two of every eight diagonals get the faint white, so the stripes repeat every 8
            // pixels.
            if ((x + y) % 8 < 2) BlendOver(frame, x, y, Color{1, 1, 1, 0.035f}, 1.0f);
        }
    }
    Sparkles(frame, 0, 0, 800, 60, 40, 7);
    Sparkles(frame, 0, 516, 800, 600, 30, 11);
    // A lighter strip behind the heading texts.
    FillRoundRect(frame, 24, 8, 776, 58, 10, [](float, float y) {
        return Mix(Rgb(70, 56, 140, 0.55f), Rgb(40, 30, 96, 0.55f), (y - 8) / 50);
    });
    // The rim lies outside the window 32..767 x 64..511. Clear then empties the window, gradient
    // included, leaving a transparent hole that does not touch the rim.
    GoldRim(frame, 32, 64, 767, 511, 5);
    Clear(frame, 32, 64, 767, 511);
    return frame;
}

Canvas MakeCheckTile(void) {
    Canvas tile(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // A 2 x 2 checker of 32-pixel squares, with squares of equal x and y parity in the
            // lighter colour.
            const bool light = ((x / 32) + (y / 32)) % 2 == 0;
            Color c = light ? Rgb(30, 36, 88) : Rgb(22, 26, 66);
            const int u = x % 32, v = y % 32;
            // The top and left edges of each square lighten by a quarter toward white and the
            // bottom and right edges darken by a fifth. The corners at (0, 31) and (31, 0) get
            // both changes, in that order.
            if (u == 0 || v == 0) c = Scale(c, 1.25f);
            if (u == 31 || v == 31) c = Scale(c, 0.8f);
            tile.At(x, y) = c;
        }
    }
    return tile;
}

Canvas MakeTitle(void) {
    Canvas title(800, 600);
    // A veil over the board window keeps the name readable over the moving jewels.
    for (int y = 64; y <= 511; ++y) {
        for (int x = 32; x <= 767; ++x)
            title.At(x, y) = Color{0.02f, 0.02f, 0.08f, 0.38f};
    }
    // The heading is drawn on its own canvas so that AddGlow surrounds only the text, not the veil
    // or the panel.
    Canvas name(800, 600);
    std::vector<float> mask;
    const TEXT_STYLE big{"IPAGothic", 92, 2.0f};
    const std::u32string text = U"ひかりのパズル";
    const int width = MeasureText(big, text);
    // A measured width of 0 or less skips the heading and its glow.
    if (width > 0) {
        RenderTextMask(big, text, 400 - width / 2, 190, 800, 600, mask);
        PaintMask(name, mask, [](float, float y) {
            const float t = std::clamp((y - 100.0f) / 95.0f, 0.0f, 1.0f);
            return Mix(Rgb(255, 250, 200), Rgb(255, 140, 190), t);
        });
        // The glow comes before the Latin line is painted, so that line gets no glow.
        AddGlow(name, Rgb(255, 200, 90), 7, 0.85f);
    }
    const TEXT_STYLE small{"IPAGothic", 26, 0.0f};
    const std::u32string latin = U"H I K A R I   N O   P U Z Z L E";
    const int latinWidth = MeasureText(small, latin);
    if (latinWidth > 0) {
        RenderTextMask(small, latin, 400 - latinWidth / 2, 228, 800, 600, mask);
        PaintMask(name, mask, [](float, float) { return Rgb(200, 220, 255); });
    }
    // The heading canvas is composed over the title pixel by pixel: i % 800 is x and i / 800 is y.
    for (size_t i = 0; i < name.Pixels.size(); ++i) {
        BlendOver(title, static_cast<int>(i % 800), static_cast<int>(i / 800), name.Pixels[i], 1.0f);
    }
    // The panel the menu items are drawn on.
    FillRoundRect(title, 186, 240, 614, 400, 4, [](float, float) { return Rgb(10, 8, 30, 0.72f); });
    GoldRim(title, 190, 244, 609, 395, 2);
    Sparkles(title, 60, 80, 740, 250, 28, 23);
    return title;
}

Canvas MakeCursors(void) {
    Canvas cursors(64, 32);
    // The arrow's tip is at (0.5, 0.5) of the left 32 x 32 cell. It is filled first and stroked
    // after, so the outline stays visible.
    const std::vector<Point> arrow{{0.5f, 0.5f},   {0.5f, 21}, {5.5f, 16.5f}, {9, 25},
                                   {12.5f, 23.5f}, {9, 15.5f}, {15.5f, 15.5f}};
    FillPolygon(cursors, arrow, Rgb(255, 255, 255));
    StrokePolygon(cursors, arrow, 1.2f, Rgb(20, 20, 30));
    // The hand's fingertip is at pixel (7, 0) of its cell.
    const float hx = 32.0f;
    // The skin shades from a lighter tone at the top to a darker one at the bottom, by y / 32.
    auto skin = [](float, float y) { return Mix(Rgb(255, 250, 240), Rgb(235, 220, 200), y / 32); };
    FillRoundRect(cursors, hx + 4.5f, 0.5f, hx + 10.5f, 16, 3, skin);
    FillRoundRect(cursors, hx + 10, 8, hx + 15, 17, 2.5f, skin);
    FillRoundRect(cursors, hx + 14.5f, 9, hx + 19.5f, 18, 2.5f, skin);
    FillRoundRect(cursors, hx + 19, 10.5f, hx + 24, 19, 2.5f, skin);
    FillRoundRect(cursors, hx + 3, 12, hx + 24, 29, 5, skin);
    FillPolygon(cursors, {{hx + 0.5f, 14}, {hx + 4.5f, 12}, {hx + 6, 20}, {hx + 3, 21}}, skin);
    const Color line = Rgb(40, 30, 30);
    // Outlines are open strokes: first the fingertip, then the rest of the hand, meeting at shared
    // points.
    StrokePolygon(cursors,
                  {{hx + 4.5f, 16}, {hx + 4.5f, 2}, {hx + 7.5f, 0.5f}, {hx + 10.5f, 2}, {hx + 10.5f, 9}},
                  1.1f, line, false);
    StrokePolygon(cursors,
                  {{hx + 10.5f, 9},
                   {hx + 12.5f, 8},
                   {hx + 15, 9.5f},
                   {hx + 17, 9},
                   {hx + 19.5f, 10.5f},
                   {hx + 21.5f, 10.5f},
                   {hx + 24, 12.5f},
                   {hx + 24, 24},
                   {hx + 20, 29},
                   {hx + 8, 29},
                   {hx + 3, 21},
                   {hx + 0.5f, 14.5f},
                   {hx + 3, 13},
                   {hx + 4.5f, 16}},
                  1.1f, line, false);
    return cursors;
}

Canvas MakeRouletteFrame(void) {
    // 320 x 278: the panel fills rows 0..239 and the pointer sits below it.
    Canvas canvas(320, 278);
    FillRoundRect(canvas, 1, 1, 319, 239, 18, [](float, float y) {
        return Mix(Rgb(70, 40, 120, 0.94f), Rgb(26, 16, 60, 0.94f), y / 240);
    });
    GoldRim(canvas, 8, 8, 311, 231, 3);
    Clear(canvas, 0, 0, 2, 2);
    // The slot the icons of the kinds sit in (window x 80..240, y 64..96).
    FillRoundRect(canvas, 66, 58, 254, 102, 2, [](float, float) { return Rgb(8, 6, 24, 0.85f); });
    GoldRim(canvas, 68, 60, 251, 99, 1);
    // The stop button under the lower pointer; its words are the game's own.
    FillRoundRect(canvas, 60, 140, 260, 180, 3,
                  [](float, float y) { return Mix(Rgb(240, 90, 90), Rgb(150, 30, 50), (y - 140) / 40); });
    GoldRim(canvas, 62, 142, 257, 177, 1);
    Sparkles(canvas, 14, 190, 306, 228, 14, 41);
    Sparkles(canvas, 14, 12, 60, 54, 5, 43);
    Sparkles(canvas, 260, 12, 306, 54, 5, 47);
    // The pointer, 24 x 38 at (0, 240), points down.
    const std::vector<Point> pointer{{2, 251}, {12, 277}, {22, 251}};
    FillPolygon(canvas, pointer,
                [](float x, float) { return Mix(Rgb(255, 236, 160), Rgb(200, 140, 40), x / 24); });
    StrokePolygon(canvas, pointer, 1.2f, Rgb(90, 50, 10));
    // A round knob on top of the pointer, shaded along the diagonal x + y over 24 pixels from 249.
    FillCircle(canvas, 12, 249, 8.5f, [](float x, float y) {
        return Mix(Rgb(255, 245, 200), Rgb(210, 150, 40), std::clamp((x + y - 249) / 24.0f, 0.0f, 1.0f));
    });
    FillCircle(canvas, 9.5f, 246.5f, 2.5f, [](float, float) { return Color{1, 1, 1, 0.8f}; });
    return canvas;
}
