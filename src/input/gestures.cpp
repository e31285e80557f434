/*
 * Turns the press state and raw position of each input device into gesture events and hands them
 * to the host. Each pass of Gesture_Recognise frees the last pass's events, samples the held
 * touches into histories, lets every live recogniser advance and queue events, dispatches the
 * queue, drops finished recognisers, then looks for new ones. A press starts as CGestureUnknown
 * and becomes a tap or a drag; two histories moving together start a pinch or a rotation beside
 * those. Recognisers, histories and events live in file-level lists, so the order of steps within
 * a pass matters.
 */
#include "input/gestures.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <numbers>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "input/input_entry.h"
#include "input/input_host.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"
#include "platform/os/os_clock.h"
#include "platform/window/platform_window.h"

namespace {

// Also bounds how far back Gesture_DetectRotate can look: if the ring runs out before rotateTime
// is covered, no rotation starts.
constexpr int kHistorySamples = 64;
constexpr double kPi = std::numbers::pi;

// Read afresh at each test, so a change takes effect on gestures already in progress.
GestureSettings g_settings;
// Each callback may be null and is tested before it is called.
GestureEventHost g_host;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// Gives usable values for both axes, or 96 for both when the display reports none, because callers
// divide by them.
void PixelsPerInch(double& x, double& y) {
    float h = 0, v = 0;
    if (Platform_Window().DisplayDpi(h, v) && h > 0 && v > 0) {
        x = h;
        y = v;
    } else {
        x = y = 96.0;
    }
}

// Button 1 stands for contact, so the code below treats a mouse and a finger alike.
bool Held(int device) {
    return Mouse_IsButtonDown(1, device);
}

// The change from one direction to another, wrapped into (-pi, pi].
double WrapAngle(double change) {
    while (change <= -kPi) change += 2 * kPi;
    while (change > kPi) change -= 2 * kPi;
    // From 350 to 10 degrees the raw change is -340; one added turn makes it 20, the short way
    // round.
    return change;
}

// The direction of (dx, dy): 0 straight down the window, pi/2 to the right; false for no length.
bool Direction(double dx, double dy, double& angle) {
    const double length = std::sqrt(dx * dx + dy * dy);
    // The angle is left untouched here, so a caller can keep or substitute its own.
    if (!(length > 0)) return false;
    // Rounding can push the ratio just past 1, where acos would give NaN, hence the clamp.
    angle = std::acos(std::clamp(dy / length, -1.0, 1.0));
    // acos covers only the right half, 0 to pi, so leftward directions are mirrored: (-1, 0) gives
    // pi/2, which becomes 3pi/2.
    if (dx < 0) angle = 2 * kPi - angle;
    return true;
}

// ---------------------------------------------------------------- touch histories

struct TouchSample {
    // Microseconds, from the one clock reading taken per pass.
    int64_t time = 0;
    int x = 0, y = 0;
    double xi = 0, yi = 0;  // inches
    // Zero for the first sample of a press and when no time passed since the one before.
    double vx = 0, vy = 0;  // inches per second
};

// One press of one device, from contact to release. After release it stays for the rest of that
// pass with finished set, so two-touch gestures can notice the end and still read the last
// positions; the next update erases it.
struct TouchHistory {
    int device = 0;
    int id = 0;
    TouchSample first;
    bool finished = false;
    int64_t endTime = 0;
    TouchSample ring[kHistorySamples];
    // With count at 70 the latest sample is in slot 69 % 64 = 5, and the oldest kept, Back(63), is
    // in slot 6.
    int count = 0;  // samples added (the ring keeps the last 64)

    // Sample k back from the latest (0 the latest); k < Available().
    const TouchSample& Back(int k) const { return ring[(count - 1 - k) % kHistorySamples]; }
    int Available() const { return std::min(count, kHistorySamples); }
    const TouchSample& Latest() const { return Back(0); }
};

// History and gesture ids count up separately and are not reset by Gesture_Shutdown, so an old id
// does not come to name a new touch or gesture after a restart.
int g_nextHistoryId = 0;
int g_nextGestureId = 0;
// In order of pressing, which also decides which touch of a pair is the first and which the
// second.
std::vector<std::unique_ptr<TouchHistory>> g_histories;

// Two-touch gestures store ids and look them up here each time, since a history may be erased
// between passes; null means it is gone.
TouchHistory* FindHistory(int id) {
    for (auto& h : g_histories) {
        if (h->id == id) return h.get();
    }
    return nullptr;
}

// Positions are stored in inches as well as pixels so that thresholds and angles do not depend on
// the display's density. A move of 96 pixels at 96 per inch over half a second gives a velocity of
// 2.
void TouchHistory_AddSample(TouchHistory& history, int64_t now) {
    double ppiX = 96, ppiY = 96;
    PixelsPerInch(ppiX, ppiY);
    TouchSample sample;
    sample.time = now;
    sample.x = Input_GetDeviceRawX(history.device);
    sample.y = Input_GetDeviceRawY(history.device);
    sample.xi = sample.x / ppiX;
    sample.yi = sample.y / ppiY;
    if (history.count > 0) {
        const TouchSample& previous = history.Latest();
        const double seconds = static_cast<double>(now - previous.time) / 1e6;
        if (seconds > 0) {
            sample.vx = (sample.xi - previous.xi) / seconds;
            sample.vy = (sample.yi - previous.yi) / seconds;
        }
    }
    // Once the ring is full this overwrites the oldest sample.
    history.ring[history.count % kHistorySamples] = sample;
    ++history.count;
}

void TouchHistory_Update(int64_t now) {
    // Erasing comes first, so histories that finish below survive until the next pass, and a
    // device pressed again gets a fresh history with a new id.
    std::erase_if(g_histories, [](const std::unique_ptr<TouchHistory>& h) { return h->finished; });
    for (auto& h : g_histories) {
        if (Held(h->device)) {
            TouchHistory_AddSample(*h, now);
        } else {
            // No sample is added on release, so Latest() stays the last position seen while held.
            h->finished = true;
            h->endTime = now;
        }
    }
    for (int device = 0; device < kInputDevices; ++device) {
        if (!Held(device)) continue;
        bool known = false;
        for (auto& h : g_histories) known = known || h->device == device;
        if (known) continue;
        auto history = std::make_unique<TouchHistory>();
        history->device = device;
        history->id = g_nextHistoryId++;
        TouchHistory_AddSample(*history, now);
        // Kept apart from the ring, which loses the first sample after 64 more; pinch detection
        // measures each touch's whole movement from it.
        history->first = history->Latest();
        g_histories.push_back(std::move(history));
    }
}

// ---------------------------------------------------------------- events

struct QueuedEvent {
    int32_t kind = 0;
    int32_t map = -1;
    // A copy, so the event stays valid when its gesture changes its own list or is destroyed.
    std::vector<int32_t> ids;
    uint64_t mapIdentity = 0;  // which map `map` named when queued
};
std::vector<QueuedEvent> g_events;

// Takes a point in room coordinates. Without a host callback the list is left as it was and the
// event is still queued.
void Gesture_CollectInstances(int32_t kind, double roomX, double roomY, std::vector<int32_t>& ids) {
    if (g_host.collectInstances == nullptr) return;
    g_host.collectInstances(Gesture_EventSubtype(kind, false), static_cast<float>(roomX), static_cast<float>(roomY), ids);
}

// Takes over the map: ClearEvents destroys it later, so the caller must not. Events are dispatched
// in the order they are queued.
void Queue(int32_t kind, int32_t map, const std::vector<int32_t>& ids) {
    g_events.push_back(QueuedEvent{kind, map, ids, DsMap_Identity(map)});
}

void AddReal(int32_t map, const char* key, double value) {
    DsMap_AddReal(map, key, value);
}

// ---------------------------------------------------------------- gestures

class CGesture;
std::vector<std::unique_ptr<CGesture>> g_gestures;

// These number the recognisers, not the events: one kTap recogniser can queue a whole run of
// kGestureTap events.
enum GestureKindId : int32_t { kUnknown = 0, kTap = 1, kDoubleTap = 2, kDrag = 3, kPinch = 4, kRotate = 5 };

// A recogniser is a small state machine stepped once per pass. It ends itself by setting state to
// -1; the object is destroyed only after that pass's events are dispatched.
class CGesture {
public:
    CGesture(int32_t kind, int64_t now) : kind(kind), stateTime(now), updateTime(now) { id = g_nextGestureId++; }
    virtual ~CGesture() = default;
    // May add gestures to the list while it runs. That can move the list's storage but not the
    // objects, which are held by pointer.
    virtual void Process(int64_t now) = 0;
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTouch(int historyId) const = 0;
    virtual int TouchCount() const = 0;

    int32_t id = 0;
    int32_t kind = 0;
    std::vector<int32_t> instances;
    // 0 is newly created and -1 finished; positive values belong to the derived class.
    int32_t state = 0;
    // When the current state was entered; the tap and drag time limits are measured from here.
    int64_t stateTime = 0;
    // Set after Process returns, so inside Process it still holds the time of the previous pass,
    // or of creation.
    int64_t updateTime = 0;
};

// A gesture added during processing is reached by the same loop and runs in this pass; one added
// by the detection steps afterwards first runs in the next.
void AddGesture(std::unique_ptr<CGesture> gesture) {
    g_gestures.push_back(std::move(gesture));
}

// Tied to a device number rather than to one press, so it can outlive a release and wait for a
// second press on the same device.
class SingleTouchGesture : public CGesture {
public:
    SingleTouchGesture(int32_t kind, int64_t now, int device, int startX, int startY, int currentX, int currentY)
        : CGesture(kind, now), device(device) {
        startPos[0] = startX;
        startPos[1] = startY;
        current[0] = previous[0] = currentX;
        current[1] = previous[1] = currentY;
    }
    bool UsesDevice(int d) const override { return d == device; }
    bool UsesTouch(int) const override { return false; }
    int TouchCount() const override { return 1; }

    void UpdatePosition(int64_t now) {
        // After release the position and the last movement stay frozen, which the tap point and
        // the flick speed rely on.
        if (!Held(device)) return;
        previous[0] = current[0];
        previous[1] = current[1];
        current[0] = Input_GetDeviceRawX(device);
        current[1] = Input_GetDeviceRawY(device);
        move[0] = current[0] - previous[0];
        move[1] = current[1] - previous[1];
        const double seconds = static_cast<double>(now - updateTime) / 1e6;
        if (seconds > 0) speed = Gesture_DistanceInches(move[0], move[1]) / seconds;
        // The view is chosen at the first held update and then kept, so room coordinates do not
        // jump when the touch crosses into another view.
        if (!viewKnown) {
            viewKnown = true;
            view = Input_ViewUnderPoint(current[0], current[1]);
        }
    }

    // True while the press may still turn out to be a tap. The distance tested is the movement of
    // the latest pass, not the total since the press.
    bool DragTestPasses(int64_t now) const {
        return now - stateTime <= g_settings.dragTime &&
               Gesture_DistanceInches(move[0], move[1]) <= g_settings.dragDistance;
    }

    void RoomOf(int x, int y, double& rx, double& ry) const {
        int ix = 0, iy = 0;
        Input_WindowToRoom(x, y, view, ix, iy);
        rx = ix;
        ry = iy;
    }

    // The data map of an event at point (x, y) with previous point (px, py).
    int32_t BuildEventMap(int x, int y, int px, int py) const {
        // The caller may add further keys, then passes the map to Queue, which takes ownership.
        // Room and GUI differences are taken between converted points, so they follow the view's
        // and the GUI's own scale rather than the raw pixels.
        const int32_t map = DsMap_Create();
        double rx = 0, ry = 0, prx = 0, pry = 0, srx = 0, sry = 0;
        RoomOf(x, y, rx, ry);
        RoomOf(px, py, prx, pry);
        RoomOf(startPos[0], startPos[1], srx, sry);
        float gx = 0, gy = 0, pgx = 0, pgy = 0, sgx = 0, sgy = 0;
        Display_WindowToGui(float(x), float(y), gx, gy);
        Display_WindowToGui(float(px), float(py), pgx, pgy);
        Display_WindowToGui(float(startPos[0]), float(startPos[1]), sgx, sgy);
        AddReal(map, "gesture", id);
        AddReal(map, "touch", device);
        AddReal(map, "posX", rx);
        AddReal(map, "posY", ry);
        AddReal(map, "rawposX", x);
        AddReal(map, "rawposY", y);
        AddReal(map, "guiposX", gx);
        AddReal(map, "guiposY", gy);
        AddReal(map, "diffX", rx - prx);
        AddReal(map, "diffY", ry - pry);
        AddReal(map, "rawdiffX", x - px);
        AddReal(map, "rawdiffY", y - py);
        AddReal(map, "guidiffX", gx - pgx);
        AddReal(map, "guidiffY", gy - pgy);
        AddReal(map, "rawstartposX", startPos[0]);
        AddReal(map, "rawstartposY", startPos[1]);
        AddReal(map, "guistartposX", sgx);
        AddReal(map, "guistartposY", sgy);
        AddReal(map, "viewstartposX", srx);
        AddReal(map, "viewstartposY", sry);
        return map;
    }

    // A tap or double tap event at a point, to the instances under it.
    void QueueAt(int32_t eventKind, int x, int y, int tapCountValue) {
        // The same point serves as current and previous, so every difference in the map is zero.
        const int32_t map = BuildEventMap(x, y, x, y);
        if (eventKind == kGestureTap) AddReal(map, "tapcount", tapCountValue);
        double rx = 0, ry = 0;
        RoomOf(x, y, rx, ry);
        // Targets are chosen afresh for each tap, unlike a drag, which keeps those found at its
        // start.
        instances.clear();
        Gesture_CollectInstances(eventKind, rx, ry, instances);
        Queue(eventKind, map, instances);
    }

    int device = 0;
    int view = -1;
    bool viewKnown = false;
    int current[2] = {0, 0};
    int previous[2] = {0, 0};
    int startPos[2] = {0, 0};
    int move[2] = {0, 0};
    double speed = 0;
};

// Follows a held touch: one start event, a dragging event for each pass with movement, an end
// event and perhaps a flick. The instances under the start point receive the drag even after the
// touch has left them.
class CGestureDrag final : public SingleTouchGesture {
public:
    CGestureDrag(int64_t now, int device, int startX, int startY)
        : SingleTouchGesture(kDrag, now, device, startX, startY, startX, startY) {}

    void Process(int64_t now) override {
        UpdatePosition(now);
        if (state == 0) {
            // Drag start at the start point, to the instances under it that have any drag event.
            current[0] = previous[0] = startPos[0];
            // Going back to the start point means the next pass measures from there and no
            // movement is lost. With a start at 100, recognition at 130 and the next sample at
            // 135, the first dragging event has rawdiffX 35.
            current[1] = previous[1] = startPos[1];
            double rx = 0, ry = 0;
            RoomOf(startPos[0], startPos[1], rx, ry);
            for (int32_t k : {kGestureDragStart, kGestureDragging, kGestureDragEnd, kGestureFlick}) {
                Gesture_CollectInstances(k, rx, ry, instances);
            }
            Queue(kGestureDragStart, BuildEventMap(startPos[0], startPos[1], startPos[0], startPos[1]), instances);
            state = 1;
            stateTime = now;
            return;
        }
        if (Held(device)) {
            // A touch held still queues nothing.
            if (move[0] != 0 || move[1] != 0) {
                Queue(kGestureDragging, BuildEventMap(current[0], current[1], previous[0], previous[1]), instances);
            }
            return;
        }
        // Released: a flick needs time to have passed; with none the speed is unknown and no flick.
        const double seconds = static_cast<double>(now - updateTime) / 1e6;
        // The movement is that of the last held pass and the time runs from that pass to this one:
        // 48 pixels at 96 per inch over 0.1 seconds gives 5 inches per second.
        const double releaseSpeed = seconds > 0 ? Gesture_DistanceInches(move[0], move[1]) / seconds : 0.0;
        const bool flick = releaseSpeed > g_settings.flickSpeed;
        const int32_t map = BuildEventMap(current[0], current[1], previous[0], previous[1]);
        AddReal(map, "isflick", flick ? 1 : 0);
        // Queued before the flick so that handlers see the drag end first. It copies the list, so
        // instances collected at the release point below affect only the flick.
        Queue(kGestureDragEnd, map, instances);
        if (flick) {
            double rx = 0, ry = 0;
            RoomOf(current[0], current[1], rx, ry);
            Gesture_CollectInstances(kGestureFlick, rx, ry, instances);
            // The flick needs a map of its own, since each queued event's map is destroyed
            // separately.
            Queue(kGestureFlick, BuildEventMap(current[0], current[1], previous[0], previous[1]), instances);
        }
        state = -1;
    }
};

// Judges the second press of a pair: a release before the drag test fails makes a double tap,
// otherwise the press becomes a drag.
class CGestureDoubleTap final : public SingleTouchGesture {
public:
    CGestureDoubleTap(int64_t now, int device, int x, int y) : SingleTouchGesture(kDoubleTap, now, device, x, y, x, y) {}

    void Process(int64_t now) override {
        UpdatePosition(now);
        if (Held(device)) {
            if (DragTestPasses(now)) return;
            // When taps are counted, the CGestureTap still alive on this device starts the drag
            // and reports the taps, so doing it here too would duplicate both.
            if (!g_settings.tapCount) {
                AddGesture(std::make_unique<CGestureDrag>(now, device, startPos[0], startPos[1]));
                // The first tap was held back while a double tap was possible and is reported now.
                // It still comes before the drag start, because the new drag is processed later in
                // this pass.
                QueueAt(kGestureTap, startPos[0], startPos[1], 1);
            }
            state = -1;
            return;
        }
        QueueAt(kGestureDoubleTap, current[0], current[1], 0);
        state = -1;
    }
};

// Begins at the release of a first tap and waits for another press. With tapCount set, each tap is
// reported at once with a running number; without it, the tap is withheld until a double tap is
// ruled out.
class CGestureTap final : public SingleTouchGesture {
public:
    CGestureTap(int64_t now, int device, int startX, int startY, int x, int y)
        : SingleTouchGesture(kTap, now, device, startX, startY, x, y) {}

    void Process(int64_t now) override {
        UpdatePosition(now);
        if (g_settings.tapCount) {
            ProcessCounting(now);
        } else {
            ProcessSingle(now);
        }
    }

private:
    bool NearStart() const {
        // startPos stays that of the first press, so in a counted run each later press must land
        // near the first one, not just near the one before.
        return Gesture_DistanceInches(current[0] - startPos[0], current[1] - startPos[1]) < g_settings.doubleTapDistance;
    }

    void ProcessCounting(int64_t now) {
        switch (state) {
            case 0:
                tapCount = 1;
                QueueAt(kGestureTap, current[0], current[1], tapCount);
                stateTime = now;
                state = 1;
                return;
            case 1:
                // The run ends silently because its taps have already been reported. stateTime
                // restarts at each release, so the limit applies to each gap and not to the whole
                // run.
                if (now - stateTime > g_settings.doubleTapTime) {
                    state = -1;
                    return;
                }
                if (!Held(device)) return;
                // A distant press belongs to a new gesture; ending here frees the device, and
                // Gesture_Recognise starts a CGestureUnknown for it in this same pass.
                if (!NearStart()) {
                    state = -1;
                    return;
                }
                state = 2;
                stateTime = now;
                // Only the second press of a run can make a double tap; a third or later press
                // just raises the count.
                if (tapCount == 1) AddGesture(std::make_unique<CGestureDoubleTap>(now, device, current[0], current[1]));
                return;
            default:
                // State 2: a further press is down, and either becomes a drag or is released as
                // the next tap.
                if (Held(device)) {
                    if (DragTestPasses(now)) return;
                    AddGesture(std::make_unique<CGestureDrag>(now, device, startPos[0], startPos[1]));
                    state = -1;
                    return;
                }
                // Three quick taps thus give tapcount 1, 2 and 3, with a double tap event beside
                // the second.
                ++tapCount;
                QueueAt(kGestureTap, current[0], current[1], tapCount);
                stateTime = now;
                state = 1;
                return;
        }
    }

    void ProcessSingle(int64_t now) {
        // No second press came in time, so the tap is certain. A single tap in this mode is
        // therefore reported about doubleTapTime after its release.
        if (now - stateTime > g_settings.doubleTapTime) {
            QueueAt(kGestureTap, current[0], current[1], 1);
            state = -1;
            return;
        }
        if (!Held(device)) return;
        if (NearStart()) {
            // The first tap is not reported here; the new gesture either replaces it with a double
            // tap or reports it when the press becomes a drag.
            AddGesture(std::make_unique<CGestureDoubleTap>(now, device, current[0], current[1]));
        } else {
            QueueAt(kGestureTap, current[0], current[1], 1);
        }
        state = -1;
    }

    int tapCount = 0;
};

// The first stage of every new press. It queues no events itself, only hands over to a drag or a
// tap, whose first step follows in the same pass.
class CGestureUnknown final : public SingleTouchGesture {
public:
    CGestureUnknown(int64_t now, int device, int x, int y) : SingleTouchGesture(kUnknown, now, device, x, y, x, y) {}

    void Process(int64_t now) override {
        UpdatePosition(now);
        if (Held(device)) {
            if (DragTestPasses(now)) return;
            // The drag is given the press point, so its start event hits what was first touched
            // and not where the finger has got to.
            AddGesture(std::make_unique<CGestureDrag>(now, device, startPos[0], startPos[1]));
        } else {
            AddGesture(std::make_unique<CGestureTap>(now, device, startPos[0], startPos[1], current[0], current[1]));
        }
        state = -1;
    }
};

// ---- two-touch gestures

class TwoTouchGesture : public CGesture {
public:
    // Takes history ids, not device numbers, so a finger lifted and pressed again does not
    // continue the old gesture.
    TwoTouchGesture(int32_t kind, int64_t now, int first, int second) : CGesture(kind, now) {
        touch[0] = first;
        touch[1] = second;
    }
    // Lets Gesture_Recognise see that the device is taken, so no CGestureUnknown is started for a
    // touch this gesture uses.
    bool UsesDevice(int device) const override {
        for (int id : touch) {
            const TouchHistory* h = FindHistory(id);
            if (h != nullptr && h->device == device) return true;
        }
        return false;
    }
    bool UsesTouch(int historyId) const override { return historyId == touch[0] || historyId == touch[1]; }
    int TouchCount() const override { return 2; }

    // Whether either touch has finished or its history is gone.
    bool Ended() const {
        for (int id : touch) {
            const TouchHistory* h = FindHistory(id);
            if (h == nullptr || h->finished) return true;
        }
        return false;
    }

    void Midpoint(int& x, int& y) const {
        const TouchHistory* a = FindHistory(touch[0]);
        const TouchHistory* b = FindHistory(touch[1]);
        // When a touch is gone the stored centre is returned, so an end event still has a sensible
        // point. Otherwise whole pixels are used: 101 and 200 give 150.
        if (a == nullptr || b == nullptr || a->count == 0 || b->count == 0) {
            x = center[0];
            y = center[1];
            return;
        }
        x = (a->Latest().x + b->Latest().x) / 2;
        y = (a->Latest().y + b->Latest().y) / 2;
    }

    // The distance between the touches in inches, and the direction from touch 1 to touch 2.
    bool Geometry(double& distance, double& angle) const {
        const TouchHistory* a = FindHistory(touch[0]);
        const TouchHistory* b = FindHistory(touch[1]);
        if (a == nullptr || b == nullptr || a->count == 0 || b->count == 0) return false;
        // Differences are taken in inches so the angle stays true when the two axes have different
        // densities.
        const double dx = b->Latest().xi - a->Latest().xi;
        const double dy = b->Latest().yi - a->Latest().yi;
        distance = std::sqrt(dx * dx + dy * dy);
        if (!Direction(dx, dy, angle)) angle = lastAngleForNoLength;
        return true;
    }

    void Room(int x, int y, double& rx, double& ry) const {
        int ix = 0, iy = 0;
        Input_WindowToRoom(x, y, view, ix, iy);
        rx = ix;
        ry = iy;
    }

    // The map shared by pinch and rotate: gesture, touches, their positions and the centre point
    // under the names of `centre` ("midpoint" or "pivot").
    int32_t BaseMap(const char* centre) const {
        // center must be up to date before this is called. A touch whose history is gone is
        // written as device -1 at raw position 0, 0. For "midpoint" the centre keys are midpointX,
        // rawmidpointX and guimidpointX, and the same for Y.
        const int32_t map = DsMap_Create();
        AddReal(map, "gesture", id);
        for (int i = 0; i < 2; ++i) {
            const TouchHistory* h = FindHistory(touch[i]);
            AddReal(map, i == 0 ? "touch1" : "touch2", h != nullptr ? h->device : -1);
        }
        for (int i = 0; i < 2; ++i) {
            const TouchHistory* h = FindHistory(touch[i]);
            const int x = h != nullptr && h->count > 0 ? h->Latest().x : 0;
            const int y = h != nullptr && h->count > 0 ? h->Latest().y : 0;
            double rx = 0, ry = 0;
            Room(x, y, rx, ry);
            float gx = 0, gy = 0;
            Display_WindowToGui(float(x), float(y), gx, gy);
            const std::string n = i == 0 ? "1" : "2";
            AddReal(map, ("posX" + n).c_str(), rx);
            AddReal(map, ("posY" + n).c_str(), ry);
            AddReal(map, ("rawposX" + n).c_str(), x);
            AddReal(map, ("rawposY" + n).c_str(), y);
            AddReal(map, ("guiposX" + n).c_str(), gx);
            AddReal(map, ("guiposY" + n).c_str(), gy);
        }
        double rx = 0, ry = 0;
        Room(center[0], center[1], rx, ry);
        float gx = 0, gy = 0;
        Display_WindowToGui(float(center[0]), float(center[1]), gx, gy);
        const std::string c = centre;
        AddReal(map, (c + "X").c_str(), rx);
        AddReal(map, (c + "Y").c_str(), ry);
        AddReal(map, ("raw" + c + "X").c_str(), center[0]);
        AddReal(map, ("raw" + c + "Y").c_str(), center[1]);
        AddReal(map, ("gui" + c + "X").c_str(), gx);
        AddReal(map, ("gui" + c + "Y").c_str(), gy);
        return map;
    }

    // Fixes the centre point, its view and the instances under it having any of the kinds.
    void Start(std::initializer_list<int32_t> kinds) {
        // The order matters: the view is found from the centre, the room point needs the view, and
        // the instances are looked up at the room point. View and instances then stay fixed while
        // the centre moves.
        Midpoint(center[0], center[1]);
        view = Input_ViewUnderPoint(center[0], center[1]);
        double rx = 0, ry = 0;
        Room(center[0], center[1], rx, ry);
        for (int32_t k : kinds) Gesture_CollectInstances(k, rx, ry, instances);
    }

    int touch[2] = {-1, -1};
    int center[2] = {0, 0};
    int view = -1;
    double lastAngleForNoLength = 0;
};

// Reports the changing distance between two touches as a scale, relative to the last change and to
// the start.
class CGesturePinch final : public TwoTouchGesture {
public:
    CGesturePinch(int64_t now, int first, int second) : TwoTouchGesture(kPinch, now, first, second) {}

    void Process(int64_t now) override {
        if (state == 0) {
            Start({kGesturePinchIn, kGesturePinchOut, kGesturePinchStart, kGesturePinchEnd});
            double angle = 0;
            Geometry(startDistance, angle);
            lastDistance = startDistance;
            QueueScaled(kGesturePinchStart, 1.0, 1.0);
            state = 1;
            stateTime = now;
            return;
        }
        if (Ended()) {
            // Both scales are written as 1 on the end event, whatever size was reached.
            QueueScaled(kGesturePinchEnd, 1.0, 1.0);
            state = -1;
            return;
        }
        if (!Moved()) return;
        if (lastDistance == 0) return;
        double distance = 0, angle = 0;
        if (!Geometry(distance, angle)) return;
        // With a start of 2 inches, 3 at the last change and 4.5 now, the relative scale is 1.5
        // and the absolute 2.25, a pinch out.
        const double relative = distance / lastDistance;
        const double absolute = startDistance != 0 ? distance / startDistance : 1.0;
        lastDistance = distance;
        // A relative scale of exactly 1, as when both fingers slide in parallel, queues nothing.
        if (relative > 1) {
            QueueScaled(kGesturePinchOut, relative, absolute);
        } else if (relative < 1) {
            QueueScaled(kGesturePinchIn, relative, absolute);
        }
    }

private:
    bool Moved() const {
        for (int id : touch) {
            const TouchHistory* h = FindHistory(id);
            // Back(1) needs two samples, so a touch with fewer counts as not moved.
            if (h == nullptr || h->Available() < 2) continue;
            if (h->Back(0).x != h->Back(1).x || h->Back(0).y != h->Back(1).y) return true;
        }
        return false;
    }

    void QueueScaled(int32_t eventKind, double relative, double absolute) {
        // The centre follows the fingers from event to event, though the target instances do not
        // change.
        Midpoint(center[0], center[1]);
        const int32_t map = BaseMap("midpoint");
        AddReal(map, "relativescale", relative);
        AddReal(map, "absolutescale", absolute);
        Queue(eventKind, map, instances);
    }

    double startDistance = 0;
    double lastDistance = 0;
};

// Reports the turning of the line between two touches. Angles grow from straight down towards the
// right, so a positive change is counter-clockwise on screen.
class CGestureRotate final : public TwoTouchGesture {
public:
    CGestureRotate(int64_t now, int first, int second) : TwoTouchGesture(kRotate, now, first, second) {}

    void Process(int64_t now) override {
        if (state == 0) {
            Start({kGestureRotateStart, kGestureRotating, kGestureRotateEnd});
            double distance = 0;
            Geometry(distance, lastAngle);
            startAngle = lastAngle;
            lastAngleForNoLength = lastAngle;
            QueueAngles(kGestureRotateStart, 0.0);
            state = 1;
            stateTime = now;
            return;
        }
        if (Ended()) {
            QueueAngles(kGestureRotateEnd, 0.0);
            state = -1;
            return;
        }
        double distance = 0, angle = 0;
        // Coincident touches have no direction: the last one is kept.
        lastAngleForNoLength = lastAngle;
        // An exactly unchanged direction queues nothing, so fingers held still are silent.
        if (!Geometry(distance, angle) || angle == lastAngle) return;
        const double change = WrapAngle(angle - lastAngle);
        // The total is not wrapped, so two full turns read as 720 degrees.
        total += change;
        lastAngle = angle;
        QueueAngles(kGestureRotating, change);
    }

private:
    void QueueAngles(int32_t eventKind, double change) {
        // Angles are kept in radians and leave in degrees: a change of pi/6 is written as 30. The
        // end event has a relative angle of 0 but keeps the total reached.
        const int32_t map = BaseMap("pivot");
        AddReal(map, "relativeangle", change * 180.0 / kPi);
        AddReal(map, "absoluteangle", total * 180.0 / kPi);
        Queue(eventKind, map, instances);
    }

    double startAngle = 0;
    double lastAngle = 0;
    double total = 0;
};

// ---------------------------------------------------------------- pair detection

// Whether a two-touch gesture uses exactly one of the two histories, or one of the wanted kind both.
bool PairBlocked(int a, int b, int32_t bothKind) {
    // Keeps a touch from belonging to two different pairs, while letting a pinch and a rotation
    // share the same pair. With a pinch on touches 1 and 2, the pairs 1-3 and 2-3 are blocked, but
    // a rotation on 1-2 may still start.
    for (const auto& g : g_gestures) {
        if (g->TouchCount() != 2) continue;
        const bool usesA = g->UsesTouch(a), usesB = g->UsesTouch(b);
        if (usesA != usesB) return true;
        if (usesA && usesB && g->kind == bothKind) return true;
    }
    return false;
}

template <typename Visit>
void ForEachPair(Visit visit) {
    // Visits each pair of unfinished touches once: three touches give 1-2, 1-3 and 2-3. The
    // visitor may add gestures but must not change g_histories, whose elements it is given by
    // reference.
    for (size_t i = 0; i < g_histories.size(); ++i) {
        if (g_histories[i]->finished) continue;
        for (size_t j = i + 1; j < g_histories.size(); ++j) {
            if (g_histories[j]->finished) continue;
            visit(*g_histories[i], *g_histories[j]);
        }
    }
}

void Gesture_DetectPinch(int64_t now) {
    ForEachPair([now](const TouchHistory& t1, const TouchHistory& t2) {
        if (t1.count == 0 || t2.count == 0 || PairBlocked(t1.id, t2.id, kPinch)) return;
        // The movement of each touch since it was pressed, not just in this pass.
        const double m1x = t1.Latest().xi - t1.first.xi, m1y = t1.Latest().yi - t1.first.yi;
        const double m2x = t2.Latest().xi - t2.first.xi, m2y = t2.Latest().yi - t2.first.yi;
        const double l1 = std::sqrt(m1x * m1x + m1y * m1y), l2 = std::sqrt(m2x * m2x + m2y * m2y);
        // One finger moving far enough is sufficient; the other may rest.
        if (!(l1 > g_settings.pinchDistance || l2 > g_settings.pinchDistance)) return;
        double ux = t2.Latest().xi - t1.Latest().xi, uy = t2.Latest().yi - t1.Latest().yi;
        const double ul = std::sqrt(ux * ux + uy * uy);
        if (!(ul > 0)) return;
        ux /= ul;
        uy /= ul;
        // Limits are compared as cosines: with a setting of 45 degrees, a unit direction whose dot
        // product with the line between the touches exceeds 0.707 is within 45 degrees of it.
        const double towards = std::cos(Radians(g_settings.pinchAngleTowards));
        const double away = std::cos(Radians(g_settings.pinchAngleAway));
        const double opposite = std::cos(Radians(45.0));
        // Below a thousandth of an inch a touch counts as resting, which also avoids dividing by a
        // tiny length.
        const bool moved1 = l1 >= 0.001, moved2 = l2 >= 0.001;
        const double d1x = moved1 ? m1x / l1 : 0, d1y = moved1 ? m1y / l1 : 0;
        const double d2x = moved2 ? m2x / l2 : 0, d2y = moved2 ? m2y / l2 : 0;
        const double dot1 = ux * d1x + uy * d1y;
        const double dot2 = ux * d2x + uy * d2y;
        const bool towards1 = moved1 && dot1 > towards, away1 = moved1 && dot1 < -away;
        // The line points from touch 1 to touch 2, so for touch 2 "towards" is the opposite
        // direction and its dot product is negated.
        const bool towards2 = moved2 && -dot2 > towards, away2 = moved2 && -dot2 < -away;
        bool pinch = false;
        if (moved1 && !moved2) {
            pinch = towards1 || away1;
        } else if (moved2 && !moved1) {
            pinch = towards2 || away2;
        } else if (moved1 && moved2) {
            // Two moving fingers must head more than 135 degrees apart, and at least one must
            // follow the line between them. With touch 2 to the right, touch 1 going left and
            // touch 2 going right have a product of -1 and both move away: a pinch.
            pinch = (d1x * d2x + d1y * d2y) < -opposite && (towards1 || away1 || towards2 || away2);
        }
        if (pinch) AddGesture(std::make_unique<CGesturePinch>(now, t1.id, t2.id));
    });
}

void Gesture_DetectRotate(int64_t now) {
    ForEachPair([now](const TouchHistory& t1, const TouchHistory& t2) {
        if (t1.count == 0 || t2.count == 0 || PairBlocked(t1.id, t2.id, kRotate)) return;
        // Start of the time window over which the turn is measured.
        const int64_t oldest = now - g_settings.rotateTime;
        int k1 = 0, k2 = 0;
        // Reads k1 and k2 by reference, so each call uses the samples the walk below has reached.
        auto direction = [&](double& angle) {
            const TouchSample& a = t1.Back(k1);
            const TouchSample& b = t2.Back(k2);
            return Direction(b.xi - a.xi, b.yi - a.yi, angle);
        };
        double previous = 0;
        bool hasPrevious = direction(previous);
        double accumulated = 0;
        bool reachedOld = false;
        // Walks both histories back from the latest samples, adding up the small turns between
        // steps. Small steps keep WrapAngle unambiguous where a single comparison of the ends
        // might not.
        for (;;) {
            const int64_t time1 = t1.Back(k1).time, time2 = t2.Back(k2).time;
            if (!(time1 > oldest || time2 > oldest)) {
                // Both touches have been followed back through the whole window; only this exit
                // allows a rotation.
                reachedOld = true;
                break;
            }
            // Steps back whichever sample is newer, or both when equal, so that positions compared
            // belong to about the same moment: at times 900 and 880 only touch 1 steps.
            if (time1 >= time2) ++k1;
            if (time2 >= time1) ++k2;
            // The histories do not reach back far enough, as when a finger has just landed.
            if (k1 >= t1.Available() || k2 >= t2.Available()) break;
            double angle = 0;
            // Touches at the same point have no direction, so this step is skipped and the next
            // turn is measured from the last known one.
            if (!direction(angle)) continue;
            if (!hasPrevious) {
                previous = angle;
                hasPrevious = true;
                continue;
            }
            const double sum = accumulated + WrapAngle(angle - previous);
            // The turn changed direction within the window, so it is not one steady rotation and
            // the search is given up.
            if (accumulated != 0 && (sum > 0) != (accumulated > 0)) break;
            accumulated = sum;
            previous = angle;
        }
        // Walking back in time reverses the sign, but only the size matters here: steps of 5, 4
        // and 6 degrees make 15.
        if (reachedOld && std::fabs(accumulated) > Radians(g_settings.rotateAngle)) {
            AddGesture(std::make_unique<CGestureRotate>(now, t1.id, t2.id));
        }
    });
}

// -1 means not yet counted; 0 makes Gesture_Recognise return early.
int32_t g_objectCount = -1;  // objects with gesture events, counted once

// The loop holds a reference into g_events, so a handler must not cause events to be queued or
// cleared while it runs.
void Gesture_DispatchEvents() {
    for (QueuedEvent& event : g_events) {
        if (g_host.dispatch != nullptr) g_host.dispatch(event.kind, event.map, event.ids);
    }
}

// Runs at the start of the next pass rather than right after dispatch, so event maps stay readable
// until then.
void ClearEvents() {
    for (QueuedEvent& event : g_events) {
        // A handler may have destroyed the map itself, and a map made since may have its id.
        if (event.map >= 0) DsMap_DestroyIfIdentity(event.map, event.mapIdentity);
    }
    g_events.clear();
}

}  // namespace

void Gesture_SetEventHost(const GestureEventHost& host) {
    g_host = host;
    // Another host may have other objects, so they are counted again at the next pass.
    g_objectCount = -1;
}

GestureSettings& Gesture_Settings() {
    return g_settings;
}

int32_t Gesture_EventSubtype(int32_t kind, bool global) {
    // Kinds outside the known range give -1.
    if (kind < 0 || kind > kGestureRotateEnd) return -1;
    return global ? kGestureGlobalBase + kind : kind;
}

double Gesture_DistanceInches(double dx, double dy) {
    double ppiX = 96, ppiY = 96;
    PixelsPerInch(ppiX, ppiY);
    const double x = dx / ppiX, y = dy / ppiY;
    return std::sqrt(x * x + y * y);
}

void Gesture_Recognise() {
    if (!Input_GameFormat2()) return;
    // Counted on the first pass that needs it, because the count is then reused until the host
    // changes or shutdown.
    if (g_objectCount < 0) g_objectCount = g_host.objectsWithGestureEvents != nullptr ? g_host.objectsWithGestureEvents() : 0;
    if (g_objectCount == 0) return;
    ClearEvents();
    // One clock reading serves the whole pass, so samples and timers agree exactly.
    const int64_t now = Platform_TimeMicros();
    // Must come before processing: two-touch gestures read their positions and the end of a touch
    // from the histories.
    TouchHistory_Update(now);
    std::vector<CGesture*> finished;
    // Indexed: gestures created while processing join the list and are processed in this pass.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        CGesture* gesture = g_gestures[i].get();
        gesture->Process(now);
        gesture->updateTime = now;
        // Only noted here; the list is being walked by index, and erasing would shift the gestures
        // still to be processed.
        if (gesture->state == -1) finished.push_back(gesture);
    }
    Gesture_DispatchEvents();
    std::erase_if(g_gestures, [&finished](const std::unique_ptr<CGesture>& g) {
        return std::find(finished.begin(), finished.end(), g.get()) != finished.end();
    });
    // After the erase, so a device whose gesture just ended while still held gets a new one at
    // once.
    for (int device = 0; device < kInputDevices; ++device) {
        if (!Held(device)) continue;
        bool used = false;
        for (const auto& g : g_gestures) used = used || g->UsesDevice(device);
        if (used) continue;
        const int x = Input_GetDeviceRawX(device), y = Input_GetDeviceRawY(device);
        AddGesture(std::make_unique<CGestureUnknown>(now, device, x, y));
    }
    // Detection comes last, so a new pinch or rotation queues its start event in the next pass.
    // Both may begin on the same pair in one pass.
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}

// Ends gestures without queueing end events; the host and the settings are kept.
void Gesture_Shutdown() {
    ClearEvents();
    g_gestures.clear();
    g_histories.clear();
    g_objectCount = -1;
}

// Includes undecided presses and taps waiting for a second press, so it can be above zero with
// nothing held.
int Gesture_ActiveCount() {
    return static_cast<int>(g_gestures.size());
}
