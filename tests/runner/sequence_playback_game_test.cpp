// Sequence playback in a running game: a builder-made data file whose room plays a sequence with
// event methods bound to compiled scripts, a moment key, a message key, an instance track with a
// position track and a graphic track, next to an instance whose sprite is sequence-based with a
// message of its own. The frame's order of sequence work, the broadcast map, the instance the track
// drives and its teardown at room end are checked through the test entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "runner/test_entry.h"
#include "sequence_records.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_properties.h"
#include "sequences/sequence_variables.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

// What the callbacks leave for the test to check. The runner calls them through plain function
// pointers that carry no test context, so they share this one global: the test resets it before
// the run and compares its contents after.
struct Seen {
    std::vector<std::string> log;
    // Game frames finished so far. ClockEndStep raises it, so the sequence's step_end still logs
    // under the old number, while the teardown after four frames logs under 4.
    int frame = 0;
    // The actor's x as seen in the clock's Step event, one entry per frame in which the actor was
    // found.
    std::vector<float> actorX;
    std::vector<std::string> maps;
    // Stays -1 until the track's instance runs its Create event, and ClockStep looks for no actor
    // before then.
    int32_t actorId = -1;
    bool actorInSequence = false;
    bool broadcastBound = false;  // the data file's event 7 became the sequence's method
    std::vector<std::string> spriteInfo;  // sprite_get_info's messages and frame_info of the walking sprite
} g_seen;

// Prefixes the entry with the frame count, so the expected list checks both the order of calls and
// the frame they fall in.
void Log(const std::string& what) { g_seen.log.push_back(std::to_string(g_seen.frame) + " " + what); }

// Like the other script callbacks here, it takes the compiled script signature and returns the
// result slot it was handed, unchanged. Logging is its whole effect.
RValue& SeqBegin(QPObjectBase*, QPObjectBase*, RValue& r, int, RValue**) { Log("step_begin"); return r; }
RValue& SeqStep(QPObjectBase*, QPObjectBase*, RValue& r, int, RValue**) { Log("step"); return r; }
RValue& SeqEnd(QPObjectBase*, QPObjectBase*, RValue& r, int, RValue**) { Log("step_end"); return r; }
// The create event runs once the element holds the instance: the instance knows its element, and the
// layer built-ins reach the element's instance.
RValue& SeqCreate(QPObjectBase* self, QPObjectBase*, RValue& r, int, RValue**) {
    const int32_t element = SequenceInstance_ElementId(static_cast<CSequenceInstance*>(self));
    // Reads the head through the element id rather than from the instance, which shows that the
    // lookup from element to instance already works when the create event runs.
    const double head = CallBuiltinReal(nullptr, "layer_sequence_get_headpos", {ScriptReal(element)});
    // A failed check changes the logged text instead of asserting here, so it shows up as a
    // mismatch in the expected list.
    Log(element >= 0 && head == 0 ? "create" : "create without its element");
    return r;
}
RValue& SeqCleanUp(QPObjectBase*, QPObjectBase*, RValue& r, int, RValue**) { Log("clean_up"); return r; }
RValue& SeqMoment(QPObjectBase* self, QPObjectBase*, RValue& r, int, RValue**) {
    // The moment script must run with the sequence instance as self. Another kind of self, or
    // none, logs a different line and breaks the comparison.
    Log(self != nullptr && self->objectKind == OBJECT_KIND_SEQUENCE_INSTANCE ? "moment" : "moment without instance");
    return r;
}
RValue& SeqBroadcast(QPObjectBase*, QPObjectBase*, RValue& r, int, RValue**) {
    // The comparison prints as 1 or 0: "sequence broadcast 1" means a current map existed while
    // the method ran.
    Log("sequence broadcast " + std::to_string(SequenceEvent_CurrentMap() >= 0));
    return r;
}

// Bound to the clock's End Step event. The sequence's step_end has to be logged before this runs,
// or it would carry the next frame's number.
void ClockEndStep(CInstance*, CInstance*) { ++g_seen.frame; }
// A member of a struct value ("?" when missing).
const RValue* Member(const RValue& value, const char* name) {
    // The result points into the struct's own slot, so it can be used only while the caller still
    // holds the value.
    return RValue_Kind(value) == VALUE_OBJECT ? QPObjectBase::FindSlotByName(value.object, name) : nullptr;
}
// Turns a value into text for comparison. Numbers are cut to int, so a duration of 1.0 reads "1",
// and a kind without a case of its own shows its number instead of failing.
std::string Describe(const RValue* v) {
    if (v == nullptr) return "?";
    if (RValue_Kind(*v) == VALUE_STRING) return RValue_TextOrEmpty(*v);
    if (RValue_Kind(*v) == VALUE_REAL || RValue_Kind(*v) == VALUE_INT32) return std::to_string(int(RValue_GetReal(*v)));
    if (RValue_Kind(*v) == VALUE_UNDEFINED) return "undefined";
    return "kind " + std::to_string(RValue_Kind(*v));
}
// Flattens the two lists of sprite 0's info into one text line per element, such as "messages
// frame=2 message=footstep", so the test can compare them as strings.
void ReadSpriteInfo(CInstance* self) {
    RValue info = CallBuiltin(self, "sprite_get_info", {ScriptReal(0)});
    for (const char* list : {"messages", "frame_info"}) {
        const RValue* array = Member(info, list);
        if (array == nullptr || RValue_Kind(*array) != VALUE_ARRAY) {
            // A list that is missing or not an array leaves a line saying what was found, so the
            // final comparison shows the cause.
            g_seen.spriteInfo.push_back(std::string(list) + " " + Describe(array));
            continue;
        }
        for (int32_t i = 0; i < array->array->Length(); ++i) {
            const RValue& e = *array->array->ElementAt(i);
            std::string line = list;
            // Members an element lacks are skipped, so one loop serves both lists: message entries
            // give frame and message, frame entries give frame and duration.
            for (const char* m : {"frame", "message", "duration"})
                if (Member(e, m) != nullptr) line += std::string(" ") + m + "=" + Describe(Member(e, m));
            // Named as a built-in variable: read as a script reads it.
            if (std::string(list) == "frame_info") {
                RValue copy;
                RValue_InitCopy(copy, e);
                RValue v = CallBuiltin(self, "variable_struct_get", {copy, ScriptText("image_index")});
                line += " image_index=" + Describe(&v);
                RValue_ReleaseIfCounted(v);
            }
            g_seen.spriteInfo.push_back(line);
        }
    }
    // Released last, because the array and element pointers used above point into this value.
    RValue_ReleaseIfCounted(info);
}
// The clock's Step event. Its log entry marks where object Step events fall among the sequence's
// own events.
void ClockStep(CInstance* self, CInstance*) {
    if (g_seen.frame == 0) {
        ReadSpriteInfo(self);
        // Looks for the method on the sequence asset itself, not on a playing instance. A null
        // slot leaves broadcastBound false.
        RValue* method = QPObjectBase::FindSlotByName(SequenceManager::FindSequenceByName("seq_show"),
                                                      "event_broadcast_message");
        g_seen.broadcastBound = method != nullptr && RValue_Kind(*method) == VALUE_OBJECT;
    }
    Log("object step");
    // Runs at most once, since the increment clears the pointer; it acts as an if with its own
    // variable. An id whose instance is gone gives null and skips the body.
    for (CInstance* actor = g_seen.actorId >= 0 ? Instance_FindById(g_seen.actorId) : nullptr; actor != nullptr;
         actor = nullptr) {
        // Read after the sequence has moved its head and placed the actor for this frame, so the
        // first value belongs to head 1, not head 0.
        g_seen.actorX.push_back(actor->x);
        g_seen.actorInSequence = (actor->flags & INSTANCE_FLAG_IN_SEQUENCE) != 0;
    }
}
// The object side of a broadcast. It reads the map inside the event, because the current map is
// back to -1 by the end of the run.
void ListenerBroadcast(CInstance* self, CInstance*) {
    const double map = SequenceEvent_CurrentMap();
    auto text = [&](const char* key) {
        // Looks up one key in the broadcast map: strings come back as they are, reals cut to int,
        // and anything else, such as a missing key, as "?".
        RValue v = CallBuiltin(self, "ds_map_find_value", {ScriptReal(map), ScriptText(key)});
        std::string out = RValue_Kind(v) == VALUE_STRING ? RValue_TextOrEmpty(v)
                                                          : RValue_Kind(v) == VALUE_REAL ? std::to_string(int(v.real)) : "?";
        RValue_ReleaseIfCounted(v);
        return out;
    };
    Log("object broadcast");
    // Joined as type|element|message, so the test can check the two ends and ignore the element id
    // in the middle.
    g_seen.maps.push_back(text("event_type") + "|" + text("element_id") + "|" + text("message"));
}
void ActorCreate(CInstance* self, CInstance*) {
    // No room record places this actor. The instance track creates it, so its id can be learned
    // only here.
    g_seen.actorId = self->id;
    Log("actor create");
}
void ActorDestroy(CInstance*, CInstance*) { Log("actor destroy"); }
void ActorCleanUp(CInstance*, CInstance*) { Log("actor clean up"); }

class SequencePlaybackGame : public GameRunTest {};

KeyframeRecord KeyAt(float frame, float length, std::vector<KeyChannelRecord> channels) {
    KeyframeRecord k;
    k.key = frame;
    k.length = length;
    k.channels = std::move(channels);
    return k;
}

TEST_F(SequencePlaybackGame, ElementsPlayWithEventsMessagesMomentsAndADrivenInstance) {
    const std::string dir = (std::filesystem::temp_directory_path() / "sequence-playback-game").string();
    // Clears what an earlier run may have left, so the game is built into a fresh directory.
    std::filesystem::remove_all(dir);
    // Pairs names with functions. The event records, the sequence's event functions and the moment
    // key refer to code by these strings, so a renamed entry must change in those places too.
    CompiledTestModule module({{"clock_end_step", ClockEndStep},
                               {"clock_step", ClockStep},
                               {"listener_broadcast", ListenerBroadcast},
                               {"actor_create", ActorCreate},
                               {"actor_destroy", ActorDestroy},
                               {"actor_clean_up", ActorCleanUp},
                               {"cvx_Script_seq_begin", SeqBegin},
                               {"cvx_Script_seq_step", SeqStep},
                               {"cvx_Script_seq_end", SeqEnd},
                               {"cvx_Script_seq_create", SeqCreate},
                               {"cvx_Script_seq_clean_up", SeqCleanUp},
                               {"cvx_Script_seq_moment", SeqMoment},
                               {"cvx_Script_seq_broadcast", SeqBroadcast}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord clock, actor, animated;
    // One object serves as frame counter, Step probe and broadcast listener.
    clock.events = {Event(3, 2, "clock_end_step"), Event(3, 0, "clock_step"), Event(7, 76, "listener_broadcast")};
    actor.events = {Event(0, 0, "actor_create"), Event(1, 0, "actor_destroy"), Event(12, 0, "actor_clean_up")};
    // Has no events of its own. It is there so that its sprite's animation runs and sends the
    // footstep message.
    animated.sprite = 0;
    // The order of these calls fixes the object indices: clock 0, actor 1, animated 2. The
    // instance track's key refers to the actor by index 1.
    ASSERT_TRUE(objects.Add("obj_clock", clock, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_actor", actor, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_animated", animated, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = room.height = 64;
    room.speed = 60;
    room.dataLevel = 3;
    room.sequences = {0};
    RoomLayerRecord instances;
    instances.name = "Instances";
    instances.id = 1;
    room.layers = {instances};
    room.instances = {Place("obj_clock", 0, 0, "Instances"), Place("obj_animated", 0, 0, "Instances")};
    ASSERT_TRUE(rooms.Add("rm_play", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "playback";
    header.windowWidth = header.windowHeight = 64;
    header.roomOrder = {0};
    const std::vector<std::string> scripts = {"cvx_Script_seq_begin",    "cvx_Script_seq_step",
                                              "cvx_Script_seq_end",      "cvx_Script_seq_create",
                                              "cvx_Script_seq_clean_up", "cvx_Script_seq_moment",
                                              "cvx_Script_seq_broadcast"};
    const std::string path = WriteObjectRoomGame(
        dir, header, {}, objects, rooms, code,
        [&](GameDataBuilder& builder) {
            SequenceRecord s;
            s.name = "seq_show";
            // With speed type 1 the speed counts sequence frames per game frame, so the head moves
            // by 1 whatever the room speed is.
            s.playbackSpeed = 1;
            s.playbackSpeedType = 1;
            s.length = 60;
            // The number selects the event that calls the script. List order does not matter: 3
            // stands before 4 here, yet step_begin is logged before step.
            s.eventFunctions = {{0, "cvx_Script_seq_create"}, {2, "cvx_Script_seq_clean_up"},
                                {3, "cvx_Script_seq_step"},   {4, "cvx_Script_seq_begin"},
                                {5, "cvx_Script_seq_end"},    {7, "cvx_Script_seq_broadcast"}};
            KeyChannelRecord message;
            message.messages = {"hello"};
            s.messages = {KeyAt(2, 1, {message})};
            KeyChannelRecord moment;
            moment.function = "cvx_Script_seq_moment";
            s.moments = {KeyAt(3, 1, {moment})};
            SequenceTrackRecord actorTrack;
            actorTrack.model = "QPInstanceTrack";
            actorTrack.name = "actor";
            KeyChannelRecord objectKey;
            objectKey.number = 1;  // obj_actor
            // The key spans the whole sequence, far beyond the four frames run, so the actor's
            // destroy and clean up come from the teardown and not from the key ending.
            actorTrack.keys = {KeyAt(0, 60, {objectKey})};
            SequenceTrackRecord position;
            position.model = "QPRealTrack";
            position.name = "position";
            position.subType = 14;
            position.interpolation = 1;
            KeyChannelRecord x0, y0, x1, y1;
            x0.value = 10;
            // Channel 1 carries y, held at 5 by both keys; x0 and x1 keep the record's default
            // channel.
            y0.channel = y1.channel = 1;
            y0.value = y1.value = 5;
            x1.value = 70;
            position.keys = {KeyAt(0, 1, {x0, y0}), KeyAt(60, 1, {x1, y1})};
            // As a child of the instance track, the position applies to the actor that track
            // creates.
            actorTrack.children = {position};
            SequenceTrackRecord graphic;
            graphic.model = "QPGraphicTrack";
            graphic.name = "picture";
            KeyChannelRecord spriteKey;
            spriteKey.number = 0;
            graphic.keys = {KeyAt(0, 60, {spriteKey})};
            s.tracks = {actorTrack, graphic};
            WriteSequences(builder, {s});

            // This sequence belongs to the sprite through sprite.sequence and is not in the list
            // given to WriteSequences, so seq_show stays at index 0, where the room looks for it.
            auto frames = std::make_shared<SequenceRecord>();
            frames->name = "spr_walk_sequence";
            // 60 frames a second in a 60-step room shows one image per game frame, so the key at 2
            // is reached in frame 2.
            frames->playbackSpeed = 60;
            frames->length = 4;
            frames->loopMode = 1;
            SequenceTrackRecord track;
            track.model = "QPSpriteFramesTrack";
            track.name = "frames";
            // Four keys of length 1 fill the length of 4 without gaps, and key n holds image n,
            // which the frame_info lines confirm.
            for (float key : {0.0f, 1.0f, 2.0f, 3.0f}) {
                KeyChannelRecord image;
                image.number = int32_t(key);
                track.keys.push_back(KeyAt(key, 1, {image}));
            }
            frames->tracks = {track};
            KeyChannelRecord step;
            step.messages = {"footstep"};
            frames->messages = {KeyAt(2, 1, {step})};
            SpriteRecord sprite;
            sprite.name = "spr_walk";
            sprite.width = sprite.height = 4;
            sprite.sequence = frames;
            WriteSprites(builder, {sprite});
        },
        0, ScriptsNamed(code, scripts));
    // Must come before the run, as the callbacks append to whatever is already there.
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    // Gives frames 0 to 3, just enough to pass the moment key at 3.
    options.frames = 4;
    const RunnerTestResult run = Runner_RunForTest(options);

    // The head moves 1 a frame from 0: the message key at 2 is passed in frame 2 (2 -> 3), the moment at
    // 3 in frame 3; the sprite's message at 2 is collected by the image animation of frame 2 and sent
    // after the Step events.
    const std::vector<std::string> expected = {
        "0 create",
        "0 step_begin", "0 actor create", "0 step", "0 object step", "0 step_end",
        "1 step_begin", "1 step", "1 object step", "1 step_end",
        "2 step_begin", "2 sequence broadcast 1", "2 object broadcast", "2 step", "2 object step",
        "2 sequence broadcast 1", "2 object broadcast", "2 step_end",
        "3 step_begin", "3 moment", "3 step", "3 object step", "3 step_end",
        "4 clean_up", "4 actor destroy", "4 actor clean up",
    };
    // Compares the whole log, so an extra, missing or reordered call fails, not just a wrong one.
    EXPECT_EQ(g_seen.log, expected) << run.Text();
    // An assert rather than an expect, since the lines below index both entries.
    ASSERT_EQ(g_seen.maps.size(), 2u) << run.Text();
    EXPECT_EQ(g_seen.maps[0].substr(0, 15), "sequence event|");
    EXPECT_EQ(g_seen.maps[0].substr(g_seen.maps[0].size() - 6), "|hello");
    EXPECT_EQ(g_seen.maps[1].substr(0, 13), "sprite event|");
    EXPECT_EQ(g_seen.maps[1].substr(g_seen.maps[1].size() - 9), "|footstep");
    // The actor follows the position track (x from 10 at frame 0 to 70 at frame 60).
    ASSERT_EQ(g_seen.actorX.size(), 4u) << run.Text();
    // x gains (70 - 10) / 60 = 1 per sequence frame. The clock sees heads 1, 2, 3 and 4, hence 11,
    // 12, 13 and 14.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(g_seen.actorX[i], 11.0f + float(i), 1e-4) << i;
    EXPECT_TRUE(g_seen.actorInSequence);
    // The broadcast map is current only during a broadcast; none may remain after the run.
    EXPECT_EQ(SequenceEvent_CurrentMap(), -1);
    // sprite_get_info of the sequence-based sprite lists its messages and frames.
    const std::vector<std::string> info = {
        "messages frame=2 message=footstep",
        "frame_info frame=0 duration=1 image_index=0", "frame_info frame=1 duration=1 image_index=1",
        "frame_info frame=2 duration=1 image_index=2", "frame_info frame=3 duration=1 image_index=3",
    };
    EXPECT_EQ(g_seen.spriteInfo, info);
    EXPECT_TRUE(g_seen.broadcastBound);
}

}  // namespace
