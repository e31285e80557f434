// What the end-to-end tests of whole games share: event handlers written as compiled functions of
// the test and installed as the game's compiled module by name, and a fixture that keeps SDL video
// and the GL driver loaded for the test program (the runner creates the real window and device).
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "records.h"

// Calls a registered built-in by name from a test's event handler, as compiled code calls it (the
// handler's instance as self and other). The call only borrows the arguments; they are released after.
inline RValue CallBuiltin(CInstance* self, const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    RValue_InitUndefined(result);
    Builtin_CallByIndex(self, self, result, static_cast<int32_t>(args.size()), id, pointers.data());
    for (RValue& a : args) RValue_Release(a);
    return result;
}

// Script values for built-in arguments: a real and a string.
inline RValue ScriptReal(double value) {
    RValue v;
    RValue_FromReal(v, value);
    return v;
}
inline RValue ScriptText(const char* text) {
    RValue v;
    RValue_FromText(v, text);
    return v;
}
// A built-in's real result (-999 when the result is no real).
inline double CallBuiltinReal(CInstance* self, const char* name, std::vector<RValue> args = {}) {
    RValue v = CallBuiltin(self, name, std::move(args));
    const double real = RValue_Kind(v) == VALUE_REAL ? v.real : -999;
    RValue_ReleaseIfCounted(v);
    return real;
}
// The reals of an array value, which is released (empty when it holds no array).
inline std::vector<double> ArrayReals(RValue value) {
    std::vector<double> out;
    if (RValue_Kind(value) == VALUE_ARRAY) {
        for (int32_t i = 0; i < value.array->Length(); ++i) out.push_back(value.array->ElementAt(i)->real);
    }
    RValue_ReleaseIfCounted(value);
    return out;
}

// One event of an object: its type, subtype, the code entry's name, and for collision events the
// other object's name.
inline gamedata::ObjectEventRecord Event(int32_t type, int32_t subtype, const std::string& code,
                                         const std::string& with = "") {
    gamedata::ObjectEventRecord event;
    event.type = type;
    event.subtype = subtype;
    event.code = code;
    event.collisionWith = with;
    return event;
}

// One instance placed in a room, on the named instance layer (none when empty).
inline gamedata::RoomInstancePlacement Place(const std::string& object, int32_t x, int32_t y,
                                             const std::string& layer = "") {
    gamedata::RoomInstancePlacement p;
    p.object = object;
    p.x = x;
    p.y = y;
    p.layer = layer;
    return p;
}

// A room's two layers for drawing tests: the instance layer "Things" (id 3) over a background layer
// "Back" (id 4, depth 100) filled with one colour (0xAABBGGRR).
inline std::vector<gamedata::RoomLayerRecord> ThingsOverColourLayers(uint32_t colour) {
    gamedata::RoomLayerRecord things;
    things.name = "Things";
    things.id = 3;
    gamedata::RoomLayerRecord back;
    back.name = "Back";
    back.id = 4;
    back.kind = 1;
    back.depth = 100;
    back.background.colour = colour;
    return {things, back};
}

// An event handler, or a script ("cvx_Script_..." names), which the engine calls with a result value.
struct TestHandler {
    TestHandler(const char* handlerName, CompiledEventFn eventFunction) : name(handlerName), event(eventFunction) {}
    TestHandler(const char* handlerName, CompiledScriptFn scriptFunction) : name(handlerName), script(scriptFunction) {}
    const char* name;
    CompiledEventFn event = nullptr;
    CompiledScriptFn script = nullptr;
};

// Installs the handlers as the compiled module, one code-table entry each in the order given, for as
// long as it lives; the module declares `globalVariables` global variable slots.
class CompiledTestModule {
public:
    explicit CompiledTestModule(std::initializer_list<TestHandler> handlers, int32_t globalVariables = 0) {
        Handlers().assign(handlers.begin(), handlers.end());
        GlobalVariables() = globalVariables;
        CompiledCode_SetModule(&Fill);
    }
    ~CompiledTestModule() {
        CompiledCode_SetModule(nullptr);
        CodeTable_Reset();
        Handlers().clear();
    }
    CompiledTestModule(const CompiledTestModule&) = delete;
    CompiledTestModule& operator=(const CompiledTestModule&) = delete;

    // The handler names in code-table order, as the data file's writers index them.
    gamedata::CodeNameTable CodeNames() const {
        gamedata::CodeNameTable code;
        for (const TestHandler& handler : Handlers()) code.Add(handler.name);
        return code;
    }

private:
    static std::vector<TestHandler>& Handlers() {
        static std::vector<TestHandler> handlers;
        return handlers;
    }
    static int32_t& GlobalVariables() {
        static int32_t count = 0;
        return count;
    }
    static int Fill(CompiledCodeDescriptor* descriptor) {
        static std::vector<CodeTableEntry> table;
        table.clear();
        for (const TestHandler& handler : Handlers()) {
            table.push_back(handler.script != nullptr ? CodeTable_ScriptEntry(handler.name, handler.script, nullptr)
                                                      : CodeTable_EventEntry(handler.name, handler.event));
        }
        descriptor->codeCount = static_cast<int32_t>(table.size());
        descriptor->codeTable = table.data();
        descriptor->globalVariableCount = GlobalVariables();
        return 0;
    }
};

// Keeps SDL video and the GL driver loaded for the whole test program.
class GameRunTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }
};

// An object's event handled by the named compiled function.
inline gamedata::ObjectEventRecord ObjectEvent(int32_t type, int32_t subtype, const std::string& code) {
    gamedata::ObjectEventRecord event;
    event.type = type;
    event.subtype = subtype;
    event.code = code;
    return event;
}

// Script records for compiled code entries of the code table, by their registered names.
inline std::vector<gamedata::ScriptRecord> ScriptsNamed(const gamedata::CodeNameTable& code,
                                                        const std::vector<std::string>& names) {
    std::vector<gamedata::ScriptRecord> records;
    for (const std::string& name : names) {
        gamedata::ScriptRecord record;
        record.name = name;
        record.codeIndex = code.IndexOf(name).value_or(0);
        records.push_back(record);
    }
    return records;
}

// Writes dir/data.win: a game of objects and rooms with the scripts given (none by default; see
// ScriptsNamed) and an empty reference table, with the header and options given; the objects and
// rooms are resolved here. As the source-tree build does, the header's last instance id is raised to
// the highest placed id and the code chunk names the code table, which the runner checks against the
// compiled module. Further chunks come from `more` when given; `globalCount` global variable slots
// are declared. The path.
inline std::string WriteObjectRoomGame(const std::string& dir, const gamedata::HeaderRecord& header,
                                       const gamedata::OptionsRecord& options,
                                       gamedata::AssetTable<gamedata::ObjectRecord>& objects,
                                       gamedata::AssetTable<gamedata::RoomSourceRecord>& rooms,
                                       const gamedata::CodeNameTable& code,
                                       const std::function<void(gamedata::GameDataBuilder&)>& more = {},
                                       uint32_t globalCount = 0,
                                       const std::vector<gamedata::ScriptRecord>& scripts = {}) {
    using namespace gamedata;
    std::string error;
    EXPECT_TRUE(objects.Resolve(&error)) << error;
    EXPECT_TRUE(rooms.Resolve(&error)) << error;
    GameDataBuilder builder;
    uint32_t lastId = 0;
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error, &lastId)) << error;
    HeaderRecord written = header;
    written.lastInstanceId = std::max(written.lastInstanceId, lastId);
    WriteHeader(builder, written);
    WriteOptions(builder, options);
    if (more) more(builder);
    WriteScripts(builder, scripts);
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, globalCount, 0, {});
    WriteCodeNames(builder, code.Names());
    EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
    return path;
}
