// Time sources as the frame drives them (loop time, then the Update stage's tick) and as scripts
// reach them through the time-source built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_method.h"
#include "system/time_source_services.h"
#include "system/time_sources.h"
#include "system_test_support.h"

namespace {

// What the callbacks saw: one entry per call with its first argument (or -1).
std::vector<double>& Calls() {
    static std::vector<double> calls;
    return calls;
}
// Run inside the callback, after it is recorded (changes of the tree from a callback).
std::function<void()>& DuringCallback() {
    static std::function<void()> action;
    return action;
}

RValue& Callback(QPObjectBase*, QPObjectBase*, RValue& result, int argc, RValue** args) {
    Calls().push_back(argc > 0 ? args[0]->real : -1.0);
    if (DuringCallback()) DuringCallback()();
    // Read the arguments again after the action: a reconfiguration must not have freed them.
    if (argc > 0) Calls().back() += args[0]->real - args[0]->real;
    return result;
}

class TimeSourceTest : public SystemBuiltinTest {
protected:
    void SetUp() override {
        SystemBuiltinTest::SetUp();
        TimeSources_FreeAll();
        TimeSources_ResetIdsForTest();
        Calls().clear();
        DuringCallback() = nullptr;
        Method_NewForFunction(m_callback, &Callback, nullptr);
    }
    void TearDown() override {
        DuringCallback() = nullptr;
        TimeSources_FreeAll();
        SystemBuiltinTest::TearDown();
    }

    // One main-loop pass and its Update stage: wall time to the global and deferred roots, the frame
    // delta to the game root.
    static void Frame(int64_t micros) {
        TimeSources_AddLoopElapsed(micros);
        TimeSources_Tick(micros);
    }

    double Create(double parent, double period, double units, std::vector<RValue> more = {}) {
        std::vector<RValue> args = {Real(parent), Real(period), Real(units), m_callback};
        for (RValue& v : more) args.push_back(v);
        return CallReal("time_source_create", args);
    }
    // With repetitions (and expiry): the fifth argument is then an empty arguments array.
    double CreateReps(double parent, double period, double units, double repetitions, double expiry = 1) {
        RValue none;
        none.array = Array_New();
        none.kind = VALUE_ARRAY;
        none.flags = 0;
        const double id = Create(parent, period, units, {none, Real(repetitions), Real(expiry)});
        RValue_Release(none);
        return id;
    }
    static double Exists(const RValue& id) {
        RValue r = Call("time_source_exists", {id});
        EXPECT_EQ(RValue_Kind(r), VALUE_BOOL);
        return RValue_GetBool(r) ? 1 : 0;
    }
    CConfigurableTimeSource* Source(double id) {
        return static_cast<CConfigurableTimeSource*>(TimeSource_Find(static_cast<int32_t>(id)));
    }

    RValue m_callback;
};

TEST_F(TimeSourceTest, FirstRunTimeSourceIsThreeAndIdsAreNeverReused) {
    const double first = Create(0, 1, 0);
    EXPECT_EQ(first, 3);
    Call("time_source_destroy", {Real(first)});
    EXPECT_EQ(Create(0, 1, 0), 4);
}

TEST_F(TimeSourceTest, FramesSourceFiresEveryThirdUpdateWhateverTheDelta) {
    const double id = CreateReps(1, 3, 1, -1);
    ASSERT_TRUE(Errors().empty()) << Errors()[0];
    Call("time_source_start", {Real(id)});
    const int64_t deltas[] = {1, 500000, 16666, 3, 2000000, 16666, 7, 7, 7};
    std::vector<size_t> counts;
    for (int64_t d : deltas) {
        Frame(d);
        counts.push_back(Calls().size());
    }
    EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(CallReal("time_source_get_reps_completed", {Real(id)}), 3);
    // Repeating forever: the remaining count is -1 inside, undefined for scripts.
    EXPECT_EQ(RValue_Kind(Call("time_source_get_reps_remaining", {Real(id)})), VALUE_UNDEFINED);
    EXPECT_EQ(Source(id)->repetitionsRemaining, -1);
}

TEST_F(TimeSourceTest, SecondsFiringKeepsTheRightRemainder) {
    struct Case {
        const char* what;
        int32_t expiry;
        std::vector<int64_t> steps;
        int calls;
        int64_t elapsed;
    };
    const Case cases[] = {
        // 2.5 periods in one step fire once and keep half a period.
        {"two and a half periods", 1, {2500000}, 1, 500000},
        // 4 ms short after a 16 ms step: nearer to this step than to the next, so it fires early and
        // the next period is measured from the target.
        {"nearest fires early", 0, {16000}, 1, -4000},
        {"after waits", 1, {16000}, 0, 16000},
        {"after fires next step", 1, {16000, 16000}, 1, 12000},
        // 10 ms short after a 10 ms step: 10 is not less than 10 - 10, so even nearest waits.
        {"nearest too far", 0, {10000}, 0, 10000},
    };
    for (const Case& c : cases) {
        TimeSources_FreeAll();
        Calls().clear();
        const double period = std::string(c.what) == "two and a half periods" ? 1.0 : 0.020;
        RValue arguments;
        arguments.array = Array_New();
        arguments.kind = VALUE_ARRAY;
        arguments.flags = 0;
        // An empty arguments array, repetitions forever and the case's expiry.
        const double source = Create(0, period, 0, {arguments, Real(-1), Real(c.expiry)});
        RValue_Release(arguments);
        ASSERT_TRUE(Errors().empty()) << c.what << ": " << Errors()[0];
        Call("time_source_start", {Real(source)});
        for (int64_t step : c.steps) Frame(step);
        EXPECT_EQ(static_cast<int>(Calls().size()), c.calls) << c.what;
        EXPECT_EQ(Source(source)->Elapsed(), c.elapsed) << c.what;
        Errors().clear();
    }
}

TEST_F(TimeSourceTest, LastRepetitionStopsAndStartRefills) {
    const double parent = CreateReps(1, 100, 1, -1);
    const double child = CreateReps(parent, 1, 1, 2);
    Call("time_source_start", {Real(parent)});
    for (int i = 0; i < 4; ++i) Frame(16666);
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(CallReal("time_source_get_state", {Real(child)}), TIME_SOURCE_STOPPED);
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(child)}), 0);
    EXPECT_EQ(CallReal("time_source_get_reps_remaining", {Real(child)}), 0);
    // Starting the parent activates the stopped child without refilling it: it fires once more at
    // the next step (its elapsed equals its period) and stops again.
    Call("time_source_start", {Real(parent)});
    Frame(16666);
    EXPECT_EQ(Calls().size(), 3u);
    EXPECT_EQ(CallReal("time_source_get_state", {Real(child)}), TIME_SOURCE_STOPPED);
    EXPECT_EQ(CallReal("time_source_get_reps_remaining", {Real(child)}), 0);
    // Starting the child itself refills it.
    Call("time_source_start", {Real(child)});
    EXPECT_EQ(CallReal("time_source_get_reps_remaining", {Real(child)}), 2);
    Frame(16666);
    Frame(16666);
    EXPECT_EQ(Calls().size(), 5u);
}

// Resetting a source returns its whole subtree to the initial state; only the source's own counters
// start again.
TEST_F(TimeSourceTest, ResetReturnsTheSubtreeToInitialAndKeepsTheDescendantsCounters) {
    const double parent = CreateReps(1, 100, 1, 5);
    const double child = CreateReps(parent, 1, 1, 3);
    const double grandchild = CreateReps(child, 1, 1, -1);
    Call("time_source_start", {Real(parent)});
    Frame(1);
    Frame(1);
    ASSERT_EQ(CallReal("time_source_get_reps_completed", {Real(child)}), 2);
    Call("time_source_reset", {Real(parent)});
    for (const double id : {parent, child, grandchild}) {
        EXPECT_EQ(CallReal("time_source_get_state", {Real(id)}), TIME_SOURCE_INITIAL) << id;
    }
    EXPECT_EQ(CallReal("time_source_get_reps_remaining", {Real(parent)}), 5);
    EXPECT_EQ(CallReal("time_source_get_reps_completed", {Real(child)}), 2);
    EXPECT_EQ(CallReal("time_source_get_reps_remaining", {Real(child)}), 1);
    EXPECT_EQ(CallReal("time_source_get_reps_completed", {Real(grandchild)}), 2);
    // Nothing runs until it is started again.
    const size_t calls = Calls().size();
    Frame(1);
    EXPECT_EQ(Calls().size(), calls);
}

TEST_F(TimeSourceTest, PausedOrStoppedParentStillFeedsItsChildren) {
    const double parent = CreateReps(1, 100, 1, -1);
    const double child = CreateReps(parent, 1, 1, -1);
    Call("time_source_start", {Real(parent)});
    Frame(1);
    EXPECT_EQ(Calls().size(), 1u);
    Call("time_source_pause", {Real(parent)});  // pauses the subtree
    Frame(1);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(CallReal("time_source_get_state", {Real(child)}), TIME_SOURCE_PAUSED);
    Call("time_source_resume", {Real(child)});  // only the child runs again
    Frame(1);
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(CallReal("time_source_get_state", {Real(parent)}), TIME_SOURCE_PAUSED);
}

TEST_F(TimeSourceTest, CallbacksMayChangeTheTreeTheyRunIn) {
    // A source made in a callback waits for the next step; destroying the running source itself only
    // marks it, and it goes right after its callback.
    const double first = CreateReps(0, 0.001, 0, -1);
    const double sibling = CreateReps(0, 0.001, 0, -1);
    Call("time_source_start", {Real(first)});
    Call("time_source_start", {Real(sibling)});
    double made = -1;
    DuringCallback() = [&] {
        if (made >= 0) return;
        // The sibling goes at once (its address may serve the new source), the new one waits.
        Call("time_source_destroy", {Real(sibling)});
        made = CreateReps(0, 0.001, 0, -1);
        Call("time_source_start", {Real(made)});
        Call("time_source_destroy", {Real(first)});
    };
    Frame(5000);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Exists(Real(first)), 0);
    EXPECT_EQ(Exists(Real(sibling)), 0);
    Frame(5000);
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Exists(Real(made)), 1);
}

// Six sources due in the same pass, each called with its place: the second one's callback destroys
// the first (already run) and the fourth (still ahead) and makes a seventh. The pass runs every other
// source once, the seventh waits for the next step, and the list keeps its order.
TEST_F(TimeSourceTest, APassSkipsOnlyTheSourcesItsCallbacksRemoved) {
    std::vector<double> ids;
    for (int place = 0; place < 6; ++place) {
        RValue arguments;
        arguments.array = Array_New();
        arguments.kind = VALUE_ARRAY;
        arguments.flags = 0;
        arguments.array->SetLength(1);
        RValue_FromReal(*arguments.array->ElementAt(0), place);
        ids.push_back(Create(0, 0.001, 0, {arguments, Real(-1)}));
        RValue_Release(arguments);
        Call("time_source_start", {Real(ids.back())});
    }
    double made = -1;
    DuringCallback() = [&] {
        if (Calls().back() != 1 || made >= 0) return;
        Call("time_source_destroy", {Real(ids[0])});
        Call("time_source_destroy", {Real(ids[3])});
        made = CreateReps(0, 0.001, 0, -1);
        Call("time_source_start", {Real(made)});
    };
    Frame(1000);
    EXPECT_EQ(Calls(), (std::vector<double>{0, 1, 2, 4, 5}));
    RValue children = Call("time_source_get_children", {Real(0)});
    ASSERT_EQ(RValue_Kind(children), VALUE_ARRAY);
    std::vector<double> left;
    for (int32_t i = 0; i < children.array->Length(); ++i) left.push_back(children.array->ElementAt(i)->real);
    RValue_Release(children);
    EXPECT_EQ(left, (std::vector<double>{ids[1], ids[2], ids[4], ids[5], made}));
    Calls().clear();
    Frame(1000);
    EXPECT_EQ(Calls(), (std::vector<double>{1, 2, 4, 5, -1}));

    // Many call_later sources due at once each fire once and go in the same pass.
    TimeSources_FreeAll();
    Calls().clear();
    DuringCallback() = nullptr;
    for (int i = 0; i < 2000; ++i) CallReal("call_later", {Real(1), Real(1), m_callback});
    Frame(1);
    EXPECT_EQ(Calls().size(), 2000u);
    EXPECT_EQ(TimeSource_Count(), 0);
}

// Twelve started frame sources on the game root, source i firing every i + 1 frames with argument i;
// eight of them destroyed between frames, so the list closes its empty slots and moves the rest.
// Each source left keeps its own period, time, order and firing; a parent whose last child went and
// that gets a new one feeds it again.
TEST_F(TimeSourceTest, SourcesKeepTheirOwnTimingWhenTheListCloses) {
    std::vector<double> ids;
    for (int i = 0; i < 12; ++i) {
        RValue arguments;
        arguments.array = Array_New();
        arguments.kind = VALUE_ARRAY;
        arguments.flags = 0;
        arguments.array->SetLength(1);
        RValue_FromReal(*arguments.array->ElementAt(0), i);
        ids.push_back(Create(1, i + 1, 1, {arguments, Real(-1)}));
        RValue_Release(arguments);
        Call("time_source_start", {Real(ids.back())});
    }
    Frame(1);
    Frame(1);
    std::vector<double> kept;
    for (int i = 0; i < 12; ++i) {
        if (i % 3 == 0) kept.push_back(ids[size_t(i)]);
        else Call("time_source_destroy", {Real(ids[size_t(i)])});
    }
    RValue children = Call("time_source_get_children", {Real(1)});
    ASSERT_EQ(RValue_Kind(children), VALUE_ARRAY);
    std::vector<double> left;
    for (int32_t i = 0; i < children.array->Length(); ++i) left.push_back(children.array->ElementAt(i)->real);
    RValue_Release(children);
    EXPECT_EQ(left, kept);
    for (int i = 0; i < 12; i += 3) {
        const RValue id = Real(ids[size_t(i)]);
        EXPECT_EQ(CallReal("time_source_get_period", {id}), i + 1) << i;
        // Two frames gone: source 0 fired twice, the others wait i - 1 more frames.
        EXPECT_EQ(CallReal("time_source_get_time_remaining", {id}), i == 0 ? 1 : i - 1) << i;
        EXPECT_EQ(CallReal("time_source_get_state", {id}), TIME_SOURCE_ACTIVE) << i;
    }
    Calls().clear();
    for (int frame = 3; frame <= 10; ++frame) Frame(1);
    // Frames 3 to 10: 0 every frame, 3 at 4 and 8, 6 at 7, 9 at 10.
    EXPECT_EQ(Calls(), (std::vector<double>{0, 0, 3, 0, 0, 0, 6, 0, 3, 0, 0, 9}));

    TimeSources_FreeAll();
    Calls().clear();
    const double parent = CreateReps(1, 1000, 1, -1);
    const double first = Create(parent, 1, 1);
    Call("time_source_start", {Real(parent)});
    Frame(1);
    EXPECT_EQ(Calls().size(), 1u);
    Call("time_source_destroy", {Real(first)});
    Frame(1);
    const double second = Create(parent, 2, 1);
    Call("time_source_start", {Real(second)});
    Frame(1);
    Frame(1);
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(CallReal("time_source_get_reps_completed", {Real(second)}), 1);
}

TEST_F(TimeSourceTest, ReconfiguringInItsOwnCallbackKeepsTheArgumentsUntilItReturns) {
    RValue arguments;
    arguments.array = Array_New();
    arguments.kind = VALUE_ARRAY;
    arguments.flags = 0;
    arguments.array->SetLength(1);
    RValue_FromReal(*arguments.array->ElementAt(0), 42);
    const double id = Create(0, 0.001, 0, {arguments, Real(-1)});
    RValue_Release(arguments);
    Call("time_source_start", {Real(id)});
    bool reconfigured = false;
    DuringCallback() = [&] {
        if (reconfigured) return;
        reconfigured = true;
        // New settings without arguments: the block the running call reads must stay until it returns.
        Call("time_source_reconfigure", {Real(id), Real(0.002), Real(0), m_callback});
    };
    Frame(1000);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], 42);
    // Reconfigured: initial again, with the new period and no arguments.
    EXPECT_EQ(CallReal("time_source_get_state", {Real(id)}), TIME_SOURCE_INITIAL);
    EXPECT_DOUBLE_EQ(CallReal("time_source_get_period", {Real(id)}), 0.002);
    Call("time_source_start", {Real(id)});
    Frame(2000);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1], -1);
}

TEST_F(TimeSourceTest, CallLaterFiresOnceAndIsHiddenFromTheOtherBuiltins) {
    const double id = CallReal("call_later", {Real(1), Real(0), m_callback});
    EXPECT_EQ(Exists(Real(id)), 0);
    Frame(999999);
    EXPECT_TRUE(Calls().empty());
    Frame(1);
    EXPECT_EQ(Calls().size(), 1u);
    Frame(5000000);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(TimeSource_Count(), 0);

    const double looping = CallReal("call_later", {Real(1), Real(0), m_callback, Real(1)});
    for (int i = 0; i < 3; ++i) Frame(1000000);
    EXPECT_EQ(Calls().size(), 4u);
    Call("call_cancel", {Real(looping)});
    Frame(1000000);
    EXPECT_EQ(Calls().size(), 4u);
    // call_cancel never finds a time_source_create source.
    const double plain = Create(0, 1, 0);
    Lines().clear();
    Call("call_cancel", {Real(plain)});
    EXPECT_EQ(AllLines(), "Error: Index " + std::to_string(int(plain)) +
                              " does not correspond to an existing time source\n");
    EXPECT_EQ(Exists(Real(plain)), 1);
}

// The deferred calls take the frame's time in the same walk that fires them. A global source's
// callback runs before that walk: a deferred call it makes still waits for the next frame's time,
// and one it cancels moves the others down without costing them this frame's time.
TEST_F(TimeSourceTest, DeferredCallsMadeOrCancelledEarlierInTheFrameKeepTheirTime) {
    const double global = CreateReps(0, 1, 1, -1);  // the global root, every step
    Call("time_source_start", {Real(global)});
    std::vector<double> later;
    for (int i = 0; i < 3; ++i) later.push_back(CallReal("call_later", {Real(1), Real(1), m_callback}));
    int globalCalls = 0;
    double made = -1;
    DuringCallback() = [&] {
        if (++globalCalls != 1) return;
        Call("call_cancel", {Real(later[0])});
        made = CallReal("call_later", {Real(1), Real(1), m_callback});
    };
    Frame(1000);
    // The global source, then the two deferred calls left; the new one waits.
    EXPECT_EQ(Calls().size(), 3u);
    EXPECT_EQ(TimeSource_Count(), 2);  // the global source and the new deferred call
    Frame(1000);
    EXPECT_EQ(Calls().size(), 5u);  // the global source again, and the new deferred call
    EXPECT_EQ(TimeSource_Count(), 1);
    EXPECT_GE(made, 0);
}

// The game tree takes the frame's time as its pass reaches each source, but no script sees that: a
// callback that reads or changes a game source earlier in the tick (a global source's, or an earlier
// game source's) finds it with this frame's time already counted.
TEST_F(TimeSourceTest, CallbacksSeeTheGameTreesTimeOfTheFrameBeforeItsPassReachesIt) {
    const double global = CreateReps(0, 1, 1, -1);  // the global root, every step
    const double first = CreateReps(1, 1, 1, -1);   // the game root, every frame, walked first
    const double later = CreateReps(1, 3, 1, -1);   // the game root, every third frame
    for (double id : {global, first, later}) Call("time_source_start", {Real(id)});
    std::vector<double> seen;
    DuringCallback() = [&] { seen.push_back(CallReal("time_source_get_time_remaining", {Real(later)})); };
    Frame(16666);
    EXPECT_EQ(seen, (std::vector<double>{2, 2})) << "the global source's callback, then the first game source's";
    // Paused by the first callback of the next frame: that frame's time was counted before the pause.
    DuringCallback() = [&] {
        if (Calls().size() == 3) Call("time_source_pause", {Real(later)});
    };
    Frame(16666);
    DuringCallback() = nullptr;
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(later)}), 1);
    Frame(16666);
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(later)}), 1);
    EXPECT_EQ(Calls().size(), 6u);  // the two every-frame sources, three frames
    // A source made and started by a callback in the tick, under a game source the pass has not
    // reached yet, waits for the next frame's time.
    double made = -1;
    DuringCallback() = [&] {
        if (made >= 0) return;
        made = CreateReps(first, 2, 1, 1);
        Call("time_source_start", {Real(made)});
    };
    Frame(16666);
    DuringCallback() = nullptr;
    ASSERT_GE(made, 0);
    EXPECT_EQ(CallReal("time_source_get_time_remaining", {Real(made)}), 2);
}

TEST_F(TimeSourceTest, DestroyingKeepsParentsUntilTheirChildrenGoUnlessTheTreeIsAsked) {
    const double parent = Create(1, 1, 1);
    const double child = Create(parent, 1, 1);
    Lines().clear();
    Call("time_source_destroy", {Real(parent)});
    EXPECT_EQ(AllLines(), "Error: Cannot destroy the time source (index " + std::to_string(int(parent)) +
                              ") until its children have been destroyed\n");
    EXPECT_EQ(Exists(Real(child)), 1);
    Call("time_source_destroy", {Real(parent), Real(1)});
    EXPECT_EQ(Exists(Real(parent)), 0);
    EXPECT_EQ(Exists(Real(child)), 0);
    // The tree form on the game root keeps the root and deletes everything below it.
    Create(1, 1, 1);
    Create(1, 1, 1);
    Call("time_source_destroy", {Real(1), Real(1)});
    EXPECT_TRUE(TimeSource_GameRoot().children.empty());
    EXPECT_EQ(Exists(Real(1)), 1);
}

TEST_F(TimeSourceTest, RootsAnswerWithNoticesAndQueriesAnswerUndefined) {
    struct Case {
        const char* name;
        double id;
        const char* line;
    };
    const Case cases[] = {
        {"time_source_destroy", 0, "Error: Cannot destroy a built-in time source\n"},
        {"time_source_start", 0, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_pause", 0, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_resume", 0, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_stop", 1, "Error: Cannot stop a built-in time source\n"},
        {"time_source_reset", 1, "Error: Cannot reset a built-in time source\n"},
        {"time_source_start", 2, "Error: Index 2 does not correspond to an existing time source\n"},
        {"call_cancel", 2, "Error: Cannot destroy a built-in time source\n"},
        {"time_source_get_period", 77, "Error: Index 77 does not correspond to an existing time source\n"},
    };
    for (const Case& c : cases) {
        Lines().clear();
        RValue r = Call(c.name, {Real(c.id)});
        EXPECT_EQ(AllLines(), c.line) << c.name << " " << c.id;
        EXPECT_TRUE(Errors().empty()) << c.name;
        RValue_Release(r);
    }
    Lines().clear();
    Call("time_source_reconfigure", {Real(1), Real(1), Real(0), m_callback});
    EXPECT_EQ(AllLines(), "Error: Cannot reset a built-in time source\n");
    for (const char* query : {"time_source_get_period", "time_source_get_reps_completed",
                              "time_source_get_reps_remaining", "time_source_get_units",
                              "time_source_get_time_remaining", "time_source_get_parent", "time_source_get_state"}) {
        EXPECT_EQ(RValue_Kind(Call(query, {Real(0)})), VALUE_UNDEFINED) << query;
    }
    EXPECT_EQ(CallReal("time_source_get_state", {Real(1)}), TIME_SOURCE_ACTIVE);
    Call("time_source_pause", {Real(1)});
    EXPECT_EQ(CallReal("time_source_get_state", {Real(1)}), TIME_SOURCE_PAUSED);
    Call("time_source_resume", {Real(1)});
    EXPECT_EQ(Exists(Real(2)), 0);
    EXPECT_EQ(CallReal("time_bpm_to_seconds", {Real(120)}), 0.5);
    EXPECT_EQ(CallReal("time_seconds_to_bpm", {Real(0)}), std::numeric_limits<double>::infinity());
}

TEST_F(TimeSourceTest, BadConfigurationRaisesAndChangesNothing) {
    const double id = CreateReps(0, 2, 1, 3);
    ASSERT_TRUE(Errors().empty());
    Call("time_source_start", {Real(id)});
    Frame(1);
    RValue none;
    none.array = Array_New();
    none.kind = VALUE_ARRAY;
    none.flags = 0;
    const ErrorCase cases[] = {
        {"time_source_reconfigure", {Real(id), Real(1), Real(0), m_callback, none, Real(0)},
         "Illegal time source repetition value: 0"},
        {"time_source_reconfigure", {Real(id), Real(1), Real(0), m_callback, none, Real(-2)},
         "Illegal time source repetition value: -2"},
        {"time_source_reconfigure", {Real(id), Real(1), Real(0), m_callback, none, Real(1), Real(2)},
         "Illegal time source expiry type: 2"},
        {"time_source_reconfigure", {Real(id), Real(1), Real(0), Real(-5)},
         "Time source callback must be a method or function"},
        {"time_source_reconfigure", {Real(id), Real(1), Real(0), m_callback, Real(4)},
         "Time source callback arguments must be an array"},
        {"time_source_reconfigure", {Real(id), Real(1)}, "time_source_reconfigure: 4-7 arguments are required"},
    };
    for (const ErrorCase& c : cases) {
        Errors().clear();
        Call(c.name, c.args);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    }
    RValue_Release(none);
    CConfigurableTimeSource* source = Source(id);
    EXPECT_EQ(source->State(), TIME_SOURCE_ACTIVE);
    EXPECT_EQ(source->Period(), 2);
    EXPECT_EQ(source->repetitionsRemaining, 3);
    EXPECT_EQ(source->Elapsed(), 1);
    // A bad unit is reported, explained on the console, and reported again.
    Errors().clear();
    Lines().clear();
    Create(0, 1, 5);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Illegal time source unit type: 5", "Illegal time source unit type: 5"}));
    EXPECT_EQ(AllLines(), "Error: Time source units were invalid and so the period could not be validated.\n");
    EXPECT_EQ(TimeSource_Count(), 1);
    // Periods below the minimum are clipped with a warning; a fraction of a frame is dropped.
    Lines().clear();
    const double tiny = Create(0, 1e-9, 0);
    const double fractional = Create(0, 2.5, 1);
    EXPECT_EQ(Source(tiny)->Period(), 1);
    EXPECT_EQ(Source(fractional)->Period(), 2);
    EXPECT_EQ(AllLines(),
              "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n"
              "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    const double huge = Create(0, 1e300, 0);
    EXPECT_EQ(Source(huge)->Period(), 9223372036854774784LL);
    const double nan = Create(0, std::nan(""), 0);
    EXPECT_EQ(Source(nan)->Period(), 1);
}

TEST_F(TimeSourceTest, ChildrenAndParentsReadAsIds) {
    const double parent = Create(1, 1, 1);
    const double a = Create(parent, 1, 1);
    const double b = Create(parent, 1, 1);
    RValue children = Call("time_source_get_children", {Real(parent)});
    ASSERT_EQ(RValue_Kind(children), VALUE_ARRAY);
    ASSERT_EQ(children.array->Length(), 2);
    EXPECT_EQ(children.array->ElementAt(0)->real, a);
    EXPECT_EQ(children.array->ElementAt(1)->real, b);
    RValue_Release(children);
    EXPECT_EQ(CallReal("time_source_get_parent", {Real(a)}), parent);
    EXPECT_EQ(CallReal("time_source_get_parent", {Real(parent)}), 1);
    EXPECT_EQ(CallReal("time_source_get_units", {Real(a)}), 1);
}

}  // namespace
