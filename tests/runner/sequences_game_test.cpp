// Sequences and curves in a running game: a builder-made data file with an ACRV and a SEQN chunk and
// a room whose sequence list puts sequences on its "Sequence" layer. The object's Create event finds
// the data file's curve by name and evaluates it through the built-ins, and reads the event methods
// that game preparation bound on the sequence and its moment key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_string.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "core/runtime/instance_id_map.h"
#include "sequences/sequence_services.h"
#include "runner/test_entry.h"
#include "sequence_records.h"
#include "sprite_records.h"
#include "sprites/sprite.h"
#include "sequences/sequence_manager.h"

using namespace gamedata;

namespace {

// Builds a data file, runs it as a game for two frames and compares what the game's callbacks saw
// with what the builder wrote. The two sides meet only in g_seen: the event functions fill it
// while the game runs, and the test body reads it once Runner_RunForTest has returned. The
// watcher's Create event does the looking, and it tears a sequence instance down last because that
// changes the layer it has just read. Every field starts at a value the test does not expect, so a
// step that was skipped shows up as a failed check.
struct Seen {
    double curveIndex = -2;
    double evaluated = -1;
    bool createMethod = false;
    bool momentMethod = false;
    bool stepUnbound = false;
    int32_t layerDepth = -1;
    std::vector<int32_t> layerSequences;
    bool layerFound = false;
    std::vector<std::string> log;
    bool boundAlive = false;
    bool boundInSequence = true;
    int32_t instancesLeft = -1;
    std::string spriteSequence;
    int32_t spriteXOrigin = 0;
    int32_t spriteKeys = -1;
} g_seen;

// The three callbacks share one log, so the test checks the order of the calls as well as the
// calls themselves. "bound destroy" is registered so that a wrongly destroyed bound instance would
// leave an entry.
void MadeDestroy(CInstance*, CInstance*) { g_seen.log.push_back("made destroy"); }
void MadeCleanUp(CInstance*, CInstance*) { g_seen.log.push_back("made clean up"); }
void BoundDestroy(CInstance*, CInstance*) { g_seen.log.push_back("bound destroy"); }

// Binds two instances to the first element's sequence instance as its instance tracks will (one it
// made, one it found placed), then tears the sequence instance down as the layer does.
void TearDown(CRoomLayer* layer) {
    // Precondition: the layer has a first element and it is a sequence element, since the cast
    // checks nothing. The room's sequence list provides it.
    auto* element = static_cast<LayerElementSequence*>(layer->firstElement);
    CSequenceInstance* playing = SequenceManager::GetInstance(element->instanceId);
    // Leaving here, or below when an instance is missing, keeps boundAlive false and instancesLeft
    // at -1, so the test fails instead of passing unseen.
    if (playing == nullptr) return;
    auto create = [](double object) {
        const RValue ref = CallBuiltin(nullptr, "instance_create_depth", {ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(object)});
        return RValue_Kind(ref) == VALUE_REF ? Instance_FindById(int32_t(uint32_t(ref.bits))) : nullptr;
    };
    // Object indexes follow the order in which the test adds them: 0 is obj_watcher, 1 obj_made, 2
    // obj_bound.
    CInstance* made = create(1);
    CInstance* bound = create(2);
    if (made == nullptr || bound == nullptr) return;
    // Set by hand, as if a track had taken over a placed instance; the teardown has to clear it
    // again.
    bound->flags |= INSTANCE_FLAG_IN_SEQUENCE;
    SequencePath a, b;
    // The paths serve as map keys and must differ, so one holds the sequence instance once and the
    // other twice.
    a.items = {playing};
    b.items = {playing, playing};
    playing->instanceMap.Insert(a, SequenceInstanceEntry{made->id, 1});
    playing->instanceMap.Insert(b, SequenceInstanceEntry{bound->id, 0});
    // Kept before the teardown so that the instance is looked up afresh by id afterwards and the
    // old pointer is not used.
    const int32_t boundId = bound->id;
    SequenceInstance_CleanUpAndDestroy(element->instanceId);
    // Without this the element would go on naming a sequence instance that no longer exists.
    element->instanceId = -1;
    CInstance* still = Instance_FindById(boundId);
    // Being found is not enough: an instance flagged as destroyed does not count as alive, even if
    // the lookup still returns it.
    g_seen.boundAlive = still != nullptr && (still->flags & INSTANCE_FLAG_DESTROYED) == 0;
    g_seen.boundInSequence = still != nullptr && (still->flags & INSTANCE_FLAG_IN_SEQUENCE) != 0;
    g_seen.instancesLeft = SequenceManager::InstanceCount();
}

// False for a null object, a missing slot, a value that is no object and an object of another
// kind. An unbound event and an absent sequence therefore look alike, and callers who care test
// the pointer themselves.
bool IsMethod(QPObjectBase* object, const char* name) {
    RValue* slot = object != nullptr ? QPObjectBase::FindSlotByName(object, name) : nullptr;
    return slot != nullptr && RValue_Kind(*slot) == VALUE_OBJECT && slot->object != nullptr &&
           slot->object->objectKind == OBJECT_KIND_METHOD;
}

void WatcherCreate(CInstance* self, CInstance*) {
    g_seen.curveIndex = CallBuiltinReal(self, "asset_get_index", {ScriptText("curve_ease")});
    RValue channel = CallBuiltin(self, "animcurve_get_channel", {ScriptReal(g_seen.curveIndex), ScriptText("v")});
    // The curve has the points (0, 0) and (1, 8), so a quarter of the way along gives 0.25 * 8 =
    // 2.
    g_seen.evaluated = CallBuiltinReal(self, "animcurve_channel_evaluate", {channel, ScriptReal(0.25)});

    if (const CSprite* sprite = Sprite_Get(0); sprite != nullptr && sprite->sequence != nullptr) {
        g_seen.spriteSequence = sprite->sequence->name.value_or("");
        g_seen.spriteXOrigin = sprite->xOrigin;
        g_seen.spriteKeys = SequenceTrack_GetKeyframeCount(sprite->sequence->firstTrack);
    }
    CSequence* sequence = SequenceManager::GetSequence(0);
    g_seen.createMethod = IsMethod(sequence, "event_create");
    // The null test matters here: without it a sequence that failed to load would pass as one with
    // an unbound step event.
    g_seen.stepUnbound = sequence != nullptr && !IsMethod(sequence, "event_step");
    if (sequence != nullptr && !sequence->momentKeyframes->keys.empty())
        g_seen.momentMethod = IsMethod(KeyframeChannels_FirstData(sequence->momentKeyframes->keys[0]), "event");

    CRoomLayer* layer = Layer_FindByName(Room_Current(), "Sequence");
    g_seen.layerFound = layer != nullptr;
    if (layer == nullptr) return;
    g_seen.layerDepth = layer->depth;
    // Elements of other types are skipped, which is what makes the downcast valid.
    for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next)
        if (e->type == kElementSequence) g_seen.layerSequences.push_back(static_cast<LayerElementSequence*>(e)->sequenceIndex);
    TearDown(layer);
}

class SequencesGame : public GameRunTest {};

TEST_F(SequencesGame, RoomSequencesCurvesAndBoundEventMethodsReachTheGame) {
    const std::string dir = (std::filesystem::temp_directory_path() / "sequences-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"watcher_create", WatcherCreate},
                               {"made_destroy", MadeDestroy},
                               {"made_clean_up", MadeCleanUp},
                               {"bound_destroy", BoundDestroy}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord watcher;
    watcher.events = {Event(0, 0, "watcher_create")};
    ASSERT_TRUE(objects.Add("obj_watcher", watcher, std::nullopt, &error)) << error;
    ObjectRecord made, bound;
    made.events = {Event(1, 0, "made_destroy"), Event(12, 0, "made_clean_up")};
    bound.events = {Event(1, 0, "bound_destroy")};
    ASSERT_TRUE(objects.Add("obj_made", made, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_bound", bound, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 64;
    room.height = 64;
    room.dataLevel = 3;
    // Three sequences are written, with indexes 0 to 2. The list names two of them out of order
    // and one past the end, which must be dropped without losing the others.
    room.sequences = {2, 0, 5};
    room.instances = {Place("obj_watcher", 0, 0)};
    ASSERT_TRUE(rooms.Add("rm_sequences", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "sequences";
    header.projectName = "sequences-test";
    header.displayName = "Sequences";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    const std::string path = WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        AnimCurveRecord curve;
        curve.name = "curve_ease";
        CurveChannelRecord v;
        v.name = "v";
        v.points = {{0, 0}, {1, 8}};
        curve.channels = {v};
        WriteAnimCurves(builder, {curve});
        SequenceRecord first;
        first.name = "seq_first";
        // The first name is a built-in and can be bound; the second is defined nowhere, so
        // event_step must stay without a method.
        first.eventFunctions = {{0, "get_timer"}, {3, "no_such_function"}};
        KeyChannelRecord moment;
        moment.function = "animcurve_get";
        KeyframeRecord key;
        key.key = 4;
        key.channels = {moment};
        first.moments = {key};
        SequenceRecord second, third;
        second.name = "seq_second";
        third.name = "seq_third";
        WriteSequences(builder, {first, second, third});
        auto frames = std::make_shared<SequenceRecord>();
        frames->name = "spr_frames_sequence";
        // The sprite record sets no origin of its own, so the 6 read back can only have come from
        // this sequence.
        frames->xOrigin = 6;
        SequenceTrackRecord track;
        track.model = "QPSpriteFramesTrack";
        track.name = "frames";
        for (float key : {0.0f, 1.0f, 2.0f}) {
            KeyframeRecord k;
            k.key = key;
            KeyChannelRecord image;
            image.number = int32_t(key);
            k.channels = {image};
            track.keys.push_back(k);
        }
        frames->tracks = {track};
        SpriteRecord sprite;
        sprite.name = "spr_sequenced";
        sprite.width = sprite.height = 4;
        sprite.sequence = frames;
        WriteSprites(builder, {sprite});
    });
    // The global outlives a run, so results of an earlier one are cleared before the game starts.
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 2;
    const RunnerTestResult run = Runner_RunForTest(options);

    EXPECT_EQ(g_seen.curveIndex, 0.0) << run.Text();
    EXPECT_DOUBLE_EQ(g_seen.evaluated, 2.0) << run.Text();
    EXPECT_TRUE(g_seen.createMethod) << run.Text();
    EXPECT_TRUE(g_seen.stepUnbound);
    EXPECT_TRUE(g_seen.momentMethod) << run.Text();
    ASSERT_TRUE(g_seen.layerFound) << run.Text();
    EXPECT_EQ(g_seen.layerDepth, 0);
    std::vector<int32_t> sequences = g_seen.layerSequences;
    // Sorted because only the set of sequences on the layer is checked, not their order there.
    std::sort(sequences.begin(), sequences.end());
    EXPECT_EQ(sequences, (std::vector<int32_t>{0, 2}));  // index 5 names no sequence

    // Teardown destroyed the instance the sequence made (Destroy, then Clean Up) and let the bound one go.
    EXPECT_EQ(g_seen.log, (std::vector<std::string>{"made destroy", "made clean up"})) << run.Text();
    EXPECT_TRUE(g_seen.boundAlive);
    EXPECT_FALSE(g_seen.boundInSequence);
    // Two of the three listed sequences exist and play; one was torn down, which leaves 2 - 1 = 1.
    EXPECT_EQ(g_seen.instancesLeft, 1);

    // The sprite's sequence block: read through the installed reader, its origin taken by the sprite.
    EXPECT_EQ(g_seen.spriteSequence, "spr_frames_sequence") << run.Text();
    EXPECT_EQ(g_seen.spriteXOrigin, 6);
    EXPECT_EQ(g_seen.spriteKeys, 3);
}

}  // namespace
