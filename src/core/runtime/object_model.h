// The script object model: property attributes, the three per-object hooks (get-own, delete,
// define) with their ordinary routines, the shared Object and Function prototypes, function objects
// for native routines, accessor properties, "Array" and "Arguments" objects, and the text form of a
// struct.
//
// Property attributes live in the flags word of each stored value: 1 enumerable, 2 configurable,
// 4 writable; ordinary assignment gives 7. A missing property reads as unset. A null hook is
// inherited: an operation uses the first hook found on the object or up its prototype chain and
// applies it to the object itself.
//
// Internal slots are the object's dense slots: an accessor property object (kind 2) holds its getter
// in slot 0 and its setter in slot 1 (value kind 11); "Array" and "Arguments" objects hold their
// element store in slot 1 (an object whose dense slots are the elements); an error object holds in
// slot 0 a struct whose "constructor" is the error object. Named properties always live in the
// property map, so they never meet the internal slots.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"
#include "core/runtime/script_ref.h"  // BuiltinFn

class QPObjectBase;
class CInstance;

// ---- shared objects ----

// The Object prototype (class "Object", no prototype); made with the Function prototype on first use.
QPObjectBase* JS_ObjectPrototype();
// The Function prototype: a method object of class "Function" whose native routine is the struct's
// text form; its prototype is the scripts' method prototype.
QPObjectBase* JS_FunctionPrototype();
// The scripts' method prototype: a rooted "[[Method]]" struct whose toString is a native function.
QPObjectBase* JS_ScriptMethodPrototype();
// Forgets the shared objects (the loaded game is freed; tests). They stop being roots.
void ObjectModel_Reset();

// ---- making objects ----

// out := a new plain struct: the Object prototype, extensible, the ordinary hooks, class "Object".
void JS_NewObject(RValue& out);
// The construct hook of constructible native functions: the result becomes a new plain struct.
void F_JS_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// A new function object for a native routine: class "Function", the scripts' method prototype, the
// ordinary hooks and has-instance, construct = F_JS_NewObject when constructible, and "length" =
// the argument count with flags 0.
CScriptRef* JS_NewNativeFunction(BuiltinFn routine, int32_t argumentCount, bool constructible);
// out := a new "Array" object of count undefined elements (capacity count).
void JS_NewArrayObject(RValue& out, int32_t count);
// out := the arguments object of an interpreted call (class "Arguments", "length", the elements and,
// when not strict, "callee").
void JS_MakeArguments(RValue& out, QPObjectBase* function, int32_t argc, const RValue* args, bool strict);
// The element store of an "Array" or "Arguments" object (its slot 1), or null.
QPObjectBase* JS_ElementStore(QPObjectBase* object);

// ---- the ordinary hooks ----

// out := a plain copy (no reference taken) of the own property in the map, or unset.
void JS_GetOwnProperty(QPObjectBase* object, RValue* out, const char* name);
// Returns 1 done, 0 refused, 2 refused with the throw flag.
int JS_DefineOwnProperty(QPObjectBase* object, const char* name, RValue* descriptor, bool throwOnFailure);
void JS_DeleteProperty(QPObjectBase* object, bool* out, const char* name, bool strict);
// The get-own routine of arguments objects: a digit-only name below the count is an element.
void JS_ArgumentsGetOwnProperty(QPObjectBase* object, RValue* out, const char* name);

// ---- operations ----

// The own property through the first get-own hook found from the object upward.
void JS_GetOwnPropertyThroughHooks(QPObjectBase* object, RValue* out, const char* name);
// The first property found along the chain (plain copy), or unset.
void JS_GetProperty(QPObjectBase* object, RValue* out, const char* name);
// JS_GetProperty, with an accessor property evaluated (no getter: undefined). out is owned: its old
// content is released and a reference is taken. Returns the JSStatus of the getter call.
int JS_GetValue(QPObjectBase* object, RValue& out, const char* name);
bool JS_HasProperty(QPObjectBase* object, const char* name);
bool JS_CanPut(QPObjectBase* object, const char* name);
// Stores through the object model's rules; 1 stored, 0 refused (with the throw flag "NoMessage" is
// raised first).
int JS_Put(QPObjectBase* object, const char* name, const RValue& value, bool throwOnFailure);
// Element or property read of "Array" objects and structs; false when a struct lacks the property.
bool JS_ArrayGet(QPObjectBase* object, const RValue& name, RValue& out);
// Stores element index of an "Array" object's element store, growing it as the object model does.
void JS_ArrayStoreElement(QPObjectBase* object, int32_t index, const RValue& value);

// ---- accessor properties ----

// True when the value is an object value holding an accessor property object (object kind 2).
bool JS_IsAccessorProperty(const RValue& value);
// @@NewProperty@@ (getter, setter): a new accessor property object.
void F_JS_NewProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Calls an accessor's getter (no argument) or setter (one argument) with self = other = the object.
int JS_CallGetter(QPObjectBase* accessor, QPObjectBase* object, RValue& result);
int JS_CallSetter(QPObjectBase* accessor, QPObjectBase* object, const RValue& value);

// ---- has-instance and text ----

// 1 when F's slot 0 is on the value's prototype chain, 0 when not (or not an object), 2 when F's
// slot 0 is not an object value.
int JS_OrdinaryHasInstance(QPObjectBase* function, const RValue& value);
// toString of every struct: "{ name : value, ... }".
void F_JS_Object_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct json_object;
// A new JSON object (json-c) with a member for every property of the struct and then of each
// prototype, in property-map order, whose value is neither unset nor a method.
json_object* Struct_ToJson(QPObjectBase* object);
// The conversion of one member value (the files layer's JSON conversions, installed by the runner at
// start-up); without it no member converts.
using StructJsonValueFn = json_object* (*)(const RValue& value);
void Struct_SetJsonValueConverter(StructJsonValueFn convert);
