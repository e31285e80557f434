/*
 * Makes the shape drawing calls available to scripts. Each wrapper reads its arguments by position
 * from the value array, coerces them to floats, 32-bit integers or flags, and passes them to one
 * GR_Draw_* call; the result value is left alone. A constant table joins script names to wrappers
 * and argument counts, and Primitive_Builtins hands that table out. The wrappers do not check how
 * many values they got, so the counts in the table and the indices read here must agree.
 */
#include "draw/primitive_builtins.h"

#include "core/runtime/argument_coercion.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "draw/draw_colour.h"
#include "draw/primitives.h"

namespace {

float F(RValue* a, int i) {
    return Arg_GetFloat(a, i);
}
int32_t I(RValue* a, int i) {
    return Arg_GetInt32(a, i);
}
bool B(RValue* a, int i) {
    return Arg_GetBool(a, i);
}
// Some shapes read their outline flag as "a real above 0".
bool Above0(RValue* a, int i) {
    // The comparison is strict, so 0 and negative numbers mean filled, while a fraction such as
    // 0.25 already asks for an outline.
    return Arg_GetFloat(a, i) > 0.0f;
}

// The result and the argument count have no names here, so a wrapper can neither return a value
// nor test for a missing argument. Reading a further index means raising the count in each
// kBuiltins row that uses the wrapper.
#define QP_NATIVE(name) void name(RValue&, CInstance*, CInstance*, int, RValue* a)

QP_NATIVE(F_DrawPoint) { GR_Draw_Point(F(a, 0), F(a, 1)); }
QP_NATIVE(F_DrawPointColour) { GR_Draw_PointColour(F(a, 0), F(a, 1), I(a, 2)); }
QP_NATIVE(F_DrawLine) { GR_Draw_Line(F(a, 0), F(a, 1), F(a, 2), F(a, 3)); }
QP_NATIVE(F_DrawLineColour) { GR_Draw_LineColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5)); }
QP_NATIVE(F_DrawLineWidth) { GR_Draw_LineWidth(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
QP_NATIVE(F_DrawLineWidthColour) {
    GR_Draw_LineWidthColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), I(a, 6));
}
QP_NATIVE(F_DrawRectangle) { GR_Draw_Rectangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4)); }
QP_NATIVE(F_DrawRectangleColour) {
    GR_Draw_RectangleGeneral(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5), I(a, 6), I(a, 7), B(a, 8));
}
// Scripts give no corner size here, so 10 by 10 is filled in. GR_Draw_RoundRectGeneral halves
// these sizes, which gives the corner arcs a radius of 5.
QP_NATIVE(F_DrawRoundrect) { GR_Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10, 10, B(a, 4)); }
QP_NATIVE(F_DrawRoundrectExt) {
    GR_Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Above0(a, 6));
}
QP_NATIVE(F_DrawRoundrectColour) {
    GR_Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10, 10, I(a, 4), I(a, 5), B(a, 6));
}
QP_NATIVE(F_DrawRoundrectColourExt) {
    GR_Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7), B(a, 8));
}
QP_NATIVE(F_DrawEllipse) { GR_Draw_Ellipse(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4)); }
QP_NATIVE(F_DrawEllipseColour) {
    GR_Draw_EllipseColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5), B(a, 6));
}
QP_NATIVE(F_DrawCircle) { GR_Draw_Circle(F(a, 0), F(a, 1), F(a, 2), B(a, 3)); }
QP_NATIVE(F_DrawCircleColour) { GR_Draw_CircleColour(F(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4), B(a, 5)); }
QP_NATIVE(F_DrawTriangle) {
    GR_Draw_Triangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Above0(a, 6));
}
QP_NATIVE(F_DrawTriangleColour) {
    GR_Draw_TriangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7), I(a, 8),
                           B(a, 9));
}
QP_NATIVE(F_DrawArrow) { GR_Draw_Arrow(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
QP_NATIVE(F_DrawButton) { GR_Draw_Button(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4)); }
QP_NATIVE(F_DrawHealthbar) {
    const int32_t minimum = I(a, 6), maximum = I(a, 7);
    // Scripts supply just the two end colours. The bar needs a third for an amount of 50, where
    // GR_Draw_Healthbar changes from one blend to the other.
    const int32_t middle = static_cast<int32_t>(Colour_Merge(minimum, maximum, 0.5f));
    GR_Draw_Healthbar(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), minimum, middle, maximum, I(a, 8),
                      B(a, 9), B(a, 10));
}
// Forces the top byte to full, so a plain 24-bit colour such as 0x0000FF clears with 0xFF0000FF.
QP_NATIVE(F_DrawClear) { GR_Draw_Clear(static_cast<uint32_t>(I(a, 0)) | 0xFF000000u); }
QP_NATIVE(F_DrawClearAlpha) { GR_Draw_ClearAlpha(I(a, 0), F(a, 1)); }
// With -1 the primitive has no texture and the call cannot fail, so its result needs no test.
QP_NATIVE(F_DrawPrimitiveBegin) { GR_Draw_PrimitiveBegin(I(a, 0), -1); }
QP_NATIVE(F_DrawPrimitiveBeginTexture) {
    if (!GR_Draw_PrimitiveBegin(I(a, 0), Arg_GetNumberOrPointer(a, 1))) Error_Raise("Illegal texture supplied.");
}
QP_NATIVE(F_DrawVertex) { GR_Draw_Vertex(F(a, 0), F(a, 1)); }
QP_NATIVE(F_DrawVertexColour) { GR_Draw_VertexColour(F(a, 0), F(a, 1), I(a, 2), F(a, 3)); }
QP_NATIVE(F_DrawVertexTexture) { GR_Draw_VertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3)); }
QP_NATIVE(F_DrawVertexTextureColour) {
    GR_Draw_VertexTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), F(a, 5));
}
void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) {
    GR_Draw_PrimitiveEnd();
}

#undef QP_NATIVE

// Both spellings of a colour function share a wrapper, so a change to its arguments has to be made
// in two rows.
const BuiltinListEntry kBuiltins[] = {
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundrect, 5},
    {"draw_roundrect_ext", F_DrawRoundrectExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundrectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundrectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundrectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundrectColourExt, 9},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
};

}  // namespace

// The count comes from the array size, so a new row needs no other change. It is written without a
// test, so count must not be null. The table is static: the pointer stays valid and the caller
// must not free it.
const BuiltinListEntry* Primitive_Builtins(int* count) {
    *count = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
    return kBuiltins;
}
