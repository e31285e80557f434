// The resource built-ins in a running game: a builder-made data file whose first room's object makes
// a room at run time, puts an instance of a data-file object in it and goes there; the instance's
// Create event runs in the new room. On its way it calls the texture, tile-set, effect and sequence
// built-ins as the registrar bound them for game data of the second format.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "rooms/room.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"
#include "system_records.h"

using namespace gamedata;

namespace {

// Writes a data file with one room and two objects, runs it for a few frames and checks what two
// native event functions noted in g_seen. WriteGame puts the event code names into the file and
// FillModule pairs the same names with MainStep and MadeCreate, so both lists must agree. MainStep
// does its work in the first frame and ends by going to the room it made; MadeCreate then notes
// the instance that appears there. The test reads the notes after the run.
struct Seen {
    int frame = 0;
    double madeRoom = -2;
    int32_t recordId = -2;
    int creates = 0;
    int32_t createdId = -1;
    int32_t createdRoom = -1;
    float createdX = -1, createdY = -1;
    std::string madeName;
    double debugMessages = 0, groupSprites = 0, effect = 0, sequenceLength = -9, trackType = -9;
    bool tilesetUndefined = false;
};
Seen g_seen;

void MainStep(CInstance* self, CInstance*) {
    // Step runs every frame; without this guard each further step would make another room.
    if (++g_seen.frame != 1) return;
    g_seen.madeRoom = CallBuiltinReal(self, "room_add");
    const double made = CallBuiltinReal(self, "asset_get_index", {ScriptText("obj_made")});
    // The arguments are room, x, y and object. The answer is a reference to an instance that has
    // not been created yet.
    RValue ref = CallBuiltin(self, "room_instance_add", {ScriptReal(g_seen.madeRoom), ScriptReal(7), ScriptReal(9),
                                                         ScriptReal(made)});
    // The id sits in the low 32 bits of the reference. An answer of another kind is noted as -3,
    // apart from the -2 that means the step never ran.
    g_seen.recordId = RValue_Kind(ref) == VALUE_REF ? int32_t(uint32_t(ref.bits)) : -3;
    RValue_Release(ref);
    RValue name = CallBuiltin(self, "object_get_name", {ScriptReal(made)});
    g_seen.madeName = RValue_TextOrEmpty(name);
    RValue_Release(name);

    g_seen.debugMessages = CallBuiltinReal(self, "texture_debug_messages", {ScriptReal(0)});
    RValue sprites = CallBuiltin(self, "texturegroup_get_sprites", {ScriptText("no_group")});
    // An unknown group must give an empty array; -1 notes an answer that is no array at all.
    g_seen.groupSprites = RValue_Kind(sprites) == VALUE_ARRAY ? sprites.array->Length() : -1;
    RValue_Release(sprites);
    // The data file has no tile sets, so index 3 names nothing and the answer is undefined.
    RValue info = CallBuiltin(self, "tileset_get_info", {ScriptReal(3)});
    g_seen.tilesetUndefined = RValue_Kind(info) == VALUE_UNDEFINED;
    RValue_Release(info);
    g_seen.effect = CallBuiltinReal(self, "fx_create", {ScriptText("fx_no_such_effect")});
    RValue sequence = CallBuiltin(self, "sequence_create", {});
    RValue copy;
    // The setter gets a copy, so the original value is still there for sequence_get_length.
    RValue_InitCopy(copy, sequence);
    // The length is cut to a whole number: 2.7 reads back as 2, where rounding would give 3.
    RValue set = CallBuiltin(self, "sequence_length", {copy, ScriptReal(2.7)});
    RValue_Release(set);
    g_seen.sequenceLength = CallBuiltinReal(self, "sequence_get_length", {sequence});
    RValue track = CallBuiltin(self, "sequence_track_new", {ScriptReal(5)});
    g_seen.trackType = CallBuiltinReal(self, "sequence_track_get_type", {track});

    // Comes last, so all the answers above are gathered while the start room is current.
    RValue gone = CallBuiltin(self, "room_goto", {ScriptReal(g_seen.madeRoom)});
    RValue_Release(gone);
}

void MadeCreate(CInstance* self, CInstance*) {
    // Counted and not just flagged, so that a second Create for the same instance would be
    // noticed.
    ++g_seen.creates;
    g_seen.createdId = self->id;
    g_seen.createdRoom = Room_CurrentIndex();
    g_seen.createdX = self->x;
    g_seen.createdY = self->y;
}

std::vector<CodeTableEntry>& Table() {
    // The descriptor keeps only a pointer to the entries, so they must outlive FillModule; static
    // storage sees to that.
    static std::vector<CodeTableEntry> table;
    return table;
}

int FillModule(CompiledCodeDescriptor* descriptor) {
    Table() = {CodeTable_EventEntry("cvx_Object_obj_main_Step_0", MainStep),
               CodeTable_EventEntry("cvx_Object_obj_made_Create_0", MadeCreate)};
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    descriptor->codeTable = Table().data();
    return 0;
}

std::string WriteGame(const std::string& dir) {
    std::string error;
    CodeNameTable code;
    // Filled before the rooms and objects are written, since both writers take this table along
    // with the records.
    for (const char* name : {"cvx_Object_obj_main_Step_0", "cvx_Object_obj_made_Create_0"}) code.Add(name);
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord main;
    ObjectEventRecord step;
    // Type 3 is the Step event and type 0, used below, is Create, as the ends of the code names
    // show.
    step.type = 3;
    step.code = "cvx_Object_obj_main_Step_0";
    main.events = {step};
    ObjectRecord made;
    ObjectEventRecord create;
    create.type = 0;
    create.code = "cvx_Object_obj_made_Create_0";
    made.events = {create};
    EXPECT_TRUE(objects.Add("obj_main", main, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_made", made, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord start;
    RoomInstancePlacement placement;
    placement.object = "obj_main";
    // The one id placed in the file; an instance added at run time must get a higher one.
    placement.id = 100000;
    start.instances = {placement};
    EXPECT_TRUE(rooms.Add("rm_start", start, std::nullopt, &error)) << error;
    // Run after all records are added and before anything is written, because the placement refers
    // to its object by name.
    EXPECT_TRUE(objects.Resolve(&error)) << error;
    EXPECT_TRUE(rooms.Resolve(&error)) << error;

    GameDataBuilder builder;
    uint32_t lastId = 0;
    // Comes before the header, which needs the last instance id that this call hands back.
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error, &lastId)) << error;
    HeaderRecord header;
    header.name = "resources";
    header.windowWidth = 64;
    header.windowHeight = 64;
    // Only the start room is listed; the room made at run time gets the next index, 1.
    header.roomOrder = {0};
    header.lastInstanceId = lastId;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    // The game has no scripts, functions or variables of its own, so these sections are written
    // empty.
    WriteScripts(builder, {});
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    WriteCodeNames(builder, code.Names());
    EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
    return path;
}

class ResourceRunTest : public GameRunTest {};

TEST_F(ResourceRunTest, ARoomMadeByScriptIsEnteredAndItsInstanceRunsCreate) {
    const std::string dir = (std::filesystem::temp_directory_path() / "resource-run").string();
    const std::string path = WriteGame(dir);
    g_seen = Seen{};
    CompiledCode_SetModule(FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    // Room for the first step, the change of room and the Create event that follows it.
    options.frames = 4;
    const RunnerTestResult run = Runner_RunForTest(options);
    // The module and its table are cleared before the assertion, so a failed run does not leave
    // them to the next game in the program.
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g_seen.madeRoom, 1);
    EXPECT_EQ(g_seen.madeName, "obj_made");
    EXPECT_GT(g_seen.recordId, 100000);
    ASSERT_EQ(g_seen.creates, 1) << run.Text();
    // The id given out when the instance was added to the room is the one it has once it exists.
    EXPECT_EQ(g_seen.createdId, g_seen.recordId);
    EXPECT_EQ(g_seen.createdRoom, 1);
    // The position passed to room_instance_add, 7 and 9, is already set when Create runs.
    EXPECT_EQ(g_seen.createdX, 7);
    EXPECT_EQ(g_seen.createdY, 9);

    EXPECT_EQ(g_seen.debugMessages, -1);
    EXPECT_EQ(g_seen.groupSprites, 0);
    EXPECT_TRUE(g_seen.tilesetUndefined);
    EXPECT_EQ(g_seen.effect, -1);
    EXPECT_EQ(g_seen.sequenceLength, 2);
    EXPECT_EQ(g_seen.trackType, 5);
}

}  // namespace
