// Clipping of attachment triangles against a clipping attachment's polygon.
#include <cmath>

#include "sprites/skeleton/skeleton_runtime.h"

namespace skel {

namespace {

// Cuts an attachment's triangles down to the part inside a convex polygon, carrying the texture
// coordinates along. ClipStart stores the polygon in world space, ClipTriangles then replaces the
// clipped arrays on each call, and ClipEndSlot or ClipEnd finishes. The arrays hold only the
// latest result, so they must be used before the next ClipTriangles or ClipEnd.
struct Point {
    float x, y, u, v;
};

}  // namespace

bool SkeletonClipping::ClipStart(const Slot& slot, const ClippingAttachment& clip) {
    // While one clip is active a second is refused and the first stays in force. Six numbers are
    // the three points a polygon needs at least.
    if (m_active || clip.vertices.size() < 6) return false;
    m_polygon.resize(clip.vertices.size());
    clip.ComputeWorldVertices(slot, m_polygon.data(), 0, 2);
    // Make it counter-clockwise (positive area) so "inside" is left of each edge.
    float area = 0;
    const size_t n = m_polygon.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        // Sums to twice the signed area; only its sign is used.
        area += m_polygon[2 * j] * m_polygon[2 * i + 1] - m_polygon[2 * i] * m_polygon[2 * j + 1];
    }
    if (area < 0) {
        for (size_t i = 0; i < n / 2; ++i) {
            std::swap(m_polygon[2 * i], m_polygon[2 * (n - 1 - i)]);
            std::swap(m_polygon[2 * i + 1], m_polygon[2 * (n - 1 - i) + 1]);
        }
    }
    m_endSlot = clip.endSlot;
    m_active = true;
    return true;
}

void SkeletonClipping::ClipEndSlot(const Slot& slot) {
    if (m_active && slot.data != nullptr && slot.data->index == m_endSlot) ClipEnd();
}

void SkeletonClipping::ClipEnd() {
    m_active = false;
    m_polygon.clear();
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
}

void SkeletonClipping::ClipTriangles(const float* vertices, const uint16_t* triangles, size_t indexCount,
                                     const float* uvs) {
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    const size_t edges = m_polygon.size() / 2;
    std::vector<Point> polygon, next;
    for (size_t t = 0; t + 2 < indexCount; t += 3) {
        polygon.clear();
        for (size_t k = 0; k < 3; ++k) {
            const size_t i = triangles[t + k];
            polygon.push_back({vertices[2 * i], vertices[2 * i + 1], uvs[2 * i], uvs[2 * i + 1]});
        }
        for (size_t e = 0; e < edges && !polygon.empty(); ++e) {
            const float ax = m_polygon[2 * e], ay = m_polygon[2 * e + 1];
            const float bx = m_polygon[2 * ((e + 1) % edges)], by = m_polygon[2 * ((e + 1) % edges) + 1];
            // Positive to the left of the edge from a to b, zero on its line: for a (0,0), b (2,0)
            // and p (1,1) it is 2.
            const auto side = [&](const Point& p) { return (bx - ax) * (p.y - ay) - (by - ay) * (p.x - ax); };
            next.clear();
            for (size_t i = 0; i < polygon.size(); ++i) {
                const Point& p = polygon[i];
                const Point& q = polygon[(i + 1) % polygon.size()];
                const float sp = side(p), sq = side(q);
                if (sp >= 0) next.push_back(p);
                if ((sp >= 0) != (sq >= 0)) {
                    // The signs differ here, so the divisor cannot be zero. With sp 3 and sq -1, r
                    // is 0.75, three quarters of the way to q.
                    const float r = sp / (sp - sq);
                    next.push_back({p.x + (q.x - p.x) * r, p.y + (q.y - p.y) * r, p.u + (q.u - p.u) * r,
                                    p.v + (q.v - p.v) * r});
                }
            }
            polygon.swap(next);
        }
        if (polygon.size() < 3) continue;
        const size_t base = clippedVertices.size() / 2;
        // Indices are 16 bits wide; the remaining triangles are dropped once the vertices would
        // pass this limit.
        if (base + polygon.size() > 65535) break;
        for (const Point& p : polygon) {
            clippedVertices.insert(clippedVertices.end(), {p.x, p.y});
            clippedUVs.insert(clippedUVs.end(), {p.u, p.v});
        }
        // A convex piece splits into a fan from its first point: five points at base 10 give 10 11
        // 12, 10 12 13 and 10 13 14.
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            clippedTriangles.insert(clippedTriangles.end(),
                                    {uint16_t(base), uint16_t(base + k), uint16_t(base + k + 1)});
        }
    }
}

}  // namespace skel
