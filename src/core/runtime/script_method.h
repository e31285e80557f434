// Functions as values: making method objects for compiled scripts, the static struct of each
// function, calling function values and methods, and building structs with `new`.
//
// Every script function is a global variable holding a method (CScriptRef) bound to the global
// object; the global body of each script file makes them with Method_NewForFunction. A function's
// static variables live in its static struct, a rooted struct made on first use whose class text is
// the script's name; `new` makes that struct the prototype of the struct it builds, so the chain of
// a constructed struct is: the struct, the constructor's static struct (then the parent's, linked
// by @@CopyStatic@@), the Object prototype.
#pragma once

#include <cstdint>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_ref.h"

class CInstance;

// out := a new method whose body is the compiled routine, bound to self when self is given. The
// script holding the routine (cached by routine address, a miss included) gives the constructor
// flag and its static struct.
void Method_NewForFunction(RValue& out, CompiledScriptFn routine, QPObjectBase* self);
// The static struct of a script function id (100000 + index), made on first use; null below 100000
// and for an index with neither a script nor a bytecode code record.
QPObjectBase* Script_GetStaticStruct(int32_t functionId);

// Calls a function value from compiled code: a number is a function index made into a method by
// the `method` built-in; a method with a compiled body is called directly with the argument
// pointers, any other through Method_CallRef with copies of the arguments. Returns what
// Method_CallRef returns (0 for a direct call or a refusal).
int Method_Invoke(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, const RValue& function,
                  RValue** args);
// Calls a method with an argument array (pointers to the argument values); 2 when a script
// exception is being unwound after the call, else 0. The bound self, when the method has one,
// replaces self.
int Method_CallRef(QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* method, int argc,
                   RValue** args);
// Runs a method's bytecode body through the interpreter (locals, declared-length padding, the
// arguments object, the profiler marker, freeing the locals afterwards).
void Method_RunBytecode(CScriptRef* method, QPObjectBase* self, QPObjectBase* other, RValue& result, int argc,
                        RValue* args);

// When the value is an object value holding a method, calls Method_CallRef and returns what it
// returns; otherwise leaves the result untouched and returns 1. The second passes self as other.
int Method_InvokeIfMethod(QPObjectBase* self, QPObjectBase* other, RValue& result, const RValue& value, int argc,
                          RValue** args);
int Method_InvokeWithSelfIfMethod(QPObjectBase* self, RValue& result, const RValue& value, int argc, RValue** args);

// out := a new unbound method for a function index, made by the `method` built-in (undefined, index);
// out stays undefined while that built-in is not registered.
void Method_ForFunctionIndex(RValue& out, QPObjectBase* self, QPObjectBase* other, int32_t index);
// A built-in index below the registry's count, or 100000 + the index of an existing script.
bool Method_IsValidFunctionIndex(int32_t index);

// The unbound methods that `method` (undefined, n) made for script function numbers: the same n
// always gives the very same method. Each cached method is a collector root until
// Method_FreeGameState empties the cache.
using UnboundMethodCache = RobinHoodMap<IntKeyTraits, QPObjectBase*>;
QPObjectBase* Method_FindUnbound(int32_t functionIndex);
void Method_AddUnbound(int32_t functionIndex, QPObjectBase* method);
// The cache as it stands (null before the first method was cached).
const UnboundMethodCache* Method_UnboundCache();

// True only for an object value holding a method. Kinds outside the value kinds a script passes
// around are reported on the error console.
bool JS_IsCallable(const RValue& value);
// A value an engine record may hold as a script: a number (a script index, -1 none: real, int32,
// int64 or bool) or a method. Script_CheckReference raises "<caller> :: invalid script reference"
// for anything else and gives false.
bool Script_IsValidReference(const RValue& value);
bool Script_CheckReference(const RValue& value, const char* caller);
inline bool IsScriptRef(const QPObjectBase* object) {
    return object != nullptr && object->objectKind == OBJECT_KIND_METHOD;
}

// `new` (@@NewCVXObject@@ (constructor, arguments...)) and inheritance (@@CopyStatic@@ (parent id)).
void F_NewCVXObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_CopyStatic(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The loaded game is freed: the caches are emptied (the unbound methods stop being roots), the
// shared prototypes and the global object forgotten, and the cached id of "length" forgotten.
void Method_FreeGameState();
