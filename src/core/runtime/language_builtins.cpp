/*
 * Implements the built-in functions behind language constructs such as throw, try, new, typeof,
 * instanceof and array or object literals, and keeps the pending exception they share. A throw
 * stores its value in g_exception and searches for a handler: either the interpreter is set to
 * resume at one, or the value is reported as an error. The functions that finish a catch or
 * finally block then clear that state or continue the search. LanguageBuiltins_Register must run
 * before the names can be looked up.
 */
#include "core/runtime/language_builtins.h"

#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/object_model_convert.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/interpreter_hooks.h"
#include "core/runtime/with_statement.h"

namespace {

// The value owns a reference of its own, which is why each replacement below releases the old
// value first.
PendingException g_exception;

// The cast does not adjust the pointer, so it holds only while the QPObjectBase part lies at the
// very start of CInstance. Null stays null.
QPObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QPObjectBase*>(instance); }

bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The old content of result is released before the object is written over it.
void SetObjectResult(RValue& result, QPObjectBase* object) {
    RValue_Release(result);
    RValue_FromObject(result, object);
}

// Releases a value on every way out of a scope, a C++ exception included. Declare it after the
// value it refers to, so that it is destroyed first.
struct ReleaseOnExit {
    RValue& value;
    ~ReleaseOnExit() { RValue_Release(value); }
};

// Gives a missing argument the kind VALUE_UNSET, so callers need no separate argc test before
// reading the kind. The shared static lives on, so the returned reference stays valid.
const RValue& ArgOrUnset(int argc, const RValue* args, int i) {
    static const RValue unset{{0}, 0, VALUE_UNSET};
    return i < argc ? args[i] : unset;
}

// text := "name: message" of an error object; false for any other value.
bool ErrorObjectText(const RValue& value, RValue& text) {
    if (RValue_Kind(value) != VALUE_OBJECT || value.object == nullptr || value.object->classText == nullptr ||
        std::strcmp(value.object->classText, "Error") != 0)
        return false;
    // A missing property counts as empty text, so an error with only a name gives "ReferenceError:
    // ".
    RValue* name = QPObjectBase::FindSlotByName(value.object, "name");
    RValue* message = QPObjectBase::FindSlotByName(value.object, "message");
    std::string joined = name != nullptr ? RValue_TextOrEmpty(*name) : "";
    joined += ": ";
    joined += message != nullptr ? RValue_TextOrEmpty(*message) : "";
    RValue_AssignText(text, joined.c_str());
    return true;
}

// After a throw: the interpreter resumes at a handler, or the exception leaves the search.
void SearchForHandler() {
    g_exception.unwinding = true;
    void* handling = nullptr;
    // On success both pending and unwinding stay set on return; F_FinishCatch clears pending once
    // the catch block is done.
    if (Interpreter_ResumeAtHandler(&handling)) {
        g_exception.handlingState = handling;
        return;
    }
    g_exception.unwinding = false;
    // Nothing stays pending once no handler is found; the value stays readable as the exception
    // state's value while it is reported, and goes when the search ends (also by a native throw).
    g_exception.pending = false;
    g_exception.handlingState = nullptr;
    // Declared before the other locals and so destroyed after them: the shared value goes last,
    // whether this function returns or a throw leaves it.
    struct ClearValue {
        ~ClearValue() {
            RValue_Release(g_exception.value);
            RValue_InitUndefined(g_exception.value);
        }
    } clearValue;
    RValue value;
    // A separate copy with its own reference keeps the report working even if a call below
    // replaces the shared value.
    RValue_InitCopy(value, g_exception.value);
    ReleaseOnExit releaseValue{value};
    // Such a value leaves as a C++ exception and skips the text report.
    if (QPCVXException_Is(value)) throw QPCVXException(value);
    RValue text;
    RValue_InitUndefined(text);
    ReleaseOnExit releaseText{text};
    if (JS_ToString(text, value) != JS_DONE || RValue_Kind(text) != VALUE_STRING) {
        // An error object without a toString on its chain (a ReferenceError has no prototype) is
        // still reported, by its name and message, rather than dropped without a word.
        if (!ErrorObjectText(value, text)) return;
    }
    // An object with a callstack property is reported with that text on a second line; other
    // values get the single-line form at the end.
    if (RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr &&
        QPObjectBase::HasProperty(value.object, "callstack")) {
        RValue callstack;
        RValue_InitUndefined(callstack);
        ReleaseOnExit releaseCallstack{callstack};
        JS_GetValue(value.object, callstack, "callstack");
        Error_Raise("Unable to find a handler for exception %s\n%s\n", RValue_TextOrEmpty(text),
                    RValue_ToText(callstack).c_str());
        // Without this return a second report would follow if Error_Raise comes back.
        return;
    }
    Error_Raise("Unable to find a handler for exception %s\n", RValue_TextOrEmpty(text));
}

}  // namespace

// ---------------------------------------------------------------- the pending exception

PendingException& Exception_State() { return g_exception; }
bool Exception_Unwinding() { return g_exception.unwinding; }

// Drops the exception wherever the search stands. The value is set to undefined after its release,
// so a later release does not act on the old reference.
void Exception_Reset() {
    RValue_Release(g_exception.value);
    RValue_InitUndefined(g_exception.value);
    g_exception.pending = false;
    g_exception.unwinding = false;
    g_exception.handlingState = nullptr;
}

// ---------------------------------------------------------------- error objects and throwing

void JS_NewError(const char* name, QPObjectBase* prototype, RValue& out, int argc, const RValue* message) {
    // out is filled without releasing earlier content, so the caller must pass a value that owns
    // nothing.
    JS_NewObject(out);
    QPObjectBase* error = out.object;
    // Internal slot 0 needs a dense slot; named properties stay in the property map.
    error->denseSlots = static_cast<RValue*>(QP_ALLOC(sizeof(RValue), true));
    error->denseCapacity = 1;
    error->slotCount = 1;
    RValue_InitUndefined(error->denseSlots[0]);
    error->classText = "Error";
    error->prototype = prototype;
    // The collector has to be told of an object stored straight into a field; a null prototype
    // needs no barrier.
    if (prototype != nullptr) GC_WriteBarrier(error, prototype);
    // Without a message argument the text is empty, but the property is still created.
    const std::string text = argc > 0 && message != nullptr ? RValue_ToText(*message) : std::string();
    QPObjectBase::SetNamedString(error, "message", text.c_str(), 0);
    QPObjectBase::SetNamedString(error, "name", name != nullptr ? name : "", 0);
    QPObjectBase::SetNamedString(error, "callstack", "", 0);
    // The holder's "constructor" property points back to the error, and the error's slot 0 points
    // to the holder, so the two refer to each other.
    RValue holder;
    JS_NewObject(holder);
    QPObjectBase::SetNamedObject(holder.object, "constructor", error, PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    // Slot 0 takes the holder as it is, which is why holder gets no ReleaseOnExit. The fields are
    // written directly, so the write barrier has to follow by hand.
    error->denseSlots[0].object = holder.object;
    error->denseSlots[0].flags = PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;
    error->denseSlots[0].kind = VALUE_OBJECT;
    GC_WriteBarrier(error, holder.object);
}

void JS_ThrowReferenceError(const char* message) {
    RValue text;
    RValue_FromText(text, message != nullptr ? message : "");
    ReleaseOnExit releaseText{text};
    RValue error;
    // The error has no prototype; if no handler is found and it cannot be turned into text,
    // ErrorObjectText supplies "ReferenceError: " and the message.
    JS_NewError("ReferenceError", nullptr, error, 1, &text);
    // JS_Throw takes its own copy, so both locals can be released here, also when the throw leaves
    // as a C++ exception.
    ReleaseOnExit releaseError{error};
    JS_Throw(error);
}

void JS_Throw(const RValue& value) {
    RValue copy;
    // Copied before the old value is released, because value may refer to g_exception.value itself
    // or to something only that value keeps alive.
    RValue_InitCopy(copy, value);
    RValue_Release(g_exception.value);
    // Moves the reference held by copy into the shared state; releasing copy as well would drop it
    // twice.
    g_exception.value = copy;
    g_exception.pending = true;
    // This returns normally when a handler was found, so native code must stop its own work after
    // JS_Throw, as F_New and F_InstanceOf do by returning at once.
    SearchForHandler();
}

// ---------------------------------------------------------------- the built-ins

void F_NewCVXArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue_Release(result);
    RefDynamicArrayOfRValue* array = Array_New();
    // The result owns the array before it is filled, so a return on the way, such as a failed
    // SetLength, still leaves an array there.
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // Saves the array owner on entry and puts it back on every exit, since the next statement
    // clears it while the array is filled.
    struct TokenScope {
        QPObjectBase* saved = ArrayOwner_Save();
        ~TokenScope() { ArrayOwner_Restore(saved); }
    } token;
    ArrayOwner_Set(nullptr);
    CurrentOwnerScope owner(AsObject(self));
    if (argc <= 0) return;
    // Filled from the last element to the first: the array grows once, to the argument count.
    if (!array->SetLength(argc)) return;
    for (int i = argc - 1; i >= 0; --i) RValue_Assign(*array->ElementAt(i), args[i]);
}

void F_This(RValue& result, CInstance* self, CInstance*, int, RValue*) { SetObjectResult(result, AsObject(self)); }

void F_Global(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, Global_Object()); }

void F_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // A missing position becomes -1, the value for an absent handler, so a try with only a catch
    // can pass one argument.
    const int32_t catchPosition = argc > 0 ? RValue_GetInt32(args[0]) : -1;
    const int32_t finallyPosition = argc > 1 ? RValue_GetInt32(args[1]) : -1;
    Interpreter_PushTryRecord(catchPosition, finallyPosition);
}

void F_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*) { Interpreter_PopTryRecord(); }

void F_Throw(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // A throw without an argument throws undefined.
    RValue undefined;
    RValue_InitUndefined(undefined);
    JS_Throw(argc > 0 ? args[0] : undefined);
}

void F_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*) {
    // With pending cleared, an F_FinishFinally that follows returns at once instead of searching
    // again. The value itself is kept until the next throw or reset.
    g_exception.pending = false;
    g_exception.handlingState = nullptr;
}

void F_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Nothing is pending after a try block that ran through or a catch that finished, and
    // execution simply goes on.
    if (!g_exception.pending) return;
    // The result takes its own reference to the pending value rather than sharing its bits.
    RValue_Assign(result, g_exception.value);
    // Continues the search after the finally block. The result was assigned first because a search
    // without success clears the shared value and may leave by a C++ exception.
    SearchForHandler();
}

void F_Print(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Without an argument an empty line is printed.
    const std::string text = argc > 0 ? RValue_ToText(args[0]) : std::string();
    ErrorConsole().Output("%s\n", text.c_str());
}

void F_Fail(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string text = argc > 0 ? RValue_ToText(args[0]) : std::string();
    Error_RaiseText(text.c_str());
}

// Returns string literals, so the caller has nothing to free. VALUE_REF counts as a number and
// null as "object", as in JavaScript; a kind without a case, such as VALUE_ARRAY, gives
// "[[unknown]]".
const char* JS_TypeOfText(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            return "number";
        case VALUE_STRING:
            return "string";
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return "undefined";
        case VALUE_OBJECT:
            return IsScriptRef(value.object) ? "function" : "object";
        case VALUE_NULL:
            return "object";
        case VALUE_BOOL:
            return "boolean";
        default:
            return "[[unknown]]";
    }
}

void F_TypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignText(result, JS_TypeOfText(ArgOrUnset(argc, args, 0)));
}

void F_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args) {
    // The first argument is the constructor and the rest are passed on to it: with three
    // arguments, construct receives two, starting at args[1].
    const RValue& first = ArgOrUnset(argc, args, 0);
    if (argc >= 1 && RValue_Kind(first) == VALUE_OBJECT) {
        if (!IsScriptRef(first.object)) {
            Error_Raise("Trying to construct something that isn't a function");
            return;
        }
        auto* function = static_cast<CScriptRef*>(first.object);
        if (function->construct == nullptr) {
            Error_Raise("Trying to construct something that does not have a constructor");
            return;
        }
        CurrentOwnerScope owner(function);
        // The function object itself is passed in the self position, cast to CInstance as
        // construct's signature asks, and not this call's own self.
        function->construct(result, reinterpret_cast<CInstance*>(function), other, argc - 1, args + 1);
        return;
    }
    // A name that does not exist is thrown as a ReferenceError, which a script's catch can
    // receive; the other wrong kinds go to Error_Raise.
    if (argc >= 1 && RValue_Kind(first) == VALUE_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    Error_Raise("Trying to construct something which isn't an object");
}

void F_Delete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0) {
        RValue_Release(args[0]);
        // The slot is made undefined after the release, so a later release of the arguments finds
        // nothing left to free.
        RValue_InitUndefined(args[0]);
    }
    RValue_Release(result);
    RValue_InitUndefined(result);
}

void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue handler;
    RValue_InitUndefined(handler);
    ReleaseOnExit releaseHandler{handler};
    const RValue& given = ArgOrUnset(argc, args, 0);
    // A number is taken as a function index and checked first; the method is then made with this
    // call's self and other.
    if (IsNumberKind(RValue_Kind(given))) {
        const int32_t index = RValue_GetInt32(given);
        if (!Method_IsValidFunctionIndex(index)) {
            Error_Raise("attempting to call invalid function with script index %d", index);
            return;
        }
        // handler holds only undefined up to here, so writing over it loses no reference.
        Method_ForFunctionIndex(handler, AsObject(self), AsObject(other), index);
    } else if (RValue_Kind(given) == VALUE_UNDEFINED || RValue_Kind(given) == VALUE_UNSET) {
        // Passing undefined, or nothing at all, removes the current handler.
        RValue_InitUndefined(handler);
    } else if (!JS_IsCallable(given)) {
        Error_Raise("argument needs to be callable");
        return;
    } else {
        RValue_InitCopy(handler, given);
    }
    RValue& current = Error_UnhandledHandler();
    // The old root is removed before the new one is added, so installing the same object again
    // leaves it rooted.
    if (RValue_Kind(current) == VALUE_OBJECT && current.object != nullptr) GC_RemoveRoot(current.object);
    if (RValue_Kind(handler) == VALUE_OBJECT && handler.object != nullptr) GC_AddRoot(handler.object);
    // The result takes over the previous handler's reference; the handler keeps a copy of the new one.
    RValue_Release(result);
    // The bits are moved, not copied. The next line may therefore overwrite current without a
    // release, as its reference now belongs to result.
    result = current;
    RValue_InitCopy(current, handler);
}

void F_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The right-hand side comes first: for "a instanceof B", args[0] is B and args[1] is a.
    const RValue& constructor = ArgOrUnset(argc, args, 0);
    const RValue& value = ArgOrUnset(argc, args, 1);
    if (RValue_Kind(value) == VALUE_UNSET) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (RValue_Kind(constructor) == VALUE_UNSET) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    RValue_Release(result);
    // Set to false before the remaining checks, so each return below leaves a valid boolean in
    // result.
    RValue_FromBool(result, 0);
    if (RValue_Kind(constructor) != VALUE_OBJECT) {
        Error_Raise("Trying to look for instances of something which isn't an object");
        return;
    }
    if (constructor.object == nullptr) return;
    if (!IsScriptRef(constructor.object)) {
        Error_Raise("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto* function = static_cast<CScriptRef*>(constructor.object);
    if (function->hasInstance == nullptr) {
        Error_Raise("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // hasInstance answers 1 for yes and 2 when the value is not an object; any other answer counts
    // as no.
    const int answer = function->hasInstance(function, value);
    if (answer == 2) {
        Error_Raise("Left-hand side of instanceof is not an object");
        return;
    }
    RValue_FromBool(result, answer == 1 ? 1 : 0);
}

void F_Null(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Release(result);
    RValue_InitNull(result);
}

void F_NullObject(RValue& result, CInstance*, CInstance*, int, RValue*) { SetObjectResult(result, nullptr); }

void F_Other(RValue& result, CInstance*, CInstance* other, int, RValue*) { SetObjectResult(result, AsObject(other)); }

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Without an argument the target is 0. The first instance found becomes the result.
    const int32_t target = argc > 0 ? RValue_GetInt32(args[0]) : 0;
    SetObjectResult(result, Instance_FirstOfTarget(target, AsObject(self), AsObject(other)));
}

void F_NewObject(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue_Release(result);
    // Built directly in result, which must be released first because JS_NewObject overwrites it.
    JS_NewObject(result);
    QPObjectBase* object = result.object;
    CurrentOwnerScope owner(AsObject(self));
    // Pairs of (name, value); a last name without a value is left out.
    for (int i = 0; i + 1 < argc; i += 2) {
        // A name that is not a string drops only its own pair if Error_Raise returns. The number
        // reported is the argument's index, so the third pair reports 4.
        if (RValue_Kind(args[i]) != VALUE_STRING) {
            Error_Raise("@@NewObject@@ : argument %d is not a property name", i);
            continue;
        }
        // With five arguments the pairs are (0, 1) and (2, 3). A name given twice is set twice, in
        // argument order.
        QPObjectBase::SetNamedValue(object, RValue_TextOrEmpty(args[i]), args[i + 1],
                                    PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
    }
}

// ---------------------------------------------------------------- registration

void LanguageBuiltins_Register() {
    // The functions test argc themselves before they read an argument, so a short call is handled
    // inside them.
    Builtin_Register("@@NewCVXObject@@", &F_NewCVXObject, 0, 0);
    Builtin_Register("@@NewCVXArray@@", &F_NewCVXArray, 0, 0);
    Builtin_Register("@@This@@", &F_This, 0, 0);
    Builtin_Register("@@Global@@", &F_Global, 0, 0);
    Builtin_Register("@@try_hook@@", &F_TryHook, 2, 0);
    Builtin_Register("@@try_unhook@@", &F_TryUnhook, 0, 0);
    Builtin_Register("@@throw@@", &F_Throw, 1, 0);
    Builtin_Register("@@finish_catch@@", &F_FinishCatch, 0, 0);
    Builtin_Register("@@finish_finally@@", &F_FinishFinally, 0, 0);
    Builtin_Register("$PRINT", &F_Print, 1, 0);
    // Four names share F_Fail, so a change to it affects them all.
    Builtin_Register("$FAIL", &F_Fail, 1, 0);
    Builtin_Register("$ERROR", &F_Fail, 1, 0);
    Builtin_Register("ERROR", &F_Fail, 1, 0);
    Builtin_Register("testFailed", &F_Fail, 1, 0);
    Builtin_Register("@@typeof@@", &F_TypeOf, 1, 0);
    Builtin_Register("@@new@@", &F_New, 1, 0);
    Builtin_Register("@@delete@@", &F_Delete, 1, 0);
    Builtin_Register("exception_unhandled_handler", &F_ExceptionUnhandledHandler, 1, 0);
    Builtin_Register("@@instanceof@@", &F_InstanceOf, 2, 0);
    Builtin_Register("@@Null@@", &F_Null, 0, 0);
    Builtin_Register("@@NullObject@@", &F_NullObject, 0, 0);
    Builtin_Register("@@Other@@", &F_Other, 0, 0);
    Builtin_Register("@@GetInstance@@", &F_GetInstance, 1, 0);
    // The same function as @@Global@@, under a second name.
    Builtin_Register("@@GlobalScope@@", &F_Global, 0, 0);
    Builtin_Register("@@NewObject@@", &F_NewObject, 0, 0);
    Builtin_Register("@@NewProperty@@", &F_JS_NewProperty, 0, 0);
    Builtin_Register("@@CopyStatic@@", &F_CopyStatic, 1, 0);
}
