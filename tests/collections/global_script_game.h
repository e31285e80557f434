// A builder-made game whose global script is a native function: it calls built-ins through the
// function records bound at load, as compiled game code does. The game runs one frame through the
// runner's test entry.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "game_data_builder.h"
#include "records.h"
#include "runner/test_entry.h"

namespace global_script_game {

inline CompiledScriptFn g_globalInit = nullptr;
inline CodeNameRecord** g_functions = nullptr;
inline CodeTableEntry g_codeTable[2];

inline RValue& ScriptInit(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) { return result; }

inline int FillModule(CompiledCodeDescriptor* descriptor) {
    g_codeTable[0] = CodeTable_ScriptEntry("cvx_GlobalScript_init", g_globalInit, nullptr);
    g_codeTable[1] = CodeTable_ScriptEntry("cvx_Script_init", ScriptInit, nullptr);
    descriptor->codeCount = 2;
    descriptor->codeTable = g_codeTable;
    descriptor->functions = g_functions;
    return 0;
}

}  // namespace global_script_game

// Calls the built-in a bound record names, with self as self and other.
inline RValue CallBound(QPObjectBase* self, const CodeNameRecord& record, std::vector<RValue> args) {
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    RValue_InitUndefined(result);
    auto* instance = reinterpret_cast<CInstance*>(self);
    Builtin_CallByIndex(instance, instance, result, static_cast<int32_t>(args.size()), record.id, pointers.data());
    return result;
}

// Builds the game `name` in a temporary folder and runs it for one frame: globalInit is its global
// script, `functions` (null-terminated) the built-in names it binds. The run's result is returned;
// a failure to build or start is reported to the test.
inline RunnerTestResult RunGlobalScriptGame(const char* name, CompiledScriptFn globalInit, CodeNameRecord** functions) {
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    gamedata::GameDataBuilder builder;
    gamedata::HeaderRecord header;
    header.name = name;
    header.windowWidth = 64;
    header.windowHeight = 64;
    gamedata::WriteHeader(builder, header);
    gamedata::WriteOptions(builder, gamedata::OptionsRecord{});
    gamedata::WriteScripts(builder, {{"cvx_Script_init", 0}});
    gamedata::WriteGlobalScripts(builder, {0});
    gamedata::WriteFunctionReferences(builder, {});
    gamedata::WriteVariableReferences(builder, 0, 0, {});
    const std::string path = (dir / "data.win").string();
    std::string error;
    if (!builder.WriteFile(path, &error, {})) {
        ADD_FAILURE() << error;
        RunnerTestResult failed;
        failed.exitStatus = 1;
        return failed;
    }
    global_script_game::g_globalInit = globalInit;
    global_script_game::g_functions = functions;
    CompiledCode_SetModule(global_script_game::FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 1;
    RunnerTestResult run = Runner_RunForTest(options);
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    return run;
}
