// Vector sprite data the builder writes: items (shapes with style groups, fill styles and meshes;
// bitmaps), the timeline and run-length coded masks, encoded as the sprites chunk carries it after a
// vector record and as ".qps" files hold it. Coordinates inside shapes and matrices are twentieths of a
// pixel; bounds are given in twentieths too and read back as pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

struct VectorSubShapeRecord {
    int32_t fill = -1, line = -1, third = 0;
    std::vector<float> points;           // x, y pairs
    std::vector<int32_t> lineList;       // index pairs
    std::vector<int32_t> triangles;      // index triples
    std::vector<float> linePoints;
    std::vector<int32_t> lineTriangles;
    std::vector<int32_t> fringeEdges;    // index pairs
    std::vector<float> fringeOffsets;    // one x, y pair per point
    std::vector<int32_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
};

struct VectorFillRecord {
    int32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap, anything else none
    uint32_t colour = 0xFFFFFFFFu;
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t rampEntry = -1;    // written for format 8 and later
    float matrix[6] = {1, 0, 0, 0, 1, 0};
    std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio, colour
    int32_t bitmapFlags = 0, bitmapId = 0;
};

struct VectorStyleGroupRecord {
    std::vector<VectorFillRecord> fills;
    std::vector<uint32_t> lines;
    std::vector<VectorSubShapeRecord> subshapes;
};

struct VectorItemRecord {
    int32_t type = 1;  // 1 shape, 2 bitmap, anything else empty
    int32_t id = 0;
    int32_t values[4] = {};
    std::vector<VectorStyleGroupRecord> groups;
    // Bitmaps: the kind, size and either a frame entry (format 8 and later) or inline bytes.
    int32_t bitmapKind = 6, width = 0, height = 0, entry = -1;
    std::vector<uint8_t> data, alpha, palette;
};

struct VectorObjectRecord {
    int32_t present = 1, item = 0, depth = 0, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    float bounds[4] = {};  // left, right, top, bottom
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a, c, tx, b, d, ty
};

struct VectorFrameRecord {
    float bounds[4] = {};
    std::vector<VectorObjectRecord> objects;
};

struct VectorRecord {
    uint32_t format = 8;
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItemRecord> items;
    int32_t t0 = 0;
    float bounds[4] = {};  // left, right, top, bottom
    int32_t width = 0, height = 0;
    std::vector<VectorFrameRecord> frames;
    std::vector<std::vector<uint8_t>> masks;  // run-length code each
};

std::vector<uint8_t> EncodeVectorData(const VectorRecord& vector);
// The run-length code of a mask given row by row (true: set): runs of 1 to 128 equal pixels.
std::vector<uint8_t> EncodeMaskRuns(const std::vector<bool>& pixels);

// Test meshes in twentieths of a pixel: a rectangle of two triangles, and a convex polygon fanned
// from its first point, each with an outward fringe along every outer edge whose offsets are
// `fringe` screen pixels (drawing turns them into shape units).
VectorSubShapeRecord FringedRectangle(float left, float top, float right, float bottom, float fringe, int32_t fill);
VectorSubShapeRecord FringedPolygon(float cx, float cy, float radius, int sides, float fringe, int32_t fill);

// A sample of every kind of content, 64 x 64 pixels, two frames: a fringed rectangle in a solid fill
// with a line, a fringed polygon in a linear and a radial gradient, a bitmap fill, and a mask object
// clipping the next depth, with one precise mask per frame. From format 8 on the bitmap lies on frame
// entry 0 of its sprite; before it, its 2 x 2 pixels are inline (direct pixels).
VectorRecord VectorSample(uint32_t format);

}  // namespace gamedata
