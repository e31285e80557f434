// The work behind the array built-ins, apart from argument handling: ranges, editing in place,
// copying between arrays, and making the new arrays the built-ins return.
//
// Lengths are int32: every position computed from a length and a count is formed in 64 bits, and
// an operation whose result would not fit reports it instead of wrapping.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"

// A range of an array: count elements start, start + step, ... (step +1 or -1).
struct ArrayRange {
    int32_t start = 0;
    int32_t count = 0;
    int32_t step = 1;
    int32_t At(int32_t k) const { return start + k * step; }
    // The lowest index the range covers.
    int32_t Lowest() const { return step > 0 ? start : start - count + 1; }
};

// The range of the optional offset and length arguments over an array of the given length: the
// offset (0 when absent) is clamped to [-length, length - 1] (NaN to -length) and truncated, a
// negative start counting from the end; a negative count walks backwards over at most start + 1
// elements, any other count (NaN: to the end) forwards to at most the end. An empty array gives
// count 0.
ArrayRange Array_ResolveRange(int32_t length, double offset, double count);

// Sets the current array-owner token for its lifetime, then puts the previous one back.
class ArrayOwnerScope {
public:
    explicit ArrayOwnerScope(QPObjectBase* owner) : m_saved(ArrayOwner_Save()) { ArrayOwner_Set(owner); }
    ~ArrayOwnerScope() { ArrayOwner_Restore(m_saved); }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    QPObjectBase* m_saved;
};

// A value that holds a copy of another for its lifetime (callables and elements handed to script
// code, which may change or drop the originals meanwhile).
class HeldValue {
public:
    HeldValue() { RValue_InitUndefined(value); }
    explicit HeldValue(const RValue& source) { RValue_InitCopy(value, source); }
    ~HeldValue() { RValue_Release(value); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    RValue value;
};

// result := a new array (count 1) owned by the current array-owner token, of n zero values (n
// negative counts as 0). The new array, or null when its block could not be allocated (the result
// then holds the empty array).
RefDynamicArrayOfRValue* Array_NewResult(RValue& result, int32_t n);

// Stores a copy of the value into element i of an array that no script sees yet (a built-in's new
// result), passing the write barrier with the array as holder.
void Array_StoreCopy(RefDynamicArrayOfRValue* array, int32_t i, const RValue& value);

// The largest position an array may hold (its length must fit in int32).
constexpr int64_t ARRAY_MAX_INDEX = INT32_MAX - 1;

// Inserts k values at index (0 or more) of the array the value holds: the length grows by k, the
// elements from index move up by k, and the values land at index .. index + k - 1 (an index past
// the end first adds k zero values, then stores there, zero-filling the gap). False, changing
// nothing, when the last position would not fit (it goes to *lastIndex) or the block could not grow.
bool Array_InsertValues(RValue& arrayValue, int32_t index, const RValue* values, int32_t k, QPObjectBase* self,
                        int64_t* lastIndex);

// Removes count elements from index (0 <= index <= length, count >= 0; cut at the end).
void Array_DeleteRange(RefDynamicArrayOfRValue* array, int32_t index, int32_t count);

// array_copy's walk: for k = n - 1 down to 0, source[si + k] (when inside the source) is stored at
// destination[di + k] with growth (a negative position stores nothing). Source and destination may
// be the same array. False, storing nothing, when the last destination position would not fit (it
// goes to *lastIndex).
bool Array_CopyElements(RValue& destination, int32_t di, RefDynamicArrayOfRValue* source, int32_t si, int32_t n,
                        QPObjectBase* self, int64_t* lastIndex);

// Exchanges elements i and j bit for bit (no count changes).
inline void Array_Swap(RefDynamicArrayOfRValue* array, int32_t i, int32_t j) {
    RValue t = *array->ElementAt(i);
    *array->ElementAt(i) = *array->ElementAt(j);
    *array->ElementAt(j) = t;
}
