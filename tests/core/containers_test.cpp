#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/c_array.h"
#include "core/base/chain_hash.h"
#include "core/base/intrusive_list.h"
#include "core/base/memory_manager.h"
#include "core/base/text_builder.h"

namespace {

struct Counted {
    static int live;
    Counted() { ++live; }
    virtual ~Counted() { --live; }
};
int Counted::live = 0;

struct Derived : Counted {
    ~Derived() override { ++destroyedDerived; }
    static int destroyedDerived;
};
int Derived::destroyedDerived = 0;

TEST(cArray, ResizeAndRemoveAt) {
    int a = 1, b = 2;
    cArray<int> array;
    array.Resize(3);
    ASSERT_EQ(array.Length(), 3);
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(array.Get(i), nullptr);
    array.Set(0, &a);
    array.Set(2, &b);

    int** before = array.items;
    array.Resize(3);  // the same length: nothing happens
    EXPECT_EQ(array.items, before);
    EXPECT_EQ(array.Get(2), &b);

    EXPECT_FALSE(array.RemoveAt(3));
    EXPECT_FALSE(array.RemoveAt(-1));
    EXPECT_TRUE(array.RemoveAt(2));
    EXPECT_EQ(array.Get(2), nullptr);

    array.Resize(5);  // new entries are null, old ones kept
    EXPECT_EQ(array.Get(0), &a);
    EXPECT_EQ(array.Get(4), nullptr);

    array.Resize(0);
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.Length(), 0);
    EXPECT_FALSE(array.RemoveAt(0));
}

TEST(cArray, OwningArraysReleaseTheirElements) {
    Counted::live = 0;
    Derived::destroyedDerived = 0;
    {
        cOwningArrayDelete<Counted> owning;
        owning.SetLength(4);
        owning.Set(0, new Counted);
        owning.Set(1, new Derived);
        owning.Set(3, new Counted);
        EXPECT_EQ(Counted::live, 3);
        EXPECT_TRUE(owning.RemoveAt(1));  // through the virtual destructor
        EXPECT_EQ(Derived::destroyedDerived, 1);
        owning.SetLength(1);  // deletes the element at 3
        EXPECT_EQ(Counted::live, 1);
        cArray<Counted>* base = &owning;
        EXPECT_TRUE(base->RemoveAt(0));  // the override runs through the base
        EXPECT_EQ(Counted::live, 0);
        owning.SetLength(2);
        owning.Set(1, new Counted);
    }
    EXPECT_EQ(Counted::live, 0);  // the destructor released the rest

    cOwningArrayFree<char> texts;
    texts.Resize(2);
    texts.Set(0, static_cast<char*>(QP_ALLOC(10, true)));
    texts.Set(1, static_cast<char*>(QP_ALLOC(2000, true)));
    EXPECT_TRUE(texts.RemoveAt(0));
    // The other block is freed with the array; the leak checker reports a miss.
}

TEST(cArray, MemoryArrayOwnsItsBlocks) {
    cARRAY_MEMORY<char*> array;
    ASSERT_TRUE(array.SetLength(3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(array.items[i], nullptr);
    array.items[0] = static_cast<char*>(QP_ALLOC(16, false));
    array.items[1] = static_cast<char*>(QP_ALLOC(4000, false));
    array.items[2] = static_cast<char*>(QP_ALLOC(100, false));
    ASSERT_TRUE(array.SetLength(2));  // frees the dropped block
    EXPECT_EQ(array.length, 2);
    ASSERT_TRUE(array.SetLength(4));
    EXPECT_EQ(array.items[3], nullptr);
    EXPECT_NE(array.items[1], nullptr);
    ASSERT_TRUE(array.SetLength(0));  // frees every block and the item block
    EXPECT_EQ(array.items, nullptr);

    auto* heap = new cARRAY_MEMORY<char*>;
    heap->SetLength(1);
    heap->items[0] = static_cast<char*>(QP_ALLOC(64, false));
    heap->Destroy(1);  // frees elements, block and the array object
}

TEST(cArray, StructureGrowableAndListArrays) {
    struct Pair {
        int a, b;
    };
    cARRAY_STRUCTURE<Pair> pairs;
    pairs.SetLength(2);
    pairs.items[1] = {3, 4};
    pairs.SetLength(5);
    EXPECT_EQ(pairs.items[1].b, 4);
    EXPECT_EQ(pairs.items[4].a, 0);

    int values[20];
    cGrowableArray<int> growable;
    EXPECT_EQ(growable.capacity, 8);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(growable.Add(&values[i]), i);
    EXPECT_EQ(growable.capacity, 16);
    growable.items[3] = nullptr;
    EXPECT_EQ(growable.Add(&values[10]), 3);  // the first empty entry is reused
    EXPECT_EQ(growable.count, 9);

    cList<int> list;
    EXPECT_EQ(list.capacity, 32);
    for (int i = 0; i < 33; ++i) list.Add(&values[i % 20]);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list.count, 33);
    EXPECT_EQ(list.items[32], &values[12]);
}

struct GatherTag;
struct OtherTag;
struct Member : IntrusiveLink<GatherTag> {
    int id = 0;
};

std::vector<int> Ids(IntrusiveList<GatherTag>& list) {
    std::vector<int> ids;
    for (auto* at = list.First(); at != list.End(); at = at->next) ids.push_back(static_cast<Member*>(at)->id);
    return ids;
}

TEST(IntrusiveList, MoveToTail) {
    IntrusiveList<GatherTag> list;
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.First(), list.End());
    EXPECT_EQ(list.Last(), list.End());

    Member a, b, c;
    a.id = 1;
    b.id = 2;
    c.id = 3;
    EXPECT_EQ(a.next, &a);
    EXPECT_FALSE(list.MoveToTail(&a));
    EXPECT_FALSE(list.MoveToTail(&b));
    EXPECT_FALSE(list.MoveToTail(&c));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(list.MoveToTail(&a));  // already there: moves to the end
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 3, 1}));
    EXPECT_TRUE(list.MoveToTail(&a));  // already last
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(list.Last(), &a);
    EXPECT_EQ(a.next, list.End());

    // A member of another list is taken off that list first.
    IntrusiveList<GatherTag> other;
    EXPECT_FALSE(other.MoveToTail(&b));
    EXPECT_EQ(Ids(list), (std::vector<int>{3, 1}));
    EXPECT_EQ(other.Count(), 1u);

    {
        Member temporary;
        temporary.id = 9;
        list.MoveToTail(&temporary);
        EXPECT_EQ(list.Count(), 3u);
    }  // a destroyed member leaves its list
    EXPECT_EQ(Ids(list), (std::vector<int>{3, 1}));

    EXPECT_TRUE(list.Remove(&c));
    EXPECT_FALSE(list.Remove(&c));
    EXPECT_FALSE(c.Linked());
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(a.owner, nullptr);
}

TEST(ChainHash, BucketsDuplicatesAndDeletion) {
    ChainHash<int> table(100);
    EXPECT_EQ(table.BucketCount(), 128);
    int first = 1, second = 2, other = 3;
    ChainHash_Insert(table, 7, &first);
    ChainHash_Insert(table, 7 + 128, &other);  // same bucket
    ChainHash_Insert(table, 7, &second);       // duplicate key: both kept
    ChainHash_Insert(table, -5, &other);
    EXPECT_EQ(table.Count(), 4);
    EXPECT_EQ(table.Find(7), &first);  // the older node
    EXPECT_EQ(table.Find(-5), &other);
    EXPECT_EQ(table.Find(8), nullptr);

    EXPECT_TRUE(table.Delete(7));
    EXPECT_EQ(table.Find(7), &second);
    EXPECT_EQ(table.Find(7 + 128), &other);
    EXPECT_TRUE(table.Delete(7));
    EXPECT_FALSE(table.Delete(7));
    EXPECT_EQ(table.Find(7 + 128), &other);

    int visited = 0;
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) ++visited;
    EXPECT_EQ(visited, table.Count());
    EXPECT_EQ(sizeof(ChainHash<int>::Node), 32u);

    Counted::live = 0;
    {
        ChainHash<Counted, true> owning(16);
        owning.Insert(1, new Counted);
        owning.Insert(17, new Counted);
        owning.Delete(1);
        EXPECT_EQ(Counted::live, 1);
    }
    EXPECT_EQ(Counted::live, 0);
}

// A growing table doubles its buckets as nodes reach twice their number, and every key, negative
// ones and duplicates among them, finds what it found before (the oldest of equal keys first);
// a fixed table keeps its buckets.
TEST(ChainHash, AGrowingTableKeepsItsFindsAndTheOldestDuplicateFirst) {
    ChainHash<int> fixed(4), growing(4, true);
    std::vector<int> values(3000);
    for (int i = 0; i < 1000; ++i) {
        for (ChainHash<int>* t : {&fixed, &growing}) {
            t->Insert(i * 7 - 500, &values[size_t(i)]);
            if (i % 10 == 0) t->Insert(i * 7 - 500, &values[size_t(1000 + i)]);  // a younger duplicate
        }
    }
    EXPECT_EQ(fixed.BucketCount(), 4);
    EXPECT_EQ(growing.BucketCount(), 1024);  // 1,100 nodes: doubled at 8, 16, ..., 1,024
    EXPECT_EQ(growing.Count(), 1100);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(growing.Find(i * 7 - 500), &values[size_t(i)]) << i;
        ASSERT_EQ(fixed.Find(i * 7 - 500), &values[size_t(i)]) << i;
    }
    EXPECT_EQ(growing.Find(7001), nullptr);
    for (int i = 0; i < 1000; i += 10) {
        ASSERT_TRUE(growing.Delete(i * 7 - 500));
        ASSERT_EQ(growing.Find(i * 7 - 500), &values[size_t(1000 + i)]) << i;
    }
    int visited = 0;
    for (auto* node = growing.First(); node != nullptr; node = growing.Next(node)) ++visited;
    EXPECT_EQ(visited, growing.Count());
}

// A table keeping spare nodes reuses deleted ones for its next inserts, up to its bound, and stays
// the same table as one that frees them: the same finds, duplicates and walk order after a long
// run of mixed inserts and deletes (spares come back with fresh links, so no chain is crossed).
TEST(ChainHash, SpareNodesAreReusedAndLeaveTheTableAsFreedNodesWould) {
    const bool direct = MemoryManager_IsDirect();
    MemoryManager_SetDirect(false);  // the direct allocator keeps no spares
    {
        ChainHash<int> plain(8, true), sparing(8, true);
        sparing.KeepSpareNodes(16);
        std::vector<int> values(64);
        uint32_t random = 12345;
        auto next = [&random] { return (random = random * 1103515245u + 12345u) >> 16; };
        for (int step = 0; step < 4000; ++step) {
            const int32_t key = int32_t(next() % 200) - 100;
            if (next() % 3 != 0) {
                int* value = &values[next() % values.size()];
                plain.Insert(key, value);
                sparing.Insert(key, value);
            } else {
                ASSERT_EQ(plain.Delete(key), sparing.Delete(key)) << step;
            }
            ASSERT_EQ(plain.Count(), sparing.Count()) << step;
            ASSERT_EQ(plain.BucketCount(), sparing.BucketCount()) << step;
        }
        auto walk = [](const ChainHash<int>& table) {
            std::vector<std::pair<int32_t, int*>> seen;
            for (auto* node = table.First(); node != nullptr; node = table.Next(node)) seen.emplace_back(node->key, node->value);
            return seen;
        };
        EXPECT_EQ(walk(plain), walk(sparing));
        for (int32_t key = -100; key < 100; ++key) ASSERT_EQ(plain.Find(key), sparing.Find(key)) << key;

        // A deleted node is the next one inserted; past the bound, nodes are freed.
        ChainHash<int> table(4);
        table.KeepSpareNodes(1);
        table.Insert(1, &values[0]);
        table.Insert(2, &values[1]);
        ChainHash<int>::Node* first = table.FindNode(1);
        table.Delete(1);
        table.Delete(2);
        table.Insert(3, &values[2]);
        EXPECT_EQ(table.FindNode(3), first);
        EXPECT_EQ(table.FindNode(3)->next, nullptr);
        EXPECT_EQ(table.Find(1), nullptr);
        EXPECT_EQ(table.Count(), 1);
    }
    MemoryManager_SetDirect(direct);
}

TEST(TextBuilder, GrowthAndFormatting) {
    for (bool systemHeap : {false, true}) {
        TextBuilder builder;
        builder.systemHeap = systemHeap;
        EXPECT_STREQ(TextBuilder_Text(&builder), "");
        ASSERT_TRUE(TextBuilder_Append(&builder, "abcd"));
        EXPECT_EQ(builder.capacity, 7);  // 3/2 of the 5 bytes needed
        ASSERT_TRUE(TextBuilder_Append(&builder, "ef"));
        EXPECT_EQ(builder.capacity, 10);  // 3/2 of 7
        ASSERT_TRUE(TextBuilder_AppendFormat(&builder, "[%d:%s]", 42, "x"));
        EXPECT_STREQ(TextBuilder_Text(&builder), "abcdef[42:x]");
        EXPECT_EQ(builder.used, 12);
        std::string big(5000, 'z');
        ASSERT_TRUE(TextBuilder_AppendFormat(&builder, "%s", big.c_str()));  // cut at the 4096-byte buffer
        EXPECT_EQ(builder.used, 12 + 4095);
        TextBuilder_Free(&builder);
        EXPECT_EQ(builder.text, nullptr);
        EXPECT_EQ(builder.used, 0);
    }
}

}  // namespace
