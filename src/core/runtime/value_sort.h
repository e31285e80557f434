// The one sort of the engine's containers: array_sort, ds_list_sort, ds_grid_sort and median.
//
// Their comparators are rarely a strict order: numbers equal within an epsilon are not transitive,
// NaN answers "after" both ways round, and a script comparator may answer anything, change its mind
// or raise a script error. A library sort may then read or write outside its range. This one cannot:
// it is a bottom-up merge sort (short runs by insertion first) of positions, whose every step reads
// only positions inside the range, so any comparator, however inconsistent, gives a permutation of
// the input. The elements themselves are moved once, after the last comparison, so a comparator that
// throws leaves them as they were. Equal elements keep their order (callers do not promise this).
//
// A comparator answers compare(a, b) < 0 when a goes before b; 0 or more keeps a first.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/runtime/rvalue.h"

// Sorts a list of positions (indices into the caller's elements) by compare(position a, position b).
template <typename Compare>
void Sort_Positions(int32_t* order, int32_t count, Compare&& compare) {
    if (count < 2) return;
    constexpr int32_t kRun = 12;
    // Insertion sort of each run; j stays inside the run whatever compare answers.
    for (int32_t start = 0; start < count; start += kRun) {
        const int32_t end = start + kRun < count ? start + kRun : count;
        for (int32_t i = start + 1; i < end; ++i) {
            const int32_t moving = order[i];
            int32_t j = i;
            while (j > start && compare(moving, order[j - 1]) < 0) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = moving;
        }
    }
    if (count <= kRun) return;
    std::vector<int32_t> buffer(static_cast<size_t>(count));
    int32_t* from = order;
    int32_t* to = buffer.data();
    for (int64_t width = kRun; width < count; width *= 2) {
        for (int64_t left = 0; left < count; left += 2 * width) {
            const int64_t middle = left + width < count ? left + width : count;
            const int64_t right = left + 2 * width < count ? left + 2 * width : count;
            int64_t a = left;
            int64_t b = middle;
            int64_t out = left;
            while (a < middle && b < right) to[out++] = compare(from[b], from[a]) < 0 ? from[b++] : from[a++];
            while (a < middle) to[out++] = from[a++];
            while (b < right) to[out++] = from[b++];
        }
        int32_t* swap = from;
        from = to;
        to = swap;
    }
    if (from != order) std::memcpy(order, from, sizeof(int32_t) * static_cast<size_t>(count));
}

// Sorts count elements in place by compare(const T& a, const T& b). T is moved bit for bit (values
// with references change places; no count is taken or dropped).
template <typename T, typename Compare>
void Sort_InBounds(T* elements, int32_t count, Compare&& compare) {
    static_assert(std::is_trivially_copyable_v<T>, "elements move bit for bit");
    if (count < 2) return;
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    Sort_Positions(order.data(), count,
                   [&](int32_t a, int32_t b) { return compare(elements[a], elements[b]); });
    std::vector<T> sorted(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) sorted[static_cast<size_t>(i)] = elements[order[static_cast<size_t>(i)]];
    std::memcpy(static_cast<void*>(elements), sorted.data(), sizeof(T) * static_cast<size_t>(count));
}

// Values by RValue_Compare with the given epsilon (reals within it are equal; see value_operators.h),
// ascending or descending. The ready comparators of array_sort with a flag and of ds_list_sort.
int32_t ValueSort_CompareAscending(const RValue& a, const RValue& b, double epsilon);
void ValueSort_Sort(RValue* values, int32_t count, double epsilon, bool ascending);
