/*
 * Storage and text form of three script containers built on blocks of reference-counted values: a
 * stack, a queue and an unsorted priority queue. Every value stored from outside goes through
 * StoreValue, CopyBlock or ReadBlock, which set up the container's collector proxy and owner scope
 * before assigning, while removals copy the value out before releasing its slot. Slots inside a
 * block's capacity must hold a valid value even when unused, because Resize, Free and the copies
 * walk all of them. Text output starts with a version number, and reading checks the header before
 * the old content is cleared. The DestroyAt functions delete a container and then give its id back
 * to the pool.
 */
#include "collections/ds_queues.h"

#include <cstring>

#include "collections/ds_value_text.h"
#include "core/base/memory_manager.h"
#include "core/runtime/value_operators.h"

namespace {

// Stores a counted copy into a slot, making the container's proxy first when the value needs one.
void StoreValue(RValue& slot, const RValue& value, DS_GCProxy*& proxy, int32_t kind, void* container) {
    // The proxy must exist before the owner scope is built, and the scope must last until the
    // assignment is done. A value that needs no proxy leaves a null one null.
    bool needsProxy = Ds_NeedsProxy(value);
    if (needsProxy && proxy == nullptr) proxy = new DS_GCProxy(kind, container);
    DsOwnerScope owner(proxy, needsProxy);
    RValue_Assign(slot, value);
}

// Takes the container's own pointer by reference, so that clearing it lets the next StoreValue
// make a new proxy.
void DetachProxy(DS_GCProxy*& proxy) {
    if (proxy == nullptr) return;
    proxy->Detach();
    proxy = nullptr;
}

// Every slot of the source block copied over the destination's (which takes the source's capacity).
void CopyBlock(DsValueBlock& to, const DsValueBlock& from, DS_GCProxy*& proxy, const DS_GCProxy* sourceProxy,
               int32_t kind, void* container) {
    // Resizing first gives every target slot a valid old value for the assignment to replace.
    // Slots outside the live range are copied too, so the source's indexes hold unchanged.
    to.Resize(from.capacity);
    if (proxy == nullptr && sourceProxy != nullptr) proxy = new DS_GCProxy(kind, container);
    // The owner scope also applies when the source has no proxy but the destination already had
    // one.
    DsOwnerScope owner(proxy, proxy != nullptr);
    for (int32_t i = 0; i < from.capacity; ++i) RValue_Assign(to.items[i], from.items[i]);
}

// Reads n records into slots 0 .. n - 1 of a block sized to n.
void ReadBlock(DsValueBlock& block, int32_t n, ByteStream& stream, int format, DS_GCProxy*& proxy, int32_t kind,
               void* container) {
    // The capacity becomes exactly n: a stack read with 5 values has no spare slot, and its next
    // push grows it to 21.
    block.Resize(n);
    RValue value;
    RValue_InitUndefined(value);
    for (int32_t i = 0; i < n; ++i) {
        DsValue_Read(value, stream, format);
        StoreValue(block.items[i], value, proxy, kind, container);
    }
    RValue_Release(value);
}

// The record format of a text version: first of the kind's three versions 2, second 3, third 0.
int RecordFormat(int32_t version, int32_t firstVersion, bool legacy) {
    // The legacy flag wins over the version. Otherwise, for a stack, 101 gives rows, 102 gives the
    // 602 format and 103 the current one.
    if (legacy) return DS_RECORD_LEGACY;
    return version == firstVersion ? DS_RECORD_ROWS : version == firstVersion + 1 ? DS_RECORD_602 : DS_RECORD_CURRENT;
}

// Consumes the leading int32, so the stream stands at the container's counts afterwards.
bool VersionOf(ByteStream& stream, int32_t firstVersion, int32_t* version) {
    *version = stream.ReadInt32();
    return *version >= firstVersion && *version <= firstVersion + 2;
}

}  // namespace

// ---------------------------------------------------------------- blocks

void DsValueBlock::Resize(int32_t n) {
    if (n < 0) n = 0;
    // Dropped slots are released while they are still reachable, before the reallocation cuts them
    // off.
    for (int32_t i = n; i < capacity; ++i) RValue_Release(items[i]);
    if (n == 0) {
        QP_FREE(items);
        items = nullptr;
        capacity = 0;
        return;
    }
    items = static_cast<RValue*>(QP_REALLOC(items, sizeof(RValue) * static_cast<size_t>(n)));
    // Starts at the old capacity, which is why that field is updated last: growing from 16 to 32
    // fills slots 16 to 31. The reallocation may have moved the block, so earlier pointers to its
    // items no longer hold.
    for (int32_t i = capacity; i < n; ++i) RValue_FromReal(items[i], 0.0);
    capacity = n;
}

void DsValueBlock::Free() {
    for (int32_t i = 0; i < capacity; ++i) RValue_Release(items[i]);
    QP_FREE(items);
    items = nullptr;
    capacity = 0;
}

// ---------------------------------------------------------------- stacks

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue& value) {
    if (count == block.capacity) block.Resize(block.capacity + 16);
    StoreValue(block.items[count], value, proxy, DS_KIND_STACK, this);
    ++count;
}

bool CDS_Stack::Pop(RValue& out) {
    if (count == 0) return false;
    --count;
    RValue& top = block.items[count];
    // The copy in out is made before this release, so the value keeps a reference throughout.
    RValue_Assign(out, top);
    // Released at once: a reference left in the slot would outlive the collector's view of it.
    RValue_Release(top);
    RValue_FromReal(top, 0.0);
    return true;
}

void CDS_Stack::Clear() {
    block.Free();
    count = 0;
    DetachProxy(proxy);
}

void CDS_Stack::CopyFrom(const CDS_Stack& source) {
    if (&source == this) return;
    count = source.count;
    CopyBlock(block, source.block, proxy, source.proxy, DS_KIND_STACK, this);
}

// Only the live values are written, bottom to top; spare slots are left out.
std::string CDS_Stack::WriteToText() const {
    ByteStream stream;
    stream.WriteInt32(103);
    stream.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) DsValue_Write(stream, block.items[i]);
    return stream.ToHex();
}

bool CDS_Stack::ReadFromText(const char* text, bool legacy) {
    ByteStream stream = ByteStream::FromHex(text);
    int32_t version = 0;
    if (!VersionOf(stream, 101, &version)) return false;
    int32_t n = stream.ReadInt32();
    if (!DsText_CountFits(n, stream)) return false;
    // Clearing waits until version and count are accepted, so a refused text leaves the old values
    // in place.
    Clear();
    ReadBlock(block, n, stream, RecordFormat(version, 101, legacy), proxy, DS_KIND_STACK, this);
    count = n;
    return true;
}

// ---------------------------------------------------------------- queues

CDS_Queue::~CDS_Queue() {
    Clear();
    // Clear leaves the memory allocated with a capacity of 0, so this call has no slots left to
    // release and only frees the block.
    block.Free();
}

void CDS_Queue::Enqueue(const RValue& value) {
    if (tail == block.capacity) block.Resize(block.capacity + 16);
    StoreValue(block.items[tail], value, proxy, DS_KIND_QUEUE, this);
    ++tail;
}

bool CDS_Queue::Dequeue(RValue& out) {
    if (head == tail) return false;
    int32_t handed = head++;
    // The test is against tail, not capacity. With tail 20, taking slot 16 makes head 17, and 20 /
    // 2 < 17 holds: slots 17 to 19 move to 0 to 2, head becomes 0 and tail 3. With tail 40 the
    // move waits until head reaches 21.
    if (head > 16 && tail / 2 < head) {
        // The waiting values move to the front. Their targets lie below the head and the handed-out
        // slot lies at or above the new tail, so no slot is both read and written.
        int32_t waiting = tail - head;
        for (int32_t i = 0; i < waiting; ++i) {
            RValue_Release(block.items[i]);
            // A plain bit copy moves the reference, so the old slot is overwritten with real 0
            // without a release.
            block.items[i] = block.items[head + i];
            RValue_FromReal(block.items[head + i], 0.0);
        }
        head = 0;
        tail = waiting;
    }
    // The index taken before the move is still right, since the move never touches that slot.
    RValue& slot = block.items[handed];
    RValue_Assign(out, slot);
    RValue_Release(slot);
    RValue_FromReal(slot, 0.0);
    return true;
}

// With tail and capacity both 0, the next Enqueue calls Resize, which reallocates the kept memory
// to 16 slots and sets them to real 0.
void CDS_Queue::Clear() {
    head = tail = 0;
    for (int32_t i = 0; i < block.capacity; ++i) {
        RValue_Release(block.items[i]);
        RValue_InitUndefined(block.items[i]);
    }
    // The block itself is kept for the next values.
    block.capacity = 0;
    DetachProxy(proxy);
}

void CDS_Queue::CopyFrom(const CDS_Queue& source) {
    if (&source == this) return;
    tail = source.tail;
    head = source.head;
    CopyBlock(block, source.block, proxy, source.proxy, DS_KIND_QUEUE, this);
}

// The whole block is written, so that head and tail still index the same slots after reading.
// Three values enqueued and one dequeued give 203, 3, 1, 16 and then 16 records, the first of them
// real 0.
std::string CDS_Queue::WriteToText() const {
    ByteStream stream;
    stream.WriteInt32(203);
    stream.WriteInt32(tail);
    stream.WriteInt32(head);
    stream.WriteInt32(block.capacity);
    for (int32_t i = 0; i < block.capacity; ++i) DsValue_Write(stream, block.items[i]);
    return stream.ToHex();
}

bool CDS_Queue::ReadFromText(const char* text, bool legacy) {
    ByteStream stream = ByteStream::FromHex(text);
    int32_t version = 0;
    if (!VersionOf(stream, 201, &version)) return false;
    int32_t newTail = stream.ReadInt32();
    int32_t newHead = stream.ReadInt32();
    int32_t capacity = stream.ReadInt32();
    // A queue only works with 0 <= head <= tail <= capacity.
    if (newHead < 0 || newHead > newTail || newTail > capacity || !DsText_CountFits(capacity, stream)) return false;
    Clear();
    ReadBlock(block, capacity, stream, RecordFormat(version, 201, legacy), proxy, DS_KIND_QUEUE, this);
    tail = newTail;
    head = newHead;
    return true;
}

// ---------------------------------------------------------------- priority queues

CDS_Priority::~CDS_Priority() { Clear(); }

// The entry at one index of both blocks belongs together. Equal values are not merged: adding a
// value twice makes two entries.
void CDS_Priority::Add(const RValue& value, const RValue& priority) {
    if (count == values.capacity) values.Resize(values.capacity + 16);
    if (count == priorities.capacity) priorities.Resize(priorities.capacity + 16);
    StoreValue(values.items[count], value, proxy, DS_KIND_PRIORITY, this);
    StoreValue(priorities.items[count], priority, proxy, DS_KIND_PRIORITY, this);
    ++count;
}

int32_t CDS_Priority::FindValue(const RValue& value) const {
    double precision = DsPrecision_Get();
    for (int32_t k = 0; k < count; ++k)
        if (RValue_Compare(values.items[k], value, precision, false) == 0) return k;
    return -1;
}

// A linear scan, as entries are kept in no order. The strict comparison keeps the earlier slot on
// a tie: priorities 5, 9, 9, 2 give slot 1 for sign 1 and slot 3 for sign -1.
int32_t CDS_Priority::Select(int32_t sign) const {
    if (count == 0) return -1;
    double precision = DsPrecision_Get();
    int32_t chosen = 0;
    for (int32_t k = 1; k < count; ++k) {
        int32_t c = RValue_Compare(priorities.items[k], priorities.items[chosen], precision, false);
        if (sign > 0 ? c > 0 : c < 0) chosen = k;
    }
    return chosen;
}

// The slot must lie in 0 to count - 1. Filling the gap from the end changes the order: removing
// slot 1 from priorities 5, 9, 9, 2 leaves 5, 2, 9, so later ties need not follow insertion order.
void CDS_Priority::RemoveAt(int32_t slot) {
    int32_t last = count - 1;
    RValue_Release(values.items[slot]);
    RValue_Release(priorities.items[slot]);
    if (slot != last) {
        // The last entry moves bit for bit: no count changes hands.
        values.items[slot] = values.items[last];
        priorities.items[slot] = priorities.items[last];
    }
    // The last slot's content was either released or moved by now, so it is overwritten without
    // another release.
    RValue_FromReal(values.items[last], 0.0);
    RValue_FromReal(priorities.items[last], 0.0);
    count = last;
}

void CDS_Priority::ChangePriority(const RValue& value, const RValue& priority) {
    int32_t slot = FindValue(value);
    // Goes through StoreValue because the new priority may be the first value here that needs a
    // proxy.
    if (slot >= 0) StoreValue(priorities.items[slot], priority, proxy, DS_KIND_PRIORITY, this);
}

void CDS_Priority::DeleteValue(const RValue& value) {
    int32_t slot = FindValue(value);
    if (slot >= 0) RemoveAt(slot);
}

bool CDS_Priority::FindPriority(const RValue& value, RValue& out) const {
    int32_t slot = FindValue(value);
    if (slot < 0) return false;
    RValue_Assign(out, priorities.items[slot]);
    return true;
}

bool CDS_Priority::CopyValueAt(int32_t slot, RValue& out) const {
    // Catches the -1 that Select returns for an empty queue.
    if (slot < 0) return false;
    RValue_Assign(out, values.items[slot]);
    return true;
}

bool CDS_Priority::TakeValueAt(int32_t slot, RValue& out) {
    if (!CopyValueAt(slot, out)) return false;
    // Removal comes after the copy, since it releases the entry's value.
    RemoveAt(slot);
    return true;
}

void CDS_Priority::Clear() {
    values.Free();
    priorities.Free();
    count = 0;
    DetachProxy(proxy);
}

void CDS_Priority::CopyFrom(const CDS_Priority& source) {
    if (&source == this) return;
    count = source.count;
    CopyBlock(values, source.values, proxy, source.proxy, DS_KIND_PRIORITY, this);
    CopyBlock(priorities, source.priorities, proxy, source.proxy, DS_KIND_PRIORITY, this);
}

// All priorities come before all values, and ReadFromText relies on that order.
std::string CDS_Priority::WriteToText() const {
    ByteStream stream;
    stream.WriteInt32(503);
    stream.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) DsValue_Write(stream, priorities.items[i]);
    for (int32_t i = 0; i < count; ++i) DsValue_Write(stream, values.items[i]);
    return stream.ToHex();
}

bool CDS_Priority::ReadFromText(const char* text, bool legacy) {
    ByteStream stream = ByteStream::FromHex(text);
    int32_t version = 0;
    if (!VersionOf(stream, 501, &version)) return false;
    int32_t n = stream.ReadInt32();
    // Each entry takes two records, and the doubling is done in 64 bits so that a large count
    // cannot overflow. A count of 2049 needs 4098 records, so at least 16392 bytes must be left.
    if (!DsText_CountFits(static_cast<int64_t>(n) * 2, stream)) return false;
    Clear();
    int format = RecordFormat(version, 501, legacy);
    ReadBlock(priorities, n, stream, format, proxy, DS_KIND_PRIORITY, this);
    ReadBlock(values, n, stream, format, proxy, DS_KIND_PRIORITY, this);
    count = n;
    return true;
}

// ---------------------------------------------------------------- ids

namespace {
// An id without a container is ignored. The container is deleted first, and its destructor
// releases the values and detaches the proxy before the id is freed.
template <typename T>
void DestroyAt(DsPool<T>& pool, int32_t id) {
    T* container = pool.Get(id);
    if (container == nullptr) return;
    delete container;
    pool.Free(id);
}
}  // namespace

void DsStack_DestroyAt(int32_t id) { DestroyAt(DsStack_Pool(), id); }
void DsQueue_DestroyAt(int32_t id) { DestroyAt(DsQueue_Pool(), id); }
void DsPriority_DestroyAt(int32_t id) { DestroyAt(DsPriority_Pool(), id); }
