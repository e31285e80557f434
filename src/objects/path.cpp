/*
 * Keeps paths as control points and turns them into a polyline whose points carry the distance
 * travelled, so a position can be asked for by its fraction of the length. Edits to points, kind,
 * closure or precision end in Rebuild, which makes the polyline anew; Clear empties both lists
 * itself. GetPosition reads only the polyline, and Draw samples the path through GetPosition. A
 * table owns the paths by index, and deleting one empties its slot without moving the others. The
 * chunk loader parses all records first and replaces the table only when the whole chunk was read.
 */
#include "objects/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/console.h"
#include "datafile/data_image.h"
#include "core/runtime/script_error.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/vertex_batch.h"
#include "objects/objects_entry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A curve piece is split further while half of its control polygon is longer than 4 pixels.
constexpr float kSplitDistanceSquared = 16.0f;
// Vertices reserved at a time when drawing: a long path is drawn as several strips that join.
constexpr int kDrawRunVertices = 0x4000;

// The speed is averaged along with the position, so a curve piece also passes gradually from one
// speed to the next.
PathPoint Midpoint(const PathPoint& a, const PathPoint& b) {
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

float DistanceSquared(const PathPoint& a, const PathPoint& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

// ------------------------------------------------------------------ CPath

void CPath::LoadFromChunk(int32_t kind, bool closed, int32_t precision, const PathPoint* points, int32_t count) {
    // The kind is stored as given; Rebuild curves only kPathSmooth and takes every other value as
    // straight.
    m_kind = kind;
    m_closed = closed;
    // A file's precision is clamped as the script setter clamps it: every level doubles the points.
    m_precision = std::clamp(precision, 0, kPathMaxPrecision);
    // A negative count gives an empty range, hence a path without points.
    m_points.assign(points, points + std::max(count, 0));
    Rebuild();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    const int32_t index = GetPointCount();
    InsertPoint(index, x, y, speed);
    return index;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
    // An index equal to the count is accepted and appends, which AddPoint relies on. Other indices
    // outside the list leave the path unchanged.
    if (index < 0 || index > GetPointCount()) return;
    m_points.insert(m_points.begin() + index, PathPoint{x, y, speed});
    Rebuild();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
    if (index < 0 || index >= GetPointCount()) return;
    m_points[static_cast<size_t>(index)] = {x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int32_t index) {
    if (index < 0 || index >= GetPointCount()) return;
    m_points.erase(m_points.begin() + index);
    Rebuild();
}

void CPath::Clear() {
    // Swapping with empty vectors gives the memory back, which clear() need not do. Kind, closure
    // and precision stay as they are for points added later.
    std::vector<PathPoint>().swap(m_points);
    std::vector<PathComputedPoint>().swap(m_computed);
    m_length = 0.0f;
}

void CPath::SetPoints(std::vector<PathPoint> points) {
    m_points = std::move(points);
    Rebuild();
}

void CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_points.empty()) return;
    // A copy first: a path may be appended to itself.
    const std::vector<PathPoint> added = other->m_points;
    // Only the other path's points are taken; kind, closure and precision remain this path's own.
    m_points.insert(m_points.end(), added.begin(), added.end());
    Rebuild();
}

void CPath::Assign(const CPath& other) {
    if (&other == this) return;
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    m_points = other.m_points;
    Rebuild();
}

void CPath::SetKind(int32_t kind) {
    m_kind = kind == kPathSmooth ? kPathSmooth : kPathStraight;
    Rebuild();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Rebuild();
}

void CPath::SetPrecision(int32_t precision) {
    m_precision = std::clamp(precision, 0, kPathMaxPrecision);
    Rebuild();
}

void CPath::Shift(float dx, float dy) {
    for (PathPoint& p : m_points) {
        p.x += dx;
        p.y += dy;
    }
    Rebuild();
}

void CPath::GetCentre(float* cx, float* cy) const {
    *cx = 0.0f;
    *cy = 0.0f;
    if (m_points.empty()) return;
    // The centre is that of the box around the control points, not their average: x values 0, 0
    // and 10 give 5.
    float left = m_points[0].x, right = left, top = m_points[0].y, bottom = top;
    for (const PathPoint& p : m_points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    *cx = (left + right) / 2.0f;
    *cy = (top + bottom) / 2.0f;
}

// The offsets handed out are preset to the unchanged ones, so a transform may set just one axis,
// as Mirror and Flip do. The centre is measured again on each call, and turning an uneven shape
// can move its box, so two rotations need not share one centre.
template <typename Transform>
void CPath::TransformAboutCentre(Transform transform) {
    float cx = 0.0f, cy = 0.0f;
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_points) {
        const float x = p.x - cx, y = p.y - cy;
        float nx = x, ny = y;
        transform(x, y, &nx, &ny);
        p.x = nx + cx;
        p.y = ny + cy;
    }
    Rebuild();
}

// A positive angle turns +x towards -y: at 90 degrees a point 10 to the right of the centre ends
// about 10 above it in y value terms, at offset (0, -10).
void CPath::Rotate(float degrees) {
    const double a = double(degrees) * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    TransformAboutCentre([c, s](float x, float y, float* nx, float* ny) {
        *nx = static_cast<float>(c * x + s * y);
        *ny = static_cast<float>(c * y - s * x);
    });
}

void CPath::Scale(float sx, float sy) {
    TransformAboutCentre([sx, sy](float x, float y, float* nx, float* ny) {
        *nx = x * sx;
        *ny = y * sy;
    });
}

void CPath::Mirror() {
    TransformAboutCentre([](float x, float, float* nx, float*) { *nx = -x; });
}

void CPath::Flip() {
    TransformAboutCentre([](float, float y, float*, float* ny) { *ny = -y; });
}

void CPath::Reverse() {
    if (m_points.size() < 2) return;
    std::reverse(m_points.begin(), m_points.end());
    Rebuild();
}

PathPoint CPath::GetPoint(int32_t index) const {
    if (index < 0 || index >= GetPointCount()) return {};
    return m_points[static_cast<size_t>(index)];
}

// The length is 0 only until Rebuild sums the distances after the last point is in.
void CPath::AddComputed(float x, float y, float speed) {
    m_computed.push_back({x, y, speed, 0.0f});
}

// Adds the inner points of the quadratic curve from a to c with control point b, leaving out both
// ends. The middle is the curve's point at one half: a (0, 0), b (100, 0), c (100, 100) give (75,
// 25). The depth bounds the recursion, so a piece adds at most 2^depth - 1 points, 15 at depth 4.
void CPath::AddCurvePiece(const PathPoint& a, const PathPoint& b, const PathPoint& c, int32_t depth) {
    if (depth <= 0) return;
    const PathPoint middle{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                           (a.speed + 2.0f * b.speed + c.speed) / 4.0f};
    // First half, middle, second half: this order keeps the computed points running from a to c,
    // which the summed lengths depend on.
    if (DistanceSquared(a, b) > kSplitDistanceSquared) AddCurvePiece(a, Midpoint(a, b), middle, depth - 1);
    AddComputed(middle.x, middle.y, middle.speed);
    if (DistanceSquared(b, c) > kSplitDistanceSquared) AddCurvePiece(middle, Midpoint(b, c), c, depth - 1);
}

// Makes the computed points and the length from the control points. A smooth path touches its
// inner control points only as curve controls; its pieces meet at the midpoints between
// neighbours, so they join without a corner.
void CPath::Rebuild() {
    m_computed.clear();
    const size_t n = m_points.size();
    if (m_kind == kPathSmooth) {
        if (n > 0) {
            if (!m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
            // An open path of 4 points has 2 pieces, between the midpoints of its 3 sides, and
            // straight ends out to its first and last point. Closed, it has 4, the last using
            // points 3, 0 and 1, which is why the indices wrap. An open path of 2 points has no
            // piece and is a straight line.
            const size_t pieces = m_closed ? n : (n >= 2 ? n - 2 : 0);
            for (size_t i = 0; i < pieces; ++i) {
                const PathPoint& p0 = m_points[i % n];
                const PathPoint& p1 = m_points[(i + 1) % n];
                const PathPoint& p2 = m_points[(i + 2) % n];
                AddCurvePiece(Midpoint(p0, p1), p1, Midpoint(p1, p2), m_precision);
            }
            if (m_closed) {
                // Without any curve point (precision 0) there is nothing to close.
                if (!m_computed.empty()) m_computed.push_back(m_computed.front());
            } else {
                AddComputed(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
            }
        }
    } else if (n > 0) {
        for (const PathPoint& p : m_points) AddComputed(p.x, p.y, p.speed);
        // Repeating the first point makes the closing side count towards the length.
        if (m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    }
    m_length = 0.0f;
    for (size_t i = 0; i < m_computed.size(); ++i) {
        if (i == 0) {
            m_computed[i].length = 0.0f;
            continue;
        }
        // Each length is the distance from the start, not that of one segment; GetPosition
        // searches these sums.
        const double dx = double(m_computed[i].x) - m_computed[i - 1].x;
        const double dy = double(m_computed[i].y) - m_computed[i - 1].y;
        m_computed[i].length = static_cast<float>(m_computed[i - 1].length + std::sqrt(dx * dx + dy * dy));
    }
    if (!m_computed.empty()) m_length = m_computed.back().length;
}

// Maps t from 0 to 1 onto the distance along the path, not onto the point number, so equal steps
// of t cover equal distances. A path without computed points answers (0, 0) with speed 100.
PathPoint CPath::GetPosition(float t) const {
    PathPoint result{0.0f, 0.0f, 100.0f};
    const size_t count = m_computed.size();
    if (count == 0) return result;
    auto pointOf = [](const PathComputedPoint& p) { return PathPoint{p.x, p.y, p.speed}; };
    if (count == 1 || m_length == 0.0f) return pointOf(m_computed[0]);
    if (!(t > 0.0f)) return pointOf(m_computed[0]);  // also NaN
    if (t >= 1.0f) return pointOf(m_computed[count - 1]);
    const float target = t * m_length;
    // The first segment whose end lies beyond the target (lengths never decrease), else the last.
    const auto last = m_computed.begin() + static_cast<ptrdiff_t>(count - 1);
    // The last point is left out of the search, so when nothing lies beyond the target the result
    // is still a valid end and a + 1 stays in range. With lengths 0, 10 and 30, t 0.5 gives target
    // 15: the search yields the last point, a is 1, and f is 5 / 20 = 0.25.
    const auto beyond = std::upper_bound(m_computed.begin() + 1, last, target,
                                         [](float l, const PathComputedPoint& p) { return l < p.length; });
    const size_t a = static_cast<size_t>(beyond - m_computed.begin()) - 1;
    const PathComputedPoint& p = m_computed[a];
    const PathComputedPoint& q = m_computed[a + 1];
    const float span = q.length - p.length;
    // Coincident points make a segment of length 0, which must not reach the division.
    if (span == 0.0f) return pointOf(p);
    const float f = (target - p.length) / span;
    return {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, p.speed + (q.speed - p.speed) * f};
}

// With absolute set, x and y are added to the path's own coordinates; otherwise the path is moved
// so that its start lands on them.
void CPath::Draw(float x, float y, bool absolute) const {
    float offsetX = x, offsetY = y;
    if (!absolute) {
        const PathPoint start = GetPosition(0.0f);
        offsetX -= start.x;
        offsetY -= start.y;
    }
    // About one vertex for every 4 units of length: a length of 100 gives 25. A path that rounds
    // to none is not drawn.
    const double wanted = std::nearbyint(double(m_length) * 0.25);
    if (!(wanted >= 1.0)) return;
    int64_t k = wanted > double(INT32_MAX - 1) ? INT32_MAX - 1 : static_cast<int64_t>(wanted);
    const float step = 1.0f / static_cast<float>(k);
    // The extra vertex falls at about t 1, back on the start, and closes the outline.
    if (m_closed) ++k;
    const uint32_t colour = GR_Draw_GetColour();
    const float depth = GR_Draw_GetDepth();
    GRTexture* white = GR_D3D_GetWhiteTexture();
    float s = 0.0f;
    int64_t done = 0;
    VertexColour previous{};
    while (done < k) {
        // Every run after the first starts again at the last vertex drawn, so the strips join.
        const bool joins = done > 0;
        // The repeated vertex takes one place of the run: 20000 vertices go out as 16384, then
        // 3616 new ones behind the joining one.
        const int64_t fresh = std::min<int64_t>(k - done, kDrawRunVertices - (joins ? 1 : 0));
        const int count = static_cast<int>(fresh + (joins ? 1 : 0));
        auto* v = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimLineStrip, white, kVertexFormatColour, count));
        if (v == nullptr) return;
        int at = 0;
        if (joins) v[at++] = previous;
        for (int64_t i = 0; i < fresh; ++i) {
            const PathPoint p = GetPosition(s);
            previous = VertexColour{p.x + offsetX, p.y + offsetY, depth, colour};
            v[at++] = previous;
            s += step;
        }
        done += fresh;
    }
}

// ------------------------------------------------------------------ the table

namespace {

// A null path marks an unused slot, left by Path_Delete or by a chunk entry without a record.
struct PathSlot {
    std::unique_ptr<CPath> path;
    std::string name;
};
std::vector<PathSlot> g_paths;

bool InTable(int32_t index) { return index >= 0 && static_cast<size_t>(index) < g_paths.size(); }

std::string NewPathName(size_t index) { return "__newpath" + std::to_string(index); }

constexpr uint32_t kRecordHeaderBytes = 20;
constexpr uint32_t kPointBytes = 12;

}  // namespace

void Path_Init() { g_paths.clear(); }
void Path_InitList() { Path_Init(); }
// Releases the table's memory too, where Path_Init only empties it.
void Path_FreeAll() { std::vector<PathSlot>().swap(g_paths); }

// New paths go at the end even when earlier slots are unused, so an index once given out is not
// handed to another path while the table stands.
int32_t Path_Add() {
    const size_t index = g_paths.size();
    g_paths.push_back({std::make_unique<CPath>(), NewPathName(index)});
    return static_cast<int32_t>(index);
}

int32_t Path_Duplicate(int32_t index) {
    const CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    const size_t made = g_paths.size();
    auto copy = std::make_unique<CPath>();
    copy->Assign(*source);
    // The copy gets a generated name from its own index, not the source's name.
    g_paths.push_back({std::move(copy), NewPathName(made)});
    return static_cast<int32_t>(made);
}

bool Path_Assign(int32_t destination, int32_t source) {
    const CPath* from = Path_Get(source);
    if (from == nullptr || !InTable(destination)) return false;
    if (destination == source) {
        Error_Raise("ERROR: Can not assign a path to itself!");
        return false;
    }
    PathSlot& slot = g_paths[static_cast<size_t>(destination)];
    // The destination may be an unused slot, which gets a path here; its name is left as it was.
    if (slot.path == nullptr) slot.path = std::make_unique<CPath>();
    slot.path->Assign(*from);
    return true;
}

bool Path_Delete(int32_t index) {
    if (Path_Get(index) == nullptr) return false;
    // The slot stays in the table, so the indices of later paths do not shift.
    g_paths[static_cast<size_t>(index)] = PathSlot{};
    return true;
}

CPath* Path_Get(int32_t index) { return InTable(index) ? g_paths[static_cast<size_t>(index)].path.get() : nullptr; }

bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }

// The text belongs to the slot, so use it before the table next changes: adding a path can move
// the slots.
const char* Path_GetName(int32_t index) {
    return Path_Exists(index) ? g_paths[static_cast<size_t>(index)].name.c_str() : "<undefined>";
}

int32_t Path_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_paths.size(); ++i) {
        // Unused slots are skipped, so their empty names match nothing; of equal names the lowest
        // index wins.
        if (g_paths[i].path != nullptr && g_paths[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Path_Find(const char* name) { return Path_FindByName(name); }

int32_t Path_Count() {
    return static_cast<int32_t>(
        std::count_if(g_paths.begin(), g_paths.end(), [](const PathSlot& s) { return s.path != nullptr; }));
}

int32_t Path_TableLength() { return static_cast<int32_t>(g_paths.size()); }

// Reads the records without touching the table. On failure *slotCount is not written, and *out may
// hold the records that came before the bad one.
bool Path_ParseChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                     std::vector<PathChunkRecord>* out, uint32_t* slotCount, std::string* error) {
    DataImageReader in(image, imageSize, "PATH");
    const uint64_t base = in.OffsetOf(payload);
    const uint64_t chunkEnd = base + size;
    uint32_t count = 0;
    if (size < 4 || !in.U32(base, &count, "path count")) {
        in.Fail("chunk header", base, "is shorter than 4 bytes");
    } else if (count > (size - 4) / 4) {
        in.Fail("path count", base, "is larger than the chunk can hold");
    }
    out->clear();
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
        uint32_t record = 0;
        // An offset of 0 means an unused slot; it still counts, so later paths keep their indices.
        if (!in.U32(base + 4 + 4ull * i, &record, "path record offset") || record == 0) continue;
        // Record offsets count from the start of the image, as base does. Testing against chunkEnd
        // before subtracting keeps the unsigned difference from wrapping.
        if (record < base + 4 || record > chunkEnd || chunkEnd - record < kRecordHeaderBytes) {
            in.Fail("path record", record, "lies outside the chunk");
            break;
        }
        uint32_t nameOffset = 0, closed = 0, pointCount = 0;
        PathChunkRecord parsed;
        parsed.slot = i;
        const char* name = nullptr;
        if (!in.U32(record, &nameOffset, "path name offset") || !in.Text(nameOffset, &name, "path name") ||
            !in.I32(record + 4, &parsed.kind, "path kind") || !in.U32(record + 8, &closed, "path closed flag") ||
            !in.I32(record + 12, &parsed.precision, "path precision") ||
            !in.U32(record + 16, &pointCount, "path point count")) {
            break;
        }
        // Dividing the room left avoids overflow from a huge count, and the test precedes the
        // resize so that such a count allocates nothing. With 60 bytes left, 5 points fit.
        if (pointCount > (chunkEnd - record - kRecordHeaderBytes) / kPointBytes) {
            in.Fail("path point count", record + 16, "is larger than the chunk can hold");
            break;
        }
        parsed.name = name;
        parsed.closed = closed != 0;
        parsed.points.resize(pointCount);
        for (uint32_t p = 0; p < pointCount; ++p) {
            const uint64_t at = record + kRecordHeaderBytes + uint64_t{kPointBytes} * p;
            in.F32(at, &parsed.points[p].x, "path point");
            in.F32(at + 4, &parsed.points[p].y, "path point");
            in.F32(at + 8, &parsed.points[p].speed, "path point");
        }
        // The point reads above are not tested one by one; a failure among them is caught here,
        // before the record is kept.
        if (!in.Ok()) break;
        out->push_back(std::move(parsed));
    }
    if (!in.Ok()) {
        *error = in.Error();
        return false;
    }
    *slotCount = count;
    return true;
}

bool Path_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    std::vector<PathChunkRecord> parsed;
    uint32_t count = 0;
    std::string error;
    if (!Path_ParseChunk(payload, size, image, imageSize, &parsed, &count, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    // Built aside with one slot for each chunk entry; those without a record keep a null path.
    std::vector<PathSlot> loaded(count);
    for (PathChunkRecord& p : parsed) {
        PathSlot& slot = loaded[p.slot];
        slot.path = std::make_unique<CPath>();
        slot.path->LoadFromChunk(p.kind, p.closed, p.precision, p.points.data(), static_cast<int32_t>(p.points.size()));
        slot.name = std::move(p.name);
    }
    // The old paths are freed only here, so a malformed chunk leaves the table as it was, while a
    // successful load invalidates pointers from Path_Get.
    g_paths = std::move(loaded);
    return true;
}
