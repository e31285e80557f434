/*
 * Makes method values, calls them and builds the structs that `new` returns. A function index or a
 * compiled routine becomes a method object, and a call goes to the body that object carries:
 * bytecode, native or compiled. A constructor's static struct becomes the prototype of what it
 * builds, and a parent's statics are linked behind it. Lookups go through process-wide caches that
 * are created on first use and must be dropped with the game's state, because they hold pointers
 * into it. Scope objects undo temporary bindings, names and allocations, also when an error leaves
 * as a C++ exception.
 */
#include "core/runtime/script_method.h"

#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/language_builtins.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_model.h"
#include "core/runtime/profiler_markers.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/script_error.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/interpreter_hooks.h"

namespace {

constexpr int32_t kCacheCapacity = 8;

using RoutineCache = RobinHoodMap<AddressKeyTraits, CScript*>;
using StaticsCache = RobinHoodMap<IntKeyTraits, QPObjectBase*>;
RoutineCache* g_routineCache = nullptr;  // routine address -> its script (null: none)
StaticsCache* g_staticsCache = nullptr;  // script index -> static struct
UnboundMethodCache* g_UnboundMethodCache = nullptr;  // function index -> the unbound method of `method`
// Here and below, -1 means not looked up yet. Method_FreeGameState sets both back so the next game
// looks them up again.
int32_t g_lengthId = -1;
int32_t g_methodBuiltinIndex = -1;

// The kind is tested first, so the object pointer is read only from a value that holds one.
bool HoldsObject(const RValue& value) { return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr; }

bool HoldsMethod(const RValue& value) { return HoldsObject(value) && value.object->objectKind == OBJECT_KIND_METHOD; }

bool IsNumberKind(uint32_t kind) {
    // Booleans count as numbers, so a bool given as a function is read as an index too.
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// Neither cast adjusts the pointer, so both rely on the QPObjectBase part lying at the start of a
// CInstance.
QPObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QPObjectBase*>(instance); }
CInstance* AsInstance(QPObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// A static struct: extensible, the Object prototype, the ordinary own-property lookup, a root.
QPObjectBase* NewStaticStruct(const char* classText) {
    QPObjectBase* objectPrototype = JS_ObjectPrototype();
    QPObjectBase* statics = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    statics->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    statics->classText = classText;
    statics->prototype = objectPrototype;
    GC_WriteBarrier(statics, objectPrototype);
    statics->getOwnProperty = &JS_GetOwnProperty;
    // The script or code record keeps only a plain pointer to the struct, so the root is what
    // holds it alive through a collection.
    GC_AddRoot(statics);
    return statics;
}

QPObjectBase* StaticsOfScript(CScript* script) {
    // Created on first request and kept in the script, so methods made for one script share a
    // single static struct.
    if (script->statics == nullptr) script->statics = NewStaticStruct(script->name);
    return script->statics;
}

CScript* ScriptOfRoutine(CompiledScriptFn routine) {
    if (g_routineCache == nullptr) g_routineCache = new RoutineCache(kCacheCapacity);
    const void* key = reinterpret_cast<const void*>(routine);
    // Entries with a null script count as hits. A routine looked up before its script can be found
    // therefore stays without one until Method_FreeGameState, so scripts have to be in place
    // first.
    if (RoutineCache::Entry* entry = g_routineCache->Find(key)) return entry->value;
    CScript* script = Script_FindByFunction(routine);
    g_routineCache->Insert(key, script);
    return script;
}

// The index of the `method` built-in in the registry, or -1 while it is not registered.
int32_t MethodBuiltinIndex() {
    const int32_t count = Builtin_Count();
    // The cached index is used only if it is still in range and its entry is still called
    // "method"; otherwise the registry is searched again.
    if (g_methodBuiltinIndex >= 0 && g_methodBuiltinIndex < count &&
        std::strcmp(Builtin_EntryAt(g_methodBuiltinIndex).name, "method") == 0)
        return g_methodBuiltinIndex;
    g_methodBuiltinIndex = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(Builtin_EntryAt(i).name, "method") == 0) {
            g_methodBuiltinIndex = i;
            break;
        }
    }
    return g_methodBuiltinIndex;
}

// The global object's variable of that name: a listed global's dense slot, else its property.
RValue* GlobalVariable(const char* name, bool create) {
    QPObjectBase* global = Global_Object();
    if (global == nullptr || name == nullptr) return nullptr;
    // Listed globals live in the dense array at their list position. If that slot lies outside the
    // object's bounds, the search goes on and ends at the ordinary property.
    for (int32_t i = 0; i < Variable_ListedCount(); ++i) {
        const char* listed = Variable_ListedName(i);
        if (listed != nullptr && std::strcmp(listed, name) == 0 && global->denseSlots != nullptr &&
            i < global->slotCount && i < global->denseCapacity)
            return &global->denseSlots[i];
    }
    // Without create, the name gets no new slot id and the object no new property, so a mere
    // lookup leaves both unchanged.
    const int32_t id = create ? Variable_SlotIdForName(name) : Variable_FindSlotId(name);
    if (id < 0) return nullptr;
    RValue* slot = QPObjectBase::FindSlotById(global, id);
    if (slot == nullptr && create) slot = global->QPObjectBase::WriteSlot(id);
    return slot;
}

// Borrowed bit copies of the values behind argument pointers (native bodies take a value array).
struct ArgumentValues {
    ArgumentValues(int argc, RValue** args) : count(argc > 0 ? argc : 0) {
        // Up to 16 values use the array inside the struct; a 17th argument moves all of them to
        // the heap.
        if (count > kOnStack) values = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * static_cast<size_t>(count), true));
        // Copies the bits without taking references. The originals must outlive this object, and
        // the copies must not be released.
        for (int i = 0; i < count; ++i) std::memcpy(static_cast<void*>(&values[i]), args[i], sizeof(RValue));
    }
    ~ArgumentValues() {
        // Frees only the array, not the values, which still belong to the caller.
        if (values != onStack) QP_FREE(values);
    }
    ArgumentValues(const ArgumentValues&) = delete;
    ArgumentValues& operator=(const ArgumentValues&) = delete;

    static constexpr int kOnStack = 16;
    int count;
    RValue onStack[kOnStack];
    RValue* values = onStack;
};

}  // namespace

// out := `method` (undefined, index): a new unbound method of a built-in or script. Without the
// built-in registered, out stays undefined.
void Method_ForFunctionIndex(RValue& out, QPObjectBase* self, QPObjectBase* other, int32_t index) {
    // The old content goes first, so every early return below leaves out undefined.
    RValue_Release(out);
    RValue_InitUndefined(out);
    const int32_t builtin = MethodBuiltinIndex();
    if (builtin < 0) return;
    BuiltinFn function = nullptr;
    Builtin_GetInfo(builtin, nullptr, &function, nullptr);
    if (function == nullptr) return;
    RValue args[2];
    RValue_InitUndefined(args[0]);
    RValue_FromReal(args[1], static_cast<double>(index));
    struct RestoreName {
        const char* saved;
        // Puts the previous built-in name back even if the call throws; otherwise later errors
        // could be blamed on "method".
        ~RestoreName() { Builtin_SetCurrentName(saved); }
    } restore{Builtin_SetCurrentName("method")};
    function(out, AsInstance(self), AsInstance(other), 2, args);
}

// Built-ins take the indices from 0 up to the registry count, scripts start at SCRIPT_ID_BASE. A
// negative index fails both tests.
bool Method_IsValidFunctionIndex(int32_t index) {
    if (index >= 0 && index < Builtin_Count()) return true;
    return index >= SCRIPT_ID_BASE && Script_Exists(index);
}

QPObjectBase* Method_FindUnbound(int32_t functionIndex) {
    if (g_UnboundMethodCache == nullptr) return nullptr;
    UnboundMethodCache::Entry* entry = g_UnboundMethodCache->Find(functionIndex);
    return entry != nullptr ? entry->value : nullptr;
}

void Method_AddUnbound(int32_t functionIndex, QPObjectBase* method) {
    if (method == nullptr) return;
    if (g_UnboundMethodCache == nullptr) g_UnboundMethodCache = new UnboundMethodCache(kCacheCapacity);
    // The first method stored for an index stays. A second one is ignored and gets no root, which
    // keeps one root per entry for Method_FreeGameState to remove.
    if (g_UnboundMethodCache->Find(functionIndex) != nullptr) return;
    g_UnboundMethodCache->Insert(functionIndex, method);
    // The map holds a raw pointer that does not keep the method alive, so the method becomes a
    // root.
    GC_AddRoot(method);
}

const UnboundMethodCache* Method_UnboundCache() { return g_UnboundMethodCache; }

// ---------------------------------------------------------------- making methods

void Method_NewForFunction(RValue& out, CompiledScriptFn routine, QPObjectBase* self) {
    RValue_FromNewMethod(out);
    auto* method = static_cast<CScriptRef*>(out.object);
    // A null self leaves the method unbound, and it then runs on the self that each call passes.
    if (self != nullptr) {
        method->boundSelf.object = self;
        method->boundSelf.flags = 0;
        method->boundSelf.kind = VALUE_OBJECT;
        GC_WriteBarrier(method, self);
    }
    method->compiledFn = routine;
    CScript* script = ScriptOfRoutine(routine);
    // A routine without a script still gives a callable method, but it gets no constructor flag or
    // statics here.
    if (script == nullptr) return;
    // F_NewCVXObject tests this flag and refuses a method without it.
    if (script->IsConstructor()) method->objectFlags |= OBJECT_FLAG_CONSTRUCTOR;
    method->statics = StaticsOfScript(script);
    GC_WriteBarrier(method, method->statics);
}

QPObjectBase* Script_GetStaticStruct(int32_t functionId) {
    // Built-in indices and negative ids lie below the base and have no static struct. The cache is
    // keyed by the offset: id SCRIPT_ID_BASE + 5 becomes index 5.
    if (functionId < SCRIPT_ID_BASE) return nullptr;
    const int32_t index = functionId - SCRIPT_ID_BASE;
    if (g_staticsCache == nullptr) g_staticsCache = new StaticsCache(kCacheCapacity);
    if (StaticsCache::Entry* entry = g_staticsCache->Find(index)) return entry->value;
    QPObjectBase* statics = nullptr;
    if (CScript* script = Script_ByIndex(index)) {
        statics = StaticsOfScript(script);
    } else if (QPObjectBase** field = VM_CodeRecordStatics(index)) {
        // An index without a script but with a code record gets its struct on first request,
        // stored in the record's own field so that other readers of the record find the same one.
        if (*field == nullptr) *field = NewStaticStruct("[[Method]]");
        statics = *field;
    }
    // Unlike the routine cache, a miss is not stored, so an index that gains a script later is
    // found then.
    if (statics != nullptr) g_staticsCache->Insert(index, statics);
    return statics;
}

// ---------------------------------------------------------------- calls

int Method_Invoke(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, const RValue& function,
                  RValue** args) {
    // A number is turned into a temporary unbound method and the function calls itself once with
    // it. If no method could be made, the value is undefined and the second pass raises the "not a
    // method" error.
    if (IsNumberKind(RValue_Kind(function))) {
        const int32_t index = RValue_GetInt32(function);
        if (!Method_IsValidFunctionIndex(index)) {
            Error_Raise("attempting to call invalid function with script index %d", index);
            // Reached when Error_Raise returns, as it does in quiet mode or with a handler
            // installed.
            return 0;
        }
        RValue method;
        RValue_InitUndefined(method);
        struct Release {
            RValue& value;
            // Drops the temporary method on every way out, including an error thrown by the called
            // code.
            ~Release() { RValue_Release(value); }
        } release{method};
        Method_ForFunctionIndex(method, self, other, index);
        return Method_Invoke(self, other, result, argc, method, args);
    }
    if (!HoldsMethod(function)) {
        Error_Raise("argument is not a method, unable to call");
        return 0;
    }
    RValue_Release(result);
    RValue_InitUndefined(result);
    auto* method = static_cast<CScriptRef*>(function.object);
    if (method->compiledFn != nullptr) {
        // A bound method runs on its own object; the caller's self is used only when there is no
        // binding.
        QPObjectBase* runSelf = HoldsObject(method->boundSelf) ? method->boundSelf.object : self;
        method->compiledFn(runSelf, other, result, argc, args);
        return 0;
    }
    const int count = argc > 0 ? argc : 0;
    // Allocates at least one element, so a call without arguments does not ask for zero bytes.
    auto* copies = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * static_cast<size_t>(count > 0 ? count : 1), true));
    auto** pointers = static_cast<RValue**>(QP_ALLOC(sizeof(RValue*) * static_cast<size_t>(count > 0 ? count : 1), true));
    struct ReleaseCopies {
        RValue* copies;
        RValue** pointers;
        int count;
        ~ReleaseCopies() {
            for (int i = 0; i < count; ++i) {
                // Unlike ArgumentValues, these are full copies, so each one made must be released.
                RValue_Release(copies[i]);
                RValue_InitUndefined(copies[i]);
            }
            QP_FREE(copies);
            QP_FREE(pointers);
        }
    } release{copies, pointers, 0};
    for (int i = 0; i < count; ++i) {
        RValue_InitCopy(copies[i], *args[i]);
        pointers[i] = &copies[i];
        // Raised after each finished copy. If a copy fails halfway, the destructor releases only
        // the elements already set up.
        release.count = i + 1;
    }
    return Method_CallRef(self, other, result, method, count, pointers);
}

void Method_RunBytecode(CScriptRef* method, QPObjectBase* self, QPObjectBase* other, RValue& result, int argc,
                        RValue* args) {
    CScript* script = method->script;
    // The method's captured scope, if it has one, is handed to the new locals so the body can
    // reach outer variables.
    QPObjectBase* locals = VM_NewLocals(HoldsObject(method->scope) ? method->scope.object : nullptr);
    if (g_lengthId < 0) g_lengthId = Variable_SlotIdForName("length");
    const RValue* lengthSlot = g_lengthId >= 0 ? QPObjectBase::FindSlotById(method, g_lengthId) : nullptr;
    // The declared parameter count comes from the method's "length" property; a missing or unset
    // property counts as 0 and means no padding.
    const int32_t declared =
        lengthSlot != nullptr && RValue_Kind(*lengthSlot) != VALUE_UNSET ? RValue_GetInt32(*lengthSlot) : 0;

    struct CallScope {
        RValue* padded = nullptr;
        bool marker = false;
        // Stays null until just before the call, so locals that must outlive the call are left to
        // the collector.
        QPObjectBase* locals = nullptr;  // freed at the end unless the code keeps it
        ~CallScope() {
            if (marker) ProfilerMarker_Pop();
            QP_FREE(padded);
            if (locals != nullptr) QPObjectBase::FreeNow(locals, false);
        }
    } scope;
    if (declared > argc) {
        scope.padded = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * static_cast<size_t>(declared), true));
        // Fills missing arguments with undefined: with 3 declared and 1 passed, slot 0 is the
        // passed value, slots 1 and 2 are undefined, and argc becomes 3. The passed values are bit
        // copies, so only the array is freed afterwards.
        for (int i = 0; i < declared; ++i) {
            if (i < argc) std::memcpy(static_cast<void*>(&scope.padded[i]), &args[i], sizeof(RValue));
            else RValue_InitUndefined(scope.padded[i]);
        }
        args = scope.padded;
        argc = declared;
    }
    const int32_t flags = VM_ScriptCodeFlags(script);
    RValue arguments;
    RValue_InitUndefined(arguments);
    // Flag bit 0 asks for an arguments object; without it the VM gets null.
    if ((flags & 1) != 0) JS_MakeArguments(arguments, method, argc, args, false);
    if (ProfilerMarker_Active()) {
        ProfilerMarker_Push(1, VM_ScriptCodeIndex(script));
        // Records that a marker was pushed, so the destructor pops one only then, even if
        // profiling is switched off during the call.
        scope.marker = true;
    }
    // With either of the two low flag bits set, the locals may still be in use after the return
    // and must not be freed here.
    if ((flags & 3) == 0) scope.locals = locals;
    VM_CallScript(script, self, other, result, locals, argc, args,
                  HoldsObject(arguments) ? arguments.object : nullptr);
}

int Method_CallRef(QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* methodObject, int argc,
                   RValue** args) {
    // Anything but a method object is ignored and reported as 0, with the result left as it was.
    if (methodObject == nullptr || methodObject->objectKind != OBJECT_KIND_METHOD) return 0;
    auto* method = static_cast<CScriptRef*>(methodObject);
    if (HoldsObject(method->boundSelf)) self = method->boundSelf.object;
    if (argc < 0) argc = 0;
    // Tries bytecode first, then native, then compiled. A method with none of the three does
    // nothing and leaves the result alone, which Error_HandleUnhandled relies on for its default
    // exit code.
    if (method->script != nullptr) {
        ArgumentValues values(argc, args);
        Method_RunBytecode(method, self, other, result, argc, values.values);
    } else if (method->nativeFn != nullptr) {
        ArgumentValues values(argc, args);
        // Makes the object the body runs on the current owner for the length of the call; the
        // scope ends the ownership even when the body throws.
        CurrentOwnerScope owner(self);
        method->nativeFn(result, AsInstance(self), AsInstance(other), argc, values.values);
    } else if (method->compiledFn != nullptr) {
        CurrentOwnerScope owner(self);
        method->compiledFn(self, other, result, argc, args);
    }
    // Returns 2 when an exception is still unwinding after the call and 0 otherwise.
    // Method_InvokeIfMethod adds 1 for a value that is no method.
    return Exception_Unwinding() ? 2 : 0;
}

int Method_InvokeIfMethod(QPObjectBase* self, QPObjectBase* other, RValue& result, const RValue& value, int argc,
                          RValue** args) {
    if (!HoldsMethod(value)) return 1;
    return Method_CallRef(self, other, result, value.object, argc, args);
}

int Method_InvokeWithSelfIfMethod(QPObjectBase* self, RValue& result, const RValue& value, int argc, RValue** args) {
    // Passes the same object as self and other.
    return Method_InvokeIfMethod(self, self, result, value, argc, args);
}

bool Script_IsValidReference(const RValue& value) {
    switch (RValue_Kind(value)) {
        // Numbers are accepted by kind alone, so an index that names no function still passes here
        // and is caught only when it is called.
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: return true;
        case VALUE_OBJECT: return IsScriptRef(value.object);
        default: return false;
    }
}

bool Script_CheckReference(const RValue& value, const char* caller) {
    if (Script_IsValidReference(value)) return true;
    // Callers must test the result, because this can return in quiet mode or under a handler.
    Error_Raise("%s :: invalid script reference", caller);
    return false;
}

bool JS_IsCallable(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_OBJECT:
            return HoldsMethod(value);
        // These kinds are known not to be callable and give false silently; an unexpected kind
        // also writes a line to the error console.
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
        case VALUE_REF:
        case VALUE_UNSET:
            return false;
        default:
            ErrorConsole().Output("unhandled type for JS_IsCallable %d\n", static_cast<int>(RValue_Kind(value)));
            return false;
    }
}

// ---------------------------------------------------------------- new and statics

void F_NewCVXObject(RValue& result, CInstance* selfInstance, CInstance*, int argc, RValue* args) {
    QPObjectBase* caller = AsObject(selfInstance);
    RValue_Release(result);
    // The struct is created before the constructor is resolved, so the result already holds it
    // when a check below fails.
    JS_NewObject(result);
    QPObjectBase* built = result.object;

    RValue constructor;
    RValue_InitUndefined(constructor);
    struct Release {
        RValue& value;
        ~Release() { RValue_Release(value); }
    } releaseConstructor{constructor};
    if (argc >= 1) {
        const RValue& first = args[0];
        if (RValue_Kind(first) == VALUE_UNSET) {
            JS_ThrowReferenceError("Trying to find a constructor which does not exist");
            return;
        }
        if (RValue_Kind(first) == VALUE_OBJECT) {
            RValue_InitCopy(constructor, first);
        } else if (IsNumberKind(RValue_Kind(first)) && RValue_GetInt32(first) >= SCRIPT_ID_BASE &&
                   Script_Exists(RValue_GetInt32(first))) {
            const int32_t id = RValue_GetInt32(first);
            const char* name = Script_GetShortName(id);
            RValue* global = GlobalVariable(name, false);
            const uint32_t kind = global != nullptr ? RValue_Kind(*global) : VALUE_UNSET;
            if (kind != VALUE_UNSET && kind != VALUE_UNDEFINED) {
                RValue_InitCopy(constructor, *global);
            } else {
                Method_ForFunctionIndex(constructor, caller, caller, id);
                if (QPObjectBase* holder = Global_Object(); holder != nullptr && HoldsObject(constructor)) {
                    RValue* slot = GlobalVariable(name, true);
                    if (slot != nullptr) {
                        // The store runs with the global object as current owner, since the slot
                        // belongs to it and not to the caller.
                        CurrentOwnerScope owner(holder);
                        RValue_Assign(*slot, constructor);
                    }
                }
            }
        } else {
            RValue_InitCopy(constructor, first);
        }
    }
    if (!HoldsMethod(constructor)) {
        Error_Raise("Trying to construct something that isn't a function");
        return;
    }
    auto* method = static_cast<CScriptRef*>(constructor.object);
    // Instances share the constructor's static struct as their prototype, so statics are found
    // from the instance.
    built->prototype = method->statics;
    if (method->statics != nullptr) GC_WriteBarrier(built, method->statics);
    CurrentOwnerScope owner(built);
    // The constructor runs bound to the new struct; its own binding comes back afterwards, also when
    // an error unwinds, so that later plain calls never run on (or keep pointing at) this struct.
    struct BoundSelfScope {
        CScriptRef* method;
        QPObjectBase* saved;
        // Swaps only the object pointer back. The scope is declared after releaseConstructor and
        // so ends before it, while the method is still held.
        ~BoundSelfScope() { method->boundSelf.object = saved; }
    } bound{method, method->boundSelf.object};
    // An unbound constructor keeps its non-object kind, so this pointer is not used by the call;
    // the new struct passed as self to Method_Invoke takes its place.
    method->boundSelf.object = built;
    if (method->script != nullptr) {
        built->classText = method->script->name;
        if (built->prototype != nullptr) built->prototype->classText = method->script->name;
    }
    if ((method->objectFlags & OBJECT_FLAG_CONSTRUCTOR) == 0) {
        Error_Raise("target function for 'new' must be a constructor");
        return;
    }
    const int count = argc > 1 ? argc - 1 : 0;
    auto** pointers = static_cast<RValue**>(QP_ALLOC(sizeof(RValue*) * static_cast<size_t>(count > 0 ? count : 1), true));
    struct FreePointers {
        RValue** p;
        ~FreePointers() { QP_FREE(p); }
    } freePointers{pointers};
    // args[0] is the constructor, so its parameters start at args[1]: with argc 3, count is 2 and
    // the pointers lead to args[1] and args[2].
    for (int i = 0; i < count; ++i) pointers[i] = &args[i + 1];
    RValue constructed;
    RValue_InitUndefined(constructed);
    Release releaseConstructed{constructed};
    // What the constructor returns goes into constructed and is released; the caller gets the
    // struct made at the start.
    Method_Invoke(built, caller, constructed, count, constructor, pointers);
}

void F_CopyStatic(RValue&, CInstance* selfInstance, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    int32_t id = RValue_GetInt32(args[0]);
    // Accepts a full script id as well as a bare index.
    if (id >= SCRIPT_ID_BASE) id -= SCRIPT_ID_BASE;
    QPObjectBase* self = AsObject(selfInstance);
    QPObjectBase** parentStatics = VM_CodeRecordStatics(id);
    // The parent's statics must exist already; none are created here, and without them the
    // prototype chain stays as it is.
    if (parentStatics == nullptr || *parentStatics == nullptr || self == nullptr || self->prototype == nullptr) return;
    // During `new`, self->prototype is the child constructor's static struct, so this puts the
    // parent's statics behind it and instances find inherited members through both.
    self->prototype->prototype = *parentStatics;
    GC_WriteBarrier(self->prototype, *parentStatics);
}

void Method_FreeGameState() {
    delete g_routineCache;
    g_routineCache = nullptr;
    delete g_staticsCache;
    g_staticsCache = nullptr;
    // The roots have to go before the map does, since the map is where the rooted methods are
    // listed.
    if (g_UnboundMethodCache != nullptr)
        for (const UnboundMethodCache::Entry& entry : *g_UnboundMethodCache) GC_RemoveRoot(entry.value);
    delete g_UnboundMethodCache;
    g_UnboundMethodCache = nullptr;
    g_lengthId = -1;
    g_methodBuiltinIndex = -1;
    Global_SetObject(nullptr);
    ObjectModel_Reset();
    Method_ResetPrototype();
}
