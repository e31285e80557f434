// Kind tests, typeof and instanceof, method values (making, caching, calling, taking apart) and weak
// references, over a small module of compiled scripts.
#include "collections/type_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_method.h"
#include "core/script_test_module.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/weak_ref.h"
#include "math_test_support.h"

namespace {

std::vector<double> g_received;  // the arguments of the last call of sum

// Point (x): a constructor storing x.
RValue& Point(QPObjectBase* self, QPObjectBase*, RValue& result, int argc, RValue** args) {
    RValue x;
    RValue_FromReal(x, argc > 0 ? args[0]->real : 0);
    QPObjectBase::SetNamedValue(self, "x", x, 7);
    return result;
}

// sum (...): the sum of its arguments, which it records.
RValue& Sum(QPObjectBase*, QPObjectBase*, RValue& result, int argc, RValue** args) {
    g_received.clear();
    double total = 0;
    for (int i = 0; i < argc; ++i) {
        g_received.push_back(args[i]->real);
        total += args[i]->real;
    }
    RValue_AssignReal(result, total);
    return result;
}

CodeTableEntry g_table[] = {
    CodeTable_ScriptEntry("cvx_Script_Point", &Point, nullptr),
    CodeTable_ScriptEntry("cvx_Script_sum", &Sum, nullptr),
};

int Fill(CompiledCodeDescriptor* descriptor) {
    descriptor->codeCount = 2;
    descriptor->codeTable = g_table;
    return 0;
}

constexpr double kPoint = SCRIPT_ID_BASE + 0;
constexpr double kSum = SCRIPT_ID_BASE + 1;

class TypeBuiltins : public MathFixture {
protected:
    void SetUp() override {
        MathFixture::SetUp();
        std::string error;
        ASSERT_TRUE(test_module::LoadScripts(
            m_image, {{"cvx_Script_Point", 0 | SCRIPT_CONSTRUCTOR_MARK}, {"cvx_Script_sum", 1}}, &Fill, &error))
            << error;
        m_global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        Global_SetObject(m_global);
        m_graph.Add(m_global);
    }
    void TearDown() override {
        test_module::UnloadScripts([this](QPObjectBase* statics) { m_graph.Add(statics); });
        TypeBuiltins_SetObjectNameLookup(nullptr);
        MathFixture::TearDown();
    }
    RValue Struct() {
        RValue value;
        JS_NewObject(value);
        return Keep(value);
    }
    RValue Object(QPObjectBase* object) {
        RValue value;
        RValue_FromObject(value, object);
        m_graph.Add(object);
        return value;
    }
    bool Bool(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_BOOL) << name;
        return r.real != 0;
    }

    test_module::ScriptImage m_image;
    QPObjectBase* m_global = nullptr;
};

TEST_F(TypeBuiltins, KindTestsCompareTheWholeKindWord) {
    RValue flagged = Real(1);
    flagged.kind |= 0x80000000u;  // a container's mark in the top bits
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue boolean;
    RValue_FromBool(boolean, 1);
    RValue ref;
    RValue_FromRef(ref, 100003);
    RValue big;
    RValue_FromInt64(big, 5);
    Text text("abc");
    struct Case {
        const char* name;
        RValue value;
        bool expected;
    };
    const Case cases[] = {
        {"is_real", Real(2), true},        {"is_real", flagged, false},        {"is_real", boolean, false},
        {"is_bool", boolean, true},        {"is_string", text, true},          {"is_undefined", undefined, true},
        {"is_int64", big, true},           {"is_numeric", boolean, true},      {"is_numeric", ref, true},
        {"is_numeric", flagged, true},     {"is_numeric", text, false},        {"is_nan", text, false},
        {"is_nan", Real(std::nan("")), true}, {"is_infinity", Real(-INFINITY), true}, {"is_infinity", text, false},
        {"is_method", Real(5), false},     {"is_callable", Real(5), true},     {"is_callable", Real(kSum), true},
        {"is_callable", Real(SCRIPT_ID_BASE + 9), false}, {"is_struct", Real(1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Bool(c.name, {c.value}), c.expected) << c.name;
    // is_nan and is_infinity read quietly: no error, and the error state is as it was.
    EXPECT_TRUE(Errors().empty());
    EXPECT_FALSE(Error_State().quietMode);

    RValue method = Keep(Call("method", {undefined, Real(kSum)}));
    auto* instance = new CInstance(0, 0, 100004, 0, false);
    const RValue instanceValue = Object(instance);
    EXPECT_TRUE(Bool("is_struct", {method}));
    EXPECT_TRUE(Bool("is_method", {method}));
    EXPECT_FALSE(Bool("is_struct", {instanceValue}));
    EXPECT_TRUE(Bool("is_struct", {Struct()}));
    EXPECT_EQ(CallText("typeof", {instanceValue}), "struct");
    EXPECT_EQ(CallText("typeof", {method}), "method");
    EXPECT_EQ(CallText("typeof", {big}), "int64");
    RValue unset;
    RValue_InitUnset(unset);
    Call("typeof", {unset});
    EXPECT_EQ(Errors(), std::vector<std::string>{"typeof : argument is unset"});
}

TEST_F(TypeBuiltins, InstanceofNamesWhatMadeTheValue) {
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue point = Keep(Call("method", {undefined, Real(kPoint)}));
    RValue built = Keep(Call("@@NewCVXObject@@", {point, Real(3)}));
    ASSERT_EQ(RValue_Kind(built), VALUE_OBJECT);
    RValue literal = Struct();
    literal.object->prototype->classText = "___struct___12";
    RValue weak = Keep(Call("weak_ref_create", {literal}));
    RValue global = Object(m_global);
    auto* instance = new CInstance(0, 0, 100007, 3, false);
    const RValue instanceValue = Object(instance);

    struct Case {
        RValue value;
        const char* expected;  // null: undefined
    };
    const Case cases[] = {
        {built, "Point"},   {literal, "struct"}, {global, "global"},   {weak, "weakref"},
        {point, "function"}, {instanceValue, "instance"}, {Real(3), nullptr},
    };
    for (const Case& c : cases) {
        RValue r = Call("instanceof", {c.value});
        if (c.expected == nullptr) {
            EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED);
            continue;
        }
        EXPECT_STREQ(RValue_TextOrEmpty(r), c.expected);
        RValue_Release(r);
    }
    Call("instanceof", {built, point});
    EXPECT_EQ(Errors(), std::vector<std::string>{"too many arguments to instanceof"});

    // is_instanceof walks the prototype chain by the function's name; instances match by object name.
    TypeBuiltins_SetObjectNameLookup([](int32_t objectIndex) { return objectIndex == 3 ? "cvx_Script_sum" : "other"; });
    RValue sum = Keep(Call("method", {undefined, Real(kSum)}));
    EXPECT_TRUE(Bool("is_instanceof", {built, point}));
    EXPECT_TRUE(Bool("is_instanceof", {built, Real(kPoint)}));
    EXPECT_FALSE(Bool("is_instanceof", {built, sum}));
    EXPECT_FALSE(Bool("is_instanceof", {built, Real(-1)}));
    EXPECT_FALSE(Bool("is_instanceof", {literal, Real(kPoint)}));
    EXPECT_TRUE(Bool("is_instanceof", {instanceValue, sum}));
    EXPECT_FALSE(Bool("is_instanceof", {Real(1), point}));
}

TEST_F(TypeBuiltins, MethodCachesUnboundScriptMethodsOnly) {
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue self = Struct();
    RValue a = Keep(Call("method", {undefined, Real(kSum)}));
    RValue b = Keep(Call("method", {undefined, Real(kSum)}));
    ASSERT_TRUE(IsScriptRef(a.object));
    EXPECT_EQ(a.object, b.object);
    EXPECT_STREQ(static_cast<CScriptRef*>(a.object)->name, "cvx_Script_sum");
    RValue boundOnce = Keep(Call("method", {self, Real(kSum)}));
    RValue boundTwice = Keep(Call("method", {self, Real(kSum)}));
    EXPECT_NE(boundOnce.object, boundTwice.object);
    EXPECT_NE(boundOnce.object, a.object);
    RValue got = Call("method_get_self", {boundOnce});
    EXPECT_EQ(got.object, self.object);
    EXPECT_EQ(RValue_Kind(Call("method_get_self", {a})), VALUE_UNDEFINED);
    // The constructor mark of the script record becomes the method's constructor flag.
    RValue point = Keep(Call("method", {undefined, Real(kPoint)}));
    EXPECT_NE(point.object->objectFlags & OBJECT_FLAG_CONSTRUCTOR, 0);

    // Built-ins: a new native function each time, reported back by its registered index; a native
    // registered under two names reports the later one.
    const int32_t randomize = IndexOf("randomize");
    RValue native = Keep(Call("method", {undefined, Real(randomize)}));
    RValue again = Keep(Call("method", {undefined, Real(randomize)}));
    EXPECT_NE(native.object, again.object);
    EXPECT_EQ(CallReal("method_get_index", {native}), IndexOf("randomise"));
    EXPECT_EQ(CallReal("method_get_index", {a}), kSum);
    EXPECT_EQ(Method_GetScriptIndex(point), kPoint);
    // A built-in's method given as the function is returned as it is.
    RValue same = Call("method", {self, native});
    EXPECT_EQ(same.object, native.object);
    // A script's method given as the function is bound anew.
    RValue rebound = Keep(Call("method", {self, a}));
    EXPECT_NE(rebound.object, a.object);
    EXPECT_EQ(Call("method_get_self", {rebound}).object, self.object);

    // Numbers that name nothing.
    EXPECT_EQ(RValue_Kind(Call("method", {undefined, Real(-1)})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Call("method", {undefined, Real(0x1000000 | static_cast<int32_t>(kSum))})), VALUE_UNDEFINED);
    RValue nothing = Call("method", {undefined, Real(SCRIPT_ID_BASE + 9)});
    EXPECT_EQ(RValue_Kind(nothing), VALUE_OBJECT);
    EXPECT_EQ(nothing.object, nullptr);
    EXPECT_EQ(CallText("typeof", {nothing}), "struct");
    EXPECT_FALSE(Bool("is_method", {nothing}));
    EXPECT_FALSE(Bool("is_struct", {nothing}));
    EXPECT_EQ(RValue_Kind(Call("method_get_index", {nothing})), VALUE_UNDEFINED);
    EXPECT_TRUE(Errors().empty());

    // An instance target that finds no instance; -16 asks for an unbound method.
    Call("method", {Real(123456), Real(kSum)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"Unable to find instance for id 123456"});
    EXPECT_EQ(Call("method", {Real(-16), Real(kSum)}).object, a.object);
}

TEST_F(TypeBuiltins, MethodCallPassesOnlyElementsInsideTheArray) {
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue sum = Keep(Call("method", {undefined, Real(kSum)}));
    RValue array = Keep(Call("@@NewCVXArray@@", {Real(1), Real(2), Real(3)}));
    struct Case {
        std::vector<double> range;  // offset, count
        std::vector<double> passed;
    };
    const Case cases[] = {
        {{}, {1, 2, 3}},       {{-1, -2}, {3, 2}},  {{1}, {2, 3}},      {{0, 2}, {1, 2}},
        {{5, 1}, {}},          {{-9, 10}, {1, 2, 3}}, {{9, -2}, {}},    {{2, -9}, {3, 2, 1}},
        {{-5, 3}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {sum, array};
        for (double r : c.range) args.push_back(Real(r));
        g_received = {-1};
        RValue r = Call("method_call", args);
        EXPECT_EQ(g_received, c.passed) << (c.range.empty() ? 0 : c.range[0]);
        EXPECT_EQ(RValue_Kind(r), VALUE_REAL);
    }
    EXPECT_EQ(RValue_Kind(Call("method_call", {sum})), VALUE_UNDEFINED);
    Call("method_call", {sum, Real(1)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"method_call : argument 1 must be an array"});
    // A function number works through the real `method`.
    g_received.clear();
    EXPECT_EQ(CallReal("method_call", {Real(kSum), array}), 6);
}

TEST_F(TypeBuiltins, FunctionNumbersReachScriptsThroughMethod) {
    RValue argument = Real(4);
    RValue* args[1] = {&argument};
    RValue result;
    RValue_InitUndefined(result);
    Method_Invoke(m_global, nullptr, result, 1, Real(kSum), args);
    EXPECT_EQ(result.real, 4);
    EXPECT_EQ(Method_FindUnbound(static_cast<int32_t>(kSum)) != nullptr, true);

    RValue previous = Call("exception_unhandled_handler", {Real(kSum)});
    EXPECT_EQ(RValue_Kind(previous), VALUE_UNDEFINED);
    const RValue& handler = Error_UnhandledHandler();
    ASSERT_TRUE(RValue_Kind(handler) == VALUE_OBJECT && IsScriptRef(handler.object));
    EXPECT_EQ(static_cast<CScriptRef*>(handler.object)->compiledFn, &Sum);
    RValue undefined;
    RValue_InitUndefined(undefined);
    Call("exception_unhandled_handler", {undefined});
}

TEST_F(TypeBuiltins, WeakReferencesFollowTheirTargets) {
    RValue undefined;
    RValue_InitUndefined(undefined);
    QPObjectBase* target = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue targetValue;
    RValue_FromObject(targetValue, target);
    RValue alive = Keep(Call("weak_ref_create", {targetValue}));
    QPObjectBase* gone = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue goneValue;
    RValue_FromObject(goneValue, gone);
    RValue dead = Keep(Call("weak_ref_create", {goneValue}));
    ASSERT_EQ(alive.object->objectKind, OBJECT_KIND_WEAK_REF);
    QPObjectBase::FreeNow(gone, false);  // as when the collector frees it: its weak references let go
    EXPECT_TRUE(Bool("weak_ref_alive", {alive}));
    EXPECT_FALSE(Bool("weak_ref_alive", {dead}));
    EXPECT_EQ(RValue_Kind(Call("weak_ref_alive", {Real(1)})), VALUE_UNDEFINED);

    struct Case {
        std::vector<RValue> elements;
        std::vector<double> range;
        int expected;  // -1 undefined, else the bool
    };
    const Case cases[] = {
        {{dead, Real(5)}, {}, -1}, {{dead, alive}, {}, 1}, {{dead, dead}, {}, 0},
        {{alive}, {1}, -1},        {{alive}, {-1}, -1},    {{dead, alive}, {-1, 2}, 0},
        {{dead, alive}, {1, 5}, 1}, {{alive, Real(1)}, {0, 1}, 1}, {{alive}, {0, 0}, -1},
    };
    for (const Case& c : cases) {
        RValue array = Keep(Call("@@NewCVXArray@@", c.elements));
        std::vector<RValue> args = {array};
        for (double r : c.range) args.push_back(Real(r));
        RValue r = Call("weak_ref_any_alive", args);
        if (c.expected < 0) {
            EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED) << c.elements.size();
        } else {
            EXPECT_EQ(RValue_Kind(r), VALUE_BOOL);
            EXPECT_EQ(r.real, c.expected);
        }
    }
    EXPECT_TRUE(Errors().empty());

    RValue empty = Keep(Call("@@NewCVXArray@@", {}));  // [] has no element storage
    ExpectErrors({
        {"weak_ref_create", {}, "incorrect number of arguments to weak_ref_create"},
        {"weak_ref_create", {Real(1)}, "invalid argument passed to weak_ref_create"},
        {"weak_ref_alive", {alive, alive}, "incorrect number of arguments to weak_ref_alive"},
        {"weak_ref_any_alive", {}, "incorrect number of arguments to weak_ref_any_alive"},
        {"weak_ref_any_alive", {Real(1)}, "first argument to weak_ref_any_alive is not an array"},
        {"weak_ref_any_alive", {empty}, "array passed to weak_ref_any_alive is invalid"},
    });
    QPObjectBase::FreeNow(target, false);  // the weak reference loses its target
    EXPECT_FALSE(Bool("weak_ref_alive", {alive}));
}

}  // namespace
