// The gpu state built-ins called through the built-in table: the states they write and read back,
// blend kinds both ways, the whole state through a ds_map, the count and array errors, and the order
// the "3D.." group registers them in.
#include "gfx/gpu_state_builtins.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "collections/builtin_call_support.h"
#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "gfx/graphics_entry.h"
#include "gfx/matrix_builtins.h"
#include "gfx/render_state.h"

namespace {

using RS = RenderStateManager;

std::vector<RefDynamicArrayOfRValue*>
    g_arrays;  // arrays made here and by the built-ins, freed after each test

// Builds the value by setting the fields directly, and puts the raw pointer in g_arrays before
// filling it, so TearDown frees the array whatever the test does with the value.
RValue Array(const std::vector<double>& values) {
    RefDynamicArrayOfRValue* a = Array_New();
    g_arrays.push_back(a);
    a->SetLength(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        RValue_FromReal(*a->ElementAt(static_cast<int32_t>(i)), values[i]);
    RValue r;
    r.array = a;
    r.flags = 0;
    r.kind = VALUE_ARRAY;
    return r;
}

// Every sampler word of every stage, in stage-major order.
std::vector<uint32_t> Samplers() {
    // The word for stage s and kind k lands at index s * kSamplerKinds + k. The ds_map test relies
    // on this layout when it patches a single expected word.
    std::vector<uint32_t> out;
    for (int s = 0; s < kSamplerStages; ++s)
        for (int k = 0; k < kSamplerKinds; ++k) out.push_back(RS::GetSamplerState(s, k));
    return out;
}
// The two pointers select the vector's iterator-range constructor, so this is a copy of
// kRenderStateCount words. Later state changes do not alter a snapshot taken earlier.
std::vector<uint32_t> RenderStates() {
    return {RS::Data().currentRender, RS::Data().currentRender + kRenderStateCount};
}

class GpuStateBuiltins : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        // Emptying the table first makes the group's ids start at 0, which the registration test
        // depends on when it reads entries by fixed index.
        Builtin_FreeAll();
        D3D_RegisterFunctions();
        RS::SetDefaults();
        // The render state is reached through static calls and outlives a fixture, so the stack
        // depth is put back to zero by hand before the test body runs.
        RS::Data().stackDepth = 0;
    }
    void TearDown() override {
        RS::SetDefaults();
        Builtin_FreeAll();
        // An array must be listed once, because FreeNow runs for every entry. The list is global
        // and outlives the fixture, so it is cleared here to keep the next test from freeing the
        // same pointers again.
        for (RefDynamicArrayOfRValue* a : g_arrays) QPObjectBase::FreeNow(a, false);
        g_arrays.clear();
        // GoogleTest builds a new fixture object for each test, so maps starts empty without being
        // cleared here.
        for (int32_t id : maps) DsMap_Destroy(id);
        ObjectPool_FreeAll();
        BuiltinFixture::TearDown();
    }
    // A real result as one value, an array as its reals, an undefined result as none.
    std::vector<double> Reals(const char* name, std::vector<RValue> args = {}) {
        RValue result = Call(name, std::move(args));
        std::vector<double> out;
        if (RValue_Kind(result) == VALUE_REAL) out.push_back(result.real);
        if (RValue_Kind(result) == VALUE_ARRAY) {
            for (int32_t i = 0; i < result.array->Length(); ++i)
                out.push_back(result.array->ElementAt(i)->real);
            // The array a built-in returns joins the list freed in TearDown. Its reals were copied
            // out above, so the returned vector does not depend on the array's lifetime.
            g_arrays.push_back(result.array);
        }
        return out;
    }
    double One(const char* name, std::vector<RValue> args = {}) {
        const std::vector<double> r = Reals(name, std::move(args));
        // This is an EXPECT because the fatal ASSERT macros need a function returning void. On an
        // empty result the caller gets -99, which no test here expects, so its own comparison
        // fails too.
        EXPECT_EQ(r.size(), 1u) << name;
        return r.empty() ? -99 : r[0];
    }
    std::vector<int32_t> maps;
};

TEST_F(GpuStateBuiltins, GroupRegistersSeventySixNamesAheadOfTheMatrixNames) {
    // SetUp has registered the gpu group already, so the matrix names follow it and entry 76 marks
    // where the group ends.
    MatrixBuiltins_Register(true);
    // Fatal on purpose: the checks below read up to index 76, which exists only with more than 76
    // entries.
    ASSERT_GT(Builtin_Count(), 76);
    EXPECT_STREQ(Builtin_EntryAt(0).name, "gpu_get_blendenable");
    EXPECT_STREQ(Builtin_EntryAt(49).name, "gpu_set_fog");
    EXPECT_STREQ(Builtin_EntryAt(75).name, "draw_texture_flush");
    EXPECT_STREQ(Builtin_EntryAt(76).name, "matrix_get");
    // A set drops repeats, so a size of 76 after 76 inserts proves the names are distinct. An
    // argumentCount of -1 marks a built-in that checks its own count.
    std::set<std::string> names, variadic;
    for (int i = 0; i < 76; ++i) {
        names.insert(Builtin_EntryAt(i).name);
        if (Builtin_EntryAt(i).argumentCount == -1) variadic.insert(Builtin_EntryAt(i).name);
    }
    EXPECT_EQ(names.size(), 76u);
    EXPECT_EQ(variadic,
              (std::set<std::string>{"gpu_set_fog", "gpu_set_blendmode_ext", "gpu_set_blendmode_ext_sepalpha",
                                     "gpu_set_colorwriteenable", "gpu_set_colourwriteenable"}));
    // Two spellings of one built-in share the native.
    int32_t a = -1, b = -1;
    // These lookups are fatal because a and b stay at -1 when a name is missing, and both are used
    // as table indexes next.
    ASSERT_TRUE(Builtin_FindId("gpu_get_texrepeat_ext", &a));
    ASSERT_TRUE(Builtin_FindId("gpu_get_tex_repeat_ext", &b));
    EXPECT_EQ(Builtin_EntryAt(a).function, Builtin_EntryAt(b).function);
    EXPECT_EQ(Builtin_EntryAt(a).argumentCount, 1);
}

TEST_F(GpuStateBuiltins, BlendKindsBothWays) {
    struct Case {
        double kind;
        uint32_t src, dest;
        double readBack;
    };
    // readBack differs from kind for 7 and -1: both store the factors 5 and 6 of kind 0, so the
    // getter, which has the factors to go by, answers 0.
    const Case cases[] = {{0, 5, 6, 0}, {1, 5, 2, 1}, {2, 5, 4, 2},
                          {3, 1, 4, 3}, {7, 5, 6, 0}, {-1, 5, 6, 0}};
    for (const Case& c : cases) {
        // Separate alpha is switched on before each case, so the zero checked further down has to
        // come from gpu_set_blendmode itself.
        RS::SetState(kRsSepAlphaEnable, 1);
        EXPECT_EQ(One("gpu_set_blendmode", {Real(c.kind)}), -1);
        EXPECT_EQ(RS::GetState(kRsSrcBlend), c.src) << c.kind;
        EXPECT_EQ(RS::GetState(kRsDestBlend), c.dest) << c.kind;
        EXPECT_EQ(RS::GetState(kRsSrcBlendAlpha), c.src) << c.kind;
        EXPECT_EQ(RS::GetState(kRsDestBlendAlpha), c.dest) << c.kind;
        EXPECT_EQ(RS::GetState(kRsSepAlphaEnable), 0u);
        EXPECT_EQ(One("gpu_get_blendmode"), c.readBack) << c.kind;
    }
    // Pairs of no kind, and unequal colour and alpha factors, read as -1.
    Reals("gpu_set_blendmode_ext", {Real(2), Real(2)});
    EXPECT_EQ(One("gpu_get_blendmode"), -1);
    // Colour 5, 6 is the pair of kind 0 and alpha 1, 4 the pair of kind 3. Each is a known kind
    // alone, but together they match none, hence -1.
    Reals("gpu_set_blendmode_ext_sepalpha", {Real(5), Real(6), Real(1), Real(4)});
    EXPECT_EQ(RS::GetState(kRsSepAlphaEnable), 1u);
    EXPECT_EQ(One("gpu_get_blendmode"), -1);
    EXPECT_EQ(Reals("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 6, 1, 4}));
    // The third element, 99, is ignored: 1 and 4 are stored, which reads back as kind 3. The
    // four-value setter is stricter and refuses an array of five.
    Reals("gpu_set_blendmode_ext", {Array({1, 4, 99})});  // an array of at least two
    EXPECT_EQ(Reals("gpu_get_blendmode_ext"), (std::vector<double>{1, 4}));
    EXPECT_EQ(One("gpu_get_blendmode"), 3);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(GpuStateBuiltins, StatesWrittenAndReadBack) {
    // Fog on: the colour gets an opaque top byte; fog off keeps colour, start and end.
    Reals("gpu_set_fog", {Real(1), Real(0x123456), Real(10), Real(200.5)});
    EXPECT_EQ(RS::GetState(kRsFogColor), 0xFF123456u);
    EXPECT_EQ(Reals("gpu_get_fog"), (std::vector<double>{1, double(0xFF123456u), 10, 200.5}));
    Reals("gpu_set_fog", {Array({0, 0xFF, 1, 2})});
    EXPECT_EQ(Reals("gpu_get_fog"), (std::vector<double>{0, double(0xFF123456u), 10, 200.5}));

    // Repeat on stores 0 (wrap) in both address states of every stage.
    RS::SetSamplerState(5, kSsAddressV, 1);
    Reals("gpu_set_texrepeat", {Real(1)});
    for (int s = 0; s < kSamplerStages; ++s) {
        EXPECT_EQ(RS::GetSamplerState(s, kSsAddressU), 0u) << s;
        EXPECT_EQ(RS::GetSamplerState(s, kSsAddressV), 0u) << s;
    }
    EXPECT_EQ(One("gpu_get_texrepeat"), 1);
    // Turning repeat off for stage 2 must leave stage 1 repeating, which shows that the _ext form
    // touches the stage it is given and not its neighbour.
    Reals("gpu_set_tex_repeat_ext", {Real(2), Real(0)});
    EXPECT_EQ(One("gpu_get_tex_repeat_ext", {Real(2)}), 0);
    EXPECT_EQ(One("gpu_get_tex_repeat_ext", {Real(1)}), 1);
    EXPECT_EQ(One("gpu_get_texrepeat_ext", {Real(8)}), 0);  // no stage 8: the initial result
    // A negative stage is out of range as well, but this getter answers -1 where the repeat getter
    // answers 0 for stage 8.
    EXPECT_EQ(One("gpu_get_tex_max_mip_ext", {Real(-1)}), -1);

    // An anisotropy outside 1 to 16 only prints; the pair shares the text.
    Reals("gpu_set_tex_max_aniso_ext", {Real(4), Real(8)});
    const std::vector<uint32_t> before = Samplers();
    Reals("gpu_set_tex_max_aniso", {Real(0)});
    Reals("gpu_set_tex_max_aniso_ext", {Real(4), Real(17)});
    EXPECT_EQ(Samplers(), before);
    const std::string range = "gpu_set_tex_max_aniso() - value must be between 1 and 16\n";
    // The range message goes to the printed lines, not to the script errors, so the error list is
    // still empty when the test ends.
    EXPECT_EQ(Lines(), (std::vector<std::string>{range, range}));
    EXPECT_EQ(One("gpu_get_tex_max_aniso_ext", {Real(4)}), 8);

    // Floats, colour masks, flags.
    Reals("gpu_set_tex_mip_bias_ext", {Real(3), Real(-0.5)});
    EXPECT_EQ(One("gpu_get_tex_mip_bias_ext", {Real(3)}), -0.5);
    // A nonzero value counts as true, even 0.25, so channels one and three are on: 1 + 4 = 5. The
    // getter then returns 1 for the third channel, not the 0.25 passed in.
    Reals("gpu_set_colourwriteenable", {Real(1), Real(0), Real(0.25), Real(0)});
    EXPECT_EQ(RS::GetState(kRsColorWriteEnable), 5u);
    EXPECT_EQ(Reals("gpu_get_colorwriteenable"), (std::vector<double>{1, 0, 1, 0}));
    Reals("gpu_set_zwriteenable", {Real(0)});
    EXPECT_EQ(One("gpu_get_zwriteenable"), 0);
    Reals("gpu_set_texfilter", {Real(1)});
    // Stage 7 is the highest stage, so finding the filter there shows that the form without a
    // stage index reaches the end of the range.
    EXPECT_EQ(RS::GetSamplerState(7, kSsMinFilter), 1u);
    EXPECT_EQ(One("gpu_get_tex_filter"), 1);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(GpuStateBuiltins, WrongCountsAndArraysRaiseTheirTextsAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* text;
    };
    // The expected text can name another spelling than the one called: gpu_get_tex_filter reports
    // gpu_get_texfilter(), and gpu_set_colorwriteenable reports the "colour" form. A single real
    // passed to a setter that also takes an array is treated as a bad array, not as a wrong count.
    const Case cases[] = {
        {"gpu_get_zfunc", {Real(1)}, "gpu_get_zfunc() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable",
         {Real(1)},
         "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_tex_filter", {Real(1)}, "gpu_get_texfilter() - shouldn't take any arguments"},
        {"gpu_get_tex_max_mip_ext", {}, "gpu_get_texmaxmip_ext() - should take stage index"},
        {"gpu_set_blendenable", {}, "gpu_set_blendenable() - should be passed a single true/false parameter"},
        {"gpu_set_alphatestenable",
         {Real(1), Real(1)},
         "gpu_set_alphatestenable() - should be passed a single true/false parameter"},
        {"gpu_set_alphatestref",
         {},
         "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) "
         "parameter)"},
        {"gpu_set_blendmode", {}, "gpu_set_blendmode() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext",
         {Real(1), Real(2), Real(3)},
         "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext", {Array({1})}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext", {Real(1)}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext_sepalpha",
         {Array({1, 2, 3, 4, 5})},
         "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
        {"gpu_set_colorwriteenable",
         {Real(1), Real(1)},
         "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_fog", {Array({1, 2, 3})}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_fog", {Real(1)}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_tex_mip_filter_ext",
         {Real(1)},
         "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
        {"gpu_set_texrepeat", {}, "gpu_set_texrepeat() - should be passed a single parameter"},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"gpu_set_state", {Real(12345)}, "gpu_set_state() - ds_map index is invalid"},
    };
    const std::vector<uint32_t> samplers = Samplers();
    const std::vector<uint32_t> render = RenderStates();
    for (const Case& c : cases) {
        // Clearing before each row lets the comparison demand exactly one error, so a native that
        // raises none, or raises a second one, fails its row.
        Errors().clear();
        Reals(c.name, c.args);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.text}) << c.name;
    }
    // State is compared once after the whole table, so a failure here says that some row wrote
    // state but not which one.
    EXPECT_EQ(Samplers(), samplers);
    EXPECT_EQ(RenderStates(), render);
}

TEST_F(GpuStateBuiltins, WholeStateThroughADsMap) {
    // Unsigned words and floats in every stage survive the trip.
    Reals("gpu_set_fog", {Real(1), Real(0xABCDEF), Real(1.5), Real(99)});
    Reals("gpu_set_blendmode_ext_sepalpha", {Real(2), Real(1), Real(5), Real(6)});
    // The values differ from stage to stage, so words swapped between stages would show up.
    // Anisotropy runs from 1 to 8, inside the accepted 1 to 16.
    for (int s = 0; s < kSamplerStages; ++s) {
        Reals("gpu_set_tex_max_mip_ext", {Real(s), Real(s + 0.25)});
        Reals("gpu_set_tex_max_aniso_ext", {Real(s), Real(s + 1)});
        Reals("gpu_set_tex_mip_filter_ext", {Real(s), Real(s % 3)});
    }
    const std::vector<uint32_t> samplers = Samplers();
    const std::vector<uint32_t> render = RenderStates();
    // The built-in returns the id of a map as a real. The test has to destroy that map, so the id
    // goes into maps at once, before a fatal check can leave the body.
    const int32_t map = static_cast<int32_t>(One("gpu_get_state"));
    maps.push_back(map);
    {
        // The lock covers the use of the raw map pointer, and the block ends before gpu_set_state
        // is called with the same map.
        DsMutexLock lock;
        CDS_Map* m = DsMap_Pool().Get(map);
        ASSERT_NE(m, nullptr);
        // This is an exact count, so a key added to or dropped from what gpu_get_state writes must
        // be matched here.
        EXPECT_EQ(m->Size(), 18 + 80);
        RValue key;
        RValue_FromText(key, "fogcolor");
        EXPECT_EQ(m->Find(key)->value.real, double(0xFFABCDEFu));
        // The key owns its text, so it is released before being filled with the next one, and
        // again after the last lookup.
        RValue_Release(key);
        RValue_FromText(key, "maxmip6");
        EXPECT_EQ(m->Find(key)->value.real, 6.25);
        RValue_Release(key);
    }
    // With the state back at its defaults, the match with the snapshots below has to come from the
    // map.
    RS::SetDefaults();
    EXPECT_EQ(One("gpu_set_state", {Real(map)}), -1);
    EXPECT_EQ(Samplers(), samplers);
    EXPECT_EQ(RenderStates(), render);

    // A map of one sampler key sets that stage alone; unknown keys and non-text keys are skipped.
    RS::SetDefaults();
    const std::vector<uint32_t> defaults = Samplers();
    const std::vector<uint32_t> defaultRender = RenderStates();
    // The count comes first, then key, real and text for each entry. With a null text the real is
    // the value, so "maxmip3" holds 7.5.
    const int32_t only = DsMap_CreateWith(2, "maxmip3", 7.5, nullptr, "nonsense", 1.0, nullptr);
    maps.push_back(only);
    {
        DsMutexLock lock;
        RValue k, v;
        RValue_FromReal(k, 12);
        RValue_FromReal(v, 1);
        // The key here is the real 12, added straight to the map to give gpu_set_state a key that
        // is not text.
        DsMap_Pool().Get(only)->Add(k, v);
    }
    Reals("gpu_set_state", {Real(only)});
    std::vector<uint32_t> want = defaults;
    // Stage 3 starts at 3 * kSamplerKinds in the stage-major list. Max mip is a float kept in a
    // 32-bit word, so the expected value is the bit pattern of 7.5f, not the number 7.
    want[3 * kSamplerKinds + kSsMaxMip] = RenderState_FloatBits(7.5f);
    EXPECT_EQ(Samplers(), want);
    EXPECT_EQ(RenderStates(), defaultRender);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
}

}  // namespace
