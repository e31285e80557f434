// Skeleton sprites in a running game: a builder-made data file with the test arm as a skeleton sprite
// (its atlas page on a texture page entry), an instance of it that animates through its draws, gets
// its animation update event each pose and its animation event with event_data, and a ".json" sprite
// added at run time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "collections/ds_map.h"
#include "core/instance.h"
#include "core/object_base.h"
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

std::string MapText(CInstance* self, int32_t map, const char* key) {
    RValue v = CallBuiltin(self, "ds_map_find_value", {ScriptReal(map), ScriptText(key)});
    std::string text = RValue_Kind(v) == VALUE_REAL ? std::to_string(v.real) : RValue_ToText(v);
    RValue_Release(v);
    return text;
}

void ArmCreate(CInstance* self, CInstance*) {
    self->imageSpeed = 1;
    std::filesystem::create_directories(Win32_GetSaveDirectory());
    WriteSkeletonFiles(Win32_GetSaveDirectory(), "arm", ArmSkeleton());
    g_seen.added = CallBuiltinReal(self, "sprite_add", {ScriptText("arm.json"), ScriptReal(1), ScriptReal(0),
                                                        ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.addedWidth = CallBuiltinReal(self, "sprite_get_width", {ScriptReal(g_seen.added)});
    g_seen.addedHeight = CallBuiltinReal(self, "sprite_get_height", {ScriptReal(g_seen.added)});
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
            g_seen.infoSecondBoneParent =
                RValue_ToText(*QPObjectBase::FindSlotByName(bones->array->ElementAt(2)->object, "parent"));
        }
    }
    RValue_Release(info);
}

void ArmUpdate(CInstance* self, CInstance*) {
    ++g_seen.updates;
    if (CSkeletonInstance* arm = self->GetSkeletonAnimation()) {
        if (arm->skeleton != nullptr) g_seen.rotations.push_back(arm->skeleton->bones[1].rotation);
    }
    if (g_seen.lastMap >= 0) {
        g_seen.mapGoneAfter = CallBuiltinReal(self, "ds_exists", {ScriptReal(g_seen.lastMap), ScriptReal(1)}) == 0;
    }
}

void ArmEvent(CInstance* self, CInstance*) {
    const int32_t map = SequenceEvent_CurrentMap();
    g_seen.lastMap = map;
    std::string text;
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
        sprite.record.kind = 2;
        sprite.record.skeleton = std::make_shared<SkeletonRecord>(SkeletonRecordFrom(source));
        sprite.frames = source.pages;  // the atlas pages on entries
        WriteSpritesWithFrames(builder, {sprite}, TextureEncoding::Raw, 256);
    });
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 45;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // One animation update per draw, the arm turning as it goes.
    EXPECT_GE(g_seen.updates, 40) << run.Text();
    ASSERT_GE(g_seen.rotations.size(), 20u);
    EXPECT_LT(g_seen.rotations[2], g_seen.rotations[10]);
    // The "hit" event with its map, freed after it.
    ASSERT_FALSE(g_seen.events.empty()) << run.Text();
    EXPECT_EQ(g_seen.events[0], "hit;0.000000;7.000000;0.500000;bang;");
    EXPECT_TRUE(g_seen.mapGoneAfter);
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
    options.frames = 1;
    const RunnerTestResult run = Runner_RunForTest(options);
    EXPECT_TRUE(run.Logged("Spine Error Detected: spr_bad - bones[1].parent: missing", true)) << run.Text();
    EXPECT_TRUE(run.Logged("Spine Errors Detected: 1 errors found", true)) << run.Text();
}


// The arm's bounding polygon is the rectangle (-5, -5)..(75, 5) on its root: at (40, 60) it covers
// x 35..115, y 55..65. The marker sprite is 20 x 20 with a precise mask of only its right column and
// bottom row, so its box is the whole 20 x 20.
int g_hitEvents = 0;
int g_missEvents = 0;
void ArmHitsNear(CInstance*, CInstance*) { ++g_hitEvents; }
void ArmHitsFar(CInstance*, CInstance*) { ++g_missEvents; }

TEST_F(SkeletonGame, BoundingPolygonsCollideWithPreciseMasksOnlyWhereTheyMeet) {
    const std::string dir = (std::filesystem::temp_directory_path() / "skeleton-game-mask").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"arm_hits_near", ArmHitsNear}, {"arm_hits_far", ArmHitsFar}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord arm;
    arm.sprite = 0;
    arm.events = {Event(4, 0, "arm_hits_near", "obj_near"), Event(4, 0, "arm_hits_far", "obj_far")};
    ObjectRecord marker;
    marker.sprite = 1;
    ASSERT_TRUE(objects.Add("obj_arm", arm, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_near", marker, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_far", marker, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 256;
    room.height = 128;
    room.speed = 30;
    // Near: its right column at x 109 crosses the polygon. Far: its box overlaps the polygon's
    // (x 100..115, y 60..65) but its column (x 119) and row (y 79) lie outside it.
    room.instances = {Place("obj_arm", 40, 60), Place("obj_near", 90, 60), Place("obj_far", 100, 60)};
    ASSERT_TRUE(rooms.Add("rm_arm", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "skeleton-mask";
    header.projectName = "skeleton-mask-test";
    header.displayName = "Skeleton";
    header.windowWidth = 256;
    header.windowHeight = 128;
    header.roomOrder = {0};
    const std::string path = WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        const SkeletonSource source = ArmSkeleton();
        SpriteSource sprite;
        sprite.record.name = "spr_arm";
        sprite.record.kind = 2;
        sprite.record.skeleton = std::make_shared<SkeletonRecord>(SkeletonRecordFrom(source));
        sprite.frames = source.pages;
        Image corner = Image::Filled(20, 20, 0);
        for (int k = 0; k < 20; ++k) {
            corner.Set(19, k, 0xFFFFFFFFu);
            corner.Set(k, 19, 0xFFFFFFFFu);
        }
        SpriteSource mask;
        mask.record.name = "spr_corner";
        mask.record.collisionKind = 1;
        mask.frames = {corner};
        WriteSpritesWithFrames(builder, {sprite, mask}, TextureEncoding::Raw, 256);
    });
    g_hitEvents = g_missEvents = 0;
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 6;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_GE(g_hitEvents, 4) << run.Text();
    EXPECT_EQ(g_missEvents, 0) << run.Text();
}

}  // namespace
