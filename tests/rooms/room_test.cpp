/*
 * Puts room definitions through a full round trip: records are built in memory, written out as a
 * data file, loaded back by the chunk loaders and compared with what went in. A test fills the
 * object, room and code tables and the header, then calls Load, which resolves names, writes both
 * chunks and loads objects before rooms. The indices checked afterwards follow from the order of
 * those additions. Further tests start from loaded rooms and create running instances, add, copy
 * and reorder rooms, or damage single words of the built file to see it refused. The room table
 * lives outside the fixture, so it is freed after each test.
 */
#include "rooms/room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_room_records.h"
#include "objects/objects_test_support.h"
#include "rooms/layers.h"
#include "support/game_data_fixture.h"

using gamedata::AssetTable;
using gamedata::CodeNameTable;
using gamedata::ObjectRecord;
using gamedata::RoomInstancePlacement;
using gamedata::RoomSourceRecord;

namespace {

class RoomLoadTest : public ObjectsFixture {
protected:
    // The room table is emptied while the base fixture is still whole; the base teardown must stay
    // last.
    void TearDown() override {
        Room_Free();
        ObjectsFixture::TearDown();
    }
    // ASSERT_TRUE only leaves this helper. A failed add marks the test as failed, but the test
    // body runs on.
    void AddObject(const std::string& name) {
        std::string error;
        ASSERT_TRUE(objects.Add(name, ObjectRecord{}, std::nullopt, &error)) << error;
    }
    // Without an index, rooms take 0, 1, 2 and so on in call order; an explicit index can skip
    // numbers and leave a hole.
    void AddRoom(const std::string& name, RoomSourceRecord record, std::optional<uint32_t> index = std::nullopt) {
        std::string error;
        ASSERT_TRUE(rooms.Add(name, std::move(record), index, &error)) << error;
    }
    // Writes objects and rooms, loads both chunks with the file's header.
    bool Load(std::string* error = nullptr) {
        std::string message;
        // Names have to be resolved before the writers run, since records refer to objects and
        // code by name while the loaded rooms hold indices. EXPECT does not stop here, so one bad
        // name can cause several failures.
        EXPECT_TRUE(objects.Resolve(&message)) << message;
        EXPECT_TRUE(rooms.Resolve(&message)) << message;
        gamedata::GameDataBuilder builder;
        EXPECT_TRUE(gamedata::WriteObjects(builder, objects, code, &message)) << message;
        uint32_t lastId = 0;
        EXPECT_TRUE(gamedata::WriteRooms(builder, rooms, objects, code, &message, &lastId)) << message;
        // The header must carry the highest id the room writer gave out, so this comes before
        // Build. The max keeps a larger value that a test may have set itself.
        header.lastInstanceId = std::max(header.lastInstanceId, lastId);
        if (!file.Build(builder, header)) return false;
        Object_Init();
        // An object chunk that fails is reported here as a test failure, because callers only
        // expect errors from the room chunk.
        if (!Object_LoadChunk(file.image, *file.Find("OBJT"), file.parsedHeader.bytecodeVersion, &message)) {
            ADD_FAILURE() << message;
            return false;
        }
        Room_Init();
        // The room order is the header's (the runner's header loader sets it; the instance ids the
        // header's last id governs are checked through the runner's load path).
        Room_SetOrder(file.parsedHeader.roomOrder);
        // The caller gets the error text only if it passed a string; otherwise the text ends in
        // the local message and only false comes back.
        return Room_LoadChunk(file.image, *file.Find("ROOM"), file.parsedHeader, error != nullptr ? error : &message);
    }

    AssetTable<ObjectRecord> objects{"object"};
    AssetTable<RoomSourceRecord> rooms{"room"};
    CodeNameTable code;
    gamedata::HeaderRecord header;
    // Stays alive after Load, so a test can read offsets from the built file and overwrite words
    // in it.
    BuiltGameData file;
};

// Sets most fields to unusual values, so that a field lost or swapped on the way shows up. A test
// using it must first add obj_player, obj_wall and the two code names, in that order, to get the
// indices 0 and 1 that are checked later.
RoomSourceRecord FullRoom() {
    RoomSourceRecord r;
    r.caption = "The Hall";
    r.width = 1024;
    r.height = 768;
    r.speed = 60;
    r.persistent = true;
    r.colour = 0x102030;
    r.showColour = false;
    r.creationCode = "cvx_Room_rm_hall_Create";
    r.viewsEnabled = true;
    r.viewShowColour = true;
    r.clearDisplayBuffer = false;
    r.physics = true;
    // The fractions tell truncation from other conversions: -2.7 must load as -2, where floor or
    // rounding would give -3, and 9.8 must load as 9 and not 10.
    r.gravityX = -2.7f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.05f;
    gamedata::RoomBackgroundRecord bg;
    bg.visible = true;
    bg.foreground = true;
    bg.index = 3;
    bg.x = 10;
    bg.y = -20;
    bg.tileX = false;
    bg.hspeed = 2;
    bg.vspeed = -1;
    // The default entry in front pushes the filled one to slot 1, which shows that position in the
    // list decides the slot.
    r.backgrounds = {gamedata::RoomBackgroundRecord{}, bg};
    gamedata::RoomViewRecord view;
    view.enabled = true;
    view.x = 100;
    view.y = 50;
    view.width = 320;
    view.height = 240;
    view.portX = 8;
    view.portWidth = 640;
    view.portHeight = 480;
    view.borderX = 64;
    view.hspeed = 4;
    view.object = "obj_player";
    r.views = {view};
    RoomInstancePlacement a;
    a.x = 32;
    a.y = 48;
    a.object = "obj_player";
    a.creationCode = "cvx_RoomCC_rm_hall_0";
    a.xscale = 2.0f;
    a.imageSpeed = 0.5f;
    a.imageIndex = 3;
    // The top byte is alpha and the rest the blend colour: 0x80 becomes 128/255 and 0xFF0000 stays
    // as the blend once an instance is made.
    a.colour = 0x80FF0000;
    a.angle = 45.0f;
    // Sets little beyond a position and an object. Neither placement has an id, so the writer
    // hands them out in list order, 100000 and then 100001.
    RoomInstancePlacement b;
    b.x = 64;
    b.object = "obj_wall";
    r.instances = {a, b};
    gamedata::RoomTilePlacement tile;
    tile.x = 16;
    tile.background = 2;
    tile.width = 16;
    tile.height = 16;
    tile.depth = 1000;
    tile.id = 10000001;
    tile.colour = 0xFF00FF00;
    r.tiles = {tile};
    return r;
}

// Uses one full room and one default room with a gap between them, to cover both the field values
// and the handling of missing indices.
TEST_F(RoomLoadTest, RoomRecordsRoundTripWithViewsBackgroundsInstancesAndTiles) {
    AddObject("obj_player");
    AddObject("obj_wall");
    code.Add("cvx_Room_rm_hall_Create");
    code.Add("cvx_RoomCC_rm_hall_0");
    AddRoom("rm_hall", FullRoom(), 0);
    AddRoom("rm_empty", RoomSourceRecord{}, 2);  // index 1 is a hole
    header.roomOrder = {0, 2};
    ASSERT_TRUE(Load());

    // The count is the highest index plus one, 2 + 1 = 3, and so includes the hole; only the
    // second count leaves it out.
    EXPECT_EQ(Room_Count(), 3);
    EXPECT_EQ(Room_CountExisting(), 2);
    EXPECT_FALSE(Room_Exists(1));
    // A missing room gives a placeholder text and not null, so the result can be compared as a
    // string.
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(2), "rm_empty");
    EXPECT_EQ(Room_FindByName("rm_hall"), 0);
    // Room names are matched with case, unlike layer names, which are found in any case.
    EXPECT_EQ(Room_FindByName("RM_HALL"), -1);
    EXPECT_EQ(Room_First(), 0);
    EXPECT_EQ(Room_Last(), 2);

    CRoom* hall = Room_Get(0);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->name, "rm_hall");
    EXPECT_TRUE(hall->hasCaption);
    EXPECT_EQ(hall->caption, "The Hall");
    EXPECT_EQ(hall->width, 1024);
    EXPECT_EQ(hall->height, 768);
    EXPECT_EQ(hall->speed, 60);
    EXPECT_TRUE(hall->persistent);
    EXPECT_EQ(hall->colour, 0x102030u);
    EXPECT_FALSE(hall->showColour);
    // Code indices follow the order of the code.Add calls: the room's code was added first and is
    // 0, the instance's second and is 1.
    EXPECT_EQ(hall->creationCodeIndex, 0);
    EXPECT_TRUE(hall->viewsEnabled);
    EXPECT_TRUE(hall->viewShowColour);
    EXPECT_FALSE(hall->clearDisplayBuffer);
    EXPECT_TRUE(hall->physicsEnabled);
    EXPECT_EQ(hall->gravityX, -2);  // truncated toward zero
    EXPECT_EQ(hall->gravityY, 9);
    EXPECT_FLOAT_EQ(hall->pixelsToMetres, 0.05f);

    EXPECT_FALSE(hall->backgrounds[0].visible);
    const RoomBackground& bg = hall->backgrounds[1];
    EXPECT_TRUE(bg.visible);
    EXPECT_TRUE(bg.foreground);
    EXPECT_EQ(bg.index, 3);
    EXPECT_FLOAT_EQ(bg.x, 10.0f);
    EXPECT_FLOAT_EQ(bg.y, -20.0f);
    EXPECT_FALSE(bg.tileHorizontal);
    EXPECT_TRUE(bg.tileVertical);
    EXPECT_FLOAT_EQ(bg.hspeed, 2.0f);
    EXPECT_EQ(hall->backgrounds[2].index, -1);  // slots beyond the list keep their reset values

    const RoomView& view = hall->views[0];
    EXPECT_TRUE(view.enabled);
    EXPECT_FLOAT_EQ(view.viewX, 100.0f);
    EXPECT_FLOAT_EQ(view.viewWidth, 320.0f);
    EXPECT_EQ(view.portX, 8);
    EXPECT_EQ(view.portWidth, 640);
    EXPECT_EQ(view.borderX, 64);
    // FullRoom never sets this border, so 32 has to come from a default and not from a value given
    // here.
    EXPECT_EQ(view.borderY, 32);
    EXPECT_EQ(view.hspeed, 4);
    // The view was given the name obj_player; the loaded room holds that object's index.
    EXPECT_EQ(view.object, 0);
    EXPECT_FLOAT_EQ(view.angle, 0.0f);
    EXPECT_FALSE(hall->views[1].enabled);

    // Must be an ASSERT, because the lines below read through the pointer. The same holds for the
    // list sizes checked before indexing.
    ASSERT_NE(hall->data, nullptr);
    ASSERT_EQ(hall->data->instances.size(), 2u);
    const RoomInstanceRecord& a = hall->data->instances[0];
    EXPECT_EQ(a.x, 32);
    EXPECT_EQ(a.y, 48);
    EXPECT_EQ(a.object, 0);
    EXPECT_EQ(a.id, 100000);  // placed ids start at 100000
    EXPECT_EQ(a.creationCode, 1);
    EXPECT_FLOAT_EQ(a.xscale, 2.0f);
    EXPECT_FLOAT_EQ(a.imageSpeed, 0.5f);
    EXPECT_EQ(a.imageIndex, 3);
    EXPECT_EQ(a.colour, 0x80FF0000u);
    EXPECT_FLOAT_EQ(a.angle, 45.0f);
    // No pre-create code was given, and -1 stands for none, since 0 is a valid code index.
    EXPECT_EQ(a.preCreateCode, -1);
    EXPECT_EQ(hall->data->instances[1].id, 100001);
    EXPECT_EQ(hall->data->instances[1].object, 1);
    ASSERT_EQ(hall->data->tiles.size(), 1u);
    EXPECT_EQ(hall->data->tiles[0].depth, 1000);
    EXPECT_EQ(hall->data->tiles[0].id, 10000001);
    EXPECT_EQ(hall->data->layerListOffset != 0, true);  // data level 2: a layer list

    CRoom* empty = Room_Get(2);
    // The flag separates a room without a caption from one with a caption that is empty. The data
    // block exists even for a room with nothing placed in it.
    EXPECT_FALSE(empty->hasCaption);
    EXPECT_TRUE(empty->data->instances.empty());
}

// Copies a loaded definition into the fixture's running room and checks that each placement record
// turns into a live instance, and the tile record into a running tile.
TEST_F(RoomLoadTest, RunningCopyCreatesThePlacedInstances) {
    AddObject("obj_player");
    AddObject("obj_wall");
    code.Add("cvx_Room_rm_hall_Create");
    code.Add("cvx_RoomCC_rm_hall_0");
    AddRoom("rm_hall", FullRoom());
    ASSERT_TRUE(Load());

    CRoom::CopyFrom(room, Room_Get(0), true, true);
    // Records the new instances in the fixture's m_made before the first ASSERT, which could
    // otherwise end the test without them being listed.
    for (CInstance* at = room->active.first; at != nullptr; at = at->nextActive) m_made.push_back(at);
    ASSERT_EQ(room->active.count, 2);
    CInstance* player = room->active.first;
    EXPECT_EQ(player->id, 100000);
    EXPECT_EQ(player->objectIndex, 0);
    EXPECT_FLOAT_EQ(player->x, 32.0f);
    EXPECT_FLOAT_EQ(player->imageXScale, 2.0f);
    EXPECT_FLOAT_EQ(player->imageIndex, 3.0f);
    // The record's colour 0x80FF0000 is split in two: the low 24 bits give the blend 0xFF0000, and
    // the top byte gives alpha 128/255, about 0.502.
    EXPECT_EQ(player->imageBlend, 0xFF0000u);
    EXPECT_NEAR(player->imageAlpha, 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(player->imageAngle, 45.0f);
    // Looking up the second id and following the active list from the first instance must give the
    // same object, so both the id lookup and the placement order are covered.
    EXPECT_EQ(Instance_FindById(100001), player->nextActive);
    EXPECT_EQ(room->newInstanceIds, (std::vector<int32_t>{100000, 100001}));
    // Two instances are active, but each is counted under its own object, so obj_player has just
    // one.
    EXPECT_EQ(Object_Lookup(0)->ownInstances.count, 1);
    EXPECT_EQ(room->width, 1024);
    EXPECT_EQ(room->data, Room_Get(0)->data);  // a running copy shares the definition's data
    ASSERT_EQ(room->tiles.size(), 1u);
    EXPECT_FLOAT_EQ(room->tiles[0].x, 16.0f);
    // The tile's colour 0xFF00FF00 is split the same way: blend 0x00FF00 and alpha 255/255 = 1.
    EXPECT_EQ(room->tiles[0].blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(room->tiles[0].alpha, 1.0f);
    // This is an index and not a count, so a single tile gives 0.
    EXPECT_EQ(room->lastTileSlot, 0);
}

// Twelve rooms take indices 0 to 11, while the order lists only three of them and not by number.
// This keeps being in the table apart from being in the order.
TEST_F(RoomLoadTest, AddDuplicateAssignAndTheRoomOrder) {
    for (int i = 0; i < 12; ++i) AddRoom("rm_" + std::to_string(i), RoomSourceRecord{});
    header.roomOrder = {4, 2, 7};
    ASSERT_TRUE(Load());
    EXPECT_EQ(Room_Add(), 12);
    EXPECT_STREQ(Room_GetName(12), "__newroom12");
    // A width that no default would give, so the later checks prove it was copied from room 3.
    Room_Get(3)->width = 77;
    EXPECT_EQ(Room_Duplicate(3), 13);
    EXPECT_STREQ(Room_GetName(13), "__newroom13");
    EXPECT_EQ(Room_Get(13)->width, 77);
    // A duplicate gets data of its own, unlike a running copy, which shares the definition's.
    // Instances added to one therefore do not appear in the other.
    EXPECT_TRUE(Room_Get(13)->ownsData);
    EXPECT_NE(Room_Get(13)->data, Room_Get(3)->data);
    // A source that does not exist gives -1 here, and false from Room_Assign below.
    EXPECT_EQ(Room_Duplicate(40), -1);
    EXPECT_TRUE(Room_Assign(5, 3));
    EXPECT_EQ(Room_Get(5)->width, 77);
    EXPECT_FALSE(Room_Assign(5, 99));
    const int32_t added = Room_Get(12)->AddInstanceRecord(5, 6, 0);
    // The new record takes the next instance id, which then becomes the last one given out. Its
    // colour starts as opaque white.
    EXPECT_EQ(added, Room_LastInstanceId());
    EXPECT_EQ(Room_Get(12)->data->instances.back().colour, 0xFFFFFFFFu);

    // Neighbours come from the order 4, 2, 7 and not from the numbers, so 7 follows 2. Both ends
    // give -1, and so does room 5, which exists but is not in the order.
    EXPECT_EQ(Room_Next(2), 7);
    EXPECT_EQ(Room_Next(7), -1);
    EXPECT_EQ(Room_Previous(4), -1);
    EXPECT_EQ(Room_Previous(7), 2);
    EXPECT_EQ(Room_Next(5), -1);
    // The new order replaces the old one entirely: 4 was followed by 2 before and now has no
    // successor.
    Room_SetOrder({4});
    EXPECT_EQ(Room_Next(4), -1);
}

// A room whose layers come from its layer list: every kind, effect parameters, asset lists and tile
// words, read back by the chunk loader into the room definition's layers.
TEST_F(RoomLoadTest, LayerListsBuildTheRoomsLayersAndElements) {
    AddObject("obj_player");
    RoomSourceRecord r;
    RoomInstancePlacement placed;
    placed.object = "obj_player";
    placed.id = 100005;
    // The placement joins the layer by name and lands behind the id already in that layer's list,
    // which makes it 100004, 100005. Nothing places 100004, yet it still becomes an element.
    placed.layer = "Enemies";
    r.instances = {placed};
    gamedata::RoomLayerRecord enemies;
    enemies.name = "Enemies";
    enemies.id = 3;
    enemies.depth = 100;
    enemies.instanceIds = {100004};
    gamedata::RoomLayerRecord ground;
    ground.name = "Ground";
    ground.id = 9;
    ground.kind = 4;
    ground.depth = 100;  // after Enemies: equal depths keep the list order
    ground.tileSet = 2;
    ground.tilesWide = 3;
    ground.tilesHigh = 2;
    // Words run row by row, three to a row. Entry 3, 0x10000004, is therefore column 0 of row 1,
    // and entry 5 is column 2 of row 1.
    ground.tiles = {1, 2, 3, 0x10000004, 5, 0x80000006};
    // Copied from Ground, including depth 100, so it must sort right after it. With no tile set
    // and a size of 0 by 0, the layer exists but gets no tilemap.
    gamedata::RoomLayerRecord noTiles = ground;
    noTiles.name = "NoTiles";
    noTiles.id = 4;
    noTiles.tileSet = -1;
    noTiles.tilesWide = noTiles.tilesHigh = 0;
    noTiles.tiles.clear();
    gamedata::RoomLayerRecord effect;
    effect.name = "Glow";
    effect.id = 5;
    effect.kind = 6;
    effect.depth = -50;
    effect.effectEnabled = false;
    effect.effectType = "fx_glow";
    // Seven entries give four parameters: the two named pair are joined, while glow.png and the
    // empty value are dropped. Each entry is a type, a name and a text; the sprite name is written
    // as type 2 but read back as type 4.
    effect.params = {{1, "tint", "#FF8040"}, {1, "bare", "FF8040"}, {0, "pair", "1.5"}, {0, "pair", "2"},
                     {2, "texture", "glow.png"}, {2, "shape", "spr_star"}, {0, "none", ""}};
    gamedata::RoomLayerRecord assets;
    assets.name = "Decor";
    assets.id = 6;
    assets.kind = 3;
    assets.depth = 200;
    assets.legacyTiles = {gamedata::RoomLayerLegacyTile{}};
    gamedata::RoomLayerAsset sprite;
    sprite.name = "tree";
    sprite.index = 1;
    sprite.x = 40;
    sprite.position = 2;
    assets.sprites = {sprite};
    // Filled in last but expected first: the element order depends on the kind of asset, not on
    // the order of these assignments.
    assets.particles = {gamedata::RoomLayerAsset{}};
    gamedata::RoomLayerRecord back;
    back.id = 7;
    back.kind = 1;
    back.depth = 300;
    back.background.sprite = 2;
    back.background.colour = 0x80102030;
    gamedata::RoomLayerRecord odd;
    odd.name = "Odd";
    odd.id = 8;
    odd.kind = 5;
    odd.depth = 400;
    // Not sorted by depth on purpose. Glow, at -50, is fourth here and must come out first,
    // followed by the three layers at 100 in this order.
    r.layers = {enemies, ground, noTiles, effect, assets, back, odd};
    AddRoom("rm_layers", r);
    ASSERT_TRUE(Load());
    // This local hides the fixture's running room of the same name; all checks below are on the
    // loaded definition.
    CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);

    std::vector<std::string> names;
    // The background layer has no name, and building a std::string from a null pointer is
    // undefined, so a marker takes its place.
    for (CRoomLayer* l = room->layers.first; l != nullptr; l = l->next) names.push_back(l->name != nullptr ? l->name : "(none)");
    EXPECT_EQ(names, (std::vector<std::string>{"Glow", "Enemies", "Ground", "NoTiles", "Decor", "(none)", "Odd"}));
    // Lists the element types in chain order. Each use with ASSERT_EQ comes before a static_cast,
    // which does no check of its own.
    auto kinds = [](const CRoomLayer* layer) {
        std::vector<int32_t> types;
        for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) types.push_back(e->type);
        return types;
    };
    // Instance elements hold the ids alone, in the reverse of the list order.
    CRoomLayer* layer = Layer_FindByName(room, "enemies");
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(kinds(layer), (std::vector<int32_t>{kElementInstance, kElementInstance}));
    EXPECT_EQ(static_cast<LayerElementInstance*>(layer->firstElement)->instanceId, 100005);
    EXPECT_EQ(static_cast<LayerElementInstance*>(layer->firstElement->next)->instanceId, 100004);
    // One tilemap named after its layer, its cells the tile words in place.
    layer = Layer_FindByName(room, "Ground");
    ASSERT_EQ(kinds(layer), std::vector<int32_t>{kElementTilemap});
    auto* map = static_cast<LayerElementTilemap*>(layer->firstElement);
    EXPECT_STREQ(map->name, "Ground");
    EXPECT_EQ(map->tileSet, 2);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->height, 2);
    EXPECT_EQ(map->Cell(0, 1), 0x10000004u);
    EXPECT_EQ(map->Cell(2, 1), 0x80000006u);
    EXPECT_TRUE(kinds(Layer_FindByName(room, "NoTiles")).empty());
    EXPECT_TRUE(kinds(Layer_FindByName(room, "Odd")).empty());
    // Assets: particle systems first, legacy tiles last.
    layer = Layer_FindByName(room, "Decor");
    ASSERT_EQ(kinds(layer), (std::vector<int32_t>{kElementParticles, kElementSprite, kElementTile}));
    auto* tree = static_cast<LayerElementSprite*>(layer->firstElement->next);
    EXPECT_STREQ(tree->name, "tree");
    EXPECT_EQ(tree->x, 40.0f);
    EXPECT_EQ(tree->imageIndex, 2.0f);
    EXPECT_EQ(tree->sequenceHead, 2.0f);
    // The layer has no name to search for, so it is reached by position: five steps from Glow,
    // past Enemies, Ground, NoTiles and Decor.
    layer = room->layers.first->next->next->next->next->next;
    ASSERT_EQ(kinds(layer), std::vector<int32_t>{kElementBackground});
    const BackgroundProperties* bg = static_cast<LayerElementBackground*>(layer->firstElement)->properties;
    EXPECT_EQ(bg->spriteIndex, 2);
    // The effect description: colours split into bytes, equal names joined, pictures and empty values skipped.
    layer = Layer_FindByName(room, "Glow");
    EXPECT_FALSE(layer->effectEnabled);
    ASSERT_NE(layer->effectInfo, nullptr);
    EXPECT_EQ(layer->effectInfo->type, "fx_glow");
    EXPECT_FALSE(layer->effectInfo->singleLayerOnly);
    ASSERT_EQ(layer->effectInfo->params.size(), 4u);
    const auto& params = layer->effectInfo->params;
    EXPECT_EQ(params[0].name, "tint");
    // The text is read as one hexadecimal number and its bytes are taken from the lowest up:
    // 0xFF8040 gives 0x40, 0x80, 0xFF and then 0 for the top byte, each divided by 255.
    EXPECT_EQ(params[0].floats, (std::vector<float>{0x40 / 255.0f, 0x80 / 255.0f, 0xFF / 255.0f, 0.0f}));
    // Without the leading # the text does not count as a colour, and all four values are 0.
    EXPECT_EQ(params[1].floats, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(params[2].name, "pair");
    EXPECT_EQ(params[2].floats, (std::vector<float>{1.5f, 2.0f}));
    EXPECT_EQ(params[3].type, 4);
    EXPECT_EQ(params[3].texts, std::vector<std::string>{"spr_star"});
}

TEST_F(RoomLoadTest, MalformedRoomChunksAreRefusedWithTheChunkAndOffset) {
    AddObject("obj_player");
    AddObject("obj_wall");
    code.Add("cvx_Room_rm_hall_Create");
    code.Add("cvx_RoomCC_rm_hall_0");
    AddRoom("rm_hall", FullRoom());
    ASSERT_TRUE(Load());
    // An untouched copy from which every case starts, so that exactly one word is wrong at a time.
    const std::vector<uint8_t> good = file.bytes;
    const DataChunk chunk = *file.Find("ROOM");
    const uint32_t p = chunk.payloadOffset;
    // The payload begins with the room count, followed by one offset per room. Offsets count from
    // the start of the file, so the value read can be used directly for the next read.
    const uint32_t record = file.GetU32(p + 4);
    const uint32_t views = file.GetU32(record + 44);
    const uint32_t instances = file.GetU32(record + 48);
    const uint32_t tiles = file.GetU32(record + 52);

    // Each row gives a label, the word to overwrite, its new value and the text the error must
    // contain. The count 0x40000000 times four bytes per offset is 2^32, which wraps to 0 in 32
    // bits. The instance record at chunk.size - 8 starts inside the chunk but has only eight bytes
    // left, so checking its start alone would let it through.
    const CorruptWordCase cases[] = {
        {"room count beyond the chunk", p, 0x10000000, "room count"},
        {"record offset outside the chunk", p + 4, 12, "room record"},
        {"name offset outside the image", record, 0xFFFFFFF0, "room name"},
        {"caption offset outside the image", record + 4, uint32_t(good.size() + 3), "room caption"},
        {"background list outside the chunk", record + 40, 0xFFFFFFFF, "background list"},
        {"nine views", views, 9, "view list"},
        {"view record outside the chunk", views + 4, 4, "room view"},
        {"instance count beyond the chunk", instances, 0x40000000, "instance list"},
        {"instance record past the end of the chunk", instances + 4, p + chunk.size - 8, "instance"},
        {"tile count beyond the chunk", tiles, 0x40000000, "tile list"},
    };
    for (const CorruptWordCase& c : cases) {
        SCOPED_TRACE(c.what);
        file.CorruptFrom(good, c.offset, c.value);
        Room_Init();
        // Puts one room in the table before the load, so the count of 1 at the end shows that the
        // refused chunk neither added rooms nor removed this one.
        Room_Add();
        std::string error;
        EXPECT_FALSE(Room_LoadChunk(file.image, chunk, file.parsedHeader, &error));
        ExpectChunkOffsetError(error, "ROOM", c.expect);
        EXPECT_EQ(Room_Count(), 1);  // the table is as it was
    }
}

}  // namespace
