// Lists: growable arrays of script values behind a list id.
//
// Slots 0 .. count - 1 hold counted copies of the values; slots from count to the capacity hold the
// real 0 (never used, or freed by a delete) or undefined (emptied by a clear) and never a reference.
// A value may carry the nested-container marks (ds_pools.h): the list then owns that map or list and
// destroys it when it is cleared or destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "collections/ds_pools.h"
#include "core/runtime/rvalue.h"

class CDS_List {
public:
    CDS_List() = default;
    // Clear (with the destroy pass), free the items, detach the proxy.
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Appends; the capacity grows by the larger of 16 and an eighth of itself.
    void Add(const RValue& value);
    // 0 <= position <= count: shifts the later values up and stores the value there; else nothing.
    void Insert(int32_t position, const RValue& value);
    // 0 <= position < count: the value there is replaced; else nothing.
    void Replace(int32_t position, const RValue& value);
    // Stores at a position, extending the list when it lies at or past the end (the slots between
    // keep what the array held: 0 or undefined). `previous` (when given) receives the slot's content
    // first. False, changing nothing, for a negative position or one too large to reach.
    bool SetAt(int32_t position, const RValue& value, RValue* previous = nullptr);
    // 0 <= position < count: the value is released and the later ones move down; else nothing.
    void Delete(int32_t position);
    RValue* GetItem(int32_t position) { return position >= 0 && position < count ? &items[position] : nullptr; }
    // The first position whose value equals the given one within the precision; -1 when none.
    int32_t FindIndex(const RValue& value) const;
    // The in-bounds sort of the values with the precision, ascending or descending.
    void Sort(bool ascending);
    // count x 8 swaps of two positions drawn from the engine's generator.
    void Shuffle();
    // Under the lock: the destroy pass on marked values, every slot undefined, count 0, the proxy
    // detached; capacity and items stay.
    void Clear();
    // Counted copies of every slot of the source up to its capacity (marks included), without the
    // destroy pass; null clears; a list copied onto itself is unchanged.
    void CopyFrom(const CDS_List* source);

    // The list's upper-case hexadecimal text (version 303).
    std::string WriteToText() const;
    // Replaces the contents from a text of version 301 to 303 (legacy: kind, real and text in every
    // record); false, leaving the list as it was, for any other text.
    bool ReadFromText(const char* text, bool legacy);

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    uint32_t destroyMark = 0;  // non-zero while a clear or destroy of this list is under way
    DS_GCProxy* proxy = nullptr;

private:
    void EnsureProxy();
    void Grow(int64_t newCapacity);
    void Store(RValue& slot, const RValue& value);
};

// The sort's comparison: the value comparison with the precision, times the direction (+1
// ascending, -1 descending).
int32_t DsList_CompareValues(const RValue& a, const RValue& b, int32_t direction);

// The list at an id without the lock, or null.
inline CDS_List* DsList_Find(int32_t id) { return DsList_Pool().Get(id); }
// ds_list_create's work under the lock: a new list in a fresh id.
int32_t DsList_Create();
