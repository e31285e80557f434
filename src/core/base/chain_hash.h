// The chained hash table keyed by a 32-bit integer: a power-of-two bucket array, each bucket a
// doubly linked list of 32-byte nodes {previous, next, key, value} from the memory manager. The key
// is its own hash: the bucket is key AND mask. Duplicate keys are kept; a find returns the oldest.
// A table keeps the bucket count it was made with, unless made growing: then an insert that finds
// twice as many nodes as buckets doubles the buckets first, moving the nodes in order (the oldest of
// equal keys stays first; iteration order follows the new buckets). Owning tables (Owns = true)
// delete the value through its destructor when its node is deleted. A table told to keep spare
// nodes holds up to that many deleted nodes for its next inserts instead of freeing them (a table
// whose entries come and go by the hundred a frame then stops asking the allocator; the spares are
// the nodes just let go, still in cache); the allocator's direct mode keeps none. Not thread-safe;
// an insert into a growing table while walking it with First and Next may lose the walk's place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/memory_manager.h"

template <typename T, bool Owns = false>
class ChainHash {
public:
    struct Node {
        Node* previous;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    // `buckets` is rounded up to a power of two (at least 1).
    explicit ChainHash(int32_t buckets, bool grows = false) : m_grows(grows) {
        int32_t count = 1;
        while (count < buckets && count < (int32_t(1) << 30)) count *= 2;
        m_buckets = static_cast<Bucket*>(QP_ALLOC(sizeof(Bucket) * size_t(count), true));
        m_mask = m_buckets != nullptr ? count - 1 : -1;
    }
    ChainHash(const ChainHash&) = delete;
    ChainHash& operator=(const ChainHash&) = delete;
    ~ChainHash() {
        static_assert(sizeof(Node) == 32 && offsetof(Node, key) == 16 && offsetof(Node, value) == 24,
                      "node: previous, next, key, value");
        static_assert(sizeof(Bucket) == 16, "bucket: first, last");
        static_assert(offsetof(ChainHash, m_mask) == 8 && offsetof(ChainHash, m_count) == 12,
                      "record: buckets, mask, count");
        Clear();
        DropSpares();
        QP_FREE(m_buckets);
    }

    // Keeps up to `most` deleted nodes for reuse (0: none, the default); fewer are freed at once.
    void KeepSpareNodes(int32_t most) {
        m_spareMost = most < 0 ? 0 : most;
        while (m_spareCount > m_spareMost) FreeOneSpare();
    }

    // Appends a node at the tail of the key's bucket; false when out of memory.
    bool Insert(int32_t key, T* value) {
        if (m_buckets == nullptr) return false;
        if (m_grows && m_count >= 2 * (m_mask + 1) && m_mask < (int32_t(1) << 29)) Grow();
        Node* node = m_spares;
        if (node != nullptr) {
            m_spares = node->next;
            --m_spareCount;
        } else {
            node = static_cast<Node*>(QP_ALLOC(sizeof(Node), true));
            if (node == nullptr) return false;
        }
        Bucket& bucket = m_buckets[key & m_mask];
        node->key = key;
        node->value = value;
        node->previous = bucket.last;
        node->next = nullptr;
        if (bucket.last != nullptr) {
            bucket.last->next = node;
        } else {
            bucket.first = node;
        }
        bucket.last = node;
        ++m_count;
        return true;
    }

    Node* FindNode(int32_t key) const {
        if (m_buckets == nullptr) return nullptr;
        for (Node* node = m_buckets[key & m_mask].first; node != nullptr; node = node->next) {
            if (node->key == key) return node;
        }
        return nullptr;
    }
    T* Find(int32_t key) const {
        Node* node = FindNode(key);
        return node != nullptr ? node->value : nullptr;
    }

    // Deletes the oldest node with the key (and its value in an owning table).
    bool Delete(int32_t key) {
        Node* node = FindNode(key);
        if (node == nullptr) return false;
        DeleteNode(node);
        return true;
    }

    void DeleteNode(Node* node) {
        Bucket& bucket = m_buckets[node->key & m_mask];
        if (node->previous != nullptr) {
            node->previous->next = node->next;
        } else {
            bucket.first = node->next;
        }
        if (node->next != nullptr) {
            node->next->previous = node->previous;
        } else {
            bucket.last = node->previous;
        }
        if constexpr (Owns) delete node->value;
        --m_count;
        if (m_spareCount < m_spareMost && !MemoryManager_IsDirect()) {
            node->next = m_spares;
            m_spares = node;
            ++m_spareCount;
            return;
        }
        QP_FREE(node);
    }

    void Clear() {
        for (int32_t b = 0; b <= m_mask; ++b) {
            while (m_buckets[b].first != nullptr) DeleteNode(m_buckets[b].first);
        }
    }

    // Iteration: the first node of the first non-empty bucket, then each node's successor.
    Node* First() const { return FirstFrom(0); }
    Node* Next(const Node* node) const {
        if (node->next != nullptr) return node->next;
        return FirstFrom((node->key & m_mask) + 1);
    }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }

private:
    // Twice the buckets, each node appended to its new bucket in the order of its old one; kept as
    // it is when the new array cannot be had.
    void Grow() {
        const int32_t count = (m_mask + 1) * 2;
        auto* buckets = static_cast<Bucket*>(QP_ALLOC(sizeof(Bucket) * size_t(count), true));
        if (buckets == nullptr) return;
        for (int32_t b = 0; b <= m_mask; ++b) {
            for (Node* node = m_buckets[b].first; node != nullptr;) {
                Node* next = node->next;
                Bucket& to = buckets[node->key & (count - 1)];
                node->previous = to.last;
                node->next = nullptr;
                (to.last != nullptr ? to.last->next : to.first) = node;
                to.last = node;
                node = next;
            }
        }
        QP_FREE(m_buckets);
        m_buckets = buckets;
        m_mask = count - 1;
    }

    void FreeOneSpare() {
        Node* node = m_spares;
        m_spares = node->next;
        --m_spareCount;
        QP_FREE(node);
    }
    void DropSpares() {
        while (m_spares != nullptr) FreeOneSpare();
    }

    Node* FirstFrom(int32_t bucket) const {
        for (int32_t b = bucket; b <= m_mask; ++b) {
            if (m_buckets[b].first != nullptr) return m_buckets[b].first;
        }
        return nullptr;
    }

    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;
    int32_t m_count = 0;
    bool m_grows = false;
    Node* m_spares = nullptr;  // chained through `next`
    int32_t m_spareCount = 0;
    int32_t m_spareMost = 0;
};

template <typename T, bool Owns>
bool ChainHash_Insert(ChainHash<T, Owns>& table, int32_t key, T* value) {
    return table.Insert(key, value);
}
