// The layer group of built-ins: layers, their background, sprite, tilemap, legacy tile, instance and
// sequence elements, tile sets and tile words, registered as one list in a fixed order (compiled code
// calls built-ins by their registration index, so the order is part of the data format). Entries whose
// behaviour is not built yet share the registry's not-built native.
#include <cstdio>
#include <type_traits>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "rooms/layer_builtin_args.h"
#include "rooms/layer_operations.h"
#include "rooms/layer_scripts.h"
#include "rooms/layer_sequence_builtins.h"
#include "rooms/layer_tile_builtins.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"
#include "rooms/rooms_entry.h"
#include "rooms/tilemap_builtins.h"

namespace {

// Preset of layer_instance_get_instance, left in place when the id names no instance element.
constexpr double kNoInstance = -4.0;

// Replaces a null or empty name with a placeholder, so the result can go straight to a %s in an
// error message.
const char* CurrentName() {
    const char* name = Builtin_CurrentName();
    return name != nullptr && name[0] != '\0' ? name : "<unknown>";
}

void Real(RValue& result, double value) {
    RValue_FromReal(result, value);
}

// The argument count check every member makes after presetting its result.
bool Count(int argc, int want, const char* text = nullptr) {
    // Only an exact match passes. Callers return at once on false, so the script is left with
    // whatever result was preset before the call; `text` replaces the generic message built from
    // the current built-in's name.
    if (argc == want) return true;
    if (text != nullptr) {
        Error_RaiseText(text);
    } else {
        Error_Raise("%s() - wrong number of arguments", CurrentName());
    }
    return false;
}

// Layer_ArgElement has already matched the type, which is what makes the static_cast valid. A
// background keeps its values in a separate properties record, so callers get that record and must
// test it for null: null covers a missing element, one of another type and one without a record.
BackgroundProperties* BackgroundArg(const RValue* args, int i) {
    auto* element = static_cast<LayerElementBackground*>(Layer_ArgElement(args, i, kElementBackground));
    return element != nullptr ? element->properties : nullptr;
}

// Unlike a background, a sprite element carries its values itself, so the element doubles as the
// record that the setters and getters below work on.
LayerElementSprite* SpriteArg(const RValue* args, int i) {
    return static_cast<LayerElementSprite*>(Layer_ArgElement(args, i, kElementSprite));
}

// Ids become doubles because the array is built from reals; a double holds every int32 exactly, so
// no id changes on the way. An empty list passes a count of 0, and data() may then be null.
void IdArray(RValue& result, const std::vector<int32_t>& ids) {
    std::vector<double> reals(ids.begin(), ids.end());
    Array_FromReals(result, static_cast<int32_t>(reals.size()), reals.data());
}

// ---------------------------------------------------------------- layers as wholes

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The argument is read as a name whatever its kind. There is no lookup by id here, unlike the
    // built-ins that go through Layer_ArgLayer.
    Real(result, -1);
    if (!Count(argc, 1)) return;
    const char* name = Arg_GetString(args, 0);
    if (CRoomLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), name)) Real(result, layer->id);
}

// The room is tested before the argument count, so without a room even a call with the wrong count
// yields [-1] and raises nothing. With a room, a wrong count leaves the result as it was passed
// in, since nothing is preset.
void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        Array_FromReals(result, {-1.0});
        return;
    }
    if (!Count(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
    const std::vector<int32_t> ids = Layer_UserLayerIdsAtDepth(room, Arg_GetInt32(args, 0));
    // The answer is an array even when nothing matches, so a script can read entry 0 without
    // checking the length: no layer at the depth gives [-1], two layers with ids 5 and 9 give an
    // array of both.
    if (ids.empty()) {
        Array_FromReals(result, {-1.0});
    } else {
        IdArray(result, ids);
    }
}

// -1 is also a possible depth, so the result alone does not tell a missing layer from one at depth
// -1; the console line does.
void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) {
        Real(result, layer->depth);
    } else {
        DebugConsole().Output("layer_get_depth() - layer not found in current room\n");
    }
}

// The name is optional, so the count is checked as a minimum instead of through Count. Arguments
// past the second are ignored.
void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (argc < 1) {
        Error_Raise("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, 0);
    const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
    CRoomLayer* layer = Layer_Create(Layer_GetTargetRoom(), depth, name);
    // The made-up name contains the layer's id, which exists only after Layer_Create, so naming is
    // a second step. Id 26 gives "_layer_1a".
    if (name == nullptr) {
        // 16 bytes fit the longest name exactly: 6 for "_layer", 1 for the underscore, up to 8 hex
        // digits of a 32-bit id and the terminator. The cast to unsigned keeps a negative id
        // within those 8 digits. A longer prefix needs a larger buffer, or snprintf cuts the id
        // short.
        char made[16];
        std::snprintf(made, sizeof made, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        layer->SetOwnedName(made);
    }
    Real(result, layer->id);
}

// The result is -1 after a successful destroy too, so it is no sign of failure. The argument is
// resolved to a layer first, which lets a name work as well as an id, and the layer's own id is
// then handed on.
void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    CRoom* room = Layer_GetTargetRoom();
    if (CRoomLayer* layer = Layer_ArgLayer(room, args, 0)) {
        Layer_Destroy(room, layer->id);
    } else {
        DebugConsole().Output("layer_destroy() - layer not found in current room\n");
    }
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    // Without a target room the call ends silently; the console message below is kept for a room
    // that lacks the layer.
    if (room == nullptr) return;
    if (CRoomLayer* layer = Layer_ArgLayer(room, args, 0)) {
        Layer_DestroyInstances(room, layer);
    } else {
        DebugConsole().Output("layer_destroy_instances() - can't find specified layer\n");
    }
}

// A missing layer raises a script error here, while the visibility and depth built-ins only write
// to the console. The result stays -1 when the instance is added.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    CRoom* room = Layer_GetTargetRoom();
    CRoomLayer* layer = Layer_ArgLayer(room, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = Arg_GetInt32(args, 1);
    // The add is tried first and in any target room. A failure is an error only when the target is
    // the current room; for another room it passes without a report, and the result is -1 either
    // way.
    if (!Layer_AddInstanceById(room, layer, id) && room == Room_Current()) {
        Error_Raise("layer_add_instance() - could not find specified instance");
    }
}

// The result is a bool value, not the real 0 or 1 that layer_exists and layer_get_visible return.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromBool(result, 0);
    if (!Count(argc, 2)) return;
    CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) {
        DebugConsole().Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = Arg_GetInt32(args, 1);
    // Values above 99999 must name an existing instance, otherwise the answer is false with a
    // console line. Smaller values skip that test and go to Layer_HasInstance as they are: 100005
    // is looked up first, 12 is passed straight on.
    if (value > 99999 && Instance_FindById(value) == nullptr) {
        DebugConsole().Output("layer_has_instance() - could not find specified instance\n");
        return;
    }
    RValue_FromBool(result, Layer_HasInstance(layer, value) ? 1 : 0);
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    // The second argument is read only once the layer is found, so with a missing layer it is
    // never converted.
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) {
        layer->visible = Arg_GetBool(args, 1);
    } else {
        DebugConsole().Output("layer_set_visible() - could not find specified layer in current room\n");
    }
}

// A missing layer answers 0, the same as a hidden one; only the console line separates the two.
void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 1)) return;
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) {
        Real(result, layer->visible ? 1 : 0);
    } else {
        DebugConsole().Output("layer_get_visible() - could not find specified layer in current room\n");
    }
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 1)) return;
    // A layer name works as well as an id. Without a target room Layer_ArgLayer returns null, so
    // the answer is 0.
    if (Layer_ArgLayer(Layer_GetTargetRoom(), args, 0) != nullptr) Real(result, 1);
}

// layer_x, layer_y, layer_hspeed, layer_vspeed and their getters.
template <float CRoomLayer::*Field>
void F_LayerSetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The field is a template argument, so one body serves all four setters and the table picks
    // the member at compile time. A missing layer is ignored without a console line, and the
    // result is -1 in every case.
    Real(result, -1);
    if (!Count(argc, 2)) return;
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) layer->*Field = Arg_GetFloat(args, 1);
}

// The counterpart of F_LayerSetFloat. A missing layer reads as 0, which a script cannot tell from
// a real offset or speed of 0; layer_exists answers that question.
template <float CRoomLayer::*Field>
void F_LayerGetFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 1)) return;
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) Real(result, layer->*Field);
}

// Serves layer_script_begin and layer_script_end; the flag picks which of the layer's two scripts
// is replaced, and the other is left alone.
template <bool Begin>
void F_LayerScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    if (Begin) {
        Layer_SetBeginScript(layer, args[1]);
    } else {
        Layer_SetEndScript(layer, args[1]);
    }
    // Must follow the store, so that the preparation sees the layer with its new script. It runs
    // for the begin and the end script alike.
    Layer_PrepareScriptInstance(layer);
}

template <bool Begin>
void F_LayerGetScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) {
        // The script is kept as a whole RValue, so it is handed back with RValue_Assign; going
        // through Real would reduce it to a number. Without the layer the preset -1 remains.
        RValue_Assign(result, Begin ? layer->beginScript : layer->endScript);
    }
}

void F_LayerShader(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    // The index is stored as given, with no lookup of the shader at this point. A missing layer is
    // ignored silently.
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) layer->shader = Arg_GetInt32(args, 1);
}

void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    if (CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0)) Real(result, layer->shader);
}

// The built-ins here ask Layer_GetTargetRoom again on each call instead of keeping a room, so a
// new target takes effect from the next call on. The result is not written at all.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Count(argc, 1)) return;
    Layer_SetTargetRoom(Arg_GetInt32(args, 0));
}

// Nothing is preset, so a wrong count leaves the result as it was passed in. What comes back is
// the room's index, the same kind of value layer_set_target_room takes.
void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!Count(argc, 0)) return;
    Real(result, Layer_TargetRoomIndex());
}

// A reset is the setter called with room index -1.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int argc, RValue*) {
    if (!Count(argc, 0)) return;
    Layer_SetTargetRoom(-1);
}

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    Real(result, -1);
    if (!Count(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    // The result changes kind: an array when there is a target room, the plain number -1 when
    // there is none. A script that indexes it at once relies on a room being there.
    if (CRoom* room = Layer_GetTargetRoom()) IdArray(result, Layer_UserLayerIds(room));
}

// An existing layer without elements gives an empty array, whereas a missing layer or room gives
// the number -1, so the two cases can be told apart by kind.
void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    if (CRoomLayer* layer = Layer_ArgLayer(room, args, 0)) {
        IdArray(result, Layer_ElementIds(layer));
    } else {
        DebugConsole().Output("layer_get_all_elements() - can't find specified layer\n");
    }
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    // A layer may have a null name; it is returned as empty text, so a string result means the
    // layer was found and the number -1 that it was not.
    if (CRoomLayer* layer = Layer_ArgLayer(room, args, 0)) RValue_FromText(result, layer->name != nullptr ? layer->name : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CRoomLayer* layer = Layer_ArgLayer(room, args, 0);
    if (layer == nullptr) {
        DebugConsole().Output("layer_depth() - can't find specified layer\n");
        return;
    }
    // The depth is not written into the layer directly, as visible is, but goes through
    // Layer_ChangeDepth together with the room. Code that changes a depth elsewhere should take
    // the same path. The result stays -1 on success.
    Layer_ChangeDepth(room, layer, Arg_GetInt32(args, 1));
}

// layer_get_element_layer and layer_get_element_type: the element of the id, with the reports.
template <bool Type>
void F_LayerElementInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The flag selects both the answer and the name used in the reports. The lookup is
    // Layer_FindElement and not Layer_ArgElement, so elements of any type are accepted and the
    // released flag is not consulted.
    Real(result, -1);
    const char* name = Type ? "layer_get_element_type" : "layer_get_element_layer";
    if (argc != 1) {
        Error_Raise("%s() - takes a single parameter", name);
        return;
    }
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        DebugConsole().Output("%s() - room is invalid\n", name);
        return;
    }
    LayerElement* element = Layer_FindElement(room, Arg_GetInt32(args, 0), nullptr);
    if (element == nullptr) {
        DebugConsole().Output("%s() - can't find specified element\n", name);
    } else if (Type) {
        Real(result, element->type);
    } else if (element->layer == nullptr) {
        DebugConsole().Output("%s() - element is not on a valid layer\n", name);
    } else {
        Real(result, element->layer->id);
    }
}

// Three things can be missing, the room, the element and the target layer, and each has its own
// console line. The result is -1 throughout, so a script sees success only by asking
// layer_get_element_layer afterwards.
void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) {
        DebugConsole().Output("layer_element_move() - room is invalid\n");
        return;
    }
    LayerElement* element = Layer_FindElement(room, Arg_GetInt32(args, 0), nullptr);
    if (element == nullptr) {
        DebugConsole().Output("layer_element_move() - can't find specified element\n");
        return;
    }
    // The target is read as an id only. Unlike most layer arguments in this group it does not pass
    // through Layer_ArgLayer, so a string is not looked up as a layer name.
    CRoomLayer* target = Layer_Find(room, Arg_GetInt32(args, 1));
    if (target == nullptr) {
        DebugConsole().Output("layer_element_move() - can't find target layer\n");
        return;
    }
    Layer_MoveElement(room, element, target);
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Count(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    const bool force = Arg_GetBool(args, 0);
    // The depth is read as an int32 and then turned into a float, so a fraction in the argument
    // never reaches the draw code. A float holds whole numbers exactly only up to 16777216;
    // 16777217 becomes 16777216.
    Layer_ForceDrawDepth(force, static_cast<float>(Arg_GetInt32(args, 1)));
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!Count(argc, 0)) return;
    Real(result, Layer_IsDrawDepthForced() ? 1 : 0);
}

// The depth is returned whether or not forcing is on, so a script needs layer_is_draw_depth_forced
// to know if the number is in effect.
void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!Count(argc, 0)) return;
    Real(result, Layer_GetForcedDepth());
}

// One body for both built-ins: the flag is passed on as the state the layer's instances are to
// take. The result is 0 whatever happens.
template <bool Active>
void F_InstanceActivationLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 1)) return;
    Layer_SetInstancesActive(Layer_ArgLayer(Layer_GetTargetRoom(), args, 0), Active);
}

void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, kNoInstance);
    if (!Count(argc, 1)) return;
    // The type is checked before the cast, so the id of a sprite or background element leaves the
    // preset in place. On success the result is an instance reference built from the stored id,
    // not a plain real.
    if (auto* e = static_cast<LayerElementInstance*>(Layer_ArgElement(args, 0, kElementInstance))) {
        RValue_FromRef(result, e->instanceId);
    }
}

// ---------------------------------------------------------------- background and sprite elements

enum class Reader { Bool, Float, Int };

// Every value travels to Store as a double, which holds any int32 or float exactly, so nothing is
// lost between reading and storing. Int has no test of its own: it is what remains after the two
// if constexpr lines.
template <Reader R>
double ReadArg(const RValue* args, int i) {
    if constexpr (R == Reader::Bool) return Arg_GetBool(args, i) ? 1.0 : 0.0;
    if constexpr (R == Reader::Float) return Arg_GetFloat(args, i);
    return Arg_GetInt32(args, i);
}

// The field's type picks the conversion, not the Reader, so a table row must pair the two
// correctly. Reader::Float on an int32 field would drop the fraction, and a value outside the
// int32 range would be undefined behaviour in the cast.
template <typename T>
void Store(T& field, double value) {
    if constexpr (std::is_same_v<T, bool>) {
        field = value != 0.0;
    } else {
        field = static_cast<T>(value);
    }
}

// Colours are kept in int32 fields but reported unsigned. A stored -16776961 has the bits
// 0xFF0000FF and comes back as 4278190335 with the flag set, or as -16776961 without it. The flag
// has no effect on fields of other types.
template <typename T>
double AsReal(const T& field, bool unsignedColour) {
    if constexpr (std::is_same_v<T, bool>) {
        return field ? 1.0 : 0.0;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return unsignedColour ? static_cast<double>(static_cast<uint32_t>(field)) : static_cast<double>(field);
    } else {
        return static_cast<double>(field);
    }
}

// Lets the setter and getter templates below work on both families although their records are
// found differently. Anything that is not BackgroundProperties takes the sprite branch, and an
// unrelated Record then fails to compile because the pointer types do not match.
template <typename Record>
Record* RecordArg(const RValue* args, int i) {
    if constexpr (std::is_same_v<Record, BackgroundProperties>) {
        return BackgroundArg(args, i);
    } else {
        return SpriteArg(args, i);
    }
}

// A setter: (element, value), the value read only when the element is of the family.
template <typename Record, auto Field, Reader R>
void F_ElementSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    // The value goes into the field as read, with no range check and no side effect. A member
    // whose change needs more than that gets a function of its own, as layer_background_index and
    // layer_sprite_index do. The result is -1 whether or not anything was stored.
    if (Record* record = RecordArg<Record>(args, 0)) Store(record->*Field, ReadArg<R>(args, 1));
}

// A getter: -1, then after the count check the member's default, then the field when found.
template <typename Record, auto Field, int Missing, bool UnsignedColour = false>
void F_ElementGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The -1 survives only a wrong count. For an unknown element layer_background_get_xscale then
    // gives 1 and layer_background_get_alpha gives 0, while layer_background_get_sprite gives -1
    // again. These defaults are set row by row in the table.
    Real(result, -1);
    if (!Count(argc, 1)) return;
    Real(result, Missing);
    if (Record* record = RecordArg<Record>(args, 0)) Real(result, AsReal(record->*Field, UnsignedColour));
}

// The type decides the argument count: layer and sprite for a background, layer, x, y and sprite
// for a sprite element. The result is the new element's id, which the other element built-ins take
// as their first argument.
template <int32_t Type>
void F_ElementCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, Type == kElementBackground ? 2 : 4)) return;
    CRoom* room = Layer_GetTargetRoom();
    CRoomLayer* layer = Layer_ArgLayer(room, args, 0);
    // Layer_ArgLayer returns null for a null room, so a missing room and a missing layer end in
    // the same error. It is raised before the remaining arguments are read.
    if (layer == nullptr || room == nullptr) {
        if (Type == kElementBackground) {
            Error_Raise("layer_background_create() - could not find specified layer in current room");
        } else {
            Error_Raise("layer_sprite_create() - could not find specified layer in current room\n");
        }
        return;
    }
    if constexpr (Type == kElementBackground) {
        Real(result, Layer_CreateBackgroundElement(room, layer, Arg_GetInt32(args, 1)));
    } else {
        // Reading x and y in a declaration fixes the order of conversion, x, then y, then the
        // sprite. Inside one argument list the order would be up to the compiler.
        const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
        Real(result, Layer_CreateSpriteElement(room, layer, x, y, Arg_GetInt32(args, 3)));
    }
}

// layer_background_destroy and layer_sprite_destroy remove any element of that id.
void F_ElementDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An id that matches nothing is not reported here, and the result is -1 in either case.
    Real(result, -1);
    if (!Count(argc, 1)) return;
    const int32_t id = Arg_GetInt32(args, 0);
    if (CRoom* room = Layer_GetTargetRoom()) Layer_RemoveElement(room, id, true, false);
}

template <int32_t Type>
void F_ElementExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 2)) return;
    CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    const int32_t id = Arg_GetInt32(args, 1);
    // The search covers this one layer, so an element that exists on another layer answers 0. The
    // type must match as well: layer_background_exists gives 0 for the id of a sprite element.
    const LayerElement* element = Layer_FindElementOnLayer(layer, id);
    if (element != nullptr && element->type == Type) Real(result, 1);
}

void F_LayerBackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr || layer->name == nullptr) return;
    // The search uses the layer's own name, so a background is found only if it is named like its
    // layer. One under another name gives -1, and so does an element of another type returned for
    // that name.
    const LayerElement* element = Layer_FindElementByName(layer, layer->name);
    if (element != nullptr && element->type == kElementBackground) Real(result, element->id);
}

void F_LayerSpriteGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    const char* name = Arg_GetString(args, 1);
    // The type is checked after the search by name, so if the element returned for the name is not
    // a sprite the answer is -1, without a further search for a sprite of the same name.
    const LayerElement* element = Layer_FindElementByName(layer, name);
    if (element != nullptr && element->type == kElementSprite) Real(result, element->id);
}

void F_LayerBackgroundIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    if (BackgroundProperties* b = BackgroundArg(args, 0)) {
        // The frame is wrapped against the sprite the background has at this moment.
        // layer_background_sprite writes only spriteIndex and leaves imageIndex alone, so a script
        // changing both should set the sprite first and the frame second.
        b->imageIndex = Layer_WrapBackgroundIndex(b->spriteIndex, Arg_GetFloat(args, 1));
    }
}

// The preset is 0 here, not the -1 of the generic setters, and it stays after success. The frame
// goes through Layer_SetSpriteElementIndex, so it is not the plain field write F_ElementSet would
// do.
void F_LayerSpriteIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 2)) return;
    if (LayerElementSprite* s = SpriteArg(args, 0)) Layer_SetSpriteElementIndex(s, Arg_GetFloat(args, 1));
}

using BG = BackgroundProperties;
using SP = LayerElementSprite;

#define QP_NOT_BUILT(name, count) {name, &Builtin_NotBuilt, count}


// Inserting, removing or moving a row shifts the index of every row after it, and of anything
// registered after this list. The last number is only handed to the registry; each function makes
// its own check, and layer_create, listed with 2, also accepts 1. A template row fixes field,
// reader and default in one place, so two names can share a function, as layer_background_sprite
// and layer_background_change do.
const BuiltinListEntry kLayerBuiltins[] = {
    // layers
    {"layer_get_id", &F_LayerGetId, 1},
    {"layer_get_id_at_depth", &F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", &F_LayerGetDepth, 1},
    {"layer_create", &F_LayerCreate, 2},
    {"layer_destroy", &F_LayerDestroy, 1},
    {"layer_destroy_instances", &F_LayerDestroyInstances, 1},
    {"layer_add_instance", &F_LayerAddInstance, 2},
    {"layer_has_instance", &F_LayerHasInstance, 2},
    {"layer_set_visible", &F_LayerSetVisible, 2},
    {"layer_get_visible", &F_LayerGetVisible, 1},
    {"layer_exists", &F_LayerExists, 1},
    {"layer_x", &F_LayerSetFloat<&CRoomLayer::xOffset>, 2},
    {"layer_y", &F_LayerSetFloat<&CRoomLayer::yOffset>, 2},
    {"layer_get_x", &F_LayerGetFloat<&CRoomLayer::xOffset>, 1},
    {"layer_get_y", &F_LayerGetFloat<&CRoomLayer::yOffset>, 1},
    {"layer_hspeed", &F_LayerSetFloat<&CRoomLayer::hspeed>, 2},
    {"layer_vspeed", &F_LayerSetFloat<&CRoomLayer::vspeed>, 2},
    {"layer_get_hspeed", &F_LayerGetFloat<&CRoomLayer::hspeed>, 1},
    {"layer_get_vspeed", &F_LayerGetFloat<&CRoomLayer::vspeed>, 1},
    {"layer_script_begin", &F_LayerScript<true>, 2},
    {"layer_script_end", &F_LayerScript<false>, 2},
    {"layer_shader", &F_LayerShader, 2},
    {"layer_get_script_begin", &F_LayerGetScript<true>, 1},
    {"layer_get_script_end", &F_LayerGetScript<false>, 1},
    {"layer_get_shader", &F_LayerGetShader, 1},
    {"layer_set_target_room", &F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", &F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", &F_LayerResetTargetRoom, 0},
    {"layer_get_all", &F_LayerGetAll, 0},
    {"layer_get_all_elements", &F_LayerGetAllElements, 1},
    {"layer_get_name", &F_LayerGetName, 1},
    {"layer_depth", &F_LayerDepth, 2},
    {"layer_get_element_layer", &F_LayerElementInfo<false>, 1},
    {"layer_get_element_type", &F_LayerElementInfo<true>, 1},
    {"layer_element_move", &F_LayerElementMove, 2},
    {"layer_force_draw_depth", &F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", &F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", &F_LayerGetForcedDepth, 0},
    // backgrounds
    {"layer_background_get_id", &F_LayerBackgroundGetId, 1},
    {"layer_background_exists", &F_ElementExists<kElementBackground>, 2},
    {"layer_background_create", &F_ElementCreate<kElementBackground>, 2},
    {"layer_background_destroy", &F_ElementDestroy, 1},
    {"layer_background_visible", &F_ElementSet<BG, &BG::visible, Reader::Bool>, 2},
    {"layer_background_htiled", &F_ElementSet<BG, &BG::htiled, Reader::Bool>, 2},
    {"layer_background_vtiled", &F_ElementSet<BG, &BG::vtiled, Reader::Bool>, 2},
    {"layer_background_xscale", &F_ElementSet<BG, &BG::xscale, Reader::Float>, 2},
    {"layer_background_yscale", &F_ElementSet<BG, &BG::yscale, Reader::Float>, 2},
    {"layer_background_stretch", &F_ElementSet<BG, &BG::stretch, Reader::Bool>, 2},
    {"layer_background_blend", &F_ElementSet<BG, &BG::blend, Reader::Int>, 2},
    {"layer_background_alpha", &F_ElementSet<BG, &BG::alpha, Reader::Float>, 2},
    {"layer_background_index", &F_LayerBackgroundIndex, 2},
    {"layer_background_speed", &F_ElementSet<BG, &BG::imageSpeed, Reader::Float>, 2},
    {"layer_background_sprite", &F_ElementSet<BG, &BG::spriteIndex, Reader::Int>, 2},
    {"layer_background_change", &F_ElementSet<BG, &BG::spriteIndex, Reader::Int>, 2},
    {"layer_background_get_visible", &F_ElementGet<BG, &BG::visible, 1>, 1},
    {"layer_background_get_sprite", &F_ElementGet<BG, &BG::spriteIndex, -1>, 1},
    {"layer_background_get_htiled", &F_ElementGet<BG, &BG::htiled, 0>, 1},
    {"layer_background_get_vtiled", &F_ElementGet<BG, &BG::vtiled, 0>, 1},
    {"layer_background_get_xscale", &F_ElementGet<BG, &BG::xscale, 1>, 1},
    {"layer_background_get_yscale", &F_ElementGet<BG, &BG::yscale, 1>, 1},
    {"layer_background_get_stretch", &F_ElementGet<BG, &BG::stretch, 0>, 1},
    {"layer_background_get_blend", &F_ElementGet<BG, &BG::blend, 0, true>, 1},
    {"layer_background_get_alpha", &F_ElementGet<BG, &BG::alpha, 0>, 1},
    {"layer_background_get_index", &F_ElementGet<BG, &BG::imageIndex, -1>, 1},
    {"layer_background_get_speed", &F_ElementGet<BG, &BG::imageSpeed, 0>, 1},
    // sprites
    {"layer_sprite_get_id", &F_LayerSpriteGetId, 2},
    {"layer_sprite_exists", &F_ElementExists<kElementSprite>, 2},
    {"layer_sprite_create", &F_ElementCreate<kElementSprite>, 4},
    {"layer_sprite_destroy", &F_ElementDestroy, 1},
    {"layer_sprite_change", &F_ElementSet<SP, &SP::spriteIndex, Reader::Int>, 2},
    {"layer_sprite_index", &F_LayerSpriteIndex, 2},
    {"layer_sprite_speed", &F_ElementSet<SP, &SP::imageSpeed, Reader::Float>, 2},
    {"layer_sprite_xscale", &F_ElementSet<SP, &SP::xscale, Reader::Float>, 2},
    {"layer_sprite_yscale", &F_ElementSet<SP, &SP::yscale, Reader::Float>, 2},
    {"layer_sprite_angle", &F_ElementSet<SP, &SP::angle, Reader::Float>, 2},
    {"layer_sprite_blend", &F_ElementSet<SP, &SP::blend, Reader::Int>, 2},
    {"layer_sprite_alpha", &F_ElementSet<SP, &SP::alpha, Reader::Float>, 2},
    {"layer_sprite_x", &F_ElementSet<SP, &SP::x, Reader::Float>, 2},
    {"layer_sprite_y", &F_ElementSet<SP, &SP::y, Reader::Float>, 2},
    {"layer_sprite_get_sprite", &F_ElementGet<SP, &SP::spriteIndex, -1>, 1},
    {"layer_sprite_get_index", &F_ElementGet<SP, &SP::imageIndex, -1>, 1},
    {"layer_sprite_get_speed", &F_ElementGet<SP, &SP::imageSpeed, 0>, 1},
    {"layer_sprite_get_xscale", &F_ElementGet<SP, &SP::xscale, 1>, 1},
    {"layer_sprite_get_yscale", &F_ElementGet<SP, &SP::yscale, 1>, 1},
    {"layer_sprite_get_angle", &F_ElementGet<SP, &SP::angle, 0>, 1},
    {"layer_sprite_get_blend", &F_ElementGet<SP, &SP::blend, 0, true>, 1},
    {"layer_sprite_get_alpha", &F_ElementGet<SP, &SP::alpha, 0>, 1},
    {"layer_sprite_get_x", &F_ElementGet<SP, &SP::x, 0>, 1},
    {"layer_sprite_get_y", &F_ElementGet<SP, &SP::y, 0>, 1},
    // activation
    {"instance_activate_layer", &F_InstanceActivationLayer<true>, 1},
    {"instance_deactivate_layer", &F_InstanceActivationLayer<false>, 1},
    // tilemaps
    {"layer_tilemap_get_id", &F_LayerTilemapGetId, 1},
    {"layer_tilemap_exists", &F_LayerTilemapExists, 2},
    {"layer_tilemap_create", &F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", &F_LayerTilemapDestroy, 1},
    {"tilemap_tileset", &F_TilemapTileset, 2},
    {"tilemap_x", &F_TilemapX, 2},
    {"tilemap_y", &F_TilemapY, 2},
    {"tilemap_set", &F_TilemapSet, 4},
    {"tilemap_set_at_pixel", &F_TilemapSetAtPixel, 4},
    // tile sets
    {"tileset_get_texture", &F_TilesetGetTexture, 1},
    {"tileset_get_uvs", &F_TilesetGetUvs, 1},
    {"tileset_get_name", &F_TilesetGetName, 1},
    {"tileset_get_info", &F_TilesetGetInfo, 1},
    // tilemaps
    {"tilemap_get_tileset", &F_TilemapGetTileset, 1},
    {"tilemap_get_tile_width", &F_TilemapGetTileWidth, 1},
    {"tilemap_get_tile_height", &F_TilemapGetTileHeight, 1},
    {"tilemap_get_width", &F_TilemapGetWidth, 1},
    {"tilemap_get_height", &F_TilemapGetHeight, 1},
    {"tilemap_set_width", &F_TilemapSetWidth, 1},
    {"tilemap_set_height", &F_TilemapSetHeight, 1},
    {"tilemap_get_x", &F_TilemapGetX, 1},
    {"tilemap_get_y", &F_TilemapGetY, 1},
    {"tilemap_get", &F_TilemapGet, 3},
    {"tilemap_get_at_pixel", &F_TilemapGetAtPixel, 3},
    {"tilemap_get_cell_x_at_pixel", &F_TilemapGetCellXAtPixel, 3},
    {"tilemap_get_cell_y_at_pixel", &F_TilemapGetCellYAtPixel, 3},
    {"tilemap_clear", &F_TilemapClear, 2},
    {"draw_tilemap", &F_DrawTilemap, 3},
    {"draw_tile", &F_DrawTile, 5},
    {"tilemap_set_global_mask", &F_TilemapSetGlobalMask, 1},
    {"tilemap_get_global_mask", &F_TilemapGetGlobalMask, 0},
    {"tilemap_set_mask", &F_TilemapSetMask, 2},
    {"tilemap_get_mask", &F_TilemapGetMask, 1},
    {"tilemap_get_frame", &F_TilemapGetFrame, 1},
    // tile words
    {"tile_set_empty", &F_TileSetEmpty, 1},
    {"tile_set_index", &F_TileSetIndex, 2},
    {"tile_set_flip", &F_TileSetFlip, 2},
    {"tile_set_mirror", &F_TileSetMirror, 2},
    {"tile_set_rotate", &F_TileSetRotate, 2},
    {"tile_get_empty", &F_TileGetEmpty, 1},
    {"tile_get_index", &F_TileGetIndex, 1},
    {"tile_get_flip", &F_TileGetFlip, 1},
    {"tile_get_mirror", &F_TileGetMirror, 1},
    {"tile_get_rotate", &F_TileGetRotate, 1},
    // legacy tiles
    {"layer_tile_exists", &F_LayerTileExists, 2},
    {"layer_tile_create", &F_LayerTileCreate, 8},
    {"layer_tile_destroy", &F_LayerTileDestroy, 1},
    {"layer_tile_change", &F_LayerTileChange, 2},
    {"layer_tile_xscale", &F_LayerTileXScale, 2},
    {"layer_tile_yscale", &F_LayerTileYScale, 2},
    {"layer_tile_blend", &F_LayerTileBlend, 2},
    {"layer_tile_alpha", &F_LayerTileAlpha, 2},
    {"layer_tile_x", &F_LayerTileX, 2},
    {"layer_tile_y", &F_LayerTileY, 2},
    {"layer_tile_region", &F_LayerTileRegion, 5},
    {"layer_tile_visible", &F_LayerTileVisible, 2},
    {"layer_tile_get_sprite", &F_LayerTileGetSprite, 1},
    {"layer_tile_get_xscale", &F_LayerTileGetXScale, 1},
    {"layer_tile_get_yscale", &F_LayerTileGetYScale, 1},
    {"layer_tile_get_blend", &F_LayerTileGetBlend, 1},
    {"layer_tile_get_alpha", &F_LayerTileGetAlpha, 1},
    {"layer_tile_get_x", &F_LayerTileGetX, 1},
    {"layer_tile_get_y", &F_LayerTileGetY, 1},
    {"layer_tile_get_region", &F_LayerTileGetRegion, 1},
    {"layer_tile_get_visible", &F_LayerTileGetVisible, 1},
    // instance elements
    {"layer_instance_get_instance", &F_LayerInstanceGetInstance, 1},
    // sequences
    {"layer_sequence_create", &F_LayerSequenceCreate, 4},
    {"layer_sequence_destroy", &F_LayerSequenceDestroy, 1},
    {"layer_sequence_exists", &F_LayerSequenceExists, 2},
    {"layer_sequence_x", &F_LayerSequenceX, 2},
    {"layer_sequence_y", &F_LayerSequenceY, 2},
    {"layer_sequence_angle", &F_LayerSequenceAngle, 2},
    {"layer_sequence_xscale", &F_LayerSequenceXScale, 2},
    {"layer_sequence_yscale", &F_LayerSequenceYScale, 2},
    {"layer_sequence_headpos", &F_LayerSequenceHeadpos, 2},
    {"layer_sequence_headdir", &F_LayerSequenceHeaddir, 2},
    {"layer_sequence_pause", &F_LayerSequencePause, 1},
    {"layer_sequence_play", &F_LayerSequencePlay, 1},
    {"layer_sequence_speedscale", &F_LayerSequenceSpeedscale, 2},
    {"layer_sequence_get_x", &F_LayerSequenceGetX, 1},
    {"layer_sequence_get_y", &F_LayerSequenceGetY, 1},
    {"layer_sequence_get_angle", &F_LayerSequenceGetAngle, 1},
    {"layer_sequence_get_xscale", &F_LayerSequenceGetXScale, 1},
    {"layer_sequence_get_yscale", &F_LayerSequenceGetYScale, 1},
    {"layer_sequence_get_headpos", &F_LayerSequenceGetHeadpos, 1},
    {"layer_sequence_get_headdir", &F_LayerSequenceGetHeaddir, 1},
    {"layer_sequence_get_sequence", &F_LayerSequenceGetSequence, 1},
    {"layer_sequence_get_instance", &F_LayerSequenceGetInstance, 1},
    {"layer_sequence_is_paused", &F_LayerSequenceIsPaused, 1},
    {"layer_sequence_is_finished", &F_LayerSequenceIsFinished, 1},
    {"layer_sequence_get_speedscale", &F_LayerSequenceGetSpeedscale, 1},
    {"layer_sequence_get_length", &F_LayerSequenceGetLength, 1},
    {"sequence_instance_exists", &F_SequenceInstanceExists, 1},
};

#undef QP_NOT_BUILT

}  // namespace

// The loop runs front to back, so the rows take their indexes in table order. Where this call
// stands among the other groups' registrations matters just as much, since their entries count in
// the same numbering.
void Layer_RegisterFunctions() {
    for (const BuiltinListEntry& entry : kLayerBuiltins) {
        Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
    }
}
