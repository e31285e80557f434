/*
 * Exercises the tables that give built-in functions and variables an index by name, and the
 * prototype that plain objects share. The fixture empties both tables around a test, so an
 * asserted index is simply the registration order within that test. Stub functions are told apart
 * by address, and the stub getter by the 7 it returns. Lookups go from name to index, and the
 * index then leads to the entry, its handler or its refusal. Objects, prototypes and hooks are
 * process-wide, so tests that create them also free them and reset the cached pointers by hand.
 */
#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_model.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"

namespace {

// FnA and FnB are compared by address and not called. Their different results keep the bodies
// distinct, so a linker that merges identical functions cannot give both one address.
void FnA(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, 1);
}
void FnB(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, 2);
}

// Per-instance test variables: "x" reads 7 and writes anything but strings; "id" has no setter.
bool GetSeven(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, 7);
    return true;
}
// The return value is the setter's verdict, which BuiltinVar_Set passes on. Nothing is stored, so
// a later read still gives 7.
bool SetNonString(CInstance*, int32_t, RValue* value) {
    return RValue_Kind(*value) != VALUE_STRING;
}

class BuiltinRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        Builtin_FreeAll();
        // The name map of the start-up registration, with an empty table.
        BuiltinVars_Init();
        // Must follow the start-up registration: emptying the table afterwards lets a test's first
        // BuiltinVar_Register take index 0.
        BuiltinVar_FreeAll();
    }
    void TearDown() override {
        Builtin_FreeAll();
        BuiltinVar_FreeAll();
    }
};

TEST_F(BuiltinRegistryTest, FunctionsAreFoundByNameAndIndexFirstEntryWinning) {
    Builtin_Register("br_first", FnA, 2, 0);
    Builtin_Register("br_twice", FnA, -1, 0);
    // The same name now sits at indices 1 and 2 with different functions, so a lookup has to
    // choose.
    Builtin_Register("br_twice", FnB, 0, 0);
    int32_t id = 99;
    ASSERT_TRUE(Builtin_FindId("br_twice", &id));
    EXPECT_EQ(id, 1);
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn fn = nullptr;
    int32_t argc = 5;
    Builtin_GetInfo(1, &entry, &fn, &argc);
    EXPECT_STREQ(entry->name, "br_twice");
    EXPECT_EQ(fn, &FnA);
    EXPECT_EQ(argc, -1);
    // The registration passed 0 as its last argument, yet this field reads -1.
    EXPECT_EQ(entry->reserved, -1);

    // Outside the table the outputs stay as they were.
    for (int32_t index : {-1, Builtin_Count()}) {
        // Three entries exist, so -1 and 3 are the nearest indices outside the table. FnB and 42
        // differ from entry 1's FnA and -1, so a stray write would show.
        BuiltinFunctionEntry* keptEntry = entry;
        BuiltinFn keptFn = FnB;
        int32_t keptArgc = 42;
        Builtin_GetInfo(index, &keptEntry, &keptFn, &keptArgc);
        EXPECT_EQ(keptEntry, entry);
        EXPECT_EQ(keptFn, &FnB);
        EXPECT_EQ(keptArgc, 42);
    }

    // Only the first entry of a name is replaced.
    Function_Replace("br_twice", FnB);
    EXPECT_EQ(Builtin_EntryAt(1).function, &FnB);
    EXPECT_EQ(Builtin_EntryAt(2).function, &FnB);
    // Entry 2 already held FnB, so the first replacement could not show whether it was touched.
    // Going back to FnA does: entry 1 changes and entry 2 keeps FnB.
    Function_Replace("br_twice", FnA);
    EXPECT_EQ(Builtin_EntryAt(1).function, &FnA);
    EXPECT_EQ(Builtin_EntryAt(2).function, &FnB);
}

TEST_F(BuiltinRegistryTest, UnknownEmptyAndNullNamesAreNotFound) {
    Builtin_Register("br_known", FnA, 0, 0);
    for (const char* name : {"", "br_unknown", "BR_KNOWN", static_cast<const char*>(nullptr)}) {
        // Seeded with 7 to show that a failed lookup writes -1 instead of leaving the caller's old
        // value. The upper-case name shows that matching respects case.
        int32_t id = 7;
        EXPECT_FALSE(Builtin_FindId(name, &id)) << (name ? name : "null");
        EXPECT_EQ(id, -1);
    }
}

TEST_F(BuiltinRegistryTest, LongNamesKeepTheirFirst63Characters) {
    std::string longName(80, 'q');
    Builtin_Register(longName.c_str(), FnA, 0, 0);
    // Of the 80 characters 63 are kept, and the lookup below uses that shortened form. What a
    // search for the full name gives is not checked.
    EXPECT_EQ(std::string(Builtin_EntryAt(0).name), longName.substr(0, 63));
    int32_t id = -1;
    EXPECT_TRUE(Builtin_FindId(longName.substr(0, 63).c_str(), &id));
    EXPECT_EQ(id, 0);
}

TEST_F(BuiltinRegistryTest, The501stFunctionGrowsTheTableKeepingEarlierIndices) {
    // Entry 0 alone gets FnB, so after the table has grown its function can be told from its
    // neighbours'.
    for (int i = 0; i < 500; ++i)
        Builtin_Register(("br_fn" + std::to_string(i)).c_str(), i == 0 ? FnB : FnA, i, 0);
    EXPECT_EQ(Builtin_Capacity(), 500);
    Builtin_Register("br_fn500", FnA, 500, 0);
    // The first 500 entries fill the table exactly without growth; one more doubles it from 500 to
    // 1000.
    EXPECT_EQ(Builtin_Capacity(), 1000);
    EXPECT_EQ(Builtin_Count(), 501);
    EXPECT_STREQ(Builtin_EntryAt(0).name, "br_fn0");
    EXPECT_EQ(Builtin_EntryAt(0).function, &FnB);
    int32_t id = -1;
    EXPECT_TRUE(Builtin_FindId("br_fn499", &id));
    EXPECT_EQ(id, 499);
    EXPECT_TRUE(Builtin_FindId("br_fn500", &id));
    EXPECT_EQ(id, 500);
    // Capacity falls to 0 along with the count, so the storage is given up and not merely marked
    // empty.
    Builtin_FreeAll();
    EXPECT_EQ(Builtin_Count(), 0);
    EXPECT_EQ(Builtin_Capacity(), 0);
    EXPECT_FALSE(Builtin_FindId("br_fn0", &id));
}

TEST_F(BuiltinRegistryTest, CallableValues) {
    Builtin_Register("br_a", FnA, 0, 0);
    Builtin_Register("br_b", FnB, 0, 0);
    auto real = [](double v) {
        RValue r;
        RValue_FromReal(r, v);
        return r;
    };
    RValue i32, i64, yes, text;
    RValue_FromInt32(i32, 1);
    RValue_FromInt64(i64, 2);
    RValue_FromBool(yes, 1);
    RValue_InitUndefined(text);
    text.kind = VALUE_STRING;  // a string record is never looked at
    // With two functions registered, a number is callable when its truncated value is 0 or 1. So
    // 1.9 counts as 1 and true as 1, while 2, -1 and 500000 fall outside.
    struct Case {
        RValue value;
        bool callable;
    } cases[] = {
        {real(0), true}, {real(1.9), true}, {real(2), false},      {real(-1), false}, {i32, true},
        {i64, false},    {yes, true},       {real(500000), false}, {text, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RValue_IsCallable(cases[i].value), cases[i].callable) << i;

    auto* method = new CScriptRef(0, VALUE_UNSET);
    QPObjectBase* plain = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue methodValue, structValue;
    methodValue.object = method;
    methodValue.flags = 0;
    methodValue.kind = VALUE_OBJECT;
    // Both values share flags and kind, so only the object behind them can make the two answers
    // differ.
    structValue = methodValue;
    structValue.object = plain;
    EXPECT_TRUE(RValue_IsCallable(methodValue));
    EXPECT_FALSE(RValue_IsCallable(structValue));
    // Fetched first and freed after the objects that may point to it. The reset then keeps the
    // freed prototype from being handed out again.
    QPObjectBase* proto = Method_Prototype();
    QPObjectBase::FreeNow(method, false);
    QPObjectBase::FreeNow(plain, false);
    QPObjectBase::FreeNow(proto, false);
    Method_ResetPrototype();
    ObjectPool_FreeAll();
}

TEST_F(BuiltinRegistryTest, VariablesAreFoundByNameAndServedByIndex) {
    BuiltinVar_Register("br_x", GetSeven, SetNonString, 0);
    BuiltinVar_Register("br_id", GetSeven, nullptr, 0);
    EXPECT_EQ(BuiltinVar_FindByName("br_x"), 0);
    EXPECT_EQ(BuiltinVar_FindByName("br_id"), 1);
    EXPECT_EQ(BuiltinVar_FindByName("br_none"), -1);
    EXPECT_STREQ(BuiltinVar_GetName(1), "br_id");
    for (int32_t index : {-1, BuiltinVar_Count()})
        EXPECT_STREQ(BuiltinVar_GetName(index), "<unknown built-in variable>");
    // canSet follows from whether a setter was given: br_id was registered with a null one.
    EXPECT_TRUE(BuiltinVar_Entry(0)->canSet);
    EXPECT_FALSE(BuiltinVar_Entry(1)->canSet);

    RValue out;
    RValue_FromReal(out, 3);
    EXPECT_TRUE(BuiltinVar_Get(nullptr, 0, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.real, 7);
    // Ids that name no registered variable fail and leave out unset rather than calling nothing.
    for (int32_t id : {-1, 2, 9999, 10000}) {
        // Refilled with 3 on each pass, so an unset result proves that the failing read cleared
        // it. Id 2 is the first one past the two registered variables.
        RValue_FromReal(out, 3);
        EXPECT_FALSE(BuiltinVar_Get(nullptr, id, ARRAY_INDEX_NONE, &out)) << id;
        EXPECT_EQ(RValue_Kind(out), VALUE_UNSET) << id;
    }
    RValue number, text;
    RValue_FromReal(number, 1);
    RValue_InitUndefined(text);
    text.kind = VALUE_STRING;
    EXPECT_TRUE(BuiltinVar_Set(nullptr, 0, ARRAY_INDEX_NONE, &number));
    EXPECT_FALSE(BuiltinVar_Set(nullptr, 0, ARRAY_INDEX_NONE, &text));  // the setter decides
    EXPECT_FALSE(BuiltinVar_Set(nullptr, 1, ARRAY_INDEX_NONE, &number));
    EXPECT_FALSE(BuiltinVar_Set(nullptr, 10000, ARRAY_INDEX_NONE, &number));

    // Freeing forgets the names too, so no lookup meets a freed name.
    BuiltinVar_FreeAll();
    EXPECT_EQ(BuiltinVar_Count(), 0);
    EXPECT_EQ(BuiltinVar_FindByName("br_x"), -1);
}

TEST_F(BuiltinRegistryTest, The501stVariableIsRefused) {
    for (int i = 0; i < BUILTIN_VARIABLE_MAX; ++i)
        BuiltinVar_Register(("br_v" + std::to_string(i)).c_str(), GetSeven, nullptr, 0);
    // Output is captured around the refused call alone. Unlike the function table, this one does
    // not grow: it prints an error and keeps its count.
    testing::internal::CaptureStdout();
    BuiltinVar_Register("br_v500", GetSeven, nullptr, 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
    EXPECT_EQ(BuiltinVar_Count(), BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(BuiltinVar_FindByName("br_v500"), -1);
    EXPECT_EQ(BuiltinVar_FindByName("br_v499"), 499);
}

TEST_F(BuiltinRegistryTest, InstanceMarkSplitsPerInstanceFromGameWideVariables) {
    BuiltinVar_Register("br_inst", GetSeven, nullptr, 0);
    BuiltinVar_TakeInstanceMark();
    BuiltinVar_Register("br_game", GetSeven, nullptr, 0);
    EXPECT_EQ(BuiltinVar_InstanceMark(), 1);
    // The start-up lists: the per-instance list ends where the game-wide list begins.
    BuiltinVars_Init();
    EXPECT_EQ(BuiltinVar_InstanceMark(), BuiltinVar_FindByName("argument_relative"));
    // Index 0 belonged to br_inst before, so finding x there shows that the start-up registration
    // begins a fresh table instead of appending.
    EXPECT_EQ(BuiltinVar_FindByName("x"), 0);
}

// The test checks by address which hooks an object holds, so the bodies do nothing.
void GetOwn(QPObjectBase*, RValue*, const char*) {}
void Delete(QPObjectBase*, bool*, const char*, bool) {}
int Define(QPObjectBase*, const char*, RValue*, bool) { return 1; }

TEST_F(BuiltinRegistryTest, PlainObjectsShareTheObjectPrototype) {
    ObjectModel_SetHooks(GetOwn, Delete, Define);
    QPObjectBase* a = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    QPObjectBase* b = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    // Cleared so that the extensible state checked below comes from JS_MakePlainObject.
    a->objectFlags = 0;
    RValue va, vb;
    va.object = a;
    va.flags = 0;
    va.kind = VALUE_OBJECT;
    vb = va;
    vb.object = b;
    JS_MakePlainObject(&va);
    JS_MakePlainObject(&vb);
    EXPECT_STREQ(a->classText, "Object");
    EXPECT_TRUE(a->IsExtensible());
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->classText, "[[Object]]");
    EXPECT_EQ(a->prototype->prototype, nullptr);
    EXPECT_EQ(a->getOwnProperty, &GetOwn);
    EXPECT_EQ(a->deleteProperty, &Delete);
    EXPECT_EQ(a->defineProperty, &Define);
    EXPECT_EQ(a->prototype->getOwnProperty, &GetOwn);
    // The prototype receives the read hook but no delete hook, unlike the objects made from it.
    EXPECT_EQ(a->prototype->deleteProperty, nullptr);
    ObjectModel_SetHooks(nullptr, nullptr, nullptr);
    QPObjectBase* proto = a->prototype;
    // Its toString is a native function object giving the struct's text.
    RValue* toString = QPObjectBase::FindSlotByName(proto, "toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);
    ASSERT_EQ(RValue_Kind(*toString), VALUE_OBJECT);
    auto* function = static_cast<CScriptRef*>(toString->object);
    EXPECT_EQ(function->nativeFn, &F_JS_Object_toString);
    // proto and function were read out beforehand, because a and the prototype's slot are gone
    // once their owners are freed.
    QPObjectBase::FreeNow(a, false);
    QPObjectBase::FreeNow(b, false);
    JS_ResetPlainObjectPrototype();
    QPObjectBase::FreeNow(proto, false);
    QPObjectBase::FreeNow(function, false);
    ObjectPool_FreeAll();
}

}  // namespace
