// The midpoint circle (decision 3 - 2r) that every drawing path and the thick
// span table light, worked out one row at a time, so that a circle costs the
// rows it is drawn on whatever its radius. It sits in core, under the
// graphics front end and every back end alike: the software renderer
// includes nothing above core and image, and the front end's folders include
// the software renderer, so a home in graphics/ would run an include upwards.
#pragma once

#include <algorithm>
#include <cstdint>

// One row of the walk. Offsets are columns from the centre; a row dy rows
// above or below the centre sees the same offsets.
struct CIRCLE_WALK_ROW {
    int32_t Covered; // 0: the circle has nothing on this row (|dy| > radius)
    // The walk's single points on the row, in the order it plots them; a
    // pixel may come more than once, where two octants meet or a point falls
    // on the runs below.
    int32_t PointCount;
    int64_t Points[4];
    // ... and every offset from RunFirst to RunLast on both sides of the
    // centre (none when RunFirst > RunLast).
    int64_t RunFirst, RunLast;
    // The outline's farthest offset on the row, which is also the filled
    // form's half width (its span is centre - Far to centre + Far), and its
    // nearest one.
    int64_t Far, Near;
};

// radius from 0 to UINT32_MAX, dy any distance from the centre's row.
void CircleWalk_Row(int64_t radius, int64_t dy, CIRCLE_WALK_ROW *row);

// What a circle lights on rows top to bottom - 1: visit(row, from, to) for
// each run of columns from to to (from <= to). A filled row is one span; an
// outline's row is its pixels in runs that neither overlap nor touch, so
// that a translucent outline blends each pixel once wherever the walk plots
// it more than once.
template <class Visit>
void CircleWalk_ForEachRun(int64_t cx, int64_t cy, int64_t radius, int top, int bottom, bool filled,
                           Visit visit) {
    for (int y = top; y < bottom; y++) {
        CIRCLE_WALK_ROW row;
        CircleWalk_Row(radius, (int64_t)y - cy, &row);
        if (!row.Covered) continue;
        if (filled) {
            visit(y, cx - row.Far, cx + row.Far);
            continue;
        }
        struct Run {
            int64_t From, To;
        } runs[6];
        int n = 0;
        for (int i = 0; i < row.PointCount; i++)
            runs[n++] = {row.Points[i], row.Points[i]};
        if (row.RunFirst <= row.RunLast) {
            runs[n++] = {-row.RunLast, -row.RunFirst};
            runs[n++] = {row.RunFirst, row.RunLast};
        }
        std::sort(runs, runs + n, [](const Run &a, const Run &b) { return a.From < b.From; });
        for (int i = 0; i < n;) {
            Run merged = runs[i++];
            for (; i < n && runs[i].From <= merged.To + 1; i++)
                merged.To = std::max(merged.To, runs[i].To);
            visit(y, cx + merged.From, cx + merged.To);
        }
    }
}
