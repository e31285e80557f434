#include "objects/event_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime/compiled_code.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "objects/pause_event.h"
#include "objects_test_support.h"

namespace {

std::vector<std::string> g_raised;
void CaptureError(const char* text) { g_raised.emplace_back(text); }

// A game's unhandled-exception handler that performs Clean Up and Step on an instance.
CInstance* g_reportingInstance = nullptr;
RValue& PerformWhileReporting(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    Instance_PerformEvent(g_reportingInstance, g_reportingInstance, EVENT_CLEANUP, 0);
    Instance_PerformEvent(g_reportingInstance, g_reportingInstance, EVENT_STEP, 0);
    return result;
}
struct ProcessLeft {};
void LeaveByThrowing(int) { throw ProcessLeft{}; }

class EventDispatchTest : public ObjectListsFixture {
protected:
    void SetUp() override {
        ObjectsFixture::SetUp();
        g_raised.clear();
        m_previousError = Error_SetHandler(&CaptureError);
    }
    void TearDown() override {
        Error_SetHandler(m_previousError);
        ObjectListsFixture::TearDown();
    }
    ScriptErrorHandler m_previousError = nullptr;
};

TEST_F(EventDispatchTest, HandlerRunsAsTheCurrentEventOfItsOwnerAndRestoresIt) {
    Define(2);
    Def(0)->AddEvent(EVENT_STEP, 0, 10);
    SetParent(1, 0);
    Link();
    CInstance* child = Make(1);
    CInstance* other = Make(0);
    CurrentEvent() = {7, 8, 9};
    static ErrorContext seen;
    s_onRun = [](CEvent*, CInstance*, CInstance*) { seen = Error_Context(); };
    Instance_PerformEvent(child, other, EVENT_STEP, 0);
    // Error texts see the same event through the error context.
    EXPECT_EQ(seen.objectIndex, 0);
    EXPECT_EQ(seen.eventType, EVENT_STEP);
    EXPECT_EQ(seen.eventSubtype, 0);
    ASSERT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(s_runs[0].code, 10);
    EXPECT_EQ(s_runs[0].self, child);
    EXPECT_EQ(s_runs[0].other, other);
    // The inherited handler runs with its defining object as the event object.
    EXPECT_EQ(s_runs[0].current.object, 0);
    EXPECT_EQ(s_runs[0].current.type, EVENT_STEP);
    EXPECT_EQ(CurrentEvent().object, 7);
    EXPECT_EQ(CurrentEvent().subtype, 9);
    EXPECT_EQ(Dispatch_Depth(), 0);
}

TEST_F(EventDispatchTest, MissingObjectHandlerOrRoomIsASilentNoOp) {
    Define(1);  // an object without events
    Link();
    CInstance* instance = Make(0);
    Instance_PerformEvent(instance, instance, EVENT_STEP, 0);
    PerformEvent(instance, instance, 55, EVENT_STEP, 0);
    Def(0)->AddEvent(EVENT_STEP, 0, 1);
    Room_SetCurrent(nullptr);
    Instance_PerformEvent(instance, instance, EVENT_STEP, 0);
    Room_SetCurrent(room);
    Instance_PerformEvent(nullptr, instance, EVENT_STEP, 0);
    EXPECT_TRUE(s_runs.empty());
    EXPECT_TRUE(g_raised.empty());
}

TEST_F(EventDispatchTest, NonInstanceSelfIsReported) {
    Define(1);
    Def(0)->AddEvent(EVENT_STEP, 0, 1);
    QPObjectBase* notInstance = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    PerformEvent(notInstance, notInstance, 0, EVENT_STEP, 0);
    ASSERT_FALSE(g_raised.empty());
    EXPECT_EQ(g_raised[0], "Attempt to dispatch event on non-instance object");
    QPObjectBase::FreeNow(notInstance, false);
}

TEST_F(EventDispatchTest, EventInheritedContinuesFromTheHandlersOwner) {
    // great (1) <- grand (2) <- parent (no handler) <- child
    Define(4);
    Def(0)->AddEvent(EVENT_STEP, 0, 100);  // great-grandparent
    Def(1)->AddEvent(EVENT_STEP, 0, 200);  // grandparent
    SetParent(1, 0);
    SetParent(2, 1);
    SetParent(3, 2);
    Link();
    CInstance* child = Make(3);
    // Each handler calls event_inherited, as generated code does.
    s_onRun = [](CEvent*, CInstance* self, CInstance* other) { Code_EventInherited(self, other); };
    Instance_PerformEvent(child, child, EVENT_STEP, 0);
    // The child inherits the grandparent's handler; inside it event_inherited goes to the
    // great-grandparent, whose event_inherited finds no parent and runs nothing.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{200, 100}));
    EXPECT_EQ(s_runs[1].current.object, 0);
    EXPECT_EQ(CurrentEvent().object, -1);

    // Outside any event the current object has no definition.
    s_onRun = nullptr;
    Code_EventInherited(child, child);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], "Attempt to dispatch event on non-instance object");
}

TEST_F(EventDispatchTest, PendingRoomChangeLetsOnlyPersistentCreationAndOtherEventsThrough) {
    Define(2);
    for (int32_t object : {0, 1}) {
        for (int32_t type : {EVENT_CREATE, EVENT_DESTROY, EVENT_ALARM, EVENT_STEP, EVENT_OTHER, EVENT_DRAW,
                             EVENT_PRECREATE, EVENT_CLEANUP}) {
            Def(object)->AddEvent(type, 0, object * 100 + type);
        }
    }
    Def(0)->flags |= OBJECT_FLAG_PERSISTENT;
    Link();
    CInstance* persistent = Make(0);
    CInstance* plain = Make(1);
    ASSERT_NE(persistent->flags & INSTANCE_FLAG_PERSISTENT, 0u);
    Run_RoomRequest() = 3;
    const int32_t types[] = {EVENT_CREATE, EVENT_DESTROY, EVENT_ALARM, EVENT_STEP,
                             EVENT_OTHER,  EVENT_DRAW,    EVENT_PRECREATE, EVENT_CLEANUP};
    for (int32_t type : types) {
        Instance_PerformEvent(persistent, persistent, type, 0);
        Instance_PerformEvent(plain, plain, type, 0);
    }
    EXPECT_EQ(Codes(), (std::vector<int32_t>{0, 1, 2, 7, 14, 12, 112}));

    // In a persistent room every instance still gets them.
    s_runs.clear();
    room->persistent = true;
    for (int32_t type : types) Instance_PerformEvent(plain, plain, type, 0);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{100, 101, 102, 107, 114, 112}));

    // Clean Up is skipped while a script error is being reported, pending change or not: the game's
    // unhandled-exception handler performs both events while the error path reports.
    s_runs.clear();
    Run_RoomRequest() = -1;
    g_reportingInstance = plain;
    RValue handler;
    RValue_FromNewMethod(handler);
    static_cast<CScriptRef*>(handler.object)->compiledFn = &PerformWhileReporting;
    RValue_Assign(Error_UnhandledHandler(), handler);
    const ErrorExitFn previousExit = Error_SetExitFunction(&LeaveByThrowing);
    RValue thrown;
    RValue_FromReal(thrown, 1);
    EXPECT_THROW(Error_HandleUnhandled(thrown), ProcessLeft);
    Error_SetExitFunction(previousExit);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{103}));
    s_runs.clear();
    Instance_PerformEvent(plain, plain, EVENT_CLEANUP, 0);  // the report is over
    EXPECT_EQ(Codes(), (std::vector<int32_t>{112}));

    Error_ResetState();
    RValue_InitUndefined(Error_UnhandledHandler());
    QPObjectBase::FreeNow(handler.object, false);
    QPObjectBase* prototype = Method_Prototype();
    Method_ResetPrototype();
    QPObjectBase::FreeNow(prototype, false);
}

TEST_F(EventDispatchTest, RecursionStopsAtDepth32AndTheNextDispatchWorks) {
    Define(1);
    Def(0)->AddEvent(EVENT_OTHER, 10, 1);
    Link();
    CInstance* instance = Make(0);
    s_onRun = [](CEvent*, CInstance* self, CInstance* other) { Instance_PerformEvent(self, other, EVENT_OTHER, 10); };
    Instance_PerformEvent(instance, instance, EVENT_OTHER, 10);
    EXPECT_EQ(s_runs.size(), 32u);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0],
              "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
    EXPECT_EQ(Dispatch_Depth(), 0);
    s_onRun = nullptr;
    s_runs.clear();
    Instance_PerformEvent(instance, instance, EVENT_OTHER, 10);
    EXPECT_EQ(s_runs.size(), 1u);
}

TEST_F(EventDispatchTest, PerformEventAllSkipsInstancesThatAreNotAlive) {
    Define(1);
    Def(0)->AddEvent(EVENT_DRAW, EVENT_DRAW_RESIZE, 65);
    Link();
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    b->flags |= INSTANCE_FLAG_DESTROYED;
    Room_PerformEventAll(EVENT_DRAW, EVENT_DRAW_RESIZE);
    ASSERT_EQ(s_runs.size(), 2u);
    EXPECT_EQ(s_runs[0].self, a);
    EXPECT_EQ(s_runs[1].self, c);
    s_runs.clear();
    Run_RoomRequest() = 2;
    Room_PerformEventAll(EVENT_DRAW, EVENT_DRAW_RESIZE);
    EXPECT_TRUE(s_runs.empty());
}

TEST_F(EventDispatchTest, ObjectListsHoldTheObjectsWithAHandlerInAscendingOrder) {
    Define(4);
    Def(3)->AddEvent(EVENT_STEP, 0, 1);
    Def(1)->AddEvent(EVENT_STEP, 0, 2);
    SetParent(2, 1);  // inherits the Step handler
    Def(0)->AddEvent(EVENT_KEYBOARD, 200, 3);  // beyond the listed key codes
    Def(0)->AddEvent(EVENT_KEYBOARD, 128, 4);
    Def(0)->AddEvent(EVENT_COLLISION, 1, 5);
    Def(1)->AddEvent(EVENT_COLLISION, 0, 6);  // each side handles the other: one pair
    Def(3)->AddEvent(EVENT_COLLISION, 2, 7);
    Link();
    ObjectLists_Build();
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 0), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(ObjectLists_Get(EVENT_KEYBOARD, 200).empty());
    EXPECT_EQ(ObjectLists_Get(EVENT_KEYBOARD, 128), (std::vector<int32_t>{0}));
    EXPECT_TRUE(ObjectLists_Get(EVENT_COLLISION, 1).empty());
    // Collision pairs are made (the header's function-use bit 57 is on by default). Object 0's
    // handler with 1 also reaches 1's child 2, which inherits 1's handler with 0: still one pair.
    EXPECT_EQ(CollisionPairs().size(), 3u);
    EXPECT_EQ(CollisionPairs().count((uint64_t(1) << 32) | 0), 1u);
    EXPECT_EQ(CollisionPairs().count((uint64_t(2) << 32) | 0), 1u);
    EXPECT_EQ(CollisionPairs().count((uint64_t(3) << 32) | 2), 1u);
    EXPECT_EQ(CollisionPairs_ObjectCount(), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NE(Def(i)->flags & OBJECT_FLAG_COLLISION_EVENTS, 0u) << i;

    // Without the function-use bit, no managed and no physics object: flags only, no pairs.
    ObjectLists_Free();
    ObjectLists_SetFeatureMask(0);
    ObjectLists_Build();
    EXPECT_TRUE(CollisionPairs().empty());
    EXPECT_EQ(CollisionPairs_ObjectCount(), 0);
    ObjectLists_SetFeatureMask(~0ull);
}

TEST_F(EventDispatchTest, PauseEventRegistersForOneFrame) {
    PauseEvent_Request();
    PauseEvent_Update();
    EXPECT_TRUE(PauseEvent_IsPaused());
    PauseEvent_Update();
    EXPECT_FALSE(PauseEvent_IsPaused());
}

}  // namespace

// ---- handlers run through the compiled code table ----

namespace {

CInstance* g_compiledSelf = nullptr;
int32_t g_compiledRuns = 0;
bool g_relativeDuringRun = true;
void CompiledStep(CInstance* self, CInstance*) {
    g_compiledSelf = self;
    ++g_compiledRuns;
    g_relativeDuringRun = Event_ArgumentRelative();
}
CodeTableEntry g_table[2];
int FillModule(CompiledCodeDescriptor* descriptor) {
    g_table[0] = CodeTable_EventEntry("cvx_Object_obj_a_Create_0", nullptr);
    g_table[1] = CodeTable_EventEntry("cvx_Object_obj_a_Step_0", &CompiledStep);
    descriptor->codeCount = 2;
    descriptor->codeTable = g_table;
    return 0;
}

TEST_F(EventDispatchTest, EventsBoundToTheCodeTableRunTheCompiledFunction) {
    Event_SetRunHook(nullptr);  // the real path
    CompiledCode_SetModule(&FillModule);
    CompiledCodeDescriptor descriptor;
    CompiledCode_FillInfo(&descriptor);
    Code_SetCompiledMode(true);
    Define(2);
    CEvent* step = Def(0)->AddEvent(EVENT_STEP, 0, 1);
    ASSERT_NE(step->code, nullptr);
    EXPECT_STREQ(step->code->name, "cvx_Object_obj_a_Step_0");
    SetParent(1, 0);
    Link();
    CInstance* child = Make(1);
    g_compiledRuns = 0;
    Event_ArgumentRelative() = true;
    Instance_PerformEvent(child, child, EVENT_STEP, 0);
    EXPECT_EQ(g_compiledRuns, 1);
    EXPECT_EQ(g_compiledSelf, child);
    EXPECT_FALSE(g_relativeDuringRun);
    EXPECT_TRUE(Event_ArgumentRelative());  // restored after the run
    Event_ArgumentRelative() = false;

    Code_SetCompiledMode(false);  // the code objects go with their events in the fixture's teardown
    CodeTable_Reset();
    CompiledCode_SetModule(nullptr);
}

}  // namespace
