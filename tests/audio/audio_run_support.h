// Whole games with sounds run through the runner's test entry: a builder-made data file with one
// object, whose Step event is a test function, placed in one room; audio on in the options.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "collections/builtin_call_support.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"
#include "sound_records.h"

// Calls a built-in as compiled code does and releases the arguments; the caller owns the result.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args) {
    std::vector<RValue> kept = args;
    RValue result = BuiltinFixture::Call(name, std::move(args));
    for (RValue& a : kept) RValue_Release(a);
    return result;
}

struct SoundGame {
    std::vector<gamedata::SoundRecord> sounds;
    std::vector<gamedata::AudioEntry> entries;
    std::vector<std::string> groups;  // AGRP names; empty: no AGRP chunk
};

class AudioRunTest : public GameRunTest {
protected:
    // The folder the game runs from (files beside the data file go here), emptied.
    static std::string GameDir() {
        const std::string dir = (std::filesystem::temp_directory_path() / "audio-run").string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }

    // The handler of the audio async events (recording 73, playback 74) while a game runs; null
    // ignores them.
    static inline CompiledEventFn s_async = nullptr;
    static void OnAsync(CInstance* self, CInstance* other) {
        if (s_async != nullptr) s_async(self, other);
    }

    // Writes the game, "obj_listener" with the Step event and the audio async events in room 0, and
    // runs it for the frames; `async` handles the async events.
    static RunnerTestResult RunGame(const std::string& dir, const SoundGame& game, CompiledEventFn step, int frames,
                                    std::vector<std::string> arguments = {}, CompiledEventFn async = nullptr) {
        using namespace gamedata;
        s_async = async;
        const CompiledTestModule module({{"cvx_Object_obj_listener_Step_0", step},
                                         {"cvx_Object_obj_listener_Other_73", OnAsync},
                                         {"cvx_Object_obj_listener_Other_74", OnAsync}});
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord listener;
        ObjectEventRecord event;
        event.type = 3;
        event.code = "cvx_Object_obj_listener_Step_0";
        listener.events = {event};
        for (int32_t subtype : {73, 74}) {
            ObjectEventRecord other;
            other.type = 7;
            other.subtype = subtype;
            other.code = "cvx_Object_obj_listener_Other_" + std::to_string(subtype);
            listener.events.push_back(other);
        }
        EXPECT_TRUE(objects.Add("obj_listener", listener, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        RoomSourceRecord room;
        RoomInstancePlacement placement;
        placement.object = "obj_listener";
        placement.id = 100000;
        room.instances = {placement};
        EXPECT_TRUE(rooms.Add("room_sounds", room, std::nullopt, &error)) << error;
        HeaderRecord header;
        header.name = "sounds";
        header.projectName = "sounds-test";
        header.windowWidth = 160;
        header.windowHeight = 120;
        header.roomOrder = {0};
        OptionsRecord options;
        options.flags = (1ull << 2) | (1ull << 4);  // audio on
        RunnerTestOptions run;
        run.dataFile = WriteObjectRoomGame(dir, header, options, objects, rooms, module.CodeNames(),
                                           [&](GameDataBuilder& builder) {
                                               WriteSounds(builder, game.sounds);
                                               WriteAudioEntries(builder, game.entries);
                                               if (!game.groups.empty()) WriteAudioGroups(builder, game.groups);
                                           });
        run.frames = frames;
        run.arguments = std::move(arguments);
        run.clockStartMicros = 5000000;
        RunnerTestResult result = Runner_RunForTest(run);
        s_async = nullptr;
        return result;
    }
};
