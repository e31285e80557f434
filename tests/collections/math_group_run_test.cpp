// The Math group in a running game: a builder-made data file whose global script calls the
// built-ins through the function records bound at load, as compiled game code does.
#include <string>
#include <vector>

#include "collections/array_order.h"
#include "collections/maths.h"
#include "collections/random.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "global_script_game.h"

namespace {

CodeNameRecord g_irandom{"irandom", -7};
CodeNameRecord g_setSeed{"random_set_seed", -7};
CodeNameRecord g_format{"string_format", -7};
CodeNameRecord g_method{"method", -7};
CodeNameRecord g_getIndex{"method_get_index", -7};
CodeNameRecord g_randomize{"randomize", -7};
CodeNameRecord g_randomise{"randomise", -7};
CodeNameRecord g_split{"string_split", -7};
CodeNameRecord g_arrayCreate{"array_create", -7};
CodeNameRecord g_arrayPush{"array_push", -7};
CodeNameRecord g_arraySort{"array_sort", -7};
CodeNameRecord g_arrayMap{"array_map", -7};
CodeNameRecord* g_functions[] = {&g_irandom, &g_setSeed, &g_format,      &g_method,      &g_getIndex,
                                 &g_randomize, &g_randomise, &g_split, &g_arrayCreate, &g_arrayPush,
                                 &g_arraySort, &g_arrayMap, nullptr};

struct Seen {
    double unseeded = -1;
    double seeded = -1;
    std::string formatted;
    double scriptIndex = -1;
    double nativeIndex = -1;
    double pieces = -1;
    std::string sorted;
    std::string mapped;
    std::string afterRaise;
    std::string raisedText;
    int32_t sortDepth = -1;
};
Seen g_seen;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

std::string Reals(const RValue& array) {
    if (RValue_Kind(array) != VALUE_ARRAY) return "not an array";
    std::string text;
    for (int32_t i = 0; i < array.array->Length(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(static_cast<int>(array.array->ElementAt(i)->real));
    return text;
}

// Compiled bodies of script functions: a descending comparator, a doubling map and a comparator
// that raises a script error.
RValue& Descending(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_AssignReal(result, args[1]->real - args[0]->real);
    return result;
}
RValue& Doubling(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_AssignReal(result, args[0]->real * 2);
    return result;
}
RValue& Refusing(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    Error_Raise("comparator refused");
    return result;
}

// The array built-ins with compiled callbacks; a comparator's error reaches the caller as the
// script exception.
void ArraysInGameCode(QPObjectBase* self) {
    RValue a = CallBound(self, g_arrayCreate, {Real(3), Real(1)});
    CallBound(self, g_arrayPush, {a, Real(5), Real(2)});
    RValue descending;
    RValue doubling;
    RValue refusing;
    Method_NewForFunction(descending, &Descending, nullptr);
    Method_NewForFunction(doubling, &Doubling, nullptr);
    Method_NewForFunction(refusing, &Refusing, nullptr);
    CallBound(self, g_arraySort, {a, descending});
    g_seen.sorted = Reals(a);
    RValue mapped = CallBound(self, g_arrayMap, {a, doubling});
    g_seen.mapped = Reals(mapped);
    try {
        CallBound(self, g_arraySort, {mapped, refusing});
    } catch (const QPCVXException& exception) {
        RValue* message = QPObjectBase::FindSlotByName(exception.Value().object, "message");
        g_seen.raisedText = message != nullptr ? RValue_TextOrEmpty(*message) : "";
    }
    g_seen.afterRaise = Reals(mapped);
    g_seen.sortDepth = ArraySort_ContextDepth();
    RValue_Release(mapped);
    RValue_Release(a);
}

RValue& GlobalInit(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    g_seen.unseeded = CallBound(self, g_irandom, {Real(1000)}).real;
    CallBound(self, g_setSeed, {Real(5)});
    g_seen.seeded = CallBound(self, g_irandom, {Real(1000)}).real;
    RValue text = CallBound(self, g_format, {Real(3.14159), Real(5), Real(2)});
    g_seen.formatted = RValue_TextOrEmpty(text);
    RValue_Release(text);
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue scriptMethod = CallBound(self, g_method, {undefined, Real(100000)});
    g_seen.scriptIndex = CallBound(self, g_getIndex, {scriptMethod}).real;
    RValue nativeMethod = CallBound(self, g_method, {undefined, Real(g_randomize.id)});
    g_seen.nativeIndex = CallBound(self, g_getIndex, {nativeMethod}).real;
    RValue input;
    RValue_FromText(input, "a,b,c");
    RValue comma;
    RValue_FromText(comma, ",");
    RValue pieces = CallBound(self, g_split, {input, comma});
    g_seen.pieces = RValue_Kind(pieces) == VALUE_ARRAY ? pieces.array->Length() : -1;
    RValue_Release(pieces);
    RValue_Release(input);
    RValue_Release(comma);
    ArraysInGameCode(self);
    return result;
}

TEST(MathGroupRun, GameCodeReachesTheBuiltinsByTheirBoundIds) {
    // The game registers the whole table itself: drop what earlier tests of this program registered,
    // so that the ids bound by name are the game's.
    Builtin_FreeAll();
    // An earlier draw in the process does not carry into the game: it starts from seed 0.
    Random_Seed(999);
    Random_Next();
    g_seen = Seen{};
    const RunnerTestResult run = RunGlobalScriptGame("math-group-run", GlobalInit, g_functions);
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
    EXPECT_EQ(g_seen.sorted, "5,2,1,1,1");
    EXPECT_EQ(g_seen.mapped, "10,4,2,2,2");
    EXPECT_EQ(g_seen.raisedText, "comparator refused");
    EXPECT_EQ(g_seen.afterRaise, "10,4,2,2,2");
    EXPECT_EQ(g_seen.sortDepth, 0);
}

}  // namespace
