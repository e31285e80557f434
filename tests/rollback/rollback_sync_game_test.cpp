// Rollback games over the runner's test entry, started by the game's own objects through the
// rollback built-ins: a two-player sync test whose player objects move on their inputs, draw random
// numbers in both Step and Draw and make garbage every frame, and change rooms halfway; a game whose
// player adds a counter kept outside the saved state, which the sync test reports; leaving a game.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "rooms/room.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// obj_control 0 (unmanaged), obj_player 1 (managed), obj_watch 2 (unmanaged).
constexpr int kPlayerObject = 1;
constexpr int kRoomChangeFrame = 150;

struct PlayerSeen {
    double id = -1;
    std::string name, type;
    bool local = false;
};

struct Seen {
    std::vector<PlayerSeen> players;
    std::vector<double> firstStarts;  // "first_start" of each rollback start event obj_watch saw
    // rollback_api_server, rollback_confirmed_frame and rollback_event_param before the game
    std::vector<std::string> before;
    std::map<int, int> stepsAt, drawsAt;  // obj_watch's Step and Draw events by runner frame
    int frame = 0;
};
Seen g_seen;

RValue* Slot(QPObjectBase* object, const char* name) {
    return QPObjectBase::SlotById(object, Variable_SlotIdForName(name));
}
double Real(QPObjectBase* object, const char* name) {
    RValue* slot = QPObjectBase::FindSlotByName(object, name);
    return slot != nullptr && (RValue_Kind(*slot) == VALUE_REAL || RValue_Kind(*slot) == VALUE_BOOL) ? slot->real : -999;
}
std::string Text(QPObjectBase* object, const char* name) {
    RValue* slot = QPObjectBase::FindSlotByName(object, name);
    return slot != nullptr ? RValue_TextOrEmpty(*slot) : "";
}
RValue Variable(const char* name) {
    RValue out;
    RValue_InitUndefined(out);
    BuiltinVar_Get(nullptr, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &out);
    return out;
}

void ControlCreate(CInstance* self, CInstance*) {
    RValue server = Variable("rollback_api_server");
    g_seen.before.push_back(RValue_TextOrEmpty(server));
    RValue_Release(server);
    RValue confirmed = Variable("rollback_confirmed_frame");
    g_seen.before.push_back(std::to_string(RValue_GetInt64(confirmed)));
    RValue param = Variable("rollback_event_param");  // no event yet: undefined
    g_seen.before.push_back(RValue_Kind(param) == VALUE_UNDEFINED ? "undefined" : "defined");
    CallBuiltin(self, "rollback_define_player", {ScriptReal(kPlayerObject)});
    CallBuiltin(self, "rollback_create_game", {ScriptReal(2)});
}

void PlayerCreate(CInstance* self, CInstance*) {
    g_seen.players.push_back({Real(self, "player_id"), Text(self, "player_name"), Text(self, "player_type"),
                              Real(self, "player_local") != 0});
}

// Moves on the player's inputs, keeps a random number (the saved state holds it, so a random
// number drawn anywhere else from the simulation's state would show as a mismatch), and leaves an
// array behind as garbage.
void PlayerStep(CInstance* self, CInstance*) {
    RValue input = CallBuiltin(self, "rollback_get_input", {});
    ASSERT_EQ(RValue_Kind(input), VALUE_OBJECT);
    const double dx = Real(input.object, "right") - Real(input.object, "left") + Real(input.object, "d");
    const double dy = Real(input.object, "down") - Real(input.object, "up");
    RValue_Release(input);
    self->SetPosition(self->x + float(dx), self->y + float(dy));
    RValue_AssignReal(*Slot(self, "luck"), CallBuiltinReal(self, "irandom", {ScriptReal(1000)}));
    RValue junk = CallBuiltin(self, "array_create", {ScriptReal(8), ScriptReal(1)});
    RValue_Assign(*Slot(self, "junk"), junk);
    RValue_Release(junk);
    RValue frame = Variable("rollback_current_frame");
    if (RValue_GetInt64(frame) == kRoomChangeFrame && Real(self, "player_id") == 0) {
        CallBuiltin(self, "room_goto", {ScriptReal(1)});
    }
}

// Draws random numbers from the drawing state: the simulation never sees them.
void PlayerDraw(CInstance* self, CInstance*) {
    CallBuiltinReal(self, "random", {ScriptReal(100)});
    CallBuiltinReal(self, "irandom", {ScriptReal(7)});
}

void WatchStart(CInstance*, CInstance*) {
    RValue param = Variable("rollback_event_param");
    if (RValue_Kind(param) == VALUE_OBJECT) g_seen.firstStarts.push_back(Real(param.object, "first_start"));
    RValue_Release(param);
}
// By the runner frame they run in (g_seen.frame counts the frames done).
void WatchStep(CInstance*, CInstance*) { ++g_seen.stepsAt[g_seen.frame + 1]; }
void WatchDraw(CInstance*, CInstance*) { ++g_seen.drawsAt[g_seen.frame + 1]; }

RoomSourceRecord RoomWith(std::vector<RoomInstancePlacement> instances) {
    RoomSourceRecord room;
    room.width = 320;
    room.height = 240;
    RoomLayerRecord layer;
    layer.name = "Instances";
    layer.id = 1;
    room.layers = {layer};
    for (RoomInstancePlacement& place : instances) place.layer = "Instances";
    room.instances = std::move(instances);
    return room;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code, const ObjectRecord& control,
                      const ObjectRecord& player) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord watch;
    watch.events = {::Event(7, 77, "watch_start"), ::Event(3, 0, "watch_step"), ::Event(8, 0, "watch_draw")};
    EXPECT_TRUE(objects.Add("obj_control", control, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_player", player, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_watch", watch, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_one", RoomWith({Place("obj_watch", 0, 0), Place("obj_control", 0, 0)}), std::nullopt,
                          &error))
        << error;
    EXPECT_TRUE(rooms.Add("rm_two", RoomWith({Place("obj_watch", 0, 0)}), std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "rollback-sync";
    header.projectName = "rollback-sync-game";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0, 1};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class RollbackSyncGame : public GameRunTest {
protected:
    void SetUp() override {
        m_dir = (std::filesystem::temp_directory_path() / "rollback-sync-game").string();
        std::filesystem::remove_all(m_dir);
        g_seen = Seen{};
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
};

TEST_F(RollbackSyncGame, TwoPlayersRunThreeHundredCheckedFramesAcrossARoomChange) {
    CompiledTestModule module({{"control_create", ControlCreate},
                               {"player_create", PlayerCreate},
                               {"player_step", PlayerStep},
                               {"player_draw", PlayerDraw},
                               {"watch_start", WatchStart},
                               {"watch_step", WatchStep},
                               {"watch_draw", WatchDraw}});
    ObjectRecord control, player;
    control.events = {::Event(0, 0, "control_create")};
    player.managed = true;
    player.events = {::Event(0, 0, "player_create"), ::Event(3, 0, "player_step"), ::Event(8, 0, "player_draw")};
    RunnerTestOptions options;
    options.dataFile = WriteGame(m_dir, module.CodeNames(), control, player);
    options.frames = 300;
    options.arguments = {"api_env=rollback.example"};
    options.input = {RunnerTestInput::Key(20, 'D', true), RunnerTestInput::Key(40, 'D', false)};
    std::map<int, double> x0, x1;
    std::map<int, int32_t> live;
    for (int frame : {10, 60, 100, 200, 300}) {
        options.afterFrame[frame] = [&, frame](RunnerTestWatch&) {
            live[frame] = GC_SlotTable().liveCount;
            for (int player = 0; player < 2; ++player) {
                for (CInstance* at = Room_Current()->active.first; at != nullptr; at = at->nextActive) {
                    if (at->objectIndex == kPlayerObject && Real(at, "player_id") == player)
                        (player == 0 ? x0 : x1)[frame] = at->x;
                }
            }
        };
    }
    testing::internal::CaptureStderr();
    const RunnerTestResult run = Runner_RunForTest(options);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 300);
    EXPECT_EQ(err.find("does not match"), std::string::npos) << err;

    EXPECT_EQ(g_seen.before, (std::vector<std::string>{"https://rollback.example", "-1", "undefined"}));
    EXPECT_TRUE(run.Logged("Starting in local synctest mode, all events will fire twice.\n")) << run.Text();
    EXPECT_TRUE(run.Logged("Game is running! You are player 0.\n"));
    EXPECT_TRUE(run.Logged("Creating 2 player objects in room.\n"));
    EXPECT_TRUE(run.Logged("Success sync_on_frame: 150, change room to 1.\n")) << run.Text();

    // Two player objects in each room; only player 0 is local.
    ASSERT_EQ(g_seen.players.size(), 4u);
    for (size_t i = 0; i < g_seen.players.size(); ++i) {
        const PlayerSeen& seen = g_seen.players[i];
        EXPECT_EQ(seen.id, double(i % 2)) << i;
        EXPECT_EQ(seen.name, i % 2 == 0 ? "player 0" : "player 1");
        EXPECT_EQ(seen.type, i % 2 == 0 ? "User" : "Guest");
        EXPECT_EQ(seen.local, i % 2 == 0);
    }
    // The start event: once as the game starts, once after the room change.
    EXPECT_EQ(g_seen.firstStarts, (std::vector<double>{1, 0}));

    // Player 0 moves right while D is held (frames 20 to 39); player 1 on random inputs.
    EXPECT_EQ(x0[60] - x0[10], 20.0);
    EXPECT_NE(x1[100], x1[60]);
    // Every frame's garbage goes: the live objects do not grow with the frames.
    EXPECT_LT(live[300] - live[60], 200) << live[60] << " " << live[300];
}

void CounterControlCreate(CInstance* self, CInstance*) {
    CallBuiltin(self, "rollback_define_player", {ScriptReal(kPlayerObject)});
    CallBuiltin(self, "rollback_create_game", {ScriptReal(1)});
}

// global.counter is not part of the saved state: the frame simulated again adds another number.
void CounterStep(CInstance* self, CInstance*) {
    RValue* counter = Slot(Global_Object(), "counter");
    const double next = (RValue_Kind(*counter) == VALUE_REAL ? counter->real : 0) + 1;
    RValue_AssignReal(*counter, next);
    self->SetPosition(self->x + float(next), self->y);
}

void LeavingControlStep(CInstance* self, CInstance*) {
    if (g_seen.frame + 1 == 30) CallBuiltin(self, "rollback_leave_game", {});
}

TEST_F(RollbackSyncGame, ACounterOutsideTheSavedStateIsReportedAndLeavingResetsTheGame) {
    CompiledTestModule module({{"control_create", CounterControlCreate},
                               {"control_step", LeavingControlStep},
                               {"counter_step", CounterStep},
                               {"watch_start", WatchStart},
                               {"watch_step", WatchStep},
                               {"watch_draw", WatchDraw}});
    ObjectRecord control, player;
    control.events = {::Event(0, 0, "control_create"), ::Event(3, 0, "control_step")};
    player.managed = true;
    player.events = {::Event(3, 0, "counter_step")};
    RunnerTestOptions options;
    options.dataFile = WriteGame(m_dir, module.CodeNames(), control, player);
    options.frames = 40;
    for (int frame = 1; frame <= 40; ++frame) options.afterFrame[frame] = [frame](RunnerTestWatch&) { g_seen.frame = frame; };
    testing::internal::CaptureStderr();
    const RunnerTestResult run = Runner_RunForTest(options);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, 40);
    EXPECT_NE(err.find("Checksum for frame "), std::string::npos) << err;
    EXPECT_NE(err.find(" does not match saved ("), std::string::npos) << err;
    EXPECT_TRUE(run.Logged("i_x", true)) << run.Text();

    // Checked frames run every event twice. Frame 30's Step leaves the game: frame 31 only tears the
    // session down (no Step, no Draw); the frames after it are the runner's own again.
    EXPECT_TRUE(run.Logged("Resetting the game state\n")) << run.Text();
    EXPECT_EQ(g_seen.stepsAt[29], 2);
    EXPECT_EQ(g_seen.stepsAt[30], 1);
    EXPECT_EQ(g_seen.drawsAt[30], 1);
    EXPECT_EQ(g_seen.stepsAt.count(31), 0u);
    EXPECT_EQ(g_seen.drawsAt.count(31), 0u);
    for (int frame : {32, 40}) {
        EXPECT_EQ(g_seen.stepsAt[frame], 1) << frame;
        EXPECT_EQ(g_seen.drawsAt[frame], 1) << frame;
    }
}

}  // namespace
