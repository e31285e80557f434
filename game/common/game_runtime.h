// How the game's compiled events and scripts talk to the engine.
//
// Every object event and every script of the game is one C++ function entered in the code table under
// its compiled name ("cvx_Object_<object>_<Event>_<n>", "cvx_Script_<script>",
// "cvx_GlobalScript_<script>"). The data file binds object events to those names; GAME_EVENT and
// GAME_SCRIPT below define a function and enter it in the table in one go.
//
// Inside a function the game reaches the engine only through this header:
// - values: `Value` owns one script value (a real, bool, string, array, instance reference...);
// - variables by name: Get/Set on an instance (built-in variables such as "x" or "image_speed" go
//   through the engine's getters and setters), GetGlobal/SetGlobal on the global object, and
//   GetOn/SetOn on a target value (an instance id or an object index, as `other.x` reads);
// - built-ins and extension functions by name: Call(self, "layer_x", {id, 0}).
// Names are turned into ids once per loaded game and kept by the address of the literal, so every
// name passed here must be a string literal (or other text that lives as long as the program).
// Texts the game passes to the engine are the string constants of game_text.h.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_plain_slots.h"

namespace game {

class GameText;

// Instance queries answer -4 when nothing is found.
constexpr double kNoone = -4;

// One script value, owned: copies take a reference, destruction releases it.
class Value {
public:
    Value() { RValue_InitUndefined(m_value); }
    Value(double real) { RValue_FromReal(m_value, real); }  // NOLINT: numbers convert silently
    Value(int real) { RValue_FromReal(m_value, real); }     // NOLINT
    Value(bool flag) { RValue_FromBool(m_value, flag ? 1 : 0); }  // NOLINT: the engine's boolean kind
    Value(const GameText& text);                              // NOLINT: a copy of the constant
    Value(const std::string& text);                           // NOLINT: a new string
    explicit Value(const char* text);                         // a new string (not a constant)
    Value(const Value& other) { RValue_InitCopy(m_value, other.m_value); }
    Value(Value&& other) noexcept : m_value(other.m_value) { RValue_InitUndefined(other.m_value); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    // Most values are numbers, with nothing to release: the call only for those that hold something.
    ~Value() {
        if (RValue_NeedsRelease(m_value)) RValue_Release(m_value);
    }

    // Takes over a value the caller owned (its reference moves in).
    static Value Adopt(RValue& owned);
    static Value Undefined() { return Value(); }

    double Real() const;              // the engine's conversion (undefined gives 0)
    bool Bool() const;                // the truth rule: a number above 0.5
    std::string Text() const;         // a string's text; "" for other kinds
    bool IsUndefined() const;
    bool IsString() const;
    uint32_t Kind() const { return RValue_Kind(m_value); }

    const RValue& Raw() const { return m_value; }
    RValue& Raw() { return m_value; }

private:
    RValue m_value;
};

// Comparisons with the script language's tolerance of 1e-05.
bool Equal(double a, double b);
inline bool Less(double a, double b) { return a < b && !Equal(a, b); }
inline bool Greater(double a, double b) { return a > b && !Equal(a, b); }
// The script language's lerp.
inline double Lerp(double a, double b, double t) { return a + (b - a) * t; }
inline bool LessEq(double a, double b) { return !Greater(a, b); }
inline bool GreaterEq(double a, double b) { return !Less(a, b); }

// ---- variables ----

Value Get(CInstance* instance, const char* name);
double GetReal(CInstance* instance, const char* name);
bool GetBool(CInstance* instance, const char* name);
void Set(CInstance* instance, const char* name, const Value& value);
// Element `index` of an array variable of the instance (built-in arrays such as "view_camera" too).
Value GetElement(CInstance* instance, const char* name, int32_t index);
// Element `index` of an array variable of the instance (made when missing).
void SetElement(CInstance* instance, const char* name, int32_t index, const Value& value);

// room_height as its getter answers it (the current room's height, -1 without one), without the read
// by name: shots and enemies compare their place with it every step.
double RoomHeight();

Value GetGlobal(const char* name);
double GlobalReal(const char* name);
bool GlobalBool(const char* name);
void SetGlobal(const char* name, const Value& value);

namespace detail {
// global.pause's id (-1 until the first read of a loaded game) and its position hint.
struct PauseFlag {
    int32_t id;
    int32_t hint;
};
extern PauseFlag g_pause;
bool GamePausedSlow();
}  // namespace detail

// GlobalBool("pause") answered inline: the pause flag most objects read every step, a number or a flag
// in the global's own slot read in place, without the name's lookup or a call.
inline bool GamePaused() {
    QPObjectBase* global = Global_ObjectInline();
    const int32_t id = detail::g_pause.id;
    if (global != nullptr && id >= VARIABLE_SLOT_ID_BASE) {
        const RValue* cell = variable_detail::HintedCell(global, id, &detail::g_pause.hint);
        if (cell != nullptr && variable_detail::IsNumberOrFlag(*cell)) return cell->real > 0.5;
    }
    return detail::GamePausedSlow();
}

// A target is an instance id (or reference) or an object index: reads take its first instance,
// writes reach every instance. A missing target raises the engine's error.
Value GetOn(const Value& target, const char* name);
void SetOn(const Value& target, const char* name, const Value& value);

// Script equality of two values (numbers within the tolerance, strings by text).
bool Same(const Value& a, const Value& b);

// score += points as the game-wide built-in's getter and setter do it (the sum rounded to a whole
// number), without its read and write by name: every kill scores.
void AddToScore(double points);

// ---- functions ----

// Calls a built-in or an extension function by name, as compiled code calls it. An extension
// function that is not loaded (the Steam extension without a Steam client) answers undefined; a
// missing built-in raises a script error naming it.
Value Call(CInstance* self, const char* function, std::initializer_list<Value> args = {});
double CallReal(CInstance* self, const char* function, std::initializer_list<Value> args = {});
bool CallBool(CInstance* self, const char* function, std::initializer_list<Value> args = {});

// ---- instances ----

// The instance an id or reference names, alive or not; null for anything else.
CInstance* InstanceOf(const Value& id);
// The first instance of the object, as instance_find(object, 0); null when none.
CInstance* FirstOf(CInstance* self, int32_t objectIndex);
// Runs the body for every instance of the object (a `with` over it), with that instance as self.
void With(int32_t objectIndex, const std::function<void(CInstance*)>& body);
// The instance's id as a value.
Value IdOf(CInstance* instance);
// instance_create_layer(x, y, layer, object) for a layer named by a constant, without the call by
// name: the built-in's own creation, with its conversions and its name current while the new
// instance's events run. The new instance, or null when none was made.
CInstance* CreateOnLayer(double x, double y, const GameText& layer, int32_t objectIndex);
// The reference instance_create_layer answers for what CreateOnLayer made (its failure id for null).
Value CreatedRef(CInstance* made);
// instance_destroy(target's id) called by `self` for an instance the game holds, without the call
// by name: the built-in's own destroy, its name current while the Destroy event runs.
void DestroyInstance(CInstance* self, CInstance* target);

// instance_destroy() called by `self` on itself, without the call by name: the built-in's own destroy
// of self, its name current while the Destroy event runs.
void DestroySelf(CInstance* self);

// ---- the code table ----

// Enters a function in the code table (at static initialisation).
struct CodeRegistrar {
    CodeRegistrar(const char* name, CompiledEventFn event);
    CodeRegistrar(const char* name, CompiledScriptFn script);
};
// The game's code table, sorted by name so every program that links the game gives every entry
// the same index; the variable count the module declares.
CodeTableEntry* CodeTable(int32_t* count);
// Forgets the ids of names (a new game is being loaded: variable, built-in and extension ids may
// differ).
void ForgetNameIds();

// A script's argument i, or undefined when the caller passed fewer.
Value Argument(int argc, RValue** args, int i);
// Stores a script's result.
RValue& Return(RValue& result, const Value& value);

}  // namespace game

// Defines an object event: GAME_EVENT(cvx_Object_obj_level_Create_0) { ... } with `self` and
// `other`; the body runs inside the stack-trace frame of its name.
#define GAME_EVENT(fn)                                                                    \
    static void fn##_body(CInstance* self, CInstance* other);                             \
    static void fn(CInstance* self, CInstance* other) {                                   \
        CompiledFrameScope frame(#fn, static_cast<QPObjectBase*>(self));                  \
        fn##_body(self, other);                                                           \
    }                                                                                     \
    static const game::CodeRegistrar fn##_registrar(#fn, static_cast<CompiledEventFn>(&fn)); \
    static void fn##_body([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other)

// Enters a script in the code table: GAME_SCRIPT(cvx_Script_<name>, cvx_GlobalScript_<name>, adapter),
// the script and its global body (which does nothing: the engine binds the script's name itself).
// `adapter` is a function (CInstance* self, int argc, RValue** args) -> game::Value that unpacks the
// arguments and calls the script's C++ form.
#define GAME_SCRIPT(script, global, adapter)                                                        \
    static RValue& script(QPObjectBase* self, QPObjectBase*, RValue& result, int argc, RValue** args) { \
        CompiledFrameScope frame(#script, self);                                                    \
        return game::Return(result, adapter(static_cast<CInstance*>(self), argc, args));            \
    }                                                                                               \
    static RValue& global(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) { return result; } \
    static const game::CodeRegistrar script##_registrar(#script, &script);                          \
    static const game::CodeRegistrar global##_registrar(#global, &global)
