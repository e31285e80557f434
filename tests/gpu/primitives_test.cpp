// Primitive shapes through the vertex batch onto the frame target (read back), and the vertex counts
// and kinds each shape reserves; the user primitive; clears; the "Graphic.." group's registration and
// the result arrays of the built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "draw/draw_colour.h"
#include "draw/primitives.h"
#include "engine_fixture.h"
#include "gfx/draw_state.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "runner/graphic_builtins.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

class Primitives : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        GR_Draw_InitCirclePrecision();
        GR_Draw_SetAlpha(1.0f);
        GR_Draw_SetColour(0x0000FF);
        GR_Draw_SetDepth(0.0f);
        Clear(kBlack);
    }
    // Vertices and kind of the last reservation, read before anything else touches the batch.
    static int Reserved() { return VertexBatch_State().count; }
    static int Kind() { return VertexBatch_State().kind; }
    bool Lit(int x, int y) { return Pixel(x, y) != kBlack; }
};

TEST_F(Primitives, RectangleCoversBothCornersWhicheverWayItIsGiven) {
    for (bool reversed : {false, true}) {
        Clear(kBlack);
        if (reversed) {
            GR_Draw_RectangleGeneral(9, 9, 0, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
        } else {
            GR_Draw_RectangleGeneral(0, 0, 9, 9, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, false);
        }
        std::vector<uint32_t> frame = Frame();
        ASSERT_EQ(frame.size(), size_t(kFrameSize * kFrameSize));
        for (int i : {0, 9}) {
            EXPECT_NE(frame[size_t(i * kFrameSize + i)], kBlack) << reversed << " " << i;
        }
        EXPECT_EQ(frame[size_t(10 * kFrameSize + 10)], kBlack) << reversed;
        EXPECT_EQ(frame[size_t(5 * kFrameSize + 10)], kBlack) << reversed;
        // Colour 1 stays at the top-left.
        EXPECT_TRUE(NearColour(frame[0], kRed, 40)) << std::hex << frame[0];
    }
}

TEST_F(Primitives, OutlineLightsExactlyTheEdgePixelsOfTheFilledRectangle) {
    GR_Draw_Rectangle(2, 2, 12, 12, true);
    EXPECT_EQ(Reserved(), 4);
    EXPECT_EQ(Kind(), kPrimPointList);
    // The filled rectangle covers columns and rows 2 to 12; the outline is its ring, nothing outside.
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            const bool inside = x >= 2 && x <= 12 && y >= 2 && y <= 12;
            const bool ring = inside && (x == 2 || x == 12 || y == 2 || y == 12);
            EXPECT_EQ(Lit(x, y), ring) << x << "," << y;
        }
    }
}

TEST_F(Primitives, ShapesReserveTheirVertexCounts) {
    struct Case {
        const char* what;
        void (*draw)();
        int kind, vertices;
    };
    const Case cases[] = {
        {"filled circle", [] { GR_Draw_Circle(16, 16, 8, false); }, kPrimTriangleList, 72},
        {"outlined circle", [] { GR_Draw_Circle(16, 16, 8, true); }, kPrimLineStrip, 25},
        {"round rectangle", [] { GR_Draw_RoundRect(2, 2, 20, 20, 6, 6, false); }, kPrimTriangleFan, 30},
        {"wide line", [] { GR_Draw_LineWidth(1, 1, 20, 5, 3); }, kPrimTriangleFan, 4},
        {"outlined triangle", [] { GR_Draw_Triangle(1, 1, 9, 1, 5, 9, true); }, kPrimLineStrip, 4},
    };
    for (const Case& c : cases) {
        VertexBatch_Flush();
        c.draw();
        EXPECT_EQ(Kind(), c.kind) << c.what;
        EXPECT_EQ(Reserved(), c.vertices) << c.what;
    }
}

TEST_F(Primitives, DegenerateLinesAndEmptyHealthBarsDrawNothing) {
    VertexBatch_Flush();
    GR_Draw_LineWidth(5, 5, 5, 5, 4);
    GR_Draw_LineWidthColour(5, 5, 5, 5, 4, 0xFF, 0xFF);
    GR_Draw_Arrow(3, 3, 3, 3, 10);
    GR_Draw_Healthbar(0, 0, 20, 5, -5, 0xFF, 0xFF, 0xFF, 0xFF, 0, false, true);
    EXPECT_EQ(Reserved(), 0);
}

TEST_F(Primitives, RoundRectangleRadiusIsLimitedByItsSize) {
    // A radius far above the width makes the corners meet: the middle column is still covered to the
    // top, while a corner pixel stays empty.
    GR_Draw_RoundRect(0, 0, 20, 10, 100, 100, false);
    EXPECT_TRUE(Lit(10, 1));
    EXPECT_FALSE(Lit(0, 0));
}

TEST_F(Primitives, HealthBarColoursAndDirections) {
    // At 50 the bar is exactly the middle colour.
    GR_Draw_Healthbar(0, 0, 19, 3, 50, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, false, false);
    EXPECT_EQ(Pixel(2, 1), kGreen);
    EXPECT_EQ(Pixel(15, 1), kBlack);  // grew from the left, half way
    // Direction 7 grows from the left too; direction 1 from the right.
    GR_Draw_Healthbar(0, 10, 19, 13, 25, 0, 0xFF0000, 0xFF0000, 0xFF0000, 7, false, false);
    EXPECT_EQ(Pixel(2, 11), kBlue);
    GR_Draw_Healthbar(0, 20, 19, 23, 25, 0, 0xFF0000, 0xFF0000, 0xFF0000, 1, false, false);
    EXPECT_EQ(Pixel(2, 21), kBlack);
    EXPECT_EQ(Pixel(18, 21), kBlue);
}

TEST_F(Primitives, ArrowHeadBaseNeverPassesTheStart) {
    // Size 50 on a line of 10: the head spans the whole line, tip at the end.
    GR_Draw_Arrow(2, 10, 12, 10, 50);
    EXPECT_TRUE(Lit(4, 12));
    EXPECT_FALSE(Lit(4, 20));
}

TEST_F(Primitives, ClearsAreOpaqueOrTransparentAsAsked) {
    GR_Draw_Clear(0x00FF0000u | 0xFF000000u);
    EXPECT_EQ(Pixel(3, 3), kBlue);
    GR_Draw_ClearAlpha(0x00FF00, 0.0f);
    EXPECT_EQ(Pixel(3, 3), 0x0000FF00u);
}

TEST_F(Primitives, UserPrimitiveSubmitsWholePrimitivesOnly) {
    ASSERT_TRUE(GR_Draw_PrimitiveBegin(kPrimTriangleList, -1));
    for (int i = 0; i < 5; ++i) GR_Draw_Vertex(float(i), float(i));
    VertexBatch_Flush();
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(Reserved(), 3);  // the two extra vertices make no triangle
    VertexBatch_Flush();
    GR_Draw_PrimitiveEnd();  // the vertices stay: ending again draws again
    EXPECT_EQ(Reserved(), 3);
    ASSERT_TRUE(GR_Draw_PrimitiveBegin(kPrimTriangleList, -1));
    GR_Draw_Vertex(0, 0);
    GR_Draw_Vertex(1, 1);
    VertexBatch_Flush();
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(Reserved(), 0);
    // Kinds outside 1..6 draw nothing.
    ASSERT_TRUE(GR_Draw_PrimitiveBegin(9, -1));
    for (int i = 0; i < 3; ++i) GR_Draw_Vertex(0, 0);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(Reserved(), 0);
}

TEST_F(Primitives, UserPrimitiveKeepsAtMost1001Vertices) {
    GR_Draw_PrimitiveBegin(kPrimPointList, -1);
    for (int i = 0; i < 1002; ++i) GR_Draw_VertexColour(float(i), 0, i, 1.0f);
    EXPECT_EQ(GR_Draw_Primitive().count, 1001);
    EXPECT_EQ(GR_Draw_Primitive().vertices[1000].colour & 0xFFFFFFu, 1000u);
}

TEST_F(Primitives, UserPrimitiveTexturesAreIdsOrIssuedPageEntries) {
    // A filled triangle in red through the primitive, without texture.
    GR_Draw_PrimitiveBegin(kPrimTriangleList, -1);
    GR_Draw_VertexColour(0, 0, 0x0000FF, 1);
    GR_Draw_VertexColour(20, 0, 0x0000FF, 1);
    GR_Draw_VertexColour(0, 20, 0x0000FF, 1);
    GR_Draw_PrimitiveEnd();
    EXPECT_EQ(Pixel(2, 2), kRed);
    // Numbers that are neither a texture nor an issued entry are refused, whatever their size.
    static TexturePageEntry notIssued{};
    EXPECT_FALSE(GR_Draw_PrimitiveBegin(kPrimTriangleList, 12345));
    EXPECT_FALSE(GR_Draw_PrimitiveBegin(kPrimTriangleList, reinterpret_cast<intptr_t>(&notIssued)));
    EXPECT_EQ(GR_Draw_Primitive().count, 0);
    // An issued entry maps u, v onto its page.
    static TexturePageEntry entry{64, 32, 16, 16, 0, 0, 16, 16, 16, 16, 0};
    TPE_Register(&entry);
    std::vector<uint32_t> pixels(256 * 256, 0xFFFFFFFFu);
    entry.texture = static_cast<int16_t>(GR_Texture_CreateFromData(256, 256, pixels.data(), 256 * 256 * 4));
    ASSERT_TRUE(GR_Draw_PrimitiveBegin(kPrimTriangleList, reinterpret_cast<intptr_t>(&entry)));
    GR_Draw_VertexTexture(0, 0, 1, 1);
    EXPECT_FLOAT_EQ(GR_Draw_Primitive().vertices[0].u, 0.3125f);
    EXPECT_FLOAT_EQ(GR_Draw_Primitive().vertices[0].v, 0.1875f);
    TPE_Unregister(&entry);
}

TEST(GraphicGroup, RegistersItsNamesInOrderWithSharedNatives) {
    Builtin_FreeAll();
    Graphic_RegisterBuiltins();
    EXPECT_EQ(Builtin_Count(), kGraphicBuiltinCount);
    auto native = [](const char* name) {
        int32_t id = -1;
        BuiltinFn fn = nullptr;
        if (Builtin_FindId(name, &id)) Builtin_GetInfo(id, nullptr, &fn, nullptr);
        return fn;
    };
    EXPECT_EQ(native("draw_set_color"), native("draw_set_colour"));
    EXPECT_NE(native("draw_set_colour"), &Builtin_NotBuilt);
    EXPECT_NE(native("draw_rectangle"), &Builtin_NotBuilt);
    EXPECT_EQ(native("window_get_showborder"), &Builtin_ReturnZero);
    EXPECT_EQ(native("window_default"), &Builtin_Empty);
    EXPECT_NE(native("surface_create"), &Builtin_NotBuilt);
    EXPECT_NE(native("surface_save"), &Builtin_NotBuilt);
    // The 54 skeleton names all reach their natives; the colour and color twins share one.
    int skeletonNames = 0;
    for (int32_t i = 0; i < kGraphicBuiltinCount; ++i) {
        const std::string name = Builtin_EntryAt(i).name;
        if (name.find("skeleton") == std::string::npos) continue;
        ++skeletonNames;
        EXPECT_NE(native(name.c_str()), &Builtin_NotBuilt) << name;
    }
    EXPECT_EQ(skeletonNames, 54);
    EXPECT_EQ(native("skeleton_slot_color_set"), native("skeleton_slot_colour_set"));
    EXPECT_EQ(native("skeleton_attachment_replace_color"), native("skeleton_attachment_replace_colour"));
    EXPECT_EQ(std::string(Builtin_EntryAt(0).name), "display_get_width");
    EXPECT_EQ(std::string(Builtin_EntryAt(kGraphicBuiltinCount - 1).name), "draw_get_swf_aa_level");
    Builtin_FreeAll();
}

TEST(ResultArrays, BuildPushAndMeasure) {
    RValue value;
    Array_FromReals(value, 0, nullptr);
    EXPECT_EQ(RValue_Kind(value), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(Array_LengthOfValue(value), 0);
    RValue three;
    RValue_FromReal(three, 3);
    Array_PushValue(value, three);
    ASSERT_EQ(Array_LengthOfValue(value), 1);
    EXPECT_EQ(value.array->ElementAt(0)->real, 3.0);
    RValue_Release(value);

    Array_FromRealsAndTexts(value, {{1.0, nullptr}, {0.0, "name"}});
    ASSERT_EQ(Array_LengthOfValue(value), 2);
    EXPECT_EQ(RValue_Kind(*value.array->ElementAt(1)), uint32_t(VALUE_STRING));
    RValue_Release(value);

    // Pushing onto something that is not an array changes nothing.
    Array_PushValue(three, three);
    EXPECT_EQ(RValue_Kind(three), uint32_t(VALUE_REAL));
    EXPECT_EQ(Array_LengthOfValue(three), -1);
}

}  // namespace
