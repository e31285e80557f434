// A Guttman R-tree over axis-aligned rectangles with float coordinates, at most 6 and at least 2
// entries per node, quadratic split. The leaves hold a data value (an instance pointer in the
// collision tree); nodes come from pooled blocks with a free list, so steady-state updates allocate
// nothing. Main thread only.
//
// A node keeps its entries' boxes coordinate by coordinate (all left edges, then all top edges, ...),
// so a search tests a node's boxes four at a time and the insertion descent measures them four at a
// time. Every lane does the same single-precision operations on the same operands as one entry at a
// time would, so the choices, and with them the tree's shape and the order searches meet their hits
// in, are the scalar code's.
//
// Every node knows its parent, and a tree may tell each datum which leaf and slot hold it (the
// LeafHook policy, below: every write of a leaf entry into a slot tells its datum). RemoveLocated
// then starts at that leaf and walks up, where Remove descends from the root through every branch
// overlapping the given box (in a crowd of overlapping boxes, many). The
// two leave the same tree: an entry lies in one leaf only, so the descent's path is the leaf's
// chain of parents, and both make the same changes along it in the same order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/memory_manager.h"

struct RTreeRect {
    float minX, minY, maxX, maxY;
};

// Whether two rectangles overlap; touching counts.
inline bool RTreeRect_Overlaps(const RTreeRect& q, const RTreeRect& r) {
    return !(q.minX > r.maxX || r.minX > q.maxX || q.minY > r.maxY || r.minY > q.maxY);
}

// A segment as a start point and a direction, started from the end with the smaller x.
struct RTreeSegment {
    float sx, sy, dx, dy;
};
inline RTreeSegment RTreeSegment_Make(float x1, float y1, float x2, float y2) {
    if (x1 < x2) return {x1, y1, x2 - x1, y2 - y1};
    return {x2, y2, x1 - x2, y1 - y2};
}
// Whether the segment may cross the rectangle: the segment's x span and y span must reach the
// rectangle (right and bottom widened by one), and the segment's heights at the rectangle's left and
// right edges must not both lie above its top or both at or below its bottom + 1.
inline bool RTreeSegment_Crosses(const RTreeSegment& s, const RTreeRect& r) {
    const float ex = s.sx + s.dx, ey = s.sy + s.dy;
    if (s.sx >= r.maxX + 1.0f) return false;
    if (ex < r.minX) return false;
    if ((s.sy < ey ? s.sy : ey) >= r.maxY + 1.0f) return false;
    if (r.minY > (s.sy > ey ? s.sy : ey)) return false;
    const float yl = s.sx < r.minX ? s.sy + (r.minX - s.sx) * s.dy / s.dx : s.sy;
    const float yr = r.maxX < ex ? ey + (r.maxX - ex) * (ey - yl) / (ex - (s.sx > r.minX ? s.sx : r.minX)) : ey;
    if (r.minY > yl && r.minY > yr) return false;
    if (yl >= r.maxY + 1.0f && yr >= r.maxY + 1.0f) return false;
    return true;
}

// The default policy: the data are told nothing, and RemoveLocated finds nothing.
template <typename T>
struct RTreeNoLeafHook {
    // The leaf now holding data (null: none) and its slot there, in the tree numbered serial. Leaves
    // lie on 8-byte boundaries and slots are below 8.
    static void Place(T, void*, uint32_t, int32_t) {}
    // The leaf last placed for data in the tree numbered serial; null when unknown or placed by
    // another tree.
    static void* Leaf(T, uint32_t) { return nullptr; }
    // The slot last placed for data.
    static int32_t Slot(T) { return 0; }
};

// Numbers each tree made in the process, so a leaf kept by a datum is never taken for one of a later
// tree that reuses the memory.
inline uint32_t RTree_NextSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

template <typename T, typename LeafHook = RTreeNoLeafHook<T>>
class RTree {
public:
    static constexpr int kMaxEntries = 6;
    static constexpr int kMinEntries = 2;

    // The box arrays hold two groups of four; the lanes past count are never read as entries.
    static constexpr int kLanes = 8;
    // More levels than any tree can grow (the search's stack): every node but the root holds at least
    // two entries, so a tree of this height would hold 2^62 leaf entries.
    static constexpr int kMaxHeight = 64;

    struct Node;
    // An entry on its way into or out of a node.
    struct Entry {
        RTreeRect rect;
        Node* child;  // internal nodes
        T data;       // leaves
    };
    struct Node {
        float minX[kLanes], minY[kLanes], maxX[kLanes], maxY[kLanes];
        Node* child[kMaxEntries];  // internal nodes
        T data[kMaxEntries];       // leaves
        int32_t count;
        int32_t level;  // 0 leaf, one more per level up, -1 fresh from the pool
        Node* parent;   // null for the root and for nodes off the tree
        Node* nextFree;

        RTreeRect Rect(int i) const { return {minX[i], minY[i], maxX[i], maxY[i]}; }
        void SetRect(int i, const RTreeRect& r) {
            minX[i] = r.minX;
            minY[i] = r.minY;
            maxX[i] = r.maxX;
            maxY[i] = r.maxY;
        }
        Entry At(int i) const { return {Rect(i), child[i], data[i]}; }
    };
    static_assert(alignof(Node) >= 8 && kMaxEntries <= 8, "a hook may keep a slot in a leaf address's low bits");

    explicit RTree(int32_t blockCapacity = 1024)
        : m_serial(RTree_NextSerial()), m_blockCapacity(blockCapacity < 1 ? 1 : blockCapacity) {
        m_root = TakeNode();
        m_root->level = 0;
    }
    ~RTree() {
        for (Node* block : m_blocks) QP_FREE(block);
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    void Insert(const RTreeRect& rect, T data) {
        if (m_exactCovers && !Plain(rect)) m_exactCovers = false;
        Entry entry{rect, nullptr, data};
        InsertAtLevel(entry, 0);
    }

    // Removes the leaf entry holding data found under rect; true when no such entry was found.
    bool Remove(const RTreeRect& rect, T data) { return RemoveEntry(&rect, data); }
    // Removes the leaf entry holding data wherever it is (for entries whose rectangles no longer
    // describe where they lie, such as boxes holding NaN); true when none was found.
    bool RemoveAnywhere(T data) { return RemoveEntry(nullptr, data); }
    // Removes the leaf entry holding data from the leaf the hook names, leaving the tree as Remove
    // would; true when the hook names no leaf of this tree holding it.
    bool RemoveLocated(T data) {
        Node* leaf = static_cast<Node*>(LeafHook::Leaf(data, m_serial));
        if (leaf == nullptr || leaf->level != 0) return true;
        const int index = SlotOf(leaf, data);
        if (index < 0) return true;
        m_reinsert.clear();
        RemoveLeafEntry(leaf, index);
        // The descent's unwinding, bottom up: each node's entry in its parent takes the node's new
        // cover, or goes with the node onto the reinsertion list when the node fell below the minimum.
        for (Node* node = leaf; node->parent != nullptr; node = node->parent) {
            Node* parent = node->parent;
            int at = 0;
            while (parent->child[at] != node) ++at;
            if (node->count >= kMinEntries) {
                const RTreeRect cover = Cover(node);
                // With exact covers, a cover that came out as it was leaves every cover above as it
                // is: the walk on up would write each one's own value again.
                if (m_exactCovers && SameValues(cover, parent->Rect(at))) break;
                parent->SetRect(at, cover);
            } else {
                m_reinsert.push_back(node);
                RemoveAt(parent, at);
            }
        }
        FinishRemoval();
        return false;
    }

    // The rectangle data is filed under, read from the leaf the hook names; false when the hook names
    // no leaf of this tree holding it (the data is not in the tree).
    bool LocatedRect(T data, RTreeRect* rect) const {
        const Node* leaf = static_cast<const Node*>(LeafHook::Leaf(data, m_serial));
        if (leaf == nullptr || leaf->level != 0) return false;
        const int index = SlotOf(leaf, data);
        if (index < 0) return false;
        *rect = leaf->Rect(index);
        return true;
    }

    // Removes, in one walk, every leaf entry whose data doomed(data) answers true for. A node left
    // under the minimum is taken out with its subtree, whose remaining leaf entries are inserted
    // again afterwards; the covers above the removals shrink to their children. Returns the number
    // of entries removed. For many removals at once: one walk instead of a search and a condense each.
    template <typename Pred>
    int32_t RemoveWhere(Pred&& doomed) {
        int32_t removed = 0;
        m_orphans.clear();
        if (!PurgeNode(m_root, doomed, &removed)) return 0;
        if (m_root->count == 0) m_root->level = 0;  // everything went: an empty leaf
        while (m_root->count == 1 && m_root->level > 0) {
            Node* child = m_root->child[0];
            ReturnNode(m_root);
            m_root = child;
            m_root->parent = nullptr;
        }
        for (const Entry& orphan : m_orphans) InsertAtLevel(orphan, 0);
        m_orphans.clear();
        return removed;
    }

    // Visits every leaf entry overlapping rect (touching counts); a false answer stops the search.
    // Returns the number of overlapping entries visited.
    template <typename Fn>
    int32_t Search(const RTreeRect& rect, Fn&& visit) const {
        int32_t found = 0;
        const Query query(rect);
        SearchNode(m_root, query, visit, &found);
        return found;
    }

    // Visits every leaf entry whose rectangle, widened on the right and bottom by grow, the segment
    // crosses (RTreeSegment_Crosses; the test is loose by one unit more, so callers test the shapes
    // themselves); a false answer stops the search. *found counts the crossed entries visited. False
    // when stopped.
    template <typename Fn>
    bool SearchSegment(const RTreeSegment& segment, float grow, int32_t* found, Fn&& visit) const {
        return SearchSegmentNode(m_root, segment, grow, visit, found);
    }
    // The union of the root's entries (a rectangle of NaN-free zeros for an empty tree).
    RTreeRect RootCover() const { return m_root->count > 0 ? Cover(m_root) : RTreeRect{0, 0, 0, 0}; }
    const Node* Root() const { return m_root; }
    int32_t Height() const { return m_root->level + 1; }
    int32_t NodesInUse() const { return m_nodesInUse; }

    // Calls visit(rect, data) for every leaf entry.
    template <typename Fn>
    void ForEachLeaf(Fn&& visit) const {
        ForEachLeafOf(m_root, visit);
    }

    // Checks the structure: levels step down by one, every internal entry's rectangle contains its
    // child's cover (and is it, while no box ever held NaN), and no
    // node but the root holds fewer than the minimum. False on the first fault.
    bool Validate() const { return ValidateNode(m_root, true); }

private:
    static float Area(const RTreeRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }
    static RTreeRect Combine(const RTreeRect& a, const RTreeRect& b) {
        return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
                a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
    }
    static RTreeRect Cover(const Node* node) {
        RTreeRect cover = node->Rect(0);
        for (int i = 1; i < node->count; ++i) cover = Combine(cover, node->Rect(i));
        return cover;
    }

    // A cover is made of its entries' coordinates by comparisons alone. While no box holds NaN, each
    // coordinate of a cover is the least or greatest of its entries' values whichever entry it was
    // taken from, so every entry of an internal node holds its child's Cover (as values: a zero's
    // sign may differ, which no comparison and no choice of the tree sees).
    static bool Plain(const RTreeRect& r) { return r.minX == r.minX && r.minY == r.minY && r.maxX == r.maxX && r.maxY == r.maxY; }
    static bool SameValues(const RTreeRect& a, const RTreeRect& b) {
        return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
    }

    Node* TakeNode() {
        if (m_free == nullptr) {
            auto* block = static_cast<Node*>(QP_ALLOC(sizeof(Node) * size_t(m_blockCapacity), false));
            if (block == nullptr) std::abort();  // the memory manager has reported the failure
            if ((reinterpret_cast<uintptr_t>(block) & 7u) != 0) std::abort();  // hooks keep slots in the low bits
            m_blocks.push_back(block);
            for (int32_t i = m_blockCapacity - 1; i >= 0; --i) {
                // The box lanes are read four at a time, past count too: they always hold numbers.
                for (int lane = 0; lane < kLanes; ++lane) {
                    block[i].minX[lane] = block[i].minY[lane] = block[i].maxX[lane] = block[i].maxY[lane] = 0.0f;
                }
                block[i].nextFree = m_free;
                m_free = &block[i];
            }
        }
        Node* node = m_free;
        m_free = node->nextFree;
        node->count = 0;
        node->level = -1;
        node->parent = nullptr;
        node->nextFree = nullptr;
        ++m_nodesInUse;
        return node;
    }
    // A returned node holds nothing, so a leaf a datum kept from before never answers for it.
    void ReturnNode(Node* node) {
        node->count = 0;
        node->level = -1;
        node->nextFree = m_free;
        m_free = node;
        --m_nodesInUse;
    }

    // A search rectangle, each coordinate in every lane.
    struct Query {
        explicit Query(const RTreeRect& r) : rect(r) {
#if defined(__SSE2__)
            minX = _mm_set1_ps(r.minX);
            minY = _mm_set1_ps(r.minY);
            maxX = _mm_set1_ps(r.maxX);
            maxY = _mm_set1_ps(r.maxY);
#endif
        }
        RTreeRect rect;
#if defined(__SSE2__)
        __m128 minX, minY, maxX, maxY;
#endif
    };

    // Bit i set: entry i of node overlaps the query (RTreeRect_Overlaps, NaN included: a comparison
    // with NaN is false, so it never separates).
    static uint32_t OverlapMask(const Node* node, const Query& q) {
#if defined(__SSE2__)
        uint32_t mask = OverlapGroup(node, 0, q);
        if (node->count > 4) mask |= OverlapGroup(node, 4, q) << 4;
        return mask & ((1u << node->count) - 1u);
#else
        uint32_t mask = 0;
        for (int i = 0; i < node->count; ++i) {
            if (RTreeRect_Overlaps(q.rect, node->Rect(i))) mask |= 1u << i;
        }
        return mask;
#endif
    }
#if defined(__SSE2__)
    static uint32_t OverlapGroup(const Node* node, int at, const Query& q) {
        const __m128 minX = _mm_loadu_ps(node->minX + at), minY = _mm_loadu_ps(node->minY + at);
        const __m128 maxX = _mm_loadu_ps(node->maxX + at), maxY = _mm_loadu_ps(node->maxY + at);
        const __m128 apart = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(q.minX, maxX), _mm_cmpgt_ps(minX, q.maxX)),
                                       _mm_or_ps(_mm_cmpgt_ps(q.minY, maxY), _mm_cmpgt_ps(minY, q.maxY)));
        return uint32_t(~_mm_movemask_ps(apart)) & 0xFu;
    }
#endif

    // For every entry of node: the area and the enlargement that taking rect would cost it, computed
    // as Area(entry) and Area(Combine(rect, entry)) - Area(entry) are.
    static void Measure(const RTreeRect& rect, const Node* node, float* increase, float* area) {
#if defined(__SSE2__)
        const Query q(rect);
        for (int at = 0; at < node->count; at += 4) {
            const __m128 minX = _mm_loadu_ps(node->minX + at), minY = _mm_loadu_ps(node->minY + at);
            const __m128 maxX = _mm_loadu_ps(node->maxX + at), maxY = _mm_loadu_ps(node->maxY + at);
            const __m128 own = _mm_mul_ps(_mm_sub_ps(maxX, minX), _mm_sub_ps(maxY, minY));
            // _mm_min_ps(a, b) is a < b ? a : b and _mm_max_ps(a, b) is a > b ? a : b, as Combine.
            const __m128 joined = _mm_mul_ps(_mm_sub_ps(_mm_max_ps(q.maxX, maxX), _mm_min_ps(q.minX, minX)),
                                             _mm_sub_ps(_mm_max_ps(q.maxY, maxY), _mm_min_ps(q.minY, minY)));
            _mm_storeu_ps(area + at, own);
            _mm_storeu_ps(increase + at, _mm_sub_ps(joined, own));
        }
#else
        for (int i = 0; i < node->count; ++i) {
            area[i] = Area(node->Rect(i));
            increase[i] = Area(Combine(rect, node->Rect(i))) - area[i];
        }
#endif
    }

    // The entry of node needing the least enlargement to take rect; ties to the smaller area, then
    // to the first.
    static int PickEntry(const RTreeRect& rect, const Node* node) {
        float increase[kLanes], area[kLanes];
        Measure(rect, node, increase, area);
        int best = 0;
        float bestIncrease = increase[0], bestArea = area[0];
        for (int i = 1; i < node->count; ++i) {
            if (increase[i] < bestIncrease || (increase[i] == bestIncrease && area[i] < bestArea)) {
                best = i;
                bestIncrease = increase[i];
                bestArea = area[i];
            }
        }
        return best;
    }

    // Writes an entry into node's slot: its child learns its parent, its datum (in a leaf) its leaf.
    void Put(Node* node, int slot, const Entry& entry) {
        node->SetRect(slot, entry.rect);
        node->child[slot] = entry.child;
        node->data[slot] = entry.data;
        if (node->level > 0) {
            entry.child->parent = node;
        } else {
            LeafHook::Place(entry.data, node, m_serial, slot);
        }
    }

    // Adds an entry to node, splitting it into node and *sibling when full; true on a split.
    bool AddEntry(const Entry& entry, Node* node, Node** sibling) {
        if (node->count < kMaxEntries) {
            Put(node, node->count++, entry);
            return false;
        }
        Split(node, entry, sibling);
        return true;
    }

    // Quadratic split of node's entries and one more into node and a new sibling of the same level.
    void Split(Node* node, const Entry& extra, Node** sibling) {
        constexpr int total = kMaxEntries + 1;
        Entry all[total];
        for (int i = 0; i < kMaxEntries; ++i) all[i] = node->At(i);
        all[kMaxEntries] = extra;
        float area[total];
        for (int i = 0; i < total; ++i) area[i] = Area(all[i].rect);

        int seed0 = 0, seed1 = 1;
        float worst = -std::numeric_limits<float>::infinity();
        for (int i = 0; i < total - 1; ++i) {
            for (int j = i + 1; j < total; ++j) {
                const float waste = Area(Combine(all[i].rect, all[j].rect)) - area[i] - area[j];
                if (waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        }
        int group[total];
        for (int& g : group) g = -1;
        RTreeRect cover[2] = {all[seed0].rect, all[seed1].rect};
        float coverArea[2] = {area[seed0], area[seed1]};
        int count[2] = {1, 1};
        group[seed0] = 0;
        group[seed1] = 1;
        // Each unplaced entry's growth of each group's cover; only the group that took the last entry
        // has a new cover, so only its growths are measured again.
        float growth[2][total];
        bool measured[2] = {false, false};
        while (count[0] + count[1] < total && count[0] < total - kMinEntries && count[1] < total - kMinEntries) {
            for (int g = 0; g < 2; ++g) {
                if (measured[g]) continue;
                for (int i = 0; i < total; ++i) {
                    if (group[i] == -1) growth[g][i] = Area(Combine(all[i].rect, cover[g])) - coverArea[g];
                }
                measured[g] = true;
            }
            float biggest = -1.0f;
            int chosen = -1, chosenGroup = 0;
            for (int i = 0; i < total; ++i) {
                if (group[i] != -1) continue;
                const float growth0 = growth[0][i];
                const float growth1 = growth[1][i];
                float diff = growth1 - growth0;
                int preferred = 0;
                if (diff < 0) {
                    diff = -diff;
                    preferred = 1;
                }
                if (chosen == -1 || diff > biggest ||
                    (diff == biggest && count[preferred] < count[chosenGroup])) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = preferred;
                }
            }
            group[chosen] = chosenGroup;
            cover[chosenGroup] = Combine(cover[chosenGroup], all[chosen].rect);
            coverArea[chosenGroup] = Area(cover[chosenGroup]);
            measured[chosenGroup] = false;
            ++count[chosenGroup];
        }
        if (count[0] + count[1] < total) {
            const int rest = count[0] >= total - kMinEntries ? 1 : 0;
            for (int& g : group) {
                if (g == -1) g = rest;
            }
        }
        Node* other = TakeNode();
        other->level = node->level;
        node->count = 0;
        for (int i = 0; i < total; ++i) {
            Node* target = group[i] == 0 ? node : other;
            Put(target, target->count++, all[i]);
        }
        *sibling = other;
    }

    // Inserts entry at the given level: a descent from the root choosing an entry at each level, the
    // entry added to the node reached, then the way back up: while nothing split, each chosen entry's
    // rectangle grows to take the new one; after a split, the chosen entry takes its child's cover
    // and the split's new node is added beside it (which may split in turn). A root that split gets
    // a new root over the two.
    void InsertAtLevel(const Entry& entry, int32_t level) {
        Node* path[kMaxHeight];
        int chosen[kMaxHeight];
        int depth = 0;
        Node* node = m_root;
        while (node->level > level) {
            const int index = PickEntry(entry.rect, node);
            path[depth] = node;
            chosen[depth++] = index;
            node = node->child[index];
        }
        Node* sibling = nullptr;
        bool split = AddEntry(entry, node, &sibling);
        while (depth > 0) {
            Node* parent = path[--depth];
            const int index = chosen[depth];
            if (!split) {
                parent->SetRect(index, Combine(entry.rect, parent->Rect(index)));
                continue;
            }
            parent->SetRect(index, Cover(parent->child[index]));
            const Entry added{Cover(sibling), sibling, T{}};
            split = AddEntry(added, parent, &sibling);
        }
        if (split) {
            Node* root = TakeNode();
            root->level = m_root->level + 1;
            Put(root, 0, Entry{Cover(m_root), m_root, T{}});
            Put(root, 1, Entry{Cover(sibling), sibling, T{}});
            root->count = 2;
            m_root = root;
        }
    }

    // Takes entry index out by moving the node's last entry into its place (same node: its child's
    // parent and its datum's leaf stand).
    static void RemoveAt(Node* node, int index) {
        const int last = --node->count;
        node->SetRect(index, node->Rect(last));
        node->child[index] = node->child[last];
        node->data[index] = node->data[last];
    }
    // The same in a leaf: the datum moved into the slot learns its new slot.
    void RemoveLeafAt(Node* leaf, int index) {
        RemoveAt(leaf, index);
        if (index < leaf->count) LeafHook::Place(leaf->data[index], leaf, m_serial, index);
    }
    void RemoveLeafEntry(Node* leaf, int index) {
        LeafHook::Place(leaf->data[index], nullptr, m_serial, 0);
        RemoveLeafAt(leaf, index);
    }
    // The slot of leaf holding data: the one the hook names, else found by a look through the leaf;
    // -1 when the leaf does not hold it.
    static int SlotOf(const Node* leaf, T data) {
        const int32_t slot = LeafHook::Slot(data);
        if (slot >= 0 && slot < leaf->count && leaf->data[slot] == data) return slot;
        for (int i = 0; i < leaf->count; ++i) {
            if (leaf->data[i] == data) return i;
        }
        return -1;
    }

    // True when not found. rect null: every entry is descended.
    bool RemoveFrom(const RTreeRect* rect, T data, Node* node, std::vector<Node*>* reinsert) {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i) {
                if (rect != nullptr && !RTreeRect_Overlaps(*rect, node->Rect(i))) continue;
                Node* child = node->child[i];
                if (RemoveFrom(rect, data, child, reinsert)) continue;
                if (child->count >= kMinEntries) {
                    node->SetRect(i, Cover(child));
                } else {
                    reinsert->push_back(child);
                    RemoveAt(node, i);
                }
                return false;
            }
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (node->data[i] == data) {
                RemoveLeafEntry(node, i);
                return false;
            }
        }
        return true;
    }

    bool RemoveEntry(const RTreeRect* rect, T data) {
        m_reinsert.clear();
        if (RemoveFrom(rect, data, m_root, &m_reinsert)) return true;
        FinishRemoval();
        return false;
    }

    // After an entry left: the reinsertion list's entries go back in at their nodes' levels, and a
    // root left with one child hands the root to it.
    void FinishRemoval() {
        for (Node* node : m_reinsert) {
            for (int i = 0; i < node->count; ++i) InsertAtLevel(node->At(i), node->level);
            ReturnNode(node);
        }
        m_reinsert.clear();
        if (m_root->count == 1 && m_root->level > 0) {
            Node* child = m_root->child[0];
            ReturnNode(m_root);
            m_root = child;
            m_root->parent = nullptr;
        }
    }

    // Drops node's doomed leaf entries beneath it; true when any went. Children left under the
    // minimum leave node, their leaf entries kept in m_orphans and their nodes returned to the pool.
    template <typename Pred>
    bool PurgeNode(Node* node, Pred& doomed, int32_t* removed) {
        bool changed = false;
        if (node->level == 0) {
            for (int i = 0; i < node->count;) {
                if (doomed(node->data[i])) {
                    RemoveLeafAt(node, i);
                    ++*removed;
                    changed = true;
                } else {
                    ++i;
                }
            }
            return changed;
        }
        for (int i = 0; i < node->count;) {
            Node* child = node->child[i];
            if (!PurgeNode(child, doomed, removed)) {
                ++i;
                continue;
            }
            changed = true;
            if (child->count >= kMinEntries) {
                node->SetRect(i, Cover(child));
                ++i;
            } else {
                TakeLeavesOf(child);
                RemoveAt(node, i);
            }
        }
        return changed;
    }
    // Moves the subtree's leaf entries to m_orphans and returns its nodes to the pool.
    void TakeLeavesOf(Node* node) {
        for (int i = 0; i < node->count; ++i) {
            if (node->level > 0) {
                TakeLeavesOf(node->child[i]);
            } else {
                m_orphans.push_back(node->At(i));
            }
        }
        ReturnNode(node);
    }

    // Entries are met in slot order, children before the next entry: a depth-first walk with a stack
    // of the nodes still being walked, each with the overlapping entries it has left to visit.
    template <typename Fn>
    static bool SearchNode(const Node* root, const Query& query, Fn& visit, int32_t* found) {
        const Node* nodes[kMaxHeight];
        uint32_t left[kMaxHeight];
        int top = 0;
        nodes[0] = root;
        left[0] = OverlapMask(root, query);
        for (;;) {
            const Node* node = nodes[top];
            uint32_t mask = left[top];
            if (node->level == 0) {
                for (; mask != 0; mask &= mask - 1) {
                    ++*found;
                    if (!visit(node->data[__builtin_ctz(mask)])) return false;
                }
                if (top == 0) return true;
                --top;
                continue;
            }
            if (mask == 0) {
                if (top == 0) return true;
                --top;
                continue;
            }
            const Node* child = node->child[__builtin_ctz(mask)];
            left[top] = mask & (mask - 1);
            ++top;
            nodes[top] = child;
            left[top] = OverlapMask(child, query);
        }
    }

    template <typename Fn>
    static bool SearchSegmentNode(const Node* node, const RTreeSegment& segment, float grow, Fn& visit,
                                  int32_t* found) {
        for (int i = 0; i < node->count; ++i) {
            RTreeRect rect = node->Rect(i);
            rect.maxX += grow;
            rect.maxY += grow;
            if (!RTreeSegment_Crosses(segment, rect)) continue;
            if (node->level > 0) {
                if (!SearchSegmentNode(node->child[i], segment, grow, visit, found)) return false;
            } else {
                ++*found;
                if (!visit(node->data[i])) return false;
            }
        }
        return true;
    }

    template <typename Fn>
    static void ForEachLeafOf(const Node* node, Fn& visit) {
        for (int i = 0; i < node->count; ++i) {
            if (node->level > 0) {
                ForEachLeafOf(node->child[i], visit);
            } else {
                visit(node->Rect(i), node->data[i]);
            }
        }
    }

    static bool Contains(const RTreeRect& outer, const RTreeRect& inner) {
        return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
               outer.maxY >= inner.maxY;
    }
    bool ValidateNode(const Node* node, bool isRoot) const {
        if (node->count > kMaxEntries || node->level < 0) return false;
        if (!isRoot && node->count < kMinEntries) return false;
        if (node->level == 0) return true;
        for (int i = 0; i < node->count; ++i) {
            const Node* child = node->child[i];
            if (child == nullptr || child->level != node->level - 1 || child->count == 0) return false;
            if (child->parent != node) return false;
            if (!Contains(node->Rect(i), Cover(child))) return false;
            if (m_exactCovers && !SameValues(node->Rect(i), Cover(child))) return false;
            if (!ValidateNode(child, false)) return false;
        }
        return true;
    }

    uint32_t m_serial;
    Node* m_root = nullptr;
    Node* m_free = nullptr;
    std::vector<Node*> m_blocks;
    std::vector<Node*> m_reinsert;
    std::vector<Entry> m_orphans;
    int32_t m_blockCapacity;
    int32_t m_nodesInUse = 0;
    bool m_exactCovers = true;  // no box ever inserted held NaN
};
