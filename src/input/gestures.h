// Touch gestures recognised from the button-1 state and position of the ten pointing devices: tap
// (with a tap count), double tap, drag with its end and flick, pinch in and out, and rotate. Each
// recognised step becomes a gesture event (event type 13, subtype = kind) for the instances under the
// touch and a global gesture event (subtype 64 + kind) for every instance whose object has it, with a
// data map read through event_data.
//
// Recognition (Gesture_Recognise) runs at the start of the mouse event pass, once per step, only for
// games of the newer format with at least one object that has a gesture event. Distances are inches
// of the screen (pixels over the display's pixels per inch, 96 when unknown), times microseconds of
// the engine clock. The objects layer installs what the events need of instances (GestureEventHost);
// the runner installs the window-to-room conversions (InputWindowHost, input_host.h). Main thread.
#pragma once

#include <cstdint>
#include <vector>

enum GestureEventKind : int32_t {
    kGestureTap = 0,
    kGestureDoubleTap = 1,
    kGestureDragStart = 2,
    kGestureDragging = 3,
    kGestureDragEnd = 4,
    kGestureFlick = 5,
    kGesturePinchStart = 6,
    kGesturePinchIn = 7,
    kGesturePinchOut = 8,
    kGesturePinchEnd = 9,
    kGestureRotateStart = 10,
    kGestureRotating = 11,
    kGestureRotateEnd = 12,
};
constexpr int32_t kGestureGlobalBase = 64;

struct GestureEventHost {
    // How many objects have any gesture event (the 13 instance and 13 global subtypes).
    int32_t (*objectsWithGestureEvents)() = nullptr;
    // Appends, once each, the ids of the live instances whose object has gesture event `subtype` and
    // whose shape contains the room point.
    void (*collectInstances)(int32_t subtype, float roomX, float roomY, std::vector<int32_t>& ids) = nullptr;
    // Delivers one event: event_data = map; the event (13, kind) on each listed instance that still
    // lives and existed before the delivery began; then the global subtype on every instance having
    // it; event_data back to -1.
    void (*dispatch)(int32_t kind, int32_t map, const std::vector<int32_t>& ids) = nullptr;
};
void Gesture_SetEventHost(const GestureEventHost& host);

struct GestureSettings {
    int64_t dragTime = 160000;  // microseconds
    double dragDistance = 0.1;  // inches
    double flickSpeed = 2.0;    // inches per second
    int64_t doubleTapTime = 100000;
    double doubleTapDistance = 0.1;
    double pinchDistance = 0.1;
    double pinchAngleTowards = 45;  // degrees
    double pinchAngleAway = 45;
    int64_t rotateTime = 160000;
    double rotateAngle = 5;  // degrees
    bool tapCount = true;
};
GestureSettings& Gesture_Settings();

// Kind 0..12 to its event subtype (global: 64 + kind); anything else -1.
int32_t Gesture_EventSubtype(int32_t kind, bool global);
// The per-step pass.
void Gesture_Recognise();
// Deletes every gesture, touch history and queued event (runner shutdown; also a new game).
void Gesture_Shutdown();
// Window pixels to inches.
double Gesture_DistanceInches(double dx, double dy);
// How many gestures are active (tests and statistics).
int Gesture_ActiveCount();
