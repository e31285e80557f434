/*
 * Tests how method values are made, called and used with `new`, on a small module of two compiled
 * scripts plus one function that no script owns. The bodies write what they were called with into
 * g_seen, and the tests compare that with the self, other and arguments they passed in. The
 * fixture loads the module and makes a new global struct before a test runs; afterwards it gathers
 * the scripts' static structs into m_graph, which frees them together with the objects the test
 * made. g_seen is shared by the whole file, so SetUp clears it, and so does the loop that checks a
 * call count.
 */
#include "core/runtime/script_method.h"

#include <gtest/gtest.h>

#include <string>

#include "collections/maths_builtins.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_model.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_state.h"
#include "error_test_support.h"
#include "object_graph_support.h"
#include "script_test_module.h"
#include "value_test_support.h"

namespace {

// What the compiled bodies saw on their last call.
struct Seen {
    QPObjectBase* self = nullptr;
    QPObjectBase* other = nullptr;
    QPObjectBase* ownerTop = nullptr;
    // Starts at -1 because a real call stores 0 or more, so a body that ran without arguments can
    // be told from one that did not run.
    int argc = -1;
    double firstArgument = 0;
    int calls = 0;
};
Seen g_seen;

// The compiled bodies call this inside their CompiledFrameScope and before they write anything, so
// the owner stack is noted as the body finds it. Without arguments it stores 0 and leaves args
// unread, since callers may then pass a null array.
void Record(QPObjectBase* self, QPObjectBase* other, int argc, RValue** args) {
    g_seen.self = self;
    g_seen.other = other;
    g_seen.ownerTop = CurrentOwnerStack_Top();
    g_seen.argc = argc;
    g_seen.firstArgument = argc > 0 ? args[0]->real : 0;
    ++g_seen.calls;
}

// A constructor: self.x = argument0; its own result is 99.
RValue& Point(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args) {
    CompiledFrameScope frame("cvx_Script_Point", self);
    Record(self, other, argc, args);
    RValue x;
    RValue_FromReal(x, argc > 0 ? args[0]->real : 0);
    QPObjectBase::SetNamedValue(self, "x", x, 7);
    // Construct answers nullptr unless the result is an object, so if this 99 came back as the
    // result of `new`, the tests that expect a struct would fail.
    RValue_AssignReal(result, 99);
    return result;
}

RValue& Plain(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args) {
    CompiledFrameScope frame("cvx_Script_plain", self);
    Record(self, other, argc, args);
    // The result is the argument count, so a test that passes one argument and reads 1.0 knows
    // that this body ran and got its argc.
    RValue_AssignReal(result, argc);
    return result;
}

// Has no entry in g_table, so a method made from it finds no script: its statics stay null and it
// gets no constructor flag.
RValue& Orphan(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) { return result; }

// Order matters here: SetUp refers to these entries by position, 0 for Point and 1 for Plain, and
// Fill has to report the same number of entries.
CodeTableEntry g_table[] = {
    CodeTable_ScriptEntry("cvx_Script_Point", &Point, nullptr),
    CodeTable_ScriptEntry("cvx_Script_plain", &Plain, nullptr),
};

int Fill(CompiledCodeDescriptor* descriptor) {
    descriptor->codeCount = 2;
    descriptor->codeTable = g_table;
    return 0;
}

class MethodTest : public testing::Test {
protected:
    void SetUp() override {
        g_seen = Seen{};
        std::string error;
        // The mark joined to code index 0 is what makes methods of Point constructors; Plain has a
        // bare index 1 and is refused by `new`. The scripts' places in this list also give their
        // ids, SCRIPT_ID_BASE for Point and SCRIPT_ID_BASE + 1 for Plain.
        ASSERT_TRUE(test_module::LoadScripts(
            m_image, {{"cvx_Script_Point", 0 | SCRIPT_CONSTRUCTOR_MARK}, {"cvx_Script_plain", 1}}, &Fill, &error))
            << error;
        Math_RegisterFunctions();  // `method` makes the methods of function numbers
        // Serves both as the holder of global variables, where `new` of a script id stores its
        // method, and as the self that many tests pass in.
        m_global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        Global_SetObject(m_global);
        m_graph.Add(m_global);
    }
    void TearDown() override {
        // The static structs must be collected before the script table that points to them is
        // freed, and m_graph frees last because it then holds them along with the methods and
        // structs made by the test.
        test_module::UnloadScripts([this](QPObjectBase* statics) { m_graph.Add(statics); });
        Builtin_FreeAll();
        m_graph.FreeAll();
    }
    // The value is handed to m_graph as well as returned, so tests use it without releasing it. A
    // null self gives an unbound method.
    RValue NewMethod(CompiledScriptFn routine, QPObjectBase* self) {
        RValue value;
        Method_NewForFunction(value, routine, self);
        m_graph.Add(value);
        return value;
    }
    // Runs `new` with args[0] as the constructor and the rest as its arguments. The result starts
    // undefined, so a refusal that leaves it alone comes back as nullptr. The built struct goes to
    // m_graph, so callers do not free it.
    QPObjectBase* Construct(std::vector<RValue> args, QPObjectBase* caller) {
        RValue result;
        RValue_InitUndefined(result);
        F_NewCVXObject(result, reinterpret_cast<CInstance*>(caller), nullptr, static_cast<int>(args.size()),
                       args.data());
        m_graph.Add(result);
        return RValue_Kind(result) == VALUE_OBJECT ? result.object : nullptr;
    }
    static RValue Real(double number) {
        RValue value;
        RValue_FromReal(value, number);
        return value;
    }

    test_module::ScriptImage m_image;
    QPObjectBase* m_global = nullptr;
    ObjectGraph m_graph;
};

TEST_F(MethodTest, MethodsForScriptsCarryStaticsAndTheConstructorFlag) {
    RValue point = NewMethod(&Point, m_global);
    auto* method = static_cast<CScriptRef*>(point.object);
    EXPECT_EQ(RValue_Kind(method->boundSelf), VALUE_OBJECT);
    EXPECT_EQ(method->boundSelf.object, m_global);
    EXPECT_NE(method->objectFlags & OBJECT_FLAG_CONSTRUCTOR, 0);
    ASSERT_NE(method->statics, nullptr);
    EXPECT_STREQ(method->statics->classText, "cvx_Script_Point");
    EXPECT_EQ(method->statics->prototype, JS_ObjectPrototype());
    EXPECT_EQ(Script_GetStaticStruct(SCRIPT_ID_BASE), method->statics);
    // The flag follows the script and not the binding: a method made without a self carries it
    // too.
    EXPECT_EQ(NewMethod(&Point, nullptr).object->objectFlags & OBJECT_FLAG_CONSTRUCTOR, OBJECT_FLAG_CONSTRUCTOR);

    auto* plain = static_cast<CScriptRef*>(NewMethod(&Plain, nullptr).object);
    EXPECT_EQ(RValue_Kind(plain->boundSelf), VALUE_UNSET);
    EXPECT_EQ(plain->objectFlags & OBJECT_FLAG_CONSTRUCTOR, 0);
    EXPECT_EQ(plain->statics, Script_GetStaticStruct(SCRIPT_ID_BASE + 1));

    auto* orphan = static_cast<CScriptRef*>(NewMethod(&Orphan, nullptr).object);
    EXPECT_EQ(orphan->statics, nullptr);
    EXPECT_EQ(orphan->objectFlags & OBJECT_FLAG_CONSTRUCTOR, 0);
    EXPECT_EQ(orphan->compiledFn, &Orphan);

    // Neither id names a script. 5 lies below SCRIPT_ID_BASE, and SCRIPT_ID_BASE + 7 lies past the
    // two scripts loaded by SetUp; both must give null rather than read outside the table.
    EXPECT_EQ(Script_GetStaticStruct(5), nullptr);
    EXPECT_EQ(Script_GetStaticStruct(SCRIPT_ID_BASE + 7), nullptr);
}

TEST_F(MethodTest, InvokingFunctionValues) {
    QPObjectBase* caller = m_global;
    RValue argument = Real(4);
    RValue* args[1] = {&argument};
    RValue result;
    RValue_InitUndefined(result);

    // A script id calls that script unbound: the caller's self.
    Method_Invoke(caller, nullptr, result, 1, Real(SCRIPT_ID_BASE + 1), args);
    EXPECT_EQ(result.real, 1.0);
    EXPECT_EQ(g_seen.self, caller);
    EXPECT_EQ(g_seen.firstArgument, 4.0);

    // A bound method runs on its bound self.
    QPObjectBase* bound = m_global;
    RValue boundPlain = NewMethod(&Plain, bound);
    QPObjectBase* other = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    m_graph.Add(other);
    // `other` is passed as both self and other, so seeing the global object as self can only come
    // from the binding. The other argument still arrives unchanged.
    Method_Invoke(other, other, result, 0, boundPlain, nullptr);
    EXPECT_EQ(g_seen.self, bound);
    EXPECT_EQ(g_seen.other, other);

    struct Case {
        RValue function;
        const char* error;
    };
    RValue text;
    RValue_FromText(text, "plain");
    // 5000 is below the script ids and SCRIPT_ID_BASE + 9 is beyond the two loaded scripts; both
    // messages quote the number as it was passed, so the second reads 100009. The text is refused
    // although it spells a script's name, as no lookup by name takes place.
    const Case cases[] = {
        {Real(5000), "attempting to call invalid function with script index 5000"},
        {Real(SCRIPT_ID_BASE + 9), "attempting to call invalid function with script index 100009"},
        {text, "argument is not a method, unable to call"},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        // The 7 is a marker: a refused call must leave the caller's result as it was.
        RValue_AssignReal(result, 7);
        Method_Invoke(caller, nullptr, result, 0, c.function, nullptr);
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error});
        EXPECT_EQ(result.real, 7.0);
    }
    RValue_Release(text);
    RValue_Release(result);
}

// Native bodies take the result first and their arguments as one array of values, while compiled
// bodies take an array of pointers. Method_CallRef is given pointers in both cases, so reading 3
// here shows that they were turned into values. This body does not raise g_seen.calls.
void NativeBody(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    g_seen.self = reinterpret_cast<QPObjectBase*>(self);
    g_seen.other = reinterpret_cast<QPObjectBase*>(other);
    g_seen.ownerTop = CurrentOwnerStack_Top();
    g_seen.argc = argc;
    g_seen.firstArgument = argc > 0 ? args[0].real : 0;
    RValue_AssignReal(result, 5);
}

TEST_F(MethodTest, CallRefRunsNativeAndCompiledBodiesWithTheOwnerPushed) {
    CScriptRef* native = JS_NewNativeFunction(&NativeBody, 1, false);
    m_graph.Add(native);
    QPObjectBase* self = m_global;
    RValue argument = Real(3);
    RValue* args[1] = {&argument};
    RValue result;
    RValue_InitUndefined(result);
    // Taken before the call so that the push of self as owner, seen by the body through ownerTop,
    // is known to be undone afterwards.
    const int depth = CurrentOwnerStack_Depth();
    EXPECT_EQ(Method_CallRef(self, nullptr, result, native, 1, args), 0);
    EXPECT_EQ(result.real, 5.0);
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.ownerTop, self);
    EXPECT_EQ(g_seen.firstArgument, 3.0);
    EXPECT_EQ(CurrentOwnerStack_Depth(), depth);

    RValue plain = NewMethod(&Plain, nullptr);
    EXPECT_EQ(Method_CallRef(self, nullptr, result, plain.object, 1, args), 0);
    EXPECT_EQ(g_seen.ownerTop, self);
    EXPECT_EQ(result.real, 1.0);

    // Not a method: untouched, answer 1.
    RValue_AssignReal(result, 8);
    EXPECT_EQ(Method_InvokeIfMethod(self, self, result, Real(1), 0, nullptr), 1);
    EXPECT_EQ(result.real, 8.0);
    // This form has a single object parameter, which reaches the body as other. The previous call
    // left g_seen.other null, so the check below cannot pass on an old value.
    EXPECT_EQ(Method_InvokeWithSelfIfMethod(self, result, plain, 1, args), 0);
    EXPECT_EQ(g_seen.other, self);
}

TEST_F(MethodTest, NewBuildsOnTheStaticsAndLeavesTheConstructorBindingAlone) {
    RValue point = NewMethod(&Point, m_global);
    auto* method = static_cast<CScriptRef*>(point.object);
    QPObjectBase* caller = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    m_graph.Add(caller);

    // The constructor's own slot is not counted: two values go in, and the body sees argc 1 with
    // 12 as its first argument. The caller's self arrives as the body's other, while self is the
    // new struct.
    QPObjectBase* first = Construct({point, Real(12)}, caller);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->classText, "Object");
    EXPECT_EQ(first->prototype, method->statics);
    EXPECT_EQ(g_seen.self, first);
    EXPECT_EQ(g_seen.other, caller);
    EXPECT_EQ(g_seen.argc, 1);
    RValue* x = QPObjectBase::FindSlotByName(first, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->real, 12.0);
    QPObjectBase* second = Construct({point, Real(1)}, caller);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->prototype, first->prototype);

    // The method stays bound to the global object: a plain call afterwards runs there, not on the
    // last struct built.
    EXPECT_EQ(method->boundSelf.object, m_global);
    // Reading the binding alone would not show where a call lands, so the method is also invoked
    // with a different self, `caller`, and must run on the global object.
    RValue result;
    RValue_InitUndefined(result);
    Method_Invoke(caller, nullptr, result, 0, point, nullptr);
    EXPECT_EQ(g_seen.self, m_global);
    RValue_Release(result);
}

TEST_F(MethodTest, NewOfAScriptIdMakesTheGlobalVariable) {
    // The slot must be absent at first, otherwise finding it later would not show that `new` made
    // it. Its name is the script's name without the "cvx_Script_" prefix.
    EXPECT_EQ(QPObjectBase::FindSlotByName(m_global, "Point"), nullptr);
    QPObjectBase* built = Construct({Real(SCRIPT_ID_BASE), Real(3)}, m_global);
    ASSERT_NE(built, nullptr);
    RValue* variable = QPObjectBase::FindSlotByName(m_global, "Point");
    ASSERT_NE(variable, nullptr);
    ASSERT_TRUE(IsScriptRef(variable->object));
    EXPECT_EQ(built->prototype, static_cast<CScriptRef*>(variable->object)->statics);
    EXPECT_EQ(g_seen.self, built);
    // A second new goes through the same variable.
    QPObjectBase* again = Construct({Real(SCRIPT_ID_BASE), Real(3)}, m_global);
    EXPECT_EQ(QPObjectBase::FindSlotByName(m_global, "Point")->object, variable->object);
    EXPECT_EQ(again->prototype, built->prototype);
}

TEST_F(MethodTest, NewRefusals) {
    RValue plain = NewMethod(&Plain, m_global);
    RValue text;
    RValue_FromText(text, "Point");
    struct Case {
        RValue constructor;
        const char* error;
    };
    // Plain is a working method but lacks the constructor flag, so it gets a message of its own.
    // The text names a real constructor script and is still refused, and 42 is not a script id.
    const Case cases[] = {
        {plain, "target function for 'new' must be a constructor"},
        {text, "Trying to construct something that isn't a function"},
        {Real(42), "Trying to construct something that isn't a function"},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        g_seen = Seen{};
        const int depth = CurrentOwnerStack_Depth();
        Construct({c.constructor}, m_global);
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error});
        EXPECT_EQ(g_seen.calls, 0);  // refused before the body runs
        EXPECT_EQ(CurrentOwnerStack_Depth(), depth);
    }
    EXPECT_EQ(static_cast<CScriptRef*>(plain.object)->boundSelf.object, m_global);
    RValue_Release(text);
}

TEST_F(MethodTest, NewRestoresTheBindingWhenTheConstructorThrows) {
    struct Thrown {};
    // Static so that the lambda below can read it without a capture; a capturing lambda would not
    // convert to the plain function pointer that compiledFn holds.
    static bool s_throw = false;
    RValue point = NewMethod(&Point, m_global);
    auto* method = static_cast<CScriptRef*>(point.object);
    // Only the body is swapped, after the method was made from Point. Its constructor flag and
    // statics remain, so `new` accepts it and gets as far as running the body that throws.
    method->compiledFn = [](QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) -> RValue& {
        EXPECT_NE(self, nullptr);
        if (s_throw) throw Thrown{};
        return result;
    };
    s_throw = true;
    const int depth = CurrentOwnerStack_Depth();
    RValue result;
    RValue_InitUndefined(result);
    RValue args[1] = {point};
    EXPECT_THROW(F_NewCVXObject(result, reinterpret_cast<CInstance*>(m_global), nullptr, 1, args), Thrown);
    // Whatever the interrupted `new` left in result is handed over here, so that it is freed with
    // the other objects.
    m_graph.Add(result);
    EXPECT_EQ(method->boundSelf.object, m_global);
    EXPECT_EQ(CurrentOwnerStack_Depth(), depth);
    s_throw = false;
}

TEST_F(MethodTest, CopyStaticLinksNothingWithoutABytecodeParent) {
    RValue point = NewMethod(&Point, m_global);
    QPObjectBase* built = Construct({point}, m_global);
    // The parent is the id of Plain, a compiled script. Point's statics, which are the built
    // struct's prototype, must go on pointing at the common object prototype after the call.
    RValue parent = Real(SCRIPT_ID_BASE + 1);
    RValue unused;
    RValue_InitUndefined(unused);
    F_CopyStatic(unused, reinterpret_cast<CInstance*>(built), nullptr, 1, &parent);
    EXPECT_EQ(built->prototype->prototype, JS_ObjectPrototype());
}

TEST_F(MethodTest, CallableKinds) {
    RValue plain = NewMethod(&Plain, nullptr);
    QPObjectBase* structObject = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    m_graph.Add(structObject);
    RValue structValue;
    structValue.object = structObject;
    structValue.flags = 0;
    structValue.kind = VALUE_OBJECT;
    EXPECT_TRUE(JS_IsCallable(plain));
    EXPECT_FALSE(JS_IsCallable(structValue));
    RValue undefined;
    RValue_InitUndefined(undefined);
    EXPECT_FALSE(JS_IsCallable(undefined));
    // A bare script id is not callable by this test, even though Method_Invoke accepts the same
    // number and runs the script.
    EXPECT_FALSE(JS_IsCallable(Real(SCRIPT_ID_BASE)));
    ConsoleLines console;
    RValue pointer;
    RValue_FromPointer(pointer, nullptr);
    EXPECT_FALSE(JS_IsCallable(pointer));
    EXPECT_TRUE(console.Has("unhandled type for JS_IsCallable 3\n"));
}

}  // namespace

TEST_F(MethodTest, MethodArgumentsTakeMethodsAndTurnFunctionIdsIntoMethods) {
    // The current built-in's name becomes the prefix of the refusals below, so it is set for this
    // test and put back at the end.
    const char* previousName = Builtin_SetCurrentName("array_map");
    RValue plain = NewMethod(&Plain, nullptr);
    RValue args[4] = {plain, Real(SCRIPT_ID_BASE + 1), Real(SCRIPT_ID_BASE + 7), Real(0)};
    RValue_FromText(args[3], "plain");
    {
        RaisedErrors errors;
        // A value that is already a method is answered in place: the pointer is to the caller's
        // own slot, not to a copy.
        EXPECT_EQ(Arg_GetMethod(args, 0, nullptr, nullptr), &args[0]);
        // A script id becomes a new method through the `method` built-in, held in the scratch arena.
        const RValue* made = Arg_GetMethod(args, 1, nullptr, nullptr);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(RValue_Kind(*made), VALUE_OBJECT);
        EXPECT_EQ(static_cast<CScriptRef*>(made->object)->compiledFn, &Plain);
        EXPECT_TRUE(errors.texts().empty());
    }
    // A script id that names no script and a text are refused, naming the index as given.
    RaisedErrors errors;
    EXPECT_EQ(Arg_GetMethod(args, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(Arg_GetMethod(args, 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{"array_map :: argument 2 is neither a method or a function",
                                                        "array_map :: argument 3 is neither a method or a function"}));
    RValue_Release(args[3]);
    // Drops the method made from the script id, so it has to come after the last use of `made`.
    Scratch_FreeAll();
    Builtin_SetCurrentName(previousName);
}
