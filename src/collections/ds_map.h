// Maps: unordered tables from keys of almost any value kind to values, behind a map id.
//
// Keys hash by the engine's CRC-32 (DsValue_Hash): reals and bools by the bytes of the double, int32,
// int64 and refs by the bytes of their real conversion (so 1, int32 1 and true are one key), strings
// by their bytes, reference kinds by their address. Two keys match when their hashes are equal and
// the value comparison with the data-structure precision calls them equal.
//
// Entries sit in a fixed array of buckets (256 unless the map was made with another power of two),
// chained at the tail of bucket (hash AND mask). That fixes the iteration order every walk uses:
// buckets from 0 up, each in insertion order. The table never rehashes; a map that outgrows its
// buckets gets a side index by hash (an open-addressing table of entry numbers, linear probing,
// growing) that only speeds lookups and never changes the order.
//
// The pairs themselves lie in one array in the order they were made (deleted places reused first),
// 32 bytes each, with their hash and bucket links in a parallel array: a lookup that finds its key
// reads the key and the value from one half line, and keys looked up in the order they were added
// read the pairs as one stream.
#pragma once

#include <cstdint>
#include <string>

#include "collections/ds_pools.h"
#include "core/runtime/rvalue.h"

// One key and its value. A pointer to an entry holds until the map next adds or deletes a key.
struct alignas(32) MapEntry {
    RValue key;
    RValue value;
};

constexpr int32_t DS_MAP_DEFAULT_BUCKETS = 256;
constexpr int32_t DS_MAP_MAX_BUCKETS = 65536;

// The key hash; false in *ok (after the real conversion's error) for keys that cannot be hashed
// (null, iterator).
uint32_t DsValue_Hash(const RValue& key, bool* ok = nullptr);

class CDS_Map {
public:
    // A table of `buckets` buckets: a power of two from 1 to 65536 (other counts are rounded up to
    // the next power of two and bounded).
    explicit CDS_Map(int32_t buckets = DS_MAP_DEFAULT_BUCKETS);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // False, changing nothing, when the key is present or cannot be hashed; else appends the pair.
    bool Add(const RValue& key, const RValue& value);
    // Appends without looking for an equal key (the legacy text may repeat keys).
    void Append(uint32_t hash, const RValue& key, const RValue& value);
    // Appends `count` pairs in order, as that many Appends would, the keys copied and the values
    // taken over (the caller's references to them pass to the map). Laid out in one pass when the
    // map is empty and no pair needs the collector's proxy (a map being filled before anything else
    // can reach it, such as an event's); else one Append each.
    void AppendTaking(const uint32_t* hashes, const RValue* keys, RValue* values, int32_t count);
    // Refuses illegal key kinds ("Illegal key type for ds_map"); overwrites key and value of a
    // present key, else appends. `previous` (when given) receives the old value, or the new one when
    // the key was absent.
    void Set(const RValue& key, const RValue& value, RValue* previous = nullptr);
    // Present: the value is overwritten, true. Absent: Add, false.
    bool Replace(const RValue& key, const RValue& value);
    // The pair built from a text key: a string value when `text` is given, else the real.
    bool AddRealOrString(const char* key, double real, const char* text);
    // Unlinks and frees the first matching entry; no destroy pass.
    void Delete(const RValue& key);

    MapEntry* Find(const RValue& key) const;
    bool Exists(const RValue& key) const { return Find(key) != nullptr; }
    bool IsEmpty() const { return m_count == 0; }
    int32_t Size() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }

    // Iteration order.
    MapEntry* FirstEntry() const { return FirstFrom(0); }
    MapEntry* LastEntry() const;
    MapEntry* NextOf(const MapEntry* entry) const {
        const Links& links = m_links[entry - m_entries];
        return links.next >= 0 ? &m_entries[links.next] : FirstFrom(static_cast<int32_t>(links.hash & static_cast<uint32_t>(m_mask)) + 1);
    }
    // The entry after / before the first whose key equals `key` by the value comparison alone.
    MapEntry* NextEntry(const RValue& key) const;
    MapEntry* PreviousEntry(const RValue& key) const;

    // Under the lock: the destroy pass on every marked value, every pair released and freed, the
    // proxy detached. The buckets stay.
    void Clear();
    // Clear, then the proxy detached (the record itself is deleted by the caller).
    void Destroy() { Clear(); }
    // Replaces the contents with counted copies of the source's pairs (marks included), without the
    // destroy pass; a map copied onto itself is unchanged.
    void CopyFrom(const CDS_Map& source);

    // The map's upper-case hexadecimal text (version 403).
    std::string WriteToText() const;
    // Clears the map, then reads a text of version 401 to 403 or the legacy colon form; false (map
    // left empty) for a missing, short or unknown text.
    bool ReadFromText(const char* text);

    uint32_t destroyMark = 0;  // non-zero while a clear or destroy of this map is under way
    DS_GCProxy* proxy = nullptr;
    // Which map this is: unlike its id, which a newer map may take once this one is destroyed, no
    // two maps (a kept record handed out again included) share an identity. Never 0.
    uint64_t Identity() const { return m_identity; }
    void TakeNewIdentity();

private:
    // An entry's hash and its place in its bucket's chain (entry numbers, -1 for none); while the
    // entry is free, `next` links the free list.
    struct Links {  // 16 bytes
        int32_t previous;
        int32_t next;
        uint32_t hash;
        uint32_t live;  // 1 while the entry is in the table
    };
    struct Bucket {
        int32_t head;  // entry numbers, -1 for none
        int32_t tail;
    };

    MapEntry* FirstFrom(int32_t bucket) const;
    MapEntry* FindHashed(uint32_t hash, const RValue& key) const;
    [[gnu::noinline]] MapEntry* FindOtherKind(const RValue& key) const;
    template <bool Full>
    MapEntry* ProbeIndex(uint32_t from, uint32_t hash, const RValue& key) const;
    bool Matches(int32_t number, uint32_t hash, const RValue& key) const;
    void Link(int32_t number);
    void Unlink(int32_t number);
    uint32_t MakeSlot(int32_t number) const;
    void IndexInsert(int32_t number);
    void IndexRemove(int32_t number);
    uint32_t IndexHome(uint32_t hash) const;
    void RebuildIndex(int32_t size);
    int32_t NewEntry(uint32_t hash, const RValue& key, const RValue& value);
    bool GrowEntries();
    void FreeEntries(bool destroyPass);
    void EnsureProxy();
    bool ReadLegacyText(const char* text);

    Bucket* m_buckets = nullptr;
    uint64_t m_identity = 0;
    int32_t m_mask = 0;
    int32_t m_count = 0;
    // The pairs and their links: one block, the pairs first. `m_used` entries have been handed out;
    // the deleted ones among them are on the free list from `m_free`.
    MapEntry* m_entries = nullptr;
    Links* m_links = nullptr;
    int32_t m_capacity = 0;
    int32_t m_used = 0;
    int32_t m_free = -1;
    // The side index: 4-byte slots probed from the hash's home (IndexHome), 0 when empty. A slot
    // holds the entry's number plus one in its low `m_numberBits` bits and the hash's low bits above
    // them, so a probe reads an entry only when those bits agree. Null until the buckets are
    // outgrown.
    uint32_t* m_index = nullptr;
    int32_t m_indexMask = -1;
    int32_t m_indexShift = 64;  // 64 - log2 of the index size
    int32_t m_numberBits = 0;
    bool m_mayHoldMarks = false;  // a value with a nested-container mark was stored since the clear
};

// The map at an id without the lock, or null.
inline CDS_Map* DsMap_Find(int32_t id) { return DsMap_Pool().Get(id); }
// ds_map_create's work under the lock: a new map of that many buckets in a fresh id.
int32_t DsMap_Create(int32_t buckets = DS_MAP_DEFAULT_BUCKETS);
// An empty record of the default bucket count for a map to be filled and then given an id: one
// a destroy emptied and kept (its buckets and first pair block reused), else a new one.
CDS_Map* DsMap_NewRecord();
// Frees the entry blocks kept for maps yet to grow and the records kept for new maps
// (DataStructures_FreeAll does).
void DsMap_FreeSpareBlocks();
