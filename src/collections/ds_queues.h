// Stacks, queues and priority queues: script containers behind ids, used from the main thread only.
//
// Each keeps its values in blocks that grow by 16 slots (new slots read real 0). Slots outside the
// live range never hold a reference that the container does not also mark: a popped stack slot and
// a dequeued queue slot are released, and the queue's collector view covers its whole block.
#pragma once

#include <cstdint>
#include <string>

#include "collections/ds_pools.h"
#include "core/runtime/rvalue.h"

// A block of values with its capacity (the stack's, queue's and priority queue's storage).
struct DsValueBlock {
    RValue* items = nullptr;
    int32_t capacity = 0;

    // Grows or shrinks to n slots: new slots read real 0, dropped ones are released.
    void Resize(int32_t n);
    // Every slot released, the block freed.
    void Free();
};

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue& value);
    // A copy of the top into out (left alone when empty); the top slot is released.
    bool Pop(RValue& out);
    const RValue* Top() const { return count > 0 ? &block.items[count - 1] : nullptr; }
    int32_t Size() const { return Stub_ReturnCount(*this); }
    bool IsEmpty() const { return Stub_CountIsZero(*this); }
    // Every value released, the block freed, the proxy detached.
    void Clear();
    void CopyFrom(const CDS_Stack& source);
    std::string WriteToText() const;
    // Versions 101 to 103; any other text (or an impossible count) changes nothing.
    bool ReadFromText(const char* text, bool legacy);

    int32_t count = 0;
    DsValueBlock block;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue& value);
    // A copy of the oldest value into out (left alone when empty); its slot then reads real 0. The
    // waiting values move to the front once more than 16 slots and over half the block lie before
    // the head.
    bool Dequeue(RValue& out);
    const RValue* Head() const { return head < tail ? &block.items[head] : nullptr; }
    const RValue* Tail() const { return head < tail ? &block.items[tail - 1] : nullptr; }
    int32_t Size() const { return tail - head; }
    bool IsEmpty() const { return head == tail; }
    // Head and tail 0, every slot of the block released to undefined, the proxy detached.
    void Clear();
    void CopyFrom(const CDS_Queue& source);
    std::string WriteToText() const;
    // Versions 201 to 203 with 0 <= head <= tail <= capacity; any other text changes nothing.
    bool ReadFromText(const char* text, bool legacy);

    int32_t tail = 0;
    int32_t head = 0;
    DsValueBlock block;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue& value, const RValue& priority);
    int32_t Size() const { return Stub_ReturnCount(*this); }
    bool IsEmpty() const { return Stub_CountIsZero(*this); }
    // The first entry (lowest slot) whose value equals `value` within the precision gets a copy of
    // the priority / is removed / gives a copy of its priority into out; nothing when none does.
    void ChangePriority(const RValue& value, const RValue& priority);
    void DeleteValue(const RValue& value);
    bool FindPriority(const RValue& value, RValue& out) const;
    // A copy of the value of greatest / least priority into out (ties fall to the lowest slot);
    // false, leaving out alone, when empty. The delete forms also remove that entry.
    bool FindMax(RValue& out) const { return CopyValueAt(Select(1), out); }
    bool FindMin(RValue& out) const { return CopyValueAt(Select(-1), out); }
    bool DeleteMax(RValue& out) { return TakeValueAt(Select(1), out); }
    bool DeleteMin(RValue& out) { return TakeValueAt(Select(-1), out); }

    // The first entry whose value equals `value`; -1 when none.
    int32_t FindValue(const RValue& value) const;
    // The entry of greatest (sign +1) or least (sign -1) priority; -1 when empty.
    int32_t Select(int32_t sign) const;
    // Releases an entry and moves the last entry into its slot.
    void RemoveAt(int32_t slot);
    // Every slot of both blocks released, both blocks freed, the proxy detached.
    void Clear();
    void CopyFrom(const CDS_Priority& source);
    std::string WriteToText() const;
    // Versions 501 to 503; any other text (or an impossible count) changes nothing.
    bool ReadFromText(const char* text, bool legacy);

    int32_t count = 0;
    DsValueBlock values;
    DsValueBlock priorities;
    DS_GCProxy* proxy = nullptr;

private:
    bool CopyValueAt(int32_t slot, RValue& out) const;
    bool TakeValueAt(int32_t slot, RValue& out);
};

// The containers at an id without any message, or null.
inline CDS_Stack* DsStack_Find(int32_t id) { return DsStack_Pool().Get(id); }
inline CDS_Queue* DsQueue_Find(int32_t id) { return DsQueue_Pool().Get(id); }
inline CDS_Priority* DsPriority_Find(int32_t id) { return DsPriority_Pool().Get(id); }
