#include "core/runtime/object_model.h"
#include "core/runtime/argument_coercion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/scratch_arena.h"
#include "objects/instance_services.h"
#include "value_cases_support.h"
#include "value_test_support.h"

namespace {

using V = ValueFactory;

std::vector<std::string> Errors(const std::string& text) {
    return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
}

// ---------------------------------------------------------------- text parsers

TEST(TextParseTest, NumbersSkipLeadingSpaceAndIgnoreTheRest) {
    struct Case {
        const char* text;
        bool ok;
        double number;
    } cases[] = {
        {"12abc", true, 12},   {"  -3.5e2x", true, -350}, {"ref 7", true, 7},  {"ref x", false, 0},
        {"abc", false, 0},     {"", false, 0},            {"0x10", true, 16},  {"inf", true, kInf},
        {".5", true, 0.5},     {"+2", true, 2},           {"ref  9", true, 9}, {" ref 9", false, 0},
    };
    for (const Case& c : cases) {
        double number = -1;
        EXPECT_EQ(Text_ParseNumber(c.text, &number), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

TEST(TextParseTest, BoolsAcceptNumbersAndWords) {
    struct Case {
        const char* text;
        bool ok;
        bool truth;
    } cases[] = {
        {"0.7", true, true}, {"0.5", true, false}, {"TRUE", true, true}, {"False", true, false},
        {"ref 1", true, true}, {" true", true, true}, {"yes", false, false}, {"truex", false, false},
    };
    for (const Case& c : cases) {
        bool truth = !c.truth;
        EXPECT_EQ(Text_ParseBool(c.text, &truth), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(truth, c.truth) << c.text;
        }
    }
}

TEST(TextParseTest, IntegersAreBaseTenAndSaturate) {
    int32_t i32 = 0;
    int64_t i64 = 0;
    EXPECT_TRUE(Text_ParseInt32(" -42z", &i32));
    EXPECT_EQ(i32, -42);
    EXPECT_TRUE(Text_ParseInt32("99999999999", &i32));
    EXPECT_EQ(i32, kInt32Max);
    EXPECT_TRUE(Text_ParseInt32("-2147483648", &i32));
    EXPECT_EQ(i32, kInt32Min);
    EXPECT_TRUE(Text_ParseInt32("-99999999999", &i32));
    EXPECT_EQ(i32, kInt32Min);
    EXPECT_FALSE(Text_ParseInt32("x1", &i32));
    EXPECT_FALSE(Text_ParseInt32("-", &i32));
    EXPECT_TRUE(Text_ParseInt64("0x10", &i64));  // the 0 before the x
    EXPECT_EQ(i64, 0);
    EXPECT_TRUE(Text_ParseInt64("-9223372036854775808", &i64));
    EXPECT_EQ(i64, kInt64Min);
    EXPECT_TRUE(Text_ParseInt64("99999999999999999999", &i64));
    EXPECT_EQ(i64, kInt64Max);
    EXPECT_FALSE(Text_ParseInt64(nullptr, &i64));
}

// Instances share one prototype, made with the first of them.
void FreeInstancePrototype() {
    QPObjectBase::FreeNow(Instance_Prototype(), false);
    Instance_ResetPrototype();
    ObjectModel_Reset();
}

// ---------------------------------------------------------------- value conversions

struct ConversionRow {
    const char* name;
    RValue value;
    bool boolean;
    std::string boolError;
    int32_t i32;
    std::string i32Error;
    int64_t i64;
    std::string i64Error;
    double real;
    std::string realError;
    uintptr_t pointer;
    std::string pointerError;
};

void CheckConversions(const ConversionRow& row) {
    SCOPED_TRACE(row.name);
    {
        RaisedErrors errors;
        EXPECT_EQ(RValue_GetBool(row.value), row.boolean);
        EXPECT_EQ(errors.texts(), Errors(row.boolError));
    }
    {
        RaisedErrors errors;
        EXPECT_EQ(RValue_GetInt32(row.value), row.i32);
        EXPECT_EQ(errors.texts(), Errors(row.i32Error));
    }
    {
        RaisedErrors errors;
        EXPECT_EQ(RValue_GetInt64(row.value), row.i64);
        EXPECT_EQ(errors.texts(), Errors(row.i64Error));
    }
    {
        RaisedErrors errors;
        double real = RValue_GetReal(row.value);
        if (std::isnan(row.real))
            EXPECT_TRUE(std::isnan(real));
        else
            EXPECT_EQ(real, row.real);
        EXPECT_EQ(errors.texts(), Errors(row.realError));
    }
    {
        RaisedErrors errors;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(RValue_GetPointer(row.value)), row.pointer);
        EXPECT_EQ(errors.texts(), Errors(row.pointerError));
    }
}

uintptr_t Bits(int64_t n) { return static_cast<uintptr_t>(n); }

TEST(ValueConversionTest, NumbersAndBools) {
    const ConversionRow rows[] = {
        {"real 0.7", V::Real(0.7), true, "", 0, "", 0, "", 0.7, "", 0, ""},
        {"real 0.5", V::Real(0.5), false, "", 0, "", 0, "", 0.5, "", 0, ""},
        {"real -1.5", V::Real(-1.5), false, "", -1, "", -1, "", -1.5, "", Bits(-1), ""},
        {"real 4294967297", V::Real(4294967297.0), true, "", kInt32Min, "", 4294967297, "", 4294967297.0, "",
         4294967297u, ""},
        {"real NaN", V::Real(kNaN), false, "", kInt32Min, "", 0, "", kNaN, "", Bits(kInt64Min), ""},
        {"real +inf", V::Real(kInf), true, "", kInt32Min, "", kInt64Max, "", kInf, "", Bits(kInt64Min), ""},
        {"real -inf", V::Real(-kInf), false, "", kInt32Min, "", kInt64Min, "", -kInf, "", Bits(kInt64Min), ""},
        {"real 1e19", V::Real(1e19), true, "", kInt32Min, "", kInt64Min, "", 1e19, "", Bits(kInt64Min), ""},
        {"bool true", V::Bool(1), true, "", 1, "", 1, "", 1, "", 1, ""},
        {"int32 -3", V::Int32(-3), false, "", -3, "", -3, "", -3, "", Bits(-3), ""},
        {"int64 2^32+5", V::Int64((1LL << 32) + 5), true, "", 5, "", (1LL << 32) + 5, "", 4294967301.0, "",
         (1ULL << 32) + 5, ""},
        {"ref 100001", V::Ref(100001), true, "", 100001, "", 100001, "", 100001, "", 100001, ""},
        {"ref -4", V::Ref(-4), false, "", -4, "", -4, "", -4, "", Bits(-4), ""},
    };
    for (const ConversionRow& row : rows) CheckConversions(row);
}

TEST(ValueConversionTest, StringsParse) {
    V v;
    const ConversionRow rows[] = {
        {"12abc", v.Str("12abc"), true, "", 12, "", 12, "", 12, "", 0x12abc, ""},
        {"TRUE", v.Str("TRUE"), true, "", 0, "unable to convert string \"TRUE\" to integer", 0,
         "unable to convert string \"TRUE\" to int64", 0, "unable to convert string \"TRUE\" to number", 0, ""},
        {"ref 1", v.Str("ref 1"), true, "", 0, "unable to convert string \"ref 1\" to integer", 0,
         "unable to convert string \"ref 1\" to int64", 1, "", 0, ""},
        {"yes", v.Str("yes"), false, "unable to convert string \"yes\" to bool", 0,
         "unable to convert string \"yes\" to integer", 0, "unable to convert string \"yes\" to int64", 0,
         "unable to convert string \"yes\" to number", 0, ""},
        {"%s%n is never a format", v.Str("%s%n"), false, "unable to convert string \"%s%n\" to bool", 0,
         "unable to convert string \"%s%n\" to integer", 0, "unable to convert string \"%s%n\" to int64", 0,
         "unable to convert string \"%s%n\" to number", 0, ""},
        {" -7", v.Str(" -7"), false, "", -7, "", -7, "", -7, "", Bits(-7), ""},
        {"99999999999", v.Str("99999999999"), true, "", kInt32Max, "", 99999999999, "", 99999999999.0, "",
         0x99999999999, ""},
        {"no record", V::NoRecordString(), false, "", 0, "", 0, "", 0, "", 0, ""},
    };
    for (const ConversionRow& row : rows) CheckConversions(row);
}

TEST(ValueConversionTest, OtherKinds) {
    V v;
    int marker = 0;
    RValue array = v.Array();
    RValue pointer = V::Ptr(&marker);
    auto address = reinterpret_cast<uintptr_t>(&marker);
    RValue s = v.Struct();
    const ConversionRow rows[] = {
        {"array", array, false, "bool argument is array", 0, "I32 argument is array", 0, "INT64 argument is array", 0,
         "REAL argument incorrect type array", reinterpret_cast<uintptr_t>(array.array), ""},
        {"pointer", pointer, true, "", static_cast<int32_t>(static_cast<uint32_t>(address)), "",
         static_cast<int64_t>(address), "", 0, "REAL argument incorrect type ptr", address, ""},
        {"null pointer", V::Ptr(nullptr), false, "", 0, "", 0, "", 0, "REAL argument incorrect type ptr", 0, ""},
        {"undefined", V::Undefined(), false, "", 0, "I32 argument is undefined", 0, "I64 argument is undefined", 0,
         "REAL argument incorrect type undefined", 0, "PTR argument is undefined"},
        {"unset", V::Unset(), false, "bool argument is unset", 0, "I32 argument is unset", 0, "I64 argument is unset",
         0, "REAL argument is unset", 0, "PTR argument is unset"},
        {"null", V::Null(), false, "bool argument incorrect type 12", 0, "I32 argument incorrect type 12", 0,
         "I64 argument incorrect type 12", 0, "REAL argument incorrect type null", 0, "PTR argument incorrect type 12"},
        // A struct without valueOf has the number NaN.
        {"struct", s, true, "", kInt32Min, "", 0, "", kNaN, "", reinterpret_cast<uintptr_t>(s.object), ""},
    };
    for (const ConversionRow& row : rows) CheckConversions(row);
}

TEST(ValueConversionTest, InstanceConvertsToItsId) {
    auto* instance = new CInstance(0, 0, 100005, 0, false);
    RValue value = V::Object(instance);
    EXPECT_EQ(RValue_GetReal(value), 100005.0);
    EXPECT_EQ(RValue_GetInt32(value), 100005);
    EXPECT_EQ(RValue_GetInt64(value), 100005);
    EXPECT_TRUE(RValue_GetBool(value));
    QPObjectBase::FreeNow(instance, false);
    FreeInstancePrototype();
    ObjectPool_FreeAll();
}

// ---------------------------------------------------------------- argument checks

class ArgumentCheckTest : public testing::Test {
protected:
    void SetUp() override { m_previous = Builtin_SetCurrentName("draw_thing"); }
    void TearDown() override {
        Builtin_SetCurrentName(m_previous);
        Scratch_FreeAll();
        if (m_madeInstance) FreeInstancePrototype();
    }
    bool m_madeInstance = false;
    V v;
    const char* m_previous = nullptr;
};

template <typename T>
struct CheckCase {
    const char* name;
    RValue value;
    T want;
    std::string error;  // empty: no error
};

// Runs a check on argument index 1 of a two-argument array, so messages show argument 2.
template <typename T, typename Check>
void RunChecks(Check check, const std::vector<CheckCase<T>>& cases) {
    for (const CheckCase<T>& c : cases) {
        RaisedErrors errors;
        RValue args[2] = {V::Undefined(), c.value};
        T got = check(args, 1);
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(c.want)) {
                EXPECT_TRUE(std::isnan(got)) << c.name;
            } else {
                EXPECT_EQ(got, c.want) << c.name;
            }
        } else {
            EXPECT_EQ(got, c.want) << c.name;
        }
        EXPECT_EQ(errors.texts(), Errors(c.error)) << c.name;
    }
}

TEST_F(ArgumentCheckTest, Bool) {
    int marker = 0;
    const std::string error = "draw_thing argument 2 incorrect type (string) expecting a Boolean (QPGB)";
    const std::vector<CheckCase<bool>> cases = {
        {"real 0.7", V::Real(0.7), true, ""},
        {"real 0.5", V::Real(0.5), false, ""},
        {"bool NaN counts as true", V::Bool(kNaN), true, ""},
        {"bool 0", V::Bool(0), false, ""},
        {"pointer", V::Ptr(&marker), true, ""},
        {"struct", v.Struct(), true, ""},
        {"int32 -1", V::Int32(-1), false, ""},
        {"int64", V::Int64(2), true, ""},
        {"ref", V::Ref(5), true, ""},
        {"undefined", V::Undefined(), false, ""},
        {"string", v.Str("1"), false, error},
        {"array", v.Array(), false, "draw_thing argument 2 incorrect type (array) expecting a Boolean (QPGB)"},
    };
    // The inline form reads reals itself and hands everything else on: the same answers and errors.
    RunChecks<bool>(Arg_GetBool, cases);
    RunChecks<bool>(Arg_GetBoolInline, cases);
}

TEST_F(ArgumentCheckTest, RealAndFloat) {
    RunChecks<double>(Arg_GetReal, {
        {"real", V::Real(2.5), 2.5, ""},
        {"bool", V::Bool(1), 1, ""},
        {"int32", V::Int32(-3), -3, ""},
        {"ref", V::Ref(100001), 100001, ""},
        {"int64", V::Int64(1LL << 40), 1099511627776.0, ""},
        {"digit-first string", v.Str("12"), 12, ""},
        {"hexadecimal string", v.Str("0x1F"), 31, ""},
        {"struct is NaN", v.Struct(), kNaN, ""},
        {"digits then letters", v.Str("12abc"), 12, ""},
        {"minus first", v.Str("-5"), 0, "draw_thing argument 2 incorrect type (string) expecting a Number (QPGR)"},
        {"space first", v.Str(" 5"), 0, "draw_thing argument 2 incorrect type (string) expecting a Number (QPGR)"},
        {"undefined", V::Undefined(), 0,
         "draw_thing argument 2 incorrect type (undefined) expecting a Number (QPGR)"},
        {"pointer", V::Ptr(nullptr), 0, "draw_thing argument 2 incorrect type (ptr) expecting a Number (QPGR)"},
    });
    const std::vector<CheckCase<float>> floats = {
        {"rounded to single precision", V::Real(0.1), 0.1f, ""},
        {"bool", V::Bool(1), 1.0f, ""},
        {"int32", V::Int32(-3), -3.0f, ""},
        {"minus then digit", v.Str("-5"), -5.0f, ""},
        {"lone minus", v.Str("-"), 0, "draw_thing argument 2 incorrect type (string) expecting a Number (QPGF)"},
        {"minus then letter", v.Str("-x"), 0,
         "draw_thing argument 2 incorrect type (string) expecting a Number (QPGF)"},
        {"array", v.Array(), 0, "draw_thing argument 2 incorrect type (array) expecting a Number (QPGF)"},
    };
    RunChecks<float>(Arg_GetFloat, floats);
    RunChecks<float>(Arg_GetFloatInline, floats);
}

TEST_F(ArgumentCheckTest, Integers) {
    RunChecks<int32_t>(Arg_GetInt32, {
        {"string 5", v.Str("5"), 5, ""},
        {"digits then letters", v.Str("12abc"), 12, ""},
        {"string -5", v.Str("-5"), 0, "draw_thing argument 2 incorrect type (string) expecting a Number (QPGI32)"},
        {"4294967297 keeps the low bits", V::Real(4294967297.0), 1, ""},
        {"-1.9 truncates", V::Real(-1.9), -1, ""},
        {"NaN", V::Real(kNaN), 0, ""},
        {"int64 low bits", V::Int64((1LL << 32) | 7), 7, ""},
        {"ref", V::Ref(100001), 100001, ""},
        {"bool", V::Bool(1), 1, ""},
        {"undefined", V::Undefined(), 0,
         "draw_thing argument 2 incorrect type (undefined) expecting a Number (QPGI32)"},
    });
    RunChecks<uint32_t>(Arg_GetUInt32, {
        {"-1 reinterpreted", V::Real(-1), 0xFFFFFFFFu, ""},
        {"-1e10 is the indefinite int32", V::Real(-1e10), 0x80000000u, ""},
        {"4294967295", V::Real(4294967295.0), 0xFFFFFFFFu, ""},
        {"int32 -2", V::Int32(-2), 0xFFFFFFFEu, ""},
        {"string", v.Str("7"), 7u, ""},
        {"null", V::Null(), 0u, "draw_thing argument 2 incorrect type (null) expecting a Number (QPGU32)"},
    });
    RunChecks<int64_t>(Arg_GetInt64, {
        {"real", V::Real(-2.5), -2, ""},
        {"out of range", V::Real(1e19), kInt64Min, ""},
        {"int32 sign-extended", V::Int32(-1), -1, ""},
        {"ref sign-extended", V::Ref(-3), -3, ""},
        {"int64", V::Int64(kInt64Max), kInt64Max, ""},
        {"large hexadecimal text", v.Str("0xFFFFFFFF"), 4294967295, ""},
        {"unset", V::Unset(), 0, "draw_thing argument 2 incorrect type (unknown) expecting a Number"},
    });
}

TEST_F(ArgumentCheckTest, NumberOrPointerAndPointer) {
    int marker = 0;
    RValue pointer = V::Ptr(&marker);
    RunChecks<int64_t>(Arg_GetNumberOrPointer, {
        {"real", V::Real(3.9), 3, ""},
        {"pointer", pointer, static_cast<int64_t>(reinterpret_cast<intptr_t>(&marker)), ""},
        {"int64", V::Int64(-9), -9, ""},
        {"int32", V::Int32(-9), -9, ""},
        {"ref", V::Ref(12), 12, ""},
        {"bool", V::Bool(1), -1, "draw_thing argument 2 incorrect type (bool) expecting a Number or Pointer"},
        {"string", v.Str("1"), -1, "draw_thing argument 2 incorrect type (string) expecting a Number or Pointer"},
    });
    RunChecks<void*>(Arg_GetPointer, {
        {"pointer", pointer, &marker, ""},
        {"real", V::Real(1), nullptr, "draw_thing argument 2 incorrect type (number) expecting a Pointer"},
    });
}

// Arg_GetString gives other kinds their text form; Arg_GetStringOnly takes strings alone.
TEST_F(ArgumentCheckTest, StringGivesTextFormsAndStringOnlyRefusesThem) {
    RValue array = v.Array();
    array.array->SetLength(2);
    RValue_FromReal(*array.array->ElementAt(0), 1);
    RValue_FromReal(*array.array->ElementAt(1), 2.5);
    struct Case {
        const char* name;
        RValue value;
        std::string want;
        std::string error;
    } cases[] = {
        {"string", v.Str("hello"), "hello", ""},
        {"no record", V::NoRecordString(), "", ""},
        {"real", V::Real(2.5), "2.50", ""},
        {"array", array, "[ 1,2.50 ]", ""},
        {"undefined", V::Undefined(), "undefined", ""},
        {"int64", V::Int64(-12), "-12", ""},
        {"bool", V::Bool(1), "1", ""},
        {"ref", V::Ref(7), "ref 7", ""},
        {"pointer", V::Ptr(nullptr), "", "draw_thing argument 2 incorrect type (ptr) expecting a String (QPGS)"},
        {"null", V::Null(), "", "draw_thing argument 2 incorrect type (null) expecting a String (QPGS)"},
    };
    for (const Case& c : cases) {
        RValue args[2] = {V::Undefined(), c.value};
        {
            RaisedErrors errors;
            EXPECT_EQ(std::string(Arg_GetString(args, 1)), c.want) << c.name;
            EXPECT_EQ(errors.texts(), Errors(c.error)) << c.name;
        }
        const bool isString = RValue_Kind(c.value) == VALUE_STRING;
        RaisedErrors errors;
        EXPECT_EQ(std::string(Arg_GetStringOnly(args, 1)), isString ? c.want : "") << c.name;
        const std::string refused = std::string("draw_thing argument 2 incorrect type (") +
                                    RValue_KindName(c.value) + ") expecting a String (QPGS)";
        EXPECT_EQ(errors.texts(), Errors(isString ? "" : refused)) << c.name;
    }
}

TEST_F(ArgumentCheckTest, StructRefusesInstancesAndOtherKinds) {
    QPObjectBase* s = v.NewStruct();
    auto* instance = new CInstance(0, 0, 100002, 0, false);
    m_madeInstance = true;
    RunChecks<QPObjectBase*>(Arg_GetStruct, {
        {"struct", V::Object(s), s, ""},
        {"instance", V::Object(instance), nullptr,
         "draw_thing argument 2 incorrect type (struct) needs to be a struct"},
        {"null object", V::Object(nullptr), nullptr,
         "draw_thing argument 2 incorrect type (struct) needs to be a struct"},
        {"real", V::Real(1), nullptr, "draw_thing argument 2 incorrect type (number) needs to be a struct"},
    });
    QPObjectBase::FreeNow(instance, false);
}

TEST_F(ArgumentCheckTest, ArrayCountsFromZero) {
    RValue mutableArray = v.Array();
    RValue immutable = v.Array(true);
    auto check = [](bool mutableWanted) {
        return [mutableWanted](const RValue* args, int i) { return Arg_GetArray(args, i, mutableWanted); };
    };
    RunChecks<RefDynamicArrayOfRValue*>(check(true), {
        {"array", mutableArray, mutableArray.array, ""},
        {"null array", V::NullArray(), nullptr, ""},
        {"immutable", immutable, nullptr, "draw_thing :: argument 1 cannot be an immutable array"},
        {"real", V::Real(1), nullptr, "draw_thing :: argument 1 is not an array"},
    });
    RunChecks<RefDynamicArrayOfRValue*>(check(false), {
        {"immutable for reading", immutable, immutable.array, ""},
    });
    // The same index 0 is argument 0 here and argument 1 for the number checks.
    RaisedErrors errors;
    RValue args[1] = {V::Undefined()};
    Arg_GetArray(args, 0, false);
    Arg_GetReal(args, 0);
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{
                                  "draw_thing :: argument 0 is not an array",
                                  "draw_thing argument 1 incorrect type (undefined) expecting a Number (QPGR)"}));
}

TEST_F(ArgumentCheckTest, CurrentBuiltinNameIsSavedAndRestored) {
    EXPECT_STREQ(Builtin_CurrentName(), "draw_thing");
    const char* previous = Builtin_SetCurrentName("inner");
    EXPECT_STREQ(previous, "draw_thing");
    Builtin_SetCurrentName(previous);
    EXPECT_STREQ(Builtin_CurrentName(), "draw_thing");
}

}  // namespace
