// Touch gestures on the fake clock, through the window's mouse and touch events, with a recording
// event host in place of the objects layer; and the virtual keys' hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "core/runtime/script_string.h"
#include "input/gestures.h"
#include "input/virtual_keys.h"
#include "input_fixture.h"
#include "platform/os/os_clock.h"

namespace {

// One event as the recording host received it. value is -1 when the event's map has none of the
// listed keys.
struct Delivered {
    int32_t kind;
    double value;  // tapcount, isflick, relativescale or relativeangle when the map has it
    std::vector<int32_t> ids;
};

// The host's lambdas capture nothing and reach the running test through these globals. g_delivered
// points to the fixture's vector between SetUp and TearDown and is null outside them.
std::vector<Delivered>* g_delivered = nullptr;
int32_t g_objects = 1;

// Returns the fallback when the map or the key is missing or the value is not a real, so a caller
// can chain lookups.
double MapReal(int32_t map, const char* key, double fallback) {
    CDS_Map* m = DsMap_Find(map);
    if (m == nullptr) return fallback;
    RValue k;
    RValue_FromText(k, key);
    MapEntry* entry = m->Find(k);
    // The key was made only for this lookup and is released at once; the entry belongs to the map
    // and stays usable below.
    RValue_ReleaseIfCounted(k);
    return entry != nullptr && RValue_Kind(entry->value) == VALUE_REAL ? entry->value.real : fallback;
}

GestureEventHost RecordingHost() {
    GestureEventHost host;
    host.objectsWithGestureEvents = [] { return g_objects; };
    // One instance (id 7) covers the window's left half.
    host.collectInstances = [](int32_t, float x, float, std::vector<int32_t>& ids) {
        // The list may already hold ids when it arrives, so 7 is added only if it is not there
        // yet.
        if (x < 320 && std::find(ids.begin(), ids.end(), 7) == ids.end()) ids.push_back(7);
    };
    host.dispatch = [](int32_t kind, int32_t map, const std::vector<int32_t>& ids) {
        double value = -1;
        for (const char* key : {"tapcount", "isflick", "relativescale", "relativeangle"}) {
            // Each lookup passes the value so far as its fallback, so a missing key leaves it
            // unchanged. If a map held several of these keys, the last one in the list would win.
            value = MapReal(map, key, value);
        }
        g_delivered->push_back({kind, value, ids});
    };
    return host;
}

class GestureTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        m_previousClock = Platform_SetClockSource(&clock);
        // The timer is started after the fake clock is in place, so that its start time comes from
        // the fake and not from real time.
        Platform_TimerInit();
        g_delivered = &delivered;
        g_objects = 1;
        // The settings are shared by all tests, so each one starts again from the defaults.
        Gesture_Settings() = GestureSettings{};
        Gesture_SetEventHost(RecordingHost());
    }
    void TearDown() override {
        // Gestures stop and the recording host is removed before g_delivered becomes null, since
        // its dispatch writes through that pointer without a check.
        Gesture_Shutdown();
        Gesture_SetEventHost(GestureEventHost{});
        g_delivered = nullptr;
        Platform_SetClockSource(m_previousClock);
        InputTest::TearDown();
    }

    // One frame of 1/60 s: the latch, then the recognition pass.
    void Frame() {
        // The clock counts microseconds. It moves before the latch, so the input of this frame is
        // seen at the new time.
        clock.Advance(16667);
        Step();
        Gesture_Recognise();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // The pointer is moved first, so that the button goes down with the mouse already at the
    // point.
    void Press(int x, int y) {
        MoveTo(x, y);
        Mouse(WindowEventKind::MouseDown, 1, x, y);
    }
    void Release(int x, int y) { Mouse(WindowEventKind::MouseUp, 1, x, y); }
    void MoveTo(int x, int y) {
        WindowEvent move;
        move.kind = WindowEventKind::MouseMove;
        move.x = x;
        move.y = y;
        Send(move);
    }
    std::vector<int32_t> Kinds() const {
        std::vector<int32_t> kinds;
        for (const Delivered& d : delivered) kinds.push_back(d.kind);
        return kinds;
    }

    FakeClock clock{1000000};
    std::vector<Delivered> delivered;

private:
    ClockSource* m_previousClock = nullptr;
};

TEST_F(GestureTest, QuickPressIsOneTapAndTwoAreADoubleTap) {
    Press(100, 100);
    Frame();
    Release(100, 100);
    Frame();
    ASSERT_EQ(Kinds(), (std::vector<int32_t>{kGestureTap}));
    EXPECT_EQ(delivered[0].value, 1);
    EXPECT_EQ(delivered[0].ids, (std::vector<int32_t>{7}));

    // One pixel away from the first tap still counts as the same place. The second release
    // delivers a tap with a tapcount of 2 and then the double tap.
    Press(101, 100);
    Frame();
    Release(101, 100);
    Frame();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{kGestureTap, kGestureTap, kGestureDoubleTap}));
    EXPECT_EQ(delivered[1].value, 2);
    Frames(10);
    EXPECT_EQ(Gesture_ActiveCount(), 0) << "the tap ends after the double-tap time";

    // A tap away from every instance still fires, to nobody under the point.
    delivered.clear();
    // x = 500 lies outside the left half, which ends at 320, so the host adds no id.
    Press(500, 100);
    Frame();
    Release(500, 100);
    Frame();
    ASSERT_EQ(Kinds(), (std::vector<int32_t>{kGestureTap}));
    EXPECT_TRUE(delivered[0].ids.empty());
}

TEST_F(GestureTest, HeldStillBecomesADragAndAFastReleaseFlicks) {
    Press(100, 100);
    // The first frame latches the press and the other ten last 0.1667 s, just over the limit; nine
    // would last 0.15 s and not reach it.
    Frames(11);  // over 0.16 s held still
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{kGestureDragStart}));
    Frames(3);
    EXPECT_EQ(Kinds().size(), 1u) << "no dragging until the position changes";
    MoveTo(130, 100);  // 30 pixels in the last 1/60 s: 18.75 inches a second at 96 per inch
    Frame();
    Release(130, 100);
    Frame();
    // The drag end is delivered before the flick, and its isflick, checked below, already tells
    // that a flick follows.
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{kGestureDragStart, kGestureDragging, kGestureDragEnd, kGestureFlick}));
    EXPECT_EQ(delivered[2].value, 1) << "isflick";

    // A slow drag ends without a flick.
    delivered.clear();
    // Idle frames let the first gesture run out, so that the next press starts a new one.
    Frames(10);
    Press(100, 100);
    Frames(11);
    // One pixel in 1/60 s is 60 pixels a second, 0.625 inches at 96 per inch, and the two still
    // frames after it slow the movement further before the release.
    MoveTo(101, 100);
    Frame();
    Frames(2);
    Release(101, 100);
    Frame();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{kGestureDragStart, kGestureDragging, kGestureDragEnd}));
    EXPECT_EQ(delivered.back().value, 0);
}

TEST_F(GestureTest, TwoTouchesMovingApartPinchOut) {
    Touch(WindowEventKind::TouchDown, 1, 300, 50);  // record 0 is the mouse's; these are devices 1, 2
    Touch(WindowEventKind::TouchDown, 2, 100, 100);
    Touch(WindowEventKind::TouchDown, 3, 200, 100);
    Frame();
    for (int i = 1; i <= 6; ++i) {
        // Each step moves both touches 5 pixels outwards, so their distance grows from 100 to 160
        // pixels. The first step already gives 110 / 100 = 1.1, and at no step may a pinch in be
        // reported.
        Touch(WindowEventKind::TouchMove, 2, 100 - 5 * i, 100);
        Touch(WindowEventKind::TouchMove, 3, 200 + 5 * i, 100);
        Frame();
    }
    std::vector<int32_t> kinds = Kinds();
    ASSERT_NE(std::find(kinds.begin(), kinds.end(), kGesturePinchStart), kinds.end());
    bool sawOut = false;
    for (const Delivered& d : delivered) {
        if (d.kind == kGesturePinchOut) {
            sawOut = true;
            EXPECT_GT(d.value, 1.0);
        }
        EXPECT_NE(d.kind, kGesturePinchIn);
    }
    EXPECT_TRUE(sawOut);
    Touch(WindowEventKind::TouchUp, 3, 230, 100);
    // The pinch must end when one of its two touches is lifted, although the other is still down.
    Frames(2);
    kinds = Kinds();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kGesturePinchEnd), kinds.end());
}

TEST_F(GestureTest, RotationThroughTheWrapIsASmallChange) {
    // Touch 2 circles touch 1, passing straight below it, where the direction wraps from 2 pi to 0.
    Touch(WindowEventKind::TouchDown, 1, 300, 50);
    Touch(WindowEventKind::TouchDown, 2, 200, 200);
    const double r = 80;
    auto place = [&](double angle) {
        // angle 0: straight below; pi/2: to the right.
        return std::pair<int, int>(200 + int(std::lround(r * std::sin(angle))), 200 + int(std::lround(r * std::cos(angle))));
    };
    // 24 steps of 0.05 take the angle from -0.6 to 0.6 radians and pass straight below at step 12.
    // The distance stays at about 80 pixels, so the movement is a turn and not a pinch.
    const double start = -0.6;
    auto [x0, y0] = place(start);
    Touch(WindowEventKind::TouchDown, 3, x0, y0);
    Frame();
    for (int i = 1; i <= 24; ++i) {
        auto [x, y] = place(start + 0.05 * i);
        Touch(WindowEventKind::TouchMove, 3, x, y);
        Frame();
    }
    std::vector<int32_t> kinds = Kinds();
    ASSERT_NE(std::find(kinds.begin(), kinds.end(), kGestureRotateStart), kinds.end());
    for (const Delivered& d : delivered) {
        // A step of 0.05 radians is about 2.9 degrees. The limit of 10 leaves room for rounding to
        // whole pixels, yet a difference taken across the wrap without correction would be far
        // over it.
        if (d.kind == kGestureRotating) EXPECT_LT(std::fabs(d.value), 10.0) << "degrees, never a jump of 360";
    }
}

TEST_F(GestureTest, NoGestureWithoutGestureEventsOrInTheOlderFormat) {
    g_objects = 0;
    // Setting the host again after each change of g_objects keeps the test valid whether the count
    // is read at that moment or later.
    Gesture_SetEventHost(RecordingHost());
    Press(100, 100);
    Frames(3);
    EXPECT_EQ(Gesture_ActiveCount(), 0);
    Release(100, 100);
    Frame();
    EXPECT_TRUE(delivered.empty());

    g_objects = 1;
    Gesture_SetEventHost(RecordingHost());
    Input_SetHeader(false, ~0ull);
    Press(100, 100);
    Frames(3);
    EXPECT_EQ(Gesture_ActiveCount(), 0);
    // The header is shared state, so the newer format is put back for the tests that follow. A
    // failed EXPECT does not leave the test early, so this line is still reached.
    Input_SetHeader(true, ~0ull);
}

TEST_F(InputTest, VirtualKeysActAsKeysAndButtonsForTouches) {
    VirtualKey* key = VirtualKey_FindFree();
    ASSERT_NE(key, nullptr);
    *key = VirtualKey{kVirtualKeyInUse, key->index, 10, 10, 50, 50, 40, 40, {0, 0}, 'K', 0};
    // The first key had to be marked in use before this call, or the search could return the same
    // entry again. The assignment replaces the whole entry, which is why each key passes its own
    // index back in.
    VirtualKey* mouse = VirtualKey_FindFree();
    ASSERT_NE(mouse, nullptr);
    *mouse = VirtualKey{kVirtualKeyInUse, mouse->index, 100, 10, 150, 50, 50, 40, {0, 0}, 0, 1};
    // Entry 40 is taken straight from the table, because a search for a free entry would not reach
    // it here.
    VirtualKey* late = &VirtualKey_Table()[40];
    *late = VirtualKey{kVirtualKeyInUse, 40, 200, 10, 250, 50, 50, 40, {0, 0}, 'L', 0};

    Touch(WindowEventKind::TouchDown, 1, 5, 5);  // record 0, outside every key
    Touch(WindowEventKind::TouchDown, 2, 20, 20);
    Touch(WindowEventKind::TouchDown, 3, 120, 20);
    Touch(WindowEventKind::TouchDown, 4, 220, 20);
    Step();
    // A new touch shows as pressed for one step and not yet as down; the next step turns this
    // round. Release likewise lasts a single step.
    EXPECT_TRUE(Keyboard_IsKeyPressed('K'));
    EXPECT_FALSE(Keyboard_IsKeyDown('K'));
    EXPECT_TRUE(Mouse_IsButtonPressed(1, 0));
    EXPECT_FALSE(Keyboard_IsKeyPressed('L')) << "records from 32 on never register";
    Step();
    EXPECT_TRUE(Keyboard_IsKeyDown('K'));
    EXPECT_FALSE(Keyboard_IsKeyPressed('K'));
    Touch(WindowEventKind::TouchUp, 2, 20, 20);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyReleased('K'));
    Step();
    EXPECT_FALSE(Keyboard_IsKeyReleased('K'));

    // Through the window-to-GUI matrix: a GUI at half the window's scale.
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Display_SetWindowToGuiMatrix(half);
    // The window point 60, 60 lies outside K, which ends at 50, so K can only be pressed if the
    // matrix is applied: 60 * 0.5 = 30.
    Touch(WindowEventKind::TouchDown, 5, 60, 60);  // GUI 30, 30: inside K
    Step();
    EXPECT_TRUE(Keyboard_IsKeyPressed('K'));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The matrix outlives the test, so the identity is put back.
    Display_SetWindowToGuiMatrix(identity);

    // Clearing the room state resets the flags of the table entries in place, so key still points
    // to a valid entry that is now free.
    IO_ClearRoomState();
    EXPECT_EQ(key->flags, 0);
    EXPECT_FALSE(VirtualKey_AnyShown());
}

}  // namespace
