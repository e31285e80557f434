/*
 * Gives scripts the functions that read and change render and sampler state, save and restore it,
 * and flush drawing. State lives in RenderStateManager as 32-bit words, so the work here is
 * checking arguments and converting between script values and those words. A getter stores a
 * default result first and replaces it once the arguments pass; a setter leaves -1 as its result.
 * The sampler functions are templates driven by constant descriptors. gpu_get_state and
 * gpu_set_state share their key tables, so a map filled by one can be read by the other. The table
 * at the end ties script names to functions.
 */
#include "gfx/gpu_state_builtins.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "gfx/gfx_services.h"
#include "gfx/render_state.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

// The signature the builtin table expects: r receives the result, a holds argc arguments, and the
// two instances go unnamed because nothing here uses them. The template line stays outside the
// macro, so it serves plain functions and templates alike.
#define QP_NATIVE(name) void name(RValue& r, CInstance*, CInstance*, int argc, RValue* a)

using RS = RenderStateManager;

// ---- results and arguments ----

void Real(RValue& r, double value) {
    // Whatever r held is released before it is overwritten; a counted value would otherwise lose
    // its reference without being released. This also lets a function store a default first and
    // its real result later.
    RValue_ReleaseIfCounted(r);
    RValue_FromReal(r, value);
}
// Builds a script array of reals and hands it to r. No reference is added on the way, so r takes
// over the one that came with the new array.
void Reals(RValue& r, std::initializer_list<double> values) {
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(static_cast<int32_t>(values.size()));
    int32_t i = 0;
    for (double v : values) RValue_FromReal(*array->ElementAt(i++), v);
    // r is released only after the array is complete, and its fields are then set directly. The
    // kind must agree with the array pointer, as later readers choose the union member by it.
    RValue_ReleaseIfCounted(r);
    r.array = array;
    r.flags = 0;
    r.kind = VALUE_ARRAY;
}
// Any non-zero word counts as on, so a state stored as 2 or as 0xFFFFFFFF still reads back as 1.
double Flag(uint32_t value) {
    return value != 0 ? 1.0 : 0.0;
}
// Reads the word as the bit pattern of a float instead of converting its number: 0x3F800000 gives
// 1.0, not 1065353216.
double AsFloat(uint32_t bits) {
    return RenderState_BitsFloat(bits);
}

// A value as a 32-bit state word: integers keep their low 32 bits, so unsigned words such as a fog
// colour with its top byte set go through a script or a ds_map unchanged.
uint32_t Word(const RValue& value) {
    // Going through 64 bits keeps both spellings of a word equal: -1 and 4294967295 each end as
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(RValue_GetInt64(value));
}

// The arguments of a variadic setter: `count` values, or one array of `count` values (of at least
// `count` when not `exact`). False, with the error raised, for other shapes; *array is the array
// when one was given, else null.
bool VariadicArgs(int argc, RValue* a, int count, bool exact, const char* countText, const char* arrayText,
                  RefDynamicArrayOfRValue** array) {
    *array = nullptr;
    if (argc == 1) {
        // Anything that is not an array, or an array value without storage, gets length -1. That
        // fails both the exact and the at-least test below, so a single plain number ends in the
        // array error rather than the count error.
        RefDynamicArrayOfRValue* given = RValue_Kind(a[0]) == VALUE_ARRAY ? a[0].array : nullptr;
        const int32_t n = given != nullptr ? given->Length() : -1;
        if (exact ? n != count : n < count) {
            Error_RaiseText(arrayText);
            return false;
        }
        *array = given;
        return true;
    }
    // A single argument never gets this far, so the function suits setters of two or more values
    // only.
    if (argc == count) return true;
    Error_RaiseText(countText);
    return false;
}
// The i-th value of a variadic setter's arguments: from the array when one was given.
const RValue& Nth(RefDynamicArrayOfRValue* array, RValue* a, int i) {
    // Relies on VariadicArgs having returned true: that is what guarantees that index i exists in
    // the array or among the arguments.
    return array != nullptr ? *array->ElementAt(i) : a[i];
}

// Must be asked before a script's stage number is used as an index. With 8 stages, 0 to 7 pass,
// while -1 and 8 do not.
bool Stage(int32_t stage) {
    return stage >= 0 && stage < kSamplerStages;
}

// ---- render-state getters ----

// A getter without arguments: 0 as the result, the error and false for any argument.
bool NoArgs(RValue& r, int argc, const char* name, double initial = 0.0) {
    // The default goes in before the count is checked, so r holds a valid number even when the
    // error is raised. The blend mode getters pass -1 here instead of 0.
    Real(r, initial);
    if (argc == 0) return true;
    Error_Raise("%s() - shouldn't take any arguments", name != nullptr ? name : "gpu_get");
    return false;
}

// One instance per on/off state. The template knows only a state index, so the name for the error
// text is asked for at call time; the assertion stops an index outside the state table when the
// code is built.
template <int kIndex>
QP_NATIVE(F_GetFlag) {
    (void)a;
    static_assert(kIndex > 0 && kIndex < kRenderStateCount);
    if (NoArgs(r, argc, Builtin_CurrentName())) Real(r, Flag(RS::GetState(kIndex)));
}
// As F_GetFlag, but gives the stored word as an unsigned number, for states with more than two
// values such as a compare function or a blend factor.
template <int kIndex>
QP_NATIVE(F_GetWord) {
    (void)a;
    if (NoArgs(r, argc, Builtin_CurrentName())) Real(r, RS::GetState(kIndex));
}

// Asks for the blend mode kind rather than a state word, because one kind stands for a whole set
// of blend factors.
QP_NATIVE(F_GpuGetBlendmode) {
    (void)a;
    if (NoArgs(r, argc, "gpu_get_blendmode", -1.0)) Real(r, GR_D3D_GetBlendModeKind());
}
// Returns source then destination, the order gpu_set_blendmode_ext takes, so the array can be
// passed straight back to it.
QP_NATIVE(F_GpuGetBlendmodeExt) {
    (void)a;
    if (NoArgs(r, argc, "gpu_get_blendmode_ext", -1.0))
        Reals(r, {double(RS::GetState(kRsSrcBlend)), double(RS::GetState(kRsDestBlend))});
}
// The four values are in the order of the matching setter, which accepts this array as its single
// argument.
QP_NATIVE(F_GpuGetBlendmodeExtSepalpha) {
    (void)a;
    if (NoArgs(r, argc, "gpu_get_blendmode_ext_sepalpha", -1.0))
        Reals(r, {double(RS::GetState(kRsSrcBlend)), double(RS::GetState(kRsDestBlend)),
                  double(RS::GetState(kRsSrcBlendAlpha)), double(RS::GetState(kRsDestBlendAlpha))});
}
QP_NATIVE(F_GpuGetColorwriteenable) {
    (void)a;
    if (!NoArgs(r, argc, "gpu_get_colorwriteenable_r")) return;
    // One bit per channel, lowest bit first, in the order the setter packs them: a mask of 5 gives
    // [1, 0, 1, 0].
    const uint32_t mask = RS::GetState(kRsColorWriteEnable);
    Reals(r, {Flag(mask & 1), Flag(mask & 2), Flag(mask & 4), Flag(mask & 8)});
}
// Takes no notice of extra arguments. The colour comes back as the whole stored word: after
// gpu_set_fog(1, 255, 0, 100) it reads 4278190335, which is 0xFF0000FF, because the setter fills
// the top byte.
QP_NATIVE(F_GpuGetFog) {
    (void)a, (void)argc;
    Reals(r, {Flag(RS::GetState(kRsFogEnable)), double(RS::GetState(kRsFogColor)),
              AsFloat(RS::GetState(kRsFogStart)), AsFloat(RS::GetState(kRsFogEnd))});
}

// ---- sampler-state getters: the plain one reads stage 0, the _ext one takes a stage ----

enum class Read { Flag1, Flag0, Word, Float };

// Turns a sampler word into the script's number. Flag0 exists because wrapping is stored the other
// way round: the repeat setter writes 0 for true, so 0 has to read back as 1. The flags compare
// with one exact value, so a filter word of 2 reads as off. The stage must already be in range.
double SamplerValue(int stage, int kind, Read read) {
    const uint32_t v = RS::GetSamplerState(stage, kind);
    switch (read) {
        case Read::Flag1:
            return v == 1 ? 1.0 : 0.0;
        case Read::Flag0:
            return v == 0 ? 1.0 : 0.0;
        case Read::Word:
            return v;
        case Read::Float:
            return AsFloat(v);
    }
    // Reached only with a value outside the enumerators.
    return 0.0;
}

// What sets one sampler getter apart from another. `initial` is the result when the argument count
// is wrong and also when the stage does not exist; the two messages belong to the plain and the
// _ext form.
struct SamplerGetter {
    int kind;
    Read read;
    double initial;
    const char* plainMessage;
    const char* extMessage;
};

// The descriptor is a template argument, so each one yields its own function with the plain
// signature the builtin table needs. Descriptors must therefore be constants at namespace scope.
template <const SamplerGetter& kGetter>
QP_NATIVE(F_GetSampler) {
    (void)a;
    Real(r, kGetter.initial);
    if (argc != 0) {
        Error_RaiseText(kGetter.plainMessage);
        return;
    }
    Real(r, SamplerValue(0, kGetter.kind, kGetter.read));
}
template <const SamplerGetter& kGetter>
QP_NATIVE(F_GetSamplerExt) {
    Real(r, kGetter.initial);
    if (argc != 1) {
        Error_RaiseText(kGetter.extMessage);
        return;
    }
    const int32_t stage = Arg_GetInt32(a, 0);
    // An unknown stage raises no error and keeps the default: stage 8 gives 0 from
    // gpu_get_texfilter_ext and -1 from gpu_get_tex_mip_bias_ext.
    if (Stage(stage)) Real(r, SamplerValue(stage, kGetter.kind, kGetter.read));
}

// Only the magnification filter is read, although the setter writes both filters. If a map given
// to gpu_set_state made them differ, this reports the magnification one.
constexpr SamplerGetter kGetTexfilter{
    kSsMagFilter, Read::Flag1, 0, "gpu_get_texfilter() - shouldn't take any arguments",
    "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"};
// The horizontal address mode answers for both directions, as the setter writes the same word to
// each.
constexpr SamplerGetter kGetTexrepeat{
    kSsAddressU, Read::Flag0, 0, "gpu_get_texrepeat() - shouldn't take any arguments",
    "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"};
constexpr SamplerGetter kGetMipFilter{
    kSsMipFilter, Read::Word, -1, "gpu_get_texmipfilter() - shouldn't take any arguments",
    "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetter kGetMipBias{
    kSsMipBias, Read::Float, -1, "gpu_get_texmipbias() - shouldn't take any parameters",
    "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetter kGetMinMip{
    kSsMinMip, Read::Float, -1, "gpu_get_texminmip() - shouldn't take any parameters",
    "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetter kGetMaxMip{kSsMaxMip, Read::Float, -1,
                                   "gpu_get_texmaxmip() - shouldn't take any parameters",
                                   "gpu_get_texmaxmip_ext() - should take stage index"};
constexpr SamplerGetter kGetMaxAniso{kSsMaxAniso, Read::Word, -1,
                                     "gpu_get_texmaxaniso() - shouldn't take any parameters",
                                     "gpu_get_texmaxaniso_ext() - should take stage index"};
constexpr SamplerGetter kGetMipEnable{kSsMipEnable, Read::Word, -1,
                                      "gpu_get_texmipenable() - shouldn't take any parameters",
                                      "gpu_get_texmipenable_ext() - should take stage index"};

// ---- render-state setters ----

// A setter of one argument: -1 as the result, the error and false for another count.
bool OneArg(RValue& r, int argc, const char* message) {
    // -1 is the result on success too, since the setters that call this do not touch r again.
    Real(r, -1.0);
    if (argc == 1) return true;
    Error_RaiseText(message);
    return false;
}
// The on/off setters name themselves in their count error.
bool OneFlagArg(RValue& r, int argc) {
    Real(r, -1.0);
    if (argc == 1) return true;
    const char* name = Builtin_CurrentName();
    Error_Raise("%s() - should be passed a single true/false parameter", name != nullptr ? name : "gpu_set");
    return false;
}

// Stores the integer as given, unlike the setters below that reduce their argument to 0 or 1. With
// -1 the getter still says 1, but gpu_get_state shows 4294967295.
QP_NATIVE(F_GpuSetBlendenable) {
    if (OneFlagArg(r, argc)) RS::SetState(kRsBlendEnable, static_cast<uint32_t>(Arg_GetInt32(a, 0)));
}
QP_NATIVE(F_GpuSetZtestenable) {
    if (OneFlagArg(r, argc)) RS::SetState(kRsZTestEnable, static_cast<uint32_t>(Arg_GetInt32(a, 0)));
}
QP_NATIVE(F_GpuSetZwriteenable) {
    if (OneFlagArg(r, argc)) RS::SetState(kRsZWriteEnable, Arg_GetBool(a, 0) ? 1 : 0);
}
QP_NATIVE(F_GpuSetAlphatestenable) {
    if (OneFlagArg(r, argc)) RS::SetState(kRsAlphaTestEnable, Arg_GetBool(a, 0) ? 1 : 0);
}
QP_NATIVE(F_GpuSetAlphatestref) {
    if (OneArg(r, argc,
               "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) "
               "parameter)"))
        RS::SetState(kRsAlphaRef, static_cast<uint32_t>(Arg_GetInt32(a, 0)));
}
QP_NATIVE(F_GpuSetZfunc) {
    if (OneArg(r, argc, "gpu_set_zfunc() - should be passed a single parameter"))
        RS::SetState(kRsZFunc, static_cast<uint32_t>(Arg_GetInt32(a, 0)));
}
QP_NATIVE(F_GpuSetCullmode) {
    if (OneArg(r, argc, "gpu_set_cullmode() - should be passed a single parameter"))
        RS::SetState(kRsCullMode, static_cast<uint32_t>(Arg_GetInt32(a, 0)));
}
QP_NATIVE(F_GpuSetBlendmode) {
    if (!OneArg(r, argc, "gpu_set_blendmode() - should be passed a single parameter")) return;
    GR_D3D_SetBlendModeKind(Arg_GetInt32(a, 0));
    // Ends separate alpha blending that an earlier gpu_set_blendmode_ext_sepalpha switched on;
    // without this the state would stay enabled under the newly chosen mode.
    RS::SetState(kRsSepAlphaEnable, 0);
}

// The alpha factors are written even when `separate` is 0, so the getters for them never report
// factors left from an earlier call.
void SetBlendFactors(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, uint32_t separate) {
    RS::SetState(kRsSrcBlend, src);
    RS::SetState(kRsDestBlend, dest);
    RS::SetState(kRsSrcBlendAlpha, srcAlpha);
    RS::SetState(kRsDestBlendAlpha, destAlpha);
    RS::SetState(kRsSepAlphaEnable, separate);
}

QP_NATIVE(F_GpuSetBlendmodeExt) {
    Real(r, -1.0);
    RefDynamicArrayOfRValue* array = nullptr;
    // Not exact, so a longer array is accepted and only its first two values count. A four-value
    // array from gpu_get_blendmode_ext_sepalpha works here, with its alpha pair ignored.
    if (!VariadicArgs(argc, a, 2, false, "gpu_set_blendmode_ext() - should be passed two parameters",
                      "gpu_set_blendmode_ext() - invalid array (must be 2 values)", &array))
        return;
    const uint32_t src = Word(Nth(array, a, 0)), dest = Word(Nth(array, a, 1));
    // Colour and alpha share the same pair, with separate alpha off.
    SetBlendFactors(src, dest, src, dest, 0);
}

QP_NATIVE(F_GpuSetBlendmodeExtSepalpha) {
    Real(r, -1.0);
    RefDynamicArrayOfRValue* array = nullptr;
    if (!VariadicArgs(argc, a, 4, true, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                      "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", &array))
        return;
    SetBlendFactors(Word(Nth(array, a, 0)), Word(Nth(array, a, 1)), Word(Nth(array, a, 2)),
                    Word(Nth(array, a, 3)), 1);
}

QP_NATIVE(F_GpuSetColorwriteenable) {
    Real(r, -1.0);
    RefDynamicArrayOfRValue* array = nullptr;
    if (!VariadicArgs(argc, a, 4, true, "gpu_set_colourwriteenable() - should be passed four parameters",
                      "gpu_set_colourwriteenable() - invalid array (must be 4 values)", &array))
        return;
    uint32_t mask = 0;
    // Argument i sets bit i, and any non-zero number counts as on: (1, 0, 1, 1) gives 1 + 4 + 8 =
    // 13.
    for (int i = 0; i < 4; ++i)
        if (RValue_GetReal(Nth(array, a, i)) != 0.0) mask |= 1u << i;
    RS::SetState(kRsColorWriteEnable, mask);
}

QP_NATIVE(F_GpuSetFog) {
    Real(r, -1.0);
    RefDynamicArrayOfRValue* array = nullptr;
    // All four values are required even to turn fog off, although only the first is then used.
    if (!VariadicArgs(
            argc, a, 4, true,
            "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
            "gpu_set_fog() - invalid array (must be 4 values)", &array))
        return;
    const uint32_t enable = Word(Nth(array, a, 0));
    RS::SetState(kRsFogEnable, enable);
    if (enable == 0) return;  // turning fog off keeps its colour and range
    // The colour keeps its low 24 bits and the top byte is forced to 0xFF: 0x123456 is stored as
    // 0xFF123456. Passing back a colour read by gpu_get_fog therefore changes nothing.
    RS::SetState(kRsFogColor, 0xFF000000u | (Word(Nth(array, a, 1)) & 0xFFFFFFu));
    // The range is narrowed to float and stored by bit pattern, which is how gpu_get_fog and the
    // state map decode it. A plain integer cast here would be read back as a tiny, unrelated
    // number.
    RS::SetState(kRsFogStart, RenderState_FloatBits(static_cast<float>(RValue_GetReal(Nth(array, a, 2)))));
    RS::SetState(kRsFogEnd, RenderState_FloatBits(static_cast<float>(RValue_GetReal(Nth(array, a, 3)))));
}

// ---- sampler-state setters: the plain one sets all 8 stages, the _ext one (stage, value) one ----

enum class Write { Linear, Repeat, Word, Float, Aniso };

// The writing counterpart of SamplerGetter. Two kinds are given where one script setting covers a
// pair of states, such as both filters or both address directions; they receive the same word.
struct SamplerSetter {
    int kinds[2];  // the second -1 when one kind is set
    Write write;
    const char* plainMessage;
    const char* extMessage;
};

constexpr const char* kAnisoRange = "gpu_set_tex_max_aniso() - value must be between 1 and 16\n";

// The state word of the value argument; false when the value is refused.
bool SamplerWord(const SamplerSetter& setter, const RValue* a, int i, uint32_t* out) {
    // Each conversion has to mirror the way its getter reads the word. Only the anisotropy case
    // can refuse a value.
    switch (setter.write) {
        case Write::Linear:
            *out = Arg_GetBool(a, i) ? 1 : 0;
            return true;
        // Inverted on purpose: true is stored as 0, and the getter's Flag0 turns that back into 1.
        case Write::Repeat:
            *out = Arg_GetBool(a, i) ? 0 : 1;
            return true;
        case Write::Word:
            *out = static_cast<uint32_t>(Arg_GetInt32(a, i));
            return true;
        case Write::Float:
            *out = RenderState_FloatBits(Arg_GetFloat(a, i));
            return true;
        case Write::Aniso: {
            const int32_t value = Arg_GetInt32(a, i);
            // 1 and 16 are both accepted. Outside them a console line is printed and no script
            // error is raised, so the script carries on with the old setting and -1 as the result.
            if (value < 1 || value > 16) {
                OutputConsole().Output("%s", kAnisoRange);
                return false;
            }
            *out = static_cast<uint32_t>(value);
            return true;
        }
    }
    return false;
}
// Skips the unused second slot, whose -1 is not a sampler kind.
void SetSampler(const SamplerSetter& setter, int stage, uint32_t value) {
    for (int kind : setter.kinds)
        if (kind >= 0) RS::SetSamplerState(stage, kind, value);
}

template <const SamplerSetter& kSetter>
QP_NATIVE(F_SetSampler) {
    if (!OneArg(r, argc, kSetter.plainMessage)) return;
    uint32_t value = 0;
    // The value is converted once, before the loop, so a refused one leaves every stage as it was
    // instead of changing some of them.
    if (!SamplerWord(kSetter, a, 0, &value)) return;
    for (int stage = 0; stage < kSamplerStages; ++stage) SetSampler(kSetter, stage, value);
}
template <const SamplerSetter& kSetter>
QP_NATIVE(F_SetSamplerExt) {
    Real(r, -1.0);
    if (argc != 2) {
        Error_RaiseText(kSetter.extMessage);
        return;
    }
    const int32_t stage = Arg_GetInt32(a, 0);
    uint32_t value = 0;
    // The value is judged before the stage: an anisotropy of 20 prints its message even for a
    // stage that does not exist. A good value for an unknown stage is dropped silently.
    if (!SamplerWord(kSetter, a, 1, &value)) return;
    if (Stage(stage)) SetSampler(kSetter, stage, value);
}

constexpr SamplerSetter kSetTexfilter{
    {kSsMagFilter, kSsMinFilter},
    Write::Linear,
    "gpu_set_texfilter() - should be passed a single parameter",
    "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"};
constexpr SamplerSetter kSetTexrepeat{
    {kSsAddressU, kSsAddressV},
    Write::Repeat,
    "gpu_set_texrepeat() - should be passed a single parameter",
    "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"};
constexpr SamplerSetter kSetMipFilter{
    {kSsMipFilter, -1},
    Write::Word,
    "gpu_set_texmipfilter() - should be passed a single parameter",
    "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"};
constexpr SamplerSetter kSetMipBias{
    {kSsMipBias, -1},
    Write::Float,
    "gpu_set_texmipbias() - should be passed a single parameter",
    "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"};
constexpr SamplerSetter kSetMinMip{
    {kSsMinMip, -1},
    Write::Float,
    "gpu_set_texminmip() - should be passed a single parameter",
    "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"};
constexpr SamplerSetter kSetMaxMip{
    {kSsMaxMip, -1},
    Write::Float,
    "gpu_set_texmaxmip() - should be passed a single parameter",
    "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"};
constexpr SamplerSetter kSetMaxAniso{
    {kSsMaxAniso, -1},
    Write::Aniso,
    "gpu_set_texmaxaniso() - should be passed a single parameter",
    "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"};
constexpr SamplerSetter kSetMipEnable{
    {kSsMipEnable, -1},
    Write::Word,
    "gpu_set_texmipenable() - should be passed a single parameter",
    "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"};

// ---- the state stack, the whole state as a ds_map, flushing ----

QP_NATIVE(F_GpuPushState) {
    (void)r, (void)argc, (void)a;
    // The manager keeps the stack itself. Neither this nor the pop below sets a result or checks
    // arguments.
    RS::PushState();
}
QP_NATIVE(F_GpuPopState) {
    (void)r, (void)argc, (void)a;
    RS::PopState();
}

// Ties a map key to a state index. The table of these serves both gpu_get_state and gpu_set_state,
// so a state added there is saved and restored at once; one that holds a float must be added to
// FloatRender as well.
struct RenderKey {
    const char* key;
    int index;
};
// The keyed render states in the map's order; fogstart and fogend hold floats.
constexpr RenderKey kRenderKeys[] = {
    {"blendenable", kRsBlendEnable},
    {"ztestenable", kRsZTestEnable},
    {"zfunc", kRsZFunc},
    {"zwriteenable", kRsZWriteEnable},
    {"fogenable", kRsFogEnable},
    {"fogcolor", kRsFogColor},
    {"fogstart", kRsFogStart},
    {"fogend", kRsFogEnd},
    {"cullmode", kRsCullMode},
    {"srcblend", kRsSrcBlend},
    {"destblend", kRsDestBlend},
    {"srcblendalpha", kRsSrcBlendAlpha},
    {"destblendalpha", kRsDestBlendAlpha},
    {"sepalphaenable", kRsSepAlphaEnable},
    {"colorwriteenable", kRsColorWriteEnable},
    {"alphatestenable", kRsAlphaTestEnable},
    {"alphatestref", kRsAlphaRef},
    {"alphatestfunc", kRsAlphaFunc},
};
// The sampler keys, each followed by the stage number; the order is the order a key is matched in.
// The minimum mip level's key is "mipmip".
constexpr const char* kSamplerKeys[kSamplerKinds] = {"magfilter", "minfilter", "mipfilter", "addressu",
                                                     "addressv",  "mipmip",    "maxmip",    "mipbias",
                                                     "maxaniso",  "mipenable"};
// Runs in step with kSamplerKeys: entry s here is the state behind name s there, so "mipmip" at
// position 5 meets kSsMinMip at position 5. Reordering one list alone would save and restore the
// wrong states.
constexpr int kSamplerKeyKinds[kSamplerKinds] = {kSsMagFilter, kSsMinFilter, kSsMipFilter, kSsAddressU,
                                                 kSsAddressV,  kSsMinMip,    kSsMaxMip,    kSsMipBias,
                                                 kSsMaxAniso,  kSsMipEnable};

// Both map directions ask this, so they agree on the encoding. A fog start of 0.5 goes into the
// map as 0.5; without the test it would appear as 1056964608, its bit pattern.
bool FloatRender(int index) {
    return index == kRsFogStart || index == kRsFogEnd;
}
// These are the same three kinds that the single getters and setters treat as Float; the lists
// must stay in agreement.
bool FloatSampler(int kind) {
    return kind == kSsMinMip || kind == kSsMaxMip || kind == kSsMipBias;
}

QP_NATIVE(F_GpuGetState) {
    (void)argc, (void)a;
    // Held from creating the map to adding its last entry. Each call makes a new map and nothing
    // here destroys it, so that is left to the script.
    DsMutexLock lock;
    const int32_t map = DsMap_CreateWith(0);
    for (const RenderKey& k : kRenderKeys) {
        const uint32_t v = RS::GetState(k.index);
        DsMap_AddReal(map, k.key, FloatRender(k.index) ? AsFloat(v) : double(v));
    }
    char key[256];
    for (int s = 0; s < kSamplerKinds; ++s) {
        for (int stage = 0; stage < kSamplerStages; ++stage) {
            // The stage number is appended straight to the name, giving keys from "magfilter0" to
            // "magfilter7" for 8 stages. SetFromEntry takes them apart in the same way.
            std::snprintf(key, sizeof key, "%s%d", kSamplerKeys[s], stage);
            const uint32_t v = RS::GetSamplerState(stage, kSamplerKeyKinds[s]);
            DsMap_AddReal(map, key, FloatSampler(kSamplerKeyKinds[s]) ? AsFloat(v) : double(v));
        }
    }
    Real(r, map);
}

// Undoes the conversion gpu_get_state made: float states go back to their bit pattern, the others
// to their low 32 bits.
uint32_t StateWord(const RValue& value, bool isFloat) {
    return isFloat ? RenderState_FloatBits(static_cast<float>(RValue_GetReal(value))) : Word(value);
}

// Applies one map entry. Render keys must match in full, sampler keys by their name followed by a
// stage number, and a key that fits neither is ignored, so a script may keep entries of its own in
// the map.
void SetFromEntry(const char* key, const RValue& value) {
    for (const RenderKey& k : kRenderKeys) {
        if (std::strcmp(key, k.key) == 0) {
            RS::SetState(k.index, StateWord(value, FloatRender(k.index)));
            return;
        }
    }
    for (int s = 0; s < kSamplerKinds; ++s) {
        const size_t n = std::strlen(kSamplerKeys[s]);
        // Matches only the name part: for "addressv3" n is 8 and the rest, "3", is the stage. This
        // works because no sampler key is the beginning of another; a new key must keep to that or
        // be placed with care.
        if (std::strncmp(key, kSamplerKeys[s], n) != 0) continue;
        int32_t stage = 0;
        Text_ParseInt32(key + n, &stage);  // setting an unknown stage is ignored by the state manager
        RS::SetSamplerState(stage, kSamplerKeyKinds[s], StateWord(value, FloatSampler(kSamplerKeyKinds[s])));
        return;
    }
}

QP_NATIVE(F_GpuSetState) {
    Real(r, -1.0);
    if (argc != 1) {
        Error_RaiseText("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int32_t id = Arg_GetInt32(a, 0);
    // Covers both the lookup and the walk, because the map pointer is used until the loop ends.
    DsMutexLock lock;
    CDS_Map* map = DsMap_Pool().Get(id);
    if (map == nullptr) {
        Error_RaiseText("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Only the states named in the map change, so a map with the single key "zfunc" leaves
    // everything else alone. Each key writes its own state, which makes the order of the walk
    // unimportant.
    for (MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextOf(e)) {
        // State names are text, so entries with numeric or other keys are passed over without an
        // error.
        if (RValue_Kind(e->key) != VALUE_STRING) continue;
        SetFromEntry(RValue_TextOrEmpty(e->key), e->value);
    }
}

QP_NATIVE(F_DrawFlush) {
    (void)argc, (void)a;
    // Arguments are ignored, and no state is changed here; only the pending batch is sent on.
    VertexBatch_Flush();
    Real(r, 0);
}
QP_NATIVE(F_DrawTextureFlush) {
    (void)argc, (void)a;
    // The batch goes out first, while the textures its vertices were queued with are still there;
    // flushing the textures before it could leave that drawing without them.
    VertexBatch_Flush();
    GR_Texture_FlushAll(false);
    // The two notices depend on this setting; the flush itself has already happened either way.
    if (Console_Settings().gameFormat2) {
        DebugConsole().Output("Flushed all textures\n");
        GR_Texture_FlushNotice("Flushed all textures");
    }
    Real(r, 0);
}

// Script name, function and argument count. A count of -1 marks the setters that accept either
// separate values or one array and sort that out in VariadicArgs. Alternative spellings, such as
// color and colour or texfilter and tex_filter, are separate rows sharing one function, so a
// change to that function reaches both names.
const BuiltinListEntry kGpuStateBuiltins[] = {
    {"gpu_get_blendenable", F_GetFlag<kRsBlendEnable>, 0},
    {"gpu_get_ztestenable", F_GetFlag<kRsZTestEnable>, 0},
    {"gpu_get_zwriteenable", F_GetFlag<kRsZWriteEnable>, 0},
    {"gpu_get_alphatestenable", F_GetFlag<kRsAlphaTestEnable>, 0},
    {"gpu_get_alphatestref", F_GetWord<kRsAlphaRef>, 0},
    {"gpu_get_zfunc", F_GetWord<kRsZFunc>, 0},
    {"gpu_get_cullmode", F_GetWord<kRsCullMode>, 0},
    {"gpu_get_blendmode_src", F_GetWord<kRsSrcBlend>, 0},
    {"gpu_get_blendmode_dest", F_GetWord<kRsDestBlend>, 0},
    {"gpu_get_blendmode_srcalpha", F_GetWord<kRsSrcBlendAlpha>, 0},
    {"gpu_get_blendmode_destalpha", F_GetWord<kRsDestBlendAlpha>, 0},
    {"gpu_get_blendmode", F_GpuGetBlendmode, 0},
    {"gpu_get_blendmode_ext", F_GpuGetBlendmodeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendmodeExtSepalpha, 0},
    {"gpu_get_colorwriteenable", F_GpuGetColorwriteenable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColorwriteenable, 0},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_texfilter", F_GetSampler<kGetTexfilter>, 0},
    {"gpu_get_tex_filter", F_GetSampler<kGetTexfilter>, 0},
    {"gpu_get_texfilter_ext", F_GetSamplerExt<kGetTexfilter>, 1},
    {"gpu_get_tex_filter_ext", F_GetSamplerExt<kGetTexfilter>, 1},
    {"gpu_get_texrepeat", F_GetSampler<kGetTexrepeat>, 0},
    {"gpu_get_tex_repeat", F_GetSampler<kGetTexrepeat>, 0},
    {"gpu_get_texrepeat_ext", F_GetSamplerExt<kGetTexrepeat>, 1},
    {"gpu_get_tex_repeat_ext", F_GetSamplerExt<kGetTexrepeat>, 1},
    {"gpu_get_tex_mip_filter", F_GetSampler<kGetMipFilter>, 0},
    {"gpu_get_tex_mip_filter_ext", F_GetSamplerExt<kGetMipFilter>, 1},
    {"gpu_get_tex_mip_bias", F_GetSampler<kGetMipBias>, 0},
    {"gpu_get_tex_mip_bias_ext", F_GetSamplerExt<kGetMipBias>, 1},
    {"gpu_get_tex_min_mip", F_GetSampler<kGetMinMip>, 0},
    {"gpu_get_tex_min_mip_ext", F_GetSamplerExt<kGetMinMip>, 1},
    {"gpu_get_tex_max_mip", F_GetSampler<kGetMaxMip>, 0},
    {"gpu_get_tex_max_mip_ext", F_GetSamplerExt<kGetMaxMip>, 1},
    {"gpu_get_tex_max_aniso", F_GetSampler<kGetMaxAniso>, 0},
    {"gpu_get_tex_max_aniso_ext", F_GetSamplerExt<kGetMaxAniso>, 1},
    {"gpu_get_tex_mip_enable", F_GetSampler<kGetMipEnable>, 0},
    {"gpu_get_tex_mip_enable_ext", F_GetSamplerExt<kGetMipEnable>, 1},
    {"gpu_set_blendenable", F_GpuSetBlendenable, 1},
    {"gpu_set_ztestenable", F_GpuSetZtestenable, 1},
    {"gpu_set_zwriteenable", F_GpuSetZwriteenable, 1},
    {"gpu_set_alphatestenable", F_GpuSetAlphatestenable, 1},
    {"gpu_set_alphatestref", F_GpuSetAlphatestref, 1},
    {"gpu_set_zfunc", F_GpuSetZfunc, 1},
    {"gpu_set_cullmode", F_GpuSetCullmode, 1},
    {"gpu_set_blendmode", F_GpuSetBlendmode, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendmodeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendmodeExtSepalpha, -1},
    {"gpu_set_colorwriteenable", F_GpuSetColorwriteenable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColorwriteenable, -1},
    {"gpu_set_fog", F_GpuSetFog, -1},
    {"gpu_set_texfilter", F_SetSampler<kSetTexfilter>, 1},
    {"gpu_set_tex_filter", F_SetSampler<kSetTexfilter>, 1},
    {"gpu_set_texfilter_ext", F_SetSamplerExt<kSetTexfilter>, 2},
    {"gpu_set_tex_filter_ext", F_SetSamplerExt<kSetTexfilter>, 2},
    {"gpu_set_texrepeat", F_SetSampler<kSetTexrepeat>, 1},
    {"gpu_set_tex_repeat", F_SetSampler<kSetTexrepeat>, 1},
    {"gpu_set_texrepeat_ext", F_SetSamplerExt<kSetTexrepeat>, 2},
    {"gpu_set_tex_repeat_ext", F_SetSamplerExt<kSetTexrepeat>, 2},
    {"gpu_set_tex_mip_filter", F_SetSampler<kSetMipFilter>, 1},
    {"gpu_set_tex_mip_filter_ext", F_SetSamplerExt<kSetMipFilter>, 2},
    {"gpu_set_tex_mip_bias", F_SetSampler<kSetMipBias>, 1},
    {"gpu_set_tex_mip_bias_ext", F_SetSamplerExt<kSetMipBias>, 2},
    {"gpu_set_tex_min_mip", F_SetSampler<kSetMinMip>, 1},
    {"gpu_set_tex_min_mip_ext", F_SetSamplerExt<kSetMinMip>, 2},
    {"gpu_set_tex_max_mip", F_SetSampler<kSetMaxMip>, 1},
    {"gpu_set_tex_max_mip_ext", F_SetSamplerExt<kSetMaxMip>, 2},
    {"gpu_set_tex_max_aniso", F_SetSampler<kSetMaxAniso>, 1},
    {"gpu_set_tex_max_aniso_ext", F_SetSamplerExt<kSetMaxAniso>, 2},
    {"gpu_set_tex_mip_enable", F_SetSampler<kSetMipEnable>, 1},
    {"gpu_set_tex_mip_enable_ext", F_SetSamplerExt<kSetMipEnable>, 2},
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1},
    {"draw_flush", F_DrawFlush, 0},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
};
// Adding or removing a row means changing this number too, so a row lost by accident stops the
// build.
static_assert(std::size(kGpuStateBuiltins) == 76);

}  // namespace

// `count` is written without a check and must not be null. The table is constant and lives as long
// as the program, so the caller may keep the pointer and must not free it.
const BuiltinListEntry* GpuStateBuiltins_List(int* count) {
    *count = static_cast<int>(std::size(kGpuStateBuiltins));
    return kGpuStateBuiltins;
}
