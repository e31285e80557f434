#include "collections/ds_map.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>

#include "collections/collections_entry.h"
#include "collections/ds_value_text.h"
#include "core/base/memory_manager.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/crc32.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"
#include "platform/os/os_thread.h"

namespace {

// A map outgrows its buckets (and gets its side index) past this many entries per bucket.
constexpr int32_t kIndexLoad = 2;

// The side index is kept at most 13/16 full. A fuller index is smaller, so more of it stays in the
// caches (100,000 keys take 131,072 slots, 512 KiB, rather than twice that at half full), for longer
// probes: about 3 slots for a present key and 15 for an absent one near the limit, read in order and
// rejected by their hash bits without touching an entry.
inline bool IndexHolds(int64_t slots, int64_t count) { return count * 16 <= slots * 13; }

int32_t BucketCountFor(int32_t requested) {
    int32_t count = 1;
    while (count < requested && count < DS_MAP_MAX_BUCKETS) count *= 2;
    return count;
}

uint32_t HashDouble(double real) { return Crc32_Bytes8(&real); }

// Illegal kinds for a key given to Set.
bool LegalSetKey(const RValue& key) {
    uint32_t kind = RValue_Kind(key);
    if (kind > 15) return false;
    switch (kind) {
        case VALUE_VEC3:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_ACCESSOR:
        case VALUE_NULL:
        case VALUE_ITERATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace

// The pairs and their links share one block, replaced by one twice its size as the map grows from 8
// entries. A block of up to 512 bytes is one pool item (items lie on multiples of their size);
// larger ones are aligned to a cache line, so no 32-byte pair straddles two lines. The larger
// blocks come from the system heap, which hands freed ones back to the system: every map grown
// afresh would fault each page of each block in again (most of the time a map of 100,000 keys took
// to build). So one freed block of each size from 48 KiB up is kept for the next map that grows to
// it, the blocks its own growth let go included.
namespace {
constexpr int32_t kFirstEntries = 8;
constexpr int32_t kMaxEntries = 1 << 30;
constexpr size_t kPoolBlock = 512;
constexpr int32_t kSpareFrom = 1024;  // entries
std::atomic<void*> g_spareBlocks[31];  // by log2 of the entry count

// Destroyed maps' records, emptied, for the maps made and destroyed in quick turns (an async
// event's map, made for each event and destroyed once it has run). Under "DsMutex".
constexpr int32_t kKeptRecords = 64;
CDS_Map* g_keptRecords[kKeptRecords];
int32_t g_keptRecordCount = 0;

constexpr size_t kLinkBytes = 16;
size_t EntryBlockBytes(int32_t capacity) { return (sizeof(MapEntry) + kLinkBytes) * static_cast<size_t>(capacity); }

void* TakeEntryBlock(int32_t capacity) {
    if (capacity >= kSpareFrom)
        if (void* block = g_spareBlocks[std::countr_zero(static_cast<uint32_t>(capacity))].exchange(nullptr))
            return block;
    const size_t bytes = EntryBlockBytes(capacity);
    return bytes <= kPoolBlock ? QP_ALLOC(bytes, false) : QP_ALLOC_ALIGNED(bytes, 64, false);
}

void GiveEntryBlock(void* block, int32_t capacity) {
    if (block == nullptr) return;
    void* empty = nullptr;
    if (capacity >= kSpareFrom &&
        g_spareBlocks[std::countr_zero(static_cast<uint32_t>(capacity))].compare_exchange_strong(empty, block))
        return;
    QP_FREE(block);
}
}  // namespace

void DsMap_FreeSpareBlocks() {
    for (std::atomic<void*>& spare : g_spareBlocks) QP_FREE(spare.exchange(nullptr));
    DsMutexLock lock;
    while (g_keptRecordCount > 0) delete g_keptRecords[--g_keptRecordCount];
}

bool CDS_Map::GrowEntries() {
    static_assert(sizeof(MapEntry) == 32 && sizeof(Links) == kLinkBytes, "a pair is half a cache line");
    if (m_capacity >= kMaxEntries) return false;
    const int32_t capacity = m_capacity == 0 ? kFirstEntries : m_capacity * 2;
    void* block = TakeEntryBlock(capacity);
    if (block == nullptr) return false;
    const size_t pairs = sizeof(MapEntry) * static_cast<size_t>(capacity);
    auto* entries = static_cast<MapEntry*>(block);
    auto* links = reinterpret_cast<Links*>(static_cast<char*>(block) + pairs);
    if (m_entries != nullptr) {
        // Values move by their bytes: nothing refers to a pair's address.
        std::memcpy(static_cast<void*>(entries), m_entries, sizeof(MapEntry) * static_cast<size_t>(m_used));
        std::memcpy(static_cast<void*>(links), m_links, sizeof(Links) * static_cast<size_t>(m_used));
        GiveEntryBlock(m_entries, m_capacity);
    }
    m_entries = entries;
    m_links = links;
    m_capacity = capacity;
    return true;
}

int32_t CDS_Map::NewEntry(uint32_t hash, const RValue& keyIn, const RValue& valueIn) {
    // Taken before the block may move: the key or the value may be one of this map's own.
    const RValue key = keyIn;
    const RValue value = valueIn;
    int32_t number = m_free;
    if (number >= 0) {
        m_free = m_links[number].next;
    } else {
        if (m_used == m_capacity && !GrowEntries()) {
            Error_Raise("Out of memory growing a ds_map");
            return -1;
        }
        number = m_used++;
    }
    MapEntry& entry = m_entries[number];
    RValue_InitCopy(entry.key, key);
    entry.key.kind &= VALUE_KIND_MASK;  // keys never carry marks
    RValue_InitCopy(entry.value, value);
    if (Ds_IsMarked(value)) m_mayHoldMarks = true;
    m_links[number] = Links{-1, -1, hash, 1};
    return number;
}

uint32_t DsValue_Hash(const RValue& key, bool* ok) {
    if (ok != nullptr) *ok = true;
    switch (RValue_Kind(key)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return HashDouble(key.real);
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            return HashDouble(RValue_GetReal(key));
        case VALUE_STRING:
            return Crc32_Text(RValue_TextOrNull(key));
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_VEC3:
        case VALUE_OBJECT:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_ACCESSOR:
            static_assert(sizeof key.bits == 8);
            return Crc32_Bytes8(&key.bits);
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return 0;
        default:
            // Null and iterators have no real conversion.
            Error_Raise("REAL argument incorrect type %s", RValue_KindName(key));
            if (ok != nullptr) *ok = false;
            return 0;
    }
}

// ---------------------------------------------------------------- the table

namespace {
std::atomic<uint64_t> g_lastMapIdentity{0};
}  // namespace

void CDS_Map::TakeNewIdentity() {
    m_identity = g_lastMapIdentity.fetch_add(1, std::memory_order_relaxed) + 1;
}

CDS_Map::CDS_Map(int32_t buckets) {
    TakeNewIdentity();
    Crc32_InitTable();
    int32_t count = BucketCountFor(buckets);
    m_buckets = static_cast<Bucket*>(QP_ALLOC(sizeof(Bucket) * static_cast<size_t>(count), false));
    std::memset(static_cast<void*>(m_buckets), 0xFF, sizeof(Bucket) * static_cast<size_t>(count));
    m_mask = count - 1;
}

CDS_Map::~CDS_Map() {
    FreeEntries(false);
    GiveEntryBlock(m_entries, m_capacity);
    QP_FREE(m_buckets);
    if (proxy != nullptr) proxy->Detach();
}

MapEntry* CDS_Map::FirstFrom(int32_t bucket) const {
    for (int32_t b = bucket; b <= m_mask; ++b)
        if (m_buckets[b].head >= 0) return &m_entries[m_buckets[b].head];
    return nullptr;
}

MapEntry* CDS_Map::LastEntry() const {
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_buckets[b].tail >= 0) return &m_entries[m_buckets[b].tail];
    return nullptr;
}

// The index slot where a hash's probe starts. The keys' CRC-32 is linear in their bits, so the low
// bits of neighbouring keys (i + 0.5 and the like) fall into few patterns and would pile up in long
// probe runs: the hash is spread by a multiplication first, and the top bits taken.
uint32_t CDS_Map::IndexHome(uint32_t hash) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> m_indexShift);
}

// Entry numbers stay below the index's size: an entry is handed out only while the count grows
// past every earlier count, and the index is rebuilt to hold each such count.
uint32_t CDS_Map::MakeSlot(int32_t number) const {
    assert(number >= 0 && number < m_indexMask + 1);
    return (m_links[number].hash << m_numberBits) | static_cast<uint32_t>(number + 1);
}

// Whether a stored key is the key itself: the same real (NaN aside, which equals nothing) or the
// same string record, read from the pair alone.
[[gnu::always_inline]] inline bool IsSameKey(const RValue& stored, const RValue& key) {
    const uint32_t kind = RValue_Kind(key);
    if (RValue_Kind(stored) != kind) return false;
    if (kind == VALUE_REAL) return stored.bits == key.bits && key.real == key.real;
    return kind == VALUE_STRING && stored.str == key.str;
}

// Whether the entry holds the key: the same key, or equal hashes and the value comparison with the
// data-structure precision.
[[gnu::always_inline]] inline bool CDS_Map::Matches(int32_t number, uint32_t hash, const RValue& key) const {
    const RValue& stored = m_entries[number].key;
    if (IsSameKey(stored, key)) return true;
    return m_links[number].hash == hash && RValue_Compare(stored, key, DsPrecision_Get(), false) == 0;
}

// The index probe from slot `i`. It reads an entry only where the slot's hash bits agree. The quick
// probe (Full false) ends at the first such entry: there when it holds the key itself, else it
// hands the rest of the probe, from that slot on, to the full one. So the common lookup is a leaf
// that saves no registers and calls nothing, and the match found is the same as the full probe's.
template <bool Full>
[[gnu::noinline]] MapEntry* CDS_Map::ProbeIndex(uint32_t i, uint32_t hash, const RValue& key) const {
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    const uint32_t tag = hash << m_numberBits;
    for (;; i = (i + 1) & mask) {
        const uint32_t slot = m_index[i];
        if (slot == 0) return nullptr;
        // With the hash bits equal, what is left is the entry's number plus one.
        const uint32_t rest = slot ^ tag;
        if ((rest >> m_numberBits) != 0) continue;
        const auto number = static_cast<int32_t>(rest) - 1;
        if constexpr (Full) {
            if (Matches(number, hash, key)) return &m_entries[number];
        } else {
            if (IsSameKey(m_entries[number].key, key)) return &m_entries[number];
            return ProbeIndex<true>(i, hash, key);
        }
    }
}

MapEntry* CDS_Map::FindHashed(uint32_t hash, const RValue& key) const {
    if (m_index != nullptr) return ProbeIndex<false>(IndexHome(hash), hash, key);
    for (int32_t n = m_buckets[hash & static_cast<uint32_t>(m_mask)].head; n >= 0; n = m_links[n].next)
        if (Matches(n, hash, key)) return &m_entries[n];
    return nullptr;
}

// A real key is hashed here, the rest apart, so the common lookup saves no registers either.
MapEntry* CDS_Map::Find(const RValue& key) const {
    if (RValue_Kind(key) == VALUE_REAL) return FindHashed(HashDouble(key.real), key);
    return FindOtherKind(key);
}

MapEntry* CDS_Map::FindOtherKind(const RValue& key) const {
    bool ok = true;
    uint32_t hash = DsValue_Hash(key, &ok);
    return ok ? FindHashed(hash, key) : nullptr;
}

// Linear probing keeps the entries of one hash in the order they were indexed (a later one lies
// further along the probe), and entries are indexed in iteration order, so the index finds the
// same (first) match as the bucket walk.
void CDS_Map::IndexInsert(int32_t number) {
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    uint32_t i = IndexHome(m_links[number].hash);
    while (m_index[i] != 0) i = (i + 1) & mask;
    m_index[i] = MakeSlot(number);
}

// Backward-shift removal: later slots of the probe run move up where their home allows, so no
// probe meets a hole before its entry, and entries of one hash keep their order.
void CDS_Map::IndexRemove(int32_t number) {
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    const uint32_t numberMask = (1u << m_numberBits) - 1;
    const uint32_t wanted = MakeSlot(number);
    uint32_t hole = IndexHome(m_links[number].hash);
    while (m_index[hole] != wanted) hole = (hole + 1) & mask;
    for (uint32_t j = (hole + 1) & mask; m_index[j] != 0; j = (j + 1) & mask) {
        // The slot at j may fill the hole when its home does not lie cyclically in (hole, j].
        const uint32_t home = IndexHome(m_links[(m_index[j] & numberMask) - 1].hash);
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            m_index[hole] = m_index[j];
            hole = j;
        }
    }
    m_index[hole] = 0;
}

void CDS_Map::RebuildIndex(int32_t size) {
    QP_FREE(m_index);
    m_index = static_cast<uint32_t*>(QP_ALLOC(sizeof(uint32_t) * static_cast<size_t>(size), true));
    m_indexMask = size - 1;
    m_indexShift = 64 - std::countr_zero(static_cast<uint32_t>(size));
    // Entry numbers stay below 2^30 (kMaxEntries), so one bit of the hash is left above them at most.
    m_numberBits = std::min(static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(size))), 31);
    for (MapEntry* e = FirstEntry(); e != nullptr; e = NextOf(e)) IndexInsert(static_cast<int32_t>(e - m_entries));
}

void CDS_Map::Link(int32_t number) {
    Links& links = m_links[number];
    Bucket& bucket = m_buckets[links.hash & static_cast<uint32_t>(m_mask)];
    links.previous = bucket.tail;
    links.next = -1;
    if (bucket.tail >= 0) m_links[bucket.tail].next = number;
    else bucket.head = number;
    bucket.tail = number;
    ++m_count;
    if (m_index != nullptr) {
        if (IndexHolds(m_indexMask + 1, m_count))
            IndexInsert(number);
        else RebuildIndex((m_indexMask + 1) * 2);
    } else if (m_count > kIndexLoad * (m_mask + 1)) {
        int32_t size = 1;
        while (!IndexHolds(size, m_count)) size *= 2;
        RebuildIndex(size);
    }
}

void CDS_Map::Unlink(int32_t number) {
    const Links& links = m_links[number];
    Bucket& bucket = m_buckets[links.hash & static_cast<uint32_t>(m_mask)];
    if (links.previous >= 0) m_links[links.previous].next = links.next;
    else bucket.head = links.next;
    if (links.next >= 0) m_links[links.next].previous = links.previous;
    else bucket.tail = links.previous;
    if (m_index != nullptr) IndexRemove(number);
    --m_count;
}

void CDS_Map::EnsureProxy() {
    if (proxy == nullptr) proxy = new DS_GCProxy(DS_KIND_MAP, this);
}

void CDS_Map::Append(uint32_t hash, const RValue& key, const RValue& value) {
    bool needsProxy = Ds_NeedsProxy(key) || Ds_NeedsProxy(value);
    if (needsProxy) EnsureProxy();
    DsOwnerScope owner(proxy, needsProxy);
    const int32_t number = NewEntry(hash, key, value);
    if (number >= 0) Link(number);
}

void CDS_Map::AppendTaking(const uint32_t* hashes, const RValue* keys, RValue* values, int32_t count) {
    bool plain = m_used == 0 && m_count == 0 && m_free < 0 && m_index == nullptr &&
                 count <= kIndexLoad * (m_mask + 1);
    for (int32_t i = 0; plain && i < count; ++i) plain = !Ds_NeedsProxy(keys[i]) && !Ds_NeedsProxy(values[i]);
    while (plain && m_capacity < count) plain = GrowEntries();
    if (!plain) {
        for (int32_t i = 0; i < count; ++i) {
            Append(hashes[i], keys[i], values[i]);
            RValue_ReleaseIfCounted(values[i]);
        }
        return;
    }
    // Each pair goes to the tail of its bucket's chain, numbered in order, exactly where Append
    // would have put it.
    const auto mask = static_cast<uint32_t>(m_mask);
    for (int32_t number = 0; number < count; ++number) {
        MapEntry& entry = m_entries[number];
        const RValue& key = keys[number];
        // A string key (the usual one) takes its count here; other counted keys as everywhere.
        entry.key = key;
        if (RValue_Kind(key) == VALUE_STRING) {
            if (key.str != nullptr) ++key.str->count;
        } else if (ValueKind_IsCounted(key.kind)) {
            RValue_CopyRefCounted(entry.key, key);
        }
        entry.key.kind &= VALUE_KIND_MASK;  // keys never carry marks
        entry.value = values[number];
        if (Ds_IsMarked(values[number])) m_mayHoldMarks = true;
        Bucket& bucket = m_buckets[hashes[number] & mask];
        m_links[number] = Links{bucket.tail, -1, hashes[number], 1};
        if (bucket.tail >= 0) m_links[bucket.tail].next = number;
        else bucket.head = number;
        bucket.tail = number;
    }
    m_used = count;
    m_count = count;
}

bool CDS_Map::Add(const RValue& key, const RValue& value) {
    bool ok = true;
    uint32_t hash = DsValue_Hash(key, &ok);
    if (!ok || FindHashed(hash, key) != nullptr) return false;
    Append(hash, key, value);
    return true;
}

void CDS_Map::Set(const RValue& key, const RValue& value, RValue* previous) {
    if (!LegalSetKey(key)) {
        Error_Raise("Illegal key type for ds_map");
        return;
    }
    uint32_t hash = DsValue_Hash(key);
    bool needsProxy = Ds_NeedsProxy(key) || Ds_NeedsProxy(value);
    if (needsProxy) EnsureProxy();
    MapEntry* entry = FindHashed(hash, key);
    if (entry == nullptr) {
        if (previous != nullptr) RValue_Assign(*previous, value);
        Append(hash, key, value);
        return;
    }
    if (previous != nullptr) RValue_Assign(*previous, entry->value);
    DsOwnerScope owner(proxy, needsProxy);
    RValue_Assign(entry->key, key);
    entry->key.kind &= VALUE_KIND_MASK;
    RValue_Assign(entry->value, value);
    if (Ds_IsMarked(value)) m_mayHoldMarks = true;
}

bool CDS_Map::Replace(const RValue& key, const RValue& value) {
    MapEntry* entry = Find(key);
    if (entry == nullptr) {
        Add(key, value);
        return false;
    }
    bool needsProxy = Ds_NeedsProxy(value);
    if (needsProxy) EnsureProxy();
    DsOwnerScope owner(proxy, needsProxy);
    RValue_Assign(entry->value, value);
    if (Ds_IsMarked(value)) m_mayHoldMarks = true;
    return true;
}

bool CDS_Map::AddRealOrString(const char* key, double real, const char* text) {
    RValue k;
    RValue_FromText(k, key);
    RValue v;
    if (text != nullptr) RValue_FromText(v, text);
    else RValue_FromReal(v, real);
    bool added = Add(k, v);
    RValue_Release(k);
    RValue_Release(v);
    return added;
}

void CDS_Map::Delete(const RValue& key) {
    MapEntry* entry = Find(key);
    if (entry == nullptr) return;
    const auto number = static_cast<int32_t>(entry - m_entries);
    Unlink(number);
    RValue_Release(entry->key);
    RValue_Release(entry->value);
    m_links[number].live = 0;
    m_links[number].next = m_free;
    m_free = number;
}

MapEntry* CDS_Map::NextEntry(const RValue& key) const {
    double precision = DsPrecision_Get();
    for (MapEntry* e = FirstEntry(); e != nullptr; e = NextOf(e))
        if (RValue_Compare(e->key, key, precision, false) == 0) return NextOf(e);
    return nullptr;
}

MapEntry* CDS_Map::PreviousEntry(const RValue& key) const {
    double precision = DsPrecision_Get();
    MapEntry* before = nullptr;
    for (MapEntry* e = FirstEntry(); e != nullptr; e = NextOf(e)) {
        if (RValue_Compare(e->key, key, precision, false) == 0) return before;
        before = e;
    }
    return nullptr;
}

void CDS_Map::FreeEntries(bool destroyPass) {
    if (destroyPass && m_mayHoldMarks) {
        // Nested containers are destroyed in iteration order.
        for (MapEntry* e = FirstEntry(); e != nullptr; e = NextOf(e)) DsDestroyPass_Value(e->value);
    }
    // Plain values need nothing. Strings, the usual keys, drop their counts under one hold of the
    // lock their releases take, kept over a run of them; the lock is let go before any other
    // release (an owned pointer's runs code of its own), so the releases keep their order.
    struct HeldLock {
        ~HeldLock() {
            if (held) MemoryManager_Mutex().Unlock();
        }
        bool held = false;
    } lock;
    const auto release = [&lock](RValue& value) {
        const uint32_t kind = RValue_Kind(value);
        if (kind == VALUE_STRING) {
            if (!lock.held) lock.held = MemoryManager_Mutex().Lock();
            ScriptString_ReleaseHeld(value.str);
            value.str = nullptr;
        } else if (RValue_NeedsRelease(value)) {
            if (lock.held) {
                MemoryManager_Mutex().Unlock();
                lock.held = false;
            }
            RValue_Release(value);
        }
    };
    for (int32_t n = 0; n < m_used; ++n) {
        if (m_links[n].live == 0) continue;
        release(m_entries[n].key);
        release(m_entries[n].value);
    }
    if (lock.held) {
        MemoryManager_Mutex().Unlock();
        lock.held = false;
    }
    // A map with few pairs empties only the chains they are on (every chain holds a live pair),
    // one with more sets every bucket.
    if (int64_t(m_count) * 8 <= int64_t(m_mask) + 1) {
        for (int32_t n = 0; n < m_used; ++n)
            if (m_links[n].live != 0) m_buckets[m_links[n].hash & static_cast<uint32_t>(m_mask)] = Bucket{-1, -1};
    } else {
        std::memset(static_cast<void*>(m_buckets), 0xFF, sizeof(Bucket) * static_cast<size_t>(m_mask + 1));
    }
    // A block of the first size stays for the pairs to come (an emptied map is usually filled
    // again, and a kept record is: DsMap_NewRecord); the destructor frees it.
    if (m_capacity != kFirstEntries) {
        GiveEntryBlock(m_entries, m_capacity);
        m_entries = nullptr;
        m_links = nullptr;
        m_capacity = 0;
    }
    m_used = 0;
    m_free = -1;
    m_mayHoldMarks = false;
    m_count = 0;
    QP_FREE(m_index);
    m_index = nullptr;
    m_indexMask = -1;
}

void CDS_Map::Clear() {
    DsMutexLock lock;
    DsClearScope underWay(destroyMark, DS_KIND_MAP);
    // The pass may destroy other containers but never this one (its mark is set), so the chains
    // stay as they are while they are walked.
    FreeEntries(true);
    if (proxy != nullptr) {
        proxy->Detach();
        proxy = nullptr;
    }
}

void CDS_Map::CopyFrom(const CDS_Map& source) {
    if (&source == this) return;
    FreeEntries(false);
    if (proxy == nullptr && source.proxy != nullptr) EnsureProxy();
    DsOwnerScope owner(proxy, proxy != nullptr);
    for (MapEntry* e = source.FirstEntry(); e != nullptr; e = source.NextOf(e)) {
        const int32_t copy = NewEntry(source.m_links[e - source.m_entries].hash, e->key, e->value);
        if (copy >= 0) Link(copy);
    }
}

// ---------------------------------------------------------------- text

std::string CDS_Map::WriteToText() const {
    ByteStream stream;
    stream.WriteInt32(403);
    stream.WriteInt32(m_count);
    for (MapEntry* e = FirstEntry(); e != nullptr; e = NextOf(e)) {
        DsValue_Write(stream, e->key);
        DsValue_Write(stream, e->value);
    }
    return stream.ToHex();
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a field's digit pairs (a pair that is not two digits ends them).
std::string FieldBytes(const char* field, size_t length) {
    std::string bytes;
    for (size_t i = 0; i + 1 < length; i += 2) {
        int hi = HexValue(field[i]);
        int lo = HexValue(field[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return bytes;
}

// A legacy field as a value: a string of its bytes, or the double whose 8 bytes its first 16 digits
// give, most significant first (missing bytes are 0, surplus digits are ignored).
void FieldValue(RValue& value, const char* field, size_t length, bool isString) {
    std::string bytes = FieldBytes(field, length);
    if (isString) {
        RValue_FromText(value, bytes.c_str());
        return;
    }
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | (i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0u);
    double real;
    std::memcpy(&real, &bits, sizeof real);
    RValue_FromReal(value, real);
}

}  // namespace

bool CDS_Map::ReadLegacyText(const char* text) {
    const char* p = text;
    while (*p != '\0') {
        // flag ':' key ':' value, entries separated by ','
        int flags = *p++;
        if (*p == ':') ++p;
        const char* key = p;
        while (*p != '\0' && *p != ':' && *p != ',') ++p;
        size_t keyLength = static_cast<size_t>(p - key);
        const char* value = p;
        size_t valueLength = 0;
        if (*p == ':') {
            value = ++p;
            while (*p != '\0' && *p != ',' && *p != ':') ++p;
            valueLength = static_cast<size_t>(p - value);
        }
        while (*p != '\0' && *p != ',') ++p;  // anything left of the entry
        if (*p == ',') ++p;
        RValue k;
        RValue v;
        FieldValue(k, key, keyLength, (flags & 1) != 0);
        FieldValue(v, value, valueLength, (flags & 2) != 0);
        Append(DsValue_Hash(k), k, v);
        RValue_Release(k);
        RValue_Release(v);
    }
    return true;
}

bool CDS_Map::ReadFromText(const char* text) {
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    if (text[1] == ':') return ReadLegacyText(text);
    ByteStream stream = ByteStream::FromHex(text);
    int32_t version = stream.ReadInt32();
    if (version < 401 || version > 403) return false;
    int format = version == 401 ? DS_RECORD_ROWS : version == 402 ? DS_RECORD_602 : DS_RECORD_CURRENT;
    int32_t count = stream.ReadInt32();
    if (!DsText_CountFits(count, stream)) return false;
    for (int32_t i = 0; i < count; ++i) {
        RValue key;
        RValue value;
        RValue_InitUndefined(key);
        RValue_InitUndefined(value);
        DsValue_Read(key, stream, format);
        DsValue_Read(value, stream, format);
        Add(key, value);
        RValue_Release(key);
        RValue_Release(value);
    }
    return true;
}

// ---------------------------------------------------------------- ids

int32_t DsMap_Create(int32_t buckets) {
    DsMutexLock lock;
    int32_t id = DsMap_Pool().Reserve();
    DsMap_Pool().slots[id] = new CDS_Map(buckets);
    return id;
}

namespace {

// Destroys the map at id (found there under "DsMutex", which the caller holds).
void DestroyRecord(int32_t id, CDS_Map* map) {
    // A map whose clear or destroy is under way is left to it.
    if (map == nullptr || map->destroyMark != 0) return;
    // Marked before the clear, so that nested containers holding this map leave it alone.
    map->destroyMark = DsDestroyPass_Begin(DS_KIND_MAP);
    map->Destroy();
    DsMap_Pool().Free(id);
    // The emptied record is kept for the next map made by DsMap_NewRecord (the id is free as
    // before: only the record's storage is reused), up to a few dozen; past that it is deleted.
    if (g_keptRecordCount < kKeptRecords && map->BucketCount() == DS_MAP_DEFAULT_BUCKETS) {
        map->destroyMark = 0;
        g_keptRecords[g_keptRecordCount++] = map;
        return;
    }
    delete map;
}

}  // namespace

void DsMap_DestroyAt(int32_t id) {
    DsMutexLock lock;
    DestroyRecord(id, DsMap_Pool().Get(id));
}

void DsMap_DestroyIfIdentity(int32_t id, uint64_t identity) {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Pool().Get(id);
    if (map != nullptr && map->Identity() == identity) DestroyRecord(id, map);
}

CDS_Map* DsMap_NewRecord() {
    {
        DsMutexLock lock;
        if (g_keptRecordCount > 0) {
            CDS_Map* record = g_keptRecords[--g_keptRecordCount];
            record->TakeNewIdentity();
            return record;
        }
    }
    return new CDS_Map();
}
