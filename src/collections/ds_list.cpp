/*
 * Stores script values in a growable array and ties such arrays to the ids that scripts use. Add,
 * Insert, Replace, SetAt and ReadFromText write through Store, which makes the counted copy and
 * brings in the proxy when the value needs an owner. Before that, Grow or ReadFromText has filled
 * new slots with real 0, because Store assigns over a slot and needs a valid value there.
 * Destruction runs from DsList_DestroyAt through the destructor to Clear, with destroyMark set
 * throughout so that nested containers cannot start it again. Create, destroy and Clear take the
 * lock; plain reads and writes do not.
 */
#include "collections/ds_list.h"

#include <cstring>

#include "collections/ds_value_text.h"
#include "collections/random.h"
#include "core/base/memory_manager.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/value_sort.h"

namespace {
// The largest position a store may reach: the list's count and the grown capacity stay in range.
constexpr int32_t kMaxPosition = INT32_MAX - 32;
}  // namespace

CDS_List::~CDS_List() {
    // DsList_DestroyAt has normally set the mark already. A list deleted directly gets one here,
    // before Clear starts the pass over nested containers.
    if (destroyMark == 0) destroyMark = DsDestroyPass_Begin(DS_KIND_LIST);
    Clear();
    QP_FREE(items);
    items = nullptr;
}

void CDS_List::EnsureProxy() {
    if (proxy == nullptr) proxy = new DS_GCProxy(DS_KIND_LIST, this);
}

// New slots read real 0.
void CDS_List::Grow(int64_t newCapacity) {
    // Callers add in 64 bits, so a sum past the 32-bit range arrives intact and is cut back here
    // instead of wrapping.
    if (newCapacity > INT32_MAX) newCapacity = INT32_MAX;
    auto grown = static_cast<int32_t>(newCapacity);
    items = static_cast<RValue*>(QP_REALLOC(items, sizeof(RValue) * static_cast<size_t>(grown)));
    for (int32_t i = capacity; i < grown; ++i) RValue_FromReal(items[i], 0.0);
    capacity = grown;
}

// Stores a counted copy into a slot, with the proxy as owner when the value needs one.
void CDS_List::Store(RValue& slot, const RValue& value) {
    bool needsProxy = Ds_NeedsProxy(value);
    // The proxy has to exist before the scope below, which takes the pointer as it stands at that
    // moment.
    if (needsProxy) EnsureProxy();
    DsOwnerScope owner(proxy, needsProxy);
    RValue_Assign(slot, value);
}

void CDS_List::Add(const RValue& value) {
    if (count >= capacity) {
        // An empty list goes to 16 slots, then 32. The eighth takes over once it exceeds 16: at
        // capacity 160 the step is 20, giving 180.
        int32_t step = capacity / 8 > 16 ? capacity / 8 : 16;
        Grow(static_cast<int64_t>(count) + step);
    }
    Store(items[count], value);
    ++count;
}

void CDS_List::Insert(int32_t position, const RValue& value) {
    if (position < 0 || position > count || count >= kMaxPosition) return;
    if (count >= capacity) Grow(static_cast<int64_t>(count) + 16);
    // The slot at count holds no reference, so it can be overwritten by the move.
    std::memmove(static_cast<void*>(&items[position + 1]), &items[position],
                 sizeof(RValue) * static_cast<size_t>(count - position));
    // After the shift this slot still has the bytes of the value that moved up. Resetting it
    // without a release leaves that reference to position + 1 alone, so Store has nothing to drop
    // here.
    RValue_FromReal(items[position], 0.0);
    Store(items[position], value);
    ++count;
}

void CDS_List::Replace(int32_t position, const RValue& value) {
    if (position < 0 || position >= count) return;
    Store(items[position], value);
}

bool CDS_List::SetAt(int32_t position, const RValue& value, RValue* previous) {
    // At the largest position, INT32_MAX - 32, the count becomes INT32_MAX - 31 and the requested
    // capacity INT32_MAX - 15, so neither overflows.
    if (position < 0 || position > kMaxPosition) return false;
    if (position >= count) {
        count = position + 1;
        if (count >= capacity) Grow(static_cast<int64_t>(count) + 16);
    }
    if (previous != nullptr) RValue_Assign(*previous, items[position]);
    Store(items[position], value);
    return true;
}

void CDS_List::Delete(int32_t position) {
    if (position < 0 || position >= count) return;
    // Released first, because the move overwrites the bytes. Deleting position 1 of 4 moves two
    // values down, and slot 3, still a duplicate of the last one, is then set to 0 without a
    // release.
    RValue_Release(items[position]);
    std::memmove(static_cast<void*>(&items[position]), &items[position + 1],
                 sizeof(RValue) * static_cast<size_t>(count - position - 1));
    --count;
    RValue_FromReal(items[count], 0.0);
}

int32_t CDS_List::FindIndex(const RValue& value) const {
    // Read once, so the whole scan compares with the same precision.
    double precision = DsPrecision_Get();
    for (int32_t i = 0; i < count; ++i)
        if (RValue_Compare(items[i], value, precision, false) == 0) return i;
    return -1;
}

int32_t DsList_CompareValues(const RValue& a, const RValue& b, int32_t direction) {
    return ValueSort_CompareAscending(a, b, DsPrecision_Get()) * direction;
}

void CDS_List::Sort(bool ascending) {
    // Values equal within the precision, NaN and values of different kinds make no strict order:
    // the shared sort stays in bounds anyway.
    int32_t direction = ascending ? 1 : -1;
    Sort_InBounds(items, count,
                  [direction](const RValue& a, const RValue& b) { return DsList_CompareValues(a, b, direction); });
}

void CDS_List::Shuffle() {
    // The 64-bit product cannot overflow for a large count. An empty list makes no swaps, so the
    // generator is not called with 0.
    for (int64_t i = 0, swaps = static_cast<int64_t>(count) * 8; i < swaps; ++i) {
        auto a = static_cast<int32_t>(Random_IRandom(count));
        auto b = static_cast<int32_t>(Random_IRandom(count));
        // Values change places by their bytes: each reference still has one slot, so no counts
        // change.
        RValue held = items[a];
        items[a] = items[b];
        items[b] = held;
    }
}

void CDS_List::Clear() {
    DsMutexLock lock;
    DsClearScope underWay(destroyMark, DS_KIND_LIST);
    // The pass may destroy other containers but never this one (its mark is set).
    for (int32_t i = 0; i < count; ++i) {
        RValue& slot = items[i];
        if (Ds_IsMarked(slot)) DsDestroyPass_Value(slot);
        slot.kind &= 0x0000FFFFu;
        RValue_Release(slot);
        RValue_InitUndefined(slot);
    }
    // Slots past the old count needed no visit, since they hold no reference.
    count = 0;
    if (proxy != nullptr) {
        proxy->Detach();
        // The next Store of a value that needs an owner creates a new proxy.
        proxy = nullptr;
    }
}

void CDS_List::CopyFrom(const CDS_List* source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    for (int32_t i = 0; i < count; ++i) RValue_Release(items[i]);
    QP_FREE(items);
    items = nullptr;
    count = source->count;
    capacity = source->capacity;
    if (capacity > 0) items = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * static_cast<size_t>(capacity), false));
    if (proxy == nullptr && source->proxy != nullptr) EnsureProxy();
    DsOwnerScope owner(proxy, proxy != nullptr);
    // The new block is uninitialised, so every slot up to the capacity is constructed, not
    // assigned over. The spare slots must be valid values too, since later stores assign to them.
    for (int32_t i = 0; i < capacity; ++i) RValue_InitCopy(items[i], source->items[i]);
}

std::string CDS_List::WriteToText() const {
    ByteStream stream;
    stream.WriteInt32(303);
    stream.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) DsValue_Write(stream, items[i]);
    return stream.ToHex();
}

bool CDS_List::ReadFromText(const char* text, bool legacy) {
    ByteStream stream = ByteStream::FromHex(text);
    int32_t version = stream.ReadInt32();
    if (version < 301 || version > 303) return false;
    int32_t n = stream.ReadInt32();
    // The version and count are checked before Clear, so a rejected text leaves the list untouched
    // and a false count never sets the size of the allocation.
    if (!DsText_CountFits(n, stream)) return false;
    // The legacy flag outranks the version: a 303 text read with it set still uses the legacy
    // record layout.
    int format = legacy ? DS_RECORD_LEGACY : version == 301 ? DS_RECORD_ROWS : version == 302 ? DS_RECORD_602 : DS_RECORD_CURRENT;
    Clear();
    QP_FREE(items);
    items = n > 0 ? static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * static_cast<size_t>(n), false)) : nullptr;
    capacity = n;
    for (int32_t i = 0; i < n; ++i) RValue_FromReal(items[i], 0.0);
    RValue value;
    RValue_InitUndefined(value);
    for (int32_t i = 0; i < n; ++i) {
        DsValue_Read(value, stream, format);
        Store(items[i], value);
        // The count follows the loop, so it covers only slots whose value has already been stored.
        count = i + 1;
    }
    RValue_Release(value);
    return true;
}

// ---------------------------------------------------------------- ids

int32_t DsList_Create() {
    DsMutexLock lock;
    int32_t id = DsList_Pool().Reserve();
    // The reserved slot is filled under the same lock, so another holder of the lock never finds
    // the id without its list.
    DsList_Pool().slots[id] = new CDS_List();
    return id;
}

void DsList_DestroyAt(int32_t id) {
    DsMutexLock lock;
    CDS_List* list = DsList_Pool().Get(id);
    // A list whose clear or destroy is under way is left to it.
    if (list == nullptr || list->destroyMark != 0) return;
    // Marked before the clear, so that nested containers holding this list leave it alone.
    list->destroyMark = DsDestroyPass_Begin(DS_KIND_LIST);
    // The destructor's Clear takes the lock again on this thread, so the lock must be re-entrant.
    // The id is freed only afterwards: while the pass runs, a nested reference to it still finds
    // this list, sees the mark and returns.
    delete list;
    DsList_Pool().Free(id);
}
