// A layer's script and effect values: which values are accepted, and an object held by a layer
// staying reachable for the collector exactly while the layer lives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "support/gc_test_support.h"
#include "rooms/layer_scripts.h"
#include "rooms/layers.h"

namespace {

// Filled by the error handler that SetUp installs. That lambda captures nothing, so the list has
// to live outside the fixture.
std::vector<std::string> g_errors;

RValue& Noop(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    return result;
}

class LayerScripts : public testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        // The earlier handler is kept so that TearDown can put it back, and errors raised after
        // the test no longer land in g_errors.
        m_previous = Error_SetHandler([](const char* text) { g_errors.push_back(text); });
        Layer_InitPools();
    }
    void TearDown() override {
        Error_SetHandler(m_previous);
        Layer_FreeScriptInstance();
    }
    ScriptErrorHandler m_previous = nullptr;
};

TEST_F(LayerScripts, OnlyNumbersAndMethodsAreScriptsAndARefusedValueKeepsTheOldOne) {
    GcTest_StartWithGlobal();
    CRoomLayer* layer = Layer_NewRecord();
    RValue method;
    Method_NewForFunction(method, &Noop, nullptr);
    RValue text;
    RValue_FromText(text, "scr_go");
    RValue array;
    array.kind = VALUE_ARRAY;
    array.flags = 0;
    array.array = Array_New();
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue plain;
    RValue_FromNewStruct(plain);
    RValue i32, i64, flag, zero, none;
    RValue_FromInt32(i32, 4);
    RValue_FromInt64(i64, 5);
    RValue_FromBool(flag, 1);
    // Zero and -1 are both accepted numbers, but 0 counts as a script while -1 leaves the layer
    // without one.
    RValue_FromReal(zero, 0);
    RValue_FromReal(none, -1);

    struct Case {
        const RValue* value;
        bool valid;
        bool hasScript;
    };
    const Case cases[] = {
        {&zero, true, true},   {&none, true, false},     {&i32, true, true},       {&i64, true, true},
        {&flag, true, true},   {&method, true, true},    {&text, false, false},    {&array, false, false},
        {&undefined, false, false}, {&plain, false, false},
    };
    for (const Case& c : cases) {
        // Every round starts from 7 in both slots, so a refused value has a known old one to keep,
        // and -1 has to clear a script that was really there.
        RValue seven;
        RValue_FromReal(seven, 7);
        Layer_SetBeginScript(layer, seven);
        Layer_SetEndScript(layer, seven);
        g_errors.clear();
        Layer_SetBeginScript(layer, *c.value);
        Layer_SetEndScript(layer, *c.value);
        if (c.valid) {
            EXPECT_TRUE(g_errors.empty()) << c.value->kind;
            EXPECT_EQ(Layer_HasBeginScript(layer), c.hasScript) << c.value->kind;
            EXPECT_EQ(Layer_HasEndScript(layer), c.hasScript) << c.value->kind;
        } else {
            // One message per setter, in call order: a missing, repeated or swapped report fails
            // the comparison.
            EXPECT_EQ(g_errors, (std::vector<std::string>{"layer_script_begin :: invalid script reference",
                                                          "layer_script_end :: invalid script reference"}));
            // The kind is checked as well as the number, since the real field only means something
            // while the value is a real.
            EXPECT_EQ(RValue_Kind(layer->beginScript), VALUE_REAL);
            EXPECT_EQ(layer->beginScript.real, 7);
            EXPECT_EQ(layer->endScript.real, 7);
        }
    }
    // The text and the array are released by hand; the method and the struct are left for the
    // collection below, which expects nothing to remain.
    RValue_ReleaseIfCounted(text);
    RValue_ReleaseIfCounted(array);
    Layer_ReleaseUnlinked(layer);
    GcTest_CollectAllExpectEmpty();
    GcTest_RestoreDefaults();
}

TEST_F(LayerScripts, AMethodHeldByALayerLivesAsLongAsTheLayer) {
    GcTest_StartWithGlobal();
    CRoomLayer* layer = Layer_NewRecord();
    RValue method;
    Method_NewForFunction(method, &Noop, nullptr);
    // The watch shows whether the method is still alive: its target turns null once the object is
    // collected.
    CWeakRef* watch = GcTest_Watch(method.object);
    EXPECT_EQ(layer->gcProxy, nullptr);
    Layer_SetEndScript(layer, method);
    ASSERT_NE(layer->gcProxy, nullptr);
    EXPECT_EQ(layer->gcProxy->objectKind, OBJECT_KIND_CONTAINER);
    // The local variable does not keep the method alive, as the last collection shows, so
    // surviving here is due to the layer.
    GC_CollectAll();
    EXPECT_EQ(watch->target, method.object);

    // A number stored afterwards leaves the proxy; the method as the effect still counts.
    Layer_SetEffect(layer, method);
    RValue none;
    RValue_FromReal(none, -1);
    // Overwrites the end script, which leaves the effect as the layer's one remaining hold on the
    // method.
    Layer_SetEndScript(layer, none);
    ASSERT_NE(layer->gcProxy, nullptr);
    GC_CollectAll();
    EXPECT_EQ(watch->target, method.object);

    // Back in the pool, the layer lets the method go.
    Layer_ReleaseUnlinked(layer);
    GC_CollectAll();
    EXPECT_EQ(watch->target, nullptr);
    // The watch is a root itself and has to be dropped before the check that nothing is left.
    GC_RemoveRoot(watch);
    GcTest_CollectAllExpectEmpty();
    GcTest_RestoreDefaults();
}

}  // namespace
