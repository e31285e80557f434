#include "collections/ds_map.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "collections/ds_value_text.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/crc32.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"

namespace {

// A map outgrows its buckets (and gets its side index) past this many entries per bucket.
constexpr int32_t kIndexLoad = 2;

// Side-index slots: the entry's address in the high 56 bits (shifted by 8: the address is a multiple
// of 16, so nothing is lost), the low 12 bits of its hash below.
constexpr uint64_t kSlotTagMask = 0xFFF;
inline uint64_t SlotTag(uint32_t hash) { return hash & kSlotTagMask; }
inline uint64_t MakeSlot(const MapEntry* entry) {
    assert((reinterpret_cast<uintptr_t>(entry) & 0xF) == 0 && reinterpret_cast<uintptr_t>(entry) >> 56 == 0);
    return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry)) << 8) | SlotTag(entry->hash);
}
inline MapEntry* SlotEntry(uint64_t slot) {
    return reinterpret_cast<MapEntry*>(static_cast<uintptr_t>((slot >> 8) & ~uint64_t{0xF}));
}
static_assert(sizeof(void*) == 8, "side-index slots pack 64-bit addresses");

// The side index is kept at most 13/16 full. A fuller index is smaller, so more of it stays in the
// caches (100,000 keys take 131,072 slots, 1 MiB, rather than twice that at half full), for longer
// probes: about 3 slots for a present key and 15 for an absent one near the limit, read in order and
// rejected by their hash bits without touching an entry.
inline bool IndexHolds(int64_t slots, int64_t count) { return count * 16 <= slots * 13; }

// Keys of equal hash: the same real (NaN aside, which equals nothing) or the same string record
// match at once; anything else takes the value comparison with the data-structure precision.
inline bool SameKey(const RValue& stored, const RValue& key) {
    const uint32_t kind = RValue_Kind(key);
    if (RValue_Kind(stored) == kind) {
        if (kind == VALUE_REAL && stored.bits == key.bits && key.real == key.real) return true;
        if (kind == VALUE_STRING && stored.str == key.str) return true;
    }
    return RValue_Compare(stored, key, DsPrecision_Get(), false) == 0;
}

bool KeysMatch(const MapEntry& entry, uint32_t hash, const RValue& key) {
    return entry.hash == hash && SameKey(entry.key, key);
}

int32_t BucketCountFor(int32_t requested) {
    int32_t count = 1;
    while (count < requested && count < DS_MAP_MAX_BUCKETS) count *= 2;
    return count;
}

uint32_t HashDouble(double real) { return Crc32_Buffer(&real, sizeof real); }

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

// A block of 7 entries followed by its header: 464 bytes, one item of the memory manager's 512-byte
// pool, whose blocks stay with the process (larger chunks came from blocks that went back to the
// system when a map was destroyed, and every new map paid page faults for them). Pool items lie on
// multiples of their size, so with the header behind them every 64-byte entry fills one cache line
// and a lookup reads one line per entry. A chunk hands out its entries from the last down: the pool
// gives the items of a fresh block at falling addresses, so entries made one after another lie 64
// bytes apart, descending, and lookups in the order the keys were added read one stream of memory
// the processor prefetches (filled upwards, each chunk's jump back cost a cache miss per entry).
struct CDS_Map::Chunk {
    static constexpr int32_t kEntries = 7;
    MapEntry entries[kEntries];
    Chunk* next;
    int32_t used;

    MapEntry* Entries() { return entries; }
    static Chunk* Make() {
        auto* chunk = static_cast<Chunk*>(QP_ALLOC(sizeof(Chunk), false));
        chunk->next = nullptr;
        chunk->used = 0;
        return chunk;
    }
};
static_assert(sizeof(MapEntry) == 64, "an entry fills one cache line");

MapEntry* CDS_Map::NewEntry(uint32_t hash, const RValue& key, const RValue& value) {
    MapEntry* entry = m_free;
    if (entry != nullptr) {
        m_free = entry->indexNext;
    } else {
        if (m_chunks == nullptr || m_chunks->used == Chunk::kEntries) {
            Chunk* chunk = Chunk::Make();
            chunk->next = m_chunks;
            m_chunks = chunk;
        }
        entry = &m_chunks->Entries()[Chunk::kEntries - 1 - m_chunks->used++];
    }
    RValue_InitCopy(entry->key, key);
    entry->key.kind &= VALUE_KIND_MASK;  // keys never carry marks
    RValue_InitCopy(entry->value, value);
    if (Ds_IsMarked(value)) m_mayHoldMarks = true;
    entry->previous = entry->next = entry->indexNext = nullptr;
    entry->hash = hash;
    entry->live = 1;
    return entry;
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
            return Crc32_Buffer(&key.bits, sizeof key.bits);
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

CDS_Map::CDS_Map(int32_t buckets) {
    Crc32_InitTable();
    int32_t count = BucketCountFor(buckets);
    m_buckets = static_cast<Bucket*>(QP_ALLOC(sizeof(Bucket) * static_cast<size_t>(count), true));
    m_mask = count - 1;
}

CDS_Map::~CDS_Map() {
    FreeEntries(false);
    QP_FREE(m_buckets);
    if (proxy != nullptr) proxy->Detach();
}

MapEntry* CDS_Map::FirstFrom(int32_t bucket) const {
    for (int32_t b = bucket; b <= m_mask; ++b)
        if (m_buckets[b].head != nullptr) return m_buckets[b].head;
    return nullptr;
}

MapEntry* CDS_Map::LastEntry() const {
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_buckets[b].tail != nullptr) return m_buckets[b].tail;
    return nullptr;
}

// The index slot where a hash's probe starts. The keys' CRC-32 is linear in their bits, so the low
// bits of neighbouring keys (i + 0.5 and the like) fall into few patterns and would pile up in long
// probe runs: the hash is spread by a multiplication first, and the top bits taken.
uint32_t CDS_Map::IndexHome(uint32_t hash) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> m_indexShift);
}

MapEntry* CDS_Map::FindHashed(uint32_t hash, const RValue& key) const {
    if (m_index != nullptr) {
        const uint32_t mask = static_cast<uint32_t>(m_indexMask);
        const uint64_t tag = SlotTag(hash);
        for (uint32_t i = IndexHome(hash);; i = (i + 1) & mask) {
            const uint64_t slot = m_index[i];
            if (slot == 0) return nullptr;
            if ((slot & kSlotTagMask) == tag) {
                MapEntry* e = SlotEntry(slot);
                if (KeysMatch(*e, hash, key)) return e;
            }
        }
    }
    for (MapEntry* e = m_buckets[hash & static_cast<uint32_t>(m_mask)].head; e != nullptr; e = e->next)
        if (KeysMatch(*e, hash, key)) return e;
    return nullptr;
}

MapEntry* CDS_Map::Find(const RValue& key) const {
    bool ok = true;
    uint32_t hash = DsValue_Hash(key, &ok);
    return ok ? FindHashed(hash, key) : nullptr;
}

// Linear probing keeps the entries of one hash in the order they were indexed (a later one lies
// further along the probe), and entries are indexed in iteration order, so the index finds the
// same (first) match as the bucket walk.
void CDS_Map::IndexInsert(MapEntry* entry) {
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    uint32_t i = IndexHome(entry->hash);
    while (m_index[i] != 0) i = (i + 1) & mask;
    m_index[i] = MakeSlot(entry);
}

// Backward-shift removal: later slots of the probe run move up where their home allows, so no
// probe meets a hole before its entry, and entries of one hash keep their order.
void CDS_Map::IndexRemove(const MapEntry* entry) {
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    const uint64_t wanted = MakeSlot(entry);
    uint32_t hole = IndexHome(entry->hash);
    while (m_index[hole] != wanted) hole = (hole + 1) & mask;
    for (uint32_t j = (hole + 1) & mask; m_index[j] != 0; j = (j + 1) & mask) {
        // The slot at j may fill the hole when its home does not lie cyclically in (hole, j].
        const uint32_t home = IndexHome(SlotEntry(m_index[j])->hash);
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            m_index[hole] = m_index[j];
            hole = j;
        }
    }
    m_index[hole] = 0;
}

void CDS_Map::RebuildIndex(int32_t size) {
    QP_FREE(m_index);
    m_index = static_cast<uint64_t*>(QP_ALLOC(sizeof(uint64_t) * static_cast<size_t>(size), true));
    m_indexMask = size - 1;
    m_indexShift = 64 - std::countr_zero(static_cast<uint32_t>(size));
    for (MapEntry* e = FirstEntry(); e != nullptr; e = NextOf(e)) IndexInsert(e);
}

void CDS_Map::Link(MapEntry* entry) {
    Bucket& bucket = m_buckets[entry->hash & static_cast<uint32_t>(m_mask)];
    entry->previous = bucket.tail;
    entry->next = nullptr;
    if (bucket.tail != nullptr) bucket.tail->next = entry;
    else bucket.head = entry;
    bucket.tail = entry;
    ++m_count;
    if (m_index != nullptr) {
        if (IndexHolds(m_indexMask + 1, m_count))
            IndexInsert(entry);
        else RebuildIndex((m_indexMask + 1) * 2);
    } else if (m_count > kIndexLoad * (m_mask + 1)) {
        int32_t size = 1;
        while (!IndexHolds(size, m_count)) size *= 2;
        RebuildIndex(size);
    }
}

void CDS_Map::Unlink(MapEntry* entry) {
    Bucket& bucket = m_buckets[entry->hash & static_cast<uint32_t>(m_mask)];
    if (entry->previous != nullptr) entry->previous->next = entry->next;
    else bucket.head = entry->next;
    if (entry->next != nullptr) entry->next->previous = entry->previous;
    else bucket.tail = entry->previous;
    if (m_index != nullptr) IndexRemove(entry);
    --m_count;
}

void CDS_Map::EnsureProxy() {
    if (proxy == nullptr) proxy = new DS_GCProxy(DS_KIND_MAP, this);
}

void CDS_Map::Append(uint32_t hash, const RValue& key, const RValue& value) {
    bool needsProxy = Ds_NeedsProxy(key) || Ds_NeedsProxy(value);
    if (needsProxy) EnsureProxy();
    DsOwnerScope owner(proxy, needsProxy);
    Link(NewEntry(hash, key, value));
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
    Unlink(entry);
    RValue_Release(entry->key);
    RValue_Release(entry->value);
    entry->live = 0;
    entry->indexNext = m_free;
    m_free = entry;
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
    for (Chunk* chunk = m_chunks; chunk != nullptr;) {
        for (int32_t i = Chunk::kEntries - chunk->used; i < Chunk::kEntries; ++i) {
            MapEntry& e = chunk->Entries()[i];
            if (e.live == 0) continue;
            RValue_Release(e.key);
            RValue_Release(e.value);
        }
        Chunk* next = chunk->next;
        QP_FREE(chunk);
        chunk = next;
    }
    m_chunks = nullptr;
    m_free = nullptr;
    m_mayHoldMarks = false;
    std::memset(static_cast<void*>(m_buckets), 0, sizeof(Bucket) * static_cast<size_t>(m_mask + 1));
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
        MapEntry* copy = NewEntry(e->hash, e->key, e->value);
        Link(copy);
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

void DsMap_DestroyAt(int32_t id) {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Pool().Get(id);
    // A map whose clear or destroy is under way is left to it.
    if (map == nullptr || map->destroyMark != 0) return;
    // Marked before the clear, so that nested containers holding this map leave it alone.
    map->destroyMark = DsDestroyPass_Begin(DS_KIND_MAP);
    map->Destroy();
    delete map;
    DsMap_Pool().slots[id] = nullptr;
}
