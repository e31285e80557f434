/*
 * Lets scripts create effect values, read and change their parameters, and attach them to room
 * layers, and finds these natives by name. A native first writes a default into the result, then
 * checks the argument count and the effect type, so an early return leaves a defined answer.
 * Operations on effects go to the EffectInstance functions. The layer natives pair Layer_SetEffect
 * with the room's list of effect layer ids; stepping and room events walk that list, so the two
 * must change together.
 */
#include "rooms/effect_builtins.h"

#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "rooms/effect_layers.h"
#include "rooms/layer_builtin_args.h"
#include "rooms/layers.h"
#include "rooms/room.h"

namespace {

#define NATIVE(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// This is a property of the host and not a declared parameter, so it is read with
// EffectInstance_GetHostProperty; EffectInstance_GetParameter finds only names in the effect's
// parameter list.
constexpr const char kSingleLayer[] = "cvAffectsSingleLayerOnly";

void Real(RValue& result, double value) { RValue_AssignReal(result, value); }

// Callers must return on false, because args holds only argc values.
bool Count(int argc, int want, const char* builtin) {
    if (argc == want) return true;
    Error_Raise("%s() - wrong number of arguments", builtin);
    return false;
}

// The effect of an argument, or null after raising the built-in's type error.
EffectInstance* EffectArg(const RValue& value, const char* message) {
    if (!Value_IsEffectInstance(value)) {
        Error_Raise("%s", message);
        return nullptr;
    }
    // The kind check above is what makes this downcast valid: EffectInstance's constructor sets
    // that kind.
    return static_cast<EffectInstance*>(value.object);
}

// ---- effects

NATIVE(F_FxCreate) {
    Real(result, -1.0);
    if (!Count(argc, 1, "fx_create")) return;
    EffectInstance* effect = EffectInstance_Create(RValue_TextOrEmpty(args[0]));
    // A name that leads to no script or shader raises nothing here; the script just receives -1.
    if (effect == nullptr) return;
    RValue_Release(result);
    RValue_FromObject(result, effect);
}

NATIVE(F_FxGetName) {
    Real(result, -1.0);
    if (!Count(argc, 1, "fx_get_name")) return;
    const EffectInstance* effect = EffectArg(args[0], "fx_get_name() - parameter should be an FX object");
    if (effect != nullptr) RValue_AssignText(result, effect->info.name.c_str());
}

NATIVE(F_FxGetParameterNames) {
    Real(result, -1.0);
    if (!Count(argc, 1, "fx_get_parameter_names")) return;
    EffectInstance* effect = EffectArg(args[0], "fx_get_parameter_names() - parameter should be an FX object");
    if (effect != nullptr) EffectInstance_GetParameterNames(effect, result);
}

NATIVE(F_FxGetParameter) {
    Real(result, -1.0);
    if (!Count(argc, 2, "fx_get_parameter")) return;
    EffectInstance* effect = EffectArg(args[0], "fx_get_parameter() - first parameter should be an FX object");
    if (effect == nullptr) return;
    // The pointer leads into the host's own slot, so the script is given a copy. An undeclared
    // name, or one without a slot, gives null and leaves -1.
    if (const RValue* value = EffectInstance_GetParameter(effect, RValue_TextOrNull(args[1]))) {
        RValue copy;
        RValue_InitCopy(copy, *value);
        RValue_Release(result);
        result = copy;
    }
}

NATIVE(F_FxGetParameters) {
    Real(result, -1.0);
    if (!Count(argc, 1, "fx_get_parameters")) return;
    EffectInstance* effect = EffectArg(args[0], "fx_get_parameters() - parameter should be an FX object");
    if (effect == nullptr) return;
    RValue parameters;
    // The local is filled only when the call returns true, so it must not be read or released
    // otherwise.
    if (EffectInstance_GetParameters(effect, parameters)) {
        RValue_Release(result);
        result = parameters;
    }
}

// One value is stored as it is; more are stored as one array of them, in order.
NATIVE(F_FxSetParameter) {
    // The setters leave -1 in the result after success too, so scripts cannot take it as a sign of
    // failure.
    Real(result, -1.0);
    if (argc < 3) {
        Error_Raise("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* effect = EffectArg(args[0], "fx_set_parameter() - first parameter should be an FX object");
    if (effect == nullptr) return;
    const char* name = RValue_TextOrNull(args[1]);
    if (argc == 3) {
        EffectInstance_SetParameterValue(effect, name, args[2]);
        return;
    }
    RValue values;
    Array_FromReals(values, 0, nullptr);
    // Values start at args[2]: a call with argc 6 pushes args[2] to args[5] and stores an array of
    // four.
    for (int i = 2; i < argc; ++i) Array_PushValue(values, args[i]);
    EffectInstance_SetParameterValue(effect, name, values);
    RValue_Release(values);
}

NATIVE(F_FxSetParameters) {
    Real(result, -1.0);
    if (!Count(argc, 2, "fx_set_parameters")) return;
    EffectInstance* effect = EffectArg(args[0], "fx_set_parameters() - first parameter should be an FX object");
    if (effect == nullptr) return;
    if (RValue_Kind(args[1]) != VALUE_OBJECT || args[1].object == nullptr) {
        Error_Raise("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    // Only declared parameters are looked up in the struct: extra members are ignored, and
    // parameters the struct lacks keep their value.
    EffectInstance_SetParameters(effect, args[1].object);
}

NATIVE(F_FxGetSingleLayer) {
    Real(result, 0.0);
    if (!Count(argc, 1, "fx_get_single_layer")) return;
    EffectInstance* effect = EffectArg(args[0], "fx_get_single_layer() - parameter should be an FX object");
    if (effect == nullptr) return;
    const RValue* flag = EffectInstance_GetHostProperty(effect, kSingleLayer);
    if (flag != nullptr && RValue_GetBool(*flag)) Real(result, 1.0);
}

NATIVE(F_FxSetSingleLayer) {
    Real(result, -1.0);
    if (!Count(argc, 2, "fx_set_single_layer")) return;
    EffectInstance* effect = EffectArg(args[0], "fx_set_single_layer() - first parameter should be an FX object");
    if (effect == nullptr || effect->host == nullptr) return;
    RValue flag;
    // Stored as an integer 1 or 0, the same form the effect code itself writes for this flag.
    RValue_FromInt32(flag, Arg_GetBool(args, 1) ? 1 : 0);
    QPObjectBase::SetNamedValue(effect->host, kSingleLayer, flag, 0);
}

// ---- layers

CRoomLayer* LayerArg(const RValue* args, CRoom** room) {
    *room = Layer_GetTargetRoom();
    // The room goes back to the caller as well, because attaching or clearing an effect must
    // update the id list of the same room the layer was found in.
    return Layer_ArgLayer(*room, args, 0);
}

NATIVE(F_LayerSetFx) {
    Real(result, -1.0);
    if (!Count(argc, 2, "layer_set_fx")) return;
    if (!Value_IsEffectInstance(args[1])) {
        Error_Raise("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    CRoom* room = nullptr;
    CRoomLayer* layer = LayerArg(args, &room);
    if (layer == nullptr) return;
    Layer_SetEffect(layer, args[1]);
    // Without the id, Effects_Step would pass the layer by and never set effectEnabledThisFrame
    // for it, which the draw hooks require.
    room->AddEffectLayerId(layer->id);
}

NATIVE(F_LayerGetFx) {
    Real(result, -1.0);
    if (!Count(argc, 1, "layer_get_fx")) return;
    CRoom* room = nullptr;
    const CRoomLayer* layer = LayerArg(args, &room);
    if (layer == nullptr || !Value_IsEffectInstance(layer->effect)) return;
    RValue copy;
    RValue_InitCopy(copy, layer->effect);
    RValue_Release(result);
    result = copy;
}

NATIVE(F_LayerClearFx) {
    Real(result, -1.0);
    if (!Count(argc, 1, "layer_clear_fx")) return;
    CRoom* room = nullptr;
    CRoomLayer* layer = LayerArg(args, &room);
    if (layer == nullptr) return;
    RValue empty;
    // Undefined is the "no effect" state that Effects_SetupLayer tests for.
    RValue_InitUndefined(empty);
    Layer_SetEffect(layer, empty);
    room->RemoveEffectLayerId(layer->id);
}

NATIVE(F_LayerEnableFx) {
    Real(result, -1.0);
    if (!Count(argc, 2, "layer_enable_fx")) return;
    CRoom* room = nullptr;
    CRoomLayer* layer = LayerArg(args, &room);
    // The draw hooks see the change after the next Effects_Step, which copies this flag into
    // effectEnabledThisFrame.
    if (layer != nullptr) layer->effectEnabled = Arg_GetBool(args, 1);
}

NATIVE(F_LayerFxIsEnabled) {
    Real(result, -1.0);
    if (!Count(argc, 1, "layer_fx_is_enabled")) return;
    CRoom* room = nullptr;
    const CRoomLayer* layer = LayerArg(args, &room);
    // A layer that is not found reports 1, so -1 is left only by a wrong argument count.
    Real(result, layer == nullptr || layer->effectEnabled ? 1.0 : 0.0);
}

#undef NATIVE

struct Named {
    const char* name;
    BuiltinFn function;
};

const Named kNatives[] = {
    {"fx_create", F_FxCreate},
    {"fx_get_name", F_FxGetName},
    {"fx_get_parameter_names", F_FxGetParameterNames},
    {"fx_get_parameter", F_FxGetParameter},
    {"fx_get_parameters", F_FxGetParameters},
    {"fx_set_parameter", F_FxSetParameter},
    {"fx_set_parameters", F_FxSetParameters},
    {"fx_get_single_layer", F_FxGetSingleLayer},
    {"fx_set_single_layer", F_FxSetSingleLayer},
    {"layer_set_fx", F_LayerSetFx},
    {"layer_get_fx", F_LayerGetFx},
    {"layer_clear_fx", F_LayerClearFx},
    {"layer_enable_fx", F_LayerEnableFx},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled},
};

}  // namespace

BuiltinFn EffectNatives_Find(const char* name) {
    if (name == nullptr) return nullptr;
    // The comparison is exact, including case, and the first match wins.
    for (const Named& entry : kNatives) {
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    }
    return nullptr;
}
