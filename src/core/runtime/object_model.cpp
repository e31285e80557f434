/*
 * Gives struct objects JavaScript-style properties with attributes, prototype chains, accessors
 * and callable functions. A read walks the prototype chain and asks the own-property hook at each
 * link; a write first asks JS_CanPut, then goes to a setter, the element store or the define hook.
 * Objects of class "Array" and "Arguments" keep their elements in a separate store held in
 * internal slot 1, while named properties live in the map. Lookups hand out borrowed values, and
 * stores take counted copies through StoreCopy. The shared prototypes are built on first use and
 * dropped by ObjectModel_Reset; the last part turns objects into text and JSON.
 */
#include "core/runtime/object_model.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/gc.h"
#include "core/runtime/language_builtins.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model_convert.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_string.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/base/text_builder.h"
#include "core/runtime/variable_names.h"

namespace {

constexpr int kMaxChain = 65536;  // a cyclic prototype chain ends here instead of hanging
// Attributes of a property that JS_Put creates, and of the passed elements of an arguments object.
constexpr uint32_t kOrdinaryFlags = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;
// The same without enumerable, for members the runtime adds itself, such as toString, callee and
// the length of an arguments object.
constexpr uint32_t kHiddenFlags = PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;

// These three are null until first use and again after ObjectModel_Reset, so other code should get
// them through the JS_ functions below. The function prototype is made together with the object
// prototype.
QPObjectBase* g_objectPrototype = nullptr;
CScriptRef* g_functionPrototype = nullptr;
QPObjectBase* g_scriptMethodPrototype = nullptr;

// Structs being turned into text by the struct's toString, innermost last.
std::vector<const QPObjectBase*> g_inText;

// ---------------------------------------------------------------- helpers

bool IsClass(const QPObjectBase* object, const char* classText) {
    // Compares the characters, not the pointers, so a class text from another literal still
    // matches. An object without class text belongs to no class.
    return object != nullptr && object->classText != nullptr && std::strcmp(object->classText, classText) == 0;
}

// A value of object kind can still hold a null pointer; after this test the pointer may be
// followed.
bool IsObjectValue(const RValue& value) { return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr; }

// Unset means "no such property". Undefined is a value a property can hold, so it does not count
// as missing here.
bool IsMissing(const RValue& value) { return RValue_Kind(value) == VALUE_UNSET; }

// Wraps the pointer without taking a reference. The result is meant for a store that makes its own
// counted copy, as StoreCopy does.
RValue ObjectValue(QPObjectBase* object) {
    RValue value;
    value.object = object;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    return value;
}

// Overwrites without releasing, so whatever the cell held must have been released or borrowed
// beforehand.
void SetUnset(RValue* out) {
    out->bits = 0;
    out->flags = 0;
    out->kind = VALUE_UNSET;
}

// The own map cell of a name, or null; nothing is created.
RValue* OwnCell(QPObjectBase* object, const char* name) {
    if (object == nullptr || name == nullptr) return nullptr;
    int32_t id = Variable_FindSlotId(name);
    if (id < 0) return nullptr;
    return QPObjectBase::FindSlotById(object, id);
}

// The own map cell of a name, created (with the object's default kind) when missing.
RValue* OwnCellForWrite(QPObjectBase* object, const char* name) {
    int32_t id = Variable_SlotIdForName(name);
    if (id < 0) return nullptr;
    // Named properties always live in the map, never in the internal (dense) slots.
    return object->QPObjectBase::WriteSlot(id);
}

// Stores a counted copy of value (with flags) into a cell of object; the old content is released
// after the new reference is taken, since the old value may be the last holder of the new one.
void StoreCopy(QPObjectBase* object, RValue* cell, const RValue& value, uint32_t flags) {
    RValue stored;
    // The object that owns the cell is the current owner just while the copy is made. Push and pop
    // have to stay paired, or later copies would be made under the wrong owner.
    CurrentOwnerStack_Push(object);
    RValue_InitCopy(stored, value);
    CurrentOwnerStack_Pop(1);
    RValue_Release(*cell);
    *cell = stored;
    // The assignment brought along the flags of the copied value, so the caller's attributes are
    // written last.
    cell->flags = flags;
}

// The nearest hook wins: the object's own if it has one, otherwise the first inherited one. The
// caller still applies it to the object it asked about, not to the link where the hook was found.
GetOwnPropertyHook FirstGetOwnHook(QPObjectBase* object) {
    int links = 0;
    for (QPObjectBase* p = object; p != nullptr && links < kMaxChain; p = p->prototype, ++links)
        if (p->getOwnProperty != nullptr) return p->getOwnProperty;
    return &JS_GetOwnProperty;
}

// The same walk as FirstGetOwnHook, ending in the ordinary define when no link has a hook.
DefinePropertyHook FirstDefineHook(QPObjectBase* object) {
    int links = 0;
    for (QPObjectBase* p = object; p != nullptr && links < kMaxChain; p = p->prototype, ++links)
        if (p->defineProperty != nullptr) return p->defineProperty;
    return &JS_DefineOwnProperty;
}

// Callers that need a special lookup replace a hook after this call, as JS_MakeArguments does with
// getOwnProperty.
void ApplyOrdinaryHooks(QPObjectBase* object) {
    object->getOwnProperty = &JS_GetOwnProperty;
    object->deleteProperty = &JS_DeleteProperty;
    object->defineProperty = &JS_DefineOwnProperty;
}

// A name of digits only (the empty name included) as an index; false for any other name or an
// index past the int32 range.
bool DigitIndex(const char* name, int32_t* index) {
    // The sum is kept in 64 bits and tested after each digit, so it cannot overflow: "2147483647"
    // is accepted and "2147483648" fails at its last digit. Leading zeros are allowed, so "007"
    // gives 7. On failure the index is left untouched.
    if (name == nullptr) return false;
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    *index = static_cast<int32_t>(value);
    return true;
}

// A plain struct with `dense` internal slots (0: none), all undefined.
QPObjectBase* NewPlainStruct(int32_t dense) {
    // Called for its side effect: g_objectPrototype must exist before it is read below.
    // JS_ObjectPrototype allocates its own objects directly, so this does not recurse.
    JS_ObjectPrototype();
    QPObjectBase* object = QPObjectBase::Allocate(dense, VALUE_UNSET, OBJECT_KIND_STRUCT, dense > 0);
    for (int32_t i = 0; i < dense && object->denseSlots != nullptr; ++i) RValue_InitUndefined(object->denseSlots[i]);
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    object->classText = "Object";
    ApplyOrdinaryHooks(object);
    object->prototype = g_objectPrototype;
    // The prototype is stored as a plain pointer, so the collector has to be told of the new
    // reference.
    GC_WriteBarrier(object, g_objectPrototype);
    return object;
}

// The element store: an object whose dense slots are the elements, count undefined ones.
QPObjectBase* NewElementStore(int32_t count) {
    // The store gets no prototype, hooks or class text here. Element access reaches it through
    // slot 1 of the owning object and works on its dense slots directly.
    QPObjectBase* store = QPObjectBase::Allocate(count, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, count > 0);
    for (int32_t i = 0; i < count && store->denseSlots != nullptr; ++i) RValue_InitUndefined(store->denseSlots[i]);
    store->prototype = nullptr;
    return store;
}

// The slot number is not checked, so the object must have been made with enough internal slots.
// The old content is released before it is overwritten.
void SetInternalObject(QPObjectBase* object, int32_t slot, QPObjectBase* stored, uint32_t flags) {
    RValue& cell = object->denseSlots[slot];
    RValue_Release(cell);
    cell.object = stored;
    cell.flags = flags;
    cell.kind = VALUE_OBJECT;
    GC_WriteBarrier(object, stored);
}

// toString of the scripts' method prototype: "function" and the method's name.
void F_ScriptMethodToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    // Native routines take CInstance pointers, but self is the method object itself here, so it is
    // cast back.
    Method_FunctionText(result, reinterpret_cast<QPObjectBase*>(self));
}

// Both results mean refused: 0 is a quiet refusal, 2 tells a caller that asked for throwing that
// it should raise. Nothing is raised here, and JS_Put turns both into 0.
int Reject(bool throwOnFailure) { return throwOnFailure ? 2 : 0; }

// The native routine stored as a pointer in "[[Call_Cpp_Builtin]]" of engine function objects.
using CppBuiltinFn = void (*)(QPObjectBase* object, int32_t index, RValue* value);

// Runs an accessor's function with self = other = the object.
int CallAccessorFunction(const RValue& function, QPObjectBase* object, RValue& result, int argc, RValue* args) {
    // Both kinds are accepted because F_JS_NewProperty stores functions with the accessor kind.
    // Anything that is not a method object counts as done, and result keeps what the caller put
    // there.
    uint32_t kind = RValue_Kind(function);
    if ((kind != VALUE_OBJECT && kind != VALUE_ACCESSOR) || function.object == nullptr ||
        function.object->objectKind != OBJECT_KIND_METHOD)
        return JS_DONE;
    auto* method = static_cast<CScriptRef*>(function.object);
    CurrentOwnerScope owner(object);
    if (method->script != nullptr) {
        Method_RunBytecode(method, object, object, result, argc, args);
    } else if (method->nativeFn != nullptr) {
        method->nativeFn(result, reinterpret_cast<CInstance*>(object), reinterpret_cast<CInstance*>(object), argc,
                         args);
    } else {
        // A method with neither bytecode nor a native function may still carry its routine as a
        // pointer property.
        RValue routine;
        JS_GetProperty(method, &routine, "[[Call_Cpp_Builtin]]");
        if (RValue_Kind(routine) == VALUE_PTR && routine.ptr != nullptr) {
            auto fn = reinterpret_cast<CppBuiltinFn>(routine.ptr);
            // The routine has one value pointer for both directions: a setter passes its argument
            // to be read, a getter passes result to be filled.
            fn(object, 0, argc > 0 ? &args[0] : &result);
        }
    }
    // An exception raised by the script shows up as a status here, so callers must compare with
    // JS_DONE before relying on the result.
    return Exception_Unwinding() ? JS_UNWINDING : JS_DONE;
}

// The array rule of a store into an "Array" object: a digit-only name is an element; a negative or
// fractional number is a named property without attributes. -1 for any other name.
int ArrayRuleStore(QPObjectBase* object, const char* name, const RValue& value) {
    // Returns 1 when stored and 0 when no cell could be made. "12" goes to element 12, "-1" and
    // "2.5" become named properties, and "abc" gives -1 so that the caller uses the define hook.
    int32_t index = 0;
    if (DigitIndex(name, &index)) {
        JS_ArrayStoreElement(object, index, value);
        return 1;
    }
    char* end = nullptr;
    std::strtod(name, &end);
    // No characters consumed means no number, and leftover text as in "2.5x" means it is not
    // purely a number. A digit name too large for an index, such as "3000000000", passes this test
    // and becomes a named property.
    if (end == name || *end != '\0') return -1;
    RValue* cell = OwnCellForWrite(object, name);
    if (cell == nullptr) return 0;
    StoreCopy(object, cell, value, 0);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- shared objects

QPObjectBase* JS_ScriptMethodPrototype() {
    if (g_scriptMethodPrototype == nullptr) {
        QPObjectBase* proto = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->classText = "[[Method]]";
        // Rooting has no effect while no global object container exists, so that container has to
        // be made before the first use of this prototype for the root to hold.
        GC_AddRoot(proto);
        // Must be set before the next call: JS_NewNativeFunction asks for this prototype again,
        // and would recurse without end if it were still null.
        g_scriptMethodPrototype = proto;
        CScriptRef* toString = JS_NewNativeFunction(&F_ScriptMethodToString, 0, false);
        StoreCopy(proto, OwnCellForWrite(proto, "toString"), ObjectValue(toString),
                  kHiddenFlags);
    }
    return g_scriptMethodPrototype;
}

QPObjectBase* JS_ObjectPrototype() {
    if (g_objectPrototype == nullptr) {
        // Allocated directly because NewPlainStruct starts by calling this function.
        QPObjectBase* proto = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->classText = "Object";
        ApplyOrdinaryHooks(proto);
        GC_AddRoot(proto);
        g_objectPrototype = proto;

        // One function object serves twice: it is the shared function prototype and also the
        // toString of the object prototype. Making it in this block ensures that both globals are
        // set together.
        auto* function = new CScriptRef(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET);
        function->prototype = JS_ScriptMethodPrototype();
        GC_WriteBarrier(function, function->prototype);
        function->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        function->classText = "Function";
        ApplyOrdinaryHooks(function);
        function->nativeFn = &F_JS_Object_toString;
        // Lets the function stand on the right side of an instance test; JS_OrdinaryHasInstance
        // then reads its internal slot 0.
        function->hasInstance = &JS_OrdinaryHasInstance;
        RValue length;
        RValue_FromReal(length, 0.0);
        StoreCopy(function, OwnCellForWrite(function, "length"), length, 0);
        GC_AddRoot(function);
        g_functionPrototype = function;
        StoreCopy(proto, OwnCellForWrite(proto, "toString"), ObjectValue(function),
                  kHiddenFlags);
    }
    return g_objectPrototype;
}

QPObjectBase* JS_FunctionPrototype() {
    // Builds the function prototype as a side effect when it does not exist yet.
    JS_ObjectPrototype();
    return g_functionPrototype;
}

void ObjectModel_Reset() {
    // The roots are removed while the pointers are still known; clearing them afterwards makes the
    // next use build fresh objects. Objects made earlier keep pointing at the old prototypes.
    if (g_objectPrototype != nullptr) GC_RemoveRoot(g_objectPrototype);
    if (g_functionPrototype != nullptr) GC_RemoveRoot(g_functionPrototype);
    if (g_scriptMethodPrototype != nullptr) GC_RemoveRoot(g_scriptMethodPrototype);
    g_objectPrototype = nullptr;
    g_functionPrototype = nullptr;
    g_scriptMethodPrototype = nullptr;
}

// ---------------------------------------------------------------- making objects

void JS_NewObject(RValue& out) {
    // Overwrites out without releasing it, so out may be uninitialised but must not hold a counted
    // value. F_JS_NewObject releases first for that reason.
    out.object = NewPlainStruct(0);
    out.flags = 0;
    out.kind = VALUE_OBJECT;
}

void F_JS_NewObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    JS_NewObject(result);
}

CScriptRef* JS_NewNativeFunction(BuiltinFn routine, int32_t argumentCount, bool constructible) {
    auto* function = new CScriptRef(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET);
    function->prototype = JS_ScriptMethodPrototype();
    GC_WriteBarrier(function, function->prototype);
    function->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    ApplyOrdinaryHooks(function);
    function->classText = "Function";
    function->nativeFn = routine;
    function->hasInstance = &JS_OrdinaryHasInstance;
    // Constructing through such a function produces an empty plain struct. Without the flag, this
    // function leaves the construct hook as the constructor of CScriptRef set it.
    if (constructible) function->construct = &F_JS_NewObject;
    RValue length;
    RValue_FromReal(length, static_cast<double>(argumentCount));
    // No attributes at all: the declared argument count can be read, but not written, enumerated
    // or deleted.
    StoreCopy(function, OwnCellForWrite(function, "length"), length, 0);
    return function;
}

void JS_NewArrayObject(RValue& out, int32_t count) {
    // Two internal slots: slot 1 receives the element store and slot 0 stays undefined.
    QPObjectBase* array = NewPlainStruct(2);
    array->classText = "Array";
    // A negative count gives an empty store. A count of 3 gives three undefined elements.
    SetInternalObject(array, 1, NewElementStore(count < 0 ? 0 : count), 0);
    out.object = array;
    out.flags = 0;
    out.kind = VALUE_OBJECT;
}

QPObjectBase* JS_ElementStore(QPObjectBase* object) {
    // Null stands for "no element store", and callers must test for it. The slot count is checked
    // first because slot 1 is read below.
    if (object == nullptr || object->denseSlots == nullptr || object->slotCount < 2) return nullptr;
    if (!IsClass(object, "Array") && !IsClass(object, "Arguments")) return nullptr;
    const RValue& slot = object->denseSlots[1];
    return IsObjectValue(slot) ? slot.object : nullptr;
}

// Builds the arguments object of a call: the length property holds the number of arguments passed,
// while the store may have more slots than that.
void JS_MakeArguments(RValue& out, QPObjectBase* function, int32_t argc, const RValue* args, bool strict) {
    if (argc < 0) argc = 0;
    QPObjectBase* arguments = NewPlainStruct(2);
    // Replaces the ordinary lookup set by NewPlainStruct, so that digit names are read from the
    // element store.
    arguments->getOwnProperty = &JS_ArgumentsGetOwnProperty;
    arguments->classText = "Arguments";
    RValue count;
    RValue_FromReal(count, static_cast<double>(argc));
    StoreCopy(arguments, OwnCellForWrite(arguments, "length"), count, kHiddenFlags);

    int32_t declared = 0;
    if (function != nullptr) {
        RValue length;
        JS_GetProperty(function, &length, "length");
        // A function without a usable length counts as declaring no parameters.
        if (!IsMissing(length) && RValue_Kind(length) != VALUE_UNDEFINED) declared = RValue_GetInt32(length);
    }
    // Room for declared parameters that were not passed: with 3 declared and 1 passed there are 3
    // slots, of which 1 and 2 stay undefined, and length is 1.
    const int32_t slots = declared > argc ? declared : argc;
    QPObjectBase* store = NewElementStore(slots);
    SetInternalObject(arguments, 1, store, 0);
    for (int32_t i = argc - 1; i >= 0; --i) StoreCopy(store, &store->denseSlots[i], args[i], kOrdinaryFlags);

    // Strict functions get no callee property.
    if (!strict && function != nullptr) {
        RValue callee = ObjectValue(function);
        callee.flags = kHiddenFlags;
        FirstDefineHook(arguments)(arguments, "callee", &callee, false);
    }
    out.object = arguments;
    out.flags = 0;
    out.kind = VALUE_OBJECT;
}

// ---------------------------------------------------------------- the ordinary hooks

void JS_GetOwnProperty(QPObjectBase* object, RValue* out, const char* name) {
    // The result is a plain copy including the attributes, not a counted one. It must not be
    // released, and a caller that keeps it needs its own RValue_InitCopy, as in JS_GetValue.
    RValue* cell = OwnCell(object, name);
    if (cell == nullptr) {
        SetUnset(out);
        return;
    }
    *out = *cell;
}

void JS_ArgumentsGetOwnProperty(QPObjectBase* object, RValue* out, const char* name) {
    int32_t index = 0;
    QPObjectBase* store = JS_ElementStore(object);
    // The empty name is ruled out because DigitIndex reads it as 0. An index past the store falls
    // through to the named properties.
    if (store != nullptr && name != nullptr && name[0] != '\0' && DigitIndex(name, &index) &&
        index < store->slotCount && store->denseSlots != nullptr) {
        *out = store->denseSlots[index];
        return;
    }
    JS_GetOwnProperty(object, out, name);
}

// Returns 1 when the definition holds and the value of Reject when it is refused. The checks run
// before the cell is touched, so a refusal leaves the property as it was.
int JS_DefineOwnProperty(QPObjectBase* object, const char* name, RValue* descriptor, bool throwOnFailure) {
    if (object == nullptr || descriptor == nullptr) return Reject(throwOnFailure);
    RValue current;
    JS_GetOwnPropertyThroughHooks(object, &current, name);
    uint32_t flags = descriptor->flags;
    const uint32_t currentKind = RValue_Kind(current);
    // A property that is present but undefined is treated like a new one: the object must be
    // extensible, and the attributes come from the descriptor unchanged.
    if (currentKind == VALUE_UNSET || currentKind == VALUE_UNDEFINED) {
        if (!object->IsExtensible()) return Reject(throwOnFailure);
        RValue* cell = OwnCellForWrite(object, name);
        if (cell == nullptr) return Reject(throwOnFailure);
        StoreCopy(object, cell, *descriptor, flags);
        return 1;
    }
    // A descriptor without a value leaves an existing property alone and counts as success.
    if (IsMissing(*descriptor)) return 1;
    if (JS_SameValue(current, *descriptor) && current.flags == flags) return 1;

    const bool configurable = (current.flags & PROPERTY_CONFIGURABLE) != 0;
    if (!configurable) {
        // A fixed property can become neither configurable nor enumerable again.
        if ((flags & PROPERTY_CONFIGURABLE) != 0) return Reject(throwOnFailure);
        if ((flags & PROPERTY_ENUMERABLE) != 0 && (current.flags & PROPERTY_ENUMERABLE) == 0)
            return Reject(throwOnFailure);
    }
    const bool currentAccessor = JS_IsAccessorProperty(current);
    const bool newAccessor = JS_IsAccessorProperty(*descriptor);
    if (currentAccessor != newAccessor) {
        if (!configurable) return Reject(throwOnFailure);
        // Changing between data and accessor keeps the enumerable and configurable bits of the old
        // property and takes the rest from the descriptor. If the old one is just configurable and
        // the new flags are the ordinary ones, the result is configurable and writable.
        flags = (flags & ~(PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE)) |
                (current.flags & (PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE));
    } else if (currentAccessor) {
        Error_Raise("these are both accessors i guess??");
        return Reject(throwOnFailure);
    } else if (!configurable && (current.flags & PROPERTY_WRITABLE) == 0) {
        // A fixed, read-only value can be defined again only with the same value and without
        // asking for writable.
        if ((flags & PROPERTY_WRITABLE) != 0 || !JS_SameValue(current, *descriptor)) return Reject(throwOnFailure);
    }
    RValue* cell = OwnCellForWrite(object, name);
    if (cell == nullptr) return Reject(throwOnFailure);
    StoreCopy(object, cell, *descriptor, flags);
    return 1;
}

void JS_DeleteProperty(QPObjectBase* object, bool* out, const char* name, bool strict) {
    bool ignored = false;
    // Lets a caller that does not need the answer pass null.
    if (out == nullptr) out = &ignored;
    *out = false;
    if (object == nullptr || name == nullptr) return;
    int32_t index = 0;
    // Elements are handled before the map because they live in the store. Deleting one sets it to
    // undefined and leaves the element count alone.
    if (name[0] != '\0' && DigitIndex(name, &index) && (IsClass(object, "Array") || IsClass(object, "Arguments"))) {
        QPObjectBase* store = JS_ElementStore(object);
        if (store == nullptr || index >= store->slotCount || store->denseSlots == nullptr) return;
        RValue_Release(store->denseSlots[index]);
        RValue_InitUndefined(store->denseSlots[index]);
        *out = true;
        return;
    }
    RValue* cell = OwnCell(object, name);
    if (cell == nullptr || IsMissing(*cell)) {
        *out = true;
        return;
    }
    // The property stays and out remains false; an error is raised only for strict callers.
    if ((cell->flags & PROPERTY_CONFIGURABLE) == 0) {
        if (strict) Error_Raise("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    RValue_Release(*cell);
    RValue_InitUndefined(*cell);
    // The cell stays in the map but is unset. Lookups see it as missing, and the text and JSON
    // writers skip it.
    SetUnset(cell);
    *out = true;
}

// ---------------------------------------------------------------- operations

void JS_GetOwnPropertyThroughHooks(QPObjectBase* object, RValue* out, const char* name) {
    if (object == nullptr) {
        SetUnset(out);
        return;
    }
    FirstGetOwnHook(object)(object, out, name);
}

// The hook is looked up afresh for each link and applied to that link. An undefined value ends the
// search because only unset means missing. An accessor is returned as the accessor object; running
// its getter is left to JS_GetValue.
void JS_GetProperty(QPObjectBase* object, RValue* out, const char* name) {
    SetUnset(out);
    int links = 0;
    for (QPObjectBase* p = object; p != nullptr && links < kMaxChain; p = p->prototype, ++links) {
        FirstGetOwnHook(p)(p, out, name);
        if (!IsMissing(*out)) return;
    }
    SetUnset(out);
}

// Unlike JS_GetProperty, this gives out a counted value and runs getters, so out must be
// initialised before the call.
int JS_GetValue(QPObjectBase* object, RValue& out, const char* name) {
    RValue found;
    JS_GetProperty(object, &found, name);
    if (JS_IsAccessorProperty(found)) {
        QPObjectBase* accessor = found.object;
        RValue_Release(out);
        RValue_InitUndefined(out);
        if (accessor->denseSlots == nullptr || accessor->slotCount < 1) return JS_DONE;
        const RValue& getter = accessor->denseSlots[0];
        if (RValue_Kind(getter) == VALUE_UNDEFINED || IsMissing(getter)) return JS_DONE;
        // The getter runs on the object the read started from, even when the accessor was found on
        // a prototype.
        return JS_CallGetter(accessor, object, out);
    }
    // The copy is taken before out is released, since out may be what keeps the found value alive.
    // A missing property makes out unset.
    RValue copy;
    RValue_InitCopy(copy, found);
    RValue_Release(out);
    out = copy;
    return JS_DONE;
}

bool JS_HasProperty(QPObjectBase* object, const char* name) {
    if (object == nullptr) return false;
    RValue own;
    JS_GetOwnPropertyThroughHooks(object, &own, name);
    // A property holding undefined still counts as present.
    if (!IsMissing(own)) return true;
    if (object->prototype == nullptr) return false;
    RValue inherited;
    JS_GetProperty(object->prototype, &inherited, name);
    return !IsMissing(inherited);
}

// An own property decides alone: an accessor needs a setter in slot 1, and a data property needs
// the writable attribute. Without one, an inherited data property decides by its writable
// attribute, and in the remaining cases the object must be extensible.
bool JS_CanPut(QPObjectBase* object, const char* name) {
    if (object == nullptr) return false;
    RValue own;
    JS_GetOwnPropertyThroughHooks(object, &own, name);
    if (!IsMissing(own)) {
        if (JS_IsAccessorProperty(own)) {
            QPObjectBase* accessor = own.object;
            if (accessor->denseSlots == nullptr || accessor->slotCount < 2) return false;
            uint32_t kind = RValue_Kind(accessor->denseSlots[1]);
            return kind != VALUE_UNDEFINED && kind != VALUE_UNSET;
        }
        return (own.flags & PROPERTY_WRITABLE) != 0;
    }
    if (object->prototype != nullptr) {
        RValue inherited;
        JS_GetProperty(object->prototype, &inherited, name);
        if (!IsMissing(inherited) && !JS_IsAccessorProperty(inherited))
            return (inherited.flags & PROPERTY_WRITABLE) != 0;
    }
    return object->IsExtensible();
}

// Returns 1 when the value was stored or a setter finished, otherwise 0. The value is only
// borrowed here; the counted copy is made where it is finally stored.
int JS_Put(QPObjectBase* object, const char* name, const RValue& value, bool throwOnFailure) {
    if (object == nullptr) return 0;
    if (!JS_CanPut(object, name)) {
        if (throwOnFailure) Error_Raise("NoMessage");
        return 0;
    }
    RValue own;
    JS_GetOwnPropertyThroughHooks(object, &own, name);
    int32_t index = 0;
    const bool digits = DigitIndex(name, &index);
    if (IsMissing(own) || JS_IsAccessorProperty(own)) {
        RValue found;
        // Searching the whole chain lets an inherited setter receive the value, on this object,
        // instead of being hidden by a new own property.
        JS_GetProperty(object, &found, name);
        if (JS_IsAccessorProperty(found)) return JS_CallSetter(found.object, object, value) == JS_DONE ? 1 : 0;
        // Elements of an "Array" object live in its element store.
        if (IsClass(object, "Array")) {
            // The ordinary lookup reads only the map, so an element looks missing even when it
            // exists. The array rule has to come before the define hook, or the element would end
            // up as a named property.
            const int stored = ArrayRuleStore(object, name, value);
            if (stored >= 0) return stored;
        }
        RValue stored = value;
        stored.flags = kOrdinaryFlags;
        return FirstDefineHook(object)(object, name, &stored, throwOnFailure) == 1 ? 1 : 0;
    }
    RValue stored = value;
    // Define replaces all attributes, so the existing ones are passed along to survive a plain
    // assignment.
    stored.flags = own.flags;
    if (IsClass(object, "Array")) {
        const int storedByRule = ArrayRuleStore(object, name, value);
        if (storedByRule >= 0) return storedByRule;
    } else if (IsClass(object, "Arguments") && digits && name[0] != '\0') {
        // Only existing elements can be replaced: a store past the count is refused.
        QPObjectBase* store = JS_ElementStore(object);
        if (store == nullptr || index >= store->slotCount || store->denseSlots == nullptr) {
            if (throwOnFailure) Error_Raise("NoMessage");
            return 0;
        }
        // The store owns the element, so it is the owner passed here, not the arguments object.
        StoreCopy(store, &store->denseSlots[index], value, own.flags);
        return 1;
    }
    return FirstDefineHook(object)(object, name, &stored, throwOnFailure) == 1 ? 1 : 0;
}

// For an array this returns true even for an index outside it, with out undefined. For other
// objects it looks at own named properties alone and returns false, leaving out untouched, when
// the name is not found.
bool JS_ArrayGet(QPObjectBase* object, const RValue& name, RValue& out) {
    if (object == nullptr) return false;
    if (IsClass(object, "Array")) {
        RValue_Release(out);
        RValue_InitUndefined(out);
        if (RValue_Kind(name) == VALUE_UNDEFINED) return true;
        int32_t index = RValue_Kind(name) == VALUE_REAL ? static_cast<int32_t>(Real_ToInt64Trunc(name.real))
                                                        : RValue_GetInt32(name);
        QPObjectBase* store = JS_ElementStore(object);
        if (store != nullptr && index >= 0 && index < store->slotCount && store->denseSlots != nullptr)
            RValue_InitCopy(out, store->denseSlots[index]);
        return true;
    }
    RValue text;
    RValue_InitUndefined(text);
    if (JS_ToString(text, name) != JS_DONE) {
        RValue_Release(text);
        return false;
    }
    RValue* cell = OwnCell(object, RValue_TextOrEmpty(text));
    // The text is needed only for the lookup, so it is released before any of the returns below.
    RValue_Release(text);
    if (cell == nullptr) return false;
    // Copied before out is released, for the same reason as in JS_GetValue.
    RValue copy;
    RValue_InitCopy(copy, *cell);
    RValue_Release(out);
    out = copy;
    return true;
}

void JS_ArrayStoreElement(QPObjectBase* object, int32_t index, const RValue& value) {
    QPObjectBase* store = JS_ElementStore(object);
    if (store == nullptr || index < 0) return;
    if (index >= store->denseCapacity) {
        // Grows by half, or to just fit when that is too little: from capacity 8, index 8 gives 12
        // slots and index 20 gives 21. The sums use 64 bits so that large capacities do not
        // overflow.
        int64_t grown = static_cast<int64_t>(store->denseCapacity) * 3 / 2;
        if (grown < static_cast<int64_t>(index) + 1) grown = static_cast<int64_t>(index) + 1;
        auto* slots = static_cast<RValue*>(QP_REALLOC(store->denseSlots, sizeof(RValue) * static_cast<size_t>(grown)));
        // The store's pointer, capacity and count have not been changed yet, so a failed
        // allocation drops the value and keeps the elements.
        if (slots == nullptr) return;
        // The new memory holds garbage, and StoreCopy releases the old cell content, so the cells
        // must be made unset first.
        for (int64_t i = store->denseCapacity; i < grown; ++i) SetUnset(&slots[i]);
        store->denseSlots = slots;
        store->denseCapacity = static_cast<int32_t>(grown);
    }
    if (index >= store->slotCount) {
        // Elements skipped over become undefined: with 2 elements, a store at index 5 fills 2, 3
        // and 4, and the count becomes 6.
        for (int32_t i = store->slotCount; i < index; ++i)
            if (IsMissing(store->denseSlots[i])) RValue_InitUndefined(store->denseSlots[i]);
        store->slotCount = index + 1;
    }
    StoreCopy(store, &store->denseSlots[index], value, kHiddenFlags);
}

// ---------------------------------------------------------------- accessor properties

bool JS_IsAccessorProperty(const RValue& value) {
    // An accessor property is an ordinary object value whose object is of the descriptor kind,
    // with the getter in dense slot 0 and the setter in slot 1.
    return IsObjectValue(value) && value.object->objectKind == OBJECT_KIND_PROPERTY_DESCRIPTOR;
}

// The first argument becomes the getter and the second the setter; one that is not given is stored
// as undefined.
void F_JS_NewProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    QPObjectBase* accessor = QPObjectBase::Allocate(2, VALUE_UNSET, OBJECT_KIND_PROPERTY_DESCRIPTOR, true);
    accessor->prototype = nullptr;
    accessor->classText = "Property";
    for (int32_t i = 0; i < 2; ++i) {
        RValue& slot = accessor->denseSlots[i];
        SetUnset(&slot);
        if (i >= argc) {
            RValue_InitUndefined(slot);
            continue;
        }
        if (RValue_Kind(args[i]) == VALUE_OBJECT || RValue_Kind(args[i]) == VALUE_ACCESSOR) {
            // A function is kept as an accessor value; undefined and other values stay as they are.
            slot.object = args[i].object;
            slot.flags = 0;
            slot.kind = VALUE_ACCESSOR;
            // The pointer was written straight into the slot, without RValue_InitCopy, so the
            // barrier is called by hand.
            if (slot.object != nullptr) GC_WriteBarrier(accessor, slot.object);
        } else {
            RValue_InitCopy(slot, args[i]);
        }
    }
    RValue_Release(result);
    result.object = accessor;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

int JS_CallGetter(QPObjectBase* accessor, QPObjectBase* object, RValue& result) {
    RValue_Release(result);
    // Set first, so that an accessor without a callable getter reads as undefined.
    RValue_InitUndefined(result);
    if (accessor == nullptr || accessor->denseSlots == nullptr || accessor->slotCount < 1) return JS_DONE;
    RValue getter = accessor->denseSlots[0];
    if (IsMissing(getter)) return JS_DONE;
    return CallAccessorFunction(getter, object, result, 0, nullptr);
}

int JS_CallSetter(QPObjectBase* accessor, QPObjectBase* object, const RValue& value) {
    // Fails only when there is no setter slot at all.
    if (accessor == nullptr || accessor->denseSlots == nullptr || accessor->slotCount < 2) return JS_FAILED;
    RValue setter = accessor->denseSlots[1];
    RValue result;
    RValue_InitUndefined(result);
    RValue argument;
    RValue_InitCopy(argument, value);
    // Releases both values on return and also when the setter throws. What the setter returns is
    // discarded.
    struct Release {
        RValue& a;
        RValue& b;
        ~Release() {
            RValue_Release(a);
            RValue_Release(b);
        }
    } release{result, argument};
    return CallAccessorFunction(setter, object, result, 1, &argument);
}

// ---------------------------------------------------------------- has-instance and text

int JS_OrdinaryHasInstance(QPObjectBase* function, const RValue& value) {
    // Returns 1 for an instance and 0 for none; 2 means the function has no object in its internal
    // slot 0 to compare with.
    if (!IsObjectValue(value)) return 0;
    if (function == nullptr || function->denseSlots == nullptr || function->slotCount < 1 ||
        !IsObjectValue(function->denseSlots[0]))
        return 2;
    QPObjectBase* target = function->denseSlots[0].object;
    int links = 0;
    // The walk starts at the value's prototype, so an object is not an instance through being the
    // target itself.
    for (QPObjectBase* p = value.object->prototype; p != nullptr && links < kMaxChain; p = p->prototype, ++links)
        if (p == target) return 1;
    return 0;
}

void F_JS_Object_toString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    auto* object = reinterpret_cast<QPObjectBase*>(self);
    TextBuilder builder;
    TextBuilder_Append(&builder, "{ ");
    // Only the object's own properties are written, not inherited ones. An object without
    // properties gives an opening and a closing brace with two spaces between them.
    if (object != nullptr && object->propertyMap != nullptr) {
        g_inText.push_back(object);
        // Takes the object off the list even when converting a member throws; a leftover entry
        // would later be reported as recursion.
        struct Pop {
            ~Pop() { g_inText.pop_back(); }
        } pop;
        bool first = true;
        for (const PropertyMap::Entry& entry : *object->propertyMap) {
            const RValue& value = *entry.value;
            if (IsMissing(value)) continue;
            if (!first) TextBuilder_Append(&builder, ", ");
            first = false;
            TextBuilder_Append(&builder, Variable_GetName(0, entry.key));
            TextBuilder_Append(&builder, " : ");
            bool recursive = false;
            if (IsObjectValue(value))
                for (const QPObjectBase* o : g_inText) recursive = recursive || o == value.object;
            if (RValue_Kind(value) == VALUE_UNDEFINED) TextBuilder_Append(&builder, "undefined");
            else if (recursive) TextBuilder_Append(&builder, "\"Warning: recursive struct found\"");
            else RValue_AppendText(&builder, value);
        }
    }
    TextBuilder_Append(&builder, " }");
    // The text belongs to the builder, so the result must be assigned before the builder is freed.
    RValue_AssignText(result, TextBuilder_Text(&builder));
    TextBuilder_Free(&builder);
}

namespace {
// While no converter is set, Struct_ToJson returns an empty object.
StructJsonValueFn g_jsonValue = nullptr;
}  // namespace

void Struct_SetJsonValueConverter(StructJsonValueFn convert) {
    g_jsonValue = convert;
}

json_object* Struct_ToJson(QPObjectBase* object) {
    // The finished object is returned with its reference, which the caller has to give up with
    // json_object_put.
    json_object* json = json_object_new_object();
    try {
        int links = 0;
        for (QPObjectBase* p = object; p != nullptr && links < kMaxChain; p = p->prototype, ++links) {
            if (p->propertyMap == nullptr) continue;
            for (const PropertyMap::Entry& entry : *p->propertyMap) {
                const RValue& value = *entry.value;
                // Deleted members and functions are left out, both on the object and along its
                // prototypes.
                if (IsMissing(value) || (IsObjectValue(value) && IsScriptRef(value.object))) continue;
                if (g_jsonValue == nullptr) continue;
                // A member with no JSON form is written as null. An accessor property is written
                // as the value its getter gives, never as the accessor object's own slots.
                if (!Object_IsAccessor(value)) {
                    // The JSON object takes over the reference to the converted value, so it is
                    // not released here.
                    json_object_object_add(json, Variable_GetName(0, entry.key), g_jsonValue(value));
                    continue;
                }
                // Holds the getter's value so that it is released when the converter throws as
                // well as on the normal path.
                struct Got {
                    RValue value{};
                    ~Got() { RValue_Release(value); }
                } got;
                RValue_InitUndefined(got.value);
                // The getter runs on the object being converted, not on the prototype where the
                // accessor was found.
                Accessor_Get(value.object, object, ARRAY_INDEX_NONE, got.value);
                json_object_object_add(json, Variable_GetName(0, entry.key), g_jsonValue(got.value));
            }
        }
    } catch (...) {
        // A getter or a member's conversion that raises leaves nothing half-built behind.
        json_object_put(json);
        throw;
    }
    return json;
}
