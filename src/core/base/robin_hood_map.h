// The engine's open-addressing hash map with robin-hood probing, and its instances.
//
// Capacity is a power of two; an entry holds {value, key, stored hash}. The stored hash is the
// key's hash with its top bit cleared; 0 marks an empty entry, so a key whose hash comes out 0 is
// stored with hash 1 instead (keys are always compared as well, so that never confuses two keys).
// Before an insert that finds the count above the grow threshold (0.6 of the capacity) the map
// doubles. Removal shifts the following displaced entries back, so there are no tombstones.
//
// The entry block also holds one tag byte per entry after the entries: 0 for an empty entry, else
// 0x80 and seven bits mixed from the stored hash; the first 16 tags are repeated after the last, so
// that 16 tags from any position read without wrapping. Lookups compare 16 tags at a time, which
// are a sixteenth of the entries' size and stay in cache far longer, and read an entry only when
// its tag matches; a search for an absent key then rarely touches the entries at all.
// Storage comes from the memory manager. Not thread-safe: users lock where needed.
//
// A map whose key traits declare kEmbedsFirstBlock can be made with NewWithBlock: its record and
// its first entry block are one allocation, the block right after the record, so that reading a
// small map costs one line less (the record shares its line with the tags) and making one costs
// one allocation. Such a map never frees that block itself (a grown map frees only the blocks it
// took since); DeleteWithBlock frees the record and the block together. A map of those traits
// tells an embedded block by its address alone, so every such map that lives in the memory
// manager's blocks must be made by NewWithBlock (a map elsewhere, on the stack or inside another
// object, cannot have a separate block right after its record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <emmintrin.h>

#include "core/base/hash_functions.h"
#include "core/base/memory_manager.h"

template <typename K, typename V>
struct RobinHoodEntry {
    V value;
    K key;
    int32_t hash;  // > 0 when occupied
};

// Key traits: Hash (any 32 bits) and Equal.
struct IntKeyTraits {
    using Key = int32_t;
    static uint32_t Hash(int32_t key) { return Hash_IntKey(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};
struct ObjectKeyTraits {
    using Key = void*;
    static uint32_t Hash(const void* key) { return Hash_ObjectAddress(key); }
    static bool Equal(const void* a, const void* b) { return a == b; }
};
struct AddressKeyTraits {
    using Key = const void*;
    static uint32_t Hash(const void* key) { return Hash_AddressShift8(key); }
    static bool Equal(const void* a, const void* b) { return a == b; }
};
struct TextKeyTraits {
    using Key = const char*;
    static uint32_t Hash(const char* key) { return Hash_String(key); }
    static bool Equal(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }
};
struct Int64KeyTraits {
    using Key = uint64_t;
    static uint32_t Hash(uint64_t key) { return Hash_Fibonacci64(key); }
    static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

template <typename Traits, typename V>
class RobinHoodMap {
public:
    using Key = typename Traits::Key;
    using Value = V;
    using Entry = RobinHoodEntry<Key, V>;
    // Called with the address of an entry's key and the entry, when the entry is replaced by an
    // insert of an equal key, removed, cleared or destroyed with the map.
    using ReleaseFn = void (*)(Key* key, Entry* entry);

    static constexpr int32_t kMaxCapacity = int32_t(1) << 30;
    // Whether a map of these traits may hold its first entry block inside its own allocation.
    static constexpr bool kEmbedsFirstBlock = requires { Traits::kEmbedsFirstBlock; };

    RobinHoodMap() = default;
    explicit RobinHoodMap(int32_t capacity, ReleaseFn release = nullptr) : m_release(release) { Init(capacity); }
    ~RobinHoodMap() {
        // The record: capacity, count, mask, grow threshold, entries, release callback.
        static_assert(offsetof(RobinHoodMap, m_count) == 4 && offsetof(RobinHoodMap, m_mask) == 8 &&
                          offsetof(RobinHoodMap, m_threshold) == 12 && offsetof(RobinHoodMap, m_entries) == 16 &&
                          offsetof(RobinHoodMap, m_release) == 24 && sizeof(RobinHoodMap) == 32,
                      "map record layout");
        Destroy();
    }
    RobinHoodMap(const RobinHoodMap&) = delete;
    RobinHoodMap& operator=(const RobinHoodMap&) = delete;
    // An embedded block belongs to its record's allocation: such maps are not moved.
    RobinHoodMap(RobinHoodMap&& other) noexcept
        requires(!kEmbedsFirstBlock)
    {
        Swap(other);
    }
    RobinHoodMap& operator=(RobinHoodMap&& other) noexcept
        requires(!kEmbedsFirstBlock)
    {
        if (this != &other) {
            Destroy();
            Swap(other);
        }
        return *this;
    }

    // Takes a fresh zeroed entry array of `capacity` entries (rounded up to a power of two, at
    // least 1) and forgets the old one without releasing its entries; false when out of memory.
    bool Init(int32_t capacity) {
        const int32_t rounded = RoundedCapacity(capacity);
        auto* block = static_cast<uint8_t*>(QP_ALLOC(BlockBytes(rounded), true));
        if (block == nullptr) return false;
        FreeBlock(m_entries, m_capacity);
        Adopt(block, rounded);
        return true;
    }

    // A new empty map of `capacity` entries (rounded as Init does) whose record and entry block are
    // one zeroed allocation, the block right after the record; null when out of memory. Freed by
    // DeleteWithBlock only. `trailingBytes` more follow the block (at EmbeddedBytes(capacity) from
    // the record) for the owner's use; the map never reads or writes them.
    static RobinHoodMap* NewWithBlock(int32_t capacity, ReleaseFn release = nullptr, size_t trailingBytes = 0)
        requires kEmbedsFirstBlock
    {
        static_assert(sizeof(RobinHoodMap) % 16 == 0, "the embedded tags start 16-byte aligned");
        const int32_t rounded = RoundedCapacity(capacity);
        void* memory = QP_ALLOC(EmbeddedBytes(rounded) + trailingBytes, true);
        if (memory == nullptr) return nullptr;
        auto* map = new (memory) RobinHoodMap();
        map->m_release = release;
        map->Adopt(map->EmbeddedBlock(), rounded);
        return map;
    }
    // Releases the entries and frees a map made by NewWithBlock, with every block it holds.
    static void DeleteWithBlock(RobinHoodMap* map)
        requires kEmbedsFirstBlock
    {
        if (map == nullptr) return;
        map->~RobinHoodMap();
        QP_FREE(map);
    }
    // The bytes of a map made by NewWithBlock(capacity): its record and its first entry block.
    static constexpr size_t EmbeddedBytes(int32_t capacity) {
        return sizeof(RobinHoodMap) + BlockBytes(RoundedCapacity(capacity));
    }
    // Whether the entries in use are the block made with the record (false for any other map).
    bool EntriesEmbedded() const {
        if constexpr (kEmbedsFirstBlock)
            return m_entries != nullptr && reinterpret_cast<const uint8_t*>(m_entries) - TagBytes(m_capacity) ==
                                               EmbeddedBlock();
        return false;
    }

    void SetReleaseCallback(ReleaseFn release) { m_release = release; }
    ReleaseFn ReleaseCallback() const { return m_release; }

    // Inserts or replaces. False only when the map could not grow (out of memory or at its
    // largest capacity and full).
    bool Insert(Key key, V value) {
        if (m_entries == nullptr && !Init(8)) return false;
        if (m_count > m_threshold && !Grow() && m_count >= m_capacity) return false;
        Place(StoredHash(key), std::move(key), std::move(value));
        return true;
    }

    Entry* Find(Key key) {
        const int32_t index = IndexOf(key);
        return index < 0 ? nullptr : &m_entries[index];
    }
    const Entry* Find(Key key) const { return const_cast<RobinHoodMap*>(this)->Find(key); }

    // The value stored under `key`, or `fallback`.
    V Get(Key key, V fallback = V()) const {
        const Entry* entry = Find(key);
        return entry != nullptr ? entry->value : fallback;
    }

    // Fetches ahead the memory a lookup of `key` reads first: its home tags and home entry.
    void Prefetch(const Key& key) const {
        if (m_entries == nullptr || m_count == 0) return;
        const int32_t home = StoredHash(key) & m_mask;
        __builtin_prefetch(Tags() + home);
        __builtin_prefetch(&m_entries[home]);
    }

    bool Remove(Key key) {
        int32_t index = IndexOf(key);
        if (index < 0) return false;
        if (m_release != nullptr) m_release(&m_entries[index].key, &m_entries[index]);
        // Backward shift: pull each following displaced entry back one place.
        const uint8_t* tags = Tags();
        for (;;) {
            const int32_t next = (index + 1) & m_mask;
            if (tags[next] == 0) break;
            Entry& following = m_entries[next];
            if (Distance(next, following.hash) == 0) break;
            m_entries[index] = std::move(following);
            SetTag(index, tags[next]);
            index = next;
        }
        m_entries[index] = Entry{};
        SetTag(index, 0);
        --m_count;
        return true;
    }

    // Releases every entry and empties the map, keeping its capacity.
    void Clear() {
        ClearEach([](Entry&) {});
    }
    // Empties the map as Clear does, handing each occupied entry to fn just before it is released
    // and emptied. The occupied entries are found by their tags, so only they and the tags are read
    // and written (an empty entry is all zero already): a small map emptied for reuse costs the
    // lines its entries lie in, and no test of each entry on the way.
    template <typename Fn>
    void ClearEach(Fn fn) {
        const ReleaseFn release = m_release;
        ForEachOccupied([release, &fn](Entry& entry) {
            fn(entry);
            if (release != nullptr) release(&entry.key, &entry);
            entry = Entry{};
        });
        if (m_entries != nullptr) {
            // A map of up to 16 entries has at least 32 tag bytes: two fixed stores instead of a call.
            if (m_capacity <= kTagGroup)
                std::memset(Tags(), 0, 2 * kTagGroup);
            else
                std::memset(Tags(), 0, size_t(m_capacity) + kTagGroup);
        }
        m_count = 0;
    }

    // Calls fn on each occupied entry, in array order, found by the tags 16 at a time (an occupied
    // entry's tag has its top bit set) and stopping once all of them were seen: the entries
    // themselves are read only where they are occupied. fn must not insert or remove entries.
    template <typename Fn>
    void ForEachOccupied(Fn fn) {
        int32_t left = m_count;
        if (left == 0) return;
        // Read once: fn's stores could alias the record, so the compiler would reload them each time.
        Entry* const entries = m_entries;
        const int32_t capacity = m_capacity;
        const uint8_t* tags = Tags();
        for (int32_t base = 0; base < capacity; base += kTagGroup) {
            auto occupied = uint32_t(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + base))));
            // Past the last entry the tags repeat the first ones.
            if (capacity - base < kTagGroup) occupied &= (1u << (capacity - base)) - 1u;
            for (; occupied != 0; occupied &= occupied - 1) {
                fn(entries[base + __builtin_ctz(occupied)]);
                if (--left == 0) return;
            }
        }
    }
    template <typename Fn>
    void ForEachOccupied(Fn fn) const {
        const_cast<RobinHoodMap*>(this)->ForEachOccupied([&fn](const Entry& entry) { fn(entry); });
    }

    // Rehashes every entry into a fresh array of `capacity` entries (rounded up to a power of two
    // and to what the entries need); how users shrink a map that has emptied.
    bool Rebuild(int32_t capacity) {
        while (capacity < kMaxCapacity && Threshold(capacity) < m_count) capacity *= 2;
        return Rehash(capacity);
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Mask() const { return m_mask; }
    int32_t GrowThreshold() const { return m_threshold; }
    Entry* Entries() { return m_entries; }
    const Entry* Entries() const { return m_entries; }

    // Probe distance of the occupied entry at `index` from its home position.
    int32_t ProbeDistance(int32_t index) const { return Distance(index, m_entries[index].hash); }
    int32_t MaxProbeDistance() const {
        int32_t longest = 0;
        for (int32_t i = 0; i < m_capacity; ++i) {
            if (m_entries[i].hash > 0 && Distance(i, m_entries[i].hash) > longest) longest = Distance(i, m_entries[i].hash);
        }
        return longest;
    }

    // Iteration over the occupied entries in array order. The walk stops at the last occupied
    // entry (after as many entries as the map held when it began) rather than reading the empty
    // entries after it, which in a small map that grew and emptied are most of the array.
    // Entries must not be inserted or removed during a walk.
    template <typename E>
    class Iterator {
    public:
        Iterator(E* at, E* end, int32_t left) : m_at(left > 0 ? at : end), m_end(end), m_left(left) { Skip(); }
        E& operator*() const { return *m_at; }
        E* operator->() const { return m_at; }
        Iterator& operator++() {
            if (--m_left > 0) {
                ++m_at;
                Skip();
            } else {
                m_at = m_end;
            }
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void Skip() {
            while (m_at != m_end && m_at->hash <= 0) ++m_at;
        }
        E* m_at;
        E* m_end;
        int32_t m_left;
    };
    Iterator<Entry> begin() { return {m_entries, m_entries + m_capacity, m_count}; }
    Iterator<Entry> end() { return {m_entries + m_capacity, m_entries + m_capacity, 0}; }
    Iterator<const Entry> begin() const { return {m_entries, m_entries + m_capacity, m_count}; }
    Iterator<const Entry> end() const { return {m_entries + m_capacity, m_entries + m_capacity, 0}; }

    static int32_t StoredHash(const Key& key) {
        const int32_t hash = int32_t(Traits::Hash(key) & 0x7FFFFFFFu);
        return hash + int32_t(hash == 0);
    }

private:
    static int32_t Threshold(int32_t capacity) { return int32_t(float(capacity) * 0.6f); }

    int32_t Distance(int32_t index, int32_t hash) const { return (m_capacity + index - (hash & m_mask)) & m_mask; }

    static constexpr int32_t kTagGroup = 16;

    // The tag byte of an occupied entry: never 0.
    static uint8_t TagOf(int32_t hash) { return uint8_t(0x80u | ((uint32_t(hash) * 0x9E3779B1u) >> 25)); }
    // The tags lie in front of the entries, in the same block.
    static constexpr size_t TagBytes(int32_t capacity) { return (size_t(capacity) + kTagGroup + 15) & ~size_t(15); }
    static constexpr size_t BlockBytes(int32_t capacity) { return TagBytes(capacity) + sizeof(Entry) * size_t(capacity); }
    static constexpr int32_t RoundedCapacity(int32_t capacity) {
        int32_t rounded = 1;
        while (rounded < capacity && rounded < kMaxCapacity) rounded *= 2;
        return rounded;
    }
    uint8_t* Tags() const { return reinterpret_cast<uint8_t*>(m_entries) - TagBytes(m_capacity); }
    // Where a map made by NewWithBlock keeps its first block: right after the record.
    uint8_t* EmbeddedBlock() const {
        return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this)) + sizeof(RobinHoodMap);
    }
    // Takes a zeroed block of `capacity` entries as the map's (empty) storage.
    void Adopt(uint8_t* block, int32_t capacity) {
        m_entries = reinterpret_cast<Entry*>(block + TagBytes(capacity));
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_count = 0;
        m_threshold = Threshold(capacity);
    }
    // Frees an entry block unless it is the one embedded after the record.
    void FreeBlock(Entry* entries, int32_t capacity) const {
        if (entries == nullptr) return;
        uint8_t* block = reinterpret_cast<uint8_t*>(entries) - TagBytes(capacity);
        if constexpr (kEmbedsFirstBlock) {
            if (block == EmbeddedBlock()) return;
        }
        QP_FREE(block);
    }
    // The 16 tags after the last repeat the first ones, round and round in a map of fewer than 16
    // entries, so a group read from any position sees real tags only.
    void SetTag(int32_t index, uint8_t tag) {
        uint8_t* tags = Tags();
        tags[index] = tag;
        for (int32_t copy = index; copy < kTagGroup; copy += m_capacity) tags[m_capacity + copy] = tag;
    }

    int32_t IndexOf(const Key& key) const {
        if (m_count == 0) return -1;
        const int32_t hash = StoredHash(key);
        const uint8_t tagByte = TagOf(hash);
        const uint8_t* tags = Tags();
        int32_t index = hash & m_mask;
        // Most keys sit at their home entry and most absent keys find it empty: one tag answers,
        // and the home entry's address does not wait for the tag, so a hit costs one access.
        const uint8_t homeTag = tags[index];
        if (homeTag == 0) return -1;
        if (homeTag == tagByte) {
            const Entry& entry = m_entries[index];
            if (entry.hash == hash && Traits::Equal(entry.key, key)) return index;
        }
        const __m128i tag = _mm_set1_epi8(char(tagByte));
        const __m128i empty = _mm_setzero_si128();
        for (int32_t seen = 0; seen < m_capacity; seen += kTagGroup, index = (index + kTagGroup) & m_mask) {
            const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + index));
            const auto empties = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(group, empty)));
            // An empty entry ends the run the key would lie in: only tags before it count.
            auto matches = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(group, tag)));
            if (empties != 0) matches &= (empties & (0u - empties)) - 1;
            while (matches != 0) {
                const int32_t at = (index + __builtin_ctz(matches)) & m_mask;
                const Entry& entry = m_entries[at];
                if (entry.hash == hash && Traits::Equal(entry.key, key)) return at;
                matches &= matches - 1;
            }
            if (empties != 0) return -1;
        }
        return -1;
    }

    void Place(int32_t hash, Key key, V value) {
        ++m_count;
        int32_t index = hash & m_mask;
        for (int32_t probe = 0;; ++probe, index = (index + 1) & m_mask) {
            Entry& entry = m_entries[index];
            if (entry.hash == 0) {
                entry.value = std::move(value);
                entry.key = std::move(key);
                entry.hash = hash;
                SetTag(index, TagOf(hash));
                return;
            }
            const int32_t resident = Distance(index, entry.hash);
            if (resident < probe) {
                // Robin hood: the poorer carried entry takes the place of the richer resident.
                std::swap(entry.value, value);
                std::swap(entry.key, key);
                std::swap(entry.hash, hash);
                SetTag(index, TagOf(entry.hash));
                probe = resident;
            } else if (resident == probe && entry.hash == hash && Traits::Equal(entry.key, key)) {
                if (m_release != nullptr) m_release(&entry.key, &entry);
                entry.value = std::move(value);
                entry.key = std::move(key);
                --m_count;
                return;
            }
        }
    }

    bool Grow() {
        if (m_capacity >= kMaxCapacity) return false;
        return Rehash(m_capacity * 2);
    }

    bool Rehash(int32_t capacity) {
        Entry* old = m_entries;
        const int32_t oldCapacity = m_capacity;
        m_entries = nullptr;
        if (!Init(capacity)) {
            m_entries = old;
            m_capacity = oldCapacity;
            return false;
        }
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash > 0) Place(old[i].hash, std::move(old[i].key), std::move(old[i].value));
        }
        FreeBlock(old, oldCapacity);
        return true;
    }

    void ReleaseAll() {
        if (m_release == nullptr) return;
        for (Entry& entry : *this) m_release(&entry.key, &entry);
    }

    void Destroy() {
        ReleaseAll();
        FreeBlock(m_entries, m_capacity);
        m_entries = nullptr;
        m_capacity = m_count = m_mask = m_threshold = 0;
    }

    void Swap(RobinHoodMap& other) {
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_count, other.m_count);
        std::swap(m_mask, other.m_mask);
        std::swap(m_threshold, other.m_threshold);
        std::swap(m_entries, other.m_entries);
        std::swap(m_release, other.m_release);
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_threshold = 0;
    Entry* m_entries = nullptr;
    ReleaseFn m_release = nullptr;
};

struct RValue;

// A script object's properties: variable id -> value cell. An object's map is made with its first
// (small) entry block in the same allocation.
struct PropertyKeyTraits : IntKeyTraits {
    static constexpr bool kEmbedsFirstBlock = true;
};
template <typename Cell>
using PropertyMapOf = RobinHoodMap<PropertyKeyTraits, Cell*>;
using PropertyMap = PropertyMapOf<RValue>;
// 32-bit key -> pointer (script statics, layer, element and instance tables, ...).
template <typename T>
using IntPtrMapOf = RobinHoodMap<IntKeyTraits, T*>;
using IntPtrMap = IntPtrMapOf<void>;
// Object address -> pointer: the collector's remembered sets and the object container.
template <typename T>
using ObjectPtrMapOf = RobinHoodMap<ObjectKeyTraits, T*>;
using ObjectPtrMap = ObjectPtrMapOf<void>;
// Address -> pointer, hashed by (address >> 8) + 1: caches keyed by code or text addresses.
template <typename T>
using AddressPtrMapOf = RobinHoodMap<AddressKeyTraits, T*>;
using AddressPtrMap = AddressPtrMapOf<void>;
// Text -> int32 id: variable, built-in variable and sprite names.
using NameIdMap = RobinHoodMap<TextKeyTraits, int32_t>;
// Text -> pointer: effects and tags.
template <typename T>
using StringHashMapOf = RobinHoodMap<TextKeyTraits, T*>;
using StringHashMap = StringHashMapOf<void>;
// 64-bit key (event type << 32 | subtype) -> pointer: an object definition's events.
template <typename T>
using EventMapOf = RobinHoodMap<Int64KeyTraits, T*>;
using EventMap = EventMapOf<void>;

// Entry layouts: value, key, hash.
static_assert(sizeof(PropertyMap::Entry) == 16 && offsetof(PropertyMap::Entry, key) == 8 &&
                  offsetof(PropertyMap::Entry, hash) == 12,
              "PropertyMap entry: cell pointer, variable id, hash");
static_assert(sizeof(IntPtrMap::Entry) == 16 && offsetof(IntPtrMap::Entry, key) == 8, "IntPtrMap entry");
static_assert(sizeof(ObjectPtrMap::Entry) == 24 && offsetof(ObjectPtrMap::Entry, key) == 8 &&
                  offsetof(ObjectPtrMap::Entry, hash) == 16,
              "ObjectPtrMap entry: pointer, object key, hash");
static_assert(sizeof(NameIdMap::Entry) == 24 && offsetof(NameIdMap::Entry, key) == 8 &&
                  offsetof(NameIdMap::Entry, hash) == 16,
              "NameIdMap entry: id, text key, hash");
static_assert(sizeof(StringHashMap::Entry) == 24 && offsetof(StringHashMap::Entry, key) == 8,
              "StringHashMap entry");
