// The Math group in a running game: a builder-made data file whose global script calls the
// built-ins through the function records bound at load, as compiled game code does.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collections/maths.h"
#include "collections/random.h"
#include "core/compiled_code.h"
#include "core/script_string.h"
#include "game_data_builder.h"
#include "records.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

CodeNameRecord g_irandom{"irandom", -7};
CodeNameRecord g_setSeed{"random_set_seed", -7};
CodeNameRecord g_format{"string_format", -7};
CodeNameRecord g_method{"method", -7};
CodeNameRecord g_getIndex{"method_get_index", -7};
CodeNameRecord g_randomize{"randomize", -7};
CodeNameRecord g_randomise{"randomise", -7};
CodeNameRecord g_split{"string_split", -7};
CodeNameRecord* g_functions[] = {&g_irandom, &g_setSeed, &g_format, &g_method, &g_getIndex,
                                 &g_randomize, &g_randomise, &g_split, nullptr};

struct Seen {
    double unseeded = -1;
    double seeded = -1;
    std::string formatted;
    double scriptIndex = -1;
    double nativeIndex = -1;
    double pieces = -1;
};
Seen g_seen;

RValue Call(QPObjectBase* self, const CodeNameRecord& record, std::vector<RValue> args) {
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result;
    RValue_InitUndefined(result);
    auto* instance = reinterpret_cast<CInstance*>(self);
    Builtin_CallByIndex(instance, instance, result, static_cast<int32_t>(args.size()), record.id, pointers.data());
    return result;
}

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

RValue& GlobalInit(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    g_seen.unseeded = Call(self, g_irandom, {Real(1000)}).real;
    Call(self, g_setSeed, {Real(5)});
    g_seen.seeded = Call(self, g_irandom, {Real(1000)}).real;
    RValue text = Call(self, g_format, {Real(3.14159), Real(5), Real(2)});
    g_seen.formatted = RValue_TextOrEmpty(text);
    RValue_Release(text);
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue scriptMethod = Call(self, g_method, {undefined, Real(100000)});
    g_seen.scriptIndex = Call(self, g_getIndex, {scriptMethod}).real;
    RValue nativeMethod = Call(self, g_method, {undefined, Real(g_randomize.id)});
    g_seen.nativeIndex = Call(self, g_getIndex, {nativeMethod}).real;
    RValue input;
    RValue_FromText(input, "a,b,c");
    RValue comma;
    RValue_FromText(comma, ",");
    RValue pieces = Call(self, g_split, {input, comma});
    g_seen.pieces = RValue_Kind(pieces) == VALUE_ARRAY ? pieces.array->Length() : -1;
    RValue_Release(pieces);
    RValue_Release(input);
    RValue_Release(comma);
    return result;
}

RValue& ScriptInit(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) { return result; }

CodeTableEntry g_codeTable[2];

int FillModule(CompiledCodeDescriptor* descriptor) {
    g_codeTable[0] = CodeTable_ScriptEntry("cvx_GlobalScript_init", GlobalInit, nullptr);
    g_codeTable[1] = CodeTable_ScriptEntry("cvx_Script_init", ScriptInit, nullptr);
    descriptor->codeCount = 2;
    descriptor->codeTable = g_codeTable;
    descriptor->functions = g_functions;
    return 0;
}

TEST(MathGroupRun, GameCodeReachesTheBuiltinsByTheirBoundIds) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "math-group-run";
    std::filesystem::create_directories(dir);
    GameDataBuilder builder;
    HeaderRecord header;
    header.name = "maths";
    header.windowWidth = 64;
    header.windowHeight = 64;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    WriteScripts(builder, {{"cvx_Script_init", 0}});
    WriteGlobalScripts(builder, {0});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    const std::string path = (dir / "data.win").string();
    std::string error;
    ASSERT_TRUE(builder.WriteFile(path, &error, {})) << error;

    // An earlier draw in the process does not carry into the game: it starts from seed 0.
    Random_Seed(999);
    Random_Next();
    g_seen = Seen{};
    CompiledCode_SetModule(FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 1;
    const RunnerTestResult run = Runner_RunForTest(options);
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // The pass ended by putting the generator back to seed 0 for the next game.
    EXPECT_EQ(Random_State().seed, 0u);
    EXPECT_EQ(Random_State().index, 0u);

    Random_Reset();
    EXPECT_EQ(g_seen.unseeded, static_cast<double>(Math_IRandomInt(1000)));
    Random_Seed(5);
    EXPECT_EQ(g_seen.seeded, static_cast<double>(Math_IRandomInt(1000)));
    EXPECT_EQ(g_seen.formatted, "    3.14");
    EXPECT_EQ(g_seen.scriptIndex, 100000);
    EXPECT_EQ(g_seen.nativeIndex, g_randomise.id);
    EXPECT_NE(g_randomise.id, g_randomize.id);
    EXPECT_EQ(g_seen.pieces, 3);
}

}  // namespace
