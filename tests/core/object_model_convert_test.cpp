/*
 * Checks how script values are turned into numbers, text, booleans, 32-bit integers and
 * primitives, and how they compare under equality and ordering. Most tests walk a table whose rows
 * pair an input with its expected result, using the row's name or text as the failure message.
 * Conversions that can fail return a status apart from the output, and RaisedErrors collects the
 * messages raised along the way. Several rows fix results that differ from standard JavaScript,
 * such as undefined converting to 0, so the tables and not the standard are the reference when the
 * code changes.
 */
#include "core/runtime/object_model_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/runtime/script_string.h"
#include "value_cases_support.h"
#include "value_test_support.h"

namespace {

using V = ValueFactory;

// White space around the text is dropped, Unicode spaces included, and empty or blank text is 0.
// What remains has to parse to its end: 12abc is NaN, not 12.
TEST(JSToNumberTest, TextGrammar) {
    // A sign may precede a decimal number or Infinity but not a hex one, so -0x10 is NaN. Digits
    // may be missing on one side of the point, not on both, and an exponent needs digits. Out of
    // range, 1e400 becomes infinity and -1e-400 becomes 0 with its sign kept.
    struct Case {
        const char* text;
        // Matters for hex text: 0x10 gives int64 16 with it, while 0x1F gives real 31 without it.
        // A large hex value becomes int64 anyway: 0x7FFFFFFF is still real, 0xFFFFFFFF is not.
        bool wantInt64;
        Want want;
    } cases[] = {
        {" 0x1F ", false, Want::Real(31)},
        {"0Xff", false, Want::Real(255)},
        {"0x", false, Want::Real(kNaN)},
        {"0xg", false, Want::Real(kNaN)},
        {"0x1g", false, Want::Real(kNaN)},
        {"0x7FFFFFFF", false, Want::Real(2147483647)},
        {"0xFFFFFFFF", false, Want::Int64(4294967295)},
        {"0x10", true, Want::Int64(16)},
        {"12abc", false, Want::Real(kNaN)},
        {"", false, Want::Real(0)},
        {"   ", false, Want::Real(0)},
        {"\t\n 42 \r", false, Want::Real(42)},
        {"\xC2\xA0" "7" "\xE2\x80\xA8", false, Want::Real(7)},  // no-break space and line separator
        {"\xE3\x80\x80" "8", false, Want::Real(8)},                 // ideographic space (Zs)
        {"\xEF\xBB\xBF" "9", false, Want::Real(9)},                 // byte order mark (Cf)
        {"Infinity", false, Want::Real(kInf)},
        {"+Infinity", false, Want::Real(kInf)},
        {"-Infinity", false, Want::Real(-kInf)},
        {"Infinityx", false, Want::Real(kNaN)},
        {"infinity", false, Want::Real(kNaN)},
        {"-1.5e3", false, Want::Real(-1500)},
        {"+.5", false, Want::Real(0.5)},
        {"5.", false, Want::Real(5)},
        {"1e", false, Want::Real(kNaN)},
        {"1e+", false, Want::Real(kNaN)},
        {".", false, Want::Real(kNaN)},
        {"-", false, Want::Real(kNaN)},
        {"1e400", false, Want::Real(kInf)},
        {"-1e-400", false, Want::Real(-0.0)},
        {"-0x10", false, Want::Real(kNaN)},
        {"-inf", false, Want::Real(kNaN)},
        {"nan", false, Want::Real(kNaN)},
        {"abc", false, Want::Real(kNaN)},
    };
    V v;
    for (const Case& c : cases) {
        RValue out = V::Undefined();
        EXPECT_EQ(JS_ToNumber(out, v.Str(c.text), c.wantInt64), JS_DONE) << c.text;
        ExpectValue(out, c.want, c.text);
    }
}

TEST(JSToNumberTest, OtherKinds) {
    V v;
    // A null or undefined value counts as 0, and a struct that offers no primitive gives NaN. The
    // int64 row uses 2^53, which a double holds exactly.
    struct Case {
        const char* name;
        RValue value;
        Want want;
    } cases[] = {
        {"bool", V::Bool(1), Want::Real(1)},       {"int32", V::Int32(-4), Want::Real(-4)},
        {"ref", V::Ref(100001), Want::Real(100001)}, {"int64", V::Int64(1LL << 53), Want::Real(9007199254740992.0)},
        {"null", V::Null(), Want::Real(0)},        {"undefined", V::Undefined(), Want::Real(0)},
        {"struct without valueOf", v.Struct(), Want::Real(kNaN)},
        {"array leaves the output", v.Array(), Want::Int32(77)},
    };
    for (const Case& c : cases) {
        // The 77 is a marker: for an array the call reports JS_DONE without writing, and only a
        // known earlier value can show that.
        RValue out = V::Int32(77);
        EXPECT_EQ(JS_ToNumber(out, c.value, false), JS_DONE) << c.name;
        ExpectValue(out, c.want, c.name);
    }
    // The output may be the input: the string goes with it.
    RValue same;
    RValue_FromText(same, " 3 ");
    // Counted after the string is made, so the drop by one below is that string's record, released
    // when the number replaces it. The text has to be read before the output is written.
    int64_t records = ScriptString_LiveRecords();
    JS_ToNumber(same, same, false);
    ExpectValue(same, Want::Real(3), "in place");
    EXPECT_EQ(ScriptString_LiveRecords(), records - 1);
}

TEST(JSNumberToTextTest, ShortestDigitsAndLayout) {
    // Plain digits are used for large values while the padding stays short: 1.23e22 needs 20 zeros
    // after 123 and is written out, while 1.23e23 and 1e21 need 21 and get an exponent. On the
    // small side 0.000001 is plain and 1e-7 is not. Negative zero keeps its sign here, unlike in
    // JS_ToString.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1e21, "1e+21"},
        {1.2345678901234568e20, "123456789012345680000"},
        {1.23e22, "12300000000000000000000"},
        {1.23e23, "1.23e+23"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {100, "100"},
        {-2.5, "-2.5"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {kNaN, "NaN"},
        {-0.0, "-0"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // A digit count of 0 asks for the shortest digits that read back as the same double, hence
        // 17 of them for 0.1 + 0.2.
        ASSERT_TRUE(JS_NumberToText(buffer, c.value, 0, sizeof buffer)) << c.text;
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[64];
    // A positive count rounds to that many decimals: 2/3 becomes 0.667.
    ASSERT_TRUE(JS_NumberToText(buffer, 2.0 / 3.0, 3, sizeof buffer));
    EXPECT_STREQ(buffer, "0.667");
    ASSERT_TRUE(JS_NumberToText(buffer, 1.5, 4, sizeof buffer));
    EXPECT_STREQ(buffer, "1.5");  // trailing zeros dropped
    // With 0 digits the buffer needs at least 10 bytes, so 9 is refused although 1.5 would fit;
    // with 20 digits it needs 30.
    EXPECT_FALSE(JS_NumberToText(buffer, 1.5, 0, 9));   // below digits + 10
    EXPECT_FALSE(JS_NumberToText(buffer, 1.5, 20, 29));
    // A size of 12 passes the minimum of 10, but the plain layout of this value takes 21
    // characters and a terminator.
    EXPECT_FALSE(JS_NumberToText(buffer, 1.2345678901234568e20, 0, 12));  // does not fit
}

TEST(JSNumberToTextTest, ReadsBackAsTheSameDouble) {
    uint64_t state = 0x9E3779B97F4A7C15ull;  // a fixed xorshift sequence over all bit patterns
    for (int i = 0; i < 5000; ++i) {
        // The state must never be 0, since shifting and xoring zero gives zero again; the seed is
        // not zero, so the sequence keeps moving.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value = std::bit_cast<double>(state);
        // Infinities and NaNs are skipped because a NaN's bit pattern cannot survive the trip
        // through the text NaN. The state has already advanced, so skipping does not stall the
        // sequence.
        if (!std::isfinite(value)) continue;
        char buffer[64];
        ASSERT_TRUE(JS_NumberToText(buffer, value, 0, sizeof buffer));
        RValue text;
        RValue_FromText(text, buffer);
        RValue out = V::Undefined();
        JS_ToNumber(out, text, false);
        // Released before the assertions, which leave the test on failure and would otherwise leak
        // the string.
        RValue_Release(text);
        ASSERT_EQ(RValue_Kind(out), VALUE_REAL) << buffer;
        // Compares bits rather than values, so a lost sign on zero or an error in the last digit
        // is caught.
        ASSERT_EQ(std::bit_cast<uint64_t>(out.real), state) << buffer;
    }
}

TEST(JSToStringTest, Kinds) {
    V v;
    // Negative zero loses its sign here, a bool is true for a payload other than 0 such as 2, and
    // a pointer gets a placeholder text while the call still reports JS_DONE.
    struct Case {
        const char* name;
        RValue value;
        const char* text;
    } cases[] = {
        {"1e21", V::Real(1e21), "1e+21"},
        {"-0", V::Real(-0.0), "0"},
        {"NaN", V::Real(kNaN), "NaN"},
        {"-inf", V::Real(-kInf), "-Infinity"},
        {"int32", V::Int32(-12), "-12"},
        {"int64", V::Int64(1LL << 40), "1099511627776"},
        {"ref", V::Ref(100001), "100001"},
        {"string", v.Str("abc"), "abc"},
        {"undefined", V::Undefined(), "undefined"},
        {"null", V::Null(), "null"},
        {"bool true", V::Bool(2), "true"},
        {"bool false", V::Bool(0), "false"},
        {"pointer", V::Ptr(nullptr), "[[unknown]]"},
    };
    for (const Case& c : cases) {
        RValue out = V::Undefined();
        EXPECT_EQ(JS_ToString(out, c.value), JS_DONE) << c.name;
        ExpectValue(out, Want::Text(c.text), c.name);
        // Each successful row leaves a string in the output that the test has to give back.
        RValue_Release(out);
    }
    // A struct without toString or valueOf has no primitive text.
    RValue out = V::Undefined();
    EXPECT_EQ(JS_ToString(out, v.Struct()), JS_FAILED);
}

TEST(JSToBooleanTest, Kinds) {
    V v;
    // Text is judged by being empty or not, so "0" is true. A bool holding NaN is true while a
    // real NaN is false, so the two kinds must not share one test.
    struct Case {
        const char* name;
        RValue value;
        bool truth;
    } cases[] = {
        {"0", V::Real(0), false},         {"NaN", V::Real(kNaN), false},  {"-1", V::Real(-1), true},
        {"int32 0", V::Int32(0), false},  {"int64 5", V::Int64(5), true}, {"ref 0", V::Ref(0), false},
        {"struct", v.Struct(), true},     {"empty", v.Str(""), false},    {"text", v.Str("0"), true},
        {"no record", V::NoRecordString(), false},
        {"bool NaN", V::Bool(kNaN), true}, {"undefined", V::Undefined(), false}, {"null", V::Null(), false},
    };
    for (const Case& c : cases) {
        // Created anew for each row, so a message is charged to the row that raised it.
        RaisedErrors errors;
        EXPECT_EQ(JS_ToBoolean(c.value), c.truth) << c.name;
        EXPECT_TRUE(errors.texts().empty()) << c.name;
    }
    RaisedErrors errors;
    // An array answers false and also raises an error, so a false result alone does not mean the
    // kind is supported.
    EXPECT_FALSE(JS_ToBoolean(v.Array()));
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"unhandled type (2) for JS_ToBoolean"});
}

TEST(JSToIntegerTest, Int32AndUint32) {
    V v;
    // The value is truncated toward zero and wrapped modulo 2^32, then read as signed or unsigned.
    // So -1.5 becomes -1, or 4294967295 unsigned, and -2^31-1 wraps to 2147483647 in both. 2^63 is
    // a multiple of 2^32 and gives 0, as do NaN and infinity. Text goes through the number
    // conversion first.
    struct Case {
        const char* name;
        RValue value;
        double int32;
        double uint32;
    } cases[] = {
        {"2147483648", V::Real(2147483648.0), -2147483648.0, 2147483648.0},
        {"4294967297", V::Real(4294967297.0), 1, 1},
        {"-1.5", V::Real(-1.5), -1, 4294967295.0},
        {"1.9", V::Real(1.9), 1, 1},
        {"NaN", V::Real(kNaN), 0, 0},
        {"inf", V::Real(kInf), 0, 0},
        {"-0", V::Real(-0.0), 0, 0},
        {"2^63", V::Real(9223372036854775808.0), 0, 0},
        {"-2^31-1", V::Real(-2147483649.0), 2147483647, 2147483647},
        {"text", v.Str(" 0xFFFFFFFF"), -1, 4294967295.0},
        {"bool", V::Bool(1), 1, 1},
    };
    for (const Case& c : cases) {
        RValue out = V::Undefined();
        EXPECT_EQ(JS_ToInt32(out, c.value), JS_DONE) << c.name;
        // The integer results are stored as reals, not as VALUE_INT32, and the output can be
        // reused for the unsigned call without a release.
        ExpectValue(out, Want::Real(c.int32), std::string(c.name) + " int32");
        EXPECT_EQ(JS_ToUint32(out, c.value), JS_DONE) << c.name;
        ExpectValue(out, Want::Real(c.uint32), std::string(c.name) + " uint32");
    }
}

TEST(JSIsNotFiniteTest, OnlyRealsWithAllExponentBits) {
    EXPECT_TRUE(JS_IsNotFinite(V::Real(kInf)));
    EXPECT_TRUE(JS_IsNotFinite(V::Real(-kInf)));
    EXPECT_TRUE(JS_IsNotFinite(V::Real(kNaN)));
    EXPECT_FALSE(JS_IsNotFinite(V::Real(1e308)));
    // The kind is checked before the payload: a bool holding infinity is not reported.
    EXPECT_FALSE(JS_IsNotFinite(V::Bool(kInf)));
}

TEST(JSEqualityTest, AbstractEquals) {
    V v;
    // Used on both sides of one row because structs are equal by identity.
    RValue s = v.Struct();
    // An int32 operand is unequal even to the same int32, although text, bool and real operands
    // convert to numbers and compare by value. A struct against a number is first turned into a
    // primitive, here NaN, and so is unequal.
    struct Case {
        const char* name;
        RValue x;
        RValue y;
        bool equal;
    } cases[] = {
        {"text 1 and real 1", v.Str("1"), V::Real(1), true},
        {"real 1 and text 1", V::Real(1), v.Str(" 1 "), true},
        {"undefined and null", V::Undefined(), V::Null(), true},
        {"null and undefined", V::Null(), V::Undefined(), true},
        {"undefined and 0", V::Undefined(), V::Real(0), false},
        {"0 and -0", V::Real(0), V::Real(-0.0), true},
        {"NaN and NaN", V::Real(kNaN), V::Real(kNaN), false},
        {"texts", v.Str("a"), v.Str("a"), true},
        {"bool and real", V::Bool(1), V::Real(1), true},
        {"text and bool", v.Str("1"), V::Bool(1), true},
        {"same struct", s, s, true},
        {"struct and NaN-valued real", s, V::Real(1), false},
        {"int32 pair is unequal", V::Int32(1), V::Int32(1), false},
        {"int32 and real", V::Int32(1), V::Real(1), false},
        {"bools", V::Bool(1), V::Bool(1), true},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        RValue out = V::Undefined();
        EXPECT_EQ(JS_AbstractEquals(out, c.x, c.y), JS_DONE) << c.name;
        // The answer is a real 1 or 0 in the output; the returned status only says that the
        // comparison ran.
        ExpectValue(out, Want::Real(c.equal ? 1 : 0), c.name);
        EXPECT_TRUE(errors.texts().empty()) << c.name;
    }
}

TEST(JSEqualityTest, StrictEqualsAndSameValue) {
    V v;
    RValue s = v.Struct();
    // The strict comparison is not symmetric: a real or bool on the left accepts other numeric
    // kinds on the right, so real 1 equals int32 1, but with the int32 on the left the answer is
    // false.
    struct Case {
        const char* name;
        RValue x;
        RValue y;
        bool strict;
        // Needs equal kinds, so real 1 and int32 1 differ while two int32 values of 1 match.
        // Unlike the standard's SameValue, NaN does not match itself and 0 matches -0.
        bool same;
    } cases[] = {
        {"real and int32", V::Real(1), V::Int32(1), true, false},
        {"real and bool", V::Real(1), V::Bool(1), true, false},
        {"bool and int64", V::Bool(3), V::Int64(3), true, false},
        {"int32 left is unequal", V::Int32(1), V::Real(1), false, false},
        {"int32 pair", V::Int32(1), V::Int32(1), false, true},
        {"NaN", V::Real(kNaN), V::Real(kNaN), false, false},
        {"0 and -0", V::Real(0), V::Real(-0.0), true, true},
        {"text and real", v.Str("1"), V::Real(1), false, false},
        {"texts", v.Str("ab"), v.Str("ab"), true, true},
        {"undefined", V::Undefined(), V::Undefined(), true, true},
        {"null", V::Null(), V::Null(), true, true},
        {"undefined and null", V::Undefined(), V::Null(), false, false},
        {"struct", s, s, true, true},
        {"arrays", V::NullArray(), V::NullArray(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JS_StrictEquals(c.x, c.y), c.strict) << c.name;
        EXPECT_EQ(JS_SameValue(c.x, c.y), c.same) << c.name;
    }
}

TEST(JSRelationalCompareTest, TextsAndNumbers) {
    V v;
    // The result is real 1 for less than, real 0 for not less than, and undefined when either side
    // becomes NaN. Two texts compare as text, with a prefix sorting first; text against a number
    // is converted, so "3" is below 10. The code point row holds U+FF41 and U+1F600, which
    // comparing UTF-16 units would put the other way round.
    struct Case {
        const char* name;
        RValue x;
        RValue y;
        Want want;
    } cases[] = {
        {"ab < abc", v.Str("ab"), v.Str("abc"), Want::Real(1)},
        {"abc < ab", v.Str("abc"), v.Str("ab"), Want::Real(0)},
        {"equal texts", v.Str("ab"), v.Str("ab"), Want::Real(0)},
        {"by code point", v.Str("\xEF\xBD\x81"), v.Str("\xF0\x9F\x98\x80"), Want::Real(1)},
        {"a < b", v.Str("a"), v.Str("b"), Want::Real(1)},
        {"NaN and 1", V::Real(kNaN), V::Real(1), Want::Kind(VALUE_UNDEFINED)},
        {"1 and text NaN", V::Real(1), v.Str("x"), Want::Kind(VALUE_UNDEFINED)},
        {"1 < 2", V::Real(1), V::Int32(2), Want::Real(1)},
        {"2 < 1", V::Real(2), V::Real(1), Want::Real(0)},
        {"0 and -0", V::Real(0), V::Real(-0.0), Want::Real(0)},
        {"+inf left", V::Real(kInf), V::Real(1), Want::Real(0)},
        {"+inf right", V::Real(1), V::Real(kInf), Want::Real(1)},
        {"-inf right", V::Real(1), V::Real(-kInf), Want::Real(0)},
        {"-inf left", V::Real(-kInf), V::Real(1), Want::Real(1)},
        {"text and number", v.Str("3"), V::Real(10), Want::Real(1)},
        {"undefined is 0 here", V::Undefined(), V::Real(1), Want::Real(1)},
    };
    for (const Case& c : cases) {
        // Only the order in which the operands are converted depends on this flag, so plain values
        // must give the same answer both ways.
        for (bool leftFirst : {true, false}) {
            RValue out = V::Undefined();
            EXPECT_EQ(JS_RelationalCompare(out, c.x, c.y, leftFirst), JS_DONE) << c.name;
            ExpectValue(out, c.want, c.name);
        }
    }
    RaisedErrors errors;
    RValue out = V::Undefined();
    // The failed conversion reports first and the comparison then adds which side it was; both
    // messages are expected, in that order.
    EXPECT_EQ(JS_RelationalCompare(out, v.Array(), V::Real(1), true), JS_FAILED);
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{"unhandled type for F_JS_ToPrimitive (2)",
                                                        "Comparison failed to convert left argument to primitive value."}));
}

// ---------------------------------------------------------------- default value

// A get-own hook that answers "valueOf" with a plain value and everything else with unset.
RValue g_hookAnswer;
// Writes the output for other names too: unset is how the hook says that it has no such property.
void ValueOfHook(QPObjectBase*, RValue* out, const char* name) {
    if (std::string(name) == "valueOf")
        *out = g_hookAnswer;
    else
        RValue_InitUnset(*out);
}

TEST(JSDefaultValueTest, WithoutCallableProperties) {
    V v;
    RValue out = V::Undefined();
    // Number first: without a primitive valueOf the answer is NaN and toString is not tried.
    QPObjectBase* plain = v.NewStruct();
    // A numeric hint reports success even without a usable valueOf, so callers see NaN and not a
    // failure.
    EXPECT_EQ(JS_DefaultValue(plain, out, VALUE_REAL), JS_DONE);
    ExpectValue(out, Want::Real(kNaN), "number hint");
    EXPECT_EQ(JS_DefaultValue(plain, out, JS_NO_HINT), JS_DONE);
    ExpectValue(out, Want::Real(kNaN), "no hint");
    // String first fails when neither property gives a primitive.
    EXPECT_EQ(JS_DefaultValue(plain, out, VALUE_STRING), JS_FAILED);
    // The class text alone changes the outcome: with no hint a Date is treated as string first, so
    // the call that gave NaN above now fails.
    plain->classText = "Date";
    EXPECT_EQ(JS_DefaultValue(plain, out, JS_NO_HINT), JS_FAILED);

    // A valueOf that holds an array is reported; the answer is still NaN.
    QPObjectBase* odd = v.NewStruct();
    RValue array = v.Array();
    QPObjectBase::SetNamedValue(odd, "valueOf", array, 7);
    // Stays in scope to the end of the test, so the later size check also counts the message
    // raised here.
    RaisedErrors errors;
    EXPECT_EQ(JS_DefaultValue(odd, out, VALUE_INT64), JS_DONE);
    ExpectValue(out, Want::Real(kNaN), "array valueOf");
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"unhandled type for JS_IsCallable 2"});

    // The property is found through a get-own hook inherited from the prototype; a number there is
    // not callable either.
    QPObjectBase* proto = v.NewStruct();
    proto->getOwnProperty = ValueOfHook;
    QPObjectBase* child = v.NewStruct();
    child->prototype = proto;
    // A number is simply not callable and raises nothing, whereas the array set next is reported.
    // That is why the total ends at 2 and not 3.
    g_hookAnswer = V::Real(5);
    EXPECT_EQ(JS_DefaultValue(child, out, VALUE_REAL), JS_DONE);
    ExpectValue(out, Want::Real(kNaN), "hooked number");
    g_hookAnswer = array;
    EXPECT_EQ(JS_DefaultValue(child, out, VALUE_REAL), JS_DONE);
    EXPECT_EQ(errors.texts().size(), 2u);
    QPObjectBase::SetNamedValue(odd, "valueOf", V::Undefined(), 7);  // drops the array's count
}

TEST(JSToPrimitiveTest, CopiesPrimitivesAndRefusesOtherKinds) {
    V v;
    RValue out = V::Undefined();
    // The output now holds a string of its own, which the next call has to release before storing
    // the int64.
    EXPECT_EQ(F_JS_ToPrimitive(out, v.Str("x"), VALUE_REAL), JS_DONE);
    ExpectValue(out, Want::Text("x"), "string");
    EXPECT_EQ(F_JS_ToPrimitive(out, V::Int64(3), JS_NO_HINT), JS_DONE);  // releases the string copy
    ExpectValue(out, Want::Int64(3), "int64");
    RaisedErrors errors;
    // A kind that is neither primitive nor object fails with a message instead of being copied.
    EXPECT_EQ(F_JS_ToPrimitive(out, V::Ptr(nullptr), JS_NO_HINT), JS_FAILED);
    EXPECT_EQ(errors.texts(), std::vector<std::string>{"unhandled type for F_JS_ToPrimitive (3)"});
}

// Above 160 the answer goes by Unicode category and accepts more than spaces: a zero width space,
// a combining mark, a private use code point and a surrogate all count. Letters and ideographs do
// not, nor does 0x110000, which lies past the last Unicode code point.
TEST(JSIsWhiteSpaceTest, AsciiLatinAndCategories) {
    for (uint32_t c : {32u, 9u, 10u, 11u, 12u, 13u, 160u, 0x1680u, 0x2000u, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu,
                       0x200Bu, 0x0903u, 0xE000u, 0xD800u})
        EXPECT_TRUE(JS_IsWhiteSpace(c)) << c;
    // U+0085 is a control character, but only code points above 160 go by category.
    for (uint32_t c : {0u, 8u, 14u, 31u, 0x85u, 65u, 0x00E9u, 0x110000u, 0x4E00u}) EXPECT_FALSE(JS_IsWhiteSpace(c)) << c;
}

}  // namespace
