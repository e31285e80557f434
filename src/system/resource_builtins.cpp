// The "Resource.." group: script execution, asset lookup by name, and the registration of every
// resource built-in (sprites, textures, fonts, scripts, paths, timelines, objects, rooms, asset
// lookup, sequences and animation curves, effects, tags) in that order. Names whose parts are not
// built yet are bound to the shared not-built native.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/base/real_convert.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_builtins.h"
#include "system/asset_lookup.h"
#include "system/resource_lists.h"
#include "system/resource_texture_builtins.h"
#include "system/system_entry.h"
#include "system/system_hooks.h"

namespace {

// Calls function id with count values (contiguous): a built-in index below 100000 directly, a script
// id 100000 + index through the script runner; anything else raises.
void ExecuteFunction(RValue& result, CInstance* self, CInstance* other, int32_t id, int32_t count, RValue* values) {
    // The unsigned cast folds the test for negative ids into the upper bound: -1 becomes
    // 4294967295 and fails the comparison. The second test keeps the id inside the built-in table,
    // so an id between its end and 99999 falls through to the error at the bottom.
    if (static_cast<uint32_t>(id) <= 99999u && id < Builtin_Count()) {
        BuiltinFn function = Builtin_EntryAt(id).function;
        // An entry without a native is passed over quietly: the result keeps what it held and no
        // error is raised.
        if (function != nullptr) function(result, self, other, count, values);
        return;
    }
    // Script ids carry the base on top of the index, so 100007 asks for script 7. The existence
    // test comes first because the run below takes the bare index.
    if (id >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(id - FUNCTION_ID_SCRIPT_BASE)) {
        // The script runner wants an array of pointers, while the caller has the values side by
        // side. The pointers lead straight into the caller's values, which therefore have to
        // outlive the run. At least one slot is made even for a count of 0.
        std::vector<RValue*> pointers(static_cast<size_t>(count > 0 ? count : 1), nullptr);
        for (int32_t i = 0; i < count; ++i) pointers[size_t(i)] = &values[i];
        ArgumentPack pack;
        pack.count = count;
        pack.capacity = count;
        pack.values = count > 0 ? pointers.data() : nullptr;
        // The script answers into a local, so the result slot keeps its old content until the run
        // is over. It starts as 0, which is the answer if the script sets none.
        RValue local;
        RValue_FromReal(local, 0.0);
        // Releases the local on every way out of this block, including an exception that leaves
        // the script run.
        struct ReleaseLocal {
            RValue& value;
            ~ReleaseLocal() { RValue_Release(value); }
        } release{local};
        Script_RunByIndex(id - FUNCTION_ID_SCRIPT_BASE, reinterpret_cast<QPObjectBase*>(self),
                          reinterpret_cast<QPObjectBase*>(other), count, local, &pack);
        // The order matters: the old result is released, the local is copied over it, and the
        // local is then reset to undefined. Without the reset the guard would release content that
        // the result now holds.
        RValue_Release(result);
        result = local;  // moved: the local gives up its content
        RValue_InitUndefined(local);
        return;
    }
    // Reached by negative ids, by ids past the last built-in but below the script base, and by
    // script ids with no script behind them.
    Error_Raise("Trying to execute non-existing script.");
}

// Argument 0 selects the function and the rest are handed on in place, so script_execute(f, 5, 6)
// calls f with two values. With only the function given, the count passed on is 0.
void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("Trying to execute non-existing script.");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 0);
    ExecuteFunction(result, self, other, id, argc - 1, args + 1);
}

// Calls a function with its arguments taken from an array, optionally from an offset and up to a
// count. With 5 elements, offset 2 and count 10, the offset leaves 3 elements, the count is cut to
// 3, and elements 2, 3 and 4 are passed.
void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue* source = nullptr;
    int32_t length = 0;
    bool arrayPassed = false;
    if (argc >= 2 && RValue_Kind(args[1]) == VALUE_ARRAY && args[1].array != nullptr) {
        source = args[1].array->elements;
        // An array that has no element storage counts as empty, whatever length it reports, so the
        // copy loop below never reads through null.
        length = source != nullptr ? args[1].array->length : 0;
        arrayPassed = true;
    }
    if (argc >= 3) {
        const int32_t offset = Arg_GetInt32(args, 2);
        // An offset equal to the length is allowed and passes no arguments. Anything beyond it, or
        // below 0, raises before the source pointer is moved.
        if (offset < 0 || offset > length) {
            Error_Raise("array base offset %d is out of range 0..%d", offset, length);
            return;
        }
        source = source != nullptr ? source + offset : nullptr;
        // The length now counts the elements from the offset onward, which is what the count
        // argument below is clamped against.
        length -= offset;
    }
    if (argc >= 4) {
        const int32_t count = Arg_GetInt32(args, 3);
        // A negative count passes nothing.
        length = count < 0 ? 0 : (count < length ? count : length);
    }
    // A missing or non-array second argument leaves the length at 0, so the offset and count steps
    // above can run before this test without touching any element.
    if (!arrayPassed) {
        Error_Raise("script_execute_ext : argument 2 is not an array");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 0);
    // The arguments go into a block of their own, so the pointers built in ExecuteFunction stay
    // good even if the called script resizes the array. The block has at least one slot, which
    // stays unused when the length is 0.
    std::vector<RValue> block(static_cast<size_t>(length > 0 ? length : 1));
    for (int32_t i = 0; i < length; ++i) RValue_InitCopy(block[size_t(i)], source[i]);
    // Gives the arguments back after the call, also when an exception leaves it. It covers just
    // the filled slots and marks them undefined afterwards, so none keeps referring to released
    // content.
    struct ReleaseBlock {
        std::vector<RValue>& values;
        int32_t count;
        ~ReleaseBlock() {
            for (int32_t i = 0; i < count; ++i) {
                RValue_Release(values[size_t(i)]);
                RValue_InitUndefined(values[size_t(i)]);
            }
        }
    } release{block, length};
    ExecuteFunction(result, self, other, id, length, block.data());
}

void F_ScriptExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const double value = argc >= 1 ? Arg_GetReal(args, 0) : 0.0;
    RValue_AssignReal(result, Script_Exists(Real_ToInt32Trunc(value)) ? 1.0 : 0.0);
}

// Strips the 11-character prefix, sizeof less the terminating zero, so "cvx_Script_jump" becomes
// "jump". The answer points into the given string and lives only as long as that string does.
// Names without the prefix, and null, come back unchanged.
const char* ShortName(const char* name) {
    static const char kPrefix[] = "cvx_Script_";
    if (name != nullptr && std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0) return name + sizeof kPrefix - 1;
    return name;
}

// Accepts either a callable value or a numeric function id. Without arguments the result is left
// as it came.
void F_ScriptGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    if (JS_IsCallable(args[0])) {
        auto* method = static_cast<CScriptRef*>(args[0].object);
        // A method without a name gets one on its first query: the script is found through its
        // compiled function and the short name is kept in the method for later calls. That pointer
        // leads into the script's own name, so the script's name has to outlive the method.
        if (method->name == nullptr && method->compiledFn != nullptr) {
            if (CScript* script = Script_FindByFunction(method->compiledFn)) method->name = ShortName(script->name);
        }
        // A method that still has no name leaves the result untouched.
        if (method->name != nullptr) RValue_AssignText(result, method->name);
        return;
    }
    const int32_t id = Arg_GetInt32(args, 0);
    // This text remains for ids in the gap between the last built-in and the script base. Negative
    // ids answer "<undefined>" instead.
    const char* name = "<unknown>";
    if (id < 0) {
        name = "<undefined>";
    } else if (id >= FUNCTION_ID_SCRIPT_BASE) {
        name = Script_GetShortName(id);
    } else if (id < Builtin_Count()) {
        name = Builtin_EntryAt(id).name;
    }
    RValue_AssignText(result, name);
}

// Writes -1 first, so a call without arguments and an unknown name both answer -1. Only an index
// of 0 or more replaces it. The asset type is not wanted here, hence the null pointer.
void F_AssetGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1.0);
    if (argc < 1) return;
    const int32_t index = Asset_FindIndexByName(Arg_GetStringOnly(args, 0), nullptr);
    if (index >= 0) RValue_AssignReal(result, index);
}

void F_AssetGetType(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1.0);
    if (argc < 1) return;
    int32_t type = -1;
    // The type is used only when the lookup found an index; otherwise the -1 written at the start
    // stands.
    if (Asset_FindIndexByName(Arg_GetStringOnly(args, 0), &type) >= 0) RValue_AssignReal(result, type);
}

// Prints a notice and does nothing else: the arguments are not read and the result is not written.
void F_ObjectEventAdd(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole().Output("object_event_add :: deprecated function\n");
}

void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole().Output("timeline_moment_add :: deprecated function\n");
}

// Short for the shared not-built native. RegisterListed also compares entries against it to decide
// which ones may be replaced by a hook.
constexpr BuiltinFn NB = Builtin_NotBuilt;

// The families in their registration order. Entries marked v2 exist only in game data of major
// version 2 and later. An entry bound to the not-built native takes the native of the layers above
// (SystemHooks::resourceNative) when they have one for its name.
struct Listed {
    const char* name;
    BuiltinFn function;
    // -1 marks a varying number of arguments, as for script_execute, which works from the argc it
    // is given.
    int32_t argumentCount;
    bool version2;
};

// Every row is marked v2, so for older game data this table registers nothing.
const Listed kTextures[] = {
    {"texture_is_ready", F_TextureIsReady, 1, true},
    {"texture_prefetch", F_TexturePrefetch, 1, true},
    {"texture_flush", F_TextureFlush, 1, true},
    {"texturegroup_get_textures", F_TexturegroupGetTextures, 1, true},
    {"texturegroup_get_sprites", F_TexturegroupGetSprites, 1, true},
    {"texturegroup_get_fonts", F_TexturegroupGetFonts, 1, true},
    {"texturegroup_get_tilesets", F_TexturegroupGetTilesets, 1, true},
    {"texturegroup_load", F_TexturegroupLoad, -1, true},
    {"texturegroup_unload", F_TexturegroupUnload, 1, true},
    {"texturegroup_get_status", F_TexturegroupGetStatus, 1, true},
    {"texturegroup_set_mode", F_TexturegroupSetMode, -1, true},
    {"texture_debug_messages", F_TextureDebugMessages, 1, true},
};

const Listed kScripts[] = {
    {"script_execute", F_ScriptExecute, -1, false},
    {"script_execute_ext", F_ScriptExecuteExt, -1, false},
    {"script_exists", F_ScriptExists, 1, false},
    {"script_get_name", F_ScriptGetName, 1, false},
};

// All rows hold the not-built native, so the whole family depends on what the resourceNative hook
// supplies by name.
const Listed kPaths[] = {
    {"path_exists", NB, 1, false},        {"path_get_name", NB, 1, false},
    {"path_get_length", NB, 1, false},    {"path_get_kind", NB, 1, false},
    {"path_get_precision", NB, 1, false}, {"path_get_number", NB, 1, false},
    {"path_get_closed", NB, 1, false},    {"path_get_point_x", NB, 2, false},
    {"path_get_point_y", NB, 2, false},   {"path_get_point_speed", NB, 2, false},
    {"path_get_x", NB, 2, false},         {"path_get_y", NB, 2, false},
    {"path_get_speed", NB, 2, false},     {"path_set_kind", NB, 2, false},
    {"path_set_closed", NB, 2, false},    {"path_set_precision", NB, 2, false},
    {"path_add", NB, 0, false},           {"path_duplicate", NB, 1, false},
    {"path_assign", NB, 2, false},        {"path_append", NB, 2, false},
    {"path_delete", NB, 1, false},        {"path_add_point", NB, 4, false},
    {"path_insert_point", NB, 5, false},  {"path_change_point", NB, 5, false},
    {"path_delete_point", NB, 2, false},  {"path_clear_points", NB, 1, false},
    {"path_reverse", NB, 1, false},       {"path_mirror", NB, 1, false},
    {"path_flip", NB, 1, false},          {"path_rotate", NB, 2, false},
    {"path_rescale", NB, 3, false},       {"path_shift", NB, 3, false},
};

// The last row has a native of its own, so the hook is not asked about it; the others can be
// replaced.
const Listed kTimelines[] = {
    {"timeline_exists", NB, 1, false},
    {"timeline_get_name", NB, 1, false},
    {"timeline_add", NB, 0, false},
    {"timeline_delete", NB, 1, false},
    {"timeline_clear", NB, 1, false},
    {"timeline_moment_clear", NB, 2, false},
    {"timeline_moment_add_script", NB, 3, false},
    {"timeline_size", NB, 1, false},
    {"timeline_max_moment", NB, 1, false},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, false},
};

const Listed kObjects[] = {
    {"object_exists", NB, 1, false},         {"object_get_name", NB, 1, false},
    {"object_get_sprite", NB, 1, false},     {"object_get_mask", NB, 1, false},
    {"object_get_parent", NB, 1, false},     {"object_get_solid", NB, 1, false},
    {"object_get_visible", NB, 1, false},    {"object_get_persistent", NB, 1, false},
    {"object_get_physics", NB, 1, false},    {"object_is_ancestor", NB, 2, false},
    {"object_set_sprite", NB, 2, false},     {"object_set_mask", NB, 2, false},
    {"object_set_solid", NB, 2, false},      {"object_set_visible", NB, 2, false},
    {"object_set_persistent", NB, 2, false}, {"object_set_parent", NB, 2, false},
    {"object_add", NB, 0, false},            {"object_delete", NB, 1, false},
    {"object_event_clear", NB, 3, false},    {"object_event_add", F_ObjectEventAdd, 4, false},
};

// Only the camera and viewport rows are limited to v2 data. Both spellings of the background
// colour name are listed, since each script name needs its own registration.
const Listed kRooms[] = {
    {"room_exists", NB, 1, false},
    {"room_get_name", NB, 1, false},
    {"room_set_width", NB, 2, false},
    {"room_set_height", NB, 2, false},
    {"room_set_caption", NB, 2, false},
    {"room_set_persistent", NB, 2, false},
    {"room_set_background_colour", NB, 3, false},
    {"room_set_background_color", NB, 3, false},
    {"room_set_view_enabled", NB, 2, false},
    {"room_get_camera", NB, 2, true},
    {"room_set_camera", NB, 3, true},
    {"room_get_viewport", NB, 2, true},
    {"room_set_viewport", NB, 7, true},
    {"room_add", NB, 0, false},
    {"room_duplicate", NB, 1, false},
    {"room_assign", NB, 2, false},
    {"room_instance_add", NB, 4, false},
    {"room_instance_clear", NB, 1, false},
};

const Listed kAssetLookup[] = {
    {"asset_get_index", F_AssetGetIndex, 1, false},
    {"asset_get_type", F_AssetGetType, 1, false},
};

const Listed kSequences[] = {
    {"sequence_create", F_SequenceCreate, 0, true},
    {"sequence_destroy", F_SequenceDestroy, 1, true},
    {"sequence_exists", F_SequenceExists, 1, true},
    {"sequence_get", F_SequenceGet, 1, true},
    {"sequence_get_name", F_SequenceGetName, 1, true},
    {"sequence_name", F_SequenceName, 2, true},
    {"sequence_get_length", F_SequenceGetLength, 1, true},
    {"sequence_length", F_SequenceLength, 2, true},
    {"sequence_get_fps", F_SequenceGetFps, 1, true},
    {"sequence_fps", F_SequenceFps, 2, true},
    {"sequence_get_loopmode", F_SequenceGetLoopmode, 1, true},
    {"sequence_loopmode", F_SequenceLoopmode, 2, true},
    {"sequence_get_tracks", F_SequenceGetTracks, 1, true},
    {"sequence_get_objects", F_SequenceGetObjects, 1, true},
    {"sequence_track_get_name", F_SequenceTrackGetName, 1, true},
    {"sequence_track_get_type", F_SequenceTrackGetType, 1, true},
    {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes, 1, true},
    {"sequence_track_get_tracks", F_SequenceTrackGetTracks, 1, true},
    {"sequence_track_get_animcurves", F_SequenceTrackGetAnimcurves, 1, true},
    {"sequence_track_get_keyframe", F_SequenceTrackGetKeyframe, 2, true},
    {"sequence_track_new", F_SequenceTrackNew, 1, true},
    {"sequence_keyframe_new", F_SequenceKeyframeNew, 1, true},
    {"sequence_keyframedata_new", F_SequenceKeyframedataNew, 1, true},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3, true},
    {"animcurve_create", F_AnimcurveCreate, 0, true},
    {"animcurve_destroy", F_AnimcurveDestroy, 1, true},
    {"animcurve_exists", F_AnimcurveExists, 1, true},
    {"animcurve_get", F_AnimcurveGet, 1, true},
    {"animcurve_get_channel", F_AnimcurveGetChannel, 2, true},
    {"animcurve_get_channel_index", F_AnimcurveGetChannelIndex, 2, true},
    {"animcurve_channel_evaluate", F_AnimcurveChannelEvaluate, 2, true},
    {"animcurve_channel_new", F_AnimcurveChannelNew, 0, true},
    {"animcurve_point_new", F_AnimcurvePointNew, 0, true},
};

const Listed kEffects[] = {
    {"fx_create", NB, 1, true},           {"fx_get_name", NB, 1, true},
    {"fx_get_parameter_names", NB, 1, true}, {"fx_get_parameter", NB, 2, true},
    {"fx_get_parameters", NB, 1, true},   {"fx_set_parameter", NB, -1, true},
    {"fx_set_parameters", NB, 2, true},   {"fx_get_single_layer", NB, 1, true},
    {"fx_set_single_layer", NB, 2, true}, {"layer_set_fx", NB, 2, true},
    {"layer_get_fx", NB, 1, true},        {"layer_clear_fx", NB, 1, true},
    {"layer_enable_fx", NB, 2, true},     {"layer_fx_is_enabled", NB, 1, true},
};

// The table is taken by reference to an array, so the compiler supplies its size and no separate
// count has to be kept in step.
template <size_t N>
void RegisterListed(const Listed (&list)[N], bool format2) {
    for (const Listed& entry : list) {
        if (entry.version2 && !format2) continue;
        BuiltinFn function = entry.function;
        // The hook is asked once per name, at registration, so it has to be installed before
        // Resource_RegisterFunctions runs. When it answers null the name is still registered, with
        // the not-built native.
        if (function == NB && System_Hooks().resourceNative != nullptr) {
            if (BuiltinFn upper = System_Hooks().resourceNative(entry.name)) function = upper;
        }
        Builtin_Register(entry.name, function, entry.argumentCount, 0);
    }
}

}  // namespace

// The data version is read once and steers every version check in the run, so it has to be known
// before this is called. The font and tag families take no version and are registered either way.
void Resource_RegisterFunctions() {
    const bool format2 = System_GameFormat2();
    ResourceSprite_Register(format2);
    RegisterListed(kTextures, format2);
    ResourceFont_Register();
    RegisterListed(kScripts, format2);
    RegisterListed(kPaths, format2);
    RegisterListed(kTimelines, format2);
    RegisterListed(kObjects, format2);
    RegisterListed(kRooms, format2);
    RegisterListed(kAssetLookup, format2);
    RegisterListed(kSequences, format2);
    RegisterListed(kEffects, format2);
    Tag_Register();
}
