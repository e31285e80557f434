// The matrix, matrix-stack and light built-ins, called through the built-in table.
#include "gfx/matrix_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "platform/gpu/recording_gpu.h"

namespace {

// The error handler is a lambda without captures, so it reaches the running fixture's list through
// this pointer. It is valid only between SetUp and TearDown.
std::vector<std::string>* g_errors = nullptr;
// Arrays made by the tests and the built-ins, freed at the end (no collector runs here).
std::vector<RefDynamicArrayOfRValue*> g_arrays;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
// Any length is accepted, since several tests need arrays too short to be a matrix. The pointer is
// listed in g_arrays before filling, so TearDown frees it.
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
// A value that is not an array gives an empty list, so its array pointer is not read.
std::vector<double> Reals(const RValue& r) {
    std::vector<double> out;
    if (RValue_Kind(r) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < r.array->Length(); ++i) out.push_back(r.array->ElementAt(i)->real);
    return out;
}
const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Translation sits in elements 12 to 14 because points are row vectors multiplied from the left:
// x' = x*m[0] + y*m[4] + z*m[8] + m[12].
std::vector<double> Translation(double x, double y, double z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

class MatrixBuiltins : public testing::Test {
protected:
    void SetUp() override {
        // The pointer is set before the handler is installed, so an error raised during the rest
        // of SetUp already has a list to go to.
        g_errors = &errors;
        m_previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        Builtin_FreeAll();
        MatrixBuiltins_Register(true);
        // The light state outlives a fixture, so it is reset here. The light test relies on this
        // for its first ambient value.
        MatrixBuiltins_Lights() = ScriptLightState{};
        Gpu_ResetRecording();
        DisplayState& ds = Display_State();
        // The device and context are written into the shared display state. A fatal failure in
        // SetUp makes GoogleTest skip the test body.
        ASSERT_EQ(Gpu_CreateRecordingDevice(GpuDriverType::Hardware, 0, nullptr, 0, ds.device.Put(),
                                            &ds.featureLevel, ds.context.Put()),
                  GPU_OK);
    }
    void TearDown() override {
        // The vertex builder is shut down while the display state still holds the device; the next
        // line replaces that state with an empty one.
        VertexBuilder_Shutdown();
        Display_State() = DisplayState{};
        Gpu_ResetRecording();
        Builtin_FreeAll();
        for (RefDynamicArrayOfRValue* a : g_arrays) QPObjectBase::FreeNow(a, false);
        g_arrays.clear();
        ObjectPool_FreeAll();
        // The previous handler goes back before g_errors becomes null, so this fixture's handler
        // cannot be called with a null list.
        Error_SetHandler(m_previous);
        g_errors = nullptr;
    }
    // Calls a built-in by name; the arguments are released afterwards.
    std::vector<double> Call(const char* name, std::vector<RValue> args = {}) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        BuiltinFunctionEntry* entry = nullptr;
        BuiltinFn fn = nullptr;
        int32_t argc = 0;
        // The registered argument count is fetched but not compared with args, so a test can pass
        // a wrong count and reach the native's own check.
        Builtin_GetInfo(id, &entry, &fn, &argc);
        // The result starts as undefined, so a native that raises an error without writing a
        // result comes back as an empty list, as the zero-width perspective case expects.
        RValue result;
        result.kind = VALUE_UNDEFINED;
        result.flags = 0;
        result.i64 = 0;
        fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        std::vector<double> out = RValue_Kind(result) == VALUE_ARRAY  ? Reals(result)
                                  : RValue_Kind(result) == VALUE_REAL ? std::vector<double>{result.real}
                                                                      : std::vector<double>{};
        // The returned array is handed to g_arrays for TearDown to free; out already holds copies
        // of its reals.
        if (RValue_Kind(result) == VALUE_ARRAY) g_arrays.push_back(result.array);
        return out;
    }
    // Compares the latest error and then empties the list, so a later check for no errors covers
    // just the calls made since. The ASSERT leaves this helper, not the test that called it.
    void ExpectError(const char* text) {
        ASSERT_FALSE(errors.empty()) << "expected " << text;
        EXPECT_EQ(errors.back(), text);
        errors.clear();
    }
    std::vector<std::string> errors;

private:
    ScriptErrorHandler m_previous = nullptr;
};

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // The size check is fatal because the loop indexes both lists by the length of got. An empty
    // result from a failed built-in stops here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "element " << i;
}

TEST_F(MatrixBuiltins, BuildersFollowTheirFormulas) {
    // A z rotation of 90 maps (1, 0, 0) to (0, -1, 0).
    std::vector<RValue> args;
    // The nine arguments are position, rotation in degrees and scale, three axes each, so the 90
    // in sixth place is the z rotation.
    for (double v : {0, 0, 0, 0, 0, 90, 1, 1, 1}) args.push_back(Real(v));
    const std::vector<double> rz = Call("matrix_build", args);
    ASSERT_EQ(rz.size(), 16u);
    EXPECT_NEAR(rz[0], 0, 1e-6);
    EXPECT_NEAR(rz[1], -1, 1e-6);
    EXPECT_NEAR(rz[4], 1, 1e-6);
    EXPECT_NEAR(rz[5], 0, 1e-6);
    ExpectNear(Call("matrix_transform_vertex", {Array(rz), Real(1), Real(0), Real(0)}), {0, -1, 0});
    // Translation and scale land in their places; the scale follows the rotation along world axes.
    std::vector<RValue> ts;
    for (double v : {5, 6, 7, 0, 0, 0, 2, 3, 4}) ts.push_back(Real(v));
    ExpectNear(Call("matrix_build", ts), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    Call("matrix_build", {Real(1)});
    ExpectError("Illegal argument count or type");

    // A point moves with a translation, a direction (w = 0) does not.
    ExpectNear(Call("matrix_transform_vertex", {Array(Translation(1, 2, 3)), Real(1), Real(1), Real(1)}),
               {2, 3, 4});
    // Passing w as a fifth argument also changes the shape of the result: four values come back
    // instead of three.
    ExpectNear(
        Call("matrix_transform_vertex", {Array(Translation(1, 2, 3)), Real(1), Real(1), Real(1), Real(0)}),
        {1, 1, 1, 0});
    Call("matrix_transform_vertex", {Real(1), Real(1), Real(1), Real(1)});
    ExpectError("Illegal argument type");

    ExpectNear(Call("matrix_build_identity"), kIdentity);
    // A width of zero yields the identity without an error, whereas the perspective builder below
    // raises one for the same input.
    ExpectNear(Call("matrix_build_projection_ortho", {Real(0), Real(100), Real(1), Real(10)}), kIdentity);
    // Expected values: 2/200 = 0.01, 2/100 = 0.02 and 1/(10 - 0) = 0.1. With near at 0 the depth
    // offset in element 14 is 0 as well.
    ExpectNear(Call("matrix_build_projection_ortho", {Real(200), Real(100), Real(0), Real(10)}),
               {0.01, 0, 0, 0, 0, 0.02, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 1});
    // With width 2, height 4, near 1 and far 3: 2*1/2 = 1, 2*1/4 = 0.5, 3/(3 - 1) = 1.5 and
    // -1*3/(3 - 1) = -1.5. The 1 in element 11 copies z into w.
    ExpectNear(Call("matrix_build_projection_perspective", {Real(2), Real(4), Real(1), Real(3)}),
               {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0});
    EXPECT_TRUE(Call("matrix_build_projection_perspective", {Real(0), Real(100), Real(1), Real(10)}).empty());
    ExpectError("matrix_build_projection_perspective() - can't have width or height of zero");
    const std::vector<double> fov =
        Call("matrix_build_projection_perspective_fov", {Real(90), Real(2), Real(1), Real(3)});
    ASSERT_EQ(fov.size(), 16u);
    // Half of 90 degrees has a tangent of 1, so the y scale is 1; the x scale is that divided by
    // the aspect of 2, giving 0.5.
    EXPECT_NEAR(fov[5], 1.0, 1e-6);
    EXPECT_NEAR(fov[0], 0.5, 1e-6);
    Call("matrix_build_projection_perspective_fov", {Real(90), Real(0), Real(1), Real(3)});
    ExpectError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    // Looking from (0, 0, -5) at the origin with y up: the eye lands at the origin, +z forward.
    const std::vector<double> look =
        Call("matrix_build_lookat",
             {Real(0), Real(0), Real(-5), Real(0), Real(0), Real(0), Real(0), Real(1), Real(0)});
    ExpectNear(Call("matrix_transform_vertex", {Array(look), Real(0), Real(0), Real(0)}), {0, 0, 5});
    // A point in the eye's own plane, one right and two up, keeps x and y and gets depth 0, so
    // neither axis is mirrored.
    ExpectNear(Call("matrix_transform_vertex", {Array(look), Real(1), Real(2), Real(-5)}), {1, 2, 0});
}

TEST_F(MatrixBuiltins, MultiplyAppliesTheFirstMatrixFirstAndChecksItsArguments) {
    std::vector<RValue> rot;
    for (double v : {0, 0, 0, 0, 0, 90, 1, 1, 1}) rot.push_back(Real(v));
    const std::vector<double> rz = Call("matrix_build", rot);
    // Translate then rotate: (0,0,0) -> (1,0,0) -> (0,-1,0).
    const std::vector<double> tr = Call("matrix_multiply", {Array(Translation(1, 0, 0)), Array(rz)});
    // The origin tells the two orders apart: rotating first would leave it in place and the
    // translation would then give (1, 0, 0).
    ExpectNear(Call("matrix_transform_vertex", {Array(tr), Real(0), Real(0), Real(0)}), {0, -1, 0});
    Call("matrix_multiply", {Array(kIdentity)});
    ExpectError("Illegal argument count expected 2 got 1");
    // The count is right here, so the type check answers; the call after it passes two arrays and
    // gets as far as the element count.
    Call("matrix_multiply", {Array(kIdentity), Real(3)});
    ExpectError("Illegal argument type expected array");
    Call("matrix_multiply", {Array(kIdentity), Array({1, 2, 3})});
    ExpectError("Illegal matrix expected array with 16 elements");
}

TEST_F(MatrixBuiltins, GetAndSetReachTheCurrentMatrices) {
    // Types 2 and 0 get translations along different axes, so both can be recognised in the
    // combined world-view matrix: 3 in m[12] and 4 in m[13].
    Call("matrix_set", {Real(2), Array(Translation(3, 0, 0))});
    Call("matrix_set", {Real(0), Array(Translation(0, 4, 0))});
    ExpectNear(Call("matrix_get", {Real(2)}), Translation(3, 0, 0));
    Matrix44 wv;
    Matrix_Get(kMatrixWorldView, wv);
    EXPECT_EQ(wv.m[12], 3.0f);
    EXPECT_EQ(wv.m[13], 4.0f);
    EXPECT_NE(StateManager_DirtyFlags() & kSmMatrices, 0u);
    // Types 0 to 2 are accepted; 3 here and -1 below probe the two sides of that range.
    Call("matrix_get", {Real(3)});
    ExpectError("Illegal matrix type");
    Call("matrix_set", {Real(-1), Array(kIdentity)});
    ExpectError("Illegal matrix type");
    // Type 1 is valid, so the error has to come from the second argument, first for not being an
    // array and then for its length.
    Call("matrix_set", {Real(1), Real(0)});
    ExpectError("Illegal argument type, expecting matrix");
    Call("matrix_set", {Real(1), Array({1, 2})});
    ExpectError("Illegal matrix");
    Call("matrix_set", {Real(2), Array(kIdentity)});
    EXPECT_TRUE(errors.empty());
}

TEST_F(MatrixBuiltins, StackPushesPopsAndRefusesOverflow) {
    ExpectNear(Call("matrix_stack_is_empty"), {1});
    // Push M on a cleared stack: the top is M; a push of N makes it N x M.
    const std::vector<double> m = Translation(1, 0, 0);
    std::vector<RValue> sargs;
    for (double v : {0, 0, 0, 0, 0, 0, 2, 2, 2}) sargs.push_back(Real(v));
    const std::vector<double> n = Call("matrix_build", sargs);
    Call("matrix_stack_push", {Array(m)});
    ExpectNear(Call("matrix_stack_top"), m);
    Call("matrix_stack_push", {Array(n)});
    // In N x M the scale by 2 acts first and the translation second, so element 12 stays 1. The
    // opposite order would scale the offset to 2.
    ExpectNear(Call("matrix_stack_top"), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1});
    ExpectNear(Call("matrix_stack_is_empty"), {0});
    Call("matrix_stack_push", {Real(5)});
    ExpectError("matrix_stack_push() - argument must be matrix");
    Call("matrix_stack_push", {Array({1})});
    ExpectError("matrix_stack_push() - matrix not valid");
    // The matrix itself is valid; the extra second argument is what gets refused.
    Call("matrix_stack_set", {Array(kIdentity), Real(1)});
    ExpectError("matrix_stack_set() - expects matrix");
    Call("matrix_stack_set", {Array({1})});
    ExpectError("matrix_stack_set() - Illegal matrix");
    // Set replaces the top instead of multiplying into it: the scale of 2 from the earlier push is
    // gone from the result.
    Call("matrix_stack_set", {Array(Translation(0, 9, 0))});
    ExpectNear(Call("matrix_stack_top"), Translation(0, 9, 0));

    Call("matrix_stack_clear");
    // A push without an argument is legal and takes a level too. The stack holds 50 of them, so
    // the pushes that follow must fail in both forms and leave the depth at 50.
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(MatrixStack_Depth(), 50);
    Call("matrix_stack_push");
    ExpectError("matrix_stack_push() - stack is full");
    Call("matrix_stack_push", {Array(m)});
    ExpectError("matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Depth(), 50);

    // Popping past the bottom resets the base to the identity without an error.
    Call("matrix_stack_clear");
    // M is written into the base of a cleared stack, so the identity read after the pop must have
    // been put there by the pop.
    Call("matrix_stack_set", {Array(m)});
    Call("matrix_stack_pop");
    EXPECT_TRUE(errors.empty());
    ExpectNear(Call("matrix_stack_top"), kIdentity);
}

TEST_F(MatrixBuiltins, LightsAreStoredReadBackAndReachTheBackEnd) {
    ExpectNear(Call("draw_light_get_ambient"), {4294967295.0});
    // The direction (0, 0, 2) is stored with unit length, so its z reads back as -1 after
    // negation, and the colour 0x0080FF gains an opaque top byte. The leading 0 in the result is
    // the enabled flag.
    Call("draw_light_define_direction", {Real(0), Real(0), Real(0), Real(2), Real(0x0080FF)});
    ExpectNear(Call("draw_light_get", {Real(0)}), {0, 0, 0, 0, -1, 1, 0xFF0080FF});
    EXPECT_EQ(GR_Light_State().lights[0].position[2], 1.0f);  // the back end keeps the unnegated direction
    Call("draw_light_enable", {Real(0), Real(1)});
    EXPECT_TRUE(GR_Light_State().lights[0].enabled);
    Call("draw_light_define_point", {Real(7), Real(1), Real(2), Real(3), Real(50), Real(0xFFFFFF)});
    // The second value is the type, 1 for a point light, followed by the position as given and the
    // range of 50. Index 7 is the last one accepted.
    ExpectNear(Call("draw_light_get", {Real(7)}), {0, 1, 1, 2, 3, 50, 0xFFFFFFFF});
    EXPECT_EQ(GR_Light_State().lights[7].type, 1u);
    Call("draw_light_define_ambient", {Real(0x102030)});
    // Ambient comes back exactly as passed, without the opaque top byte that the colours of lights
    // 0 and 7 receive.
    ExpectNear(Call("draw_light_get_ambient"), {0x102030});
    Call("draw_set_lighting", {Real(1)});
    ExpectNear(Call("draw_get_lighting"), {1});
    EXPECT_EQ(RenderStateManager::GetState(kRsLighting), 1u);

    // Index 8 is the first one past the end. The two built-ins word this error differently, so the
    // texts cannot be shared.
    Call("draw_light_enable", {Real(8), Real(1)});
    ExpectError("Light index out of range - must be between 0 and 7 (inclusive)");
    Call("draw_light_get", {Real(8)});
    ExpectError("draw_light_get() - light index out of range");
    Call("draw_light_get");
    ExpectError("draw_light_get() - wrong number of arguments - should take light index");
}

TEST_F(MatrixBuiltins, StackAndLightBuiltinsNeedVersionTwoData) {
    // SetUp registered the full set, so the table has to be emptied first; otherwise the names
    // expected to be missing would still be found.
    Builtin_FreeAll();
    MatrixBuiltins_Register(false);
    int32_t id = -1;
    EXPECT_TRUE(Builtin_FindId("matrix_build", &id));
    EXPECT_FALSE(Builtin_FindId("matrix_stack_push", &id));
    EXPECT_FALSE(Builtin_FindId("draw_light_get", &id));
}

}  // namespace
