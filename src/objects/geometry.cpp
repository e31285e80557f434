/*
 * Tests points and rectangles against simple shapes with float arithmetic, holding nothing between
 * calls. Rectangle_InTriangle builds on the other helpers: it counts rectangle corners through
 * Point_InTriangle and, when none is inside, compares the spans that Polygon_ProjectOnAxis gives
 * for both shapes.
 */
#include "objects/geometry.h"

#include <cmath>
#include <utility>

bool Point_InCircle(float px, float py, float cx, float cy, float r) {
    const float dx = px - cx, dy = py - cy;
    return std::sqrt(dx * dx + dy * dy) <= r;
}

bool Point_InRectangle(float px, float py, float x1, float y1, float x2, float y2) {
    return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x2 - x1, ay = y2 - y1;
    const float bx = x3 - x1, by = y3 - y1;
    const float wx = px - x1, wy = py - y1;
    const float aa = ax * ax + ay * ay, bb = bx * bx + by * by, ab = ax * bx + ay * by;
    const float wa = wx * ax + wy * ay, wb = wx * bx + wy * by;
    const float d = aa * bb - ab * ab;
    // u is the weight of the third corner and v that of the second. For (0,0), (4,0), (0,4) and
    // the point (1,1), d is 256 and both weights are 64 / 256 = 0.25, so the point is inside.
    const float u = (aa * wb - wa * ab) / d;
    const float v = (wa * bb - wb * ab) / d;
    // Comparisons with NaN fail, so a degenerate triangle answers false.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

void Polygon_ProjectOnAxis(int32_t count, const float* corners, float ax, float ay, float* minOut, float* maxOut) {
    float lo = 0.0f, hi = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float dot = corners[2 * i] * ax + corners[2 * i + 1] * ay;
        // The first corner seeds both ends; starting from 0 would stretch the span of a polygon
        // lying wholly to one side. A count of 0 yields 0 and 0.
        if (i == 0 || dot < lo) lo = dot;
        if (i == 0 || dot > hi) hi = dot;
    }
    *minOut = lo;
    *maxOut = hi;
}

int32_t Rectangle_InRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2) {
    if (sx1 > sx2) std::swap(sx1, sx2);
    if (sy1 > sy2) std::swap(sy1, sy2);
    if (dx1 > dx2) std::swap(dx1, dx2);
    if (dy1 > dy2) std::swap(dy1, dy2);
    if (sx1 >= dx1 && sx2 <= dx2 && sy1 >= dy1 && sy2 <= dy2) return 1;
    // Strict comparisons make touching edges an overlap: 0..10 beside 10..20 gives 2.
    if (sx2 < dx1 || sx1 > dx2 || sy2 < dy1 || sy1 > dy2) return 0;
    return 2;
}

int32_t Rectangle_InCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
    // Clamping the centre to the rectangle finds its nearest point, which needs sx1 <= sx2 and sy1
    // <= sy2.
    const float nx = std::fmin(sx2, std::fmax(sx1, cx)) - cx;
    const float ny = std::fmin(sy2, std::fmax(sy1, cy)) - cy;
    const float r2 = r * r;
    if (nx * nx + ny * ny > r2) return 0;
    auto inside = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
    // A circle is convex, so four corners inside put the whole rectangle inside.
    if (inside(sx1, sy1) && inside(sx2, sy1) && inside(sx2, sy2) && inside(sx1, sy2)) return 1;
    return 2;
}

int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3) {
    const float rect[8] = {sx1, sy1, sx2, sy1, sx2, sy2, sx1, sy2};
    int inside = 0;
    for (int i = 0; i < 4; ++i) {
        if (Point_InTriangle(rect[2 * i], rect[2 * i + 1], x1, y1, x2, y2, x3, y3)) ++inside;
    }
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    const float triangle[6] = {x1, y1, x2, y2, x3, y3};
    const float axes[5][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {y1 - y2, x2 - x1}, {y2 - y3, x3 - x2}, {y3 - y1, x1 - x3}};
    for (const auto& axis : axes) {
        float tMin, tMax, rMin, rMax;
        Polygon_ProjectOnAxis(3, triangle, axis[0], axis[1], &tMin, &tMax);
        Polygon_ProjectOnAxis(4, rect, axis[0], axis[1], &rMin, &rMax);
        // One axis with separate spans proves the shapes apart; spans that merely touch count as
        // separate here.
        if (tMin >= rMax || rMin >= tMax) return 0;
    }
    return 2;
}
