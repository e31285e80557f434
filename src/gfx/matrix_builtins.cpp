/*
 * Gives scripts their matrix, matrix stack and lighting functions. Matrices cross the boundary as
 * arrays of 16 reals, which MatrixFrom reads and ReturnMatrix creates; a handler that rejects its
 * arguments raises a script error and returns before changing anything. The stack is separate from
 * the renderer's current matrices: its functions change only g_stack and g_depth, and a script
 * must pass the top to matrix_set for it to take effect. Light settings are held twice, in
 * g_lights for the script side and through the GR_Light calls for the back end, so each setter
 * updates both. MatrixBuiltins_Register also puts the stack in its starting state.
 */
#include "gfx/matrix_builtins.h"

#include <cmath>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "gfx/render_state.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int kStackTop = 50;

// Slot 0 is the base and exists even when the stack counts as empty, hence the extra element: 50
// pushes reach slot 50, the last. g_depth is the index of the top and stays between 0 and
// kStackTop.
Matrix44 g_stack[kStackTop + 1];
int g_depth = 0;
ScriptLightState g_lights;

// Builds a new script array of n reals and makes it the result.
void ReturnReals(RValue& result, const float* values, int n) {
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(n);
    for (int i = 0; i < n; ++i) RValue_FromReal(*array->ElementAt(i), values[i]);
    // Drops what the result held before, because the assignments below overwrite the pointer
    // without releasing it.
    RValue_ReleaseIfCounted(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}
void ReturnMatrix(RValue& result, const Matrix44& m) {
    ReturnReals(result, m.m, 16);
}

// Null for a value that is not an array, which callers turn into their own error message.
RefDynamicArrayOfRValue* ArrayOf(RValue& value) {
    return RValue_Kind(value) == VALUE_ARRAY ? value.array : nullptr;
}
float ElementFloat(RefDynamicArrayOfRValue* array, int i) {
    if (i >= array->Length()) return 0.0f;  // a short array reads as zeros past its end
    const RValue& e = *array->ElementAt(i);
    return static_cast<float>(RValue_Kind(e) == VALUE_REAL ? e.real : RValue_GetReal(e));
}
// Reads the first 16 elements and ignores the rest. Handlers that insist on exactly 16 check the
// length before calling this.
Matrix44 MatrixFrom(RefDynamicArrayOfRValue* array) {
    Matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i] = ElementFloat(array, i);
    return m;
}

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int type = Arg_GetInt32(args, 0);
    // Only view, projection and world are open to scripts, although Matrix_Get would also hand out
    // the two products.
    if (type < 0 || type > 2) {
        Error_Raise("Illegal matrix type");
        return;
    }
    Matrix44 m;
    Matrix_Get(type, m);
    ReturnMatrix(result, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int type = Arg_GetInt32(args, 0);
    if (type < 0 || type > 2) {
        Error_Raise("Illegal matrix type");
        return;
    }
    RefDynamicArrayOfRValue* array = ArrayOf(args[1]);
    if (array == nullptr) {
        Error_Raise("Illegal argument type, expecting matrix");
        return;
    }
    if (array->Length() != 16) {
        Error_Raise("Illegal matrix");
        return;
    }
    Matrix_Set(type, MatrixFrom(array));
}

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnMatrix(result, Matrix_Identity());
}

// Arguments are position, angles in degrees and scale, each as x, y, z. A point is turned about Y,
// then X, then Z, then scaled, then moved.
void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 9) {
        Error_Raise("Illegal argument count or type");
        return;
    }
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, i);
    // The angles are negated, so a positive z angle takes +x towards -y.
    const float a = -v[3] * kDegToRad, b = -v[4] * kDegToRad, c = -v[5] * kDegToRad;
    const float sx = std::sin(a), cx = std::cos(a), sy = std::sin(b), cy = std::cos(b), sz = std::sin(c),
                cz = std::cos(c);
    const float xs = v[6], ys = v[7], zs = v[8];
    // The scale factors multiply whole columns, so they act along the axes after the rotation.
    // With position (10, 20, 0), z angle 90 and scale (1, 2, 1), the point (1, 0, 0) turns to (0,
    // -1, 0), stretches to (0, -2, 0) and ends at (10, 18, 0).
    Matrix44 m{{(cz * cy - sz * sx * sy) * xs, (sz * cy + sx * cz * sy) * ys, -sy * cx * zs, 0,  //
                -sz * cx * xs, cz * cx * ys, sx * zs, 0,                                         //
                (sz * sx * cy + cz * sy) * xs, (sz * sy - sx * cz * cy) * ys, cy * cx * zs, 0,   //
                v[0], v[1], v[2], 1}};
    ReturnMatrix(result, m);
}

void F_MatrixBuildLookat(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, i);
    Matrix44 m;
    // The nine numbers are eye, target and up, three each.
    Matrix_BuildLookAt(m, v, v + 3, v + 6);
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionOrtho(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Matrix44 m;
    // No error for a zero size or equal planes: Matrix_BuildOrtho answers those with the identity.
    Matrix_BuildOrtho(m, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                      Arg_GetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionPerspective(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float w = Arg_GetFloat(args, 0), h = Arg_GetFloat(args, 1);
    // Checked here because the builder would quietly return the identity. Equal near and far
    // planes are not checked and still give it.
    if (w == 0 || h == 0) {
        Error_Raise("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix44 m;
    Matrix_BuildPerspective(m, w, h, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const float fov = Arg_GetFloat(args, 0), aspect = Arg_GetFloat(args, 1);
    if (fov == 0 || aspect == 0) {
        Error_Raise("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix44 m;
    // Scripts give the angle in degrees while the builder takes radians.
    Matrix_BuildPerspectiveFov(m, fov * kDegToRad, aspect, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
    ReturnMatrix(result, m);
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("Illegal argument count expected 2 got %d", argc);
        return;
    }
    RefDynamicArrayOfRValue* a = ArrayOf(args[0]);
    RefDynamicArrayOfRValue* b = ArrayOf(args[1]);
    if (a == nullptr || b == nullptr) {
        Error_Raise("Illegal argument type expected array");
        return;
    }
    if (a->Length() != 16 || b->Length() != 16) {
        Error_Raise("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix44 out;
    // Both inputs are temporaries, so out cannot overlap them, as Matrix_Multiply requires. The
    // first argument is the transform applied first.
    Matrix_Multiply(out, MatrixFrom(a), MatrixFrom(b));
    ReturnMatrix(result, out);
}

void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RefDynamicArrayOfRValue* array = ArrayOf(args[0]);
    if (array == nullptr) {
        Error_Raise("Illegal argument type");
        return;
    }
    // The length is not checked here, so missing elements count as zeros.
    const Matrix44 m = MatrixFrom(array);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
    const bool hasW = argc >= 5;
    // Without a w argument the point gets w = 1, so the translation row applies in full; passing 0
    // would leave it out, as for a direction.
    const float w = hasW ? Arg_GetFloat(args, 4) : 1.0f;
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + w * m.m[12 + c];
    // The result has a fourth component only when w was passed, and there is no divide by w. A
    // translation of (10, 0, 0) turns (1, 2, 3) into (11, 2, 3).
    ReturnReals(result, out, hasW ? 4 : 3);
}

// With no argument, pushes a copy of the top; with a matrix, pushes it combined with the top. The
// checks come before g_depth moves, so a failed push leaves the stack as it was.
void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc == 0) {
        if (g_depth == kStackTop) {
            Error_Raise("matrix_stack_push() - stack is full");
            return;
        }
        ++g_depth;
        g_stack[g_depth] = g_stack[g_depth - 1];
        return;
    }
    RefDynamicArrayOfRValue* array = ArrayOf(args[0]);
    if (array == nullptr) {
        Error_Raise("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (array->Length() != 16) {
        Error_Raise("matrix_stack_push() - matrix not valid");
        return;
    }
    if (g_depth == kStackTop) {
        Error_Raise("matrix_stack_push() - stack is full");
        return;
    }
    ++g_depth;
    // The new matrix applies first and the previous top after it, so a child transform is given
    // relative to its parent. If the top moves by (10, 0, 0) and the pushed matrix by (5, 0, 0),
    // the new top moves by (15, 0, 0).
    Matrix_Multiply(g_stack[g_depth], MatrixFrom(array), g_stack[g_depth - 1]);
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Popping an empty stack is not an error: it resets the base to the identity, discarding what
    // matrix_stack_set put there.
    if (g_depth == 0) {
        g_stack[0] = Matrix_Identity();
        return;
    }
    --g_depth;
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    RefDynamicArrayOfRValue* array = argc == 1 ? ArrayOf(args[0]) : nullptr;
    if (array == nullptr) {
        Error_Raise("matrix_stack_set() - expects matrix");
        return;
    }
    if (array->Length() != 16) {
        Error_Raise("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top outright, without combining it with the entry below. On an empty stack this
    // changes the base.
    g_stack[g_depth] = MatrixFrom(array);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*) {
    g_depth = 0;
    g_stack[0] = Matrix_Identity();
}

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnMatrix(result, g_stack[g_depth]);
}

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Tells only whether pushes are outstanding; the base may still hold a matrix other than the
    // identity.
    RValue_FromReal(result, g_depth == 0 ? 1.0 : 0.0);
}

// Raises the error itself, so callers just return on false, before either copy of the light is
// touched.
bool LightIndex(int index) {
    if (index < 0 || index > 7) {
        Error_Raise("Light index out of range - must be between 0 and 7 (inclusive)");
        return false;
    }
    return true;
}
void ColourFloats(uint32_t colour, float out[4]) {
    out[0] = static_cast<float>(colour & 0xff) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xff) / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xff) / 255.0f;
    out[3] = 1.0f;
}

void F_DrawLightDefineAmbient(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t colour = Arg_GetUInt32(args, 0);
    g_lights.ambient = colour;
    GR_Light_SetAmbient(colour);
}

// The direction is normalised first, so its length has no effect on brightness. The enabled flag
// keeps its value.
void F_DrawLightDefineDirection(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int index = Arg_GetInt32(args, 0);
    if (!LightIndex(index)) return;
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
    const uint32_t colour = Arg_GetUInt32(args, 4);
    const float len = std::sqrt(x * x + y * y + z * z);
    const float n[3] = {x / len, y / len, z / len};
    ScriptLight& l = g_lights.lights[index];
    // The script copy holds the reversed direction, pointing towards the light, while the back end
    // receives it unreversed. Input (0, 0, -10) is stored as (0, 0, 1) and passed on as (0, 0,
    // -1).
    l.direction[0] = -n[0];
    l.direction[1] = -n[1];
    l.direction[2] = -n[2];
    l.direction[3] = 1.0f;
    // Clears what an earlier point definition may have left in this slot; the point handler clears
    // the direction in the same way.
    for (float& v : l.positionRange) v = 0;
    l.type = 0;
    ColourFloats(colour, l.colour);
    GR_Light_SetDirectional(index, n[0], n[1], n[2], colour);
}

void F_DrawLightDefinePoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int index = Arg_GetInt32(args, 0);
    if (!LightIndex(index)) return;
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
    const float range = Arg_GetFloat(args, 4);
    const uint32_t colour = Arg_GetUInt32(args, 5);
    ScriptLight& l = g_lights.lights[index];
    l.type = 1;
    for (float& v : l.direction) v = 0;
    l.positionRange[0] = x;
    l.positionRange[1] = y;
    l.positionRange[2] = z;
    // The range travels as the fourth component beside the position, and draw_light_get returns it
    // from there.
    l.positionRange[3] = range;
    ColourFloats(colour, l.colour);
    GR_Light_SetPoint(index, x, y, z, range, colour);
}

void F_DrawLightEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int index = Arg_GetInt32(args, 0);
    if (!LightIndex(index)) return;
    const bool on = Arg_GetBool(args, 1);
    // Kept as a float, 1 or 0, and placed in draw_light_get's array unchanged.
    g_lights.lights[index].enabled = on ? 1.0f : 0.0f;
    GR_Light_Enable(index, on);
}

void F_DrawSetLighting(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const bool on = Arg_GetBool(args, 0);
    g_lights.lightingEnabled = on;
    GR_D3D_SetLighting(on);
}

void F_DrawLightGetAmbient(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Returns the number as it was defined, top byte included, since the ambient colour is kept
    // packed here rather than as floats.
    RValue_FromReal(result, static_cast<double>(g_lights.ambient));
}

// Returns seven reals: enabled, type, four values and the packed colour. The four values are the
// reversed direction and 1 for type 0, or the position and range for a point light.
void F_DrawLightGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int index = Arg_GetInt32(args, 0);
    if (index < 0 || index > 7) {
        Error_Raise("draw_light_get() - light index out of range");
        return;
    }
    const ScriptLight& l = g_lights.lights[index];
    const float* four = l.type == 0 ? l.direction : l.positionRange;
    uint32_t colour = 0;
    // Packs the components with red in the low byte. A light defined as pure red has alpha 1 and
    // gives 255 + (255 << 24) = 4278190335.
    for (int i = 0; i < 4; ++i)
        colour += static_cast<uint32_t>(static_cast<int>(l.colour[i] * 255.0f)) << (8 * i);
    const float values[7] = {l.enabled, static_cast<float>(l.type), four[0], four[1], four[2], four[3], 0};
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(7);
    for (int i = 0; i < 6; ++i) RValue_FromReal(*array->ElementAt(i), values[i]);
    // Written apart from the others as a double, because a float's 24-bit precision cannot hold
    // every 32-bit colour; the 0 in values is only a filler.
    RValue_FromReal(*array->ElementAt(6), static_cast<double>(colour));
    RValue_ReleaseIfCounted(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

void F_DrawGetLighting(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, g_lights.lightingEnabled ? 1.0 : 0.0);
}

}  // namespace

// The reference is writable, but a write through it changes only the script copy; the back end's
// lights need the GR_Light calls.
ScriptLightState& MatrixBuiltins_Lights() {
    return g_lights;
}
int MatrixStack_Depth() {
    return g_depth;
}
// Refers to the slot that is on top now. A later push or pop moves the top to another slot, so
// fetch it again rather than keep the reference.
const Matrix44& MatrixStack_Top() {
    return g_stack[g_depth];
}

void MatrixBuiltins_Register(bool version2Data) {
    Builtin_Register("matrix_get", F_MatrixGet, 1, 0);
    Builtin_Register("matrix_set", F_MatrixSet, 2, 0);
    Builtin_Register("matrix_build_identity", F_MatrixBuildIdentity, 0, 0);
    Builtin_Register("matrix_build", F_MatrixBuild, 9, 0);
    Builtin_Register("matrix_build_lookat", F_MatrixBuildLookat, 9, 0);
    Builtin_Register("matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4, 0);
    Builtin_Register("matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4, 0);
    Builtin_Register("matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4, 0);
    Builtin_Register("matrix_multiply", F_MatrixMultiply, 2, 0);
    Builtin_Register("matrix_transform_vertex", F_MatrixTransformVertex, 4, 0);
    // Done before the early return, so MatrixStack_Top gives the identity even when the stack
    // functions are not registered. Static storage starts as zeros, which would be an all-zero
    // matrix. Registering again empties the stack.
    g_stack[0] = Matrix_Identity();
    g_depth = 0;
    // Without version 2 data, scripts get neither the stack nor the lighting functions from here.
    if (!version2Data) return;
    Builtin_Register("matrix_stack_push", F_MatrixStackPush, 0, 0);
    Builtin_Register("matrix_stack_pop", F_MatrixStackPop, 0, 0);
    Builtin_Register("matrix_stack_set", F_MatrixStackSet, 1, 0);
    Builtin_Register("matrix_stack_clear", F_MatrixStackClear, 0, 0);
    Builtin_Register("matrix_stack_top", F_MatrixStackTop, 0, 0);
    Builtin_Register("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0, 0);
    Builtin_Register("draw_light_define_ambient", F_DrawLightDefineAmbient, 1, 0);
    Builtin_Register("draw_light_define_direction", F_DrawLightDefineDirection, 5, 0);
    Builtin_Register("draw_light_define_point", F_DrawLightDefinePoint, 6, 0);
    Builtin_Register("draw_light_enable", F_DrawLightEnable, 2, 0);
    Builtin_Register("draw_set_lighting", F_DrawSetLighting, 1, 0);
    Builtin_Register("draw_light_get_ambient", F_DrawLightGetAmbient, 0, 0);
    Builtin_Register("draw_light_get", F_DrawLightGet, 1, 0);
    Builtin_Register("draw_get_lighting", F_DrawGetLighting, 0, 0);
}
