/*
 * Calls the language built-ins directly, with argument lists in place of running script, and
 * checks their results, error texts and the exception state they leave. The fixture's Call runs
 * one built-in and hands its result to an object graph, which TearDown frees along with the
 * objects the tests add. ReportedErrors captures errors while it is in scope, and the exception
 * objects seen then are kept aside until TearDown. Text values are released by the tests
 * themselves. The array owner, the global object and the pending exception are shared state, so a
 * test that sets one must leave it cleared.
 */
#include "core/runtime/language_builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_state.h"
#include "error_test_support.h"
#include "object_graph_support.h"
#include "value_test_support.h"

namespace {

// Every raised error's text; the exception value being reported is kept for freeing.
std::vector<QPObjectBase*> g_reported;
// Installs its handler for as long as it lives and then puts the previous one back. The texts are
// static because the handler is a plain function without an object; a new instance clears them, so
// two must not be in use at once.
class ReportedErrors {
public:
    ReportedErrors() : m_previous(Error_SetHandler(&Capture)) { Texts().clear(); }
    ~ReportedErrors() { Error_SetHandler(m_previous); }
    const std::vector<std::string>& texts() const { return Texts(); }

private:
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
    // The exception value is read while the error is being reported, since the state is cleared
    // afterwards. Values that aren't objects, such as a thrown text, are not kept.
    static void Capture(const char* text) {
        Texts().emplace_back(text);
        const RValue& value = Exception_State().value;
        if (RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr) g_reported.push_back(value.object);
    }
    ScriptErrorHandler m_previous;
};

class LanguageBuiltinsTest : public testing::Test {
protected:
    void TearDown() override {
        // The handler is added to the graph while the value still names it. The slot is then set
        // to undefined, so the next test starts without an unhandled handler.
        RValue& handler = Error_UnhandledHandler();
        m_graph.Add(handler);
        RValue_Release(handler);
        RValue_InitUndefined(handler);
        for (QPObjectBase* reported : g_reported) m_graph.Add(reported);
        g_reported.clear();
        m_graph.FreeAll();
    }
    // Made by the runtime's own object constructor, so it has the class text and prototype of a
    // script object.
    QPObjectBase* NewStruct() {
        RValue value;
        JS_NewObject(value);
        m_graph.Add(value);
        return value.object;
    }
    static RValue Real(double number) {
        RValue value;
        RValue_FromReal(value, number);
        return value;
    }
    // Sets the fields directly, so it can also make an object value whose pointer is null, a case
    // the tests below need.
    static RValue Object(QPObjectBase* object) {
        RValue value;
        value.object = object;
        value.flags = 0;
        value.kind = VALUE_OBJECT;
        return value;
    }
    // Unset is not undefined: the built-ins treat it as a name that doesn't exist and raise a
    // ReferenceError where one is needed.
    static RValue Unset() {
        RValue value;
        RValue_InitUnset(value);
        value.flags = 0;
        return value;
    }
    // Calls a built-in with self = other = the given object; the result is kept for freeing.
    RValue Call(BuiltinFn function, std::vector<RValue> args, QPObjectBase* self = nullptr) {
        // Starts as undefined, so a built-in that writes no result is seen to return undefined.
        RValue result;
        RValue_InitUndefined(result);
        // The signature asks for instances, so the struct is passed through a cast. Self and other
        // are the same object, or null when the test gives none.
        function(result, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self),
                 static_cast<int>(args.size()), args.data());
        // The result can be an object that the graph already has, such as self from F_This, so Add
        // must accept repeats. A built-in that leaves by a C++ exception never gets here.
        m_graph.Add(result);
        return result;
    }
    ObjectGraph m_graph;
};

TEST_F(LanguageBuiltinsTest, TheGroupIsRegisteredInOrder) {
    // Empties the registry so that the group's first entry has index 0 and the count is the
    // group's alone.
    Builtin_FreeAll();
    LanguageBuiltins_Register();
    const char* names[] = {"@@NewCVXObject@@", "@@NewCVXArray@@", "@@This@@", "@@Global@@", "@@try_hook@@",
                           "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "$PRINT",
                           "$FAIL", "$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@",
                           "exception_unhandled_handler", "@@instanceof@@", "@@Null@@", "@@NullObject@@",
                           "@@Other@@", "@@GetInstance@@", "@@GlobalScope@@", "@@NewObject@@", "@@NewProperty@@",
                           "@@CopyStatic@@"};
    // Matched to the names by position. A count of 0 doesn't mean that no arguments are passed:
    // the array and object literals are registered with 0 and take as many as they are given.
    const int counts[] = {0, 0, 0, 0, 2, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(Builtin_Count(), 27);
    for (int i = 0; i < 27; ++i) {
        EXPECT_STREQ(Builtin_EntryAt(i).name, names[i]);
        EXPECT_EQ(Builtin_EntryAt(i).argumentCount, counts[i]) << names[i];
    }
    // "$FAIL" and "testFailed" are two names for one function.
    EXPECT_EQ(Builtin_EntryAt(10).function, Builtin_EntryAt(13).function);
    Builtin_FreeAll();
}

TEST_F(LanguageBuiltinsTest, TypeOfTable) {
    QPObjectBase* object = NewStruct();
    CScriptRef* function = JS_NewNativeFunction(&F_JS_NewObject, 0, false);
    m_graph.Add(function);
    RValue array;
    array.array = Array_New();
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    m_graph.Add(array);
    RValue text;
    RValue_FromText(text, "t");
    RValue null, undefined, boolean, int64, ref, pointer, nullObject;
    RValue_InitNull(null);
    RValue_InitUndefined(undefined);
    RValue_FromBool(boolean, 1);
    RValue_FromInt64(int64, 5);
    RValue_FromRef(ref, 100001);
    RValue_FromPointer(pointer, nullptr);
    nullObject = Object(nullptr);
    struct Case {
        RValue value;
        const char* text;
    };
    // Integers and references count as numbers like reals, and unset reads as undefined. Null and
    // an object value with a null pointer both give "object", while arrays and raw pointers have
    // no name of their own and give "[[unknown]]".
    const Case cases[] = {
        {Real(1), "number"},       {int64, "number"},     {ref, "number"},           {text, "string"},
        {undefined, "undefined"},  {Unset(), "undefined"}, {Object(function), "function"},
        {Object(object), "object"}, {nullObject, "object"}, {null, "object"},          {boolean, "boolean"},
        {array, "[[unknown]]"},    {pointer, "[[unknown]]"},
    };
    for (const Case& c : cases) {
        RValue result = Call(&F_TypeOf, {c.value});
        EXPECT_STREQ(RValue_TextOrEmpty(result), c.text) << RValue_KindName(c.value);
        // The type name is a text value, and the loop releases it in each round.
        RValue_Release(result);
    }
    RValue_Release(text);
}

// A variable because hasInstance is a plain function pointer that carries no data. The test sets
// it before each call to choose the answer.
int HasInstanceAnswer = 0;
int FixedHasInstance(QPObjectBase*, const RValue&) { return HasInstanceAnswer; }

TEST_F(LanguageBuiltinsTest, InstanceOfAnswersAndRefusals) {
    QPObjectBase* object = NewStruct();
    CScriptRef* function = JS_NewNativeFunction(&F_JS_NewObject, 0, false);
    m_graph.Add(function);
    function->hasInstance = &FixedHasInstance;
    // A function object without a hasInstance hook, for the refusal that ends in (1). A plain
    // struct, which isn't a function at all, gets the one that ends in (2).
    auto* bare = new CScriptRef(0, VALUE_UNSET);
    m_graph.Add(bare);

    // 0 and 1 are passed on as a boolean; 2 is the hook's way of saying that the left-hand side is
    // no object.
    for (int answer : {0, 1}) {
        HasInstanceAnswer = answer;
        RValue result = Call(&F_InstanceOf, {Object(function), Object(object)});
        EXPECT_EQ(RValue_Kind(result), VALUE_BOOL);
        EXPECT_EQ(result.real, answer);
    }
    HasInstanceAnswer = 2;
    struct Case {
        RValue constructor;
        RValue value;
        const char* error;  // null: no error, the answer false
    };
    // The constructor is the first argument and the tested value the second, so "lhs" in the texts
    // means the second. The first row depends on the answer 2 set above. A null constructor object
    // is no error and gives false.
    const Case cases[] = {
        {Object(function), Object(object), "Left-hand side of instanceof is not an object"},
        {Real(3), Object(object), "Trying to look for instances of something which isn't an object"},
        {Object(nullptr), Object(object), nullptr},
        {Object(object), Object(object), "Trying to find instances of something which isn't a function (2)"},
        {Object(bare), Object(object), "Trying to find instances of something which isn't a function (1)"},
        {Object(function), Unset(), "Unable to find a handler for exception ReferenceError: lhs of instanceof does "
                                    "not exist\n\n"},
        {Unset(), Object(object), "Unable to find a handler for exception ReferenceError: rhs of instanceof does "
                                  "not exist\n\n"},
    };
    for (const Case& c : cases) {
        ReportedErrors errors;
        RValue result = Call(&F_InstanceOf, {c.constructor, c.value});
        if (c.error == nullptr) {
            EXPECT_TRUE(errors.texts().empty());
            EXPECT_EQ(result.real, 0.0);
        } else {
            // Compares the whole list, so a second error raised after the expected one would fail
            // the case as well.
            EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error});
        }
    }
}

TEST_F(LanguageBuiltinsTest, NewThroughTheConstructHook) {
    // Both run the same native function; the last argument alone decides whether the object can be
    // constructed.
    CScriptRef* constructible = JS_NewNativeFunction(&F_JS_NewObject, 0, true);
    CScriptRef* plain = JS_NewNativeFunction(&F_JS_NewObject, 0, false);
    m_graph.Add(constructible);
    m_graph.Add(plain);
    RValue built = Call(&F_New, {Object(constructible)});
    ASSERT_EQ(RValue_Kind(built), VALUE_OBJECT);
    EXPECT_STREQ(built.object->classText, "Object");
    // The new object gets the shared object prototype, not one belonging to the constructor.
    EXPECT_EQ(built.object->prototype, JS_ObjectPrototype());

    struct Case {
        std::vector<RValue> args;
        const char* error;
    };
    QPObjectBase* object = NewStruct();
    // An empty argument list is answered like a value that isn't an object, so the built-in must
    // check the count before it reads the first argument.
    const Case cases[] = {
        {{Object(plain)}, "Trying to construct something that does not have a constructor"},
        {{Object(object)}, "Trying to construct something that isn't a function"},
        {{Real(1)}, "Trying to construct something which isn't an object"},
        {{}, "Trying to construct something which isn't an object"},
        {{Unset()}, "Unable to find a handler for exception ReferenceError: Trying to find a constructor which does "
                    "not exist\n\n"},
    };
    for (const Case& c : cases) {
        ReportedErrors errors;
        Call(&F_New, c.args);
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error});
    }
    // The same ReferenceError from `new` of an unset constructor.
    ReportedErrors errors;
    // The loop's captures are out of scope by now, so this one starts with an empty list.
    Call(&F_NewCVXObject, {Unset()});
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"Unable to find a handler for exception ReferenceError: Trying "
                                                       "to find a constructor which does not exist\n\n"});
}

TEST_F(LanguageBuiltinsTest, ThrowWithoutAHandler) {
    RValue text;
    RValue_FromText(text, "boom");
    {
        ReportedErrors errors;
        // A thrown text is no exception struct, so with no handler to find it is reported at once,
        // followed by a line break, and the call returns normally.
        Call(&F_Throw, {text});
        EXPECT_EQ(errors.texts(), std::vector<std::string>{"Unable to find a handler for exception boom\n"});
    }
    RValue_Release(text);
    // The report ends the exception: nothing is pending or unwinding, and the value is undefined
    // again, so the second half starts clean.
    EXPECT_FALSE(Exception_State().pending);
    EXPECT_FALSE(Exception_Unwinding());
    EXPECT_EQ(RValue_Kind(Exception_State().value), VALUE_UNDEFINED);

    // An exception struct leaves as the native script exception, so compiled code unwinds; nothing
    // stays pending.
    RValue exception;
    QPCVXException_Build(exception, "bad", "long", "cvx_Script_x", 3, nullptr, 0);
    // Leaving by a C++ exception skips the normal return path, so the owner stack must be brought
    // back to this depth on the way out.
    const int depth = CurrentOwnerStack_Depth();
    bool caught = false;
    try {
        Call(&F_Throw, {exception});
    } catch (const QPCVXException& thrown) {
        caught = true;
        // The same object arrives, not a copy, which keeps its identity for the script that
        // catches it.
        EXPECT_EQ(thrown.Value().object, exception.object);
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(Exception_State().pending);
    EXPECT_EQ(CurrentOwnerStack_Depth(), depth);
    // Freed here because the graph never saw it: the throw left Call before the result could be
    // added.
    FreeExceptionGraph(exception.object);
}

TEST_F(LanguageBuiltinsTest, CatchAndFinallyHooks) {
    // No interpreter frame: the hooks change nothing.
    Call(&F_TryHook, {Real(10), Real(-1)});
    Call(&F_TryUnhook, {});

    // With nothing pending, the end of a finally has nothing to resume and gives undefined.
    RValue result = Call(&F_FinishFinally, {});
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);

    PendingException& state = Exception_State();
    // Puts the exception state together by hand, as if a throw had reached a catch block.
    RValue_FromText(state.value, "late");
    state.pending = true;
    // Ends the handling by clearing the flag and the handling state. The value stays, and the next
    // step relies on that.
    Call(&F_FinishCatch, {});
    EXPECT_FALSE(state.pending);
    EXPECT_EQ(state.handlingState, nullptr);

    // Still pending after a finally: the search goes on outward and, with no handler, reports.
    state.pending = true;
    ReportedErrors errors;
    // Setting the flag alone was enough, since "late" is still in the state. It comes back as the
    // result and is also reported, after which nothing is pending.
    RValue resumed = Call(&F_FinishFinally, {});
    EXPECT_STREQ(RValue_TextOrEmpty(resumed), "late");
    RValue_Release(resumed);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"Unable to find a handler for exception late\n"});
    EXPECT_FALSE(state.pending);
}

void HandlerBody(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST_F(LanguageBuiltinsTest, UnhandledExceptionHandler) {
    // The body does nothing; the test needs a callable value to store, and never runs it.
    CScriptRef* handler = JS_NewNativeFunction(&HandlerBody, 1, false);
    m_graph.Add(handler);
    RValue undefined;
    RValue_InitUndefined(undefined);
    // Setting a handler returns the one it replaces, so the first call gives undefined. Passing
    // undefined takes the handler out and returns it.
    RValue previous = Call(&F_ExceptionUnhandledHandler, {Object(handler)});
    EXPECT_EQ(RValue_Kind(previous), VALUE_UNDEFINED);
    EXPECT_EQ(Error_UnhandledHandler().object, handler);
    previous = Call(&F_ExceptionUnhandledHandler, {undefined});
    EXPECT_EQ(previous.object, handler);
    EXPECT_EQ(RValue_Kind(Error_UnhandledHandler()), VALUE_UNDEFINED);

    RValue text;
    RValue_FromText(text, "handler");
    struct Case {
        RValue value;
        const char* error;
    };
    // A text can't be called. A number is taken as a script index, and no script has the index
    // 5000.
    const Case cases[] = {
        {text, "argument needs to be callable"},
        {Real(5000), "attempting to call invalid function with script index 5000"},
    };
    for (const Case& c : cases) {
        ReportedErrors errors;
        Call(&F_ExceptionUnhandledHandler, {c.value});
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error});
        // A refused value must not be stored, so the handler is still the undefined left by the
        // call above.
        EXPECT_EQ(RValue_Kind(Error_UnhandledHandler()), VALUE_UNDEFINED);
    }
    RValue_Release(text);
}

TEST_F(LanguageBuiltinsTest, Literals) {
    QPObjectBase* self = NewStruct();
    QPObjectBase* owner = NewStruct();
    // Sets a recognisable owner before the literal is built; it must be the same afterwards, so
    // that a literal inside another expression doesn't change who owns the arrays around it.
    ArrayOwner_Set(owner);
    RValue text;
    RValue_FromText(text, "b");
    // The arguments become the elements in order, and their number becomes the length.
    RValue array = Call(&F_NewCVXArray, {Real(1), text, Real(3)}, self);
    ASSERT_EQ(RValue_Kind(array), VALUE_ARRAY);
    ASSERT_EQ(array.array->Length(), 3);
    EXPECT_EQ(array.array->ElementAt(0)->real, 1.0);
    EXPECT_STREQ(RValue_TextOrEmpty(*array.array->ElementAt(1)), "b");
    EXPECT_EQ(array.array->ElementAt(2)->real, 3.0);
    EXPECT_EQ(ArrayOwner_Get(), owner);
    ArrayOwner_Set(nullptr);
    RValue_Release(array);

    RValue nameA, nameB, notName;
    RValue_FromText(nameA, "a");
    RValue_FromText(nameB, "b");
    notName = Real(4);
    ReportedErrors errors;
    // Read in pairs: "a" with 1, then 4 with 2, then "b" with a text, and a last "a" with no
    // value. The pair whose name is a number is refused, but the pairs after it are still stored.
    RValue object = Call(&F_NewObject, {nameA, Real(1), notName, Real(2), nameB, text, nameA}, self);
    ASSERT_EQ(RValue_Kind(object), VALUE_OBJECT);
    EXPECT_STREQ(object.object->classText, "Object");
    RValue value;
    JS_GetOwnProperty(object.object, &value, "a");
    EXPECT_EQ(value.real, 1.0);  // the trailing name without a value is left out
    // A property from a literal has all three low flag bits set, unlike the error object's name in
    // the last test, which has none.
    EXPECT_EQ(value.flags, 7u);
    JS_GetOwnProperty(object.object, &value, "b");
    EXPECT_STREQ(RValue_TextOrEmpty(value), "b");
    // The argument number counts from zero: notName is the third argument.
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"@@NewObject@@ : argument 2 is not a property name"});
    for (RValue* v : {&nameA, &nameB, &text}) RValue_Release(*v);
}

TEST_F(LanguageBuiltinsTest, SelfOtherGlobalAndNulls) {
    QPObjectBase* self = NewStruct();
    QPObjectBase* global = NewStruct();
    Global_SetObject(global);
    // Call passes the same object as self and other, so F_This and F_Other must agree here.
    EXPECT_EQ(Call(&F_This, {}, self).object, self);
    EXPECT_EQ(Call(&F_Other, {}, self).object, self);
    EXPECT_EQ(Call(&F_Global, {}).object, global);
    EXPECT_EQ(RValue_Kind(Call(&F_Null, {})), VALUE_NULL);
    // Unlike F_Null, which gives a value of the null kind, this gives an object value whose
    // pointer is null.
    RValue nullObject = Call(&F_NullObject, {});
    EXPECT_EQ(RValue_Kind(nullObject), VALUE_OBJECT);
    EXPECT_EQ(nullObject.object, nullptr);
    // -1 leads to self. -4 leads to no instance, which is an object value with a null pointer and
    // not undefined.
    EXPECT_EQ(Call(&F_GetInstance, {Real(-1)}, self).object, self);
    RValue none = Call(&F_GetInstance, {Real(-4)}, self);
    EXPECT_EQ(RValue_Kind(none), VALUE_OBJECT);
    EXPECT_EQ(none.object, nullptr);
    // The struct is freed in TearDown, so the global pointer must not be left on it.
    Global_SetObject(nullptr);
}

TEST_F(LanguageBuiltinsTest, ErrorObjectsPrintFailAndDelete) {
    QPObjectBase* prototype = NewStruct();
    RValue message;
    RValue_FromText(message, "went wrong");
    RValue error;
    // The name passed in becomes the "name" property only; the class text is "Error" whatever the
    // name.
    JS_NewError("TypeError", prototype, error, 1, &message);
    m_graph.Add(error);
    QPObjectBase* object = error.object;
    EXPECT_STREQ(object->classText, "Error");
    EXPECT_EQ(object->prototype, prototype);
    EXPECT_EQ(PropertyText(object, "message"), "went wrong");
    EXPECT_EQ(PropertyText(object, "name"), "TypeError");
    EXPECT_EQ(PropertyText(object, "callstack"), "");
    EXPECT_EQ(QPObjectBase::FindSlotByName(object, "name")->flags, 0u);
    // The first dense slot holds an object whose "constructor" leads back to the error. The two
    // refer to each other, so freeing one must not follow the links without end.
    ASSERT_EQ(RValue_Kind(object->denseSlots[0]), VALUE_OBJECT);
    EXPECT_EQ(object->denseSlots[0].flags, 6u);
    RValue constructor;
    JS_GetOwnProperty(object->denseSlots[0].object, &constructor, "constructor");
    EXPECT_EQ(constructor.object, object);
    EXPECT_EQ(constructor.flags, 6u);
    RValue noMessage;
    // Without arguments the message is an empty text, not a missing property, and a null prototype
    // is accepted.
    JS_NewError("Error", nullptr, noMessage, 0, nullptr);
    m_graph.Add(noMessage);
    EXPECT_EQ(PropertyText(noMessage.object, "message"), "");

    {
        ConsoleLines console;
        Call(&F_Print, {message});
        // Printing adds the line break, while F_Fail below raises the text exactly as given.
        EXPECT_TRUE(console.Has("went wrong\n"));
    }
    {
        ReportedErrors errors;
        Call(&F_Fail, {message});
        EXPECT_EQ(errors.texts(), std::vector<std::string>{"went wrong"});
    }
    // This must be the last use of message, and no release follows it.
    RValue deleted = Call(&F_Delete, {message});  // the built-in releases its argument
    EXPECT_EQ(RValue_Kind(deleted), VALUE_UNDEFINED);
}

}  // namespace
