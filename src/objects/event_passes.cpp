/*
 * Performs the step, alarm, broadcast, async, and room and view geometry events, and advances
 * image animation. The passes share one pattern: a stamp from InstancePassCounter_Advance goes
 * with the event's type and subtype to ForEachListedInstance, whose callback tests the instance
 * and calls Instance_PerformEvent. HandleOther turns the room's views into ViewGeometry values
 * first, and View_BoxOnBoundary uses the same conversion, so both judge a box alike. What must
 * last between steps is kept on the instance: the alarm counters, the outside-room flag and the
 * image index.
 */
#include "objects/event_passes.h"
#include "core/runtime/profiler_markers.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/instance.h"
#include "objects/event_dispatch.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "rooms/layer_services.h"
#include "rooms/room.h"
#include "objects/game_speed.h"
#include "sequences/sequence_services.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"

namespace {

// Either one is enough to give the instance a box. Callers fall back to the position, or skip the
// instance, when both are missing.
bool HasSpriteOrMask(const CInstance* instance) {
    return Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex);
}

// The bounding box, recomputed first when it is out of date.
void Box(CInstance* instance, float* left, float* top, float* right, float* bottom) {
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance);
    *left = instance->bbox[0];
    *top = instance->bbox[1];
    *right = instance->bbox[2];
    *bottom = instance->bbox[3];
}

// One view's geometry for a step: its quad (corners in order) and the rectangle around it.
struct ViewGeometry {
    bool visible = false;
    // Adds the quad tests to the rectangle tests. ComputeView sets it for a visible view in format
    // 2 even when the camera is not turned.
    bool rotated = false;
    float cornerX[4] = {0, 0, 0, 0};
    float cornerY[4] = {0, 0, 0, 0};
    // Edge i runs from corner i to corner (i + 1) % 4.
    float edgeX[4] = {0, 0, 0, 0};
    float edgeY[4] = {0, 0, 0, 0};
    float orientation = 1.0f;  // the sign of the quad's winding
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    // True when the point lies strictly on the outer side of edge e.
    bool Outside(int e, float px, float py) const {
        // For the quad (0,0), (100,0), (100,50), (0,50), edge 0 is (100, 0). The point (10, -5)
        // gives 100 * -5 = -500, so it is outside, while (10, 5) gives 500. A point on the edge
        // gives 0 and does not count as outside.
        const float cross = edgeX[e] * (py - cornerY[e]) - edgeY[e] * (px - cornerX[e]);
        return cross * orientation < 0.0f;
    }
    // True when every point of a set lies on the outer side of one edge.
    bool AllOutsideOneEdge(const float* xs, const float* ys, int count) const {
        // Only the view's edges are tried as separating lines. The box's own sides are covered by
        // the rectangle test that callers make first, so keep both.
        for (int e = 0; e < 4; ++e) {
            bool all = true;
            for (int i = 0; i < count && all; ++i) all = Outside(e, xs[i], ys[i]);
            if (all) return true;
        }
        return false;
    }
    bool AllInside(const float* xs, const float* ys, int count) const {
        for (int e = 0; e < 4; ++e) {
            for (int i = 0; i < count; ++i) {
                if (Outside(e, xs[i], ys[i])) return false;
            }
        }
        return true;
    }
};

// The boundary rule of a view: the box touches the view's rectangle and is not strictly inside it;
// for a rotated view it straddles the quad (neither wholly inside nor wholly beyond one edge).
bool BoxOnBoundary(const ViewGeometry& g, float l, float t, float r, float b) {
    // Written as a negated conjunction, so a NaN coordinate also ends here with false.
    if (!(r >= float(g.x1) && l <= float(g.x2) && b >= float(g.y1) && t <= float(g.y2))) return false;
    // With a view from 0 to 100 across, a box whose left is 0 still fires because the comparison
    // is strict; one whose left is 1 needs another side to touch.
    if (!g.rotated) return !(l > float(g.x1) && r < float(g.x2) && t > float(g.y1) && b < float(g.y2));
    const float xs[4] = {l, r, r, l};
    const float ys[4] = {t, t, b, b};
    return !g.AllInside(xs, ys, 4) && !g.AllOutsideOneEdge(xs, ys, 4);
}

// Expects a freshly constructed g, since the early returns leave its other fields at their
// defaults.
void ComputeView(const RoomView& view, ViewGeometry* g) {
    g->visible = view.enabled;
    if (!g->visible) return;
    if (Room_GameFormat2()) {
        g->rotated = true;
        // The zero edges make AllInside true, so such a view never fires its boundary event.
        if (!Camera_ViewCorners(view.cameraId, g->cornerX, g->cornerY)) return;  // no camera: all zero
        float minX = g->cornerX[0], maxX = minX, minY = g->cornerY[0], maxY = minY;
        for (int i = 1; i < 4; ++i) {
            minX = std::min(minX, g->cornerX[i]);
            maxX = std::max(maxX, g->cornerX[i]);
            minY = std::min(minY, g->cornerY[i]);
            maxY = std::max(maxY, g->cornerY[i]);
        }
        // The casts cut toward zero: a quad spanning -10.6 to 20.9 gets the rectangle -10 to 20.
        g->x1 = int32_t(minX), g->y1 = int32_t(minY), g->x2 = int32_t(maxX), g->y2 = int32_t(maxY);
    } else if (std::fabs(view.angle) < 1e-4f) {
        g->rotated = false;
        g->x1 = int32_t(std::nearbyint(view.viewX));
        g->y1 = int32_t(std::nearbyint(view.viewY));
        // The sum is rounded, not the width: x 10.4 with width 20.3 gives 10 and 31.
        g->x2 = int32_t(std::nearbyint(view.viewX + view.viewWidth));
        g->y2 = int32_t(std::nearbyint(view.viewY + view.viewHeight));
        const float xs[4] = {float(g->x1), float(g->x2), float(g->x2), float(g->x1)};
        const float ys[4] = {float(g->y1), float(g->y1), float(g->y2), float(g->y2)};
        std::copy(xs, xs + 4, g->cornerX);
        std::copy(ys, ys + 4, g->cornerY);
    } else {
        g->rotated = true;
        const float cx = view.viewX + view.viewWidth / 2.0f;
        const float cy = view.viewY + view.viewHeight / 2.0f;
        const float hw = view.viewWidth / 2.0f, hh = view.viewHeight / 2.0f;
        // Degrees to radians, negated because y grows downward. A 100 by 50 view centred on (50,
        // 25) and turned by 90 has its first corner go from (0, 0) to about (25, 75).
        const float a = -view.angle * 0.017453292f;
        const float c = std::cos(a), s = std::sin(a);
        const float offX[4] = {-hw, hw, hw, -hw};
        const float offY[4] = {-hh, -hh, hh, hh};
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int i = 0; i < 4; ++i) {
            g->cornerX[i] = cx + offX[i] * c - offY[i] * s;
            g->cornerY[i] = cy + offX[i] * s + offY[i] * c;
            minX = i == 0 ? g->cornerX[i] : std::min(minX, g->cornerX[i]);
            maxX = i == 0 ? g->cornerX[i] : std::max(maxX, g->cornerX[i]);
            minY = i == 0 ? g->cornerY[i] : std::min(minY, g->cornerY[i]);
            maxY = i == 0 ? g->cornerY[i] : std::max(maxY, g->cornerY[i]);
        }
        g->x1 = int32_t(minX), g->y1 = int32_t(minY), g->x2 = int32_t(maxX), g->y2 = int32_t(maxY);
    }
    // Sums twice the signed area of the quad, of which only the sign is kept. It lets Outside work
    // for corners listed in either direction; the 100 by 50 quad gives 10000, or -10000 when
    // reversed.
    float area = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        g->edgeX[i] = g->cornerX[j] - g->cornerX[i];
        g->edgeY[i] = g->cornerY[j] - g->cornerY[i];
        area += g->cornerX[i] * g->cornerY[j] - g->cornerX[j] * g->cornerY[i];
    }
    g->orientation = area < 0.0f ? -1.0f : 1.0f;
}

}  // namespace

void HandleStep(int32_t kind) {
    const ProfilerStageScope profile(kProfilerStageHandleStep);
    const int64_t stamp = InstancePassCounter_Advance();
    ForEachListedInstance(EVENT_STEP, kind, stamp,
                          [&](CInstance* instance) { Instance_PerformEvent(instance, instance, EVENT_STEP, kind); });
}

void HandleAlarm() {
    const ProfilerStageScope profile(kProfilerStageHandleAlarm);
    // One stamp serves the whole countdown, so an instance made by an alarm handler does not start
    // counting in a later alarm of the same pass.
    const int64_t stamp = InstancePassCounter_Advance();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        ForEachListedInstance(EVENT_ALARM, alarm, stamp, [&](CInstance* instance) {
            int32_t& counter = instance->alarms[alarm];
            // A counter of 2 goes to 1, then to 0 with the event, then rests at -1. One set to 0
            // drops to -1 without an event. Only instances of objects listed for this alarm count
            // down here.
            if (counter >= 0) {
                --counter;
                if (counter == 0) Instance_PerformEvent(instance, instance, EVENT_ALARM, alarm);
            }
        });
    }
}

void Event_PerformBroadcastMessage() {
    ForEachListedInstance(EVENT_OTHER, EVENT_OTHER_BROADCAST, InstancePassCounter_Advance(),
                          [&](CInstance* instance) {
                              Instance_PerformEvent(instance, instance, EVENT_OTHER, EVENT_OTHER_BROADCAST);
                          });
}

void Event_DispatchAsync(int32_t subtype) {
    // Runs before the stamp is taken, so that stamp does not shut out instances made during this
    // call.
    Sequence_CallRoomAsyncEvent(subtype);
    ForEachListedInstance(EVENT_OTHER, subtype, InstancePassCounter_Advance(), [&](CInstance* instance) {
        Instance_PerformEvent(instance, instance, EVENT_OTHER, subtype);
    });
}

void HandleOther() {
    const ProfilerStageScope profile(kProfilerStageHandleOther);
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    const float width = float(room->width);
    const float height = float(room->height);

    ForEachListedInstance(EVENT_OTHER, EVENT_OTHER_OUTSIDE, InstancePassCounter_Advance(), [&](CInstance* instance) {
        bool inside;
        if (HasSpriteOrMask(instance)) {
            float l, t, r, b;
            Box(instance, &l, &t, &r, &b);
            // Touching the edge counts as inside: in a room 640 wide, a box whose left is 640 is
            // inside and one at 641 is outside.
            inside = r >= 0 && l <= width && b >= 0 && t <= height;
        } else {
            inside = instance->x >= 0 && instance->x <= width && instance->y >= 0 && instance->y <= height;
        }
        if (inside) {
            instance->flags &= ~INSTANCE_FLAG_OUTSIDE_ROOM;
            return;
        }
        // The flag makes this fire once per departure; being found inside again re-arms it.
        if ((instance->flags & INSTANCE_FLAG_OUTSIDE_ROOM) == 0) {
            Instance_PerformEvent(instance, instance, EVENT_OTHER, EVENT_OTHER_OUTSIDE);
        }
        // Set after the handler, so an instance that its handler moved back stays marked until the
        // next pass finds it inside.
        instance->flags |= INSTANCE_FLAG_OUTSIDE_ROOM;
    });

    ForEachListedInstance(EVENT_OTHER, EVENT_OTHER_BOUNDARY, InstancePassCounter_Advance(), [&](CInstance* instance) {
        bool crosses;
        if (HasSpriteOrMask(instance)) {
            float l, t, r, b;
            Box(instance, &l, &t, &r, &b);
            // No flag is kept, so this fires in each pass while it holds. A box lying wholly
            // beyond an edge, such as 700 to 710 in a room 640 wide, passes too.
            crosses = l < 0 || r > width || t < 0 || b > height;
        } else {
            crosses = instance->x < 0 || instance->x > width || instance->y < 0 || instance->y > height;
        }
        if (crosses) Instance_PerformEvent(instance, instance, EVENT_OTHER, EVENT_OTHER_BOUNDARY);
    });

    if (!room->viewsEnabled) return;
    ViewGeometry views[kRoomViewCount];
    // The geometry is taken before any view handler runs, so a handler that moves a view does not
    // alter the tests of this pass.
    for (int32_t n = 0; n < kRoomViewCount; ++n) ComputeView(room->views[n], &views[n]);

    const int64_t outsideStamp = InstancePassCounter_Advance();
    for (int32_t n = 0; n < kRoomViewCount; ++n) {
        const ViewGeometry& g = views[n];
        if (!g.visible) continue;
        ForEachListedInstance(EVENT_OTHER, 40 + n, outsideStamp, [&](CInstance* instance) {
            float l, t, r, b;
            if (HasSpriteOrMask(instance)) {
                Box(instance, &l, &t, &r, &b);
            } else {
                // Without a sprite or mask the position serves as a box of no size.
                l = r = instance->x;
                t = b = instance->y;
            }
            bool outside = r < float(g.x1) || l > float(g.x2) || b < float(g.y1) || t > float(g.y2);
            // The rectangle around a turned quad has empty corners, so a box overlapping it may
            // still lie beyond one edge of the quad.
            if (!outside && g.rotated) {
                const float xs[4] = {l, r, r, l};
                const float ys[4] = {t, t, b, b};
                outside = g.AllOutsideOneEdge(xs, ys, 4);
            }
            if (outside) Instance_PerformEvent(instance, instance, EVENT_OTHER, 40 + n);
        });
    }

    const int64_t boundaryStamp = InstancePassCounter_Advance();
    for (int32_t n = 0; n < kRoomViewCount; ++n) {
        const ViewGeometry& g = views[n];
        if (!g.visible) continue;
        ForEachListedInstance(EVENT_OTHER, 50 + n, boundaryStamp, [&](CInstance* instance) {
            // Unlike the outside pass, there is no fallback to the position here.
            if (!HasSpriteOrMask(instance)) return;
            float l, t, r, b;
            Box(instance, &l, &t, &r, &b);
            if (BoxOnBoundary(g, l, t, r, b)) Instance_PerformEvent(instance, instance, EVENT_OTHER, 50 + n);
        });
    }
}

// Reads the view afresh on each call and fires nothing.
bool View_BoxOnBoundary(const RoomView& view, float left, float top, float right, float bottom) {
    ViewGeometry g;
    ComputeView(view, &g);
    return g.visible && BoxOnBoundary(g, left, top, right, bottom);
}

AnimationReadings AnimationReadings_Now() { return AnimationReadings{Room_GameFormat2(), GameSpeed_GetFPS()}; }

void Instance_AdvanceAnimation(CInstance* instance) { Instance_AdvanceAnimationWith(instance, AnimationReadings_Now()); }

bool Instance_AdvanceAnimationWith(CInstance* instance, const AnimationReadings& readings) {
    // The sprite is looked up once: every instance of the room comes here every step.
    const CSprite* sprite = Sprite_Get(instance->spriteIndex);
    if (readings.format2 && sprite != nullptr) {
        // When this returns false, the frame stepping below still applies.
        if (sprite->sequence != nullptr && Sprite_AdvanceSequenceAnimation(instance)) return true;
        const float speed = sprite->playbackSpeed;
        // Type 1 counts frames per step: speed 0.5 adds 0.5 at image speed 1. Otherwise speed is
        // per second: 15 at 60 fps adds 0.25.
        if (sprite->playbackSpeedType == 1) {
            instance->imageIndex += instance->imageSpeed * speed;
        } else {
            const double gameSpeed = readings.fps;
            // A game speed of 0 leaves the index where it is instead of dividing by zero.
            if (gameSpeed != 0.0) instance->imageIndex += float(speed / gameSpeed) * instance->imageSpeed;
        }
    } else {
        instance->imageIndex += instance->imageSpeed;
    }
    // The frame count as GetImageNumber answers it, read from the sprite in hand: the instance world's
    // sprite services are this layer's own Sprite_Exists and Sprite_FrameCountFor, which would look the
    // sprite up twice more. A skeleton's count comes from its animation.
    float count = 0.0f;
    if (sprite != nullptr) {
        count = sprite->kind == kSpriteSkeleton && instance->skeletonAnimation != nullptr
                    ? instance->GetImageNumber()
                    : static_cast<float>(sprite->frameCount);
    }
    if (instance->imageIndex >= count) {
        // Keeps the fraction: 4.25 of 4 frames becomes 0.25. Only one length is taken off, so 9
        // becomes 5. The wrap comes before the event, so the handler sees the new index and may
        // replace it.
        instance->imageIndex -= count;
        Instance_PerformEvent(instance, instance, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
        return true;
    }
    if (instance->imageIndex < 0.0f) {
        // Backward play wraps the same way: -0.25 of 4 frames becomes 3.75.
        instance->imageIndex += count;
        Instance_PerformEvent(instance, instance, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
        return true;
    }
    return false;
}
