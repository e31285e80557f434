// The language built-ins: the group of built-in functions behind object and array literals, `new`,
// `instanceof`, `typeof`, `delete`, `self`/`other`/`global`, try/catch/finally/throw, the
// unhandled-exception handler and the test hooks; the pending script exception and the search for
// its handler; and the error objects the runtime throws.
//
// A throw records the pending exception and searches the interpreter's states for a try record. When
// none has one, the exception leaves as the native script exception (QPCVXException) when the value
// is an exception struct, so compiled code unwinds through its destructors; any other value is
// reported as "Unable to find a handler for exception ...". Either way nothing stays pending.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class CInstance;
class QPObjectBase;

// ---- the pending exception (one per process) ----

struct PendingException {
    RValue value{{0}, 0, VALUE_UNDEFINED};
    bool pending = false;    // set by a throw, cleared when a catch begins
    bool unwinding = false;  // set while a handler is searched for and resumed at
    void* handlingState = nullptr;  // the interpreter state that took the exception
};
PendingException& Exception_State();
bool Exception_Unwinding();
// Drops the pending exception and every flag (the loaded game is freed; tests).
void Exception_Reset();

// ---- error objects and throwing ----

// out := an error object: class "Error", the prototype, "message" (the message value's text when
// argc > 0, else ""), "name" and "callstack" (""), each with flags 0, and internal slot 0 holding a
// struct whose "constructor" is the error object.
void JS_NewError(const char* name, QPObjectBase* prototype, RValue& out, int argc, const RValue* message);
// Throws a new "ReferenceError" error object without prototype.
void JS_ThrowReferenceError(const char* message);
// Sets the pending exception to a copy of the value and searches for a handler.
void JS_Throw(const RValue& value);

// ---- registration ----

// Registers the group of 27, in its fixed order, with the registry.
void LanguageBuiltins_Register();

// The built-ins themselves (result, self, other, argc, args).
void F_NewCVXArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_This(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Global(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Throw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Print(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Fail(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_New(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Delete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_InstanceOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Null(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_NullObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Other(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_NewObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The type text of a value as @@typeof@@ answers it.
const char* JS_TypeOfText(const RValue& value);
