// Whole games with sounds run through the runner's test entry: a builder-made data file with one
// object, whose Step event is a test function, placed in one room; audio on in the options.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/compiled_code.h"
#include "object_room_records.h"
#include "records.h"
#include "runner/test_entry.h"
#include "sound_records.h"

struct SoundGame {
    std::vector<gamedata::SoundRecord> sounds;
    std::vector<gamedata::AudioEntry> entries;
    std::vector<std::string> groups;  // AGRP names; empty: no AGRP chunk
};

class AudioRunTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }

    // The folder the game runs from (files beside the data file go here), emptied.
    static std::string GameDir() {
        const std::string dir = (std::filesystem::temp_directory_path() / "audio-run").string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }

    // Writes the data file: object "obj_listener" with the Step event, in room 0.
    static std::string WriteGame(const std::string& dir, const SoundGame& game) {
        using namespace gamedata;
        CodeNameTable code;
        code.Add(kStepCode);
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord listener;
        ObjectEventRecord step;
        step.type = 3;
        step.code = kStepCode;
        listener.events = {step};
        EXPECT_TRUE(objects.Add("obj_listener", listener, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        RoomSourceRecord room;
        RoomInstancePlacement placement;
        placement.object = "obj_listener";
        placement.id = 100000;
        room.instances = {placement};
        EXPECT_TRUE(rooms.Add("room_sounds", room, std::nullopt, &error)) << error;
        EXPECT_TRUE(objects.Resolve(&error)) << error;
        EXPECT_TRUE(rooms.Resolve(&error)) << error;

        GameDataBuilder builder;
        HeaderRecord header;
        header.name = "sounds";
        header.projectName = "sounds-test";
        header.windowWidth = 160;
        header.windowHeight = 120;
        header.roomOrder = {0};
        WriteHeader(builder, header);
        OptionsRecord options;
        options.flags = (1ull << 2) | (1ull << 4);  // audio on
        WriteOptions(builder, options);
        WriteScripts(builder, {});
        WriteGlobalScripts(builder, {});
        WriteFunctionReferences(builder, {});
        WriteVariableReferences(builder, 0, 0, {});
        EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
        EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error)) << error;
        WriteSounds(builder, game.sounds);
        WriteAudioEntries(builder, game.entries);
        if (!game.groups.empty()) WriteAudioGroups(builder, game.groups);
        const std::string path = dir + "/data.win";
        EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
        return path;
    }

    // Runs the game for the frames with the Step function as the object's Step event.
    static RunnerTestResult RunGame(const std::string& path, CompiledEventFn step, int frames,
                                    std::vector<std::string> arguments = {}) {
        s_step = step;
        CompiledCode_SetModule(FillModule);
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = frames;
        options.arguments = std::move(arguments);
        options.clockStartMicros = 5000000;
        RunnerTestResult run = Runner_RunForTest(options);
        CompiledCode_SetModule(nullptr);
        CodeTable_Reset();
        return run;
    }

private:
    static constexpr const char* kStepCode = "cvx_Object_obj_listener_Step_0";
    static inline CompiledEventFn s_step = nullptr;
    static inline CodeTableEntry s_table[1];
    static int FillModule(CompiledCodeDescriptor* descriptor) {
        s_table[0] = CodeTable_EventEntry(kStepCode, s_step);
        descriptor->codeCount = 1;
        descriptor->codeTable = s_table;
        return 0;
    }
};
