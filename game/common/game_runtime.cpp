#include "game/common/game_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/instance_targets.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "game/common/game_text.h"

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

// Each table has a direct-mapped front of slots, a literal's address choosing its slot, so that the
// many lookups of a frame are one load and one compare; a miss (the first use, or two literals
// sharing a slot) goes to the map and refills the slot.
struct NameTable {
    struct Slot {
        const char* name = nullptr;
        int32_t id = -1;
    };
    static constexpr int kSlotBits = 11;
    Slot slots[size_t(1) << kSlotBits];
    std::unordered_map<const char*, int32_t> map;

    template <int32_t (*Resolve)(const char*)>
    int32_t Find(const char* name) {
        const uint64_t hash = uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull;
        Slot& slot = slots[hash >> (64 - kSlotBits)];
        if (slot.name == name) return slot.id;
        auto found = map.find(name);
        const int32_t id = found != map.end() ? found->second : map.emplace(name, Resolve(name)).first->second;
        slot = {name, id};
        return id;
    }
    void Clear() {
        for (Slot& slot : slots) slot = Slot();
        map.clear();
    }
};

struct NameIds {
    NameTable variables;
    NameTable functions;
};
NameIds& Ids() {
    static NameIds ids;
    return ids;
}

int32_t VariableId(const char* name) { return Ids().variables.Find<&Variable_SlotIdForName>(name); }

int32_t FunctionId(const char* name) { return Ids().functions.Find<&CodeTable_FindFunctionId>(name); }

}  // namespace

void ForgetNameIds() {
    Ids().variables.Clear();
    Ids().functions.Clear();
}

// ---- variables ----

namespace {

// The own slot of a named variable that a read may copy as it stands (see Variable_PlainOwnSlot):
// the common read of a game's variables, a number or a flag, takes no copy, count or holder record.
const RValue* PlainSlot(QPObjectBase* object, int32_t id) {
    return object != nullptr && id >= VARIABLE_SLOT_ID_BASE ? Variable_PlainOwnSlot(object, id) : nullptr;
}

// A plain slot's number as Value::Real reads it, when it holds a real; false for other kinds.
bool RealOf(const RValue* slot, double* real) {
    if (slot == nullptr || RValue_Kind(*slot) != VALUE_REAL) return false;
    *real = slot->real;
    return true;
}

}  // namespace

// Built-in variables (ids below the named-variable base) go through the engine's getters and
// setters with the instance as self; the game-wide ones (`score`, `lives`, `room`) ignore it.
Value Get(CInstance* instance, const char* name) {
    RValue out;
    const int32_t id = VariableId(name);
    if (const RValue* slot = PlainSlot(instance, id)) {
        RValue_InitCopy(out, *slot);
        return Value::Adopt(out);
    }
    bool read = false;
    if (id >= 0 && id < VARIABLE_SLOT_ID_BASE) {
        read = BuiltinVar_Get(instance, id, ARRAY_INDEX_NONE, &out);
    } else if (instance != nullptr) {
        read = Variable_GetFromObject(instance, id, ARRAY_INDEX_NONE, &out, false, false);
    }
    if (!read) RValue_InitUndefined(out);
    return Value::Adopt(out);
}
double GetReal(CInstance* instance, const char* name) {
    double real;
    if (RealOf(PlainSlot(instance, VariableId(name)), &real)) return real;
    return Get(instance, name).Real();
}
bool GetBool(CInstance* instance, const char* name) {
    if (const RValue* slot = PlainSlot(instance, VariableId(name))) return RValue_GetBool(*slot);
    return Get(instance, name).Bool();
}

void Set(CInstance* instance, const char* name, const Value& value) {
    const int32_t id = VariableId(name);
    if (instance != nullptr && id >= VARIABLE_SLOT_ID_BASE && Variable_StorePlainOwn(instance, id, value.Raw()))
        return;
    const bool builtin = id >= 0 && id < VARIABLE_SLOT_ID_BASE;
    if (instance == nullptr && !builtin) return;
    RValue copy;
    RValue_InitCopy(copy, value.Raw());
    if (builtin) {
        BuiltinVar_Set(instance, id, ARRAY_INDEX_NONE, &copy);
    } else {
        Variable_SetOnObject(instance, id, ARRAY_INDEX_NONE, &copy);
    }
    RValue_Release(copy);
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
    RValue copy;
    RValue_InitCopy(copy, value.Raw());
    Variable_SetOnObject(instance, VariableId(name), index, &copy);
    RValue_Release(copy);
}

Value GetGlobal(const char* name) {
    RValue out;
    QPObjectBase* global = Global_Object();
    const int32_t id = VariableId(name);
    if (const RValue* slot = PlainSlot(global, id)) {
        RValue_InitCopy(out, *slot);
        return Value::Adopt(out);
    }
    if (global == nullptr || !Variable_GetFromObject(global, id, ARRAY_INDEX_NONE, &out, false, false)) {
        RValue_InitUndefined(out);
    }
    return Value::Adopt(out);
}
double GlobalReal(const char* name) {
    double real;
    if (RealOf(PlainSlot(Global_Object(), VariableId(name)), &real)) return real;
    return GetGlobal(name).Real();
}
bool GlobalBool(const char* name) {
    if (const RValue* slot = PlainSlot(Global_Object(), VariableId(name))) return RValue_GetBool(*slot);
    return GetGlobal(name).Bool();
}

void SetGlobal(const char* name, const Value& value) {
    QPObjectBase* global = Global_Object();
    if (global == nullptr) return;
    const int32_t id = VariableId(name);
    if (id >= VARIABLE_SLOT_ID_BASE && Variable_StorePlainOwn(global, id, value.Raw())) return;
    RValue copy;
    RValue_InitCopy(copy, value.Raw());
    Variable_SetOnObject(global, id, ARRAY_INDEX_NONE, &copy);
    RValue_Release(copy);
}

Value GetOn(const Value& target, const char* name) {
    RValue out;
    RValue_InitUndefined(out);
    if (!Variable_GetFromTargetValueOrReport(target.Raw(), VariableId(name), ARRAY_INDEX_NONE, &out))
        RValue_InitUndefined(out);
    return Value::Adopt(out);
}

void SetOn(const Value& target, const char* name, const Value& value) {
    RValue copy;
    RValue_InitCopy(copy, value.Raw());
    Variable_SetOnTargetValue(target.Raw(), VariableId(name), ARRAY_INDEX_NONE, &copy);
    RValue_Release(copy);
}

// ---- functions ----

namespace {

// Our copies of the arguments go back after the call; most are numbers, which hold nothing.
void ReleaseArguments(RValue* values, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (RValue_NeedsRelease(values[k])) RValue_Release(values[k]);
    }
}

}  // namespace

// A built-in called with up to this many arguments takes the short path below.
constexpr size_t kInlineArguments = 16;

Value Call(CInstance* self, const char* function, std::initializer_list<Value> args) {
    const int32_t id = FunctionId(function);
    const size_t count = args.size();
    const int32_t argc = static_cast<int32_t>(count);
    // A built-in (the common call): its routine read from the table on every call (a routine may be
    // swapped for another form between calls), our counted copies of the arguments side by side on
    // the stack, lent to it as one array, and the built-in's name current while it runs.
    BuiltinFn builtin = nullptr;
    if (id >= 0 && id < 100000 && count <= kInlineArguments) Builtin_GetInfo(id, nullptr, &builtin, nullptr);
    if (builtin != nullptr) {
        RValue values[kInlineArguments];
        size_t i = 0;
        for (const Value& arg : args) RValue_InitCopy(values[i++], arg.Raw());
        RValue result;
        RValue_InitUndefined(result);
        {
            struct RestoreName {
                const char* saved;
                ~RestoreName() { Builtin_SetCurrentName(saved); }
            } restore{Builtin_SetCurrentName(function)};
            builtin(result, self, self, argc, values);
        }
        ReleaseArguments(values, count);
        return Value::Adopt(result);
    }
    // Everything else through the engine's calls: counted copies side by side, lent to the callee as
    // one array (it may keep references of its own; ours go back after the call).
    std::vector<RValue> values(count);
    std::vector<RValue*> pointers(count);
    size_t i = 0;
    for (const Value& arg : args) {
        RValue_InitCopy(values[i], arg.Raw());
        pointers[i] = &values[i];
        ++i;
    }
    RValue result;
    RValue_InitUndefined(result);
    if (id >= 500000) {
        Extension_CallFunction(self, self, result, argc, id, pointers.data());
    } else if (id >= 0 && id < 100000) {
        Builtin_CallByIndex(self, self, result, argc, id, pointers.data());
    } else if (std::strncmp(function, "steam_", 6) != 0) {
        ReleaseArguments(values.data(), count);
        Error_Raise("%s() - the game calls a function that is not registered", function);
        return Value();
    }
    ReleaseArguments(values.data(), count);
    return Value::Adopt(result);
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
    return InstanceOf(Call(self, "instance_find", {objectIndex, 0}));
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
