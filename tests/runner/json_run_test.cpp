#include <string>

#include "../collections/global_script_game.h"
#include "core/runtime/script_string.h"

namespace {

// JSON in a running game: the global script of a builder-made data file parses a text into a
// struct and writes it back through the
// function records bound at load.
CodeNameRecord g_parse{"json_parse", -7};
CodeNameRecord g_stringify{"json_stringify", -7};
CodeNameRecord g_decode{"json_decode", -7};
CodeNameRecord g_encode{"json_encode", -7};
CodeNameRecord* g_functions[] = {&g_parse, &g_stringify, &g_decode, &g_encode, nullptr};

std::string g_written;
std::string g_encoded;

RValue& GlobalInit(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    RValue text;
    RValue_FromText(text, "{\"n\":[1,2.5,\"@@infinity$$\"],\"s\":{\"t\":true}}");
    RValue value = CallBound(self, g_parse, {text});
    RValue written = CallBound(self, g_stringify, {value});
    g_written = RValue_TextOrEmpty(written);
    RValue map = CallBound(self, g_decode, {written});
    RValue encoded = CallBound(self, g_encode, {map});
    g_encoded = RValue_TextOrEmpty(encoded);
    RValue_Release(text);
    RValue_Release(value);
    RValue_Release(written);
    RValue_Release(encoded);
    return result;
}

TEST(JsonRun, GameCodeParsesAndWritesJson) {
    const RunnerTestResult run = RunGlobalScriptGame("json-run", GlobalInit, g_functions);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_written, "{\"n\":[1.0,2.5,\"@@infinity$$\"],\"s\":{\"t\":1.0}}");
    // Through ds values the nested array and object come back as a list and a map.
    EXPECT_EQ(g_encoded, g_written);
}

}  // namespace
