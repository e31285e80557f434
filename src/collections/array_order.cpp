/*
 * Orders, shuffles and groups array values. The fixed orders sort the element block directly,
 * while a script comparator sorts private copies that are written back only if no exception is
 * unwinding. For that sort a context record is pushed, and Array_SortUser finds the method and
 * instances in the top one, so pushes and pops must nest exactly as the sorts do. The value set
 * chains its entries by hash and settles equality by comparison.
 */
#include "collections/array_order.h"

#include "collections/array_ops.h"
#include "collections/random.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/language_builtins.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_method.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/value_sort.h"

namespace {

// Main thread only, like every script built-in.
std::vector<ArraySortContext> g_sortContexts;

// Pushes a record (holding a copy of the method) and pops it however the scope ends.
class SortContextScope {
public:
    // The method is copied so that the record keeps it alive if the script drops its own; self and
    // other are stored as bare pointers without a count.
    SortContextScope(const RValue& method, QPObjectBase* self, QPObjectBase* other) {
        ArraySortContext& record = g_sortContexts.emplace_back();
        RValue_InitCopy(record.method, method);
        record.self = self;
        record.other = other;
    }
    // A nested sort ends its scope before control returns to the outer one, so the last record is
    // this scope's own.
    ~SortContextScope() {
        RValue_Release(g_sortContexts.back().method);
        g_sortContexts.pop_back();
    }
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;
};

// Values owned for the scope's lifetime.
struct OwnedValues {
    std::vector<RValue> values;
    // An RValue does not release itself when the vector is destroyed, so each one is released
    // here.
    ~OwnedValues() {
        for (RValue& v : values) RValue_Release(v);
    }
};

// Holds a count of the array for the scope's lifetime: a comparator writing into it as another
// owner then works on a copy of its own.
struct ArrayCountScope {
    RefDynamicArrayOfRValue* array;
    explicit ArrayCountScope(RefDynamicArrayOfRValue* a) : array(a) { array->IncRef(); }
    ~ArrayCountScope() { array->DecRef(); }
    ArrayCountScope(const ArrayCountScope&) = delete;
    ArrayCountScope& operator=(const ArrayCountScope&) = delete;
};

}  // namespace

int32_t ArraySort_ContextDepth() { return static_cast<int32_t>(g_sortContexts.size()); }

int32_t Array_SortAscending(const RValue* a, const RValue* b) {
    return ValueSort_CompareAscending(*a, *b, RValue_ComparisonEpsilon());
}

int32_t Array_SortDescending(const RValue* a, const RValue* b) { return -Array_SortAscending(a, b); }

int32_t Array_SortUser(const RValue* a, const RValue* b) {
    // Once an exception is unwinding, the remaining comparisons answer 0, which lets the sort run
    // to its end without calling the script again.
    if (g_sortContexts.empty() || Exception_Unwinding()) return 0;
    const ArraySortContext& top = g_sortContexts.back();
    RValue first;
    RValue second;
    RValue result;
    RValue_InitCopy(first, *a);
    RValue_InitCopy(second, *b);
    RValue_InitUndefined(result);
    struct Release {
        RValue* values[3];
        // Releases both copies and the result on each way out, including the return after a raised
        // error.
        ~Release() {
            for (RValue* v : values) RValue_Release(*v);
        }
    } release{{&first, &second, &result}};
    RValue* args[2] = {&first, &second};
    Method_Invoke(top.self, top.other, result, 2, top.method, args);
    if (Exception_Unwinding()) return 0;
    return RValue_GetInt32(result);
}

void Array_SortByOrder(RefDynamicArrayOfRValue* array, bool ascending) {
    // No script code runs here: the block is sorted where it is.
    if (ascending)
        Sort_InBounds(array->elements, array->Length(),
                      [](const RValue& a, const RValue& b) { return Array_SortAscending(&a, &b); });
    else
        Sort_InBounds(array->elements, array->Length(),
                      [](const RValue& a, const RValue& b) { return Array_SortDescending(&a, &b); });
}

void Array_SortWithMethod(RefDynamicArrayOfRValue* array, const RValue& method, QPObjectBase* self,
                          QPObjectBase* other) {
    const int32_t count = array->Length();
    // With fewer than two elements the comparator is never called.
    if (count < 2) return;
    ArrayCountScope held(array);
    OwnedValues sorted;
    sorted.values.resize(static_cast<size_t>(count));
    // Each slot is filled before the comparator can run, so the release at scope end finds only
    // initialised values.
    for (int32_t i = 0; i < count; ++i) RValue_InitCopy(sorted.values[static_cast<size_t>(i)], *array->ElementAt(i));
    {
        SortContextScope context(method, self, other);
        Sort_InBounds(sorted.values.data(), count,
                      [](const RValue& a, const RValue& b) { return Array_SortUser(&a, &b); });
    }
    if (Exception_Unwinding()) return;
    // The comparator may have changed the array's length or made it immutable. An array of 5 that
    // it emptied gets its 5 slots back before the stores.
    if (array->IsImmutable() || !array->SetLength(count)) return;
    CurrentOwnerStack_Push(array);
    for (int32_t i = 0; i < count; ++i) RValue_Assign(*array->ElementAt(i), sorted.values[static_cast<size_t>(i)]);
    CurrentOwnerStack_Pop(1);
}

void Array_ShuffleRange(RefDynamicArrayOfRValue* array, int32_t base, int32_t count) {
    // Formed in 64 bits: a count of 300,000,000 needs 2,400,000,000 swaps, beyond int32.
    const int64_t swaps = 8 * static_cast<int64_t>(count);
    for (int64_t s = 0; s < swaps; ++s) {
        // Each swap takes two draws, p before q, so 5 elements use 80 draws. Changing their number
        // or order changes the shuffle a given generator state produces.
        const auto p = static_cast<int32_t>(Random_IRandom(count));
        const auto q = static_cast<int32_t>(Random_IRandom(count));
        Array_Swap(array, base + p, base + q);
    }
}

uint32_t ArrayValueSet_Hash(const RValue& value) {
    // 2.2 and 2.9 both hash to 2 and are told apart by the comparison in Mark; 4294967301 keeps
    // only its low word, 5.
    if (RValue_Kind(value) == VALUE_REAL)
        return static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64Trunc(value.real)));
    return RValue_Hash(value);
}

int32_t& ArrayValueSet::Mark(const RValue& v, bool* added) {
    const uint32_t hash = ArrayValueSet_Hash(v);
    // A new hash starts with head -1, an empty chain, so the loop below falls straight through to
    // the insertion.
    const auto head = m_heads.try_emplace(hash, -1).first;
    for (int32_t e = head->second; e >= 0; e = m_entries[static_cast<size_t>(e)].next) {
        Entry& entry = m_entries[static_cast<size_t>(e)];
        if (RValue_Compare(v, *entry.value, RValue_ComparisonEpsilon(), false) == 0) {
            if (added != nullptr) *added = false;
            return entry.mark;
        }
    }
    // The entry keeps the address of v and goes in front of its chain. Adding 2.2 then 2.9 gives
    // entry 0 with next -1 and entry 1 with next 0, and the head becomes 1.
    m_entries.push_back(Entry{&v, head->second, 0});
    head->second = static_cast<int32_t>(m_entries.size() - 1);
    if (added != nullptr) *added = true;
    return m_entries.back().mark;
}
