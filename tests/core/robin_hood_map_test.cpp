#include "core/base/robin_hood_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

int g_releases = 0;

template <typename K, typename V>
void CountRelease(K*, RobinHoodEntry<K, V>*) {
    ++g_releases;
}

// Runs random inserts, replacements and removals against std::unordered_map and checks after each
// phase that every key is found with its value, that removed keys are gone, and the count.
template <typename Map, typename MakeKey, typename StdKey>
void CompareWithStd(Map& map, MakeKey makeKey, StdKey toStd, uint32_t keyRange, int operations) {
    std::mt19937 random(12345);
    std::unordered_map<decltype(toStd(makeKey(0))), intptr_t> expected;
    auto check = [&] {
        ASSERT_EQ(map.Count(), int32_t(expected.size()));
        for (uint32_t k = 0; k < keyRange; ++k) {
            const auto key = makeKey(k);
            const auto* entry = map.Find(key);
            const auto it = expected.find(toStd(key));
            if (it == expected.end()) {
                ASSERT_EQ(entry, nullptr) << k;
            } else {
                ASSERT_NE(entry, nullptr) << k;
                ASSERT_EQ(reinterpret_cast<intptr_t>(entry->value), it->second) << k;
            }
        }
        int visited = 0;
        for (const auto& entry : map) {
            ++visited;
            ASSERT_GT(entry.hash, 0);
        }
        ASSERT_EQ(visited, map.Count());
    };
    for (int phase = 0; phase < 4; ++phase) {
        // Phases alternate between mostly inserting and mostly removing, so the map grows and
        // drains through long probe chains.
        const bool growing = phase % 2 == 0;
        for (int i = 0; i < operations; ++i) {
            const uint32_t k = random() % keyRange;
            const auto key = makeKey(k);
            if ((random() % 10) < (growing ? 7u : 3u)) {
                const intptr_t value = intptr_t(random() % 100000) + 1;
                ASSERT_TRUE(map.Insert(key, reinterpret_cast<typename Map::Value>(value)));
                expected[toStd(key)] = value;
            } else {
                ASSERT_EQ(map.Remove(key), expected.erase(toStd(key)) == 1);
            }
        }
        check();
    }
}

TEST(RobinHoodMap, IntKeysMatchStdUnorderedMap) {
    IntPtrMap map(16);
    CompareWithStd(
        map, [](uint32_t k) { return int32_t(k * 2654435761u >> 1); }, [](int32_t k) { return k; }, 6000, 20000);
}

// A map whose first block lies in its record's allocation keeps that block through growth (it
// frees only the blocks it took since), answers as any map does, and is freed whole with its
// record; the address and leak checkers catch a block freed twice, freed from inside the record's
// allocation, or never freed.
TEST(RobinHoodMap, AMapMadeWithItsFirstBlockFreesOnlyTheBlocksItTookSince) {
    using Map = PropertyMapOf<int>;
    Map* small = Map::NewWithBlock(8);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->EntriesEmbedded());
    EXPECT_EQ(small->Capacity(), 8);
    EXPECT_EQ(reinterpret_cast<const char*>(small->Entries()), reinterpret_cast<const char*>(small) + 64);
    int a = 1;
    for (int32_t k = 0; k < 4; ++k) small->Insert(k, &a);
    small->Clear();
    EXPECT_TRUE(small->EntriesEmbedded());
    EXPECT_EQ(small->Count(), 0);
    Map::DeleteWithBlock(small);

    Map* map = Map::NewWithBlock(8);
    CompareWithStd(
        *map, [](uint32_t k) { return int32_t(k * 2654435761u >> 1); }, [](int32_t k) { return k; }, 3000, 8000);
    EXPECT_FALSE(map->EntriesEmbedded());
    ASSERT_TRUE(map->Rebuild(8));  // back to a small block of its own after the removals
    map->Clear();
    ASSERT_TRUE(map->Rebuild(8));
    EXPECT_EQ(map->Capacity(), 8);
    EXPECT_FALSE(map->EntriesEmbedded());
    Map::DeleteWithBlock(map);

    // A map of the same kind on the stack owns every block it takes.
    Map local(8);
    EXPECT_FALSE(local.EntriesEmbedded());
}

TEST(RobinHoodMap, TextKeysMatchStdUnorderedMap) {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("name_" + std::to_string(i * 7919));
    StringHashMap map(8);
    CompareWithStd(
        map, [&](uint32_t k) { return names[k].c_str(); }, [](const char* k) { return std::string(k); }, 3000, 10000);
}

TEST(RobinHoodMap, ObjectAndEventKeysMatchStdUnorderedMap) {
    std::vector<char> objects(4000 * 96);
    ObjectPtrMap objectMap(8);
    CompareWithStd(
        objectMap, [&](uint32_t k) { return static_cast<void*>(&objects[k * 96]); }, [](void* k) { return k; }, 4000,
        12000);
    EventMap eventMap(8);
    CompareWithStd(
        eventMap, [](uint32_t k) { return (uint64_t(k % 15) << 32) | (k / 15); }, [](uint64_t k) { return k; }, 4000,
        12000);
}

TEST(RobinHoodMap, GrowsOnTheInsertThatWouldMakeTheEleventhEntry) {
    IntPtrMap map(16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    for (int32_t k = 0; k < 10; ++k) map.Insert(k, nullptr);
    EXPECT_EQ(map.Capacity(), 16);
    map.Insert(10, nullptr);
    EXPECT_EQ(map.Capacity(), 32);
    EXPECT_EQ(map.GrowThreshold(), 19);
    EXPECT_EQ(map.Count(), 11);
    for (int32_t k = 0; k <= 10; ++k) EXPECT_NE(map.Find(k), nullptr) << k;
}

TEST(RobinHoodMap, ReplacingAKeyReleasesTheOldEntryOnce) {
    g_releases = 0;
    IntPtrMap map(16, CountRelease<int32_t, void*>);
    int a = 0, b = 0;
    map.Insert(5, &a);
    map.Insert(6, &a);
    map.Insert(5, &b);
    EXPECT_EQ(g_releases, 1);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.Get(5), &b);
    EXPECT_TRUE(map.Remove(6));
    EXPECT_FALSE(map.Remove(6));
    EXPECT_EQ(g_releases, 2);
    map.Clear();
    EXPECT_EQ(g_releases, 3);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Capacity(), 16);
}

// Emptying writes only the occupied entries, found by their tags: every entry must still come out
// as a new map's, each key handed over and released once, whether the map is smaller than a group of
// tags (whose copies follow the last entry), small, wrapped round, spans several groups or has had
// removals. The walk over the occupied entries alone sees the same keys and changes nothing.
TEST(RobinHoodMap, EmptyingHandsOverEachEntryOnceAndLeavesTheBlockAsNew) {
    struct Case {
        int32_t capacity;
        int32_t keys;
        int32_t removed;  // every removed-th key is taken out before the emptying (0: none)
    };
    for (const Case c : {Case{1, 1, 0}, Case{2, 2, 0}, Case{4, 3, 0}, Case{8, 3, 0}, Case{8, 4, 2}, Case{16, 9, 0},
                         Case{64, 38, 3}, Case{128, 76, 0}}) {
        g_releases = 0;
        IntPtrMap map(c.capacity, CountRelease<int32_t, void*>);
        std::set<int32_t> expected;
        for (int32_t k = 0; k < c.keys; ++k) {
            map.Insert(k * 7919, reinterpret_cast<void*>(intptr_t(k) + 1));
            expected.insert(k * 7919);
        }
        for (int32_t k = 0; c.removed > 0 && k < c.keys; k += c.removed) {
            ASSERT_TRUE(map.Remove(k * 7919));
            expected.erase(k * 7919);
        }
        const int releasedBefore = g_releases;
        std::multiset<int32_t> walked;
        map.ForEachOccupied([&](const IntPtrMap::Entry& entry) { walked.insert(entry.key); });
        EXPECT_EQ(walked, std::multiset<int32_t>(expected.begin(), expected.end())) << c.capacity;
        EXPECT_EQ(map.Count(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(g_releases, releasedBefore);
        std::multiset<int32_t> handed;
        map.ClearEach([&](IntPtrMap::Entry& entry) { handed.insert(entry.key); });
        EXPECT_EQ(handed, std::multiset<int32_t>(expected.begin(), expected.end())) << c.capacity;
        EXPECT_EQ(g_releases - releasedBefore, static_cast<int>(expected.size()));
        ASSERT_EQ(map.Capacity(), c.capacity);
        EXPECT_EQ(map.Count(), 0);
        for (int32_t i = 0; i < map.Capacity(); ++i) {
            const IntPtrMap::Entry& entry = map.Entries()[i];
            EXPECT_TRUE(entry.hash == 0 && entry.key == 0 && entry.value == nullptr) << c.capacity << " entry " << i;
        }
        for (int32_t k = 0; k < c.keys; ++k) EXPECT_EQ(map.Find(k * 7919), nullptr);
        map.Insert(7919, &g_releases);
        EXPECT_EQ(map.Get(7919), &g_releases);
        EXPECT_EQ(map.Count(), 1);
    }
}

TEST(RobinHoodMap, RemovingFromAProbeChainKeepsTheRestFindable) {
    // Keys that share one home slot in a 32-entry map, plus neighbours of that slot.
    IntPtrMap map(32);
    std::vector<int32_t> chain;
    const int32_t home = IntPtrMap::StoredHash(0) & 31;
    for (int32_t k = 0; chain.size() < 6; ++k) {
        if ((IntPtrMap::StoredHash(k) & 31) == home) chain.push_back(k);
    }
    std::vector<int32_t> neighbours;
    for (int32_t k = 1000; neighbours.size() < 4; ++k) {
        if ((IntPtrMap::StoredHash(k) & 31) == ((home + 2) & 31)) neighbours.push_back(k);
    }
    for (int32_t k : chain) map.Insert(k, reinterpret_cast<void*>(intptr_t(k) + 1));
    for (int32_t k : neighbours) map.Insert(k, reinterpret_cast<void*>(intptr_t(k) + 1));
    EXPECT_GE(map.MaxProbeDistance(), 5);

    for (size_t removed : {size_t(2), size_t(0), size_t(5)}) {
        ASSERT_TRUE(map.Remove(chain[removed]));
        EXPECT_EQ(map.Find(chain[removed]), nullptr);
    }
    for (size_t i : {size_t(1), size_t(3), size_t(4)}) {
        ASSERT_NE(map.Find(chain[i]), nullptr) << i;
        EXPECT_EQ(map.Get(chain[i]), reinterpret_cast<void*>(intptr_t(chain[i]) + 1));
    }
    for (int32_t k : neighbours) EXPECT_NE(map.Find(k), nullptr) << k;
    EXPECT_EQ(map.Count(), 7);
}

TEST(RobinHoodMap, RunsThatWrapPastTheLastEntryStayFindable) {
    // Keys whose home is the last entry fill the end of the array and wrap to its start; a run
    // longer than 16 entries spans more than one group of tags.
    for (const auto& [capacity, runLength] : {std::pair{8, 5}, std::pair{16, 9}, std::pair{64, 20}}) {
        IntPtrMap map(capacity);
        std::vector<int32_t> run;
        std::vector<int32_t> absent;
        for (int32_t k = 0; run.size() < size_t(runLength) || absent.size() < 4; ++k) {
            if ((IntPtrMap::StoredHash(k) & (capacity - 1)) != capacity - 1) continue;
            (run.size() < size_t(runLength) ? run : absent).push_back(k);
        }
        for (int32_t k : run) map.Insert(k, reinterpret_cast<void*>(intptr_t(k) + 1));
        ASSERT_EQ(map.Capacity(), capacity);
        EXPECT_EQ(map.MaxProbeDistance(), runLength - 1);
        for (int32_t k : run) EXPECT_EQ(map.Get(k), reinterpret_cast<void*>(intptr_t(k) + 1)) << capacity << " " << k;
        for (int32_t k : absent) EXPECT_EQ(map.Find(k), nullptr) << capacity << " " << k;
        // Removing the entry in the last place shifts the wrapped ones back across the end.
        ASSERT_TRUE(map.Remove(run.front()));
        for (size_t i = 1; i < run.size(); ++i) EXPECT_NE(map.Find(run[i]), nullptr) << capacity << " " << i;
        EXPECT_EQ(map.Find(run.front()), nullptr);
        EXPECT_EQ(map.MaxProbeDistance(), runLength - 2);
    }
}

// 0x9E3779B1^-1 modulo 2^32, by Newton's iteration.
uint32_t InverseOfGolden() {
    const uint32_t a = 0x9E3779B1u;
    uint32_t x = a;
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}

TEST(RobinHoodMap, KeysWhoseHashIsZeroAreKept) {
    // Hash_IntKey(key) = 1 + key * 0x9E3779B1; the top-bit-cleared hash is 0 for this key.
    const auto zeroKey = int32_t((0u - InverseOfGolden()) & 0x7FFFFFFFu);
    ASSERT_EQ(Hash_IntKey(zeroKey) & 0x7FFFFFFFu, 0u);
    ASSERT_EQ(Hash_IntKey(0) & 0x7FFFFFFFu, 1u);  // the same stored hash as the zero key

    PropertyMapOf<int> map(8);
    int a = 1, b = 2;
    map.Insert(zeroKey, &a);
    map.Insert(0, &b);
    ASSERT_NE(map.Find(zeroKey), nullptr);
    EXPECT_EQ(map.Find(zeroKey)->value, &a);
    EXPECT_EQ(map.Find(0)->value, &b);
    for (int32_t k = 1; k < 40; ++k) map.Insert(k, &b);  // through growth
    EXPECT_EQ(map.Get(zeroKey), &a);
    EXPECT_TRUE(map.Remove(zeroKey));
    EXPECT_EQ(map.Find(zeroKey), nullptr);
    EXPECT_EQ(map.Get(0), &b);

    // The same for a 64-bit key: key * C has 0x7FFFFFFF in its high word.
    uint64_t inverse = 0x9E3779B97F4A7C55ull;
    for (int i = 0; i < 6; ++i) inverse *= 2 - 0x9E3779B97F4A7C55ull * inverse;
    const uint64_t eventKey = (uint64_t(0x7FFFFFFF) << 32) * inverse;
    ASSERT_EQ(Hash_Fibonacci64(eventKey) & 0x7FFFFFFFu, 0u);
    EventMap events(8);
    events.Insert(eventKey, &a);
    EXPECT_EQ(events.Get(eventKey), &a);
}

// Fills a map to the most entries it holds before growing and checks the probe distances.
template <typename Map, typename MakeKey>
void CheckProbeLengths(MakeKey makeKey, int32_t capacity) {
    Map map(capacity);
    const int32_t fill = map.GrowThreshold() + 1;
    for (int32_t i = 0; i < fill; ++i) map.Insert(makeKey(i), nullptr);
    ASSERT_EQ(map.Capacity(), capacity);
    ASSERT_EQ(map.Count(), fill);
    int64_t total = 0;
    for (int32_t i = 0; i < capacity; ++i) {
        if (map.Entries()[i].hash > 0) total += map.ProbeDistance(i);
    }
    EXPECT_LE(map.MaxProbeDistance(), 24);
    EXPECT_LE(double(total) / fill, 1.0);
}

TEST(RobinHoodMap, ProbeLengthsStayShortAtTheLoadLimit) {
    std::mt19937 random(99);
    CheckProbeLengths<IntPtrMap>([&](int32_t) { return int32_t(random() >> 1); }, 1 << 16);
    CheckProbeLengths<IntPtrMap>([](int32_t i) { return 100000 + i; }, 1 << 16);
    CheckProbeLengths<EventMap>([](int32_t i) { return (uint64_t(i % 13) << 32) | uint64_t(i / 13); }, 1 << 14);
    std::vector<std::string> names;
    for (int i = 0; i < (1 << 14); ++i) names.push_back("variable" + std::to_string(i));
    CheckProbeLengths<StringHashMap>([&](int32_t i) { return names[i].c_str(); }, 1 << 14);
}

TEST(RobinHoodMap, NameIdMapOwnsKeyCopiesThroughItsReleaseCallback) {
    NameIdMap names(8, [](const char** key, NameIdMap::Entry*) { QP_FREE(const_cast<char*>(*key)); });
    auto copy = [](const char* text) {
        auto* block = static_cast<char*>(QP_ALLOC(std::strlen(text) + 1, false));
        std::strcpy(block, text);
        return block;
    };
    names.Insert(copy("x"), 1);
    names.Insert(copy("speed"), 2);
    names.Insert(copy("x"), 3);  // replaces; the older copy of "x" is freed
    EXPECT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Get("x", -1), 3);
    EXPECT_EQ(names.Get("speed", -1), 2);
    EXPECT_EQ(names.Get("missing", -1), -1);
    EXPECT_TRUE(names.Remove("speed"));
    // The remaining key copy is freed with the map; the leak checker catches a miss.
}

TEST(RobinHoodMap, RebuildShrinksAndKeepsEntries) {
    ObjectPtrMap map(16);
    std::vector<int> objects(500);
    for (int& object : objects) map.Insert(&object, &object);
    EXPECT_EQ(map.Capacity(), 1024);
    for (size_t i = 10; i < objects.size(); ++i) map.Remove(&objects[i]);
    ASSERT_TRUE(map.Rebuild(16));
    EXPECT_EQ(map.Capacity(), 32);  // 16 cannot hold 10 entries below its threshold
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(map.Get(&objects[i]), &objects[i]);

    ObjectPtrMap moved(std::move(map));
    EXPECT_EQ(moved.Count(), 10);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find(&objects[0]), nullptr);
}

TEST(RobinHoodMap, EntryLayouts) {
    EXPECT_EQ(sizeof(PropertyMap::Entry), 16u);
    EXPECT_EQ(sizeof(IntPtrMap::Entry), 16u);
    EXPECT_EQ(sizeof(ObjectPtrMap::Entry), 24u);
    EXPECT_EQ(sizeof(NameIdMap::Entry), 24u);
    EXPECT_EQ(sizeof(StringHashMap::Entry), 24u);
    EXPECT_EQ(Hash_String(""), 0u);
    EXPECT_EQ(Hash_String("hello"), 0x248BFA47u);  // MurmurHash3 x86_32, seed 0
}

}  // namespace
