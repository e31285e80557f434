#include "objects/rtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Tree = RTree<intptr_t>;

RTreeRect Box(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }

std::set<intptr_t> Found(const Tree& tree, const RTreeRect& query) {
    std::set<intptr_t> out;
    tree.Search(query, [&](intptr_t data) {
        out.insert(data);
        return true;
    });
    return out;
}

TEST(RTree, RandomInsertsMovesAndRemovalsMatchABruteForceScan) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> position(0.0f, 1000.0f), size(0.0f, 40.0f);
    Tree tree(16);  // small blocks, so the pool grows and reuses nodes
    std::map<intptr_t, RTreeRect> truth;
    intptr_t next = 1;
    for (int step = 0; step < 4000; ++step) {
        const int action = int(random() % 3);
        if (action == 0 || truth.size() < 20) {
            const RTreeRect r = Box(position(random), position(random), size(random), size(random));
            tree.Insert(r, next);
            truth[next++] = r;
        } else {
            auto it = truth.begin();
            std::advance(it, random() % truth.size());
            ASSERT_FALSE(tree.Remove(it->second, it->first)) << "entry " << it->first << " not found";
            if (action == 1) {
                it->second = Box(position(random), position(random), size(random), size(random));
                tree.Insert(it->second, it->first);
            } else {
                truth.erase(it);
            }
        }
        if (step % 97 != 0) continue;
        ASSERT_TRUE(tree.Validate()) << "step " << step;
        for (int q = 0; q < 8; ++q) {
            const RTreeRect query = Box(position(random), position(random), 150.0f, 150.0f);
            std::set<intptr_t> expected;
            for (const auto& [data, r] : truth) {
                if (RTreeRect_Overlaps(query, r)) expected.insert(data);
            }
            ASSERT_EQ(Found(tree, query), expected) << "step " << step;
        }
    }
    int32_t leaves = 0;
    tree.ForEachLeaf([&](const RTreeRect&, intptr_t) { ++leaves; });
    EXPECT_EQ(size_t(leaves), truth.size());
}

// Data that keep the leaf and slot holding them, as the collision tree's instances do.
struct Located {
    intptr_t id;
    void* leaf = nullptr;
    uint32_t serial = 0;
    int32_t slot = 0;
};
struct LocatedHook {
    static void Place(Located* data, void* leaf, uint32_t serial, int32_t slot) {
        data->leaf = leaf;
        data->serial = serial;
        data->slot = slot;
    }
    static void* Leaf(const Located* data, uint32_t serial) { return data->serial == serial ? data->leaf : nullptr; }
    static int32_t Slot(const Located* data) { return data->slot; }
};
using LocatedTree = RTree<Located*, LocatedHook>;

// Whether every leaf entry's datum names the leaf and the slot that hold it.
bool SlotsKept(const LocatedTree::Node* node) {
    for (int i = 0; i < node->count; ++i) {
        if (node->level > 0) {
            if (!SlotsKept(node->child[i])) return false;
        } else if (node->data[i]->leaf != node || node->data[i]->slot != i) {
            return false;
        }
    }
    return true;
}

// The tree's leaves in search order: entries and their boxes.
template <typename AnyTree, typename Id>
std::vector<std::pair<intptr_t, std::array<float, 4>>> Leaves(const AnyTree& tree, Id&& id) {
    std::vector<std::pair<intptr_t, std::array<float, 4>>> out;
    tree.ForEachLeaf([&](const RTreeRect& r, auto data) { out.push_back({id(data), {r.minX, r.minY, r.maxX, r.maxY}}); });
    return out;
}

// Boxes moved by small steps (most stay inside their leaf's cover) and by jumps, refiled from the
// leaf each keeps: the tree is the one a descent from the root leaves, entry for entry and in the
// same order, and its answers are a brute-force scan's.
TEST(RTree, RefilingFromTheKeptLeafLeavesTheTreeTheDescentLeaves) {
    std::mt19937 random(77);
    std::uniform_real_distribution<float> position(0.0f, 800.0f), size(1.0f, 30.0f), step(-3.0f, 3.0f);
    Tree plain(16);
    LocatedTree located(16);
    std::vector<std::unique_ptr<Located>> data;
    std::map<intptr_t, RTreeRect> truth;
    for (intptr_t id = 0; id < 300; ++id) {
        const RTreeRect r = Box(position(random), position(random), size(random), size(random));
        data.push_back(std::make_unique<Located>(Located{id}));
        plain.Insert(r, id);
        located.Insert(r, data.back().get());
        truth[id] = r;
    }
    for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < 40; ++k) {
            const intptr_t id = intptr_t(random() % data.size());
            RTreeRect& r = truth[id];
            const RTreeRect before = r;
            if (random() % 8 == 0) {
                r = Box(position(random), position(random), size(random), size(random));
            } else {
                const float dx = step(random), dy = step(random);
                r = {r.minX + dx, r.minY + dy, r.maxX + dx, r.maxY + dy};
            }
            ASSERT_FALSE(plain.Remove(before, id));
            ASSERT_FALSE(located.RemoveLocated(data[size_t(id)].get()));
            plain.Insert(r, id);
            located.Insert(r, data[size_t(id)].get());
        }
        // Now and then a purge in one walk takes entries out of the middle of leaves; they come back.
        if (round % 25 == 24) {
            auto doomed = [&](intptr_t id) { return id % 7 == round % 7; };
            ASSERT_EQ(plain.RemoveWhere(doomed), located.RemoveWhere([&](Located* d) { return doomed(d->id); }));
            for (const auto& [id, r] : truth) {
                if (!doomed(id)) continue;
                plain.Insert(r, id);
                located.Insert(r, data[size_t(id)].get());
            }
        }
        ASSERT_TRUE(located.Validate()) << "round " << round;
        ASSERT_TRUE(SlotsKept(located.Root())) << "round " << round;
        ASSERT_EQ(Leaves(located, [](Located* d) { return d->id; }), Leaves(plain, [](intptr_t d) { return d; }))
            << "round " << round;
        ASSERT_EQ(located.NodesInUse(), plain.NodesInUse());
        const RTreeRect query = Box(position(random), position(random), 60.0f, 60.0f);
        std::set<intptr_t> expected, found;
        for (const auto& [id, r] : truth) {
            if (RTreeRect_Overlaps(query, r)) expected.insert(id);
        }
        located.Search(query, [&](Located* d) { return found.insert(d->id), true; });
        ASSERT_EQ(found, expected) << "round " << round;
    }
    // Removed, an entry's leaf is forgotten: removing it again finds nothing.
    ASSERT_FALSE(located.RemoveLocated(data[0].get()));
    EXPECT_TRUE(located.RemoveLocated(data[0].get()));
    // A leaf kept from another tree is not taken for one of this tree.
    LocatedTree other;
    Located stranger{999};
    other.Insert(Box(0, 0, 5, 5), &stranger);
    EXPECT_TRUE(located.RemoveLocated(&stranger));
    EXPECT_FALSE(other.RemoveLocated(&stranger));
}

// The tree's shape is part of its answers: searches meet their hits in leaf order, and the collision
// pass and the first-hit queries hand them on in that order. A fixed run of inserts, refiles (from the
// kept leaf and by descent), removals and purges over boxes on a coarse grid (so that enlargements
// and areas often tie and the tie rules decide), points and wide boxes must leave the leaves, their
// order and boxes, and the node count exactly as the entry-by-entry choices of the tree's first
// version left them, round after round (the digest below is theirs).
uint64_t ShapeDigestOfAFixedRun() {
    uint64_t digest = 1469598103934665603ull;
    auto mix = [&digest](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            digest ^= (v >> (8 * i)) & 0xFF;
            digest *= 1099511628211ull;
        }
    };
    uint32_t state = 12345;
    auto next = [&state]() { state = state * 1664525u + 1013904223u; return state >> 8; };
    auto box = [&next]() {
        const uint32_t kind = next() % 10;
        const float x = float(int(next() % 64) - 8) * 4.0f, y = float(int(next() % 48) - 8) * 4.0f;
        if (kind == 0) return RTreeRect{x, y, x, y};  // a point
        if (kind == 1) return RTreeRect{x, y, x + 200.0f, y + 8.0f};  // wide
        const float w = float(1 + next() % 4) * 4.0f, h = float(1 + next() % 4) * 4.0f;
        return RTreeRect{x, y, x + w, y + h};
    };
    LocatedTree tree(8);
    std::vector<Located> data(400);
    std::vector<RTreeRect> boxes(400);
    std::vector<bool> in(400, false);
    for (int round = 0; round < 300; ++round) {
        for (int k = 0; k < 30; ++k) {
            const size_t i = next() % data.size();
            data[i].id = intptr_t(i);
            const uint32_t op = next() % 8;
            if (!in[i]) {
                boxes[i] = box();
                tree.Insert(boxes[i], &data[i]);
                in[i] = true;
            } else if (op == 0) {
                tree.Remove(boxes[i], &data[i]);
                in[i] = false;
            } else {
                if (op < 5) {
                    tree.RemoveLocated(&data[i]);
                } else {
                    tree.Remove(boxes[i], &data[i]);
                }
                const float dx = float(int(next() % 5) - 2), dy = float(int(next() % 5) - 2);
                boxes[i] = op == 7 ? box() : RTreeRect{boxes[i].minX + dx, boxes[i].minY + dy, boxes[i].maxX + dx, boxes[i].maxY + dy};
                tree.Insert(boxes[i], &data[i]);
            }
        }
        if (round % 50 == 49) {
            tree.RemoveWhere([&](Located* d) { return d->id % 5 == round % 5 ? (in[size_t(d->id)] = false, true) : false; });
        }
        tree.ForEachLeaf([&](const RTreeRect& r, Located* d) {
            uint32_t bits[4];
            std::memcpy(bits, &r, sizeof bits);
            mix(uint64_t(d->id));
            mix((uint64_t(bits[0]) << 32) | bits[1]);
            mix((uint64_t(bits[2]) << 32) | bits[3]);
        });
        mix(uint64_t(tree.NodesInUse()));
    }
    return digest;
}

TEST(RTree, AFixedRunOfMovesLeavesTheShapeItAlwaysLeft) {
    EXPECT_EQ(ShapeDigestOfAFixedRun(), 0xcb345e03e143a4b9ull);
}

TEST(RTree, TheSeventhLeafEntrySplitsIntoGroupsOfAtLeastTwo) {
    Tree tree;
    for (int i = 0; i < 6; ++i) tree.Insert(Box(float(i) * 10, 0, 5, 5), i + 1);
    EXPECT_EQ(tree.Height(), 1);
    tree.Insert(Box(60, 0, 5, 5), 7);
    ASSERT_EQ(tree.Height(), 2);
    const Tree::Node* root = tree.Root();
    ASSERT_EQ(root->count, 2);
    EXPECT_GE(root->child[0]->count, 2);
    EXPECT_GE(root->child[1]->count, 2);
    EXPECT_EQ(root->child[0]->count + root->child[1]->count, 7);
    EXPECT_TRUE(tree.Validate());
}

TEST(RTree, AnUnderfullNodeIsReinsertedAndTheTreeShrinks) {
    Tree tree;
    for (int i = 0; i < 7; ++i) tree.Insert(Box(float(i) * 10, 0, 5, 5), i + 1);
    ASSERT_EQ(tree.Height(), 2);
    const int32_t nodes = tree.NodesInUse();
    // Emptying the smaller group below two entries reinserts its last entry into the other.
    for (int i = 7; i >= 4; --i) EXPECT_FALSE(tree.Remove(Box(float(i - 1) * 10, 0, 5, 5), i));
    EXPECT_TRUE(tree.Validate());
    EXPECT_EQ(tree.Height(), 1);
    EXPECT_LT(tree.NodesInUse(), nodes);
    EXPECT_EQ(Found(tree, Box(-1, -1, 100, 10)), (std::set<intptr_t>{1, 2, 3}));
    // Removing what is not there reports it.
    EXPECT_TRUE(tree.Remove(Box(0, 0, 5, 5), 99));
}

// Removing many entries in one walk leaves a valid tree that answers as a fresh tree of the rest does,
// takes the same inserts and removals afterwards, and frees every node when all go.
TEST(RTree, RemovingManyInOneWalkAnswersAsAFreshTreeOfTheRest) {
    std::mt19937 random(77);
    std::uniform_real_distribution<float> position(0.0f, 1000.0f), size(0.0f, 40.0f);
    struct Case {
        int entries;
        int keepOneIn;  // 0: remove all
    };
    for (const Case c : {Case{6, 2}, Case{40, 3}, Case{1500, 5}, Case{1500, 2}, Case{1500, 50}, Case{300, 0}}) {
        Tree tree(16);
        std::map<intptr_t, RTreeRect> all;
        for (intptr_t i = 1; i <= c.entries; ++i) {
            all[i] = Box(position(random), position(random), size(random), size(random));
            tree.Insert(all[i], i);
        }
        auto kept = [&](intptr_t data) { return c.keepOneIn != 0 && data % c.keepOneIn == 0; };
        Tree fresh;
        int32_t expectedRemoved = 0;
        for (const auto& [data, r] : all) {
            if (kept(data)) {
                fresh.Insert(r, data);
            } else {
                ++expectedRemoved;
            }
        }
        EXPECT_EQ(tree.RemoveWhere([&](intptr_t data) { return !kept(data); }), expectedRemoved) << c.entries;
        ASSERT_TRUE(tree.Validate()) << c.entries << " " << c.keepOneIn;
        for (int q = 0; q < 40; ++q) {
            const RTreeRect query = Box(position(random), position(random), 200.0f, 200.0f);
            ASSERT_EQ(Found(tree, query), Found(fresh, query)) << c.entries << " " << c.keepOneIn;
        }
        if (c.keepOneIn == 0) {
            EXPECT_EQ(tree.NodesInUse(), 1);
            EXPECT_EQ(tree.Height(), 1);
        }
        // Nothing doomed: nothing changes.
        EXPECT_EQ(tree.RemoveWhere([](intptr_t) { return false; }), 0);
        // The tree goes on taking single removals and inserts.
        for (const auto& [data, r] : all) {
            if (kept(data) && data % 3 == 0) EXPECT_FALSE(tree.Remove(r, data)) << data;
        }
        tree.Insert(Box(5, 5, 1, 1), -1);
        EXPECT_TRUE(tree.Validate());
        EXPECT_EQ(Found(tree, Box(5, 5, 0, 0)).count(-1), 1u);
    }
}

// A purge in one walk that leaves the root with one child hands the root down to it; the entries
// left are then refiled from the leaves they keep, up to a root that has no parent.
TEST(RTree, RefilingFromTheKeptLeafAfterAPurgeHandedTheRootDown) {
    LocatedTree tree;
    std::vector<std::unique_ptr<Located>> data;
    for (intptr_t id = 0; id < 7; ++id) {
        data.push_back(std::make_unique<Located>(Located{id}));
        tree.Insert(Box(float(id) * 10, 0, 5, 5), data.back().get());
    }
    ASSERT_EQ(tree.Height(), 2);
    std::set<Located*> secondLeaf;
    const LocatedTree::Node* second = tree.Root()->child[1];
    for (int i = 0; i < second->count; ++i) secondLeaf.insert(second->data[i]);
    EXPECT_EQ(tree.RemoveWhere([&](Located* d) { return secondLeaf.count(d) != 0; }), int32_t(secondLeaf.size()));
    ASSERT_EQ(tree.Height(), 1);
    EXPECT_EQ(tree.Root()->parent, nullptr);
    for (const auto& d : data) {
        if (secondLeaf.count(d.get()) != 0) continue;
        ASSERT_FALSE(tree.RemoveLocated(d.get())) << d->id;
        ASSERT_TRUE(tree.Validate()) << d->id;
    }
    EXPECT_EQ(tree.NodesInUse(), 1);
}

TEST(RTree, SearchCountsTouchingEntriesAndStopsWhenAsked) {
    Tree tree;
    for (int i = 0; i < 20; ++i) tree.Insert(Box(float(i) * 10, 0, 10, 10), i);
    // [10, 20] touches 0..10 and 20..30 at its edges.
    EXPECT_EQ(Found(tree, Box(10, 0, 10, 10)), (std::set<intptr_t>{0, 1, 2}));
    int visited = 0;
    tree.Search(Box(0, 0, 500, 10), [&](intptr_t) { return ++visited < 3; });
    EXPECT_EQ(visited, 3);
}

TEST(RTree, AnEntryWhoseBoxHoldsNaNOrInfinityCanStillBeRemoved) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const RTreeRect& odd : {RTreeRect{nan, nan, nan, nan}, RTreeRect{-inf, 0, inf, 5}, RTreeRect{0, nan, 4, 4}}) {
        Tree tree;
        for (int i = 0; i < 30; ++i) tree.Insert(Box(float(i) * 10, 0, 5, 5), i + 1);
        tree.Insert(odd, 999);
        // The box it was filed under no longer finds it (a moved instance); walking by data does.
        if (tree.Remove(Box(5000, 5000, 1, 1), 999) && tree.Remove(tree.RootCover(), 999)) {
            EXPECT_FALSE(tree.RemoveAnywhere(999));
        }
        bool left = false;
        tree.ForEachLeaf([&](const RTreeRect&, intptr_t data) { left = left || data == 999; });
        EXPECT_FALSE(left);
        EXPECT_TRUE(tree.RemoveAnywhere(999));
    }
}

}  // namespace
