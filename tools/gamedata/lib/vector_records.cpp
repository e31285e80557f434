/*
 * Encodes vector drawings into a byte blob and builds sample shapes to feed it. EncodeVectorData
 * walks items, then frames, then masks, appending to one Words buffer, and the format number
 * decides which fields appear. The shape helpers make outlines with triangles and a fringe,
 * VectorSample combines them into a two-frame record, and EncodeMaskRuns supplies its masks.
 * Counts precede the arrays they describe, so the order of writes is the layout.
 */
#include "vector_records.h"

#include <cmath>
#include <cstring>

namespace gamedata {

namespace {

// A little-endian byte buffer in which everything except Raw appends whole 32-bit words.
class Words {
public:
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    // Copies the bit pattern of the float; a cast would convert the value.
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Alignment is measured from the start of this buffer, and an aligned buffer gains nothing.
    void Pad() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

// All counts come first, then the arrays in the same order. Counts are in elements, not numbers: a
// rectangle's 8 coordinates are 4 points and its 6 indices are 2 triangles. Fringe data exists
// from format 5 and line fringe data from format 6, and each test has to guard both the counts and
// the arrays.
void Subshape(Words& w, uint32_t format, const VectorSubShapeRecord& s) {
    w.I32(s.fill);
    w.I32(s.line);
    w.I32(s.third);
    w.I32(int32_t(s.points.size() / 2));
    w.I32(int32_t(s.lineList.size() / 2));
    w.I32(int32_t(s.triangles.size() / 3));
    w.I32(int32_t(s.linePoints.size() / 2));
    w.I32(int32_t(s.lineTriangles.size() / 3));
    if (format >= 5) {
        w.I32(int32_t(s.fringeEdges.size() / 2));
        w.I32(int32_t(s.fringeOffsets.size() / 2));
    }
    if (format >= 6) {
        w.I32(int32_t(s.lineFringeEdges.size() / 2));
        w.I32(int32_t(s.lineFringeOffsets.size() / 2));
    }
    for (float v : s.points) w.F32(v);
    for (int32_t v : s.lineList) w.I32(v);
    for (int32_t v : s.triangles) w.I32(v);
    for (float v : s.linePoints) w.F32(v);
    for (int32_t v : s.lineTriangles) w.I32(v);
    if (format >= 5) {
        for (int32_t v : s.fringeEdges) w.I32(v);
        for (float v : s.fringeOffsets) w.F32(v);
    }
    if (format >= 6) {
        for (int32_t v : s.lineFringeEdges) w.I32(v);
        for (float v : s.lineFringeOffsets) w.F32(v);
    }
}

void Fill(Words& w, uint32_t format, const VectorFillRecord& f) {
    // The type decides what follows; one other than 1, 2 or 3 has nothing after it.
    w.I32(f.type);
    if (f.type == 1) {
        w.U32(f.colour);
    } else if (f.type == 2) {
        w.I32(f.gradientKind);
        if (format >= 8) w.I32(f.rampEntry);
        for (float v : f.matrix) w.F32(v);
        // Three zero words follow the matrix here, in bitmap fills and in frame objects.
        for (int i = 0; i < 3; ++i) w.U32(0);
        w.I32(int32_t(f.stops.size()));
        for (const auto& [ratio, colour] : f.stops) {
            w.I32(ratio);
            w.U32(colour);
        }
    } else if (f.type == 3) {
        w.I32(f.bitmapFlags);
        w.I32(f.bitmapId);
        for (float v : f.matrix) w.F32(v);
        for (int i = 0; i < 3; ++i) w.U32(0);
    }
}

// The outward fringe of a closed outline: each point moves out along the mitre of its two edges.
void AddFringe(VectorSubShapeRecord* s, int n, float fringe) {
    for (int i = 0; i < n; ++i) {
        // Adding n before the modulo keeps the index of the point before 0 from going negative.
        const int prev = (i + n - 1) % n, next = (i + 1) % n;
        const float* p = &s->points[2 * size_t(i)];
        const float* a = &s->points[2 * size_t(prev)];
        const float* b = &s->points[2 * size_t(next)];
        // The unit normal is the edge turned to dy, -dx. It points outward for outlines listed
        // clockwise with y down, so reversed points would put the fringe inside. Two coincident
        // points give a zero normal instead of a division by zero.
        auto normal = [](const float* from, const float* to, float* nx, float* ny) {
            const float dx = to[0] - from[0], dy = to[1] - from[1], len = std::hypot(dx, dy);
            *nx = len > 0 ? dy / len : 0, *ny = len > 0 ? -dx / len : 0;
        };
        float n1x, n1y, n2x, n2y;
        normal(a, p, &n1x, &n1y);
        normal(p, b, &n2x, &n2y);
        // The mitre: both edges move out by the fringe width.
        const float join = 1.0f + n1x * n2x + n1y * n2y;
        // When the outline folds back on itself join nears zero, and dividing by it would throw
        // the point far away.
        const float k = join > 0.01f ? fringe / join : fringe;
        s->fringeOffsets.push_back((n1x + n2x) * k);
        s->fringeOffsets.push_back((n1y + n2y) * k);
        s->fringeEdges.push_back(i);
        s->fringeEdges.push_back(next);
    }
}

}  // namespace

std::vector<uint8_t> EncodeVectorData(const VectorRecord& v) {
    Words w;
    // The top bit is set as a marker and the remaining bits carry the size of the JPEG tables.
    w.U32(0x80000000u | uint32_t(v.jpegTables.size()));
    w.U32(v.format);
    w.Raw(v.jpegTables);
    // The tables can have any length, so padding puts the item list back on a word boundary.
    w.Pad();
    w.I32(int32_t(v.items.size()));
    for (const VectorItemRecord& item : v.items) {
        w.I32(item.type);
        w.I32(item.id);
        // Items of types 1 and 2 have a body; another type writes only its type and id.
        if (item.type == 1) {
            for (int32_t x : item.values) w.I32(x);
            w.I32(int32_t(item.groups.size()));
            for (const VectorStyleGroupRecord& g : item.groups) {
                w.I32(int32_t(g.fills.size()));
                w.I32(int32_t(g.lines.size()));
                w.I32(int32_t(g.subshapes.size()));
                for (const VectorFillRecord& f : g.fills) Fill(w, v.format, f);
                for (uint32_t c : g.lines) w.U32(c);
                for (const VectorSubShapeRecord& s : g.subshapes) Subshape(w, v.format, s);
            }
        } else if (item.type == 2) {
            w.I32(item.bitmapKind);
            w.I32(item.width);
            w.I32(item.height);
            // From format 8 a bitmap is named by an entry number and its bytes are left out of the
            // blob.
            if (v.format >= 8) {
                w.I32(item.entry);
            } else {
                w.I32(int32_t(item.data.size()));
                w.I32(int32_t(item.alpha.size()));
                w.I32(int32_t(item.palette.size()));
                // The three arrays run together without gaps, and one padding follows them all.
                w.Raw(item.data);
                w.Raw(item.alpha);
                w.Raw(item.palette);
                w.Pad();
            }
        }
    }
    w.I32(v.t0);
    w.I32(int32_t(v.frames.size()));
    for (float b : v.bounds) w.F32(b);
    // The mask count sits here in the header, while the masks themselves come after the frames.
    w.I32(int32_t(v.masks.size()));
    w.I32(v.width);
    w.I32(v.height);
    for (const VectorFrameRecord& f : v.frames) {
        w.I32(int32_t(f.objects.size()));
        for (float b : f.bounds) w.F32(b);
        for (const VectorObjectRecord& o : f.objects) {
            for (int32_t x : {o.present, o.item, o.depth, o.clipDepth}) w.I32(x);
            for (int32_t x : o.multiply) w.I32(x);
            for (int32_t x : o.add) w.I32(x);
            for (float b : o.bounds) w.F32(b);
            for (float m : o.matrix) w.F32(m);
            for (int i = 0; i < 3; ++i) w.U32(0);
        }
    }
    for (const std::vector<uint8_t>& m : v.masks) {
        // The size excludes the padding that follows.
        w.I32(int32_t(m.size()));
        w.Raw(m);
        w.Pad();
    }
    return w.bytes;
}

// Each byte holds the pixel value in its top bit and the run length less one in the other seven,
// so a run stops at 128. 200 set pixels become 0xFF 0xC7. Runs cross row ends because the input is
// one flat list.
std::vector<uint8_t> EncodeMaskRuns(const std::vector<bool>& pixels) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pixels.size();) {
        size_t run = 1;
        while (run < 128 && i + run < pixels.size() && pixels[i + run] == pixels[i]) ++run;
        out.push_back(uint8_t((pixels[i] ? 0x80 : 0) | (run - 1)));
        i += run;
    }
    return out;
}

VectorSubShapeRecord FringedRectangle(float left, float top, float right, float bottom, float fringe, int32_t fill) {
    VectorSubShapeRecord s;
    s.fill = fill;
    // Listed clockwise with y down, as AddFringe needs to move the points outward.
    s.points = {left, top, right, top, right, bottom, left, bottom};
    s.triangles = {0, 1, 2, 0, 2, 3};
    AddFringe(&s, 4, fringe);
    return s;
}

VectorSubShapeRecord FringedPolygon(float cx, float cy, float radius, int sides, float fringe, int32_t fill) {
    VectorSubShapeRecord s;
    s.fill = fill;
    for (int i = 0; i < sides; ++i) {
        const float a = 6.2831853f * float(i) / float(sides);
        s.points.push_back(cx + radius * std::cos(a));
        s.points.push_back(cy + radius * std::sin(a));
    }
    // A fan from point 0 gives sides - 2 triangles, 5 for seven sides; it suits convex outlines
    // such as this one.
    for (int i = 1; i + 1 < sides; ++i) s.triangles.insert(s.triangles.end(), {0, i, i + 1});
    AddFringe(&s, sides, fringe);
    return s;
}

VectorRecord VectorSample(uint32_t format) {
    VectorRecord v;
    v.format = format;
    // 1280 units for 64 pixels, so 20 units make one pixel throughout the sample.
    v.bounds[1] = v.bounds[3] = 64 * 20;
    v.width = v.height = 64;

    VectorItemRecord bitmap;
    bitmap.type = 2;
    bitmap.id = 5;
    bitmap.width = bitmap.height = 2;
    if (format >= 8) {
        bitmap.entry = 0;
    } else {
        bitmap.bitmapKind = 6;
        // Four bytes for each of the 2x2 pixels.
        bitmap.data = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    }

    VectorItemRecord shapes;
    shapes.type = 1;
    shapes.id = 6;
    VectorStyleGroupRecord g;
    VectorFillRecord solid, linear, radial, image;
    solid.colour = 0xFF2040E0u;
    linear.type = radial.type = 2;
    radial.gradientKind = 1;
    linear.matrix[0] = linear.matrix[4] = radial.matrix[0] = radial.matrix[4] = 0.05f;
    linear.stops = radial.stops = {{0, 0xFF0000FFu}, {128, 0x80FFFFFFu}, {255, 0xFFFF0000u}};
    image.type = 3;
    // This is the id of the bitmap item above, whereas objects in frames refer to items by
    // position.
    image.bitmapId = 5;
    image.matrix[0] = image.matrix[4] = 20.0f;
    // The last argument of the shapes below is a position in this list, so its order matters.
    g.fills = {solid, linear, radial, image};
    g.lines = {0xFF000000u};
    VectorSubShapeRecord box = FringedRectangle(40, 40, 600, 600, 1, 0);
    box.line = 0;
    box.linePoints = {40, 40, 600, 40, 600, 60, 40, 60};
    box.lineTriangles = {0, 1, 2, 0, 2, 3};
    g.subshapes = {box, FringedPolygon(900, 300, 250, 7, 1, 1), FringedPolygon(300, 900, 250, 12, 1, 2),
                   FringedRectangle(700, 700, 1200, 1200, 1, 3)};
    shapes.groups = {g};

    VectorItemRecord maskShape;
    maskShape.id = 7;
    VectorStyleGroupRecord mg;
    mg.fills = {solid};
    // A fringe of 0 still writes the fringe edges, with offsets of zero.
    mg.subshapes = {FringedRectangle(0, 0, 640, 1280, 0, 0)};
    maskShape.groups = {mg};

    // Positions matter: the frames below use 1 for the shapes and 2 for the mask shape.
    v.items = {bitmap, shapes, maskShape};
    for (int frame = 0; frame < 2; ++frame) {
        VectorFrameRecord f;
        f.bounds[1] = f.bounds[3] = 64 * 20;
        VectorObjectRecord mask, content;
        mask.item = 2;
        mask.depth = 1;
        mask.clipDepth = 2;
        content.item = 1;
        content.depth = 2;
        content.matrix[2] = float(frame * 40);  // tx
        // Copied after content is complete, so it takes the same item and the same shift.
        VectorObjectRecord top = content;
        top.depth = 3;
        top.multiply[3] = 128;
        f.objects = {mask, content, top};
        v.frames.push_back(f);
        std::vector<bool> pixels(64 * 64, false);
        // The set square matches the box shape: 40 to 600 units is pixels 2 to 29. In the second
        // frame it moves 2 pixels right, the same as the 40 units in content.matrix[2].
        for (int y = 2; y < 30; ++y)
            for (int x = 2 + 2 * frame; x < 30 + 2 * frame; ++x) pixels[size_t(y) * 64 + x] = true;
        v.masks.push_back(EncodeMaskRuns(pixels));
    }
    return v;
}

}  // namespace gamedata
