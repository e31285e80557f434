// Points and rectangles against circles, rectangles and triangles given by their coordinates, in
// 32-bit floats. The rectangle tests answer 0 (apart), 1 (the rectangle lies wholly inside) or 2
// (partial overlap). Pure functions: any thread.
#pragma once

#include <cstdint>

bool Point_InCircle(float px, float py, float cx, float cy, float r);
// The corners are taken as given: x1 > x2 contains nothing.
bool Point_InRectangle(float px, float py, float x1, float y1, float x2, float y2);
// Barycentric test: u >= 0, v >= 0 and u + v < 1, so the edge from the second to the third corner
// is outside; a degenerate triangle contains nothing.
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
// The smallest and largest dot product of the polygon's corners (x, y pairs) with the axis.
void Polygon_ProjectOnAxis(int32_t count, const float* corners, float ax, float ay, float* minOut, float* maxOut);

// Both rectangles are put in order first.
int32_t Rectangle_InRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2);
int32_t Rectangle_InCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3);
