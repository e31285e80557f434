/*
 * Tests the counted text records behind string values, along with the plain text helpers for
 * joining, copying, measuring and formatting numbers. Records made from ordinary text own a copy,
 * while constant ones point at the caller's text. The tests watch pointers, reference counts and
 * the number of live records to show who owns what. The heap failure test swaps the allocator
 * inside child processes, so the other tests keep a working heap.
 */
#include "core/runtime/script_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/base/memory_manager.h"
#include "value_test_support.h"

namespace {

TEST(ScriptStringTest, FromTextMakesAPrivateCopy) {
    char source[] = "abc";
    RValue v;
    RValue_FromText(v, source);
    // Changing the source after the call shows that the record holds its own copy; a shared
    // pointer would now read "Xbc".
    source[0] = 'X';
    EXPECT_STREQ(RValue_TextOrEmpty(v), "abc");
    EXPECT_EQ(v.str->count, 1);
    EXPECT_EQ(ScriptString_Length(v.str), 3);
    EXPECT_FALSE(ScriptString_IsConst(v.str));
    RValue_Release(v);

    RValue_FromText(v, nullptr);  // a record without text
    ASSERT_NE(v.str, nullptr);
    EXPECT_EQ(v.str->text, nullptr);
    EXPECT_EQ(v.str->length, 0);
    EXPECT_STREQ(RValue_TextOrEmpty(v), "");
    EXPECT_EQ(RValue_TextOrNull(v), nullptr);
    RValue_Release(v);
}

// A heap that has nothing left.
void* NoMemory(size_t) { return nullptr; }
void FreeNothing(void*, size_t) {}

TEST(ScriptStringDeathTest, AnExhaustedHeapEndsTheProcessNamingTheSizeWhenNothingRaises) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No out-of-memory handler, as before start-up installs it (or when it cannot raise).
    auto exhaust = [] {
        MemoryManager_SetOutOfMemoryHandler(nullptr);
        MemoryManager_SetDirect(true);
        // Static because its address is handed to the memory manager, which must still be able to
        // use it after this lambda has returned.
        static const MemorySystemHeap empty{&NoMemory, &FreeNothing};
        MemoryManager_SetSystemHeap(&empty);
    };
    RValue v;
    // The comma expression runs only in the death test's child process, so the empty heap does not
    // reach the parent. The first allocation is the one that fails: 6 bytes is "hello" plus its
    // terminator.
    EXPECT_EXIT((exhaust(), RValue_FromText(v, "hello")), testing::ExitedWithCode(1),
                "Memory allocation failed: Attempting to allocate 6 bytes");
    // Constant text is not copied, so the size named is that of the record and does not depend on
    // the text.
    EXPECT_EXIT((exhaust(), RValue_FromConstText(v, "hello")), testing::ExitedWithCode(1),
                "Memory allocation failed: Attempting to allocate 16 bytes");
    // Two and two characters plus one terminator give the 5 bytes.
    EXPECT_EXIT((exhaust(), QP_FREE(String_Concat("ab", "cd"))), testing::ExitedWithCode(1),
                "Memory allocation failed: Attempting to allocate 5 bytes");
}

TEST(ScriptStringTest, ConstantTextIsSharedAndNeverFreed) {
    static const char constant[] = "forever";
    int64_t live = ScriptString_LiveRecords();
    RValue c;
    RValue_FromConstText(c, constant);
    EXPECT_EQ(c.str->text, constant);
    EXPECT_TRUE(ScriptString_IsConst(c.str));
    EXPECT_EQ(ScriptString_Length(c.str), 7);
    RValue copy;
    RValue_InitCopy(copy, c);
    RValue_Release(c);
    EXPECT_EQ(copy.str->text, constant);
    RValue_Release(copy);  // frees the record but not the text (ASan would catch a free of static data)
    EXPECT_EQ(ScriptString_LiveRecords(), live);
    EXPECT_STREQ(constant, "forever");
}

TEST(ScriptStringTest, AssignTextReleasesTheOldContentAndMayReuseItsOwnText) {
    RValue v;
    RValue_FromText(v, "self");
    // The new text must be copied before the old record is released, or the copy would read freed
    // memory.
    RValue_AssignText(v, RValue_TextOrNull(v));  // the text comes from the record being released
    EXPECT_STREQ(RValue_TextOrEmpty(v), "self");
    RValue_AssignText(v, "other");
    EXPECT_STREQ(RValue_TextOrEmpty(v), "other");
    EXPECT_EQ(v.flags, 0u);
    RValue_Release(v);
}

TEST(ScriptStringTest, ConcatenationGivesANewRecord) {
    RValue left;
    RValue right;
    RValue_FromText(left, "abc");
    RValue_FromText(right, "");
    ScriptString* before = left.str;
    // A second reference to the first record. Once left moves to a new record, the count falls
    // from 2 to 1, and the old text stays alive through `keep`.
    RValue keep;
    RValue_InitCopy(keep, left);
    RValue_ConcatStrings(left, right);
    EXPECT_STREQ(RValue_TextOrEmpty(left), "abc");
    EXPECT_NE(left.str, before);  // a new record even when the text is unchanged
    EXPECT_EQ(keep.str->count, 1);
    EXPECT_STREQ(RValue_TextOrEmpty(right), "");

    RValue noRecord;
    RValue_InitUndefined(noRecord);
    noRecord.kind = VALUE_STRING;
    RValue_ConcatStrings(noRecord, left);  // a value without a record takes a copy of the other's text
    EXPECT_STREQ(RValue_TextOrEmpty(noRecord), "abc");
    RValue_AssignText(right, "def");
    RValue_ConcatStrings(left, right);
    EXPECT_STREQ(RValue_TextOrEmpty(left), "abcdef");
    for (RValue* v : {&left, &right, &keep, &noRecord}) RValue_Release(*v);
}

TEST(ScriptStringTest, TextHelpers) {
    // The answer is the smaller of the text's length and the limit, and a null text counts as 0.
    EXPECT_EQ(String_BoundedLength("abc", 2), 2);
    EXPECT_EQ(String_BoundedLength("abc", 10), 3);
    EXPECT_EQ(String_BoundedLength("", 10), 0);
    EXPECT_EQ(String_BoundedLength(nullptr, 10), 0);

    EXPECT_EQ(String_Concat(nullptr, nullptr), nullptr);
    EXPECT_EQ(String_Duplicate(nullptr), nullptr);
    // A null side counts as empty, but even then the result is a new block and not the other
    // input, so the caller can free it in every case. Only two nulls give null.
    for (auto [a, b, joined] : {std::tuple{"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}}) {
        char* text = String_Concat(a, b);
        EXPECT_STREQ(text, joined);
        EXPECT_NE(text, a);
        EXPECT_NE(text, b);
        QP_FREE(text);
    }
    EXPECT_STREQ(Stub_ReturnEmptyText(), "");
    EXPECT_EQ(Stub_ReturnEmptyText(), Stub_ReturnEmptyText());
    RValue v;
    RValue_FromText(v, "word");
    EXPECT_EQ(Stub_LoadFirstWord(v.str), v.str->text);
    RValue_Release(v);
}

// Only radix 10 writes a minus sign; other radixes show the 32 bits as an unsigned number. So -8
// in radix 8 is 4294967288, written 37777777770. Radix 36 uses the digits up to z, which is 35,
// and a radix outside 2 to 36 gives an empty text.
TEST(ScriptStringTest, IntegerToTextInARadix) {
    struct Case {
        int32_t number;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},        {-42, 10, "-42"},         {INT_MIN, 10, "-2147483648"}, {255, 16, "ff"},
        {-1, 16, "ffffffff"}, {5, 2, "101"},           {35, 36, "z"},                {-8, 8, "37777777770"},
        {7, 1, ""},          {7, 37, ""},
    };
    for (const Case& c : cases) {
        // Large enough for the longest result, 32 binary digits and a terminator.
        char buffer[40];
        EXPECT_STREQ(Crt_IntToText(c.number, buffer, c.radix), c.text) << c.number << " radix " << c.radix;
    }
}

}  // namespace
