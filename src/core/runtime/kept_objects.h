// Objects kept whole between uses: the interpreter's locals. A call's object is emptied at its
// return and taken back by the next call that needs as many slots, with no trip through the object
// pool and the collector's slot table.
#pragma once

#include <cstdint>

class QPObjectBase;

// Empties an object that its caller would free now (so nothing else refers to it): its values are
// released and its dense slots set back to the default kind, as a new object has them. The object
// is kept when that leaves it as Allocate makes it: a registered plain struct of 1 to 16 dense
// slots and nothing else (no named slot, though an empty map as the pool gives it; no prototype, no
// weak reference, no collector mark or queue), while its size has room (8 objects each). False when
// it was not kept: the caller frees it. Main thread only, like the object pools.
bool KeptObjects_Keep(QPObjectBase* object);
// A kept object of `count` dense slots, out of the kept set; null when there is none.
inline QPObjectBase* KeptObjects_Take(int32_t count);
// Frees every kept object. The collector calls it before every pass and sweep step: a kept object is
// referred to by nothing, so no sweep may ever see it. ObjectPool_FreeAll calls it first.
void KeptObjects_FreeAll();

namespace kept_detail {
// By slot count, like the object pools' slot blocks: up to 8 objects each.
constexpr int32_t kMaxSlots = 16;
constexpr int kPerSize = 8;
struct KeptList {
    QPObjectBase* objects[kPerSize];
    int count;
};
extern KeptList g_kept[kMaxSlots + 1];
extern int g_keptTotal;
}  // namespace kept_detail

inline QPObjectBase* KeptObjects_Take(int32_t count) {
    using namespace kept_detail;
    if (static_cast<uint32_t>(count - 1) >= static_cast<uint32_t>(kMaxSlots) || g_kept[count].count == 0)
        return nullptr;
    --g_keptTotal;
    KeptList& list = g_kept[count];
    return list.objects[--list.count];
}
