// The walk's rows in closed form: a circle of any radius and centre costs
// the rows it is drawn on, and a radius far past the screen still lights
// exactly the pixels the walk would.
#include "core/circle_walk.h"

#include <cmath>
#include <cstdint>

namespace {

// floor(sqrt(v)) and ceil(sqrt(v)), exact over all of uint64_t.
uint64_t FloorSqrt(uint64_t v) {
    uint64_t s = std::min((uint64_t)std::sqrt((double)v), (uint64_t)UINT32_MAX);
    while (s * s > v)
        s--;
    while (s < UINT32_MAX && (s + 1) * (s + 1) <= v)
        s++;
    return s;
}

uint64_t CeilSqrt(uint64_t v) {
    const uint64_t s = FloorSqrt(v);
    return s * s == v ? s : s + 1;
}

} // namespace

// The walk starts at (0, r) with d = 3 - 2r and, at column x on row y, keeps
// the row while d < 0, else steps down one; it plots while x <= y. Its d at
// (x, y) is 2(x + 1)^2 + y^2 + (y - 1)^2 - 2r^2, so it keeps the row exactly
// when y(y - 1) < r^2 - (x + 1)^2, and the row it stands on at column x is
// Y(x), the largest y with y(y - 1) < r^2 - x^2 (while x <= y it never has to
// step down twice). Row m of the circle therefore holds:
//   - the first step's points: columns -r and r on row 0, column 0 on row r;
//   - the points (+-Y(m), m) of column m, when the walk reaches it (m <= Y(m));
//   - the points (+-x, m) of every column x from 1 to m with Y(x) = m, that
//     is r^2 - m^2 - m <= x^2 <= r^2 - m^2 + m - 1.
// The filled form's span on row m is the widest of these: the walk fills
// row Y(x) from column x only where it steps down, at its widest.
void CircleWalk_Row(int64_t radius, int64_t dy, CIRCLE_WALK_ROW *row) {
    *row = CIRCLE_WALK_ROW{};
    row->RunFirst = 1;
    if (radius < 0 || radius > (int64_t)UINT32_MAX) return;
    const uint64_t r = (uint64_t)radius, m = dy < 0 ? 0 - (uint64_t)dy : (uint64_t)dy;
    if (m > r) return;
    row->Covered = 1;
    auto point = [&](int64_t offset) { row->Points[row->PointCount++] = offset; };
    if (m == 0) {
        point(-radius);
        point(radius);
        if (r == 0) point(0), point(0);
    } else if (m == r) {
        point(0);
    }
    // r^2 - m^2 and the sums below stay under 2^64 for r < 2^32.
    const uint64_t q = r * r - m * m;
    if (m >= 1 && q >= 1) {
        const uint64_t y0 = FloorSqrt(q);
        const uint64_t y = (y0 + 1) * y0 < q ? y0 + 1 : y0;
        if (m <= y) point(-(int64_t)y), point((int64_t)y);
    }
    if (m >= 1) {
        row->RunFirst = (int64_t)std::max<uint64_t>(1, CeilSqrt(q >= m ? q - m : 0));
        row->RunLast = (int64_t)std::min(m, FloorSqrt(q + m - 1));
    }
    const bool run = row->RunFirst <= row->RunLast;
    row->Far = run ? row->RunLast : 0;
    row->Near = run ? row->RunFirst : INT64_MAX;
    for (int i = 0; i < row->PointCount; i++) {
        const int64_t a = row->Points[i] < 0 ? -row->Points[i] : row->Points[i];
        row->Far = std::max(row->Far, a);
        row->Near = std::min(row->Near, a);
    }
}
