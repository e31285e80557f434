/*
 * Calls the JSON functions by name through Call and compares the exact text they write and the
 * values they read back. json_parse and json_stringify work on structs and arrays, json_encode and
 * json_decode on maps and lists named by numeric ids. Failures show up in Errors(), as empty text
 * or as -1. Parsed arrays and structs are released by the test that made them.
 */
#include "files/json_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "files_test_support.h"

namespace {

class Json : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        Struct_SetJsonValueConverter(&Json_FromValue);
    }
    RValue Parse(const char* text) { return Call("json_parse", {Str(text)}); }
    // Leaves v with the caller: the struct test writes the same value twice and then releases it
    // once.
    std::string Stringify(const RValue& v, bool pretty = false) {
        return TakeText(pretty ? Call("json_stringify", {v, Real(1)}) : Call("json_stringify", {v}));
    }
    // Takes over r: the text is copied out before the release, because the pointer read from r
    // must not be used afterwards.
    static std::string TakeText(RValue r) {
        std::string text = RValue_TextOrEmpty(r);
        RValue_Release(r);
        return text;
    }
    // The value stored under a text key of a map.
    static const RValue* Find(int32_t map, const char* key) {
        // The key serves only the lookup. The returned pointer leads into the map's own entry, so
        // it is good only while that entry stays.
        RValue k = Str(key);
        MapEntry* e = DsMap_Find(map)->Find(k);
        RValue_Release(k);
        return e != nullptr ? &e->value : nullptr;
    }
};

TEST_F(Json, EncodeWritesAMapInThePlainAndSpacedLayouts) {
    int32_t map = DsMap_Create();
    RValue x = Str("x");
    DsMap_Find(map)->Add(x, Real(3));
    EXPECT_EQ(TakeText(Call("json_encode", {Real(map)})), "{\"x\":3.0}");
    std::string spaced;
    Json_EncodeDsMap(map, spaced);
    EXPECT_EQ(spaced, "{ \"x\": 3.0 }");
    EXPECT_EQ(TakeText(Call("json_encode", {Real(-1)})), "");
    EXPECT_EQ(TakeText(Call("json_encode", {Real(map + 40)})), "");
    RValue_Release(x);
}

TEST_F(Json, RealsJsonCannotHoldTravelAsTokens) {
    RValue nan = Real(NAN);
    std::string text = Stringify(nan);
    EXPECT_EQ(text, "\"@@nan$$\"");
    RValue back = Parse(text.c_str());
    EXPECT_TRUE(std::isnan(back.real));
    EXPECT_TRUE(std::isinf(Parse("\"@@-infinity$$\"").real));

    RValue big;
    // 2^53 + 1 is the first whole number a double cannot hold, so it travels as hex digits in a
    // token: 9007199254740993 is 20000000000001 in hex.
    RValue_FromInt64(big, (int64_t(1) << 53) + 1);
    text = Stringify(big);
    EXPECT_EQ(text, "\"@i64@20000000000001$i64$\"");
    back = Parse(text.c_str());
    ASSERT_EQ(RValue_Kind(back), VALUE_INT64);
    EXPECT_EQ(back.i64, (int64_t(1) << 53) + 1);

    // 2^40 fits a double exactly and is written as a plain number, so the 64-bit kind is lost and
    // it comes back as a real.
    RValue_FromInt64(big, int64_t(1) << 40);
    EXPECT_EQ(Stringify(big), "1099511627776.0");
    back = Parse("1099511627776.0");
    EXPECT_EQ(RValue_Kind(back), VALUE_REAL);

    // Integers clamp to 32 bits; booleans read as 1 and 0.
    EXPECT_EQ(Parse("5000000000").real, 2147483647.0);
    EXPECT_EQ(Parse("-5000000000").real, -2147483648.0);
    EXPECT_EQ(Parse("true").real, 1.0);
    EXPECT_EQ(Stringify(Undefined()), "null");
}

TEST_F(Json, ParseBuildsStructsAndArraysThatWriteBack) {
    RValue v = Parse("{\"a\":[1.0,\"s/t\",null],\"b\":{\"c\":0.1}}");
    ASSERT_EQ(RValue_Kind(v), VALUE_OBJECT);
    // The writer escapes the slash and gives 0.1 seventeen significant digits, enough to read back
    // the same double.
    EXPECT_EQ(Stringify(v), "{\"a\":[1.0,\"s\\/t\",null],\"b\":{\"c\":0.10000000000000001}}");
    EXPECT_EQ(Stringify(v, true),
              "{\n  \"a\":[\n    1.0,\n    \"s\\/t\",\n    null\n  ],\n  \"b\":{\n    \"c\":0.10000000000000001\n  }\n}");
    RValue_Release(v);
}

TEST_F(Json, ParseErrorsAndTheNestingLimit) {
    std::string deep32 = std::string(32, '[') + std::string(32, ']');
    std::string deep33 = std::string(33, '[') + std::string(33, ']');
    RValue ok = Parse(deep32.c_str());
    EXPECT_EQ(RValue_Kind(ok), VALUE_ARRAY);
    RValue_Release(ok);
    EXPECT_TRUE(Errors().empty());
    Parse(deep33.c_str());
    Parse("{\"a\":");
    Call("json_parse", {Real(3)});
    Call("json_stringify", {});
    EXPECT_EQ(Errors(), (std::vector<std::string>{"JSON parse error", "JSON parse error",
                                                  "json_parse : expects a string argument",
                                                  "json_stringify expects a parameter"}));
}

TEST_F(Json, ArrayHoldingItselfWritesNullThere) {
    RValue a = Parse("[1,2]");
    // Element 1 now refers to the array that holds it, so a writer that simply followed it would
    // never end.
    RValue_Assign(*a.array->ElementAt(1), a);
    EXPECT_EQ(Stringify(a), "[1.0,null]");
    RValue_AssignReal(*a.array->ElementAt(1), 2);  // break the cycle
    RValue_Release(a);
}

TEST_F(Json, DecodeWrapsWhatIsNotAnObject) {
    // An array becomes a list under the key default.
    int32_t map = static_cast<int32_t>(CallReal("json_decode", {Str("  [1, {\"k\":null}] ")}));
    ASSERT_GE(map, 0);
    const RValue* list = Find(map, "default");
    ASSERT_NE(list, nullptr);
    // The kind carries a mark bit saying that the real is the id of a list, or of a map further
    // down.
    EXPECT_NE(list->kind & DS_MARK_LIST, 0u);
    CDS_List* l = DsList_Find(static_cast<int32_t>(list->real));
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 2);
    EXPECT_NE(l->items[1].kind & DS_MARK_MAP, 0u);
    const RValue* inner = Find(static_cast<int32_t>(l->items[1].real), "k");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(RValue_Kind(*inner), VALUE_PTR);  // a null member is a null pointer

    struct Case { RValue arg; const char* text; };
    // A number is first turned into text with two decimals. A leading UTF-8 byte order mark is
    // dropped, which leaves {bad}, and that is kept as text because it does not parse as an
    // object.
    for (const Case& c : {Case{Str("plain words"), "plain words"}, Case{Real(5), "5.00"},
                          Case{Str("\xEF\xBB\xBF{bad}"), "{bad}"}}) {
        int32_t id = static_cast<int32_t>(CallReal("json_decode", {c.arg}));
        ASSERT_GE(id, 0) << c.text;
        const RValue* v = Find(id, "default");
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(RValue_TextOrEmpty(*v), c.text);
    }
    // A quote in text that is not an object never reaches the wrapped form, so it adds no keys.
    for (const char* text : {"{ \"a\" : }", "x\", \"y\" : \"z", "\"quoted\""}) {
        // Put between quotes as it stands, the second text would end the string after x and add a
        // key y.
        EXPECT_EQ(CallReal("json_decode", {Str(text)}), -1) << text;
    }
}

TEST_F(Json, DecodeIntoAnExistingMapKeepsItsKeys) {
    int32_t map = DsMap_Create();
    RValue a = Str("a");
    DsMap_Find(map)->Add(a, Real(1));
    // The map already has a, so the new object value is dropped and 1 stays; b is new, which makes
    // the size 2. The answer is -1 even though b was added.
    EXPECT_EQ(Json_DecodeToDsMap("{\"a\":{\"x\":1},\"b\":2}", map), -1);
    EXPECT_EQ(Find(map, "a")->real, 1.0);
    EXPECT_EQ(Find(map, "b")->real, 2.0);
    EXPECT_EQ(DsMap_Find(map)->Size(), 2);
    RValue_Release(a);
}

}  // namespace
