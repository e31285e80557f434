// A whole game run through the runner's test entry: a builder-made data file with a parent object,
// a child that calls event_inherited, a persistent object and two rooms, whose event handlers are
// compiled functions of the test bound by name. The persistent object's Step event changes room,
// restarts and ends the game; the test checks every event each instance received, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "objects/event_dispatch.h"
#include "records.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

std::vector<std::string> g_events;
int g_steps = 0;
// The room request the persistent object's Step event makes at steps 2, 4 and 6.
int32_t g_requests[3] = {1, -200, -100};

void Log(const char* what, CInstance* self) {
    g_events.push_back(std::string(what) + " " + (self != nullptr ? std::to_string(self->id) : "-"));
}

#define LOGGING_HANDLER(fn, text)          \
    void fn(CInstance* self, CInstance*) { \
        Log(text, self);                   \
    }
LOGGING_HANDLER(PersistPreCreate, "persist PreCreate")
LOGGING_HANDLER(PersistCreate, "persist Create")
LOGGING_HANDLER(PersistGameStart, "persist GameStart")
LOGGING_HANDLER(PersistRoomStart, "persist RoomStart")
LOGGING_HANDLER(PersistRoomEnd, "persist RoomEnd")
LOGGING_HANDLER(PersistGameEnd, "persist GameEnd")
LOGGING_HANDLER(PersistCleanUp, "persist CleanUp")
LOGGING_HANDLER(ParentCreate, "parent Create")
LOGGING_HANDLER(ParentRoomStart, "parent RoomStart")
LOGGING_HANDLER(ParentRoomEnd, "parent RoomEnd")
LOGGING_HANDLER(ParentGameEnd, "parent GameEnd")
LOGGING_HANDLER(ParentCleanUp, "parent CleanUp")
LOGGING_HANDLER(ChildInstanceCode, "child code")
LOGGING_HANDLER(RoomACode, "room_a code")
#undef LOGGING_HANDLER

void ChildCreate(CInstance* self, CInstance* other) {
    Log("child Create", self);
    Code_EventInherited(self, other);
}

void PersistStep(CInstance* self, CInstance*) {
    Log("persist Step", self);
    ++g_steps;
    if (g_steps % 2 == 0 && g_steps <= 6) Run_RoomRequest() = g_requests[g_steps / 2 - 1];
}

const std::initializer_list<TestHandler> kHandlers = {
    {"cvx_Object_obj_persist_PreCreate_0", PersistPreCreate},
    {"cvx_Object_obj_persist_Create_0", PersistCreate},
    {"cvx_Object_obj_persist_Other_2", PersistGameStart},
    {"cvx_Object_obj_persist_Other_4", PersistRoomStart},
    {"cvx_Object_obj_persist_Other_5", PersistRoomEnd},
    {"cvx_Object_obj_persist_Other_3", PersistGameEnd},
    {"cvx_Object_obj_persist_CleanUp_0", PersistCleanUp},
    {"cvx_Object_obj_persist_Step_0", PersistStep},
    {"cvx_Object_obj_parent_Create_0", ParentCreate},
    {"cvx_Object_obj_parent_Other_4", ParentRoomStart},
    {"cvx_Object_obj_parent_Other_5", ParentRoomEnd},
    {"cvx_Object_obj_parent_Other_3", ParentGameEnd},
    {"cvx_Object_obj_parent_CleanUp_0", ParentCleanUp},
    {"cvx_Object_obj_child_Create_0", ChildCreate},
    {"cvx_RoomCC_room_a_child", ChildInstanceCode},
    {"cvx_Room_room_a_Create", RoomACode},
};

RoomInstancePlacement Place(const std::string& object, uint32_t id, const std::string& creationCode = "") {
    RoomInstancePlacement placement;
    placement.object = object;
    placement.id = id;
    placement.creationCode = creationCode;
    return placement;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code, bool firstRoomPersistent) {
    std::string error;

    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord persist;
    persist.persistent = true;
    persist.events = {
        Event(14, 0, "cvx_Object_obj_persist_PreCreate_0"), Event(0, 0, "cvx_Object_obj_persist_Create_0"),
        Event(7, 2, "cvx_Object_obj_persist_Other_2"),      Event(7, 4, "cvx_Object_obj_persist_Other_4"),
        Event(7, 5, "cvx_Object_obj_persist_Other_5"),      Event(7, 3, "cvx_Object_obj_persist_Other_3"),
        Event(12, 0, "cvx_Object_obj_persist_CleanUp_0"),   Event(3, 0, "cvx_Object_obj_persist_Step_0")};
    ObjectRecord parent;
    parent.events = {
        Event(0, 0, "cvx_Object_obj_parent_Create_0"), Event(7, 4, "cvx_Object_obj_parent_Other_4"),
        Event(7, 5, "cvx_Object_obj_parent_Other_5"), Event(7, 3, "cvx_Object_obj_parent_Other_3"),
        Event(12, 0, "cvx_Object_obj_parent_CleanUp_0")};
    ObjectRecord child;
    child.parent = "obj_parent";
    child.events = {Event(0, 0, "cvx_Object_obj_child_Create_0")};
    EXPECT_TRUE(objects.Add("obj_persist", persist, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_parent", parent, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_child", child, std::nullopt, &error)) << error;

    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord roomA;
    roomA.persistent = firstRoomPersistent;
    roomA.creationCode = "cvx_Room_room_a_Create";
    roomA.instances = {Place("obj_persist", 100000), Place("obj_parent", 100001),
                       Place("obj_child", 100002, "cvx_RoomCC_room_a_child")};
    RoomSourceRecord roomB;
    roomB.instances = {Place("obj_parent", 100003)};
    EXPECT_TRUE(rooms.Add("room_a", roomA, std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("room_b", roomB, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "transitions";
    header.projectName = "transitions-test";
    header.displayName = "Transitions";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0, 1};
    OptionsRecord options;
    options.flags = (1ull << 4) | (1ull << 9);
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code);
}

// The first room's entry: Pre-Create, Create and instance code per placed instance in placement
// order, then Game Start, the room's creation code and Room Start.
const std::vector<std::string> kFirstRoom = {
    "persist PreCreate 100000", "persist Create 100000",   "parent Create 100001",     "child Create 100002",
    "parent Create 100002",     "child code 100002",       "persist GameStart 100000", "room_a code -",
    "persist RoomStart 100000", "parent RoomStart 100001", "parent RoomStart 100002",
};

class RoomTransitionRun : public GameRunTest {
protected:
    // Runs the game until it ends (at most 20 frames) and returns the run.
    RunnerTestResult Run(const std::string& name, bool firstRoomPersistent,
                         std::initializer_list<int32_t> requests) {
        const std::string dir = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module(kHandlers);
        const std::string path = WriteGame(dir, module.CodeNames(), firstRoomPersistent);
        g_events.clear();
        g_steps = 0;
        std::copy(requests.begin(), requests.end(), g_requests);
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = 20;
        return Runner_RunForTest(options);
    }
};

TEST_F(RoomTransitionRun, EventsFollowTheRoomChangeRestartAndGameEndInOrder) {
    const RunnerTestResult run = Run("room-transitions", false, {1, -200, -100});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 6) << "the game ends in its sixth frame";
    EXPECT_TRUE(run.Logged("Room switch from room_a to room_b\n")) << run.Text();

    std::vector<std::string> expected = kFirstRoom;
    expected.insert(expected.end(), {"persist Step 100000", "persist Step 100000"});
    // Room change: Room End for all, the left room's own instances cleaned up; in the second room
    // only its own instance is created, and the carried instance joins after it, without Create.
    expected.insert(expected.end(),
                    {"persist RoomEnd 100000", "parent RoomEnd 100001", "parent RoomEnd 100002",
                     "parent CleanUp 100001", "parent CleanUp 100002", "parent Create 100003",
                     "parent RoomStart 100003", "persist RoomStart 100000"});
    expected.insert(expected.end(), {"persist Step 100000", "persist Step 100000"});
    // Restart: Room End and Game End, Clean Up of the persistent instance, then the room's own;
    // the first room starts afresh (the carried instance does not survive).
    expected.insert(expected.end(),
                    {"parent RoomEnd 100003", "persist RoomEnd 100000", "parent GameEnd 100003",
                     "persist GameEnd 100000", "persist CleanUp 100000", "parent CleanUp 100003"});
    expected.insert(expected.end(), kFirstRoom.begin(), kFirstRoom.end());
    expected.insert(expected.end(), {"persist Step 100000", "persist Step 100000"});
    // Game end: the room ends with Game End after the frame loop stops.
    expected.insert(expected.end(),
                    {"persist RoomEnd 100000", "parent RoomEnd 100001", "parent RoomEnd 100002",
                     "persist GameEnd 100000", "parent GameEnd 100001", "parent GameEnd 100002",
                     "persist CleanUp 100000", "parent CleanUp 100001", "parent CleanUp 100002"});
    EXPECT_EQ(g_events, expected) << run.Text();
}

TEST_F(RoomTransitionRun, PersistentRoomKeepsItsInstancesAndIsReenteredWithoutCreateEvents) {
    const RunnerTestResult run = Run("room-transitions-persistent", true, {1, 0, -100});
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 6);

    std::vector<std::string> expected = kFirstRoom;
    expected.insert(expected.end(), {"persist Step 100000", "persist Step 100000"});
    // Leaving the persistent room: Room End, but its instances are kept (no Clean Up).
    expected.insert(expected.end(),
                    {"persist RoomEnd 100000", "parent RoomEnd 100001", "parent RoomEnd 100002",
                     "parent Create 100003", "parent RoomStart 100003", "persist RoomStart 100000"});
    expected.insert(expected.end(), {"persist Step 100000", "persist Step 100000"});
    // Back in the stored room: no Create, instance or room creation code; Room Start again, its own
    // instances first and the carried instance after them.
    expected.insert(expected.end(),
                    {"parent RoomEnd 100003", "persist RoomEnd 100000", "parent CleanUp 100003",
                     "parent RoomStart 100001", "parent RoomStart 100002", "persist RoomStart 100000"});
    expected.insert(expected.end(), {"persist Step 100000", "persist Step 100000"});
    expected.insert(expected.end(),
                    {"parent RoomEnd 100001", "parent RoomEnd 100002", "persist RoomEnd 100000",
                     "parent GameEnd 100001", "parent GameEnd 100002", "persist GameEnd 100000",
                     "persist CleanUp 100000", "parent CleanUp 100001", "parent CleanUp 100002"});
    EXPECT_EQ(g_events, expected) << run.Text();
}

}  // namespace
