/*
 * Checks arithmetic and comparison on script values, pair of kinds by pair of kinds. Most
 * arithmetic tests are tables: RunOpCases applies an operator in place to a copy of the left
 * operand, then checks the result's kind and payload and the exact error text. RunCompareCases
 * does the same for RValue_Compare, once with reporting off and once with it on. Operands come
 * from a ValueFactory that has to outlive the table using them, while RaisedErrors collects what
 * is raised during its scope. The comparison epsilon is shared by the whole process, so the test
 * that changes it also puts it back.
 */
#include "core/runtime/value_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/runtime/script_string.h"
#include "value_cases_support.h"
#include "value_test_support.h"

namespace {

using V = ValueFactory;

using BinaryOp = RValue& (*)(RValue&, const RValue&);

// The operands are plain copies that take no counts of their own, so the factory that made them
// must still exist when the case runs.
struct OpCase {
    const char* name;
    BinaryOp op;
    RValue left;
    RValue right;
    Want want;
    std::string error;  // the one raised text, or empty for none
};

// Applies each case to a copy of its left operand and checks the result and what was raised.
void RunOpCases(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
        // A new collector for each case keeps an error from being blamed on the case after it.
        RaisedErrors errors;
        RValue left;
        // The copy takes its own count, because the operator may release or replace the left
        // string and the release below drops what is left. The factory's count stays untouched.
        RValue_InitCopy(left, c.left);
        RValue& returned = c.op(left, c.right);
        // The operators work in place and return their left operand, not a temporary.
        EXPECT_EQ(&returned, &left) << c.name;
        ExpectValue(left, c.want, c.name);
        // The failure message reads the first error. It is built only when the check fails, and
        // then the list is not empty.
        if (c.error.empty())
            EXPECT_TRUE(errors.texts().empty()) << c.name << ": " << errors.texts().front();
        else
            EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error}) << c.name;
        RValue_Release(left);
    }
}

// These four give the operators the BinaryOp signature, so that a table row can name one.
RValue& Add(RValue& l, const RValue& r) { return RValue_Add(l, r); }
RValue& Sub(RValue& l, const RValue& r) { return RValue_Subtract(l, r); }
RValue& Mul(RValue& l, const RValue& r) { return RValue_Multiply(l, r); }
RValue& Div(RValue& l, const RValue& r) { return RValue_Divide(l, r); }

// The left kind chooses the rule and the right kind may widen the result. A real on the left
// parses text, a bool stays a bool, and a string accepts only another string. An int32 becomes a
// real beside a real and an int64 beside an int64, but stays an int32 beside a bool or a text. A
// refused addition leaves the left operand as it was.
TEST(ValueOperatorsTest, AddFollowsTheKindsOfBothOperands) {
    V v;
    // Two rows to trace: the largest int32, 2147483647, plus 1 wraps to -2147483648, while 2^40
    // plus int32 -1 gives 1099511627775, which needs all 64 bits to be kept.
    RunOpCases({
        {"real+real", Add, V::Real(0.5), V::Real(2), Want::Real(2.5), ""},
        {"real+string parses the text", Add, V::Real(3), v.Str("10"), Want::Real(13), ""},
        {"real+int64", Add, V::Real(1), V::Int64(2), Want::Real(3), ""},
        {"bool+int stays bool", Add, V::Bool(1), V::Int32(1), Want::Bool(2), ""},
        {"real+undefined", Add, V::Real(1), V::Undefined(), Want::Real(1), "REAL argument incorrect type undefined"},
        {"string+string", Add, v.Str("ab"), v.Str("cd"), Want::Text("abcd"), ""},
        {"string+number", Add, v.Str("10"), V::Real(3), Want::Text("10"), "unable to add a number to string"},
        {"int32 wraps", Add, V::Int32(kInt32Max), V::Int32(1), Want::Int32(kInt32Min), ""},
        {"int32+real", Add, V::Int32(1), V::Real(0.5), Want::Real(1.5), ""},
        {"int32+int64", Add, V::Int32(1), V::Int64(2), Want::Int64(3), ""},
        {"int32+bool", Add, V::Int32(1), V::Bool(1), Want::Int32(2), ""},
        {"int32+string as integer", Add, V::Int32(1), v.Str("41"), Want::Int32(42), ""},
        {"int32+undefined", Add, V::Int32(5), V::Undefined(), Want::Int32(5), "I32 argument is undefined"},
        {"int64+real", Add, V::Int64(2), V::Real(0.25), Want::Real(2.25), ""},
        {"int64+int32", Add, V::Int64(1LL << 40), V::Int32(-1), Want::Int64((1LL << 40) - 1), ""},
        {"undefined+real", Add, V::Undefined(), V::Real(1),
         Want::Kind(VALUE_UNDEFINED), "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
    });
}

// Unlike addition, subtraction converts a left string to a number, so "10" - 3 is the real 7. A
// bool keeps its kind even when the payload leaves 0 and 1: 1 - 3 is a bool holding -2.
TEST(ValueOperatorsTest, SubtractTurnsALeftStringIntoARealAndReleasesIt) {
    V v;
    RunOpCases({
        {"string-real", Sub, v.Str("10"), V::Real(3), Want::Real(7), ""},
        {"bool-real stays bool", Sub, V::Bool(1), V::Real(3), Want::Bool(-2), ""},
        {"int32-int32 wraps", Sub, V::Int32(kInt32Min), V::Int32(1), Want::Int32(kInt32Max), ""},
        {"int32-int64", Sub, V::Int32(1), V::Int64(3), Want::Int64(-2), ""},
        {"int32-real", Sub, V::Int32(1), V::Real(0.5), Want::Real(0.5), ""},
        {"int64-int32", Sub, V::Int64(10), V::Int32(3), Want::Int64(7), ""},
        {"array-real", Sub, V::NullArray(), V::Real(1), Want::Kind(VALUE_ARRAY),
         "invalid type for -= lhs=\"Warning: recursive array found\" (type=2), rhs=1 (type=0)"},
    });
    // The string record goes with the conversion.
    RValue left;
    // This string belongs to the test alone, not to a factory, so its record disappears as soon as
    // the operator drops the one count.
    RValue_FromText(left, "5");
    // Taken after the string exists; the difference of one below is therefore its record.
    int64_t before = ScriptString_LiveRecords();
    RValue_Subtract(left, V::Real(1));
    EXPECT_EQ(ScriptString_LiveRecords(), before - 1);
    // The same string on both sides.
    RValue_FromText(left, "4");
    // Left and right are the same value here. The operator has to read the right number before it
    // releases or overwrites the left text; otherwise 4 - 4 could not come out as 0.
    RValue_Subtract(left, left);
    ExpectValue(left, Want::Real(0), "s -= s");
}

// A number on the left repeats a string on the right, and a count of zero or less gives an empty
// string. The reverse order is refused and leaves the string unchanged.
TEST(ValueOperatorsTest, MultiplyRepeatsStringsAndKeepsIntegerKinds) {
    V v;
    // Integer products keep only the low bits: 65536 * 65536 is 2^32, whose low 32 bits are 0, and
    // the smallest int64 times -1 is 2^63, which wraps back to the smallest. An int64 times a bool
    // leaves the integers and becomes a real.
    RunOpCases({
        {"3 times string", Mul, V::Real(3), v.Str("ab"), Want::Text("ababab"), ""},
        {"int32 times string", Mul, V::Int32(2), v.Str("xy"), Want::Text("xyxy"), ""},
        {"0 times string", Mul, V::Real(0), v.Str("ab"), Want::Text(""), ""},
        {"-2 times string", Mul, V::Real(-2), v.Str("ab"), Want::Text(""), ""},
        {"times string without record", Mul, V::Real(3), V::NoRecordString(), Want::Text(""), ""},
        {"real*real", Mul, V::Real(1.5), V::Real(2), Want::Real(3), ""},
        {"bool*int32 stays bool", Mul, V::Bool(1), V::Int32(4), Want::Bool(4), ""},
        {"int32*int32 wraps", Mul, V::Int32(0x10000), V::Int32(0x10000), Want::Int32(0), ""},
        {"int32*int64", Mul, V::Int32(-3), V::Int64(2), Want::Int64(-6), ""},
        {"int32*real", Mul, V::Int32(3), V::Real(0.5), Want::Real(1.5), ""},
        {"int64*int32", Mul, V::Int64(1LL << 33), V::Int32(2), Want::Int64(1LL << 34), ""},
        {"int64*int64 wraps", Mul, V::Int64(kInt64Min), V::Int64(-1), Want::Int64(kInt64Min), ""},
        {"int64*bool", Mul, V::Int64(3), V::Bool(1), Want::Real(3), ""},
        {"string*real", Mul, v.Str("ab"), V::Real(2), Want::Text("ab"),
         "invalid type for *= lhs=ab (type=1), rhs=2 (type=0)"},
    });
}

TEST(ValueOperatorsTest, RepetitionLongerThanAStringCanHoldIsRefused) {
    V v;
    RaisedErrors errors;
    // 2^30 repetitions of two bytes make 2147483648 bytes, one more than an int32 can count. The
    // refusal must come before the left operand is changed, so it is still the int32 afterwards.
    RValue left = V::Int32(1 << 30);
    RValue_Multiply(left, v.Str("ab"));
    ExpectValue(left, Want::Int32(1 << 30), "left unchanged");
    EXPECT_EQ(errors.texts(), std::vector<std::string>{
                                  "unable to repeat a string of 2 bytes 1073741824 times: the result is too long"});
}

// Two integers divide as integers, and a zero divisor raises an error and keeps the left value.
// Once either side is treated as a real, zero follows floating-point rules instead: 1/0 is
// infinite and 0/0 is NaN, with no error.
TEST(ValueOperatorsTest, DivideRaisesOnIntegerZeroAndNeverTrapsOnTheSmallestInteger) {
    V v;
    // Quotients are cut towards zero, so -7 / 2 is -3. The smallest integer divided by -1 has no
    // representable result, and a plain C++ division would be undefined, so the wrapped value is
    // expected. In the row for int32 by int64 zero the left side must still be an int32: the
    // divisor is checked before any widening shows.
    RunOpCases({
        {"int32/int32 truncates", Div, V::Int32(7), V::Int32(2), Want::Int32(3), ""},
        {"int32/int32 negative", Div, V::Int32(-7), V::Int32(2), Want::Int32(-3), ""},
        {"int32/real", Div, V::Int32(7), V::Real(2), Want::Real(3.5), ""},
        {"int32/0", Div, V::Int32(7), V::Int32(0), Want::Int32(7), "divide by zero"},
        {"int32 min/-1 wraps", Div, V::Int32(kInt32Min), V::Int32(-1), Want::Int32(kInt32Min), ""},
        {"int32/int64", Div, V::Int32(9), V::Int64(2), Want::Int64(4), ""},
        {"int32/int64 zero", Div, V::Int32(9), V::Int64(0), Want::Int32(9), "divide by zero"},
        {"int64/int32", Div, V::Int64(-9), V::Int32(2), Want::Int64(-4), ""},
        {"int64/int32 zero", Div, V::Int64(9), V::Int32(0), Want::Int64(9), "divide by zero"},
        {"int64 min/-1 wraps", Div, V::Int64(kInt64Min), V::Int64(-1), Want::Int64(kInt64Min), ""},
        {"int64 min/int32 -1 wraps", Div, V::Int64(kInt64Min), V::Int32(-1), Want::Int64(kInt64Min), ""},
        {"int64/bool", Div, V::Int64(3), V::Bool(2), Want::Real(1.5), ""},
        {"real/0 is infinite", Div, V::Real(1), V::Real(0), Want::Real(kInf), ""},
        {"0/0 is NaN", Div, V::Real(0), V::Int32(0), Want::Real(kNaN), ""},
        {"bool/real stays bool", Div, V::Bool(1), V::Real(4), Want::Bool(0.25), ""},
        {"string/real", Div, v.Str("9"), V::Real(2), Want::Real(4.5), ""},
        {"real/pointer", Div, V::Real(1), V::Ptr(nullptr), Want::Real(1),
         "invalid type for /= lhs=1 (type=0), rhs=null (type=3)"},
        {"int32/pointer", Div, V::Int32(1), V::Ptr(nullptr), Want::Int32(1),
         "invalid type for /= lhs=1 (type=7), rhs=null (type=3)"},
        {"int64/pointer", Div, V::Int64(1), V::Ptr(nullptr), Want::Int64(1),
         "invalid type for /= lhs=1 (type=10), rhs=null (type=3)"},
        {"undefined/real", Div, V::Undefined(), V::Real(1), Want::Kind(VALUE_UNDEFINED),
         "invalid type for /= lhs=undefined (type=5), rhs=1 (type=0)"},
    });
}

// The helpers are tested directly, without values around them. Quotient and remainder belong
// together: -7 is -3 * 2 - 1, so the remainder takes the sign of the dividend. For the smallest
// integer and -1 the remainder is 0.
TEST(ValueOperatorsTest, IntegerDivisionHelpersWrapInsteadOfTrapping) {
    EXPECT_EQ(Int32_DivideWrapping(kInt32Min, -1), kInt32Min);
    EXPECT_EQ(Int32_RemainderWrapping(kInt32Min, -1), 0);
    EXPECT_EQ(Int64_DivideWrapping(kInt64Min, -1), kInt64Min);
    EXPECT_EQ(Int64_RemainderWrapping(kInt64Min, -1), 0);
    EXPECT_EQ(Int64_DivideWrapping(-7, 2), -3);
    EXPECT_EQ(Int64_RemainderWrapping(-7, 2), -1);
    // An ordinary dividend shows that the divisor -1 still negates and does not simply return the
    // left side.
    EXPECT_EQ(Int32_DivideWrapping(7, -1), -7);
}

// Adding an int constant keeps an int32 or int64 as it is, while adding a real constant turns both
// into reals; a bool stays a bool either way. In error texts even the int constant appears with
// type=0, the number of a real.
TEST(ValueOperatorsTest, ConstantFormsOfAdd) {
    V v;
    struct Case {
        const char* name;
        RValue left;
        bool real;  // AddReal(0.5) when set, else AddInt(2)
        Want want;
        std::string error;
    } cases[] = {
        {"real+int", V::Real(1), false, Want::Real(3), ""},
        {"bool+int stays bool", V::Bool(1), false, Want::Bool(3), ""},
        {"int32+int wraps", V::Int32(kInt32Max), false, Want::Int32(kInt32Min + 1), ""},
        {"int64+int", V::Int64(-5), false, Want::Int64(-3), ""},
        {"string+int", v.Str("a"), false, Want::Text("a"), "unable to add a number to string"},
        {"undefined+int", V::Undefined(), false, Want::Kind(VALUE_UNDEFINED),
         "invalid type for += lhs=undefined (type=5), rhs=2 (type=0)"},
        {"real+real", V::Real(1), true, Want::Real(1.5), ""},
        {"bool+real", V::Bool(0), true, Want::Bool(0.5), ""},
        {"int32+real becomes real", V::Int32(1), true, Want::Real(1.5), ""},
        {"int64+real becomes real", V::Int64(2), true, Want::Real(2.5), ""},
        {"string+real", v.Str("a"), true, Want::Text("a"), "unable to add a number to string"},
        {"undefined+real", V::Undefined(), true, Want::Kind(VALUE_UNDEFINED),
         "invalid type for += lhs=undefined (type=5), rhs=0.50 (type=0)"},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        RValue left;
        // The copy has a count of its own, so the release at the end of the loop leaves the
        // factory's string alone.
        RValue_InitCopy(left, c.left);
        if (c.real)
            RValue_AddReal(left, 0.5);
        else
            RValue_AddInt(left, 2);
        ExpectValue(left, c.want, c.name);
        EXPECT_EQ(errors.texts(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.name;
        RValue_Release(left);
    }
}

// Increment differs from adding the constant 1 in two places: a string is parsed and becomes a
// real instead of being refused, and a bool becomes a real instead of staying a bool.
TEST(ValueOperatorsTest, Increment) {
    V v;
    struct Case {
        const char* name;
        RValue value;
        Want want;
        std::string error;
    } cases[] = {
        {"string becomes real", v.Str("41"), Want::Real(42), ""},
        {"int32 wraps", V::Int32(kInt32Max), Want::Int32(kInt32Min), ""},
        {"int64", V::Int64(-1), Want::Int64(0), ""},
        {"bool becomes real", V::Bool(1), Want::Real(2), ""},
        {"real", V::Real(0.5), Want::Real(1.5), ""},
        {"undefined", V::Undefined(), Want::Kind(VALUE_UNDEFINED),
         "invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        RValue value;
        RValue_InitCopy(value, c.value);
        RValue_Increment(value);
        ExpectValue(value, c.want, c.name);
        EXPECT_EQ(errors.texts(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.name;
        RValue_Release(value);
    }
}

// The payload and the text of a bool can disagree: after 1 + 1 the payload is 2.0, yet the text is
// still "1".
TEST(ValueOperatorsTest, BoolPlusOneKeepsItsTextForm) {
    RValue value = V::Bool(1);
    RValue_AddInt(value, 1);
    EXPECT_EQ(RValue_Kind(value), VALUE_BOOL);
    EXPECT_EQ(value.real, 2.0);
    EXPECT_EQ(TextOf(value), "1");
}

// These forms write to a separate result. An int constant counts as a real here, so 2 + int32 3 is
// the real 5, whereas RValue_AddInt on an int32 stays an int32.
TEST(ValueOperatorsTest, CopyingFormsLeaveTheirOperandsAlone) {
    V v;
    RValue text = v.Str("ab");
    RValue result;
    RValue_Plus(result, text, v.Str("c"));
    ExpectValue(result, Want::Text("abc"), "plus");
    ExpectValue(text, Want::Text("ab"), "plus left");
    // The result owns a string at this point and is about to be reused, so its count is dropped
    // first. The numeric results that follow hold nothing and can simply be overwritten.
    RValue_Release(result);

    RValue_IntPlus(result, 2, V::Int32(3));
    ExpectValue(result, Want::Real(5), "int plus");  // the integer constant is a real
    RValue_IntMinus(result, 2, V::Real(0.5));
    ExpectValue(result, Want::Real(1.5), "int minus");
    RValue_TimesInt(result, V::Int32(4), 3);
    ExpectValue(result, Want::Real(12), "times int: int32 by a real");
    // The string is the right operand and is only read; the three repetitions go into a new string
    // in the result.
    RValue_IntTimes(result, 3, text);
    ExpectValue(result, Want::Text("ababab"), "int times string");
    RValue_Release(result);
    // The real divisor turns the int64 into a real, so 7 / 2 keeps its half.
    RValue_DivideByReal(result, V::Int64(7), 2);
    ExpectValue(result, Want::Real(3.5), "divide by real");
}

// The operand's text contains printf directives and must appear in the message unchanged, as data
// and not as part of a format.
TEST(ValueOperatorsTest, ReportOperandTypesShowsTextsAndKinds) {
    V v;
    RaisedErrors errors;
    RValue_ReportOperandTypes("*=", v.Str("%s%n"), V::Int64(12));
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"invalid type for *= lhs=%s%n (type=1), rhs=12 (type=10)"});
}

// ---------------------------------------------------------------- comparison

struct CompareCase {
    const char* name;
    RValue left;
    RValue right;
    // -1, 0 or 1 for below, equal or above, or RVALUE_INCOMPARABLE. Several mismatched pairs also
    // give 1, so 1 does not have to mean greater.
    int32_t want;
    std::string reported;  // raised when report is on
};

// Each case runs twice because the report flag may change only what is raised, never the number
// returned.
void RunCompareCases(const std::vector<CompareCase>& cases) {
    for (const CompareCase& c : cases) {
        for (bool report : {false, true}) {
            // Created inside the inner loop, so the silent pass and the reporting pass are judged
            // separately.
            RaisedErrors errors;
            EXPECT_EQ(RValue_Compare(c.left, c.right, COMPARISON_EPSILON_DEFAULT, report), c.want)
                << c.name << " report=" << report;
            std::vector<std::string> expected;
            if (report && !c.reported.empty()) expected.push_back(c.reported);
            EXPECT_EQ(errors.texts(), expected) << c.name << " report=" << report;
        }
    }
}

// Reals closer than the epsilon are equal: 2 and 2.000001 match, 1 and 1.00002 do not. NaN gives 1
// on either side, so swapping the operands does not always flip the sign.
TEST(ValueCompareTest, Numbers) {
    // The conversion depends on the pair. 16777217 needs 25 bits and a float holds 24, so against
    // an int32 it rounds to 16777216 and compares equal. A bool beside an int64 is cut to an
    // integer, making 1.9 equal to 1, while a real beside an int64 keeps its fraction. An int32
    // and a reference do not compare as numbers at all: 3 against 3 gives 1.
    RunCompareCases({
        {"0.1+0.2 equals 0.3", V::Real(0.1 + 0.2), V::Real(0.3), 0, ""},
        {"1 below 1.00002", V::Real(1), V::Real(1.00002), -1, ""},
        {"1.00002 above 1", V::Real(1.00002), V::Real(1), 1, ""},
        {"NaN against 1", V::Real(kNaN), V::Real(1), 1, ""},
        {"1 against NaN", V::Real(1), V::Real(kNaN), 1, ""},
        {"inf equals inf", V::Real(kInf), V::Real(kInf), 0, ""},
        {"-inf below inf", V::Real(-kInf), V::Real(kInf), -1, ""},
        {"bool against real", V::Bool(1), V::Real(1), 0, ""},
        {"real against int64", V::Real(2.5), V::Int64(2), 1, ""},
        {"int64 against real", V::Int64(2), V::Real(2.000001), 0, ""},
        {"2^24+1 equals int32 2^24 in single precision", V::Real(16777217.0), V::Int32(16777216), 0, ""},
        {"int32 against real", V::Int32(3), V::Real(3.5), -1, ""},
        {"ref against real", V::Ref(100001), V::Real(100001), 0, ""},
        {"int32 order", V::Int32(-5), V::Int32(3), -1, ""},
        {"int32 against int64", V::Int32(-1), V::Int64(1LL << 40), -1, ""},
        {"int64 against int32", V::Int64(1LL << 40), V::Int32(7), 1, ""},
        {"int64 against ref", V::Int64(5), V::Ref(5), 0, ""},
        {"ref against int64", V::Ref(4), V::Int64(5), -1, ""},
        {"int64 against bool", V::Int64(1), V::Bool(1.9), 0, ""},
        {"bool against int64", V::Bool(2.5), V::Int64(3), -1, ""},
        {"int32 against bool", V::Int32(1), V::Bool(0.7), 1, ""},
        {"bool against ref", V::Bool(0), V::Ref(0), 0, ""},
        {"ref against ref", V::Ref(3), V::Ref(4), -1, ""},
        {"int32 against ref is another pair", V::Int32(3), V::Ref(3), 1, ""},
    });
}

// Two texts compare by bytes, but a text beside a number is parsed first. Text that cannot be
// parsed gives 1, with an error only when reporting is on.
TEST(ValueCompareTest, Strings) {
    V v;
    // Bytes count as unsigned: 0xC3 is 195 and sorts above 'z' at 122, where a signed char would
    // sort below it. Parsing skips a leading blank and ignores trailing letters, so " 10xyz" is
    // 10. The parsed number is compared without the epsilon, so 10 is below "10.000001". Against
    // an int32 the text is cut to 32 bits: 4294967297 is 2^32 + 1 and becomes 1.
    RunCompareCases({
        {"texts byte by byte", v.Str("abc"), v.Str("abd"), -1, ""},
        {"equal texts", v.Str("abc"), v.Str("abc"), 0, ""},
        {"high bytes as unsigned", v.Str("\xC3\xA9"), v.Str("z"), 1, ""},
        {"missing text equals empty", V::NoRecordString(), v.Str(""), 0, ""},
        {"missing text above text", V::NoRecordString(), v.Str("a"), 1, ""},
        {"text against missing text", v.Str("a"), V::NoRecordString(), 1, ""},
        {"real against numeric text", V::Real(10), v.Str(" 10xyz"), 0, ""},
        {"real against text is exact", V::Real(10), v.Str("10.000001"), -1, ""},
        {"text against real", v.Str("ref 7"), V::Real(6), 1, ""},
        {"inf text against inf", v.Str("inf"), V::Real(kInf), 0, ""},
        {"NaN text against real", v.Str("nan"), V::Real(1), 1, ""},
        {"letters against real", v.Str("abc"), V::Real(1), 1, "unable to convert string \"abc\" to float"},
        {"text against int32 cut to 32 bits", v.Str("4294967297"), V::Int32(1), 0, ""},
        {"int32 against text", V::Int32(2), v.Str("3"), -1, ""},
        {"ref against text", V::Ref(9), v.Str("9"), 0, ""},
        {"text against int64", v.Str("-9000000000"), V::Int64(0), -1, ""},
        {"int64 against letters", V::Int64(0), v.Str("x"), 1, "unable to convert string \"x\" to int64"},
        {"text against bool", v.Str("TRUE"), V::Bool(1), 0, ""},
        {"bool against text", V::Bool(0), v.Str("0.7"), -1, ""},
        {"letters against bool", v.Str("yes"), V::Bool(1), 1, "unable to convert string \"yes\" to bool"},
        {"text against undefined", v.Str("1"), V::Undefined(), 1, ""},
    });
}

// Arrays, pointers and objects are equal only by identity, and a null array matches undefined but
// not another null array.
TEST(ValueCompareTest, ReferencesUndefinedAndUnset) {
    V v;
    RValue array = v.Array();
    RValue other = v.Array();
    int a = 0;
    int b = 0;
    // Which of the two locals has the lower address is up to the compiler, so they are sorted at
    // run time. The order is reversed on purpose in the table: the lower pointer compares as 1.
    int* low = &a < &b ? &a : &b;
    int* high = &a < &b ? &b : &a;
    RValue s = v.Struct();
    // Undefined beside a number or an object is RVALUE_INCOMPARABLE, a result of its own and not
    // 1, which lets the relational functions answer false in either direction.
    RunCompareCases({
        {"same array", array, array, 0, ""},
        {"other array", array, other, 1, ""},
        {"null arrays", V::NullArray(), V::NullArray(), 1, ""},
        {"array against undefined", array, V::Undefined(), 1, ""},
        {"null array against undefined", V::NullArray(), V::Undefined(), 0, ""},
        {"undefined against array", V::Undefined(), array, 1, ""},
        {"array against number", array, V::Real(1), 1, "Illegal array use"},
        {"number against array", V::Int32(1), array, 1, "Illegal array use"},
        {"equal pointers", V::Ptr(low), V::Ptr(low), 0, ""},
        {"lower pointer gives 1", V::Ptr(low), V::Ptr(high), 1, ""},
        {"higher pointer gives -1", V::Ptr(high), V::Ptr(low), -1, ""},
        {"same object", s, s, 0, ""},
        {"undefined against undefined", V::Undefined(), V::Undefined(), 0, ""},
        {"undefined against 0", V::Undefined(), V::Real(0), RVALUE_INCOMPARABLE, ""},
        {"int64 against undefined", V::Int64(0), V::Undefined(), RVALUE_INCOMPARABLE, ""},
        {"undefined against object", V::Undefined(), s, RVALUE_INCOMPARABLE, ""},
        {"pointer against real", V::Ptr(nullptr), V::Real(0), 1, ""},
        {"real against pointer", V::Real(0), V::Ptr(nullptr), -1, ""},
        {"null against null", V::Null(), V::Null(), 1, ""},
    });
    // The unset error is raised whatever report says.
    for (bool report : {false, true}) {
        // Both comparisons raise, so the list holds the same text twice in each pass.
        RaisedErrors errors;
        EXPECT_EQ(RValue_Compare(V::Unset(), V::Real(1), COMPARISON_EPSILON_DEFAULT, report), 0);
        EXPECT_EQ(RValue_Compare(array, V::Unset(), COMPARISON_EPSILON_DEFAULT, report), 0);
        EXPECT_EQ(errors.texts(), std::vector<std::string>(2, "Cannot compare unset variables"));
    }
    RaisedErrors errors;
    // With a string on the right the unset value takes another path: the result is 1 and nothing
    // is raised, even with reporting on.
    EXPECT_EQ(RValue_Compare(V::Unset(), v.Str("a"), COMPARISON_EPSILON_DEFAULT, true), 1);
    EXPECT_TRUE(errors.texts().empty());
}

// Covers the yes-or-no functions that scripts' conditions map to, including where they differ from
// reading the sign of RValue_Compare.
TEST(ValueCompareTest, RelationalOperations) {
    V v;
    RValue array = v.Array();
    RaisedErrors errors;
    EXPECT_TRUE(RValue_Equals(V::Real(0.1 + 0.2), V::Real(0.3)));
    EXPECT_TRUE(RValue_Equals(V::Undefined(), V::Undefined()));
    // Undefined against 0 is incomparable, so equality and all the orderings below are false and
    // only NotEquals is true. At-most and greater-or-equal being false together shows that the
    // result is not treated as 0.
    EXPECT_FALSE(RValue_EqualsInt(V::Undefined(), 0));
    EXPECT_TRUE(RValue_NotEqualsInt(V::Undefined(), 0));
    EXPECT_FALSE(RValue_BelowInt(V::Undefined(), 0));
    EXPECT_FALSE(RValue_BelowReal(V::Undefined(), 0.5));
    EXPECT_FALSE(RValue_AtMostInt(V::Undefined(), 0));
    EXPECT_FALSE(RValue_GreaterEqualInt(V::Undefined(), 0));
    EXPECT_FALSE(RValue_AtMost(V::Real(0), V::Undefined()));
    EXPECT_TRUE(errors.texts().empty());

    EXPECT_FALSE(RValue_EqualsInt(array, 1));  // unequal without an error
    EXPECT_TRUE(errors.texts().empty());
    // Unlike equality, an ordering on an array does raise an error. The collector is shared with
    // the lines above, so the single text also shows that they added nothing.
    EXPECT_FALSE(RValue_BelowInt(array, 1));
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"Illegal array use"});

    EXPECT_TRUE(RValue_GreaterInt(V::Int32(3), 2));
    // At-least includes values within the epsilon of each other.
    EXPECT_TRUE(RValue_GreaterEqualInt(V::Real(2.000001), 2));
    // NaN counts as greater because the comparison returns 1 for it; code that relies on
    // floating-point rules would expect false.
    EXPECT_TRUE(RValue_GreaterReal(V::Real(kNaN), 1.0));
    EXPECT_TRUE(RValue_BelowReal(V::Int64(1), 1.5));
    EXPECT_TRUE(RValue_AtMost(V::Real(2), V::Real(2.000001)));
    EXPECT_TRUE(RValue_EqualsInt(v.Str("5"), 5));
}

// With an epsilon of 0.5, 1.4 and 1 differ by 0.4 and are equal; with the default they are not.
TEST(ValueCompareTest, EpsilonIsProcessWide) {
    // This holds only if every earlier test in the process left the epsilon at its default.
    EXPECT_EQ(RValue_ComparisonEpsilon(), COMPARISON_EPSILON_DEFAULT);
    RValue_SetComparisonEpsilon(0.5);
    EXPECT_TRUE(RValue_EqualsInt(V::Real(1.4), 1));
    // Put back before the last check, since later tests compare with the same setting. The check
    // above does not end the test when it fails, so this line is reached either way.
    RValue_SetComparisonEpsilon(COMPARISON_EPSILON_DEFAULT);
    EXPECT_FALSE(RValue_EqualsInt(V::Real(1.4), 1));
}

}  // namespace
