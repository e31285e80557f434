/*
 * Exposes the colour, alpha, circle precision and corner-id functions to scripts. Each wrapper
 * coerces its script arguments, calls one or two drawing functions and, if it is a getter or a
 * calculation, stores the answer as a real. The wrappers are found through a table that pairs
 * script names with functions and is handed out by the function at the end. They keep no state of
 * their own; what the setters change lives in the drawing code.
 */
#include "draw/draw_colour_builtins.h"

#include "core/runtime/argument_coercion.h"
#include "core/runtime/rvalue.h"
#include "draw/draw_colour.h"

namespace {

// The wrappers ignore the argument count they are passed and index args directly, so the caller
// must supply as many arguments as the table row states.
void F_ColourGetRed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_GetRed(Arg_GetInt32(args, 0)));
}
void F_ColourGetGreen(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_GetGreen(Arg_GetInt32(args, 0)));
}
void F_ColourGetBlue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_GetBlue(Arg_GetInt32(args, 0)));
}
// The hue is on the 0 to 255 scale, not in degrees, and may have a fraction: pure green, at 120
// degrees, gives 85.
void F_ColourGetHue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_RGBToHSV(static_cast<uint32_t>(Arg_GetInt32(args, 0))).hue);
}
void F_ColourGetSaturation(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_RGBToHSV(static_cast<uint32_t>(Arg_GetInt32(args, 0))).saturation);
}
void F_ColourGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_RGBToHSV(static_cast<uint32_t>(Arg_GetInt32(args, 0))).value);
}
// Composes without masking, so channels outside 0 to 255 affect their neighbours, and a blue of
// 32768 or more can make the result negative.
void F_MakeColourRGB(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_Compose(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}
void F_MakeColourHSV(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Clamping comes first because the conversion expects components from 0 to 255. A hue of 300
    // becomes 255, which is the same as 0, so it gives red rather than wrapping around.
    const ColourHSV hsv = Colour_MakeHSV(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
    RValue_FromReal(result, Colour_HSVToRGB(hsv));
}
// The amount is passed on unclamped, so values outside 0 to 1 extrapolate and each channel then
// wraps to its low 8 bits.
void F_MergeColour(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Colour_Merge(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetFloat(args, 2)));
}
// The setters leave result untouched.
void F_DrawSetColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_Draw_SetColour(Arg_GetInt32(args, 0));
}
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The mask drops whatever the stored word holds above blue, so scripts get a value from 0 to
    // 16777215, and the unsigned operand keeps it from being negative.
    RValue_FromReal(result, GR_Draw_GetColour() & 0xFFFFFFu);
}
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_Draw_SetAlpha(Arg_GetFloat(args, 0));
}
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, GR_Draw_GetAlpha());
}
// The value is adjusted on the way in, so a script that sets 30 reads back 28.
void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_Draw_SetCirclePrecision(Arg_GetInt32(args, 0));
}
void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, GR_Draw_GetCirclePrecision());
}
void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* args) {
    GR_Draw_SetCornerIdMode(Arg_GetBool(args, 0));
}

// Both spellings of a name share one wrapper and must be kept in step. The number in each row has
// to match the highest argument index its wrapper reads, plus one.
const BuiltinListEntry kBuiltins[] = {
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"merge_colour", F_MergeColour, 3},
    {"merge_color", F_MergeColour, 3},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
};

}  // namespace

// The count comes from the array's size, so a new row needs no other change. The table is static
// and the pointer stays valid for the whole run.
const BuiltinListEntry* DrawColour_Builtins(int* count) {
    *count = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
    return kBuiltins;
}
