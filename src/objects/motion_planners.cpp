// The step planners: linear steps (straight towards the goal, stopping at an obstacle) and
// potential-field steps (straight steps that turn aside by growing angles when blocked), taken one
// at a time or simulated as a whole walk into a path while the instance stays where it was.
#include "objects/motion_planners.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/runtime/instance.h"
#include "objects/instance_iterator.h"
#include "objects/instance_queries.h"
#include "objects/path.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// A walk that adds no length for more than this many steps in a row is stuck.
constexpr int kMaxStalls = 100;

PotentialSettings g_settings;
int32_t g_potentialPointLimit = kPotentialPathDefaultPointLimit;

// Whether the instance moved to (x, y) would keep clear of the target.
bool FreeAt(CInstance* self, float x, float y, int32_t target, bool checkAll) {
    if (target == TARGET_ALL) return checkAll ? Place_Empty(self, x, y, TARGET_ALL) : Place_Free(self, x, y);
    return !Place_Meeting(self, target, x, y);
}

// A planner's move: the direction of the motion first, then the position.
void MoveTo(CInstance* self, float x, float y) {
    self->SetDirection(Motion_PointDirection(self->x, self->y, x, y));
    self->SetPosition(x, y);
}

float Distance(const CInstance* self, float x, float y) {
    const double dx = double(x) - self->x, dy = double(y) - self->y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float Wrapped(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d;
}

// Steps 2 and 3 of a linear step: true when this was the final step (the goal within reach).
bool LinearMove(CInstance* self, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll) {
    const float d = Distance(self, xgoal, ygoal);
    float tx = xgoal, ty = ygoal;
    const bool final = d <= stepSize;
    if (!final) {
        tx = self->x + stepSize * (xgoal - self->x) / d;
        ty = self->y + stepSize * (ygoal - self->y) / d;
    }
    if (FreeAt(self, tx, ty, target, checkAll)) MoveTo(self, tx, ty);
    return final;
}

// Step 3 of a potential step: turn aside by growing angles until a direction is clear.
void PotentialMove(CInstance* self, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll) {
    const float towards = Motion_PointDirection(self->x, self->y, xgoal, ygoal);
    for (float d = 0.0f; d < 180.0f; d += g_settings.rotationStep) {
        if (MPPotential_TryDirection(self, towards - d, stepSize, target, checkAll) ||
            MPPotential_TryDirection(self, towards + d, stepSize, target, checkAll)) {
            return;
        }
    }
    if (g_settings.onSpot) self->SetDirection(self->direction + g_settings.maxRotation);
}

// A walk's points, collected before they go into the path at once, with the length the path
// will have (accumulated as the path accumulates it).
class Walk {
public:
    explicit Walk(const CInstance* self) { Add(self->x, self->y); }
    void Add(float x, float y) {
        if (!m_points.empty()) {
            const double dx = double(x) - m_points.back().x, dy = double(y) - m_points.back().y;
            m_length = static_cast<float>(m_length + std::sqrt(dx * dx + dy * dy));
        }
        m_points.push_back({x, y, 100.0f});
    }
    float Length() const { return m_length; }
    size_t Count() const { return m_points.size(); }
    // The path becomes straight and open, holding the walk.
    void StoreIn(CPath* path) {
        path->Clear();
        path->SetKind(kPathStraight);
        path->SetClosed(false);
        path->SetPoints(std::move(m_points));
    }

private:
    std::vector<PathPoint> m_points;
    float m_length = 0.0f;
};

}  // namespace

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
    const float h = x2 - x1, v = y2 - y1;
    if (h == 0.0f) return v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(v, h) * 180.0f / 3.1415927f;
    return std::fmod(a <= 0.0f ? -a : 360.0f - a, 360.0f);
}

void MPPotential_Settings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
    g_settings.maxRotation = std::max(maxRotation, 1.0f);
    g_settings.rotationStep = std::max(rotationStep, 1.0f);
    g_settings.ahead = std::max(ahead, 1.0f);
    g_settings.onSpot = onSpot;
}

const PotentialSettings& MPPotential_GetSettings() { return g_settings; }

void MPPotential_SetPathPointLimit(int32_t points) { g_potentialPointLimit = std::max(points, 2); }

bool MPPotential_TryDirection(CInstance* self, float dir, float stepSize, int32_t target, bool checkAll) {
    const float wanted = Wrapped(dir);
    float turn = std::fabs(wanted - Wrapped(self->direction));
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_settings.maxRotation) return false;
    const double radians = double(wanted) * kPi / 180.0;
    const float cx = static_cast<float>(std::cos(radians)), cy = static_cast<float>(-std::sin(radians));
    const float ahead = stepSize * g_settings.ahead;
    if (!FreeAt(self, self->x + ahead * cx, self->y + ahead * cy, target, checkAll)) return false;
    const float sx = self->x + stepSize * cx, sy = self->y + stepSize * cy;
    if (!FreeAt(self, sx, sy, target, checkAll)) return false;
    self->SetDirection(wanted);
    self->SetPosition(sx, sy);
    return true;
}

bool CInstance::LinearStep(float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll) {
    if (x == xgoal && y == ygoal) return true;
    return LinearMove(this, xgoal, ygoal, stepSize, target, checkAll);
}

bool CInstance::PotentialStep(float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll) {
    if (x == xgoal && y == ygoal) return true;
    if (stepSize >= Distance(this, xgoal, ygoal)) {
        if (FreeAt(this, xgoal, ygoal, target, checkAll)) MoveTo(this, xgoal, ygoal);
        return true;
    }
    PotentialMove(this, xgoal, ygoal, stepSize, target, checkAll);
    return false;
}

bool CInstance::LinearPath(int32_t pathIndex, float xgoal, float ygoal, float stepSize, int32_t target,
                           bool checkAll) {
    CPath* path = Path_Get(pathIndex);
    if (path == nullptr || !(stepSize > 0.0f)) return false;
    const float x0 = x, y0 = y, direction0 = direction;
    Walk walk(this);
    bool found = false;
    for (;;) {
        if (x == xgoal && y == ygoal) {
            found = true;
            break;
        }
        const float px = x, py = y;
        if (LinearMove(this, xgoal, ygoal, stepSize, target, checkAll)) {
            found = true;
            break;
        }
        if (x == px && y == py) break;
        walk.Add(x, y);
    }
    if (found) walk.Add(xgoal, ygoal);
    walk.StoreIn(path);
    SetPosition(x0, y0);
    SetDirection(direction0);
    return found;
}

bool CInstance::PotentialPath(int32_t pathIndex, float xgoal, float ygoal, float stepSize, float factor,
                              int32_t target, bool checkAll) {
    CPath* path = Path_Get(pathIndex);
    if (path == nullptr || !(factor >= 1.0f) || !(stepSize > 0.0f)) return false;
    const float limit = factor * Distance(this, xgoal, ygoal);
    const float x0 = x, y0 = y, direction0 = direction;
    Walk walk(this);
    bool found = false;
    float measured = walk.Length();
    int stalls = 0;
    for (;;) {
        if (x == xgoal && y == ygoal) {
            walk.Add(xgoal, ygoal);
            found = true;
            break;
        }
        if (stepSize >= Distance(this, xgoal, ygoal)) {
            if (FreeAt(this, xgoal, ygoal, target, checkAll)) MoveTo(this, xgoal, ygoal);
            walk.Add(xgoal, ygoal);
            found = true;
            break;
        }
        // However generous the factor, a walk that keeps wandering ends at the point limit.
        if (walk.Count() >= static_cast<size_t>(g_potentialPointLimit)) break;
        PotentialMove(this, xgoal, ygoal, stepSize, target, checkAll);
        walk.Add(x, y);
        const float length = walk.Length();
        if (length > limit) break;
        if (length == measured) {
            if (++stalls > kMaxStalls) break;
        } else {
            stalls = 0;
            measured = length;
        }
    }
    walk.StoreIn(path);
    SetPosition(x0, y0);
    SetDirection(direction0);
    return found;
}
