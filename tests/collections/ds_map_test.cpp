// Maps: keys, hashing and equality, iteration order, nested containers, texts and the builders.
#include "collections/ds_map.h"

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collections/collections_entry.h"
#include "collections/ds_list.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "ds_test_support.h"

namespace {

using DsMap = DsFixture;

double NewMap() { return BuiltinFixture::CallReal("ds_map_create", {}); }
double NewList() { return BuiltinFixture::CallReal("ds_list_create", {}); }

TEST_F(DsMap, AddSetAndReplaceOnPresentAndAbsentKeys) {
    double m = NewMap();
    Text key("k");
    EXPECT_EQ(CallReal("ds_map_add", {Real(m), key, Real(1)}), 1);
    EXPECT_EQ(CallReal("ds_map_add", {Real(m), key, Real(2)}), 0);
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(m), key}), 1);
    Call("ds_map_set", {Real(m), key, Real(3)});
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(m), key}), 3);
    EXPECT_EQ(CallReal("ds_map_replace", {Real(m), key, Real(4)}), 1);
    Text other("other");
    EXPECT_EQ(CallReal("ds_map_replace", {Real(m), other, Real(5)}), 0);
    EXPECT_EQ(CallReal("ds_map_size", {Real(m)}), 2);
    // set_post: the previous value of a present key, the new value of an absent one.
    EXPECT_EQ(CallReal("ds_map_set_post", {Real(m), key, Real(6)}), 4);
    Text fresh("fresh");
    EXPECT_EQ(CallReal("ds_map_set_post", {Real(m), fresh, Real(7)}), 7);
    EXPECT_EQ(CallReal("ds_map_set_pre", {Real(m), key, Real(8)}), 8);
    Call("ds_map_delete", {Real(m), key});
    EXPECT_EQ(CallReal("ds_map_exists", {Real(m), key}), 0);
    EXPECT_EQ(RValue_Kind(Call("ds_map_find_value", {Real(m), key})), VALUE_UNDEFINED);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsMap, NumbersOfEveryKindHashByTheirRealValue) {
    double m = NewMap();
    Call("ds_map_add", {Real(m), Real(1), Real(10)});
    for (RValue key : {Int32(1), Int64(1), Bool(true)})
        EXPECT_EQ(CallReal("ds_map_find_value", {Real(m), key}), 10) << RValue_KindName(key);
    // set with the int32 key keeps the entry but stores the given key.
    Call("ds_map_set", {Real(m), Int32(1), Real(11)});
    EXPECT_EQ(CallReal("ds_map_size", {Real(m)}), 1);
    EXPECT_EQ(RValue_Kind(Call("ds_map_find_first", {Real(m)})), VALUE_INT32);

    // 0.1 + 0.2 and 0.3 differ in their bits: different hashes, so not the same key; the walk of
    // find_next compares by value alone and takes them as equal.
    double n = NewMap();
    Call("ds_map_add", {Real(n), Real(0.1 + 0.2), Real(1)});
    EXPECT_EQ(CallReal("ds_map_exists", {Real(n), Real(0.3)}), 0);
    EXPECT_EQ(RValue_Kind(Call("ds_map_find_next", {Real(n), Real(0.3)})), VALUE_UNDEFINED);  // last entry
    Call("ds_map_add", {Real(n), Real(0.3), Real(2)});
    EXPECT_EQ(CallReal("ds_map_size", {Real(n)}), 2);
    RValue first = Call("ds_map_find_first", {Real(n)});
    RValue second = Call("ds_map_find_next", {Real(n), first});
    EXPECT_NE(RValue_Kind(second), VALUE_UNDEFINED);
    // Both keys match 0.3 by value: find_next of either answers the entry after the first of them.
    RValue afterThird = Call("ds_map_find_next", {Real(n), Real(0.3)});
    EXPECT_EQ(afterThird.real, second.real);
}

TEST_F(DsMap, KeyKindsRefusedBySetAndByHashing) {
    double m = NewMap();
    std::vector<ErrorCase> cases;
    for (uint32_t kind : {VALUE_VEC3, VALUE_ACCESSOR, VALUE_NULL, VALUE_ITERATOR, VALUE_UNSET})
        cases.push_back({"ds_map_set", {Real(m), OfKind(kind), Real(1)}, "Illegal key type for ds_map"});
    cases.push_back({"ds_map_add", {Real(m), OfKind(VALUE_NULL), Real(1)}, "REAL argument incorrect type null"});
    cases.push_back({"ds_map_add", {Real(m), OfKind(VALUE_ITERATOR), Real(1)}, "REAL argument incorrect type iterator"});
    ExpectErrors(cases);
    EXPECT_EQ(CallReal("ds_map_size", {Real(m)}), 0);
    // A vec3 or accessor key is hashed by its payload for add; an array key works with both.
    EXPECT_EQ(CallReal("ds_map_add", {Real(m), OfKind(VALUE_VEC3), Real(1)}), 1);
    RValue array;
    array.array = Array_New();
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    EXPECT_EQ(CallReal("ds_map_add", {Real(m), array, Real(2)}), 1);
    Call("ds_map_set", {Real(m), array, Real(3)});
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(m), array}), 3);
    RValue_Release(array);
    EXPECT_NE(DsMap_Find(static_cast<int32_t>(m))->proxy, nullptr);
}

TEST_F(DsMap, BadIdsAndNestedIdErrors) {
    double m = NewMap();
    double l = NewList();
    Text key("k");
    ExpectErrors({
        {"ds_map_size", {Real(5)}, DS_ERROR_NO_INDEX},
        {"ds_map_find_value", {Real(-1), key}, DS_ERROR_NO_INDEX},
        {"ds_map_destroy", {Real(100000)}, DS_ERROR_NO_INDEX},
        {"ds_map_copy", {Real(m), Real(7)}, DS_ERROR_NO_INDEX},
        {"ds_map_add_list", {Real(m), key, Int64(static_cast<int64_t>(l))}, "Invalid list index for value"},
        {"ds_map_add_list", {Real(m), key, Real(l + 1)}, "Invalid list index for value"},
        {"ds_map_add_map", {Real(m), key, Real(m + 1)}, "Invalid map index for value"},
        {"ds_map_replace_map", {Real(m), key, Real(m)}, "Unable to use same map for replace"},
        {"ds_map_replace_list", {Real(m), key, Real(l + 3)}, "Invalid list index for value"},
        {"ds_map_keys_to_array", {Real(m), Real(1)}, "expected array got number\n"},
    });
    EXPECT_EQ(CallReal("ds_map_size", {Real(m)}), 0);
}

TEST_F(DsMap, MarkedValuesReadPlainAndAreDestroyedWithTheMapOnly) {
    double m = NewMap();
    double l0 = NewList();
    double l1 = NewList();
    double l2 = NewList();
    Text a("a"), b("b"), c("c"), missing("missing");
    // 2.9 names list 2 and is stored as it stands, with the list mark.
    EXPECT_EQ(CallReal("ds_map_add_list", {Real(m), a, Real(l2 + 0.9)}), 1);
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(m), a}), l2 + 0.9);
    EXPECT_EQ(Call("ds_map_find_value", {Real(m), a}).kind, VALUE_REAL);  // the mark not handed out
    EXPECT_EQ(Call("ds_map_is_list", {Real(m), a}).kind, VALUE_BOOL);
    EXPECT_EQ(Call("ds_map_is_list", {Real(m), a}).real, 1);
    EXPECT_EQ(Call("ds_map_is_map", {Real(m), a}).real, 0);
    EXPECT_EQ(RValue_Kind(Call("ds_map_is_list", {Real(m), missing})), VALUE_UNDEFINED);
    // values_to_array keeps the marks; find_value clears them.
    RValue values = Call("ds_map_values_to_array", {Real(m)});
    ASSERT_EQ(RValue_Kind(values), VALUE_ARRAY);
    EXPECT_EQ(values.array->ElementAt(0)->kind, VALUE_REAL | DS_MARK_LIST);
    RValue_Release(values);

    EXPECT_EQ(CallReal("ds_map_replace_list", {Real(m), b, Int32(static_cast<int32_t>(l1))}), 0);
    EXPECT_EQ(CallReal("ds_map_add_list", {Real(m), c, Real(l0)}), 1);
    Call("ds_map_delete", {Real(m), c});  // deleting never destroys
    EXPECT_EQ(CallReal("ds_exists", {Real(l0), Real(DS_KIND_LIST)}), 1);
    Call("ds_map_destroy", {Real(m)});
    EXPECT_EQ(CallReal("ds_exists", {Real(l1), Real(DS_KIND_LIST)}), 0);
    EXPECT_EQ(CallReal("ds_exists", {Real(l2), Real(DS_KIND_LIST)}), 0);
    EXPECT_EQ(CallReal("ds_exists", {Real(l0), Real(DS_KIND_LIST)}), 1);
    // The emptied slot is accepted silently by a second destroy.
    Call("ds_map_destroy", {Real(m)});
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsMap, CopiesOwnTheSameNestedContainersAndEachIsDestroyedOnce) {
    double m = NewMap();
    double nested = NewMap();
    Text key("k"), inner("inner");
    Call("ds_map_add", {Real(nested), inner, Real(1)});
    Call("ds_map_add_map", {Real(m), key, Real(nested)});
    double copy = NewMap();
    Call("ds_map_copy", {Real(copy), Real(m)});
    Call("ds_map_copy", {Real(copy), Real(copy)});  // onto itself: unchanged
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(copy), key}), nested);
    EXPECT_EQ(Call("ds_map_is_map", {Real(copy), key}).real, 1);
    Call("ds_map_destroy", {Real(m)});
    EXPECT_EQ(CallReal("ds_exists", {Real(nested), Real(DS_KIND_MAP)}), 0);
    Call("ds_map_destroy", {Real(copy)});  // finds the nested slot empty
    EXPECT_EQ(CallReal("ds_exists", {Real(copy), Real(DS_KIND_MAP)}), 0);
    EXPECT_TRUE(Errors().empty());
}

// Each container of a cycle is destroyed once and never touched after it is freed (the address
// sanitizer checks the second half).
TEST_F(DsMap, ContainersHoldingThemselvesOrEachOtherAreDestroyedOnce) {
    Text self("self"), other("other");
    // A map holding itself, destroyed and cleared from the top.
    double m = NewMap();
    Call("ds_map_add_map", {Real(m), self, Real(m)});
    Call("ds_map_clear", {Real(m)});
    EXPECT_EQ(CallReal("ds_exists", {Real(m), Real(DS_KIND_MAP)}), 1);
    EXPECT_EQ(CallReal("ds_map_size", {Real(m)}), 0);
    Call("ds_map_add_map", {Real(m), self, Real(m)});
    Call("ds_map_destroy", {Real(m)});
    EXPECT_EQ(CallReal("ds_exists", {Real(m), Real(DS_KIND_MAP)}), 0);

    // A list holding itself, held by a map; and two maps holding each other, one holding a list
    // that holds the first map.
    double outer = NewMap();
    double l = NewList();
    Call("ds_list_add", {Real(l), Real(l)});
    Call("ds_list_mark_as_list", {Real(l), Real(0)});
    Call("ds_map_add_list", {Real(outer), self, Real(l)});
    double a = NewMap();
    double b = NewMap();
    double back = NewList();
    Call("ds_map_add_map", {Real(a), other, Real(b)});
    Call("ds_map_add_map", {Real(b), other, Real(a)});
    Call("ds_map_add_list", {Real(b), self, Real(back)});
    Call("ds_list_add", {Real(back), Real(a)});
    Call("ds_list_mark_as_map", {Real(back), Real(0)});
    Call("ds_map_add_map", {Real(outer), other, Real(a)});
    Call("ds_map_destroy", {Real(outer)});
    for (double id : {l, back})
        EXPECT_EQ(CallReal("ds_exists", {Real(id), Real(DS_KIND_LIST)}), 0) << id;
    for (double id : {outer, a, b})
        EXPECT_EQ(CallReal("ds_exists", {Real(id), Real(DS_KIND_MAP)}), 0) << id;
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsMap, IterationGoesBucketByBucketInInsertionOrder) {
    double m = CallReal("ds_map_create", {Real(4)});
    CDS_Map* map = DsMap_Find(static_cast<int32_t>(m));
    EXPECT_EQ(map->BucketCount(), 4);
    std::vector<double> keys;
    for (int i = 0; i < 12; ++i) {
        keys.push_back(i * 7.5);
        Call("ds_map_add", {Real(m), Real(i * 7.5), Real(i)});
    }
    std::vector<double> expected;
    for (uint32_t bucket = 0; bucket < 4; ++bucket)
        for (double k : keys)
            if ((DsValue_Hash(Real(k)) & 3) == bucket) expected.push_back(k);
    std::vector<double> walked;
    for (RValue k = Call("ds_map_find_first", {Real(m)}); RValue_Kind(k) != VALUE_UNDEFINED;
         k = Call("ds_map_find_next", {Real(m), k}))
        walked.push_back(k.real);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(CallReal("ds_map_find_last", {Real(m)}), expected.back());
    EXPECT_EQ(CallReal("ds_map_find_previous", {Real(m), Real(expected[1])}), expected[0]);
    EXPECT_EQ(RValue_Kind(Call("ds_map_find_previous", {Real(m), Real(expected[0])})), VALUE_UNDEFINED);
    // keys_to_array writes the same order after what the given array holds.
    RValue given;
    RValue_InitUndefined(given);
    *RValue_ArrayForWrite(given, 0) = Real(-1);
    RValue keysArray = Call("ds_map_keys_to_array", {Real(m), given});
    ASSERT_EQ(keysArray.array->Length(), 13);
    EXPECT_EQ(keysArray.array->ElementAt(0)->real, -1);
    EXPECT_EQ(keysArray.array->ElementAt(1)->real, expected[0]);
    RValue_Release(keysArray);
    RValue_Release(given);
    // Bucket counts are powers of two within bounds.
    const std::pair<int, int> counts[] = {{0, 1}, {3, 4}, {256, 256}, {1000000, DS_MAP_MAX_BUCKETS}};
    for (auto [asked, made] : counts)
        EXPECT_EQ(DsMap_Find(static_cast<int32_t>(CallReal("ds_map_create", {Real(asked)})))->BucketCount(), made);
    EXPECT_EQ(RValue_Kind(Call("ds_map_keys_to_array", {Real(NewMap())})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Call("ds_map_find_first", {Real(NewMap())})), VALUE_UNDEFINED);
}

// A map emptied (a clear, or a destroy whose record a later map reuses) walks, finds and destroys as
// a fresh one: a few pairs empty only their own chains, more empty every bucket; a reused record
// carries no pair, nested container, collector proxy or destroy mark of the map it was.
TEST_F(DsMap, EmptiedMapsAndReusedRecordsBehaveAsFreshOnes) {
    const auto walk = [](double m) {
        std::vector<double> keys;
        for (RValue k = Call("ds_map_find_first", {Real(m)}); RValue_Kind(k) != VALUE_UNDEFINED;
             k = Call("ds_map_find_next", {Real(m), k}))
            keys.push_back(k.real);
        return keys;
    };
    const auto fill = [](double m, int count, double step) {
        for (int i = 0; i < count; ++i) Call("ds_map_add", {Real(m), Real(i * step), Real(i)});
    };
    for (int before : {3, 31, 32, 100, 600}) {
        const double m = NewMap();
        fill(m, before, 7.5);
        Call("ds_map_clear", {Real(m)});
        EXPECT_TRUE(walk(m).empty()) << before;
        EXPECT_EQ(RValue_Kind(Call("ds_map_find_last", {Real(m)})), VALUE_UNDEFINED) << before;
        fill(m, 5, 3.25);
        const double fresh = NewMap();
        fill(fresh, 5, 3.25);
        EXPECT_EQ(walk(m), walk(fresh)) << before;
        EXPECT_EQ(RValue_Kind(Call("ds_map_find_value", {Real(m), Real(7.5)})), VALUE_UNDEFINED) << before;
        EXPECT_EQ(CallReal("ds_map_find_value", {Real(m), Real(3.25)}), 1) << before;
        Call("ds_map_destroy", {Real(m)});
        Call("ds_map_destroy", {Real(fresh)});
    }

    // More maps destroyed than records are kept, then made again through the event maps' builder:
    // the ids are the lowest free ones as before, and each map is its own pairs only.
    std::vector<double> ids;
    for (int i = 0; i < 100; ++i) {
        const double m = NewMap();
        const double list = NewList();
        Text nested("nested"), name("name"), items("items");
        Call("ds_map_add_list", {Real(m), nested, Real(list)});
        Call("ds_map_add", {Real(m), name, Text("old")});
        RValue array;
        RValue_InitUndefined(array);
        *RValue_ArrayForWrite(array, 0) = Real(i);
        Call("ds_map_add", {Real(m), items, array});  // gives the map its collector proxy
        RValue_Release(array);
        ids.push_back(m);
        ids.push_back(list);
    }
    for (size_t i = 0; i < ids.size(); i += 2) {
        Call("ds_map_destroy", {Real(ids[i])});
        EXPECT_EQ(CallReal("ds_exists", {Real(ids[i + 1]), Real(DS_KIND_LIST)}), 0);
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<int32_t> made;
        for (int i = 0; i < 100; ++i) {
            made.push_back(DsMap_CreateWith(2, "b", 2.0, static_cast<const char*>(nullptr), "a", 0.0, "text"));
            EXPECT_EQ(made.back(), i);
            CDS_Map* map = DsMap_Find(made.back());
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->Size(), 2);
            EXPECT_EQ(map->proxy, nullptr);
            EXPECT_EQ(map->destroyMark, 0u);
            EXPECT_EQ(RValue_Kind(Call("ds_map_find_value", {Real(i), Text("name")})), VALUE_UNDEFINED);
            EXPECT_EQ(CallReal("ds_map_find_value", {Real(i), Text("b")}), 2);
        }
        for (int32_t id : made) {
            DsMap_Destroy(id);
            EXPECT_EQ(CallReal("ds_exists", {Real(id), Real(DS_KIND_MAP)}), 0);
        }
    }
    EXPECT_TRUE(Errors().empty());
}

// A bulk fill lays pairs out exactly as one Append each would (the same walk, finds and last pair,
// whatever the bucket count and the chains the keys share), takes over the values' references and
// copies the keys', and falls back to Appends for a map already holding pairs, a pair that needs the
// collector's proxy, or more pairs than the buckets hold before the side index.
TEST_F(DsMap, BulkFillsLayPairsOutAsAppendsAndTakeTheirValues) {
    const auto text = [](const RValue& value) {
        return RValue_Kind(value) == VALUE_STRING ? std::string(RValue_TextOrEmpty(value))
                                                  : std::to_string(RValue_Kind(value)) + ":" + std::to_string(value.bits);
    };
    const auto walk = [&text](const CDS_Map& map) {
        std::vector<std::string> pairs;
        for (MapEntry* e = map.FirstEntry(); e != nullptr; e = map.NextOf(e))
            pairs.push_back(text(e->key) + "=" + text(e->value));
        return pairs;
    };
    const int64_t liveBefore = ScriptString_LiveRecords();
    struct Case {
        const char* name;
        int32_t buckets;
        int32_t pairs;
        bool startFilled;
        bool withArray;
    };
    const Case cases[] = {{"one bucket, chained", 1, 2, false, false},  {"four buckets", 4, 7, false, false},
                          {"default buckets, event-sized", 256, 7, false, false},
                          {"past the first pair block", 256, 20, false, false},
                          {"past the buckets' load", 1, 5, false, false}, {"a map holding pairs", 4, 6, true, false},
                          {"a value needing the proxy", 256, 4, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDS_Map bulk(c.buckets);
        CDS_Map appended(c.buckets);
        if (c.startFilled) {
            bulk.Add(Real(-1), Real(-1));
            appended.Add(Real(-1), Real(-1));
        }
        std::vector<uint32_t> hashes;
        std::vector<RValue> keys, values, expected;
        for (int32_t i = 0; i < c.pairs; ++i) {
            RValue key;
            if (i % 2 == 0)
                RValue_FromText(key, ("key" + std::to_string(i)).c_str());
            else
                key = Real(i * 2.5);
            RValue value;
            if (i % 3 == 0)
                RValue_FromText(value, ("value" + std::to_string(i)).c_str());
            else
                value = Real(i);
            if (c.withArray && i == 1) {
                RValue_InitUndefined(value);
                *RValue_ArrayForWrite(value, 0) = Real(i);
            }
            hashes.push_back(DsValue_Hash(key));
            keys.push_back(key);
            values.push_back(value);
            expected.push_back(value);
            appended.Append(hashes.back(), key, value);
        }
        bulk.AppendTaking(hashes.data(), keys.data(), values.data(), c.pairs);
        EXPECT_EQ(walk(bulk), walk(appended));
        EXPECT_EQ(bulk.Size(), appended.Size());
        EXPECT_EQ(c.withArray, bulk.proxy != nullptr);
        for (int32_t i = 0; i < c.pairs; ++i) {
            const MapEntry* found = bulk.Find(keys[i]);
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->value.bits, expected[i].bits) << i;
            if (RValue_Kind(keys[i]) == VALUE_STRING) EXPECT_EQ(keys[i].str->count, 3) << i;  // ours and two maps'
            if (RValue_Kind(expected[i]) == VALUE_STRING) EXPECT_EQ(expected[i].str->count, 2) << i;  // the maps'
        }
        for (RValue& key : keys) RValue_Release(key);
    }
    EXPECT_EQ(ScriptString_LiveRecords(), liveBefore);
    EXPECT_TRUE(Errors().empty());
}

// Past its buckets a map looks keys up through its side index; finds, deletes and the order of
// equal-hash keys must agree with the bucket chains.
TEST_F(DsMap, LargeMapsFindDeleteAndKeepTheirOrder) {
    CDS_Map map(4);
    constexpr int kKeys = 3000;
    for (int i = 0; i < kKeys; ++i) EXPECT_TRUE(map.Add(Real(i), Real(i * 2)));
    for (int i = 0; i < kKeys; i += 3) map.Delete(Real(i));
    for (int i = 0; i < kKeys; ++i) {
        MapEntry* e = map.Find(Real(i));
        if (i % 3 == 0) EXPECT_EQ(e, nullptr) << i;
        else ASSERT_TRUE(e != nullptr && e->value.real == i * 2) << i;
    }
    // Of two equal keys (as a legacy text may give), the first added is found first.
    map.Append(DsValue_Hash(Real(5)), Real(5), Real(-5));  // a repeated key, as a legacy text gives
    EXPECT_EQ(map.Find(Real(5))->value.real, 10);
    map.Delete(Real(5));
    EXPECT_EQ(map.Find(Real(5))->value.real, -5);
    // Deletes and adds mixed past the index's growth: every find stays right, and the walk is the
    // buckets in turn, each in the order its keys were added.
    std::vector<double> added;
    for (int i = 1; i < kKeys; ++i)
        if (i % 3 != 0 && i != 5) added.push_back(i);
    added.push_back(5);
    for (int i = kKeys; i < 2 * kKeys; ++i) {
        ASSERT_TRUE(map.Add(Real(i), Real(i * 2)));
        added.push_back(i);
        if (i % 4 == 0) {
            map.Delete(Real(i - 1000));
            std::erase(added, i - 1000);
        }
    }
    for (double k : added) {
        MapEntry* e = map.Find(Real(k));
        ASSERT_TRUE(e != nullptr) << k;
        EXPECT_EQ(e->value.real, k == 5 ? -5 : k * 2) << k;
    }
    for (int i = kKeys - 1000; i < 2 * kKeys - 1000; i += 4) EXPECT_EQ(map.Find(Real(i)), nullptr) << i;
    std::vector<double> expected;
    for (uint32_t bucket = 0; bucket < 4; ++bucket)
        for (double k : added)
            if ((DsValue_Hash(Real(k)) & 3) == bucket) expected.push_back(k);
    std::vector<double> walked;
    for (MapEntry* e = map.FirstEntry(); e != nullptr; e = map.NextOf(e)) walked.push_back(e->key.real);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(static_cast<int32_t>(walked.size()), map.Size());
    map.Clear();
    EXPECT_EQ(map.Find(Real(1)), nullptr);
    EXPECT_TRUE(map.Add(Real(1), Real(1)));
}

// A key and a value read from the map's own entries stay good while the add that stores them moves
// the entries to a larger block; a map grown where an earlier one let its blocks go finds all its
// pairs and none of the earlier map's.
TEST_F(DsMap, OwnEntriesAddedBackAndMapsGrownAfterOthersKeepTheirPairs) {
    for (int round = 0; round < 2; ++round) {
        CDS_Map map;
        for (int i = 0; i < 8; ++i) {
            Text key(("key" + std::to_string(i)).c_str());
            Text value(("value" + std::to_string(i)).c_str());
            ASSERT_TRUE(map.Add(key, value));
        }
        const MapEntry* first = map.FirstEntry();
        const std::string firstKey = RValue_TextOrEmpty(first->key);
        const std::string firstValue = RValue_TextOrEmpty(first->value);
        ASSERT_TRUE(map.Add(first->value, first->key));  // the ninth pair: the entries move
        Text swapped(firstValue.c_str());
        ASSERT_NE(map.Find(swapped), nullptr);
        EXPECT_EQ(RValue_TextOrEmpty(map.Find(swapped)->value), firstKey);
        for (int i = 0; i < 5000; ++i) ASSERT_TRUE(map.Add(Real(i + round * 0.5), Real(-i)));
        for (int i = 0; i < 5000; ++i) {
            MapEntry* e = map.Find(Real(i + round * 0.5));
            ASSERT_TRUE(e != nullptr && e->value.real == -i) << round << " " << i;
            EXPECT_EQ(map.Find(Real(i + (1 - round) * 0.5)), nullptr) << round << " " << i;
        }
        EXPECT_EQ(map.Size(), 5009);
    }
    EXPECT_TRUE(Errors().empty());
}

// Keys match by value whichever record or kind carries them, in small maps and in indexed ones; a
// NaN key equals nothing, itself included.
TEST_F(DsMap, KeysMatchByValueAcrossRecordsAndKinds) {
    for (int keys : {10, 2000}) {
        CDS_Map map(4);
        for (int i = 0; i < keys; ++i) ASSERT_TRUE(map.Add(Real(i), Real(i)));
        Text name("name"), sameText("name");
        ASSERT_TRUE(map.Add(name, Real(-1)));
        const double nan = std::nan("");
        ASSERT_TRUE(map.Add(Real(nan), Real(1)));
        ASSERT_NE(map.Find(sameText), nullptr) << keys;
        EXPECT_EQ(map.Find(sameText)->value.real, -1);
        ASSERT_NE(map.Find(Int32(7)), nullptr) << keys;
        EXPECT_EQ(map.Find(Int32(7))->value.real, 7);
        EXPECT_EQ(map.Find(Real(nan)), nullptr) << keys;
        EXPECT_EQ(map.Find(Real(keys)), nullptr) << keys;
    }
}

TEST_F(DsMap, TextsRoundTripAndOlderFormsRead) {
    double m = NewMap();
    Text name("name"), ab("ab"), list("list");
    Call("ds_map_add", {Real(m), name, ab});
    Call("ds_map_add", {Real(m), Real(2), Int64(1LL << 40)});
    Call("ds_map_add", {Real(m), Int32(3), Bool(true)});
    double nested = NewList();
    Call("ds_map_add_list", {Real(m), list, Real(nested)});
    std::string text = CallText("ds_map_write", {Real(m)});
    EXPECT_EQ(text.substr(0, 16), "9301000004000000");
    double copy = NewMap();
    Text written(text.c_str());
    Call("ds_map_read", {Real(copy), written});
    EXPECT_EQ(CallText("ds_map_write", {Real(copy)}), text);
    EXPECT_EQ(CallText("ds_map_find_value", {Real(copy), name}), "ab");
    EXPECT_EQ(Call("ds_map_find_value", {Real(copy), Real(2)}).i64, 1LL << 40);
    EXPECT_EQ(Call("ds_map_is_list", {Real(copy), list}).real, 0);  // marks are not written

    struct Case {
        const char* text;
        int32_t size;
    } cases[] = {
        {"", 0},
        {"1", 0},
        {"9001000001000000", 0},  // version 400: refused, the map stays empty
        {"9301000002000000", 1},  // ends early: the missing records read as zeros, one key 0
        {"93010000FFFFFF7F", 0},  // a count no text could back
        {"1:6162:3FF0000000000000", 1},
        {"1:6162:3FF0000000000000,1:6162:4000000000000000", 2},  // repeated keys are kept
        {"0:3FF000000000000000FF:61,3:61:6263", 2},  // surplus real digits are ignored
    };
    for (const Case& c : cases) {
        Text t(c.text);
        Call("ds_map_read", {Real(copy), t});
        EXPECT_EQ(CallReal("ds_map_size", {Real(copy)}), c.size) << c.text;
    }
    Text legacy("1:6162:3FF0000000000000");
    Call("ds_map_read", {Real(copy), legacy});
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(copy), ab}), 1);
    EXPECT_TRUE(Errors().empty());
}

// ---------------------------------------------------------------- builders

TEST_F(DsMap, BuildersKeepFirstKeysAndCheckIds) {
    int32_t id = DsMap_CreateWith(3, "id", 4.0, static_cast<const char*>(nullptr), "status", 0.0, "ok", "id", 5.0,
                                  static_cast<const char*>(nullptr));
    Text key("id"), status("status");
    EXPECT_EQ(CallReal("ds_map_size", {Real(id)}), 2);
    EXPECT_EQ(CallReal("ds_map_find_value", {Real(id), key}), 4);
    EXPECT_EQ(CallText("ds_map_find_value", {Real(id), status}), "ok");
    EXPECT_TRUE(DsMap_AddString(id, "text", "t"));
    EXPECT_FALSE(DsMap_AddString(id, "text", "u"));
    EXPECT_TRUE(DsMap_AddInt64(id, "big", 1LL << 50));
    EXPECT_TRUE(DsMap_AddBoolIfValid(id, "flag", true));
    EXPECT_FALSE(DsMap_AddReal(id + 1, "x", 1));
    EXPECT_FALSE(DsMap_AddReal(id, nullptr, 1));
    EXPECT_FALSE(DsMap_AddValueIfValid(-1, "x", Real(1)));

    int32_t list = ExtDsList_Create();
    ExtDsList_AddInt64(list, 7);
    ExtDsList_AddMap(list, id);
    EXPECT_EQ(Call("ds_list_is_map", {Real(list), Real(1)}).real, 1);
    ExtDsMap_AddList(id, "list", list + 5);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Invalid list index for value"});
    EXPECT_EQ(CallReal("ds_map_size", {Real(id)}), 5);
    ExtDsMap_AddList(id, "list", list);
    Text listKey("list");
    EXPECT_EQ(Call("ds_map_is_list", {Real(id), listKey}).real, 1);
    // The map owns the list and the list owns the map: the clear destroys the list only.
    ExtDsMap_Clear(id);
    EXPECT_EQ(CallReal("ds_exists", {Real(list), Real(DS_KIND_LIST)}), 0);
    Errors().clear();
    ExtDsList_AddInt64(list, 1);
    ExtDsMap_Clear(id + 9);
    EXPECT_EQ(Errors(), (std::vector<std::string>{DS_ERROR_NO_INDEX, DS_ERROR_NO_INDEX}));
    DsMap_Destroy(id);
    EXPECT_EQ(CallReal("ds_exists", {Real(id), Real(DS_KIND_MAP)}), 0);
}

// Request threads make and fill their maps while the main thread destroys others: every id handed
// out names the map its thread made, and no id is given twice while its map lives.
TEST_F(DsMap, RequestThreadsBuildMapsWhileTheMainThreadDestroysOthers) {
    constexpr int kThreads = 4;
    constexpr int kMaps = 200;
    std::vector<std::vector<int32_t>> made(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kMaps; ++i) {
                int32_t id = DsMap_CreateWith(1, "thread", static_cast<double>(t), static_cast<const char*>(nullptr));
                DsMap_AddString(id, "status", "done");
                DsMap_AddReal(id, "index", i);
                made[t].push_back(id);
            }
        });
    std::vector<double> mine;
    for (int i = 0; i < 64; ++i) mine.push_back(NewMap());
    go = true;
    for (double id : mine) Call("ds_map_destroy", {Real(id)});
    for (std::thread& t : threads) t.join();

    std::set<int32_t> seen;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(made[t].size(), static_cast<size_t>(kMaps));
        for (int i = 0; i < kMaps; ++i) {
            int32_t id = made[t][i];
            EXPECT_TRUE(seen.insert(id).second) << "id " << id << " given twice";
            CDS_Map* map = DsMap_Find(id);
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(map->Size(), 3);
            Text thread("thread"), index("index");
            EXPECT_EQ(CallReal("ds_map_find_value", {Real(id), thread}), t);
            EXPECT_EQ(CallReal("ds_map_find_value", {Real(id), index}), i);
        }
    }
    EXPECT_EQ(DsMap_CountUsed(nullptr, nullptr), kThreads * kMaps);
}

}  // namespace
