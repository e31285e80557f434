/*
 * Orders script values by RValue_Compare, with its error reports off, through the position sort.
 */
#include "core/runtime/value_sort.h"

#include "core/runtime/value_operators.h"

int32_t ValueSort_CompareAscending(const RValue& a, const RValue& b, double epsilon) {
    return RValue_Compare(a, b, epsilon, false);
}

void ValueSort_Sort(RValue* values, int32_t count, double epsilon, bool ascending) {
    // Negation turns -2 into 2 and leaves 0 alone, so equal values keep their order either way.
    if (ascending)
        Sort_InBounds(values, count,
                      [epsilon](const RValue& a, const RValue& b) { return ValueSort_CompareAscending(a, b, epsilon); });
    else
        Sort_InBounds(values, count,
                      [epsilon](const RValue& a, const RValue& b) { return -ValueSort_CompareAscending(a, b, epsilon); });
}
