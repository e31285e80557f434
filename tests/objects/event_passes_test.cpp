#include "objects/event_passes.h"

#include <gtest/gtest.h>

#include "objects/room_world_services.h"
#include "objects_test_support.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"
#include "rooms/room_world.h"

namespace {

class EventPassesTest : public ObjectListsFixture {
public:
    CInstance* MakeFromHandler(int32_t object) { return Make(object); }

protected:
    int32_t Count(int32_t code) const {
        int32_t n = 0;
        for (const HandlerRun& run : s_runs) n += run.code == code ? 1 : 0;
        return n;
    }

    // A layer holding visible instances of objects 1, 2, 1, 0, 1, 2, 1, in the room's world.
    CRoomLayer* CrowdLayer() {
        Room_SetWorld(Objects_RoomWorld());
        CRoomLayer* layer = Layer_Create(room, 0, "Crowd");
        for (int32_t object : {1, 2, 1, 0, 1, 2, 1}) {
            CInstance* instance = Make(object);
            instance->flags |= INSTANCE_FLAG_VISIBLE;
            room->RemoveInstanceFromLayer(instance);  // off any layer the room gave it
            Layer_AddInstanceElement(room, layer, instance);
        }
        return layer;
    }

    // The codes a walk in the layer's order runs when object 0's handler (changer) gives object 1
    // its handler (given): object 1's instances run it only after the changer ran.
    static std::vector<int32_t> ExpectedAfterGift(const CRoomLayer* layer, int32_t changer, int32_t given,
                                                  int32_t other) {
        std::vector<int32_t> expected;
        bool gave = false;
        for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
            const int32_t object = static_cast<LayerElementInstance*>(e)->instance->objectIndex;
            if (object == 0) {
                expected.push_back(changer);
                gave = true;
            } else if (object == 2) {
                expected.push_back(other);
            } else if (gave) {
                expected.push_back(given);
            }
        }
        return expected;
    }
};

TEST_F(EventPassesTest, StepPassesSkipNewAndDeadInstances) {
    Define(2);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_NORMAL, 30);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_BEGIN, 31);
    SetParent(1, 0);  // inherits both
    Build();
    CInstance* a = Make(0);
    CInstance* b = Make(1);
    CInstance* dead = Make(0);
    dead->flags |= INSTANCE_FLAG_DESTROYED;
    // A Step handler that creates an instance: the new one is not stepped in this pass.
    static ObjectsFixture* fixture;
    static CInstance* created;
    fixture = this;
    created = nullptr;
    s_onRun = [](CEvent* event, CInstance*, CInstance*) {
        if (event->codeIndex == 30 && created == nullptr) created = static_cast<EventPassesTest*>(fixture)->MakeFromHandler(0);
    };
    HandleStep(EVENT_STEP_NORMAL);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Count(30), 2);
    EXPECT_EQ(Count(31), 0);
    s_runs.clear();
    HandleStep(EVENT_STEP_NORMAL);
    EXPECT_EQ(Count(30), 3);  // the new one from the next pass on
    s_runs.clear();
    HandleStep(EVENT_STEP_BEGIN);
    EXPECT_EQ(Count(31), 3);
    (void)a;
    (void)b;
}

TEST_F(EventPassesTest, AlarmsCountDownOnlyForObjectsWithTheHandler) {
    Define(2);
    Def(0)->AddEvent(EVENT_ALARM, 3, 23);
    Build();
    CInstance* a = Make(0);
    CInstance* zero = Make(0);
    CInstance* off = Make(0);
    CInstance* other = Make(1);  // no handler: its alarm stays
    a->alarms[3] = 2;
    zero->alarms[3] = 0;
    other->alarms[3] = 2;
    HandleAlarm();
    EXPECT_EQ(a->alarms[3], 1);
    EXPECT_EQ(zero->alarms[3], -1);  // counted past 0 without firing
    EXPECT_EQ(off->alarms[3], -1);
    EXPECT_EQ(other->alarms[3], 2);
    EXPECT_TRUE(s_runs.empty());
    HandleAlarm();
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].self, a);
    EXPECT_EQ(a->alarms[3], 0);
    HandleAlarm();
    EXPECT_EQ(s_runs.size(), 1u);
}

TEST_F(EventPassesTest, OutsideRoomFiresOncePerExitAndBoundaryEveryStep) {
    Define(1);
    Def(0)->AddEvent(EVENT_OTHER, EVENT_OTHER_OUTSIDE, 70);
    Def(0)->AddEvent(EVENT_OTHER, EVENT_OTHER_BOUNDARY, 71);
    Build();
    room->width = 100;
    room->height = 50;
    CInstance* edge = Make(0, 100, 10);  // exactly on the right edge: inside, not crossing
    CInstance* mover = Make(0, 101, 10);
    HandleOther();
    HandleOther();
    EXPECT_EQ(Count(70), 1);
    EXPECT_EQ(Count(71), 2);
    for (const HandlerRun& run : s_runs) EXPECT_EQ(run.self, mover);
    s_runs.clear();
    mover->x = 50;  // back inside, then out again
    HandleOther();
    mover->y = -1;
    HandleOther();
    EXPECT_EQ(Count(70), 1);
    (void)edge;
}

TEST_F(EventPassesTest, OutsideAndBoundaryOfAView) {
    Define(1);
    Def(0)->AddEvent(EVENT_OTHER, 40 + 1, 41);
    Build();
    room->viewsEnabled = true;
    room->views[1].enabled = true;
    room->views[1].viewX = 10;
    room->views[1].viewY = 10;
    room->views[1].viewWidth = 100;
    room->views[1].viewHeight = 100;
    CInstance* inside = Make(0, 50, 50);
    CInstance* outside = Make(0, 200, 50);
    CInstance* onEdge = Make(0, 110, 110);
    (void)inside;
    (void)onEdge;
    // Older data: the view rectangle of the room record; the edge itself counts as inside.
    Room_SetGameFormat2(false);
    HandleOther();
    ASSERT_EQ(Count(41), 1);
    EXPECT_EQ(s_runs[0].self, outside);
    // Rotated by 90 degrees about its centre the square view covers the same area.
    s_runs.clear();
    room->views[1].angle = 90.0f;
    HandleOther();
    ASSERT_EQ(Count(41), 1);
    EXPECT_EQ(s_runs[0].self, outside);
    // Newer data takes the rectangle from the view's camera; without one it is empty.
    s_runs.clear();
    Room_SetGameFormat2(true);
    HandleOther();
    EXPECT_EQ(Count(41), 3);
}

// The boundary events of a view (Other 50 + n) need a box, which needs a sprite or mask; the rule
// itself on a square view 0..100: touching but not strictly inside fires; rotated by 45 degrees the
// view is a diamond, and a box near the rectangle's corner lies beyond one of its edges.
TEST(ViewBoundary, BoxesStraddlingTheEdgeOfAPlainOrRotatedView) {
    RoomView view;
    view.enabled = true;
    view.viewX = 0;
    view.viewY = 0;
    view.viewWidth = 100;
    view.viewHeight = 100;
    struct Case {
        const char* name;
        float angle;
        float l, t, r, b;
        bool fires;
    };
    const Case cases[] = {
        {"strictly inside", 0, 10, 10, 20, 20, false},
        {"touching the left edge", 0, 0, 10, 5, 20, true},
        {"across the bottom edge", 0, 40, 95, 50, 105, true},
        {"outside", 0, 200, 10, 210, 20, false},
        {"covering the whole view", 0, -10, -10, 110, 110, true},
        {"rotated: in the corner beyond an edge", 45, 0, 0, 4, 4, false},
        {"rotated: across the diamond's edge", 45, 10, 10, 20, 20, true},
        {"rotated: wholly inside the diamond", 45, 45, 45, 55, 55, false},
    };
    Room_SetGameFormat2(false);  // older data: the view's own rectangle and angle
    for (const Case& c : cases) {
        view.angle = c.angle;
        EXPECT_EQ(View_BoxOnBoundary(view, c.l, c.t, c.r, c.b), c.fires) << c.name;
    }
    view.enabled = false;
    EXPECT_FALSE(View_BoxOnBoundary(view, 0, 10, 5, 20));
    Room_SetGameFormat2(true);
}

TEST_F(EventPassesTest, AnimationWrapsAndFiresAnimationEnd) {
    Define(1);
    Def(0)->AddEvent(EVENT_OTHER, EVENT_OTHER_ANIMATION_END, 77);
    Build();
    CInstance* a = Make(0);
    // Without a sprite the image count is 0: a non-negative index ends the animation every step.
    a->imageIndex = 0;
    a->imageSpeed = 1.5f;
    Instance_AdvanceAnimation(a);
    EXPECT_FLOAT_EQ(a->imageIndex, 1.5f);
    EXPECT_EQ(Count(77), 1);
    a->imageSpeed = -3.0f;
    Instance_AdvanceAnimation(a);
    EXPECT_FLOAT_EQ(a->imageIndex, -1.5f);
    EXPECT_EQ(Count(77), 2);  // below 0 with a count of 0: wraps by 0 and fires
}

// A draw event pass walks the layers' instances and runs the event of each whose object has it. A
// crowd's walk asks about hundreds of instances of a few objects; what an event changes on the way
// (another object's handlers) holds for every instance after it in the same walk, and the next
// walk, of another event, asks afresh.
TEST_F(EventPassesTest, ADrawWalkSeesHandlersAnEarlierEventOfTheWalkGave) {
    constexpr int32_t kDraw = 8, kGui = 64, kGuiEnd = 75;
    Define(3);
    Def(0)->AddEvent(kDraw, kGui, 40);  // gives object 1 a GUI handler
    Def(2)->AddEvent(kDraw, kGui, 42);
    Def(2)->AddEvent(kDraw, kGuiEnd, 52);
    Build();
    CRoomLayer* layer = CrowdLayer();
    s_onRun = [](CEvent* event, CInstance*, CInstance*) {
        if (event->codeIndex == 40) Object_Lookup(1)->AddEvent(8, 64, 41);
    };
    DrawEvent_Pass(ViewBounds{0, 0, 64, 64}, kDraw, kGui);
    // The walk's order is the layer's; object 1's instances after the changer run the new handler.
    ASSERT_EQ(layer->elementCount, 7);
    EXPECT_EQ(Codes(), ExpectedAfterGift(layer, 40, 41, 42));
    EXPECT_EQ(Count(41), 2);
    s_runs.clear();
    DrawEvent_Pass(ViewBounds{0, 0, 64, 64}, kDraw, kGuiEnd);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{52, 52}));
    s_runs.clear();
    DrawEvent_Pass(ViewBounds{0, 0, 64, 64}, kDraw, kGui);
    EXPECT_EQ(Count(41), 4);
    Room_FreeLayers(room);
    Room_SetWorld(RoomWorld{});
}

// The layers' Draw walk keeps each object's answer the same way: a Draw handler that gives another
// object a Draw handler is seen by that object's instances after it in the walk, and again on the
// next walk.
TEST_F(EventPassesTest, TheLayersDrawWalkSeesHandlersAnEarlierDrawEventGave) {
    constexpr int32_t kDraw = 8, kDrawNormal = 0;
    Define(3);
    Def(0)->AddEvent(kDraw, kDrawNormal, 60);  // gives object 1 a Draw handler
    Def(2)->AddEvent(kDraw, kDrawNormal, 62);
    Build();
    CRoomLayer* layer = CrowdLayer();
    s_onRun = [](CEvent* event, CInstance*, CInstance*) {
        if (event->codeIndex == 60) Object_Lookup(1)->AddEvent(8, 0, 61);
    };
    Layers_Draw(ViewBounds{0, 0, 64, 64});
    EXPECT_EQ(Codes(), ExpectedAfterGift(layer, 60, 61, 62));
    s_runs.clear();
    Layers_Draw(ViewBounds{0, 0, 64, 64});
    EXPECT_EQ(Count(61), 4);
    EXPECT_EQ(Count(62), 2);
    Room_FreeLayers(room);
    Room_SetWorld(RoomWorld{});
}

}  // namespace
