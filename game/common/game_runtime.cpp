#include "game/common/game_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_direct.h"
#include "core/runtime/builtin_globals.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/instance_targets.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_plain_slots.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "game/common/game_text.h"
#include "objects/instance_iterator.h"
#include "objects/instance_lifecycle.h"
#include "rooms/room_variables.h"
#include "runner/variable_builtin.h"

namespace game {

// ---- values ----

Value::Value(const GameText& text) { RValue_InitCopy(m_value, text.Raw()); }
Value::Value(const std::string& text) { RValue_FromText(m_value, text.c_str()); }
Value::Value(const char* text) { RValue_FromText(m_value, text); }

Value& Value::operator=(const Value& other) {
    if (this != &other) RValue_Assign(m_value, other.m_value);
    return *this;
}
Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        RValue_Release(m_value);
        m_value = other.m_value;
        RValue_InitUndefined(other.m_value);
    }
    return *this;
}
Value Value::Adopt(RValue& owned) {
    Value v;
    v.m_value = owned;
    RValue_InitUndefined(owned);
    return v;
}
double Value::Real() const {
    const uint32_t kind = Kind();
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET || kind == VALUE_NULL) return 0;
    return RValue_AsReal(m_value);
}
bool Value::Bool() const { return RValue_GetBool(m_value); }
std::string Value::Text() const { return IsString() ? RValue_TextOrEmpty(m_value) : std::string(); }
bool Value::IsUndefined() const {
    const uint32_t kind = Kind();
    return kind == VALUE_UNDEFINED || kind == VALUE_UNSET;
}
bool Value::IsString() const { return Kind() == VALUE_STRING; }

bool Equal(double a, double b) { return std::fabs(a - b) <= RValue_ComparisonEpsilon(); }

// ---- name ids, kept per loaded game by the literal's address ----

namespace {

// Each table is an open-addressed array of slots keyed by the literal's address, kept under a quarter
// full so that a lookup is one or two compares and a name, once seen, stays (no eviction: a frame's
// lookups of a few hundred names never go back to the engine's name tables). A slot also keeps where
// the variable was last found in an object's property map (see Variable_PlainOwnSlot) and, for a
// built-in variable, its entry in the engine's table (whose getter and setter are read at each use).
// The tables are plain zero-initialised records: no guard on the hot path.
struct NameSlot {
    const char* name;
    int32_t id;
    int32_t hint;
    const BuiltinVariableEntry* builtin;  // null for everything but a registered built-in variable
};

bool IsBuiltinVariable(int32_t id) { return id >= 0 && id < VARIABLE_SLOT_ID_BASE; }

struct NameTable {
    NameSlot* slots;
    uint32_t mask;  // capacity - 1
    uint32_t count;

    static uint32_t Home(const char* name, uint32_t mask) {
        return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    }

    // Variables: the table of variable names, whose built-ins keep their engine entry.
    template <int32_t (*Resolve)(const char*), bool Variables>
    NameSlot* Find(const char* name) {
        if (slots != nullptr) {
            for (uint32_t at = Home(name, mask);; at = (at + 1) & mask) {
                NameSlot& slot = slots[at];
                if (slot.name == name) return &slot;
                if (slot.name == nullptr) break;
            }
        }
        return Resolved<Resolve, Variables>(name);
    }

    // A name's first lookup, kept out of the callers' own code.
    template <int32_t (*Resolve)(const char*), bool Variables>
    [[gnu::noinline]] NameSlot* Resolved(const char* name) {
        const int32_t id = Resolve(name);
        return Add(name, id, Variables && IsBuiltinVariable(id) ? BuiltinVar_Entry(id) : nullptr);
    }

    NameSlot* Add(const char* name, int32_t id, const BuiltinVariableEntry* builtin) {
        if (slots == nullptr || (count + 1) * 4 > mask + 1) Grow();
        uint32_t at = Home(name, mask);
        while (slots[at].name != nullptr) at = (at + 1) & mask;
        slots[at] = {name, id, -1, builtin};
        ++count;
        return &slots[at];
    }

    void Grow() {
        const uint32_t capacity = slots == nullptr ? 4096 : (mask + 1) * 2;
        NameSlot* old = slots;
        const uint32_t oldCapacity = slots == nullptr ? 0 : mask + 1;
        slots = new NameSlot[capacity]();
        mask = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].name == nullptr) continue;
            uint32_t at = Home(old[i].name, mask);
            while (slots[at].name != nullptr) at = (at + 1) & mask;
            slots[at] = old[i];
        }
        delete[] old;
    }

    void Clear() {
        if (slots != nullptr) std::fill(slots, slots + mask + 1, NameSlot{nullptr, -1, -1, nullptr});
        count = 0;
    }
};

NameTable g_variables;
NameTable g_functions;

NameSlot* VariableSlot(const char* name) { return g_variables.Find<&Variable_SlotIdForName, true>(name); }
int32_t VariableId(const char* name) { return VariableSlot(name)->id; }

int32_t FunctionId(const char* name) { return g_functions.Find<&CodeTable_FindFunctionId, false>(name)->id; }

}  // namespace

void ForgetNameIds() {
    g_variables.Clear();
    g_functions.Clear();
    detail::g_pause = {-1, -1};
}

// ---- variables ----

namespace {

// The own slot of a named variable that a read may copy as it stands (see Variable_PlainOwnSlot):
// the common read of a game's variables, a number or a flag, takes no copy, count or holder record.
const RValue* PlainSlot(QPObjectBase* object, NameSlot* name) {
    return object != nullptr && name->id >= VARIABLE_SLOT_ID_BASE
               ? Variable_PlainOwnSlotNamed(object, name->id, &name->hint)
               : nullptr;
}

// A value's truth as Value::Bool reads it, numbers and flags without the call.
bool Truth(const RValue& value) {
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return value.real > 0.5;
    return RValue_GetBool(value);
}

// Reads an instance's variable that has no plain own slot into `out` (undefined beforehand): built-in
// variables (ids below the named-variable base) through the engine's getters with the instance as
// self (the game-wide ones, `score`, `lives`, `room`, ignore it), the getter taken straight from the
// entry the name keeps; anything else by the engine's full read. Undefined when nothing was read.
void ReadVariable(CInstance* instance, const NameSlot* name, RValue& out) {
    bool read = false;
    if (name->builtin != nullptr) {
        read = BuiltinVar_GetWith(*name->builtin, instance, ARRAY_INDEX_NONE, &out);
    } else if (IsBuiltinVariable(name->id)) {
        read = BuiltinVar_Get(instance, name->id, ARRAY_INDEX_NONE, &out);
    } else if (instance != nullptr) {
        read = Variable_GetFromObject(instance, name->id, ARRAY_INDEX_NONE, &out, false, false);
    }
    if (!read) RValue_InitUndefined(out);
}

// The same for a global variable, all of them by the full read.
void ReadGlobal(QPObjectBase* global, int32_t id, RValue& out) {
    if (global == nullptr || !Variable_GetFromObject(global, id, ARRAY_INDEX_NONE, &out, false, false))
        RValue_InitUndefined(out);
}

// A plain slot's number as Value::Real reads it (a flag's number too).
[[gnu::noinline]] double RealOfOtherPlain(const RValue& slot) {
    Value copy;
    RValue_InitCopy(copy.Raw(), slot);
    return copy.Real();
}
double RealOfPlain(const RValue& slot) {
    return RValue_Kind(slot) == VALUE_REAL ? slot.real : RealOfOtherPlain(slot);
}

// The reads of variables without a plain own slot (built-ins, arrays, strings, missing ones), kept out
// of the plain reads' own code, which then needs no frame of its own.
[[gnu::noinline]] Value ReadValue(CInstance* instance, const NameSlot* slot) {
    Value value;
    ReadVariable(instance, slot, value.Raw());
    return value;
}
[[gnu::noinline]] double ReadReal(CInstance* instance, const NameSlot* slot) {
    Value value;
    ReadVariable(instance, slot, value.Raw());
    return value.Kind() == VALUE_REAL ? value.Raw().real : value.Real();
}
[[gnu::noinline]] bool ReadBool(CInstance* instance, const NameSlot* slot) {
    Value value;
    ReadVariable(instance, slot, value.Raw());
    return Truth(value.Raw());
}
[[gnu::noinline]] Value ReadGlobalValue(QPObjectBase* global, int32_t id) {
    Value value;
    ReadGlobal(global, id, value.Raw());
    return value;
}
[[gnu::noinline]] double ReadGlobalReal(QPObjectBase* global, int32_t id) {
    Value value;
    ReadGlobal(global, id, value.Raw());
    return value.Real();
}
[[gnu::noinline]] bool ReadGlobalBool(QPObjectBase* global, int32_t id) {
    Value value;
    ReadGlobal(global, id, value.Raw());
    return value.Bool();
}

Value CopyOfPlain(const RValue& plain) {
    Value value;
    RValue_InitCopy(value.Raw(), plain);
    return value;
}

// The writes that are not a number or a flag over a plain own slot: built-in variables through their
// setters, everything else through the engine's full write.
[[gnu::noinline]] void Store(CInstance* instance, const NameSlot* slot, const Value& value) {
    const int32_t id = slot->id;
    const bool builtin = IsBuiltinVariable(id);
    if (instance == nullptr && !builtin) return;
    // The setters take a value of their own to read; it goes back even when a setter raises.
    Value copy(value);
    if (slot->builtin != nullptr) {
        BuiltinVar_SetWith(*slot->builtin, instance, ARRAY_INDEX_NONE, &copy.Raw());
    } else if (builtin) {
        BuiltinVar_Set(instance, id, ARRAY_INDEX_NONE, &copy.Raw());
    } else {
        Variable_SetOnObject(instance, id, ARRAY_INDEX_NONE, &copy.Raw());
    }
}

}  // namespace

Value Get(CInstance* instance, const char* name) {
    NameSlot* slot = VariableSlot(name);
    if (const RValue* plain = PlainSlot(instance, slot)) return CopyOfPlain(*plain);
    return ReadValue(instance, slot);
}
double GetReal(CInstance* instance, const char* name) {
    NameSlot* slot = VariableSlot(name);
    if (const RValue* plain = PlainSlot(instance, slot)) return RealOfPlain(*plain);
    return ReadReal(instance, slot);
}
bool GetBool(CInstance* instance, const char* name) {
    NameSlot* slot = VariableSlot(name);
    if (const RValue* plain = PlainSlot(instance, slot)) return Truth(*plain);
    return ReadBool(instance, slot);
}

void Set(CInstance* instance, const char* name, const Value& value) {
    NameSlot* slot = VariableSlot(name);
    if (instance != nullptr && slot->id >= VARIABLE_SLOT_ID_BASE &&
        Variable_StorePlainOwnNamed(instance, slot->id, value.Raw(), &slot->hint))
        return;
    Store(instance, slot, value);
}

void AddToScore(double points) {
    BuiltinGameGlobals& globals = BuiltinVars_Globals();
    globals.score = BuiltinVar_Round(static_cast<double>(globals.score) + points);
}

double RoomHeight() {
    double number = -1.0;
    if (!RoomVariables().GetRoomField(RoomField::Height, &number)) number = -1.0;
    return number;
}

Value GetElement(CInstance* instance, const char* name, int32_t index) {
    RValue out;
    const int32_t id = VariableId(name);
    bool read = false;
    if (id >= 0 && id < VARIABLE_SLOT_ID_BASE) {
        read = BuiltinVar_Get(instance, id, index, &out);
    } else if (instance != nullptr) {
        read = Variable_GetFromObject(instance, id, index, &out, false, false);
    }
    if (!read) RValue_InitUndefined(out);
    return Value::Adopt(out);
}

bool Same(const Value& a, const Value& b) { return RValue_Equals(a.Raw(), b.Raw()); }

void SetElement(CInstance* instance, const char* name, int32_t index, const Value& value) {
    if (instance == nullptr) return;
    Value copy(value);
    Variable_SetOnObject(instance, VariableId(name), index, &copy.Raw());
}

Value GetGlobal(const char* name) {
    QPObjectBase* global = Global_ObjectInline();
    NameSlot* slot = VariableSlot(name);
    if (const RValue* plain = PlainSlot(global, slot)) return CopyOfPlain(*plain);
    return ReadGlobalValue(global, slot->id);
}
double GlobalReal(const char* name) {
    QPObjectBase* global = Global_ObjectInline();
    NameSlot* slot = VariableSlot(name);
    if (const RValue* plain = PlainSlot(global, slot)) return RealOfPlain(*plain);
    return ReadGlobalReal(global, slot->id);
}
bool GlobalBool(const char* name) {
    QPObjectBase* global = Global_ObjectInline();
    NameSlot* slot = VariableSlot(name);
    if (const RValue* plain = PlainSlot(global, slot)) return Truth(*plain);
    return ReadGlobalBool(global, slot->id);
}

namespace detail {
PauseFlag g_pause{-1, -1};

// The reads the inline one leaves: the first of a loaded game (which learns the id), a missed hint,
// values of other kinds, a missing variable or global object. The same answers as GlobalBool's.
bool GamePausedSlow() {
    QPObjectBase* global = Global_ObjectInline();
    NameSlot* slot = VariableSlot("pause");
    g_pause.id = slot->id;
    if (global != nullptr && g_pause.id >= VARIABLE_SLOT_ID_BASE) {
        if (const RValue* plain = Variable_PlainOwnSlotNamed(global, g_pause.id, &g_pause.hint)) return Truth(*plain);
    }
    return ReadGlobalBool(global, g_pause.id);
}
}  // namespace detail

void SetGlobal(const char* name, const Value& value) {
    QPObjectBase* global = Global_ObjectInline();
    if (global == nullptr) return;
    NameSlot* slot = VariableSlot(name);
    const int32_t id = slot->id;
    if (id >= VARIABLE_SLOT_ID_BASE && Variable_StorePlainOwnNamed(global, id, value.Raw(), &slot->hint)) return;
    Value copy(value);
    Variable_SetOnObject(global, id, ARRAY_INDEX_NONE, &copy.Raw());
}

Value GetOn(const Value& target, const char* name) {
    RValue out;
    RValue_InitUndefined(out);
    if (!Variable_GetFromTargetValueOrReport(target.Raw(), VariableId(name), ARRAY_INDEX_NONE, &out))
        RValue_InitUndefined(out);
    return Value::Adopt(out);
}

void SetOn(const Value& target, const char* name, const Value& value) {
    // A missing target raises: the copy goes back then too.
    Value copy(value);
    Variable_SetOnTargetValue(target.Raw(), VariableId(name), ARRAY_INDEX_NONE, &copy.Raw());
}

// ---- functions ----

namespace {

// A call's own counted copies of its arguments go back when the call ends, whether the callee returns
// or raises: a built-in or extension that throws must not leave the strings and arrays it was passed
// with one reference too many. Most are numbers, which hold nothing to release.
struct ReleaseArguments {
    RValue* values;
    size_t count;
    ~ReleaseArguments() {
        for (size_t k = 0; k < count; ++k) {
            if (RValue_NeedsRelease(values[k])) RValue_Release(values[k]);
        }
    }
};

}  // namespace

// A built-in called with up to this many arguments takes the short path below.
constexpr size_t kInlineArguments = 16;

namespace {

// Sets the built-in's name current while it runs and puts the previous one back after, also when it
// raises.
struct CurrentBuiltinName {
    const char* saved;
    explicit CurrentBuiltinName(const char* name) : saved(Builtin_SwapCurrentName(name)) {}
    ~CurrentBuiltinName() { Builtin_SwapCurrentName(saved); }
    CurrentBuiltinName(const CurrentBuiltinName&) = delete;
    CurrentBuiltinName& operator=(const CurrentBuiltinName&) = delete;
};

// A built-in's call with an argument that holds something (a string, an array, an owned pointer):
// every copy is made as RValue_InitCopy does and given back after, whether the built-in returns or
// raises.
[[gnu::noinline]] Value CallCounted(BuiltinFn builtin, CInstance* self, const char* function, RValue* values,
                                    size_t count) {
    for (size_t k = 0; k < count; ++k) RValue_InitCopy(values[k], values[k]);
    const ReleaseArguments release{values, count};
    Value result;  // undefined until the built-in stores; released if it raises
    const CurrentBuiltinName name(function);
    builtin(result.Raw(), self, self, static_cast<int32_t>(count), values);
    return result;
}

// Everything but a built-in of up to kInlineArguments arguments, through the engine's calls, which
// take an array of pointers to the values (the callee may keep references of its own; ours go back
// after the call).
[[gnu::noinline]] Value CallOther(CInstance* self, const char* function, int32_t id,
                                  std::initializer_list<Value> args) {
    if (id < FUNCTION_ID_EXTENSION_BASE && !(id >= 0 && id < FUNCTION_ID_SCRIPT_BASE)) {
        if (std::strncmp(function, "steam_", 6) != 0)
            Error_Raise("%s() - the game calls a function that is not registered", function);
        return Value();
    }
    const size_t count = args.size();
    std::vector<RValue> values(count);
    std::vector<RValue*> pointers(count);
    size_t i = 0;
    for (const Value& arg : args) {
        RValue_InitCopy(values[i], arg.Raw());
        pointers[i] = &values[i];
        ++i;
    }
    const ReleaseArguments release{values.data(), count};
    Value result;
    const int32_t argc = static_cast<int32_t>(count);
    if (id >= FUNCTION_ID_EXTENSION_BASE) {
        Extension_CallFunction(self, self, result.Raw(), argc, id, pointers.data());
    } else {
        Builtin_CallByIndex(self, self, result.Raw(), argc, id, pointers.data());
    }
    return result;
}

}  // namespace

Value Call(CInstance* self, const char* function, std::initializer_list<Value> args) {
    const int32_t id = FunctionId(function);
    const size_t count = args.size();
    // A built-in (the common call): its routine read from the table on every call (a routine may be
    // swapped for another form between calls), the arguments side by side on the stack, lent to it as
    // one array, and the built-in's name current while it runs.
    const BuiltinFn builtin =
        id < FUNCTION_ID_SCRIPT_BASE && count <= kInlineArguments ? Builtin_FunctionAt(id) : nullptr;
    if (builtin == nullptr) return CallOther(self, function, id, args);
    // Numbers and flags (the arguments of nearly every call) hold nothing to count or release: a call
    // with only those lends bit copies and has nothing to give back.
    RValue values[kInlineArguments];
    size_t i = 0;
    bool numbers = true;
    for (const Value& arg : args) {
        const RValue& raw = arg.Raw();
        const uint32_t kind = RValue_Kind(raw);
        numbers &= (kind == VALUE_REAL) | (kind == VALUE_BOOL);
        values[i].bits = raw.bits;
        values[i].flags = raw.flags;
        values[i].kind = raw.kind;
        ++i;
    }
    if (!numbers) return CallCounted(builtin, self, function, values, count);
    Value result;  // undefined until the built-in stores; released if it raises
    const CurrentBuiltinName name(function);
    builtin(result.Raw(), self, self, static_cast<int32_t>(count), values);
    return result;
}

double CallReal(CInstance* self, const char* function, std::initializer_list<Value> args) {
    return Call(self, function, args).Real();
}
bool CallBool(CInstance* self, const char* function, std::initializer_list<Value> args) {
    return Call(self, function, args).Bool();
}

// ---- instances ----

CInstance* InstanceOf(const Value& id) {
    const uint32_t kind = id.Kind();
    if (kind != VALUE_REAL && kind != VALUE_REF && kind != VALUE_INT32 && kind != VALUE_INT64) return nullptr;
    const double real = kind == VALUE_REF ? static_cast<double>(id.Raw().i32) : RValue_GetReal(id.Raw());
    if (real < 100000) return nullptr;
    return Instance_FindById(static_cast<int32_t>(real));
}

CInstance* FirstOf(CInstance* self, int32_t objectIndex) {
    // instance_find(object, 0) without the call by name (most enemies ask for the player every step):
    // the built-in's own walk over the target, self as self and other, the first alive instance met.
    InstanceIterator it;
    it.Begin(objectIndex, self, self, false);
    for (; it.Current() != nullptr; it.Next()) {
        QPObjectBase* current = it.Current();
        if (current->objectKind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = static_cast<CInstance*>(current);
        if (instance->IsAlive()) return instance;
    }
    return nullptr;
}

void With(int32_t objectIndex, const std::function<void(CInstance*)>& body) {
    // The instances are collected first: the body may create or destroy instances of the object.
    std::vector<int32_t> ids;
    InstanceTargets().ForEachObjectInstance(
        objectIndex,
        [](CInstance* instance, void* user) {
            static_cast<std::vector<int32_t>*>(user)->push_back(instance->id);
            return true;
        },
        &ids);
    for (int32_t id : ids) {
        CInstance* instance = Instance_FindById(id);
        if (instance != nullptr) body(instance);
    }
}

Value IdOf(CInstance* instance) { return Get(instance, "id"); }

CInstance* CreateOnLayer(double x, double y, const GameText& layer, int32_t objectIndex) {
    // As the built-in reads its arguments: the position as single-precision numbers, the layer by
    // its name.
    const CurrentBuiltinName name("instance_create_layer");
    return Instance_CreateLayerByName(objectIndex, static_cast<float>(x), static_cast<float>(y), layer.Text(),
                                      nullptr, nullptr);
}

void DestroyInstance(CInstance* self, CInstance* target) {
    // As a call by name runs the built-in: self as both self and other, the Destroy event run.
    const CurrentBuiltinName name("instance_destroy");
    Instance_DestroyTargets(self, self, target->id, true, false);
}

void DestroySelf(CInstance* self) {
    // instance_destroy() with no argument: the target -1 (self), self as both self and other.
    const CurrentBuiltinName name("instance_destroy");
    Instance_DestroyTargets(self, self, TARGET_SELF, true, false);
}

Value CreatedRef(CInstance* made) {
    // The built-in's failure id for instance_create_layer.
    constexpr int32_t kNoInstanceLayer = -4;
    Value ref;
    RValue_FromRef(ref.Raw(), made != nullptr ? made->id : kNoInstanceLayer);
    return ref;
}

// ---- the code table ----

namespace {
std::vector<CodeTableEntry>& Registered() {
    static std::vector<CodeTableEntry> entries;
    return entries;
}
}  // namespace

CodeRegistrar::CodeRegistrar(const char* name, CompiledEventFn event) {
    Registered().push_back(CodeTable_EventEntry(name, event));
}
CodeRegistrar::CodeRegistrar(const char* name, CompiledScriptFn script) {
    Registered().push_back(CodeTable_ScriptEntry(name, script, nullptr));
}

CodeTableEntry* CodeTable(int32_t* count) {
    static std::vector<CodeTableEntry> sorted;
    if (sorted.size() != Registered().size()) {
        sorted = Registered();
        std::sort(sorted.begin(), sorted.end(),
                  [](const CodeTableEntry& a, const CodeTableEntry& b) { return std::strcmp(a.name, b.name) < 0; });
    }
    *count = static_cast<int32_t>(sorted.size());
    return sorted.data();
}

Value Argument(int argc, RValue** args, int i) {
    if (i >= argc || args == nullptr || args[i] == nullptr) return Value();
    Value v;
    RValue_InitCopy(v.Raw(), *args[i]);
    return v;
}

RValue& Return(RValue& result, const Value& value) {
    RValue_Assign(result, value.Raw());
    return result;
}

}  // namespace game
