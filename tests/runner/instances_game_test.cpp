// Instances, layers and collisions in a running game: a builder-made data file whose room takes its
// layers from the room data. A spawner creates two overlapping enemies on the named instance layer,
// a mover runs into a solid wall, and crowds of 250 and 251 instances are created and destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_string.h"
#include "objects/collision_tree.h"
#include "objects/instance_id_map.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

constexpr int32_t kEnemy = 1, kMob = 4;

int g_frame = 0;
std::vector<std::string> g_events;
std::vector<int32_t> g_buildsAtStep;  // the tree build count when each frame's Step runs
std::vector<int32_t> g_entriesAtStep; // the tree's leaf entries then (-1: the tree fails its check)
std::vector<std::string> g_createdOn;  // the layer names the created enemies landed on
std::vector<uint32_t> g_groundCells;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Calls a built-in by name as compiled code does once its function records are bound.
int32_t IdOf(const RValue& v) {
    return RValue_Kind(v) == VALUE_REF ? int32_t(uint32_t(v.bits)) : int32_t(v.real);
}

const char* LayerName(const CInstance* instance) {
    const CRoomLayer* layer = Layer_Find(Room_Current(), instance->layer);
    return layer != nullptr && layer->name != nullptr ? layer->name : "(none)";
}

void SpawnerCreate(CInstance* self, CInstance*) {
    g_createdOn.push_back(std::string("spawner ") + LayerName(self));
    for (double x : {200.0, 204.0}) {
        RValue layer;
        RValue_FromText(layer, "Enemies");
        const int32_t id = IdOf(CallBuiltin(self, "instance_create_layer", {Real(x), Real(200), layer, Real(kEnemy)}));
        CInstance* made = Instance_FindById(id);
        g_createdOn.push_back(made != nullptr ? LayerName(made) : "not made");
    }
    const CRoomLayer* ground = Layer_FindByName(Room_Current(), "Ground");
    if (ground != nullptr && ground->firstElement != nullptr && ground->firstElement->type == kElementTilemap) {
        const auto* map = static_cast<const LayerElementTilemap*>(ground->firstElement);
        for (int32_t y = 0; y < map->height; ++y) {
            for (int32_t x = 0; x < map->width; ++x) g_groundCells.push_back(map->Cell(x, y));
        }
    }
}

// A crowd of mobs made and destroyed in one step: 250 in frame 2, 251 in frame 4.
void SpawnerStep(CInstance* self, CInstance*) {
    ++g_frame;
    g_buildsAtStep.push_back(CollisionTree_BuildCount());
    int32_t entries = -1;
    if (const CollisionRTree* tree = CollisionTree_Get(); tree != nullptr && tree->Validate()) {
        entries = 0;
        tree->ForEachLeaf([&](const RTreeRect&, CInstance*) { ++entries; });
    }
    g_entriesAtStep.push_back(entries);
    if (g_frame != 2 && g_frame != 4) return;
    const int count = g_frame == 2 ? 250 : 251;
    for (int i = 0; i < count; ++i) {
        CallBuiltin(self, "instance_create_depth", {Real(1000 + 20 * i), Real(1000), Real(0), Real(kMob)});
    }
    CallBuiltin(self, "instance_destroy", {Real(kMob)});
}

void EnemyHitsEnemy(CInstance* self, CInstance* other) {
    g_events.push_back("f" + std::to_string(g_frame) + " enemy " + std::to_string(self->id) + " hits " +
                       std::to_string(other->id));
}

void MoverCreate(CInstance* self, CInstance*) { self->SetHSpeed(8); }

void MoverHitsWall(CInstance* self, CInstance*) {
    g_events.push_back("f" + std::to_string(g_frame) + " mover at " + std::to_string(int(self->x)));
    self->SetHSpeed(0);
}

void MobHitsWall(CInstance*, CInstance*) {}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord spawner;
    spawner.events = {Event(0, 0, "spawner_create"), Event(3, 0, "spawner_step")};
    ObjectRecord enemy;
    enemy.sprite = 0;
    enemy.events = {Event(4, 0, "enemy_hits_enemy", "obj_enemy")};
    ObjectRecord wall;
    wall.sprite = 0;
    wall.solid = true;
    ObjectRecord mover;
    mover.sprite = 0;
    mover.events = {Event(0, 0, "mover_create"), Event(4, 0, "mover_hits_wall", "obj_wall")};
    ObjectRecord mob;
    mob.sprite = 0;
    mob.events = {Event(4, 0, "mob_hits_wall", "obj_wall")};
    for (const auto& [name, record] : {std::pair{"obj_spawner", spawner}, std::pair{"obj_enemy", enemy},
                                       std::pair{"obj_wall", wall}, std::pair{"obj_mover", mover},
                                       std::pair{"obj_mob", mob}}) {
        EXPECT_TRUE(objects.Add(name, record, std::nullopt, &error)) << error;
    }

    RoomSourceRecord room;
    room.width = 320;
    room.height = 240;
    room.instances = {Place("obj_spawner", 0, 0, "enemies"), Place("obj_wall", 64, 0, "Walls"),
                      Place("obj_mover", 40, 0, "Walls")};
    RoomLayerRecord enemies;
    enemies.name = "enemies";
    enemies.id = 3;
    RoomLayerRecord walls;
    walls.name = "Walls";
    walls.id = 4;
    walls.depth = 10;
    RoomLayerRecord ground;
    ground.name = "Ground";
    ground.id = 5;
    ground.kind = 4;
    ground.depth = 100;
    ground.tileSet = 0;
    ground.tilesWide = 2;
    ground.tilesHigh = 2;
    ground.tiles = {1, 2, 3, 4};
    room.layers = {enemies, walls, ground};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_arena", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "instances";
    header.projectName = "instances-test";
    header.displayName = "Instances";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0};
    header.lastInstanceId = 100002;
    OptionsRecord options;
    options.flags = (1ull << 4) | (1ull << 9);
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        SpriteSource block;
        block.record.name = "spr_block";
        block.record.width = block.record.height = 16;
        block.frames = {Image::Filled(16, 16, 0xFFFFFFFF)};
        WriteSpritesWithFrames(builder, {block}, TextureEncoding::Raw, 64);
    });
}

class InstancesGame : public GameRunTest {};

TEST_F(InstancesGame, LayersFromTheRoomDataInstancesOnThemAndTheCollisionPass) {
    const std::string dir = (std::filesystem::temp_directory_path() / "instances-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"spawner_create", SpawnerCreate},
                               {"spawner_step", SpawnerStep},
                               {"enemy_hits_enemy", EnemyHitsEnemy},
                               {"mover_create", MoverCreate},
                               {"mover_hits_wall", MoverHitsWall},
                               {"mob_hits_wall", MobHitsWall}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_frame = 0;
    g_events.clear();
    g_buildsAtStep.clear();
    g_entriesAtStep.clear();
    g_createdOn.clear();
    g_groundCells.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 5;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // The placed spawner sits on the data layer; "Enemies" finds the layer "enemies".
    EXPECT_EQ(g_createdOn, (std::vector<std::string>{"spawner enemies", "enemies", "enemies"}));
    EXPECT_EQ(g_groundCells, (std::vector<uint32_t>{1, 2, 3, 4}));
    // Two still, overlapping enemies: each gets its event once every frame. The mover reaches the
    // wall in frame 2 and is back at its previous place when its event runs.
    std::vector<std::string> expected;
    for (int f = 1; f <= 5; ++f) {
        if (f == 2) expected.push_back("f2 mover at 48");
        expected.push_back("f" + std::to_string(f) + " enemy 100003 hits 100004");
        expected.push_back("f" + std::to_string(f) + " enemy 100004 hits 100003");
    }
    // Within a frame the order of the pairs is the tree's.
    std::vector<std::string> seen = g_events;
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << run.Text();
    // 250 dead instances are purged from the tree one by one, 251 in one walk over it: neither
    // makes a new tree, and each leaves the two enemies, the wall and the mover in a sound tree.
    ASSERT_EQ(g_buildsAtStep.size(), 5u);
    EXPECT_EQ(g_buildsAtStep[2], g_buildsAtStep[1]);
    EXPECT_EQ(g_buildsAtStep[4], g_buildsAtStep[3]);
    EXPECT_EQ(g_entriesAtStep, (std::vector<int32_t>(5, 4)));
}

}  // namespace
