// Bytecode games for end-to-end tests, assembled and written by the data-file builder: the writer
// of a game's data file from its code, objects and rooms, which every bytecode game test uses, and
// the probe game: one object, obj_probe, placed once, whose Create and (when given) Step events are
// bytecode functions of the test, and as many instances as asked of obj_target (object index 1, no
// events). Also the leak check of the tests that run such a game under LeakSanitizer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bytecode_assembler.h"
#include "compiled_game_support.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "records.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QP_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QP_TEST_LEAK_CHECK 1
#endif
#ifdef QP_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace bytecode_game {

// Whether LeakSanitizer finds blocks lost so far in the process (never without it).
inline bool LeaksFound() {
#ifdef QP_TEST_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

using namespace gamedata;

constexpr uint8_t kConv = 0x07;

// Calls show_debug_message with the value on the stack.
inline void Show(BytecodeFunction& f) { f.Call("show_debug_message", 1).Popz(kBcVar); }
inline void PushValueD(BytecodeFunction& f, double v) { f.PushD(v).Op(kConv, kBcDouble, kBcVar); }
inline void PushValueS(BytecodeFunction& f, GameDataBuilder& builder, const std::string& text) {
    f.PushS(builder, text).Op(kConv, kBcString, kBcVar);
}

// The game's code: obj_probe's Create event, its Step event (empty name: none) and any scripts
// the events call (listed by name after the events in the code table).
struct ProbeCode {
    std::vector<BytecodeFunction> functions;
    std::string create;
    std::string step;
    int targets = 0;
};

constexpr int32_t kTargetObject = 1;

// try { <body> } catch (e) { show(caughtText) }: the body is written by the caller between the
// two calls; Catch ends it, keeping the exception in self.<into> when a name is given.
struct TryBlock {
    BytecodeFunction& f;
    int caught;
    int end;
    explicit TryBlock(BytecodeFunction& function) : f(function), caught(f.NewLabel()), end(f.NewLabel()) {
        f.PushI(-1).Op(kConv, kBcInt, kBcVar).PushLabel(caught).Op(kConv, kBcInt, kBcVar);
        f.Call("@@try_hook@@", 2).Popz(kBcVar);
    }
    void Catch(GameDataBuilder& builder, const std::string& caughtText, const std::string& into = "") {
        f.Call("@@try_unhook@@", 0).Popz(kBcVar);
        f.Branch(0xB6, end);
        f.Mark(caught);
        if (into.empty()) f.Popz(kBcVar);
        else f.PopVar(kScopeSelf, into);
        f.Call("@@try_unhook@@", 0).Popz(kBcVar).Call("@@finish_catch@@", 0).Popz(kBcVar);
        PushValueS(f, builder, caughtText);
        Show(f);
        f.Mark(end);
    }
};

// Writes dir/data.win: a bytecode game of the objects and rooms given (resolved here, the first
// room first in the room order) whose code is `code` (finished here; code index i is code[i]) with
// the scripts given, into the builder that holds the code's strings. The header is named `name`
// (project "<name>-test") and its last instance id raised to the highest placed id; further chunks
// come from `more` when given. The path.
inline std::string WriteBytecodeGameFile(const std::string& dir, GameDataBuilder& builder,
                                         std::vector<BytecodeFunction>& code, const std::vector<ScriptRecord>& scripts,
                                         AssetTable<ObjectRecord>& objects, AssetTable<RoomSourceRecord>& rooms,
                                         const std::string& name,
                                         const std::function<void(const CodeNameTable&)>& more = {}) {
    std::string error;
    CodeNameTable names;
    for (BytecodeFunction& f : code) {
        EXPECT_TRUE(f.Finish(&error)) << error;
        names.Add(f.Name());
    }
    EXPECT_TRUE(objects.Resolve(&error)) << error;
    EXPECT_TRUE(rooms.Resolve(&error)) << error;
    uint32_t lastId = 0;
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, names, &error, &lastId)) << error;
    if (more) more(names);
    HeaderRecord header;
    header.name = name;
    header.projectName = name + "-test";
    header.roomOrder = {0};
    header.lastInstanceId = std::max<uint32_t>(header.lastInstanceId, lastId);
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    WriteScripts(builder, scripts);
    WriteGlobalScripts(builder, {});
    WriteBytecodeGame(builder, code, 0);
    EXPECT_TRUE(WriteObjects(builder, objects, names, &error)) << error;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
    return path;
}

// Writes the game into dir/data.win and answers its path.
inline std::string WriteProbeGame(const std::string& dir, GameDataBuilder& builder, ProbeCode game) {
    std::string error;
    std::vector<ScriptRecord> scripts;
    for (size_t i = 0; i < game.functions.size(); ++i) {
        const std::string& name = game.functions[i].Name();
        if (name != game.create && name != game.step) scripts.push_back({name, uint32_t(i)});
    }
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord probe;
    probe.events = {Event(0, 0, game.create)};
    if (!game.step.empty()) probe.events.push_back(Event(3, 0, game.step));
    EXPECT_TRUE(objects.Add("obj_probe", probe, std::nullopt, &error)) << error;
    ObjectRecord target;
    EXPECT_TRUE(objects.Add("obj_target", target, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_probe", 0, 0, "")};
    for (int i = 0; i < game.targets; ++i) room.instances.push_back(Place("obj_target", 10 * (i + 1), 0, ""));
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_probe", room, std::nullopt, &error)) << error;
    return WriteBytecodeGameFile(dir, builder, game.functions, scripts, objects, rooms, "probe");
}

}  // namespace bytecode_game
