// Script arrays: the array record behind array values, the owner token, copy-on-write and the
// indexed read and write paths.
//
// An array is a collected object (object kind 5) holding a block of values. Its reference count
// counts the values that refer to it; it decides copy-on-write only, the array's lifetime being the
// collector's. Arrays behave as values for scripts: an array belongs to the script object whose code
// first claimed it (the array-owner token at that moment), and when code running for another owner
// writes into an array that other values still share, the writer first gets its own copy.
#pragma once

#include <cstdint>

#include "core/runtime/object_base.h"

class RefDynamicArrayOfRValue : public QPObjectBase {
public:
    RefDynamicArrayOfRValue();
    ~RefDynamicArrayOfRValue() override;

    // Also queues every element that refers to an object or array for marking.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Releases the contents and the elements, then deletes the array.
    void Free(bool keepSmallMap) override;
    // Releases the contents and empties the array. With a list, string and array elements are handed
    // to it for the main thread to release (they stay in the element block, which lives until the
    // array is deleted) and the array is queued on the list for deletion; without one the array is
    // deleted at once.
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    void IncRef() { ++refCount; }
    void DecRef() { --refCount; }
    RValue* ElementAt(int32_t i) { return &elements[i]; }
    int32_t Length() const { return length; }
    bool IsImmutable() const { return (arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0; }
    // owner := the current array-owner token when the array has none.
    void ClaimOwner();
    // Sets the length to n (a negative n counts as 0); new elements are real 0, dropped ones are
    // released. The block holds exactly n values after a first growth or a shrink to a quarter of
    // it; growing an array past its block leaves room for half as many again, so appending one value
    // at a time costs amortised constant time. False, changing nothing, when the block cannot be
    // allocated.
    bool SetLength(int32_t n);
    // Deep comparison (array_equals): length(other) - length(this) when the lengths differ; else
    // the first nonzero comparison of other's element i with this array's element i: two arrays
    // compare deeply with the roles swapped (other's element takes this array's place), other values
    // by RValue_Compare with the epsilon. An array is equal to itself at once. Nesting deeper than
    // ARRAY_COMPARE_MAX_DEPTH raises "%s :: arrays are nested deeper than %d levels" (the running
    // built-in's name) and answers 1, so an array that holds itself cannot exhaust the stack.
    int32_t Compare(RefDynamicArrayOfRValue* other, double epsilon);

    static constexpr int32_t ARRAY_FLAG_IMMUTABLE = 1;

    int32_t refCount = 1;
    int32_t arrayFlags = 0;  // bit 0: immutable
    RValue* elements = nullptr;
    QPObjectBase* owner = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;  // values the block has room for; length <= capacity
};

constexpr int32_t ARRAY_COMPARE_MAX_DEPTH = 1000;

// A new empty array: count 1, no owner, length 0.
RefDynamicArrayOfRValue* Array_New();
// A new array with count 1, the given owner and n elements of source copied from start (references
// taken); n = ARRAY_COPY_ALL copies to the source's end. The range is clipped to the source. One
// count of the source is dropped: the copy takes over the caller's reference. Null source: null.
constexpr int32_t ARRAY_COPY_ALL = 2147483647;
RefDynamicArrayOfRValue* Array_CopyRange(RefDynamicArrayOfRValue* source, QPObjectBase* owner, int32_t start,
                                         int32_t n);

// The array-owner token: the script object the running code works for. Compiled code saves it on
// entry, sets it to its self and restores it on exit and while unwinding.
// (Inline: the interpreter sets it on every script call and return.)
namespace array_detail {
extern QPObjectBase* g_arrayOwnerToken;
}  // namespace array_detail
inline QPObjectBase* ArrayOwner_Get() { return array_detail::g_arrayOwnerToken; }
inline void ArrayOwner_Set(QPObjectBase* owner) { array_detail::g_arrayOwnerToken = owner; }
inline QPObjectBase* ArrayOwner_Save() { return ArrayOwner_Get(); }
inline void ArrayOwner_Restore(QPObjectBase* saved) { ArrayOwner_Set(saved); }

// The copy-on-write switch: on at start; the game options' arrays-copied-on-write bit sets it.
bool Array_CopyOnWriteEnabled();
void Array_SetCopyOnWrite(bool enabled);

// Makes the value a writable array of its own (a new array when it holds none, a copy when
// copy-on-write applies), grows it to index + 1 when needed and returns the element for writing;
// null for a negative index or an immutable array ("Unable to write to immutable array").
RValue* RValue_ArrayForWrite(RValue& value, int32_t index);
// The element for reading. Raises "index out of bounds request %d maximum size is %d" for an index
// outside the array and "trying to index variable that is not an array" for other values; null then.
RValue* RValue_ArrayElement(RValue& value, int32_t index);
// The element when the value is an array and the index in range, else null; an unset value raises
// "ARRAY argument is unset".
RValue* RValue_ArrayElementOrNull(RValue& value, int32_t index);

// The general indexed access. Mode ARRAY_ACCESS_READ puts the value (or, without an index, a copy of
// the target) into result; ARRAY_ACCESS_REFERENCE puts a pointer value to the element into result,
// creating nested arrays on the way (and, with grow, growing the array and taking a copy owned by the
// current token). The result's old content is released. An index out of range fills the out-of-range
// record, makes the result real 0 and answers false.
enum : int { ARRAY_ACCESS_READ = 0, ARRAY_ACCESS_REFERENCE = 1 };
bool RValue_ArrayAccess(RValue& result, RValue& target, QPObjectBase* self, int32_t index, int mode, bool grow);
// The array that holds the element returned by the last reference access; null after a read.
RefDynamicArrayOfRValue* Array_LastElementContainer();

// The general indexed write ("Array Set Value"): target[index] = source, or target = source without
// an index, with copy-on-write, growth and accessor setters.
void RValue_SetIndexed(RValue& target, const RValue& source, QPObjectBase* self, int32_t index);
// Writes source into element index of the array the value holds, growing it as needed.
void Array_SetGrow(RValue& arrayValue, const RValue& source, QPObjectBase* self, int32_t index);
