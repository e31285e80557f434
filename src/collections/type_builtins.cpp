/*
 * Implements script built-ins that test value kinds, create and call methods, and create and query
 * weak references. Arguments arrive as a count and an array, and the answer goes into result;
 * several functions return early without writing it, so the value it came in with stands. Function
 * numbers tie the method part together: numbers below the built-in count name built-ins, others
 * are resolved to scripts, and a method can be turned back into its number. Script methods made
 * from a number without a context are cached by that number and handed out again.
 */
#include "collections/type_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collections/builtin_args.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/weak_ref.h"
#include "core/runtime/with_statement.h"

namespace {

constexpr int32_t kNoFunctionBit = 0x1000000;  // bit 24: the number names nothing
// Keeps bits 0 to 23 of a function number, the part that selects the function, and drops the flag
// bits above.
constexpr int32_t kLowBits = 0xFFFFFF;
// As the context of a new method this number means no binding, just like undefined.
constexpr int32_t kTargetUnbound = -16;
constexpr int kPrototypeWalkLimit = 100000;  // a prototype chain longer than this is taken as a loop

// Null until TypeBuiltins_SetObjectNameLookup installs it; while it is null, is_instanceof answers
// false for instances.
ObjectNameLookup g_objectName = nullptr;

// The cast relies on an instance starting with its QPObjectBase part; other functions here cast
// back the same way.
QPObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QPObjectBase*>(instance); }

bool HoldsObject(const RValue& value) { return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr; }

// HoldsObject runs first, so objectKind is not read through a null pointer.
bool HoldsMethod(const RValue& value) { return HoldsObject(value) && value.object->objectKind == OBJECT_KIND_METHOD; }

bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

void ReturnBool(RValue& result, bool value) { RValue_AssignBool(result, value ? 1 : 0); }

void ReturnObject(RValue& result, QPObjectBase* object) {
    RValue_Release(result);
    RValue_FromObject(result, object);
}

// The script a method runs: its bytecode script, or the script whose compiled function it is.
CScript* ScriptOfMethod(const CScriptRef* method) {
    // Null when the method has neither a script nor a known compiled function, as with a
    // built-in's method; F_Method relies on this to tell the two apart.
    if (method->script != nullptr) return method->script;
    return method->compiledFn != nullptr ? Script_FindByFunction(method->compiledFn) : nullptr;
}

// A script by the low bits of a function number: script index + 100000, else a code index.
CScript* ScriptOfNumber(int32_t low) {
    // With a base of 100000, 100007 selects the script at index 7, while 42 is looked up as a code
    // index.
    if (low >= SCRIPT_ID_BASE) return Script_ByIndex(low - SCRIPT_ID_BASE);
    return Script_FindByCodeIndex(low);
}

// A new method for a script: its name, its static struct (the function object of the script), the
// constructor mark of its record, bound to the context object when there is one.
void NewScriptMethod(RValue& out, CScript* script, QPObjectBase* bound) {
    RValue_Release(out);
    // A script with a compiled function gets its method from that function; only the other branch
    // fills in script, flag, statics and binding by hand.
    if (script->entry != nullptr && script->entry->script != nullptr) {
        Method_NewForFunction(out, script->entry->script, bound);
    } else {
        RValue_FromNewMethod(out);
        auto* method = static_cast<CScriptRef*>(out.object);
        method->script = script;
        if (script->IsConstructor()) method->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
        // The static struct is asked for by function number, which a script pointer does not give,
        // so the script's index is searched for. This costs one pass over the scripts per new
        // method.
        for (int32_t i = 0; i < Script_Count(); ++i)
            if (Script_ByIndex(i) == script) method->statics = Script_GetStaticStruct(SCRIPT_ID_BASE + i);
        // The collector has to be told of a reference stored into an object it manages, so the
        // barrier goes with the store, here and for the bound object below.
        if (method->statics != nullptr) GC_WriteBarrier(method, method->statics);
        if (bound != nullptr) {
            method->boundSelf.object = bound;
            method->boundSelf.flags = 0;
            method->boundSelf.kind = VALUE_OBJECT;
            GC_WriteBarrier(method, bound);
        }
    }
    // Both branches have left a method in out by now, so the name is set once for either.
    static_cast<CScriptRef*>(out.object)->name = script->name;
}

// The context of `method`: false after raising the missing-instance error.
bool ResolveContext(const RValue& context, CInstance* self, CInstance* other, QPObjectBase** bound) {
    *bound = nullptr;
    const uint32_t kind = RValue_Kind(context);
    if (kind == VALUE_UNDEFINED) return true;
    if (kind == VALUE_OBJECT) {
        *bound = context.object;
        // An object value holding null succeeds too and leaves the method unbound.
        return true;
    }
    const int32_t target = RValue_GetInt32(context);
    if (target == kTargetUnbound) return true;
    // Any other kind is read as a target number, resolved relative to the calling self and other.
    // The method is bound to the one object this returns.
    QPObjectBase* first = Instance_FirstOfTarget(target, AsObject(self), AsObject(other));
    if (first == nullptr) {
        Error_Raise("Unable to find instance for id %d", target);
        return false;
    }
    *bound = first;
    return true;
}

// The name is_instanceof compares: a method's script, a built-in's registered name, a script's name.
const char* FunctionName(const RValue& function) {
    if (HoldsMethod(function)) {
        CScript* script = ScriptOfMethod(static_cast<const CScriptRef*>(function.object));
        return script != nullptr ? script->name : nullptr;
    }
    if (!IsNumberKind(RValue_Kind(function))) return nullptr;
    const int32_t n = RValue_GetInt32(function);
    if (n == -1 || (n & kNoFunctionBit) != 0) return nullptr;
    // Built-ins are tried before scripts, so a number below their count is not read as a code
    // index.
    if (n >= 0 && n < Builtin_Count()) return Builtin_EntryAt(n).name;
    CScript* script = ScriptOfNumber(n);
    return script != nullptr ? script->name : nullptr;
}

// A missing name equals nothing, not even another missing name, so callers need no null checks
// before comparing.
bool Equal(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

}  // namespace

void TypeBuiltins_SetObjectNameLookup(ObjectNameLookup lookup) { g_objectName = lookup; }

int32_t Method_GetScriptIndex(const RValue& value) {
    if (!HoldsMethod(value)) return -1;
    const auto* method = static_cast<const CScriptRef*>(value.object);
    if (method->script != nullptr || method->compiledFn != nullptr) {
        // Runs from the last script down, so when several entries fit the highest index is
        // answered. A bytecode method is matched by its script, a compiled one by its function.
        for (int32_t i = Script_Count() - 1; i >= 0; --i) {
            const CScript* script = Script_ByIndex(i);
            if (script == nullptr) continue;
            if (method->script != nullptr ? script == method->script
                                          : script->entry != nullptr && script->entry->script == method->compiledFn)
                return SCRIPT_ID_BASE + i;
        }
        return -1;
    }
    // Built-ins that share one native function cannot be told apart here; the highest number among
    // them is answered.
    if (method->nativeFn != nullptr)
        for (int32_t i = Builtin_Count() - 1; i >= 0; --i)
            if (Builtin_EntryAt(i).function == method->nativeFn) return i;
    return -1;
}

// ---------------------------------------------------------------- kind tests

namespace {

// The plain kind tests compare the whole kind word: flags in its top bits make them false.
template <uint32_t Kind>
void F_IsKind(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // A missing argument is tested as undefined, so is_undefined without arguments is true and the
    // other kind tests are false.
    ReturnBool(result, Builtin_ArgOrUndefined(argc, args, 0).kind == Kind);
}

// Reads the argument as a double with script errors suppressed (a non-number reads as 0).
double QuietReal(int argc, RValue* args) {
    if (argc < 1) return 0.0;
    ErrorState& state = Error_State();
    const bool quiet = state.quietMode;
    // The flag is saved along with the mode, so an error during this read leaves no trace for an
    // outer quiet read.
    const bool seen = state.quietErrorFlag;
    state.quietMode = true;
    // Restoring in a destructor covers every way out of the function. The return value is computed
    // before it runs, so the read itself is still quiet.
    struct Restore {
        ErrorState& state;
        bool quiet;
        bool seen;
        ~Restore() {
            state.quietMode = quiet;
            state.quietErrorFlag = seen;
        }
    } restore{state, quiet, seen};
    return Arg_GetReal(args, 0);
}

}  // namespace

void F_IsBool(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_BOOL>(r, s, o, c, a); }
void F_IsReal(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_REAL>(r, s, o, c, a); }
void F_IsString(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_STRING>(r, s, o, c, a); }
void F_IsArray(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_ARRAY>(r, s, o, c, a); }
void F_IsUndefined(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) {
    F_IsKind<VALUE_UNDEFINED>(r, s, o, c, a);
}
void F_IsInt32(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_INT32>(r, s, o, c, a); }
void F_IsInt64(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_INT64>(r, s, o, c, a); }
void F_IsPtr(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_IsKind<VALUE_PTR>(r, s, o, c, a); }

void F_IsNumeric(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint32_t kind = RValue_Kind(Builtin_ArgOrUndefined(argc, args, 0));
    // References count as numeric here, though IsNumberKind leaves them out.
    ReturnBool(result, IsNumberKind(kind) || kind == VALUE_REF);
}

void F_IsStruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    // Any object that is not an instance passes, so methods and weak references count as structs
    // too.
    ReturnBool(result, value.kind == VALUE_OBJECT && value.object != nullptr &&
                           value.object->objectKind != OBJECT_KIND_INSTANCE);
}

void F_IsMethod(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    ReturnBool(result, value.kind == VALUE_OBJECT && HoldsMethod(value));
}

void F_IsCallable(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ReturnBool(result, RValue_IsCallable(Builtin_ArgOrUndefined(argc, args, 0)));
}

void F_IsNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ReturnBool(result, std::isnan(QuietReal(argc, args)));
}

void F_IsInfinity(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ReturnBool(result, std::isinf(QuietReal(argc, args)));
}

void F_TypeofBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    if (RValue_Kind(value) == VALUE_UNSET) {
        Error_Raise("typeof : argument is unset");
        return;
    }
    RValue_Release(result);
    RValue_FromConstText(result, RValue_KindName(value));
}

void F_InstanceofBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("too many arguments to instanceof");
        return;
    }
    // A value without an object leaves result as it was, as do object kinds the switch does not
    // list.
    if (!HoldsObject(args[0])) return;
    QPObjectBase* object = args[0].object;
    const char* text = nullptr;
    switch (object->objectKind) {
        case OBJECT_KIND_STRUCT: {
            // A struct's name comes from its prototype when it has one; its own class text is used
            // only without a prototype.
            text = object->prototype != nullptr ? object->prototype->classText : object->classText;
            if (text == nullptr) {
                text = object == Global_Object() ? "global" : "<unknown>";
                break;
            }
            constexpr char kPrefix[] = "cvx_Script_";
            // Subtracting 1 leaves the terminator out of the comparison, so this tests a prefix:
            // "cvx_Script_Vec" becomes "Vec". It has to come before the next test, which then also
            // recognises a struct name that stood behind the prefix.
            if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0) text += sizeof kPrefix - 1;
            constexpr char kStruct[] = "___struct___";
            if (std::strncmp(text, kStruct, sizeof kStruct - 1) == 0) text = "struct";
            break;
        }
        case OBJECT_KIND_INSTANCE:
            text = "instance";
            break;
        case OBJECT_KIND_PROPERTY_DESCRIPTOR:
            text = "accessor";
            break;
        case OBJECT_KIND_METHOD:
            text = "function";
            break;
        case OBJECT_KIND_WEAK_REF:
            text = "weakref";
            break;
        default:
            return;
    }
    RValue_AssignText(result, text);
}

void F_IsInstanceof(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    const char* name = FunctionName(Builtin_ArgOrUndefined(argc, args, 1));
    bool match = false;
    if (name != nullptr && HoldsObject(value)) {
        QPObjectBase* object = value.object;
        switch (object->objectKind) {
            case OBJECT_KIND_STRUCT: {
                int steps = 0;
                // The walk begins at the prototype, not at the struct itself, and ends at the
                // first match. The step limit makes it end on a chain that loops back.
                for (QPObjectBase* p = object->prototype; p != nullptr && !match && steps < kPrototypeWalkLimit;
                     p = p->prototype, ++steps)
                    match = Equal(p->classText, name);
                break;
            }
            case OBJECT_KIND_INSTANCE:
                // Only the name for the instance's own object index is compared.
                match = g_objectName != nullptr &&
                        Equal(g_objectName(reinterpret_cast<CInstance*>(object)->objectIndex), name);
                break;
            case OBJECT_KIND_PROPERTY_DESCRIPTOR:
                match = Equal(name, "accessor");
                break;
            case OBJECT_KIND_METHOD:
                match = Equal(name, "function");
                break;
            case OBJECT_KIND_WEAK_REF:
                match = Equal(name, "weakref");
                break;
            default:
                break;
        }
    }
    ReturnBool(result, match);
}

// ---------------------------------------------------------------- methods

void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const RValue& context = Builtin_ArgOrUndefined(argc, args, 0);
    const RValue& function = Builtin_ArgOrUndefined(argc, args, 1);
    QPObjectBase* bound = nullptr;
    // The error has already been raised, so result is left alone.
    if (!ResolveContext(context, self, other, &bound)) return;

    if (RValue_Kind(function) == VALUE_OBJECT) {
        if (!HoldsMethod(function)) return;
        CScript* script = ScriptOfMethod(static_cast<const CScriptRef*>(function.object));
        if (script == nullptr) {
            RValue_Assign(result, function);  // a built-in's method: the same value, not rebound
            return;
        }
        // A fresh method is made even when unbound, so the method passed in keeps its own binding.
        NewScriptMethod(result, script, bound);
        return;
    }

    const int32_t n = RValue_GetInt32(function);
    if (bound == nullptr) {
        // Unbound requests for the same number share one method object. A bound method carries its
        // context, so it cannot be shared this way and the lookup is skipped.
        if (QPObjectBase* cached = Method_FindUnbound(n)) {
            ReturnObject(result, cached);
            return;
        }
    }
    // Tested on the whole number, because masking would turn -1 into 16777215.
    if (n == -1) return;
    const int32_t low = n & kLowBits;
    // The mask has removed the sign, so low cannot be negative and needs no lower bound test.
    if (low < Builtin_Count()) {
        BuiltinFunctionEntry& entry = Builtin_EntryAt(low);
        CScriptRef* native = JS_NewNativeFunction(entry.function, entry.argumentCount, false);
        native->name = entry.name;
        if (bound != nullptr) {
            native->boundSelf.object = bound;
            native->boundSelf.flags = 0;
            native->boundSelf.kind = VALUE_OBJECT;
            GC_WriteBarrier(native, bound);
        }
        ReturnObject(result, native);
        return;
    }
    // Reached only when the low bits lie past the built-ins, so here the bit merely stops the
    // script lookup.
    if ((n & kNoFunctionBit) != 0) return;
    CScript* script = ScriptOfNumber(low);
    if (script == nullptr) {
        // An object value that holds no object: no method, not callable, typeof "struct".
        RValue_Release(result);
        result.object = nullptr;
        result.flags = 0;
        result.kind = VALUE_OBJECT;
        return;
    }
    NewScriptMethod(result, script, bound);
    // Stored under the whole number, flag bits included, because the lookup above uses that same
    // key.
    if (bound == nullptr) Method_AddUnbound(n, result.object);
}

void F_MethodCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    if (args[1].kind != VALUE_ARRAY) {
        Error_Raise("method_call : argument 1 must be an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[1].array;
    // A null array gets length 0, for which both loops below choose nothing, so the pointer is not
    // followed later.
    const int64_t length = array != nullptr ? array->Length() : 0;
    // The sums below are done in 64 bits, where adding two 32-bit script values cannot overflow.
    int64_t start = argc > 2 ? Arg_GetInt32(args, 2) : 0;
    const int64_t count = argc > 3 ? Arg_GetInt32(args, 3) : length;
    // A negative offset counts from the end: -2 in an array of 5 starts at index 3.
    if (start < 0) start += length;
    // Only elements inside the array are passed, whatever the offset and count say.
    std::vector<int32_t> chosen;
    if (count >= 0) {
        // The end is reckoned from the unclipped start. With 5 elements, offset -7 and count 4,
        // start is -2 and the end is 2, so elements 0 and 1 are passed.
        for (int64_t i = start < 0 ? 0 : start; i < start + count && i < length; ++i)
            chosen.push_back(static_cast<int32_t>(i));
    } else {
        // A negative count walks backwards: start 3 and count -2 pass elements 3 and 2. A start
        // past the end begins at the last element, yet the stopping point still follows the
        // original start.
        for (int64_t i = start < length ? start : length - 1; i > start + count && i >= 0; --i)
            chosen.push_back(static_cast<int32_t>(i));
    }
    // The call gets counted copies: the method may change or shrink the array while it runs.
    struct Copies {
        std::vector<RValue> values;
        ~Copies() {
            for (RValue& value : values) RValue_Release(value);
        }
    } copies;
    // Sized before any address is taken, since pointers refers into this vector and later growth
    // would move its elements.
    copies.values.resize(chosen.size());
    std::vector<RValue*> pointers(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        RValue_InitCopy(copies.values[k], *array->ElementAt(chosen[k]));
        pointers[k] = &copies.values[k];
    }
    // The copies are released when copies goes out of scope, after the call has finished with
    // them.
    Method_Invoke(AsObject(self), AsObject(other), result, static_cast<int>(pointers.size()), args[0],
                  pointers.data());
}

void F_MethodGetIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    // A value that is not callable leaves result unchanged; a callable one that is not a method,
    // or has no matching entry, gives -1.
    if (!JS_IsCallable(value)) return;
    RValue_AssignReal(result, Method_GetScriptIndex(value));
}

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    if (!HoldsMethod(value)) return;
    const RValue& bound = static_cast<const CScriptRef*>(value.object)->boundSelf;
    if (!HoldsObject(bound)) return;
    // A bound instance is answered as its id, any other object as the object itself. An unbound
    // method has already returned with result unchanged.
    if (bound.object->objectKind == OBJECT_KIND_INSTANCE)
        RValue_AssignReal(result, reinterpret_cast<CInstance*>(bound.object)->id);
    else
        ReturnObject(result, bound.object);
}

void F_QpAsm(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const std::string copy = Arg_GetString(args, 0);  // read, copied and dropped: no other effect
    (void)copy;
}

// ---------------------------------------------------------------- weak references

void F_WeakRefCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_create");
        return;
    }
    // Besides values of other kinds this refuses an object value holding null, so the reference
    // starts with a real target.
    if (!HoldsObject(args[0])) {
        Error_Raise("invalid argument passed to weak_ref_create");
        return;
    }
    auto* weakRef = new CWeakRef();
    weakRef->SetTarget(args[0].object);
    ReturnObject(result, weakRef);
}

void F_WeakRefAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // Any other argument leaves result untouched instead of answering false. A null target is what
    // marks the reference as dead.
    if (HoldsObject(args[0]) && args[0].object->objectKind == OBJECT_KIND_WEAK_REF)
        ReturnBool(result, static_cast<CWeakRef*>(args[0].object)->target != nullptr);
}

void F_WeakRefAnyAlive(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || argc > 3) {
        Error_Raise("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_Kind(args[0]) != VALUE_ARRAY) {
        Error_Raise("first argument to weak_ref_any_alive is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].array;
    // An array that never held elements ([]) has no storage and is refused with the rest.
    if (array == nullptr || array->elements == nullptr) {
        Error_Raise("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t length = array->Length();
    const int64_t offset = argc > 1 ? Arg_GetInt32(args, 1) : 0;
    int64_t count = argc > 2 ? Arg_GetInt32(args, 2) : length;
    // A negative offset does not count from the end: it shortens the count.
    const int64_t start = offset > 0 ? offset : 0;
    // Offset -2 with count 5 gives start 0 and count 3, so elements 0 to 2 are tested.
    if (offset < 0) count += offset;
    const int64_t end = start + count < length ? start + count : length;
    // An empty range is not an error and does not answer false: result keeps its value.
    if (start >= length || count <= 0) return;
    bool alive = false;
    // The loop goes on after a live reference, because a later element of the wrong kind still
    // decides the answer.
    for (int64_t i = start; i < end; ++i) {
        const RValue& element = *array->ElementAt(static_cast<int32_t>(i));
        if (!HoldsObject(element) || element.object->objectKind != OBJECT_KIND_WEAK_REF) {
            // One element that is not a weak reference makes the whole answer undefined, even if a
            // live one came before it.
            RValue_Release(result);
            RValue_InitUndefined(result);
            return;
        }
        if (static_cast<CWeakRef*>(element.object)->target != nullptr) alive = true;
    }
    ReturnBool(result, alive);
}
