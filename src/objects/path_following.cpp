// An instance following a path through its path-and-timeline record: starting places it, each frame
// advances the position by the path speed (scaled by the path's own speed at that point), applies
// the end action at either end and moves the instance to the placed point.
//
// A path position t maps to the room point origin + scale * R(P(t) - P(0)), with P the path's
// position lookup and R the turn by the path orientation.
#include <cmath>

#include "core/runtime/instance.h"
#include "objects/path.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

enum PathEndAction : int32_t { kEndStop = 0, kEndRestart = 1, kEndContinue = 2, kEndReverse = 3 };

// scale * R(P(t) - P(0)).
void PlacedOffset(const CPath& path, const CInstancePathTimeline& record, float t, float* dx, float* dy) {
    const PathPoint start = path.GetPosition(0.0f);
    const PathPoint at = path.GetPosition(t);
    const float px = at.x - start.x, py = at.y - start.y;
    const double a = double(record.pathOrientation) * kPi / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    *dx = record.pathScale * (c * px + s * py);
    *dy = record.pathScale * (c * py - s * px);
}

}  // namespace

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative,
                          int32_t endAction) {
    SetPathIndex(path);
    if (path < 0) return;
    const CPath* followed = Path_Get(path);
    if (followed == nullptr || !(followed->GetLength() > 0.0f)) {
        SetPathIndex(-1);
        return;
    }
    SetPathSpeed(speed);
    SetPathPosition(speed >= 0.0f ? 0.0f : 1.0f);
    SetPathPositionPrevious(PathTimeline().pathPosition);
    SetPathScale(scale);
    if (scale < 0.0f) {
        SetPathIndex(-1);
        return;
    }
    SetPathOrientation(orientation);
    SetPathEndAction(endAction);
    if (relative) {
        SetPathOriginX(x);
        SetPathOriginY(y);
        return;
    }
    const PathPoint placed = followed->GetPosition(speed < 0.0f ? 1.0f : 0.0f);
    SetPosition(placed.x, placed.y);
    const PathPoint origin = followed->GetPosition(0.0f);
    SetPathOriginX(origin.x);
    SetPathOriginY(origin.y);
}

bool CInstance::StepPath() {
    if (pathTimeline == nullptr) return false;
    CInstancePathTimeline& record = *pathTimeline;
    const CPath* path = Path_Get(record.pathIndex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;
    // A scale of 0 holds the instance where it is (the advance would divide by it).
    if (record.pathScale == 0.0f) return false;

    const float factor = path->GetSpeed(record.pathPosition);
    const float moved = record.pathPosition + record.pathSpeed * (factor / (record.pathScale * 100.0f)) /
                                                  path->GetLength();
    SetPathPosition(moved);
    bool reachedEnd = false;
    if (moved >= 1.0f || moved <= 0.0f) {
        const float speed = record.pathSpeed;
        reachedEnd = speed != 0.0f;
        const bool atStart = moved < 0.0f || (moved == 0.0f && speed < 0.0f);
        const bool atEnd = moved > 1.0f || (moved == 1.0f && speed > 0.0f);
        switch (record.pathEndAction) {
            case kEndStop:
                if (atStart) {
                    SetPathPosition(0.0f);
                    SetPathIndex(-1);
                } else if (atEnd) {
                    SetPathPosition(1.0f);
                    SetPathIndex(-1);
                }
                break;
            case kEndRestart:
                if (atStart) {
                    SetPathPosition(record.pathPosition + 1.0f);
                } else if (atEnd) {
                    SetPathPosition(record.pathPosition - 1.0f);
                }
                break;
            case kEndContinue:
                if (atStart || atEnd) {
                    float dx = 0.0f, dy = 0.0f;
                    PlacedOffset(*path, record, 1.0f, &dx, &dy);
                    const float sign = atEnd ? 1.0f : -1.0f;
                    SetPathOriginX(record.pathOriginX + sign * dx);
                    SetPathOriginY(record.pathOriginY + sign * dy);
                    SetPathPosition(record.pathPosition - sign);
                }
                break;
            case kEndReverse:
                if (atStart) {
                    SetPathPosition(-record.pathPosition);
                    SetPathSpeed(std::fabs(speed));
                } else if (atEnd) {
                    SetPathSpeed(-std::fabs(speed));
                    SetPathPosition(2.0f - record.pathPosition);
                }
                break;
            default:
                SetPathPosition(1.0f);
                SetPathIndex(-1);
                break;
        }
    }

    // The placed point of the (possibly changed) position, from the path even when it just ended.
    float dx = 0.0f, dy = 0.0f;
    PlacedOffset(*path, record, record.pathPosition, &dx, &dy);
    const float targetX = record.pathOriginX + dx, targetY = record.pathOriginY + dy;
    // Direction follows this step's motion while speed, hspeed and vspeed end at 0.
    if (hspeed != targetX - x) {
        hspeed = targetX - x;
        ComputeDirectionAndSpeed();
    }
    if (vspeed != targetY - y) {
        vspeed = targetY - y;
        ComputeDirectionAndSpeed();
    }
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeComponentSpeeds();
    }
    SetPosition(targetX, targetY);
    return reachedEnd;
}
