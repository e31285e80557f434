/*
 * Keeps array slots and their value counts in step while ranges are resolved and elements
 * inserted, removed or copied. Blocks of slots move as raw bits, and the slots left behind are
 * reset without a release, so a value that only changes place keeps its count. New values are
 * stored through Array_SetGrow or RValue_Assign instead, where needed with the owner token or the
 * holder stack set first. Insertion and copying work out their last position in 64 bits and refuse
 * it before they change anything.
 */
#include "collections/array_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_error.h"

// With length 5, offset -2 and count 10 give start 3 and two elements; offset 1 and count -3 give
// elements 1 and 0. A fractional end is truncated: start 1 and count 2.5 end at 3, so two
// elements.
ArrayRange Array_ResolveRange(int32_t length, double offset, double count) {
    ArrayRange range;
    if (length <= 0) {
        range.start = -1;
        return range;
    }
    const double n = length;
    double o = offset;
    if (std::isnan(o) || o < -n) o = -n;
    if (!(n - 1 > o)) o = n - 1;
    // o now lies in [-length, length - 1]: its truncation fits.
    range.start = static_cast<int32_t>(o);
    if (range.start < 0) range.start += length;
    if (count < 0) {
        range.step = -1;
        range.count = static_cast<int32_t>(std::fmin(-count, range.start + 1.0));
    } else {
        const double end = std::isnan(count) ? n : std::fmin(range.start + count, n);
        range.count = static_cast<int32_t>(end) - range.start;
    }
    return range;
}

RefDynamicArrayOfRValue* Array_NewResult(RValue& result, int32_t n) {
    RefDynamicArrayOfRValue* array = Array_New();
    array->ClaimOwner();
    RValue_Release(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    // The result is already a valid empty array here, so a failed allocation leaves nothing half
    // built.
    if (n > 0 && !array->SetLength(n)) {
        Error_Raise("%s :: unable to allocate an array of %d elements", Builtin_CurrentName(), n);
        return nullptr;
    }
    return array;
}

void Array_StoreCopy(RefDynamicArrayOfRValue* array, int32_t i, const RValue& value) {
    CurrentOwnerStack_Push(array);
    RValue_Assign(*array->ElementAt(i), value);
    CurrentOwnerStack_Pop(1);
}

bool Array_InsertValues(RValue& arrayValue, int32_t index, const RValue* values, int32_t k, QPObjectBase* self,
                        int64_t* lastIndex) {
    RefDynamicArrayOfRValue* array = arrayValue.array;
    if (array == nullptr || k <= 0) return true;
    const int32_t length = array->Length();
    *lastIndex = static_cast<int64_t>(index > length ? index : length) + k - 1;
    // The last position is at least length + k - 1, so passing this test also proves that length +
    // k fits in int32 below.
    if (*lastIndex > ARRAY_MAX_INDEX) return false;
    if (!array->SetLength(length + k)) return false;
    if (index < length) {
        // Read after SetLength, because growing may move the block.
        RValue* block = array->elements;
        std::memmove(static_cast<void*>(block + index + k), block + index,
                     sizeof(RValue) * static_cast<size_t>(length - index));
        // The slots at index still hold the bits of the values moved up: clear them uncounted.
        for (int32_t i = index; i < index + k; ++i) RValue_FromReal(block[i], 0.0);
    }
    ArrayOwnerScope owner(array->owner);
    // The highest position is stored first, so any gap is opened by one growth. With length 3,
    // index 7 and k = 2, the length becomes 5, then the store at 8 makes it 9.
    for (int32_t j = k; j >= 1; --j) Array_SetGrow(arrayValue, values[j - 1], self, index + j - 1);
    return true;
}

void Array_DeleteRange(RefDynamicArrayOfRValue* array, int32_t index, int32_t count) {
    const int32_t length = array->Length();
    if (static_cast<int64_t>(index) + count >= length) count = length - index;
    if (count <= 0) return;
    RValue* block = array->elements;
    // Released before the move, which overwrites these slots without looking at them.
    for (int32_t i = index; i < index + count; ++i) RValue_Release(block[i]);
    std::memmove(static_cast<void*>(block + index), block + index + count,
                 sizeof(RValue) * static_cast<size_t>(length - index - count));
    // The tail still holds the bits of the values moved down: clear it uncounted, then cut it off.
    for (int32_t i = length - count; i < length; ++i) RValue_FromReal(block[i], 0.0);
    array->SetLength(length - count);
}

bool Array_CopyElements(RValue& destination, int32_t di, RefDynamicArrayOfRValue* source, int32_t si, int32_t n,
                        QPObjectBase* self, int64_t* lastIndex) {
    if (source == nullptr) return true;
    // Only k with si + k inside the source store anything. Storing may lengthen the source (when it
    // is the destination) but never shortens it, and k only falls, so the bounds hold throughout.
    const int64_t low = si < 0 ? -static_cast<int64_t>(si) : 0;
    // With si = -2, n = 5 and a source of 2, low is 2 and high is 3, so only source[1] and
    // source[0] are stored.
    const int64_t high = std::min<int64_t>(n, static_cast<int64_t>(source->Length()) - si) - 1;
    if (high < low) return true;
    *lastIndex = static_cast<int64_t>(di) + high;
    if (*lastIndex > ARRAY_MAX_INDEX) return false;
    for (int64_t k = high; k >= low; --k) {
        const RValue& element = *source->ElementAt(static_cast<int32_t>(si + k));
        Array_SetGrow(destination, element, self, static_cast<int32_t>(di + k));
    }
    return true;
}
