// Calls of method values, as the value and object code need them.
//
// Method objects (CScriptRef) and the call machinery belong to the constructors-and-methods work and
// are not built yet; Method_CallRef is its entry point and has an empty body until then.
#pragma once

#include "core/rvalue.h"

// Calls a method object with an argument array; 2 when a script exception is unwinding after the
// call, else 0. Constructors-and-methods work: empty, the result is left untouched.
int Method_CallRef(QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* method, int argc,
                   RValue** args);

// When the value is an object value holding a method, calls it with self as self and other and
// returns what Method_CallRef returns; otherwise leaves the result untouched and returns 1.
int Method_InvokeWithSelfIfMethod(QPObjectBase* self, RValue& result, const RValue& value, int argc, RValue** args);
