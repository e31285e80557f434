// Method objects: every function of the script language is also a value, held in a CScriptRef
// (object kind 3) with its body, its bound self and its static struct.
//
// Calls go through Method_CallRef (core/runtime/script_method.h); making methods for scripts, statics and
// construction belong to the constructors-and-methods work, which fills the fields below.
#pragma once

#include "core/runtime/object_base.h"

class CInstance;
struct CScript;

// The signature of every native built-in: (result, self, other, argument count, arguments).
using BuiltinFn = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// instanceof's hook: 1 true, 0 false, 2 the function's prototype slot is not an object.
using HasInstanceFn = int (*)(QPObjectBase* function, const RValue& value);

class CScriptRef : public QPObjectBase {
public:
    CScriptRef(int32_t slotCount, uint32_t defaultKind);
    ~CScriptRef() override;

    // Also queues the scope, the bound self and the static struct for marking.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Drop the weak references to it first, then release and delete.
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    CScript* script = nullptr;            // bytecode body, run by the interpreter
    BuiltinFn nativeFn = nullptr;         // native body
    CompiledScriptFn compiledFn = nullptr;  // compiled body
    RValue scope;                         // unset, or the struct of an interpreted call's enclosing scope
    RValue boundSelf;                     // unset (unbound), or the object the body runs with
    QPObjectBase* statics = nullptr;      // the function's static struct
    HasInstanceFn hasInstance = nullptr;
    BuiltinFn construct = nullptr;
    const char* name = nullptr;
};

// The prototype every method starts with: a rooted struct without prototype, class text "[[Method]]",
// made by the first method. Its toString property is added by the object model.
QPObjectBase* Method_Prototype();
// Forgets the shared prototype (shutdown and tests).
void Method_ResetPrototype();
