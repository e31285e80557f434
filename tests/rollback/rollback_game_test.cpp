// A whole game over the runner's test entry: a frame override runs the game's frames itself, saves
// the room of managed instances after frame 5, lets their own events run five more frames (keys
// pressed through the window's input, an alarm, a struct two instances share, random numbers, an
// instance destroyed and one made), loads the saved state and runs the same five frames again on the
// inputs those frames had: every frame ends with the checksum of the first run.
#include <filesystem>
#include <map>
#include <set>

#include "collections/random.h"
#include "core/runtime/instance.h"
#include "core/runtime/variable_names.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_iterator.h"
#include "objects/run_frame.h"
#include "rollback/rollback_diff.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"
#include "rooms/room.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// Checks that simulation is repeatable from a saved state. RollbackFrame and the object events are
// plain functions, so they pass their results to the test through g_seen, which is reset before
// the run and read after it. Both passes go through Simulate, so they differ only in where the
// input bits come from: the sampled devices first, the recorded bits later. Checksums are keyed by
// frame number, which lets the two maps be compared directly.
constexpr int kSaveAfter = 5;
constexpr int kReplayed = 5;

struct Seen {
    int frame = 0;  // runner frames the override ran
    int movers = 0;
    // Set by the first mover's create event and used only while movers are created. Later events
    // reach the struct through their own "bag" variable.
    QPObjectBase* shared = nullptr;
    std::vector<uint8_t> saved;
    std::vector<int32_t> savedList;
    std::map<int, uint32_t> first, replay;  // checksum after each simulated frame
    std::map<int, uint8_t> bits;            // the sampled input of each frame
    bool loaded = false;
    bool reloadedSame = false;
    std::string diff;
};
Seen g_seen;

RValue* Slot(QPObjectBase* object, const char* name) {
    return QPObjectBase::SlotById(object, Variable_SlotIdForName(name));
}
// A variable that holds no real reads as 0, so "ticks" can be counted up without being set first.
double Real(QPObjectBase* object, const char* name) {
    RValue* slot = Slot(object, name);
    return RValue_Kind(*slot) == VALUE_REAL ? slot->real : 0;
}

// obj_mover (0, managed), obj_spark (1, managed), obj_frame (2).
void MoverCreate(CInstance* self, CInstance*) {
    // The first mover created gets role 1 and the second role 2, which lets MoverStep pick a
    // single mover for each one-off event.
    RValue_AssignReal(*Slot(self, "role"), ++g_seen.movers);
    RValue_AssignReal(*Slot(self, "hp"), 1);
    RValue shared;
    if (g_seen.shared == nullptr) {
        RValue_FromNewStruct(shared);
        g_seen.shared = shared.object;
    } else {
        // Later movers wrap the same struct pointer instead of making a new struct, so the saved
        // state contains one object reached from two instances.
        shared.object = g_seen.shared;
        shared.flags = 0;
        shared.kind = VALUE_OBJECT;
    }
    RValue_Assign(*Slot(self, "bag"), shared);
    self->SetAlarm(0, 2);
}

void MoverStep(CInstance* self, CInstance*) {
    RValue input;
    RValue_InitUndefined(input);
    // Player 0's synchronised input, without mocks. The value starts undefined, and the kind check
    // below skips the key when no struct comes back.
    RollbackInput_GetStruct(input, 0, false);
    if (RValue_Kind(input) == VALUE_OBJECT && Real(input.object, "d") != 0) self->SetPosition(self->x + 3, self->y);
    // The random step ties the position to the generator, so a replay matches only if the load
    // also restored the random state.
    self->SetPosition(self->x + float(Random_IRandom(3)), self->y + 1);
    RValue_AssignReal(*Slot(self, "hp"), Real(self, "hp") + 1);
    const int64_t frame = Rollback_CurrentFrame();
    // Both events come after the save at frame 5, so the load has to bring back the destroyed
    // mover and drop the created spark. They are tied to the simulated frame number, so the replay
    // triggers them at the same points.
    if (Real(self, "role") == 2 && frame == 8) Instance_DestroyTargets(self, self, TARGET_SELF, true, false);
    if (Real(self, "role") == 1 && frame == 9) Instance_CreateDepth(1, self->x, self->y, 0, nullptr, nullptr);
}

void MoverAlarm(CInstance* self, CInstance*) {
    // The struct is looked up through the instance because a load may have rebuilt it at another
    // address. Both movers add to the same "ticks", so a load that split the struct in two would
    // change the result.
    QPObjectBase* bag = Slot(self, "bag")->object;
    RValue_AssignReal(*Slot(bag, "ticks"), Real(bag, "ticks") + 1 + Random_IRandom(5));
    // Sets the alarm again, so it keeps firing across the save and during the replayed frames.
    self->SetAlarm(0, 2);
}

std::vector<uint8_t> SaveNow(std::vector<int32_t>* list = nullptr) {
    std::vector<uint8_t> state;
    std::vector<int32_t> ids;
    EXPECT_TRUE(Rollback_SaveState(state, ids));
    if (list != nullptr) *list = ids;
    return state;
}

// The frame number and the distributed inputs must be in place before the update, since MoverStep
// reads both. bits must hold at least RollbackInput_GetInputBytes() bytes, which is 2 for the
// default definition and one player.
void Simulate(int frame, const uint8_t* bits) {
    Rollback_CurrentFrame() = frame;
    std::copy(bits, bits + RollbackInput_GetInputBytes(), RollbackInput_FrameInputs());
    RollbackInput_DistributeFrame();
    Run_UpdateThunk();
}

// The game's frame while the override is installed.
void RollbackFrame(void*) {
    // Counts from 1 and keeps counting through the replay, so it is the runner's frame and matches
    // the simulated frame only up to 10.
    const int n = ++g_seen.frame;
    Run_FrameBegin();
    Run_FrameInput();
    if (n <= kSaveAfter + kReplayed) {
        const uint8_t* local = RollbackInput_SampleLocal();
        // Only byte 0 is kept. The one key the test presses lies there, and the replay fills byte
        // 1 with 0.
        g_seen.bits[n] = local[0];
        Simulate(n, local);
        // Taken after frame 5 has been simulated, so the first frame to replay is 6.
        if (n == kSaveAfter) g_seen.saved = SaveNow(&g_seen.savedList);
        if (n > kSaveAfter) {
            const std::vector<uint8_t> state = SaveNow();
            g_seen.first[n] = Rollback_StateChecksum(state.data(), state.size());
        }
    } else if (n == kSaveAfter + kReplayed + 1) {
        g_seen.loaded = Rollback_LoadState(g_seen.saved.data(), g_seen.saved.size(), g_seen.savedList);
        // Compared before anything is replayed, which separates a faulty load from a simulation
        // that drifts afterwards.
        g_seen.reloadedSame = SaveNow() == g_seen.saved;
        for (int f = kSaveAfter + 1; f <= kSaveAfter + kReplayed; ++f) {
            const uint8_t bits[2] = {g_seen.bits[f], 0};
            Simulate(f, bits);
            const std::vector<uint8_t> state = SaveNow();
            g_seen.replay[f] = Rollback_StateChecksum(state.data(), state.size());
        }
    }
    // These calls run on every pass. On frame 12 neither branch above applies, so the reloaded
    // room goes through one more pass without being simulated.
    Run_FrameDraw();
    Run_FrameCollect();
}

// Runs as a create event inside the game. The definition comes before the tables because their
// size depends on it, and both must exist before the override first samples input.
void FrameCreate(CInstance*, CInstance*) {
    RollbackInput_ClearDefinition();
    RollbackInput_MakeDefault();
    RollbackInput_AllocateTables(1);
    Run_SetFrameOverride(&RollbackFrame, nullptr);
}

class RollbackGame : public GameRunTest {};

TEST_F(RollbackGame, ReplayedFramesEndWithTheFirstRunsChecksums) {
    const std::string dir = (std::filesystem::temp_directory_path() / "rollback-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"mover_create", MoverCreate},
                               {"mover_step", MoverStep},
                               {"mover_alarm", MoverAlarm},
                               {"frame_create", FrameCreate}});
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord mover, spark, frame;
    mover.managed = true;
    spark.managed = true;
    mover.events = {::Event(0, 0, "mover_create"), ::Event(3, 0, "mover_step"), ::Event(2, 0, "mover_alarm")};
    frame.events = {::Event(0, 0, "frame_create")};
    std::string error;
    ASSERT_TRUE(objects.Add("obj_mover", mover, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_spark", spark, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_frame", frame, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_frame", 0, 0), Place("obj_mover", 10, 10), Place("obj_mover", 50, 10)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    ASSERT_TRUE(rooms.Add("rm_rollback", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "rollback";
    header.projectName = "rollback-game";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    RunnerTestOptions options;
    options.dataFile = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());
    // 5 + 5 + 2 = 12 frames: ten simulated, one that loads and replays, and one more after it.
    options.frames = kSaveAfter + kReplayed + 2;
    // Both key changes fall after the save, so the replay has to get them from the recorded bits.
    options.input = {RunnerTestInput::Key(7, 'D', true), RunnerTestInput::Key(9, 'D', false)};
    g_seen = Seen{};
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    ASSERT_TRUE(g_seen.loaded) << run.Text();
    EXPECT_TRUE(g_seen.reloadedSame) << "a save right after the load is the saved state";
    // Two empty maps would compare equal, so the count is checked before the comparison.
    ASSERT_EQ(g_seen.first.size(), size_t(kReplayed));
    EXPECT_EQ(g_seen.replay, g_seen.first);
    // "d" is the eighth binding of the default definition: bit 7 of byte 0, held in frames 7 and 8.
    for (int f = kSaveAfter + 1; f <= kSaveAfter + kReplayed; ++f)
        EXPECT_EQ(g_seen.bits[f] & 0x80, f == 7 || f == 8 ? 0x80 : 0) << f;
    std::set<uint32_t> distinct;
    for (const auto& entry : g_seen.first) distinct.insert(entry.second);
    EXPECT_EQ(distinct.size(), size_t(kReplayed)) << "the frames change the state";
    RollbackInput_ClearTables();
    RollbackInput_ClearDefinition();
    std::filesystem::remove_all(dir);
}

}  // namespace
