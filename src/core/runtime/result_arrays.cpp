/*
 * Builds script arrays for built-ins and appends to existing ones. Both builders get an owned,
 * sized array from NewResult, then fill its elements in place. Appending grows the array first and
 * then copies the value into the new last slot.
 */
#include "core/runtime/result_arrays.h"

#include "core/runtime/gc.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"

namespace {

// Overwrites result without releasing it, so a caller must release any counted content first.
RefDynamicArrayOfRValue* NewResult(RValue& result, int32_t n) {
    RefDynamicArrayOfRValue* array = Array_New();
    array->ClaimOwner();
    if (n > 0) array->SetLength(n);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    return array;
}

}  // namespace

void Array_FromReals(RValue& result, int32_t n, const double* reals) {
    RefDynamicArrayOfRValue* array = NewResult(result, n);
    // Bounded by the array's own length, so a negative n never indexes reals.
    for (int32_t i = 0; i < array->Length(); ++i) RValue_FromReal(*array->ElementAt(i), reals[i]);
}

void Array_FromRealsAndTexts(RValue& result, int32_t n, const RealOrText* items) {
    RefDynamicArrayOfRValue* array = NewResult(result, n);
    for (int32_t i = 0; i < array->Length(); ++i) {
        RValue& element = *array->ElementAt(i);
        if (items[i].text != nullptr) {
            RValue_FromText(element, items[i].text);
        } else {
            RValue_FromReal(element, items[i].number);
        }
    }
}

void Array_PushToArray(RefDynamicArrayOfRValue* array, const RValue& value) {
    // With length 3, the array grows to 4 and the value lands at index 3.
    if (array == nullptr || !array->SetLength(array->Length() + 1)) return;
    RValue& last = *array->ElementAt(array->Length() - 1);
    RValue_Release(last);
    RValue_InitUndefined(last);
    // The array is the current owner only while the copy is made; push and pop must stay paired.
    CurrentOwnerStack_Push(array);
    RValue_InitCopy(last, value);
    CurrentOwnerStack_Pop(1);
}

void Array_PushValue(RValue& arrayValue, const RValue& value) {
    if (RValue_Kind(arrayValue) != VALUE_ARRAY || arrayValue.array == nullptr) return;
    Array_PushToArray(arrayValue.array, value);
}

int32_t Array_LengthOfValue(const RValue& value) {
    if (RValue_Kind(value) != VALUE_ARRAY || value.array == nullptr) return -1;
    return value.array->Length();
}
