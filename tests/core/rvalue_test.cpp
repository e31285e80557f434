/*
 * Checks the runtime's RValue through its free functions: number conversion, text forms, copying
 * and releasing, hashing, the byte form, bytecode operands and argument packs. Tests build values,
 * act on them, then compare text, payload bits or reference counts. No collector runs here, so the
 * fixture lists the arrays its helpers make or adopt and frees them in TearDown, while tests
 * release strings and free structs, accessors and methods by hand. The array owner token is global
 * state, so it is cleared after each fixture test. Several tests compare the count of live string
 * records before and after to prove that nothing leaked.
 */
#include "core/runtime/rvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "value_test_support.h"

namespace {

class RValueTest : public testing::Test {
protected:
    void TearDown() override {
        // Outer arrays first: freeing one drops counts of the arrays it holds.
        for (auto it = m_arrays.rbegin(); it != m_arrays.rend(); ++it) QPObjectBase::FreeNow(*it, false);
        ObjectPool_FreeAll();
        // One test points the token at an object on its own stack. Without this reset, a later
        // copy could store that dead address as an array's owner.
        ArrayOwner_Set(nullptr);
    }
    // An array value over a new array the fixture frees at the end (no collector runs in these tests).
    RValue NewArray(std::initializer_list<RValue> elements) {
        RefDynamicArrayOfRValue* array = Array_New();
        m_arrays.push_back(array);
        array->SetLength(static_cast<int32_t>(elements.size()));
        int32_t i = 0;
        // Strings and arrays gain a count here, so the caller still owns the value it passed in
        // and must release a string itself.
        for (const RValue& e : elements) RValue_InitCopy(*array->ElementAt(i++), e);
        RValue value;
        // A new array starts with a count of 1, and this hand-built value stands for that count.
        // Going through RValue_InitCopy instead would raise it to 2 and claim an owner.
        value.array = array;
        value.flags = 0;
        value.kind = VALUE_ARRAY;
        return value;
    }
    // Hands over an array the byte reader created, so that TearDown frees it together with the
    // ones from NewArray.
    void Adopt(const RValue& arrayValue) { m_arrays.push_back(arrayValue.array); }
    // Kept in creation order. An inner array must exist before it can be passed as an element, so
    // walking backwards meets the outer array first.
    std::vector<RefDynamicArrayOfRValue*> m_arrays;
};

RValue Real(double d) {
    RValue v;
    RValue_FromReal(v, d);
    return v;
}

// ---------------------------------------------------------------- conversions

TEST(RealConvertTest, TruncatesAndGivesIntegerIndefiniteOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Range is judged after truncation: 2147483647.9 becomes 2147483647 and still fits, while
    // 2147483648.0 does not fit 32 bits and gives INT32_MIN. That result is ambiguous, since
    // -2147483648.9 truncates to INT32_MIN legitimately.
    struct Case {
        double in;
        int32_t to32;
        int64_t to64;
    } cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {-0.0, 0, 0},
        {2147483647.9, 2147483647, 2147483647},
        {2147483648.0, INT32_MIN, 2147483648LL},
        {-2147483648.9, INT32_MIN, -2147483648LL},
        {-2147483649.0, INT32_MIN, -2147483649LL},
        {9223372036854775807.0, INT32_MIN, INT64_MIN},  // 2^63 does not fit
        {-9223372036854775808.0, INT32_MIN, INT64_MIN},
        {1e300, INT32_MIN, INT64_MIN},
        {nan, INT32_MIN, INT64_MIN},
        {inf, INT32_MIN, INT64_MIN},
        {-inf, INT32_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real_ToInt32Trunc(c.in), c.to32) << c.in;
        EXPECT_EQ(Real_ToInt64Trunc(c.in), c.to64) << c.in;
    }
}

// ---------------------------------------------------------------- text forms

TEST_F(RValueTest, TextFormsOfScalars) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    RValue v;
    struct Case {
        RValue value;
        const char* text;
    };
    auto real = [](double d) { return Real(d); };
    // Lets a table row call initialisers that write through a reference. The values made this way
    // hold no counted string or array, so the table needs no release.
    auto make = [&](auto init) {
        RValue r;
        init(r);
        return r;
    };
    // A whole number that fits int64 prints without decimals and other finite reals print with
    // two. So -2^63 prints in full as an integer, but 1e19 gets ".00" although it is whole.
    Case cases[] = {
        {real(3.0), "3"},
        {real(-7.0), "-7"},
        {real(-0.0), "0"},
        {real(2.5), "2.50"},
        {real(-0.5), "-0.50"},
        {real(0.125), "0.12"},  // exact binary tie rounds to even, as the C library does
        {real(1.0 / 3.0), "0.33"},
        {real(1e30), "1000000000000000019884624838656.00"},
        {real(1e19), "10000000000000000000.00"},  // past int64: two decimals
        {real(-9223372036854775808.0), "-9223372036854775808"},
        {real(nan), "NaN"},
        {real(inf), "inf"},
        {real(-inf), "-inf"},
        {make([](RValue& r) { RValue_FromInt32(r, -5); }), "-5"},
        {make([](RValue& r) { RValue_FromInt64(r, 1234567890123LL); }), "1234567890123"},
        {make([](RValue& r) { RValue_FromBool(r, 1); }), "1"},
        {make([](RValue& r) { RValue_FromBool(r, 0); }), "0"},
        {make([&](RValue& r) {
             RValue_FromBool(r, 0);
             // The kind stays bool while the payload becomes NaN, which prints as "1", the same as
             // true.
             r.real = nan;
         }),
         "1"},
        {make([](RValue& r) { RValue_FromRef(r, 100042); }), "ref 100042"},
        {make([](RValue& r) { RValue_InitUndefined(r); }), "undefined"},
        {make([](RValue& r) { RValue_FromPointer(r, nullptr); }), "null"},
        {make([](RValue& r) { RValue_InitNull(r); }), ""},
        {make([](RValue& r) {
             // Starting from undefined leaves a null payload, so changing the kind afterwards
             // gives a typed value with nothing behind it. The accessor, string and null array
             // cases rely on the same trick.
             RValue_InitUndefined(r);
             r.kind = VALUE_VEC3;
         }),
         ""},
        {make([](RValue& r) {
             RValue_InitUndefined(r);
             r.kind = VALUE_ACCESSOR;
         }),
         ""},
        {make([](RValue& r) {
             RValue_InitUndefined(r);
             r.kind = VALUE_STRING;  // a string value without a record
         }),
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.value), c.text) << RValue_KindName(c.value);

    int marker = 0;
    RValue_FromPointer(v, &marker);
    char expected[32];
    // The address differs from run to run and %p is formatted by the platform's C library, so the
    // expected text is built the same way instead of being written out.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&marker));
    EXPECT_EQ(TextOf(v), expected);
}

TEST_F(RValueTest, StringsAreQuotedOnlyInsideContainers) {
    RValue s;
    RValue_FromText(s, "hi");
    EXPECT_EQ(TextOf(s), "hi");
    RValue inner = NewArray({Real(2)});
    RValue array = NewArray({Real(1), s, inner, Real(0.5)});
    EXPECT_EQ(TextOf(array), "[ 1,\"hi\",[ 2 ],0.50 ]");
    RValue empty = NewArray({});
    // The opening "[ " and the closing " ]" each bring their own space, so an empty array shows
    // two.
    EXPECT_EQ(TextOf(empty), "[  ]");
    // Nothing of the nesting leaks into the next conversion.
    EXPECT_EQ(TextOf(s), "hi");
    RValue_Release(s);
}

TEST_F(RValueTest, RecursiveAndNullArraysPrintAWarning) {
    RValue array = NewArray({Real(1), Real(2)});
    RValue_Assign(*array.array->ElementAt(1), array);  // the array now contains itself
    // The warning takes the place of the inner occurrence and the outer brackets still close, so
    // the text stays well formed and the conversion ends.
    EXPECT_EQ(TextOf(array), "[ 1,\"Warning: recursive array found\" ]");

    RValue nullArray;
    RValue_InitUndefined(nullArray);
    nullArray.kind = VALUE_ARRAY;
    EXPECT_EQ(TextOf(nullArray), "\"Warning: recursive array found\"");

    // The same array twice side by side is not recursion.
    RValue shared = NewArray({Real(7)});
    RValue outer = NewArray({shared, shared});
    // The recursion check must therefore follow the arrays currently open, not those already
    // printed; a plain list of visited arrays would reject the second [ 7 ].
    EXPECT_EQ(TextOf(outer), "[ [ 7 ],[ 7 ] ]");
}

// Reads the index from the i64 payload of the first argument, so the printer has to pass it as an
// integer and not as a real. For the element at index 1 it returns 10.
RValue& IndexGetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_FromInt64(result, args[0]->i64 * 10);
    return result;
}

TEST_F(RValueTest, AccessorElementsPrintWhatTheirGetterGives) {
    QPObjectBase* owner = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    QPObjectBase* accessor = Accessor_New(owner, &IndexGetter, nullptr);
    RValue element;
    RValue_FromObject(element, accessor);
    RValue array = NewArray({Real(1), element});
    EXPECT_EQ(TextOf(array), "[ 1,10 ]");  // the getter sees the element's index
    QPObjectBase::FreeNow(accessor, false);
    QPObjectBase::FreeNow(owner, false);
}

TEST_F(RValueTest, StructsPrintThroughToStringOnly) {
    RValue s;
    RValue_FromNewStruct(s);
    QPObjectBase::SetNamedReal(s.object, "x", 1, 7);
    EXPECT_EQ(TextOf(s), "");  // no toString: empty text
    RValue inArray = NewArray({s, s});
    // Each struct contributes empty text, yet the comma between the elements is still written.
    EXPECT_EQ(TextOf(inArray), "[ , ]");
    // A struct holding itself.
    QPObjectBase::SetNamedValue(s.object, "self", s, 7);
    EXPECT_EQ(TextOf(s), "");
    RValue nullObject;
    RValue_FromObject(nullObject, nullptr);
    // A null object prints "null", unlike a live struct without toString, which prints nothing.
    EXPECT_EQ(TextOf(nullObject), "null");
    QPObjectBase::FreeNow(s.object, false);
}

TEST_F(RValueTest, UnsetRaisesWhenPrintedOrHashed) {
    RaisedErrors errors;
    RValue v;
    v.flags = 0;
    RValue_InitUnset(v);
    // Raising does not end the call here: the text comes back empty and the hash comes back 0,
    // with one error recorded for each.
    EXPECT_EQ(TextOf(v), "");
    EXPECT_EQ(RValue_Hash(v), 0u);
    ASSERT_EQ(errors.texts().size(), 2u);
    EXPECT_EQ(errors.texts()[0], "STRING argument is unset");
    EXPECT_EQ(errors.texts()[1], "HASH argument is unset");
}

TEST_F(RValueTest, KindNames) {
    struct Case {
        uint32_t kind;
        const char* name;
    } cases[] = {
        {VALUE_REAL, "number"},   {VALUE_STRING, "string"}, {VALUE_ARRAY, "array"},     {VALUE_PTR, "ptr"},
        {VALUE_VEC3, "vec3"},     {VALUE_UNDEFINED, "undefined"}, {VALUE_OBJECT, "struct"}, {VALUE_INT32, "int32"},
        {VALUE_VEC4, "vec4"},     {VALUE_VEC44, "vec44"},   {VALUE_INT64, "int64"},     {VALUE_ACCESSOR, "accessor"},
        {VALUE_NULL, "null"},     {VALUE_BOOL, "bool"},     {VALUE_ITERATOR, "iterator"}, {VALUE_REF, "ref"},
        {VALUE_UNSET, "unknown"}, {16, "unknown"},          {0x01000000u | VALUE_BOOL, "bool"},  // top byte ignored
    };
    for (const Case& c : cases) {
        RValue v;
        // With a zero payload the VALUE_OBJECT row has a null object pointer, so naming it
        // "struct" must work without reading an object.
        v.bits = 0;
        v.flags = 0;
        v.kind = c.kind;
        EXPECT_STREQ(RValue_KindName(v), c.name) << c.kind;
    }
    // With a real object behind the value, the name depends on the object's own kind: the same
    // VALUE_OBJECT gives "method" here instead of "struct".
    QPObjectBase* method = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_METHOD, false);
    RValue m;
    RValue_FromObject(m, method);
    EXPECT_STREQ(RValue_KindName(m), "method");
    QPObjectBase::FreeNow(method, false);
}

// ---------------------------------------------------------------- copy, assign, release

TEST_F(RValueTest, StringCopiesShareOneRecordUntilTheLastRelease) {
    // A baseline is compared instead of zero, so records that were alive before this test do not
    // disturb it.
    int64_t live = ScriptString_LiveRecords();
    RValue a;
    RValue_FromText(a, "text");
    RValue b;
    RValue_InitCopy(b, a);
    EXPECT_EQ(a.str, b.str);
    EXPECT_EQ(a.str->count, 2);
    RValue_Assign(a, a);  // self-assignment changes nothing
    EXPECT_EQ(b.str->count, 2);
    RValue_Assign(a, b);  // same record on both sides
    EXPECT_EQ(b.str->count, 2);
    RValue_Release(a);
    // Clearing the pointer is what makes the second release harmless. The count goes from 1 to 2
    // with the copy, back to 1 here, and to 0 when b is overwritten.
    EXPECT_EQ(a.str, nullptr);
    RValue_Release(a);  // a second release does nothing
    EXPECT_EQ(b.str->count, 1);
    RValue_AssignInt(b, 4);  // overwriting the last reference frees the record
    EXPECT_EQ(ScriptString_LiveRecords(), live);
    // AssignInt stores a real, so the integer 4 becomes 4.0 and the kind is not VALUE_INT32.
    EXPECT_EQ(b.kind, VALUE_REAL);
    EXPECT_EQ(b.real, 4.0);
}

TEST_F(RValueTest, AssigningFromAnUncountedShareOfTheLastReferenceKeepsTheText) {
    RValue held;
    RValue_FromText(held, "only");
    // A bytecode operand shares the record without a count of its own.
    uint8_t operand[8];
    std::memcpy(operand, &held.str, 8);
    RValue alias;
    RValue_DecodeTypedOperand(6, operand, alias);
    // Both sides point at one record whose count is 1. Dropping the old value before securing the
    // new one would take the count to 0 and free the text that is about to be stored.
    RValue_Assign(held, alias);
    EXPECT_STREQ(RValue_TextOrEmpty(held), "only");
    // The count is still 1 because alias had none of its own, which is also why alias must not be
    // released.
    EXPECT_EQ(held.str->count, 1);
    RValue_Release(held);
}

TEST_F(RValueTest, ArrayAssignmentKeepsCountsAndClaimsTheOwnerToken) {
    QPObjectBase owner(0, VALUE_UNSET);
    ArrayOwner_Set(&owner);
    RValue a = NewArray({Real(1)});
    EXPECT_EQ(a.array->refCount, 1);
    // Creating an array leaves its owner empty even though a token is already set; it is the copy
    // below that claims it.
    EXPECT_EQ(a.array->owner, nullptr);
    RValue b;
    RValue_InitCopy(b, a);
    EXPECT_EQ(a.array->refCount, 2);
    EXPECT_EQ(a.array->owner, &owner);  // a copy claims the current token
    RValue_Assign(b, a);  // b holds the only other reference to the array being assigned
    EXPECT_EQ(a.array->refCount, 2);
    RValue_Assign(a, a);
    EXPECT_EQ(a.array->refCount, 2);
    RValue_Release(b);
    EXPECT_EQ(a.array->refCount, 1);
    EXPECT_EQ(b.array, a.array);  // releasing an array value leaves its payload
}

TEST_F(RValueTest, OwnedPointerIsDeletedOnceOnRelease) {
    // Static because the destructor of a local class cannot use the function's automatic
    // variables. It keeps its value between runs in one process, hence the reset below.
    static int deletions = 0;
    struct Owned : OwnedEngineObject {
        ~Owned() override { ++deletions; }
    };
    deletions = 0;
    RValue v;
    RValue_FromPointer(v, new Owned, VALUE_FLAG_OWNED_POINTER);
    RValue_ReleaseIfCounted(v);  // not a reference kind: scope exit leaves it
    EXPECT_EQ(deletions, 0);
    RValue_Release(v);
    EXPECT_EQ(deletions, 1);
    // The first release must leave nothing to delete, otherwise this one would destroy the object
    // a second time.
    RValue_Release(v);
    EXPECT_EQ(deletions, 1);
    RValue plain;
    // Without VALUE_FLAG_OWNED_POINTER the value merely borrows the address, so a release must
    // neither delete it nor clear it.
    RValue_FromPointer(plain, &deletions);
    RValue_Release(plain);
    EXPECT_EQ(plain.ptr, &deletions);
}

TEST_F(RValueTest, ConstructorsAndAssignmentsOfBools) {
    RValue v;
    RValue_FromBool(v, 2);
    // FromBool keeps the number it is given, while AssignBool below reduces it to 1.0, so the two
    // are not interchangeable.
    EXPECT_EQ(v.real, 2.0);
    RValue_AssignBool(v, 2);
    EXPECT_EQ(v.real, 1.0);
    EXPECT_EQ(v.kind, VALUE_BOOL);
    RValue_FromInt(v, -3);
    EXPECT_EQ(v.kind, VALUE_REAL);
    EXPECT_EQ(v.real, -3.0);
    RValue_FromRef(v, 12);
    // The reference number sits in the low bits (12 is 0xC) under the bit pattern of a quiet NaN,
    // so reading this payload as a real gives NaN.
    EXPECT_EQ(v.bits, 0x7FF800000000000CULL);
}

TEST_F(RValueTest, ObjectCopiesPassTheOwnerStackTop) {
    RValue s;
    RValue_FromNewStruct(s);
    RValue copy;
    CurrentOwnerStack_Push(s.object);
    RValue_InitCopy(copy, s);
    EXPECT_EQ(CurrentOwnerStack_Top(), s.object);
    // Asking for more entries than were pushed empties the stack instead of running below its
    // start.
    CurrentOwnerStack_Pop(5);
    EXPECT_EQ(CurrentOwnerStack_Top(), nullptr);
    EXPECT_EQ(copy.object, s.object);
    RValue_Release(copy);
    EXPECT_EQ(copy.object, s.object);  // objects belong to the collector
    QPObjectBase::FreeNow(s.object, false);
}

// ---------------------------------------------------------------- hash

TEST_F(RValueTest, Hashes) {
    RValue v;
    RValue_FromReal(v, 3.9);
    // A real hashes as its truncated int32: 3.9 gives 3, and -3.9 gives -3, which is 0xFFFFFFFD
    // unsigned. NaN and 1e10 do not fit, so both fall on 0x80000000 and collide.
    EXPECT_EQ(RValue_Hash(v), 3u);
    RValue_FromReal(v, -3.9);
    EXPECT_EQ(RValue_Hash(v), 0xFFFFFFFDu);
    RValue_FromReal(v, std::nan(""));
    EXPECT_EQ(RValue_Hash(v), 0x80000000u);
    RValue_FromReal(v, 1e10);
    EXPECT_EQ(RValue_Hash(v), 0x80000000u);
    RValue_FromText(v, "abc");
    EXPECT_EQ(RValue_Hash(v), ~0x352441C2u);  // the CRC-32 register before the final inversion
    RValue_Release(v);
    RValue_FromText(v, nullptr);
    // A record made from null text feeds no bytes in, so the register keeps its starting value.
    // That differs from a value without a record, which hashes to 0.
    EXPECT_EQ(RValue_Hash(v), 0xFFFFFFFFu);
    RValue_Release(v);
    EXPECT_EQ(RValue_Hash(v), 0u);  // no record
    RValue_InitUndefined(v);
    EXPECT_EQ(RValue_Hash(v), 1u);
    RValue_FromInt32(v, 77);
    EXPECT_EQ(RValue_Hash(v), 77u);
    RValue_FromRef(v, 100005);
    EXPECT_EQ(RValue_Hash(v), 100005u);
    RValue array = NewArray({Real(1)});
    // The hash is the low 32 bits of the element storage address, so it reflects identity: two
    // arrays with equal contents have separate storage.
    EXPECT_EQ(RValue_Hash(array), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array.array->elements)));
}

// ---------------------------------------------------------------- byte form

TEST_F(RValueTest, ByteFormRoundTripsEveryKind) {
    RValue text;
    RValue_FromText(text, "h\xC3\xA9llo");
    RValue inner = NewArray({Real(-1.5), text});
    RValue values[10];
    // 0.1 has no exact binary form, so exact equality after reading shows that the full double was
    // stored, not a rounded text form.
    RValue_FromReal(values[0], 0.1);
    RValue_InitCopy(values[1], text);
    RValue_InitCopy(values[2], inner);
    RValue_FromInt32(values[3], -9);
    RValue_FromInt64(values[4], INT64_MIN);
    RValue_FromBool(values[5], 1);
    RValue_FromRef(values[6], 100001);
    RValue_InitUndefined(values[7]);
    RValue_FromPointer(values[8], &values[0]);
    RValue_InitNull(values[9]);

    ByteValueBuffer buffer;
    for (const RValue& v : values) RValue_WriteToBuffer(v, buffer);
    // Writing and reading share one position, so it must go back to the start before the values
    // are read in the order they were written.
    buffer.Seek(0);
    RValue back[10];
    for (RValue& v : back) ASSERT_TRUE(RValue_ReadFromBuffer(v, buffer));
    EXPECT_EQ(buffer.Remaining(), 0);

    EXPECT_EQ(back[0].kind, VALUE_REAL);
    EXPECT_EQ(back[0].real, 0.1);
    EXPECT_STREQ(RValue_TextOrEmpty(back[1]), "h\xC3\xA9llo");
    // The reader creates its own record, so the copy read back must be released separately from
    // the original.
    EXPECT_NE(back[1].str, text.str);
    ASSERT_EQ(back[2].kind, VALUE_ARRAY);
    Adopt(back[2]);
    EXPECT_EQ(TextOf(back[2]), "[ -1.50,\"h\xC3\xA9llo\" ]");
    EXPECT_EQ(back[2].array->owner, nullptr);
    EXPECT_EQ(back[2].array->refCount, 1);
    EXPECT_EQ(back[3].kind, VALUE_INT32);
    EXPECT_EQ(back[3].i32, -9);
    EXPECT_EQ(back[4].i64, INT64_MIN);
    EXPECT_EQ(back[5].kind, VALUE_BOOL);
    EXPECT_EQ(back[5].real, 1.0);
    EXPECT_EQ(back[6].bits, values[6].bits);
    EXPECT_EQ(back[7].kind, VALUE_UNDEFINED);
    EXPECT_EQ(back[8].kind, VALUE_PTR);
    EXPECT_EQ(back[8].ptr, nullptr);  // addresses never come back from data
    EXPECT_EQ(back[9].kind, VALUE_NULL);

    for (RValue& v : back) RValue_Release(v);
    for (RValue& v : values) RValue_Release(v);
    RValue_Release(text);
}

TEST_F(RValueTest, ByteFormLayoutIsLittleEndian) {
    ByteValueBuffer buffer;
    RValue v;
    RValue_FromInt32(v, 0x01020304);
    RValue_WriteToBuffer(v, buffer);
    RValue_FromText(v, "ab");
    RValue_WriteToBuffer(v, buffer);
    RValue_Release(v);
    // Kind word 7, then 0x01020304 with its low byte first, then kind word 1 and the characters.
    // Text carries no length; the zero byte ends it, giving 4 + 4 + 4 + 3 = 15 bytes.
    const uint8_t expected[] = {7, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0, 'a', 'b', 0};
    ASSERT_EQ(buffer.Size(), sizeof expected);
    EXPECT_EQ(std::memcmp(buffer.Data(), expected, sizeof expected), 0);
}

TEST_F(RValueTest, MalformedByteFormIsRefused) {
    // Emits the low byte first by shifting, so the inputs are the same whatever the byte order of
    // the host.
    auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    std::vector<std::vector<uint8_t>> inputs;
    inputs.push_back({1, 0});                           // kind word cut short
    inputs.push_back({0, 0, 0, 0, 1, 2, 3});            // real cut short
    inputs.push_back({1, 0, 0, 0, 'a', 'b'});           // text without terminator
    {
        std::vector<uint8_t> huge;                      // a count far beyond the data
        le32(huge, VALUE_ARRAY);
        le32(huge, 0x7FFFFFFF);
        inputs.push_back(huge);
    }
    {
        std::vector<uint8_t> negative;
        le32(negative, VALUE_ARRAY);
        // Read as a signed 32-bit count this is -1.
        le32(negative, 0xFFFFFFFF);
        inputs.push_back(negative);
    }
    {
        std::vector<uint8_t> partial;                   // second element missing: the first is freed
        le32(partial, VALUE_ARRAY);
        // Two elements are promised. The string "x" takes six bytes (kind word, character,
        // terminator), which leaves two bytes, too few for the next kind word.
        le32(partial, 2);
        le32(partial, VALUE_STRING);
        partial.push_back('x');
        partial.push_back(0);
        partial.push_back(0);
        partial.push_back(0);
        inputs.push_back(partial);
    }
    {
        std::vector<uint8_t> deep;                      // nesting deeper than allowed
        // The <= makes one level more than RVALUE_MAX_READ_DEPTH, the smallest nesting that must
        // be refused.
        for (int i = 0; i <= RVALUE_MAX_READ_DEPTH; ++i) {
            le32(deep, VALUE_ARRAY);
            le32(deep, 1);
        }
        le32(deep, VALUE_UNDEFINED);
        inputs.push_back(deep);
    }
    int64_t live = ScriptString_LiveRecords();
    for (const auto& bytes : inputs) {
        ByteValueBuffer buffer(bytes.data(), bytes.size());
        RValue v;
        EXPECT_FALSE(RValue_ReadFromBuffer(v, buffer)) << bytes.size();
        // A failed read leaves an undefined value, so callers have nothing to release on that
        // path.
        EXPECT_EQ(v.kind, VALUE_UNDEFINED);
    }
    // Covers the partial array above all: its first string had been read before the failure and
    // must be gone again.
    EXPECT_EQ(ScriptString_LiveRecords(), live);

    // Exactly the allowed depth reads.
    std::vector<uint8_t> ok;
    for (int i = 0; i < RVALUE_MAX_READ_DEPTH; ++i) {
        le32(ok, VALUE_ARRAY);
        le32(ok, 1);
    }
    le32(ok, VALUE_UNDEFINED);
    ByteValueBuffer buffer(ok.data(), ok.size());
    RValue v;
    ASSERT_TRUE(RValue_ReadFromBuffer(v, buffer));
    std::vector<RefDynamicArrayOfRValue*> levels;
    // Follows element 0 down to the undefined leaf and notes each array first, because the walk
    // could not go on through an array that has been freed.
    for (RValue* level = &v; RValue_Kind(*level) == VALUE_ARRAY; level = level->array->ElementAt(0))
        levels.push_back(level->array);
    EXPECT_EQ(levels.size(), static_cast<size_t>(RVALUE_MAX_READ_DEPTH));
    for (RefDynamicArrayOfRValue* array : levels) QPObjectBase::FreeNow(array, false);
}

TEST_F(RValueTest, ByteFormOfSelfContainingAndNullArraysStaysReadable) {
    RValue array = NewArray({Real(1), Real(2)});
    RValue_Assign(*array.array->ElementAt(1), array);
    RValue nullArray;
    RValue_InitUndefined(nullArray);
    nullArray.kind = VALUE_ARRAY;
    ByteValueBuffer buffer;
    RValue_WriteToBuffer(array, buffer);
    RValue_WriteToBuffer(nullArray, buffer);
    // A plain real behind the two odd arrays shows that they were written with matching counts and
    // elements; a mismatch would shift this read away from 5.0.
    RValue_WriteToBuffer(Real(5), buffer);
    buffer.Seek(0);
    RValue back;
    ASSERT_TRUE(RValue_ReadFromBuffer(back, buffer));
    Adopt(back);
    // The inner occurrence of the array is written as undefined, so the data stays finite. The
    // null array is written as one with no elements.
    EXPECT_EQ(TextOf(back), "[ 1,undefined ]");
    ASSERT_TRUE(RValue_ReadFromBuffer(back, buffer));
    Adopt(back);
    EXPECT_EQ(TextOf(back), "[  ]");
    ASSERT_TRUE(RValue_ReadFromBuffer(back, buffer));
    EXPECT_EQ(back.real, 5.0);
}

TEST_F(RValueTest, RandomBytesNeverCrashTheReader) {
    // A fixed seed gives the same byte sequences on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the top byte is used.
        return seed >> 24;
    };
    int64_t live = ScriptString_LiveRecords();
    int valuesRead = 0;
    int arraysRead = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes(1 + next() % 48);
        for (uint8_t& b : bytes) {
            // Mostly zeros and small numbers, so kinds and counts are often plausible.
            uint32_t r = next();
            // Half of the draws become 0, the next 96 of 256 become 0 to 3, and the last 32 stay
            // as they are: 130 gives 2, while 230 stays 230.
            b = static_cast<uint8_t>(r < 128 ? 0 : r < 224 ? r % 4 : r);
        }
        ByteValueBuffer buffer(bytes.data(), bytes.size());
        while (buffer.Remaining() > 0) {
            RValue v;
            // Stopping is enough here, since a refused read has already freed whatever it had
            // built.
            if (!RValue_ReadFromBuffer(v, buffer)) break;
            ++valuesRead;
            if (RValue_Kind(v) == VALUE_ARRAY) {
                ++arraysRead;
                // The byte form cannot express sharing, so the arrays read form a tree and the
                // walk needs no check for repeats. Parents enter the list before their children,
                // so freeing in list order lets a parent drop its counts while its children still
                // exist.
                std::vector<RefDynamicArrayOfRValue*> all;
                std::vector<RefDynamicArrayOfRValue*> todo{v.array};
                while (!todo.empty()) {
                    RefDynamicArrayOfRValue* a = todo.back();
                    todo.pop_back();
                    all.push_back(a);
                    for (int32_t i = 0; i < a->Length(); ++i)
                        if (RValue_Kind(*a->ElementAt(i)) == VALUE_ARRAY) todo.push_back(a->ElementAt(i)->array);
                }
                for (RefDynamicArrayOfRValue* a : all) QPObjectBase::FreeNow(a, false);
            } else {
                RValue_Release(v);
            }
        }
    }
    EXPECT_EQ(ScriptString_LiveRecords(), live);
    EXPECT_GT(valuesRead, 1000);  // the generator reaches past the kind word
    // Without these lower bounds the test would also pass if the reader refused nearly everything.
    EXPECT_GT(arraysRead, 50);
}

// ---------------------------------------------------------------- operands and argument packs

TEST_F(RValueTest, TypedOperandsDecode) {
    uint8_t bytes[16] = {};
    double d = 2.25;
    float f = -0.5f;
    int32_t i = -7;
    int64_t l = 1LL << 40;
    RValue out;
    // A known starting value, so a decode that writes nothing does not go unnoticed.
    RValue_FromReal(out, 99);

    std::memcpy(bytes, &d, 8);
    // The return value points just past the bytes consumed, which lets a caller step through
    // operands: 8 for a double or int64, 4 for a float, int32 or bool, and 16 for a whole value.
    EXPECT_EQ(RValue_DecodeTypedOperand(0, bytes, out), bytes + 8);
    EXPECT_EQ(out.real, 2.25);
    std::memcpy(bytes, &f, 4);
    EXPECT_EQ(RValue_DecodeTypedOperand(1, bytes, out), bytes + 4);
    EXPECT_EQ(out.real, -0.5);
    std::memcpy(bytes, &i, 4);
    EXPECT_EQ(RValue_DecodeTypedOperand(2, bytes, out), bytes + 4);
    EXPECT_EQ(out.real, -7.0);
    EXPECT_EQ(RValue_DecodeTypedOperand(4, bytes, out), bytes + 4);
    EXPECT_EQ(out.kind, VALUE_BOOL);
    // Type 4 reads the same four bytes as type 2 but marks them as a bool, keeping -7 instead of
    // reducing it to 1.
    EXPECT_EQ(out.real, -7.0);
    std::memcpy(bytes, &l, 8);
    EXPECT_EQ(RValue_DecodeTypedOperand(3, bytes, out), bytes + 8);
    // 2^40 converts to a double exactly. An int64 beyond 2^53 could lose its low digits here,
    // because the operand is stored as a real.
    EXPECT_EQ(out.real, 1099511627776.0);
    RValue whole;
    RValue_FromRef(whole, 5);
    std::memcpy(bytes, &whole, 16);
    EXPECT_EQ(RValue_DecodeTypedOperand(5, bytes, out), bytes + 16);
    EXPECT_EQ(out.kind, VALUE_REF);
    // Types 9 and 7 both consume nothing, but 9 sets the output to undefined while 7 leaves it as
    // it was, which is why 1 is stored before the second check.
    EXPECT_EQ(RValue_DecodeTypedOperand(9, bytes, out), bytes);
    EXPECT_EQ(out.kind, VALUE_UNDEFINED);
    RValue_FromReal(out, 1);
    EXPECT_EQ(RValue_DecodeTypedOperand(7, bytes, out), bytes);
    EXPECT_EQ(out.real, 1.0);
}

TEST_F(RValueTest, ArgumentPackCopiesWithReferencesAndFillsUndefined) {
    RValue a;
    RValue_FromText(a, "arg");
    RValue b = Real(2);
    RValue* given[] = {&a, &b};
    ArgumentPack pack;
    // Two arguments in a pack of four: the first two slots get counted copies and the other two
    // become undefined.
    ArgumentPack::Init(&pack, 2, 4, given);
    EXPECT_EQ(pack.count, 2);
    EXPECT_EQ(a.str->count, 2);
    EXPECT_STREQ(RValue_TextOrEmpty(*pack.values[0]), "arg");
    EXPECT_EQ(pack.values[1]->real, 2.0);
    EXPECT_EQ(pack.values[2]->kind, VALUE_UNDEFINED);
    // The pointers lead to values lying next to each other in one block, at least for the slots
    // filled with undefined.
    EXPECT_EQ(pack.values[3], pack.values[2] + 1);
    // Drops the counts taken by Init, so the text goes from 2 back to 1 and the caller's own value
    // stays valid. The pack can then be initialised again.
    ArgumentPack::Release(&pack);
    EXPECT_EQ(a.str->count, 1);
    ArgumentPack::Init(&pack, 2, 1, given);  // capacity raised to the count
    EXPECT_EQ(pack.capacity, 2);
    ArgumentPack::Release(&pack);
    RValue_Release(a);
}

}  // namespace
