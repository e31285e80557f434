// The room and game built-ins outside a running game: sleep's waits, room_next and room_previous at
// the ends of the room order, requests while the game ends, and the unsupported transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/room_request.h"
#include "objects/room_game.h"
#include "objects_test_support.h"
#include "platform/os/os_clock.h"

namespace {

// Calls the built-ins by name through Call and checks what they return or leave in shared state:
// the fake clock's counters, the request behind Run_RoomRequest, the captured errors and console
// lines. Each test starts with three rooms whose order differs from their ids, so a lookup that
// merely stepped the id by one would fail. Teardown frees the rooms before the base fixture goes
// down.
class RoomGame : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        Room_Init();
        for (int i = 0; i < 3; ++i) Room_Add();
        Room_SetOrder({0, 2, 1});
    }
    void TearDown() override {
        Room_Free();
        InstanceFixture::TearDown();
    }
};

TEST_F(RoomGame, SleepWaitsOnlyForAFinitePositiveTime) {
    FakeClock clock;
    // The clock is a local, so the previous source must be back in place before the test returns.
    ClockSource* previous = Platform_SetClockSource(&clock);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double ms : {-5.0, 0.0, nan, inf, -inf}) {
        Call("sleep", nullptr, {Num(ms)});
        EXPECT_EQ(clock.SleepCount(), 0) << ms;
    }
    Call("sleep", nullptr, {Num(2.5)});
    // 2.5 ms times 1000 is 2500 microseconds: the fraction of a millisecond counts.
    EXPECT_EQ(clock.SleptMicros(), 2500);
    Platform_SetClockSource(previous);
}

TEST_F(RoomGame, RoomOrderEndsAndRequests) {
    // The order is 0, 2, 1: room 1 is last, room 0 first.
    EXPECT_EQ(RefId(Call("room_next", nullptr, {Num(0)})), 2);
    EXPECT_EQ(RefId(Call("room_next", nullptr, {Num(1)})), -1);
    EXPECT_EQ(RefId(Call("room_previous", nullptr, {Num(0)})), -1);
    EXPECT_EQ(RefId(Call("room_previous", nullptr, {Num(1)})), 2);
    EXPECT_EQ(RefId(Call("room_next", nullptr, {Num(7)})), -1) << "no such room";
    EXPECT_EQ(RefId(Call("transition_define", nullptr, {Num(0), Num(0)})), -1);
    EXPECT_EQ(RefId(Call("transition_exists", nullptr, {Num(0)})), -1);

    Call("room_goto", nullptr, {Num(2)});
    EXPECT_EQ(Run_RoomRequest(), 2);
    s_errors.clear();
    Call("room_goto", nullptr, {Num(9)});
    // The failed request replaces the pending 2, and this ending state is what the next room_goto
    // runs into.
    EXPECT_EQ(Run_RoomRequest(), kRoomRequestEndForGameChange);
    EXPECT_EQ(s_errors, std::vector<std::string>{"Unexisting room number: 9"});
    // While the game ends, requests are ignored with a console line.
    std::vector<std::string> lines;
    // The capture lambda captures nothing, so it reaches the local vector through a static
    // pointer.
    static std::vector<std::string>* sink;
    sink = &lines;
    Console_SetCapture([](const char* text) { sink->push_back(text); });
    Console_EnableDebugConsole(true);
    Call("room_goto", nullptr, {Num(0)});
    Console_EnableDebugConsole(false);
    Console_SetCapture(nullptr);
    EXPECT_EQ(Run_RoomRequest(), kRoomRequestEndForGameChange);
    EXPECT_EQ(lines, std::vector<std::string>{"Unable to change room when exiting the game\n"});
    Run_RoomRequest() = kRoomRequestNone;
    Call("game_restart", nullptr, {});
    EXPECT_EQ(Run_RoomRequest(), kRoomRequestRestart);
}

}  // namespace
