// Objects and rooms in the builder's source form, written and read back through the engine's loaders.
#include "source_tree_objects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "objects/object_def.h"
#include "rooms/room.h"
#include "support/game_data_fixture.h"

using namespace gamedata;

namespace {

// Two tests drive the source-tree reader for objects and rooms. The first writes the JSON texts
// below into a temporary folder, reads the folder into a SourceTree, writes that through a
// GameDataBuilder, and loads the built image with the engine's object and room loaders, so each
// check covers the whole path from key to field. The second hands short faulty texts straight to
// the parsers, then lets unresolved names through to the write step. Names are resolved in
// SourceTree_Write, not while parsing, which is why the two kinds of mistake are tested at
// different stages.
const char* kCode = R"({ "entries": ["cvx_Object_obj_base_Step_0", "cvx_Object_obj_player_Collision_obj_wall",
                                     "cvx_Room_rm_start_Create"] })";

// The explicit index puts this object in slot 0, and the parent and owner checks below rely on
// that number.
const char* kBase = R"({ "index": 0, "depth": 10,
  "events": [ { "type": "step", "code": "cvx_Object_obj_base_Step_0" } ] })";

// The collision event names its partner through "with", while the last event uses bare numbers and
// has no code. No index is given, so the slot has to be looked up by name after loading.
const char* kPlayer = R"({ "parent": "obj_base", "sprite": 2, "solid": true,
  "physics": { "enabled": true, "points": [[0, 0], [8, 8]], "friction": 0.5 },
  "events": [ { "type": "collision", "with": "obj_wall", "code": "cvx_Object_obj_player_Collision_obj_wall" },
              { "type": 7, "subtype": 10 } ] })";

// No height is given, so the loader's result shows the default. The first instance has no id while
// the second claims 100000, so an id must be found for the first that does not clash with a later
// entry.
const char* kRoom = R"({ "caption": "Start", "width": 800, "speed": 60, "colour": "0x102030",
  "creation_code": "cvx_Room_rm_start_Create", "views_enabled": true,
  "views": [ { "enabled": true, "view": [0, 0, 400, 300], "port": [0, 0, 800, 600], "follow": "obj_player" } ],
  "backgrounds": [ { "visible": true, "index": 1, "tile": [false, true], "speed": [1, 0] } ],
  "instances": [ { "x": 16, "y": 32, "object": "obj_player" },
                 { "x": 48, "y": 32, "object": "obj_wall", "id": 100000, "scale": [2, 1] } ],
  "tiles": [ { "x": 0, "y": 0, "background": 1, "source": [0, 0, 16, 16], "depth": 100 } ] })";

// An ofstream does not create folders, so the parents are made first. The stream is a temporary
// that closes at the end of the statement, so the text is on disk before the reader opens the
// file.
void WriteText(const std::filesystem::path& path, const char* text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(SourceTreeObjects, ObjectsAndRoomsLoadThroughTheEngine) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "source_tree_objects";
    // The folder has a fixed name and game.json does not list the object files, so a file left by
    // an earlier run could otherwise join the tree.
    std::filesystem::remove_all(root);
    // There is no last_instance_id here; the value checked after the build comes from the room's
    // instances alone.
    WriteText(root / "game.json", R"({ "header": { "name": "n", "project_name": "p", "display_name": "d",
        "window": { "width": 320, "height": 200 }, "room_order": ["rm_start"] }, "options": {} })");
    WriteText(root / "code.json", kCode);
    WriteText(root / "objects/obj_base.json", kBase);
    WriteText(root / "objects/obj_player.json", kPlayer);
    WriteText(root / "objects/obj_wall.json", "{}");
    WriteText(root / "rooms/rm_start.json", kRoom);
    SourceTree tree;
    std::string error;
    ASSERT_TRUE(SourceTree_Read(root.string(), &tree, &error)) << error;
    EXPECT_EQ(tree.code.Names().size(), 3u);
    GameDataBuilder builder;
    ASSERT_TRUE(SourceTree_Write(tree, builder, &error)) << error;
    BuiltGameData file;
    ASSERT_TRUE(file.Build(builder));
    EXPECT_EQ(file.parsedHeader.lastInstanceId, 100001u);  // raised to the highest placed id
    EXPECT_EQ(file.parsedHeader.roomOrder, std::vector<uint32_t>{0});  // "rm_start" by name

    Object_Init();
    ASSERT_TRUE(Object_LoadChunk(file.image, *file.Find("OBJT"), file.parsedHeader.bytecodeVersion, &error)) << error;
    // Only obj_base fixes its index, so the other two are asked for by name instead of being
    // assumed.
    const int32_t player = Object_FindByName("obj_player");
    const int32_t wall = Object_FindByName("obj_wall");
    CObjectDef* def = Object_Lookup(player);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->parentIndex, 0);
    EXPECT_EQ(def->spriteIndex, 2);
    EXPECT_TRUE(def->usesPhysics);
    // This counts points, not coordinates: [[0, 0], [8, 8]] holds four numbers but gives 2.
    EXPECT_EQ(def->pointCount, 2);
    EXPECT_FLOAT_EQ(def->friction, 0.5f);
    EXPECT_EQ(def->FindEvent(3, 0)->codeIndex, 0);  // inherited from obj_base
    // The event is found through obj_player, yet its owner stays 0, the index of obj_base that
    // defined it.
    EXPECT_EQ(def->FindEvent(3, 0)->owner, 0);
    // For a collision the subtype is the other object's index, so "with": "obj_wall" has become
    // the value of wall. Code 1 is the second entry of kCode.
    EXPECT_EQ(def->FindEvent(4, wall)->codeIndex, 1);
    // An event without a code key is still stored, with -1 in place of a code index.
    EXPECT_EQ(def->FindEvent(7, 10)->codeIndex, -1);

    Room_Init();
    ASSERT_TRUE(Room_LoadChunk(file.image, *file.Find("ROOM"), file.parsedHeader, &error)) << error;
    CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name, "rm_start");
    EXPECT_EQ(room->caption, "Start");
    EXPECT_EQ(room->width, 800);
    // 480 is the default, as kRoom has no height key.
    EXPECT_EQ(room->height, 480);
    EXPECT_EQ(room->colour, 0x102030u);
    EXPECT_EQ(room->creationCodeIndex, 2);
    EXPECT_EQ(room->views[0].object, player);
    EXPECT_FLOAT_EQ(room->views[0].viewWidth, 400.0f);
    EXPECT_EQ(room->views[0].portWidth, 800);
    // The pairs in a background are horizontal first: tile [false, true] gives false here, and
    // speed [1, 0] gives an hspeed of 1.
    EXPECT_FALSE(room->backgrounds[0].tileHorizontal);
    EXPECT_FLOAT_EQ(room->backgrounds[0].hspeed, 1.0f);
    ASSERT_EQ(room->data->instances.size(), 2u);
    EXPECT_EQ(room->data->instances[0].id, 100001);  // 100000 was taken by the second
    EXPECT_EQ(room->data->instances[1].id, 100000);
    EXPECT_EQ(room->data->instances[1].object, wall);
    EXPECT_FLOAT_EQ(room->data->instances[1].xscale, 2.0f);
    ASSERT_EQ(room->data->tiles.size(), 1u);
    EXPECT_EQ(room->data->tiles[0].depth, 100);
    // The room and object tables are reached through free functions and outlive this test, so both
    // are emptied for whatever runs next in the process.
    Room_Free();
    Object_FreeAll();
}

TEST(SourceTreeObjects, MistakesNameTheFileAndKey) {
    struct Case {
        const char* text;
        // Chooses the parser and the path expected in the message: true for a room, false for an
        // object.
        bool room;
        const char* expect;
    };
    // Some keys are wrong only in their place: "with" is refused on a step event and "colour" on
    // an object, though a collision and a room accept them. Nine views is one too many, and the
    // error then names the whole list, not an element.
    const Case cases[] = {
        {R"({ "events": [ { "type": "jump" } ] })", false, "events[0].type"},
        {R"({ "events": [ { "type": "step", "with": "obj_a" } ] })", false, "events[0].with"},
        {R"({ "colour": 3 })", false, "colour"},
        {R"({ "depth": 1.5 })", false, "depth"},
        {R"({ "instances": [ { "x": 1 } ] })", true, "instances[0].object"},
        {R"({ "views": [{}, {}, {}, {}, {}, {}, {}, {}, {}] })", true, "views"},
        {R"({ "tiles": [ { "source": [1, 2] } ] })", true, "tiles[0].source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SourceTree tree;
        std::string error;
        const bool ok = c.room ? SourceTree_ParseRoom(c.text, "rooms/rm.json", "rm", &tree, &error)
                               : SourceTree_ParseObject(c.text, "objects/obj.json", "obj", &tree, &error);
        EXPECT_FALSE(ok);
        // The path and the key are searched for separately, which leaves the wording around them
        // free to change.
        EXPECT_NE(error.find(c.room ? "rooms/rm.json" : "objects/obj.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // A name that resolves nowhere fails when the chunks are written.
    SourceTree tree;
    std::string error;
    // Parsing succeeds, because the parser sees one file and cannot know which objects the other
    // files define.
    ASSERT_TRUE(SourceTree_ParseRoom(R"({ "instances": [ { "object": "obj_ghost" } ] })", "rooms/rm.json", "rm",
                                     &tree, &error));
    GameDataBuilder builder;
    EXPECT_FALSE(SourceTree_Write(tree, builder, &error));
    EXPECT_NE(error.find("obj_ghost"), std::string::npos) << error;

    // So does a room order naming a room the tree lacks, with the file and key of the name.
    SourceTree ordered;
    // "rm" is supplied by the next parse and "rm_lost" is not, so the failure has to point at
    // element 1 of the order. Parsing game.json before the room also shows that the order is not
    // checked at this stage.
    ASSERT_TRUE(SourceTree_ParseGameJson(R"({ "header": { "name": "n", "project_name": "p",
        "display_name": "d", "window": { "width": 1, "height": 1 }, "room_order": ["rm", "rm_lost"] },
        "options": {} })", "game.json", &ordered, &error)) << error;
    ASSERT_TRUE(SourceTree_ParseRoom("{}", "rooms/rm.json", "rm", &ordered, &error)) << error;
    EXPECT_FALSE(SourceTree_Write(ordered, builder, &error));
    EXPECT_NE(error.find("game.json: header.room_order[1]: no room named 'rm_lost'"), std::string::npos) << error;
}

}  // namespace
