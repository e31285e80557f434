// Paths: lists of control points (x, y, speed) followed point to point or smoothed into a curve,
// open or closed, turned into a polyline with cumulative lengths so that a position from 0 to 1
// along the path can be looked up. Paths come from the PATH chunk or are made by script; the path
// table names them by index and never reuses an index (deleting a path empties its slot).
//
// Every change to a path's points or settings rebuilds its computed points at once, so lookups
// never see stale data. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// A control point; speed is a percentage of the follower's path speed (100 = unchanged).
struct PathPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f;
};
// A point of the polyline; length is the distance along it from the first point.
struct PathComputedPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f, length = 0.0f;
};

enum PathKind : int32_t { kPathStraight = 0, kPathSmooth = 1 };

// The deepest subdivision of a smooth curve: each level doubles the points of a curve piece.
constexpr int32_t kPathMaxPrecision = 8;

class CPath {
public:
    // One record of the PATH chunk, read by the table's loader (which checked its bounds).
    void LoadFromChunk(int32_t kind, bool closed, int32_t precision, const PathPoint* points, int32_t count);

    // Adds a point at the end; returns its index.
    int32_t AddPoint(float x, float y, float speed);
    // Ignored when index < 0 or index > count; later points move up.
    void InsertPoint(int32_t index, float x, float y, float speed);
    // Ignored outside 0 .. count - 1.
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    // Frees both point lists; kind, closed and precision stay (no rebuild).
    void Clear();
    // Replaces the control points at once (one rebuild for a whole walk of points).
    void SetPoints(std::vector<PathPoint> points);
    // Adds other's control points after its own (nothing for null or an empty path).
    void Append(const CPath* other);
    // Takes other's kind, closed flag, precision and a copy of its control points.
    void Assign(const CPath& other);
    // 0 and 1 as given, anything else straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0 .. kPathMaxPrecision.
    void SetPrecision(int32_t precision);
    void Shift(float dx, float dy);
    // The centre of the control points' bounding box; (0, 0) without points.
    void GetCentre(float* cx, float* cy) const;
    // About the centre: rotation counter-clockwise on screen, scaling, x mirrored, y flipped.
    void Rotate(float degrees);
    void Scale(float sx, float sy);
    void Mirror();
    void Flip();
    // Reverses the order of the control points (nothing for fewer than two).
    void Reverse();

    int32_t GetPointCount() const { return static_cast<int32_t>(m_points.size()); }
    int32_t GetKind() const { return m_kind; }
    bool IsClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    // A zero point outside the range.
    PathPoint GetPoint(int32_t index) const;
    const std::vector<PathComputedPoint>& ComputedPoints() const { return m_computed; }

    // The point at t (clamped to 0..1) along the polyline: (0, 0) with speed 100 without points.
    PathPoint GetPosition(float t) const;
    float GetX(float t) const { return GetPosition(t).x; }
    float GetY(float t) const { return GetPosition(t).y; }
    float GetSpeed(float t) const { return GetPosition(t).speed; }

    // Draws the path as a line strip in the draw colour and depth: starting at (x, y), or at its own
    // coordinates shifted by (x, y) when absolute.
    void Draw(float x, float y, bool absolute) const;

private:
    void Rebuild();
    void AddComputed(float x, float y, float speed);
    void AddCurvePiece(const PathPoint& a, const PathPoint& b, const PathPoint& c, int32_t depth);
    template <typename Transform>
    void TransformAboutCentre(Transform transform);

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int32_t m_kind = kPathStraight;  // as stored: a file may hold any value, only 1 smooths
    bool m_closed = true;
    int32_t m_precision = 4;
    float m_length = 0.0f;
};

// ---- the path table ----
// Empties the table (start-up).
void Path_Init();
// Appends a new empty path named "__newpath<index>"; returns its index.
int32_t Path_Add();
// A new path (named as Path_Add's) holding a copy of the source; -1 for a source that names nothing.
int32_t Path_Duplicate(int32_t index);
// Copies the source into the destination (an empty destination slot gets a new path first); false
// for a source or destination outside the table or an empty source; a path assigned to itself
// raises "ERROR: Can not assign a path to itself!".
bool Path_Assign(int32_t destination, int32_t source);
// Frees the path and its name and empties the slot; false for an index that names nothing.
bool Path_Delete(int32_t index);
// The path at an index, or null.
CPath* Path_Get(int32_t index);
// The lowest index whose name is exactly name (empty slots skipped); -1 when none.
int32_t Path_FindByName(const char* name);
// The table's length, empty slots included.
int32_t Path_TableLength();
// Path_Exists, Path_GetName, Path_Count, Path_Find (the asset lookup's name), Path_Load and
// Path_FreeAll are declared with the subsystem's entry points (objects/objects_entry.h).
