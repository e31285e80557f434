// Ordering, comparing, shuffling and grouping array values: the sort comparators and their context
// stack, the shuffle on the engine's generator, and the value set of the unique, union and
// intersection built-ins.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"

class QPObjectBase;

// ---- sorting ----

// One record per sort with a script comparator: the comparator and the instances it runs with.
// The records form a stack, so a comparator may sort again; Array_SortUser uses the top record.
struct ArraySortContext {
    RValue method;
    QPObjectBase* self;
    QPObjectBase* other;
};

// The number of records on the stack (0 between sorts).
int32_t ArraySort_ContextDepth();

// RValue_Compare(a, b) with the comparison epsilon; its negation.
int32_t Array_SortAscending(const RValue* a, const RValue* b);
int32_t Array_SortDescending(const RValue* a, const RValue* b);
// The top record's method called with copies of (a, b), its result as RValue_GetInt32 reads it (0.5
// truncates to 0: equal). 0 without a call once a script exception is unwinding.
int32_t Array_SortUser(const RValue* a, const RValue* b);

// Sorts the whole array in place, ascending or descending.
void Array_SortByOrder(RefDynamicArrayOfRValue* array, bool ascending);
// Sorts the whole array with a script comparator. The comparator sees copies and may change or
// empty the array meanwhile, answer inconsistently or raise: the sort works on a private copy of
// the values (the shared sort stays in bounds whatever it answers) and stores the sorted values
// back as the array's contents at the end; a raised error leaves the array as it was. The context
// record is popped however the sort ends.
void Array_SortWithMethod(RefDynamicArrayOfRValue* array, const RValue& method, QPObjectBase* self,
                          QPObjectBase* other);

// ---- shuffling ----

// 8 x count swaps of elements base .. base + count - 1, each position drawn with Random_IRandom(count).
void Array_ShuffleRange(RefDynamicArrayOfRValue* array, int32_t base, int32_t count);

// ---- value sets ----

// The hash of a value in a set: a real by its value truncated to 64 bits (low word), any other kind
// by RValue_Hash (which raises "HASH argument is unset" for an unset value).
uint32_t ArrayValueSet_Hash(const RValue& value);

// The values met so far, each with an integer mark. Two values are the same when they hash alike
// and compare equal within the comparison epsilon. The set refers to the values it was given,
// which must outlive it unchanged.
class ArrayValueSet {
public:
    // The mark of the value the same as v, added with mark 0 when there is none; *added tells which.
    // The reference is valid until the next call.
    int32_t& Mark(const RValue& v, bool* added = nullptr);
    // Adds v when no same value is there; true when it was added.
    bool Add(const RValue& v) {
        bool added = false;
        Mark(v, &added);
        return added;
    }

private:
    struct Entry {
        const RValue* value;
        int32_t next;  // the next entry of the same hash, -1 at the end
        int32_t mark;
    };
    std::unordered_map<uint32_t, int32_t> m_heads;
    std::vector<Entry> m_entries;
};
