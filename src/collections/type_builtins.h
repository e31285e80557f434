// The type, method and weak-reference built-ins of the Math group: kind tests, typeof, instanceof
// and is_instanceof, making and taking apart method values (method, method_call, method_get_index,
// method_get_self) and weak references.
//
// A function index names a built-in below the number of registered built-ins, a script from 100000
// (script index + 100000); other values below 100000 are looked up as code indices of scripts, and a
// value with bit 24 set or -1 names nothing. method (undefined, n) caches the unbound method it makes
// for a script number n (core/runtime/script_method.h), so the same n always gives the same method.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class CInstance;

// The function index of a method by the search of method_get_index (scripts from the highest index
// down; built-ins from the last entry down, so a native registered under two names reports the
// later one), or -1. Used by rollback serialisation and time lines.
int32_t Method_GetScriptIndex(const RValue& method);

// The name of an object definition, which is_instanceof compares for instances. The objects layer
// sits above this one, so the runner installs the lookup at start-up; without one no instance
// matches.
using ObjectNameLookup = const char* (*)(int32_t objectIndex);
void TypeBuiltins_SetObjectNameLookup(ObjectNameLookup lookup);

void F_IsBool(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsNumeric(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsUndefined(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsInt32(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsInt64(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsPtr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsStruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsCallable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_QpAsm(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MethodGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MethodGetSelf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MethodCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsInfinity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TypeofBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceofBuiltin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IsInstanceof(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WeakRefCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WeakRefAlive(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WeakRefAnyAlive(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
