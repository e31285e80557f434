// Skeleton sprites in a running game: a builder-made data file with the test arm as a skeleton sprite
// (its atlas page on a texture page entry), an instance of it that animates through its draws, gets
// its animation update event each pose and its animation event with event_data, and a ".json" sprite
// added at run time.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_error.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "files/load_save.h"
#include "runner/test_entry.h"
#include "sequences/sequence_variables.h"
#include "skeleton_records.h"
#include "sprite_records.h"
#include "sprites/skeleton_instance.h"
#include "sprites/sprite.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

// Runs small games built around one skeleton sprite, the test arm, and checks what their events,
// the skeleton built-ins and the drawn pixels show. A test writes a data file, runs it for a fixed
// number of frames and compares afterwards. Native functions registered by name serve as the
// objects' events and leave their findings in file-level globals, which outlive a run and so are
// reset before it. The arm is sprite 0 in each data file and bitmap sprites follow it; objects and
// built-in calls rely on those indexes.
struct Seen {
    int updates = 0;
    std::vector<std::string> events;
    std::vector<float> rotations;  // the upper arm's, one per update
    bool mapGoneAfter = false;
    int32_t lastMap = -1;
    double added = -2, addedWidth = -1, addedHeight = -1, addedType = -1;
    double infoAtlas = -1, infoBones = -1;
    std::string infoFirstAnimation, infoSecondBoneParent;
    bool infoRootParentUndefined = false;
} g_seen;

// Reals go through std::to_string and so carry six decimals: 7 becomes "7.000000". Other kinds use
// the runtime's own text form. The value is released only after its text has been copied out.
std::string MapText(CInstance* self, int32_t map, const char* key) {
    RValue v = CallBuiltin(self, "ds_map_find_value", {ScriptReal(map), ScriptText(key)});
    std::string text = RValue_Kind(v) == VALUE_REAL ? std::to_string(v.real) : RValue_ToText(v);
    RValue_Release(v);
    return text;
}

void ArmCreate(CInstance* self, CInstance*) {
    // Playback needs a speed other than zero; the built-ins test sets 0 instead to hold the pose
    // still.
    self->imageSpeed = 1;
    // The directory must exist before the files are written, and the files must be there before
    // sprite_add looks for "arm.json".
    std::filesystem::create_directories(Win32_GetSaveDirectory());
    WriteSkeletonFiles(Win32_GetSaveDirectory(), "arm", ArmSkeleton());
    g_seen.added = CallBuiltinReal(self, "sprite_add", {ScriptText("arm.json"), ScriptReal(1), ScriptReal(0),
                                                        ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.addedWidth = CallBuiltinReal(self, "sprite_get_width", {ScriptReal(g_seen.added)});
    g_seen.addedHeight = CallBuiltinReal(self, "sprite_get_height", {ScriptReal(g_seen.added)});
    // Asks about the instance's own sprite, the one from the data file. The type stored in
    // addedType is therefore that sprite's and not that of the sprite added above.
    RValue info = CallBuiltin(self, "sprite_get_info", {ScriptReal(self->spriteIndex)});
    if (RValue_Kind(info) == VALUE_OBJECT) {
        g_seen.addedType = QPObjectBase::FindSlotByName(info.object, "type")->real;
        g_seen.infoAtlas = QPObjectBase::FindSlotByName(info.object, "num_atlas")->real;
        const RValue* names = QPObjectBase::FindSlotByName(info.object, "animation_names");
        if (RValue_Kind(*names) == VALUE_ARRAY) g_seen.infoFirstAnimation = RValue_ToText(*names->array->ElementAt(0));
        const RValue* bones = QPObjectBase::FindSlotByName(info.object, "bones");
        if (RValue_Kind(*bones) == VALUE_ARRAY) {
            g_seen.infoBones = bones->array->Length();
            QPObjectBase* root = bones->array->ElementAt(0)->object;
            g_seen.infoRootParentUndefined = RValue_Kind(*QPObjectBase::FindSlotByName(root, "parent")) == VALUE_UNDEFINED;
            // Element 2 comes after the root (0) and the upper arm (1), so the parent read here is
            // that of the third bone, expected to be "upper".
            g_seen.infoSecondBoneParent =
                RValue_ToText(*QPObjectBase::FindSlotByName(bones->array->ElementAt(2)->object, "parent"));
        }
    }
    // names, bones and root all point into this struct, so it is released only after the last of
    // them has been read.
    RValue_Release(info);
}

void ArmUpdate(CInstance* self, CInstance*) {
    ++g_seen.updates;
    if (CSkeletonInstance* arm = self->GetSkeletonAnimation()) {
        // Nothing is recorded while the instance has no skeleton, so rotations can hold fewer
        // entries than updates counts.
        if (arm->skeleton != nullptr) g_seen.rotations.push_back(arm->skeleton->bones[1].rotation);
    }
    // Runs in the first update after an animation event and in each one that follows, asking
    // whether the id kept by ArmEvent still names a map. The last answer is the one the test sees.
    if (g_seen.lastMap >= 0) {
        g_seen.mapGoneAfter = CallBuiltinReal(self, "ds_exists", {ScriptReal(g_seen.lastMap), ScriptReal(1)}) == 0;
    }
}

void ArmEvent(CInstance* self, CInstance*) {
    // The event's map exists only while the event runs, so its contents are turned to text here
    // and only the id is kept for later.
    const int32_t map = SequenceEvent_CurrentMap();
    g_seen.lastMap = map;
    std::string text;
    // The fixed order of the keys gives one string per event, which the test can compare as a
    // whole.
    for (const char* key : {"name", "track", "integer", "float", "string"}) text += MapText(self, map, key) + ";";
    g_seen.events.push_back(text);
}

class SkeletonGame : public GameRunTest {};

TEST_F(SkeletonGame, AnArmAnimatesWithItsEvents) {
    const std::string dir = (std::filesystem::temp_directory_path() / "skeleton-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"arm_create", ArmCreate}, {"arm_update", ArmUpdate}, {"arm_event", ArmEvent}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord arm;
    arm.sprite = 0;
    // Type 7 carries both skeleton events: number 58 is the animation update and 59 the animation
    // event.
    arm.events = {Event(0, 0, "arm_create"), Event(7, 58, "arm_update"), Event(7, 59, "arm_event")};
    ASSERT_TRUE(objects.Add("obj_arm", arm, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 128;
    room.height = 128;
    room.speed = 30;
    room.instances = {Place("obj_arm", 40, 60)};
    ASSERT_TRUE(rooms.Add("rm_arm", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "skeleton";
    header.projectName = "skeleton-test";
    header.displayName = "Skeleton";
    header.windowWidth = 128;
    header.windowHeight = 128;
    header.roomOrder = {0};
    const std::string path = WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        const SkeletonSource source = ArmSkeleton();
        SpriteSource sprite;
        sprite.record.name = "spr_arm";
        // Kind 2 marks the record as a skeleton sprite; the same 2 comes back as "type" from
        // sprite_get_info.
        sprite.record.kind = 2;
        sprite.record.skeleton = std::make_shared<SkeletonRecord>(SkeletonRecordFrom(source));
        sprite.frames = source.pages;  // the atlas pages on entries
        WriteSpritesWithFrames(builder, {sprite}, TextureEncoding::Raw, 256);
    });
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    // At one update per draw 45 frames give about 45 updates; the check asks for 40, which leaves
    // room for frames without one.
    options.frames = 45;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // One animation update per draw, the arm turning as it goes.
    EXPECT_GE(g_seen.updates, 40) << run.Text();
    // An assertion and not an expectation, because the next line reads elements 2 and 10.
    ASSERT_GE(g_seen.rotations.size(), 20u);
    EXPECT_LT(g_seen.rotations[2], g_seen.rotations[10]);
    // The "hit" event with its map, freed after it.
    ASSERT_FALSE(g_seen.events.empty()) << run.Text();
    // The pieces follow the key order in ArmEvent: name "hit", track 0, integer 7, float 0.5,
    // string "bang".
    EXPECT_EQ(g_seen.events[0], "hit;0.000000;7.000000;0.500000;bang;");
    EXPECT_TRUE(g_seen.mapGoneAfter);
    // Outside an animation event there is no current map, and -1 says so.
    EXPECT_EQ(SequenceEvent_CurrentMap(), -1);
    // sprite_add of a ".json" measured it; sprite_get_info describes the data file's skeleton.
    EXPECT_GE(g_seen.added, 1.0);
    EXPECT_EQ(g_seen.addedWidth, 70.0);
    EXPECT_EQ(g_seen.addedHeight, 10.0);
    EXPECT_EQ(g_seen.addedType, 2.0);
    EXPECT_EQ(g_seen.infoAtlas, 1.0);
    EXPECT_EQ(g_seen.infoFirstAnimation, "raise");
    EXPECT_EQ(g_seen.infoBones, 3.0);
    EXPECT_TRUE(g_seen.infoRootParentUndefined);
    EXPECT_EQ(g_seen.infoSecondBoneParent, "upper");
    EXPECT_FALSE(run.Logged("Spine Error", true)) << run.Text();
}

TEST_F(SkeletonGame, ABadRecordIsCountedAtStartUp) {
    const std::string dir = (std::filesystem::temp_directory_path() / "skeleton-game-bad").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"arm_create", ArmCreate}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    // The object has no events and the room places no instance, so nothing draws or poses the
    // skeleton. The errors the test looks for must come from loading alone.
    ASSERT_TRUE(objects.Add("obj_none", ObjectRecord{}, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    ASSERT_TRUE(rooms.Add("rm_bad", RoomSourceRecord{}, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "skeleton-bad";
    header.projectName = "skeleton-bad-test";
    header.displayName = "Skeleton";
    header.roomOrder = {0};
    const std::string path = WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        SkeletonSource source = ArmSkeleton();
        // Only the description is replaced; the atlas pages stay valid. The root may do without a
        // parent, but "loose" at index 1 may not, which gives exactly one error, at
        // bones[1].parent.
        source.json = "{\"bones\": [{\"name\": \"root\"}, {\"name\": \"loose\"}]}";
        SpriteSource sprite;
        sprite.record.name = "spr_bad";
        sprite.record.kind = 2;
        sprite.record.skeleton = std::make_shared<SkeletonRecord>(SkeletonRecordFrom(source));
        sprite.frames = source.pages;
        WriteSpritesWithFrames(builder, {sprite}, TextureEncoding::Raw, 256);
    });
    RunnerTestOptions options;
    options.dataFile = path;
    // One frame is enough, since the errors are logged while the game starts.
    options.frames = 1;
    const RunnerTestResult run = Runner_RunForTest(options);
    EXPECT_TRUE(run.Logged("Spine Error Detected: spr_bad - bones[1].parent: missing", true)) << run.Text();
    EXPECT_TRUE(run.Logged("Spine Errors Detected: 1 errors found", true)) << run.Text();
}


// A game of one 128-high room (at speed 30 unless given) with the instances placed: the arm as sprite 0, the bitmap
// sprites after it.
std::string WriteArmGame(const std::string& name, int width, AssetTable<ObjectRecord>& objects,
                         std::vector<RoomInstancePlacement> instances, const CodeNameTable& code,
                         std::vector<SpriteSource> bitmaps, int roomSpeed = 30) {
    // The name also picks the directory, which is emptied first. Two tests using the same name
    // would overwrite each other's data file.
    const std::string dir = (std::filesystem::temp_directory_path() / name).string();
    std::filesystem::remove_all(dir);
    std::string error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = width;
    room.height = 128;
    room.speed = roomSpeed;
    room.instances = std::move(instances);
    // An expectation, because the asserting macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(rooms.Add("rm_arm", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = name;
    header.projectName = name + "-test";
    header.displayName = "Skeleton";
    header.windowWidth = width;
    header.windowHeight = 128;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        const SkeletonSource source = ArmSkeleton();
        SpriteSource sprite;
        sprite.record.name = "spr_arm";
        sprite.record.kind = 2;
        sprite.record.skeleton = std::make_shared<SkeletonRecord>(SkeletonRecordFrom(source));
        sprite.frames = source.pages;
        // The arm goes in front, so the bitmap at position i of the caller's list becomes sprite i
        // + 1.
        bitmaps.insert(bitmaps.begin(), sprite);
        WriteSpritesWithFrames(builder, bitmaps, TextureEncoding::Raw, 256);
    });
}

// The arm's bounding polygon is the rectangle (-5, -5)..(75, 5) on its root: at (40, 60) it covers
// x 35..115, y 55..65. The marker sprite is 20 x 20 with a precise mask of only its right column and
// bottom row, so its box is the whole 20 x 20.
int g_hitEvents = 0;
int g_missEvents = 0;
// Near and far count separately, so a hit on the wrong marker cannot hide among the right ones.
void ArmHitsNear(CInstance*, CInstance*) { ++g_hitEvents; }
void ArmHitsFar(CInstance*, CInstance*) { ++g_missEvents; }

TEST_F(SkeletonGame, BoundingPolygonsCollideWithPreciseMasksOnlyWhereTheyMeet) {
    CompiledTestModule module({{"arm_hits_near", ArmHitsNear}, {"arm_hits_far", ArmHitsFar}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord arm;
    arm.sprite = 0;
    // One collision event for each marker object, both on the arm. The markers have no events of
    // their own, so each contact is counted from the arm's side only.
    arm.events = {Event(4, 0, "arm_hits_near", "obj_near"), Event(4, 0, "arm_hits_far", "obj_far")};
    ObjectRecord marker;
    marker.sprite = 1;
    ASSERT_TRUE(objects.Add("obj_arm", arm, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_near", marker, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_far", marker, std::nullopt, &error)) << error;
    Image corner = Image::Filled(20, 20, 0);
    // Fills column 19 and row 19 and leaves the rest transparent; the corner pixel (19, 19) is
    // simply set twice.
    for (int k = 0; k < 20; ++k) {
        corner.Set(19, k, 0xFFFFFFFFu);
        corner.Set(k, 19, 0xFFFFFFFFu);
    }
    SpriteSource mask;
    mask.record.name = "spr_corner";
    // Makes the mask follow the pixels. With its plain box, x 100..119 and y 60..79, the far
    // marker would touch the polygon and its counter would not stay at 0.
    mask.record.collisionKind = 1;
    mask.frames = {corner};
    // Near: its right column at x 109 crosses the polygon. Far: its box overlaps the polygon's
    // (x 100..115, y 60..65) but its column (x 119) and row (y 79) lie outside it.
    const std::string path =
        WriteArmGame("skeleton-game-mask", 256, objects,
                     {Place("obj_arm", 40, 60), Place("obj_near", 90, 60), Place("obj_far", 100, 60)}, code, {mask});
    g_hitEvents = g_missEvents = 0;
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 6;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // Nothing moves the instances, so the contact lasts. Four hits in six frames leave room for
    // steps at the start or end that count none.
    EXPECT_GE(g_hitEvents, 4) << run.Text();
    EXPECT_EQ(g_missEvents, 0) << run.Text();
}


// Two arms animate side by side at the sprite's 30 frames a second in a 60-step room; one has a
// collision event with a block that lies across it, so the collision code poses it every step.
// Both turn alike and both get their animation events.
struct ArmRun {
    float lastRotation = 0;
    int events = 0;
};
// Keyed by instance id, since both arms run the same event functions. Iteration follows the ids,
// so the two entries can be fetched by position.
std::map<int32_t, ArmRun> g_arms;
void ArmTurn(CInstance* self, CInstance*) {
    if (CSkeletonInstance* arm = self->GetSkeletonAnimation()) {
        // Overwritten at each update, so the pose of the last one is left when the run ends.
        if (arm->skeleton != nullptr) g_arms[self->id].lastRotation = arm->skeleton->bones[1].rotation;
    }
}
void ArmCounts(CInstance* self, CInstance*) { ++g_arms[self->id].events; }
void ArmStarts(CInstance* self, CInstance*) { self->imageSpeed = 1; }
int g_blockHits = 0;
void ArmTouches(CInstance*, CInstance*) { ++g_blockHits; }

TEST_F(SkeletonGame, ACollisionEventLeavesTheAnimationItsSpeedAndItsEvents) {
    CompiledTestModule module({{"arm_starts", ArmStarts},
                               {"arm_turn", ArmTurn},
                               {"arm_counts", ArmCounts},
                               {"arm_touches", ArmTouches}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord plain, touching, block;
    plain.sprite = touching.sprite = 0;
    plain.events = {Event(0, 0, "arm_starts"), Event(7, 58, "arm_turn"), Event(7, 59, "arm_counts")};
    // Copied after plain's list is filled, then extended by the collision event. That event is the
    // only difference in the two objects' definitions, so a different result points to it.
    touching.events = plain.events;
    touching.events.push_back(Event(4, 0, "arm_touches", "obj_block"));
    block.sprite = 1;
    ASSERT_TRUE(objects.Add("obj_plain", plain, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_touching", touching, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_block", block, std::nullopt, &error)) << error;
    SpriteSource square;
    square.record.name = "spr_square";
    square.frames = {Image::Filled(20, 20, 0xFFFFFFFFu)};
    // Before they turn, the arms cover 80 x 10 from (-5, -5) on their origins. The touching one
    // spans x 15..95, y 85..95 and meets the block at x 40..59, y 80..99. The plain one spans y
    // 25..35 and stays clear of it.
    const std::string path = WriteArmGame(
        "skeleton-game-collision", 128, objects,
        {Place("obj_plain", 20, 30), Place("obj_touching", 20, 90), Place("obj_block", 40, 80)}, code, {square}, 60);
    g_arms.clear();
    g_blockHits = 0;
    RunnerTestOptions options;
    options.dataFile = path;
    // 90 steps at 60 a second are 1.5 seconds, or about 45 animation frames at the sprite's 30.
    options.frames = 90;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_GT(g_blockHits, 0) << run.Text();
    // Must hold before the two entries are read: with fewer than two arms the iterators below
    // would point at nothing.
    ASSERT_EQ(g_arms.size(), 2u) << run.Text();
    const ArmRun& a = g_arms.begin()->second;
    const ArmRun& b = std::next(g_arms.begin())->second;
    EXPECT_GT(a.events, 0);
    EXPECT_EQ(a.events, b.events);
    // Equal rotations would prove nothing if neither arm had moved. The check that events is above
    // zero does the same for the event counts.
    EXPECT_NE(a.lastRotation, 0.0f);
    EXPECT_FLOAT_EQ(a.lastRotation, b.lastRotation);
}

// The skeleton built-ins as a game's code calls them: the arm (image_speed 0, so its pose stays at
// frame 0) and a bitmap block.
struct BuiltinsSeen {
    // The calls are expected to answer 0, 1, -1 or a frame figure, so a -9 left at the end means
    // that the call was not reached.
    double setExisting = -9, setMissing = -9, blockSet = -9;
    double frames = -9, frameAtOne = -9, frameAtMinusQuarter = -9, positionAtMinusQuarter = -9;
    double skinObjectSet = -9, skinNameSet = -9;
    std::string skinAfterObject;
    double created = -9, createdFromSkeleton = -9;
    std::string duplicateRaised, boneListRaised;
    bool existsAfterCreate = false, destroyUndefined = false, destroyAgainUndefined = false;
    std::vector<std::string> bounds;
    std::vector<double> minmax;
    std::vector<std::string> slotsAtPoint;
    bool findSlotKindArray = false;
    double boneStateSet = -9;
    std::string animationAfterDraw, skinAfterDraw;
    double shortCreated = -9;
    int frame = 0;
} g_b;

// File-level because the handler that Raised installs is a lambda without captures and needs
// somewhere to put the text.
std::string g_raisedText;

// Calls a built-in with a handler that stores the error text, then puts the previous handler back
// so that later errors take their usual way. An empty result means that nothing was raised.
std::string Raised(CInstance* self, const char* name, std::vector<RValue> args) {
    g_raisedText.clear();
    const ScriptErrorHandler previous = Error_SetHandler([](const char* text) { g_raisedText = text; });
    RValue v = CallBuiltin(self, name, std::move(args));
    Error_SetHandler(previous);
    RValue_ReleaseIfCounted(v);
    return g_raisedText;
}

// Takes over the caller's reference and releases it, so it suits a call result passed straight in;
// the value must not be used again afterwards.
std::string TextOf(RValue v) {
    std::string text = RValue_Kind(v) == VALUE_REAL ? std::to_string(v.real) : RValue_ToText(v);
    RValue_ReleaseIfCounted(v);
    return text;
}

void BuiltinsArmCreate(CInstance* self, CInstance*) {
    self->imageSpeed = 0;
    g_b.setExisting = CallBuiltinReal(self, "skeleton_animation_set", {ScriptText("raise")});
    g_b.setMissing = CallBuiltinReal(self, "skeleton_animation_set", {ScriptText("nope")});
    // Chosen again so that the steps below start from "raise", whatever the failed call left
    // behind.
    CallBuiltin(self, "skeleton_animation_set", {ScriptText("raise")});
    g_b.frames = CallBuiltinReal(self, "skeleton_animation_get_frames", {ScriptText("raise")});
    CallBuiltin(self, "skeleton_animation_set_position", {ScriptReal(0), ScriptReal(1.0)});
    g_b.frameAtOne = CallBuiltinReal(self, "skeleton_animation_get_frame", {ScriptReal(0)});
    // Positions wrap, so -0.25 means 0.75. The frame is then cut to a whole number and the
    // position read back follows from it: with 10 frames that would be frame 7 and position 0.7.
    CallBuiltin(self, "skeleton_animation_set_position", {ScriptReal(0), ScriptReal(-0.25)});
    g_b.frameAtMinusQuarter = CallBuiltinReal(self, "skeleton_animation_get_frame", {ScriptReal(0)});
    g_b.positionAtMinusQuarter = CallBuiltinReal(self, "skeleton_animation_get_position", {ScriptReal(0)});
    // Back to frame 0, the pose that the later bounds, slot and pixel checks are worked out for.
    CallBuiltin(self, "skeleton_animation_set_frame", {ScriptReal(0), ScriptReal(0)});

    RValue names;
    Array_FromRealsAndTexts(names, {{0.0, "red"}});
    RValue skin = CallBuiltin(self, "skeleton_skin_create", {ScriptText("combo"), names});
    // The call gets a second reference, while skin keeps its own until the release after its last
    // use.
    RValue copy;
    RValue_InitCopy(copy, skin);
    g_b.skinObjectSet = CallBuiltinReal(self, "skeleton_skin_set", {copy});
    g_b.skinAfterObject = TextOf(CallBuiltin(self, "skeleton_skin_get", {}));
    // Selecting by name answers 1, unlike the skin object above, and returns the arm to its
    // default skin before anything is drawn.
    g_b.skinNameSet = CallBuiltinReal(self, "skeleton_skin_set", {ScriptText("default")});
    RValue_ReleaseIfCounted(skin);

    // Both calls use the name "patch" and differ only in the sprite: 1 is the bitmap, 0 the arm
    // itself.
    auto create = [&](double sprite) {
        return CallBuiltinReal(self, "skeleton_attachment_create",
                               {ScriptText("patch"), ScriptReal(sprite), ScriptReal(0), ScriptReal(0), ScriptReal(0),
                                ScriptReal(1), ScriptReal(1), ScriptReal(0)});
    };
    g_b.created = create(1);
    // The name is already taken at this point, yet the call is expected to fail over the sprite,
    // with -1 and a logged message and no raised error.
    g_b.createdFromSkeleton = create(0);
    g_b.duplicateRaised = Raised(self, "skeleton_attachment_create",
                                 {ScriptText("patch"), ScriptReal(1), ScriptReal(0), ScriptReal(0), ScriptReal(0),
                                  ScriptReal(1), ScriptReal(1), ScriptReal(0)});
    RValue exists = CallBuiltin(self, "skeleton_attachment_exists", {ScriptText("patch")});
    // The kind is checked along with the value, because the answer has to be a boolean and not a
    // real 1.
    g_b.existsAfterCreate = RValue_Kind(exists) == VALUE_BOOL && exists.real != 0;
    RValue gone = CallBuiltin(self, "skeleton_attachment_destroy", {ScriptText("patch")});
    g_b.destroyUndefined = RValue_Kind(gone) == VALUE_UNDEFINED;
    // Destroying a second time also answers undefined; only the log message tells the two cases
    // apart.
    RValue again = CallBuiltin(self, "skeleton_attachment_destroy", {ScriptText("patch")});
    g_b.destroyAgainUndefined = RValue_Kind(again) == VALUE_UNDEFINED;
    const double list = CallBuiltinReal(self, "ds_list_create");
    // The list is a real one, so the bitmap sprite 1 is the only thing wrong with the call.
    g_b.boneListRaised = Raised(self, "skeleton_bone_list", {ScriptReal(1), ScriptReal(list)});
}

void BuiltinsArmStep(CInstance* self, CInstance*) {
    // Counts the steps, which spread the work over the run: questions about the resting pose at 2,
    // the bone change at 3, and at 5 the draws that change animation and skin. The order keeps
    // each change away from the checks made before it.
    ++g_b.frame;
    if (g_b.frame == 2) {
        RValue bounds = CallBuiltin(self, "skeleton_get_bounds", {ScriptReal(0)});
        if (RValue_Kind(bounds) == VALUE_ARRAY) {
            for (int32_t i = 0; i < bounds.array->Length(); ++i) {
                const RValue& e = *bounds.array->ElementAt(i);
                // Coordinates are cut to integers so that they compare as "35" and not
                // "35.000000"; the name of the box stays as text.
                g_b.bounds.push_back(RValue_Kind(e) == VALUE_REAL ? std::to_string(int(e.real)) : RValue_ToText(e));
            }
        }
        RValue_ReleaseIfCounted(bounds);
        g_b.minmax = ArrayReals(CallBuiltin(self, "skeleton_get_minmax", {}));
        const double list = CallBuiltinReal(self, "ds_list_create");
        // The point lies 10 to the right of the root at (40, 60), on the upper arm. The call
        // answers an array and also fills the list, and both are looked at.
        RValue found = CallBuiltin(self, "skeleton_find_slot", {ScriptReal(50), ScriptReal(60), ScriptReal(list)});
        g_b.findSlotKindArray = RValue_Kind(found) == VALUE_ARRAY;
        RValue_ReleaseIfCounted(found);
        const double size = CallBuiltinReal(self, "ds_list_size", {ScriptReal(list)});
        for (int i = 0; i < int(size); ++i) {
            g_b.slotsAtPoint.push_back(TextOf(CallBuiltin(self, "ds_list_find_value", {ScriptReal(list), ScriptReal(i)})));
        }
    }
    if (g_b.frame == 3) {
        // The forearm, which "raise" never keys, turned up by 90 degrees.
        const double map = CallBuiltinReal(self, "ds_map_create");
        CallBuiltin(self, "ds_map_add", {ScriptReal(map), ScriptText("angle"), ScriptReal(90)});
        g_b.boneStateSet = CallBuiltinReal(self, "skeleton_bone_state_set", {ScriptText("lower"), ScriptReal(map)});
    }
    if (g_b.frame == 5) {
        CallBuiltin(self, "draw_skeleton", {ScriptReal(0), ScriptText("wave"), ScriptText("red"), ScriptReal(0),
                                            ScriptReal(40), ScriptReal(60), ScriptReal(1), ScriptReal(1),
                                            ScriptReal(0), ScriptReal(16777215), ScriptReal(1)});
        g_b.animationAfterDraw = TextOf(CallBuiltin(self, "skeleton_animation_get", {}));
        g_b.skinAfterDraw = TextOf(CallBuiltin(self, "skeleton_skin_get", {}));
        // Registered with 4 arguments: one passed is all it reads.
        CallBuiltin(self, "draw_skeleton_instance", {ScriptReal(self->id)});
        // The other draw built-ins and the attachment builders read what was passed too, the rest at
        // its default: white, alpha 1, scale 1, the rest 0.
        for (const char* name : {"draw_skeleton", "draw_skeleton_time", "draw_skeleton_collision"})
            CallBuiltin(self, name, {ScriptReal(0)});
        // Only name, sprite and frame are given; the call must still create the attachment and
        // answer 1.
        g_b.shortCreated = CallBuiltinReal(self, "skeleton_attachment_create_colour",
                                           {ScriptText("short"), ScriptReal(1), ScriptReal(0)});
    }
}

void BuiltinsBlockCreate(CInstance* self, CInstance*) {
    // The block's sprite is a bitmap. Since blockSet starts at -9, the expected 0 shows that the
    // call was made and refused.
    g_b.blockSet = CallBuiltinReal(self, "skeleton_animation_set", {ScriptText("raise")});
}

TEST_F(SkeletonGame, ScriptsDriveSkeletonsThroughTheBuiltIns) {
    CompiledTestModule module({{"arm_create", BuiltinsArmCreate}, {"arm_step", BuiltinsArmStep},
                               {"block_create", BuiltinsBlockCreate}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord arm;
    arm.sprite = 0;
    arm.events = {Event(0, 0, "arm_create"), Event(3, 0, "arm_step")};
    ObjectRecord block;
    block.sprite = 1;
    block.events = {Event(0, 0, "block_create")};
    ASSERT_TRUE(objects.Add("obj_arm", arm, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_block", block, std::nullopt, &error)) << error;
    SpriteSource square;
    square.record.name = "spr_block";
    square.frames = {Image::Filled(4, 4, 0xFFFFFFFFu)};
    // The block covers 4 x 4 pixels from (120, 120), away from the arm and from the points sampled
    // below.
    const std::string path = WriteArmGame("skeleton-game-builtins", 128, objects,
                                          {Place("obj_arm", 40, 60), Place("obj_block", 120, 120)}, code, {square});
    g_b = BuiltinsSeen{};
    // background starts at 1 and forearmAfter at 0, so their comparison fails if the frame hook
    // does not run.
    uint32_t forearmBefore = 0, forearmAfter = 0, raisedAfter = 0, background = 1;
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 6;
    // (95, 60) is 55 along the arm from its root, on the forearm while that lies straight. This
    // hook has to read it before the turn shows.
    options.afterFrame[2] = [&](RunnerTestWatch& w) { forearmBefore = w.Pixel(95, 60); };
    options.afterFrame[3] = [&](RunnerTestWatch& w) {
        // With the forearm turned up by 90 degrees its old place is empty and (80, 45), 15 above
        // the arm's axis, is covered instead.
        forearmAfter = w.Pixel(95, 60);
        raisedAfter = w.Pixel(80, 45);
        background = w.Pixel(5, 5);
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g_b.setExisting, 1);
    EXPECT_EQ(g_b.setMissing, 0);
    EXPECT_EQ(g_b.blockSet, 0);  // a bitmap sprite's instance has no skeleton
    // Keeps the division below away from zero and makes the three-quarter frame at least 3,
    // clearly apart from the start.
    ASSERT_GT(g_b.frames, 3);
    EXPECT_EQ(g_b.frameAtOne, 0);  // position 1.0 is the start again
    EXPECT_EQ(g_b.frameAtMinusQuarter, std::trunc(g_b.frames * 0.75));
    EXPECT_DOUBLE_EQ(g_b.positionAtMinusQuarter, std::trunc(g_b.frames * 0.75) / g_b.frames);
    EXPECT_EQ(g_b.skinObjectSet, -1);  // set all the same
    EXPECT_EQ(g_b.skinAfterObject, "combo");
    EXPECT_EQ(g_b.skinNameSet, 1);
    EXPECT_EQ(g_b.created, 1);
    EXPECT_EQ(g_b.createdFromSkeleton, -1);
    EXPECT_TRUE(run.Logged("ERROR: Sprite 'spr_arm' is not valid for use as an attachment (must be a bitmap)", true))
        << run.Text();
    EXPECT_EQ(g_b.duplicateRaised, "Custom attachment with name 'patch' already exists");
    EXPECT_TRUE(g_b.existsAfterCreate);
    EXPECT_TRUE(g_b.destroyUndefined);
    EXPECT_TRUE(g_b.destroyAgainUndefined);
    EXPECT_TRUE(run.Logged("skeleton_attachment_destroy: Attempted to destroy non-existant attachment 'patch'", true))
        << run.Text();
    EXPECT_EQ(g_b.boneListRaised, "skeleton_bone_list: Sprite is not a Skeleton");
    // The box (-5, -5)..(75, 5) on the root at (40, 60).
    ASSERT_EQ(g_b.bounds.size(), 10u);
    EXPECT_EQ(g_b.bounds[0], "4");
    EXPECT_EQ(g_b.bounds[1], "box");
    // After the point count and the name come four x, y pairs. Any corner may come first and
    // either direction is accepted, so each number is only checked against the two possible edges.
    for (size_t k = 2; k < 10; k += 2) {
        EXPECT_TRUE(g_b.bounds[k] == "35" || g_b.bounds[k] == "115") << g_b.bounds[k];
        EXPECT_TRUE(g_b.bounds[k + 1] == "55" || g_b.bounds[k + 1] == "65") << g_b.bounds[k + 1];
    }
    // Left, top, right, bottom: 40 - 5, 60 - 5, 40 + 75 and 60 + 5.
    EXPECT_EQ(g_b.minmax, (std::vector<double>{35, 55, 115, 65}));
    EXPECT_TRUE(g_b.findSlotKindArray);
    ASSERT_FALSE(g_b.slotsAtPoint.empty());
    EXPECT_EQ(g_b.slotsAtPoint.back(), "upper");  // the lowest in draw order comes last
    // The forearm turned by the bone state shows in the next frame.
    EXPECT_EQ(g_b.boneStateSet, 1);
    // The mask drops the alpha byte, leaving the pure green of the forearm's picture.
    EXPECT_EQ(forearmBefore & 0xFFFFFFu, 0x00FF00u) << std::hex << forearmBefore;
    EXPECT_EQ(forearmAfter, background) << std::hex << forearmAfter;
    EXPECT_EQ(raisedAfter & 0xFFFFFFu, 0x00FF00u) << std::hex << raisedAfter;
    // draw_skeleton with the caller's own sprite sets its animation and skin.
    EXPECT_EQ(g_b.animationAfterDraw, "wave");
    EXPECT_EQ(g_b.skinAfterDraw, "red");
    EXPECT_EQ(g_b.shortCreated, 1);
}

}  // namespace
