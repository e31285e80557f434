// The draw colour and alpha state and the colour arithmetic, through the colour built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/rvalue.h"
#include "draw/draw_colour.h"
#include "draw/draw_colour_builtins.h"
#include "gfx/vertex_batch.h"

namespace {

// Finds the first entry whose name matches exactly and runs it the way a script call would. The
// argument count is only expected to match, so a mismatch fails the test and the call still goes
// ahead. A name missing from the list fails the test and gives back an empty value.
RValue Call(const char* name, std::vector<double> arguments = {}) {
    int count = 0;
    const BuiltinListEntry* list = DrawColour_Builtins(&count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(list[i].name, name) != 0) continue;
        EXPECT_EQ(list[i].argumentCount, static_cast<int32_t>(arguments.size())) << name;
        std::vector<RValue> args(arguments.size());
        for (size_t k = 0; k < arguments.size(); ++k) RValue_FromReal(args[k], arguments[k]);
        // Preset to undefined with a zero payload, so a setter that writes no result still hands
        // back a defined value.
        RValue result;
        result.kind = VALUE_UNDEFINED;
        result.flags = 0;
        result.i64 = 0;
        // The name is current only while the built-in runs; the outer one is put back afterwards.
        const char* outer = Builtin_SetCurrentName(name);
        list[i].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        Builtin_SetCurrentName(outer);
        return result;
    }
    ADD_FAILURE() << "no built-in " << name;
    return RValue{};
}

// The draw colour and alpha are global, so they are reset on both sides of each test. Circle
// precision is set up again only before a test, which is enough for the cases that change it.
class DrawColour : public testing::Test {
protected:
    void SetUp() override {
        GR_Draw_ResetState();
        GR_Draw_InitCirclePrecision();
    }
    void TearDown() override { GR_Draw_ResetState(); }
};

}  // namespace

// The cases share one fixture and run in list order, so state carries from one to the next: the
// draw_get_colour case sets nothing and reads the 255 left by the case before it. Keep the two
// together when adding or moving cases.
TEST_F(DrawColour, CasesOfTheColourBuiltins) {
    struct Case {
        const char* what;
        std::function<double()> run;
        double expected;
    };
    // Some expected values worked out: rgb(300, 0, 0) is 300 = 256 + 44, so 44 stays in red and 1
    // carries into green. Hue is scaled from 360 degrees to 255, so blue at 240 degrees gives 240
    // * 255 / 360 = 170. A merge amount of 2 gives 510 = 0x1FE for each channel, of which the low
    // byte 0xFE remains.
    const std::vector<Case> cases = {
        {"alpha 0.5 reads back as 127/255",
         [] {
             // 0.5 * 255 = 127.5 is cut to 127. The expected value is a float quotient widened to
             // double, because the comparison is exact and a quotient taken in double would
             // differ.
             Call("draw_set_alpha", {0.5});
             return Call("draw_get_alpha").real;
         },
         static_cast<double>(127.0f / 255.0f)},
        {"alpha 2 stores 255", [] { return double(GR_Draw_SetAlpha(2.0f) >> 24); }, 255},
        {"alpha -1 stores 0", [] { return double(GR_Draw_SetAlpha(-1.0f) >> 24); }, 0},
        {"alpha NaN stores 0", [] { return double(GR_Draw_SetAlpha(std::nanf("")) >> 24); }, 0},
        {"red after alpha 0.5: the word keeps alpha 127",
         [] {
             // Alpha sits in the top byte and red in the lowest, so setting colour 255 replaces
             // the low 24 bits and leaves 0x7F above them.
             GR_Draw_SetAlpha(0.5f);
             Call("draw_set_colour", {255});
             return double(GR_Draw_GetColour());
         },
         double(0x7F0000FFu)},
        {"draw_get_colour gives the colour without alpha", [] { return Call("draw_get_colour").real; }, 255},
        {"bits above 23 are dropped",
         [] {
             Call("draw_set_color", {double(0x7F123456)});
             return Call("draw_get_color").real;
         },
         double(0x123456)},
        {"precision 3 becomes 4",
         [] {
             // Precision ends up between 4 and 64 and, as 30 giving 28 shows, on a multiple of 4
             // by rounding down.
             Call("draw_set_circle_precision", {3});
             return Call("draw_get_circle_precision").real;
         },
         4},
        {"precision 30 becomes 28",
         [] {
             Call("draw_set_circle_precision", {30});
             return Call("draw_get_circle_precision").real;
         },
         28},
        {"precision 100 becomes 64",
         [] {
             Call("draw_set_circle_precision", {100});
             return Call("draw_get_circle_precision").real;
         },
         64},
        {"precision 64 stays",
         [] {
             Call("draw_set_circle_precision", {64});
             // With 64 steps, entry 64 closes the full turn (cosine 1) and entry 16 is the quarter
             // turn (sine 1), so the sum is 1 + 1 + 64 = 66. The cosine table therefore needs one
             // entry more than the precision.
             return double(GR_Draw_CircleCos()[64] + GR_Draw_CircleSin()[16] + GR_Draw_GetCirclePrecision());
         },
         66},
        {"make_colour_rgb(300, 0, 0) carries: 300", [] { return Call("make_colour_rgb", {300, 0, 0}).real; }, 300},
        {"make_colour_hsv(0, 0, 255) is white", [] { return Call("make_colour_hsv", {0, 0, 255}).real; },
         double(0xFFFFFF)},
        {"make_colour_hsv(255, 255, 255): hue 360 wraps to red",
         [] { return Call("make_color_hsv", {255, 255, 255}).real; }, 255},
        {"make_colour_hsv(300, -5, 255) clamps to white", [] { return Call("make_colour_hsv", {300, -5, 255}).real; },
         double(0xFFFFFF)},
        {"hue of pure red", [] { return Call("colour_get_hue", {255}).real; }, 0},
        {"hue of pure blue", [] { return Call("colour_get_hue", {double(0xFF0000)}).real; }, 170},
        {"saturation of white", [] { return Call("colour_get_saturation", {double(0xFFFFFF)}).real; }, 0},
        {"value of black", [] { return Call("colour_get_value", {0}).real; }, 0},
        {"green channel", [] { return Call("color_get_green", {double(0x123456)}).real; }, 0x34},
        {"merge black and white at 0.5 rounds 127.5 to even",
         [] { return Call("merge_colour", {0, double(0xFFFFFF), 0.5}).real; }, double(0x808080)},
        {"merge with amount 2 wraps 510 to 254",
         [] { return Call("merge_color", {0, double(0xFFFFFF), 2}).real; }, double(0xFEFEFE)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

// In corner-id mode the corner's number is written into the colour: its low bit replaces bit 0
// (red) and its high bit replaces bit 16 (blue). The mode is global, so it is switched off again
// before the plain colours are checked.
TEST_F(DrawColour, CornerIdsAndQuadColours) {
    // White at alpha 1 in corner-id mode: bits 0 and 16 cleared, bit 0 set, bit 16 set, both set.
    Call("shader_enable_corner_id", {1});
    const uint32_t* white = GR_Draw_QuadColours(-1, 1.0f);
    EXPECT_EQ(white[0], 0xFFFEFFFEu);
    EXPECT_EQ(white[1], 0xFFFEFFFFu);
    EXPECT_EQ(white[2], 0xFFFFFFFEu);
    EXPECT_EQ(white[3], 0xFFFFFFFFu);
    // Another colour at a new alpha: computed, not cached, with the corner codes.
    const uint32_t* red = GR_Draw_QuadColours(0x0000FF, 0.5f);
    // Red at alpha 127 is 0x7F0000FF. Corner 0 clears bit 0, giving FE; corner 3 keeps it and sets
    // bit 16, giving 0x7F0100FF.
    EXPECT_EQ(red[0], 0x7F0000FEu);
    EXPECT_EQ(red[3], 0x7F0100FFu);
    Call("shader_enable_corner_id", {0});
    // 0.25 * 255 = 63.75 is cut to 63, or 0x3F, and without corner codes all four words are equal.
    const uint32_t* plain = GR_Draw_QuadColours(0xFFFFFF, 0.25f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain[i], 0x3FFFFFFFu);
    EXPECT_EQ(GR_Draw_QuadColours(0xFFFFFF, 2.0f)[0], 0xFFFFFFFFu);
    EXPECT_EQ(GR_Draw_QuadColours(0x123456, -1.0f)[0], 0x00123456u);

    // Choosing no shader while none is in force applies nothing: the batch is left alone.
    ASSERT_NE(VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 3), nullptr);
    // Asked twice, so that neither the first request nor a repeated one flushes the three waiting
    // vertices.
    ShaderSet_Direct(-1);
    ShaderSet_Direct(-1);
    EXPECT_EQ(VertexBatch_State().count, 3);
    VertexBuilder_Shutdown();
}
