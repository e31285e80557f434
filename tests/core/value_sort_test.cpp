// The containers' sort: a permutation whatever the comparator answers, nothing moved when it throws.
#include "core/runtime/value_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/runtime/value_operators.h"

namespace {

TEST(ValueSort, SortsAndKeepsEqualsInOrder) {
    // Lengths 0 and 1 leave nothing to compare; an empty vector may hand over a null pointer,
    // which the sort must accept with n 0.
    for (int32_t n : {0, 1, 2, 11, 12, 13, 100, 1000}) {
        std::vector<int> keys(static_cast<size_t>(n));
        std::vector<int32_t> order(static_cast<size_t>(n));
        uint32_t seed = 7;
        for (int32_t i = 0; i < n; ++i) {
            // A fixed seed gives the same keys on every run, and unsigned arithmetic wraps by
            // definition.
            seed = seed * 1103515245u + 12345u;
            keys[static_cast<size_t>(i)] = static_cast<int>((seed >> 16) % 10);
            order[static_cast<size_t>(i)] = i;
        }
        // The positions are sorted and the keys stay put; keys are 0 to 9, so the difference
        // cannot overflow.
        Sort_Positions(order.data(), n, [&](int32_t a, int32_t b) { return keys[static_cast<size_t>(a)] - keys[static_cast<size_t>(b)]; });
        for (int32_t i = 1; i < n; ++i) {
            const int32_t p = order[static_cast<size_t>(i - 1)];
            const int32_t q = order[static_cast<size_t>(i)];
            ASSERT_LE(keys[static_cast<size_t>(p)], keys[static_cast<size_t>(q)]);
            // Positions started ascending, so equal keys must keep ascending positions: keys 3, 1,
            // 3 give the order 1, 0, 2.
            if (keys[static_cast<size_t>(p)] == keys[static_cast<size_t>(q)]) {
                ASSERT_LT(p, q);  // stable
            }
        }
    }
}

// Comparators that are no order at all still give a permutation, and every comparison reads
// positions inside the range.
TEST(ValueSort, AnyComparatorGivesAPermutation) {
    uint32_t seed = 1;
    auto random = [&](int32_t, int32_t) {
        // Ignores its arguments, so the same pair may compare as -1, 0 or 1 at different times.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 3) - 1;
    };
    // Claims that a comes before b and also b before a.
    auto always = [](int32_t, int32_t) { return -1; };
    const int32_t n = 777;
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<int32_t> order(n);
        for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        auto checked = [&](int32_t a, int32_t b) {
            // EXPECT rather than ASSERT, as a fatal check returns nothing and cannot stand in a
            // lambda that returns int.
            EXPECT_TRUE(a >= 0 && a < n && b >= 0 && b < n);
            return kind == 0 ? random(a, b) : always(a, b);
        };
        Sort_Positions(order.data(), n, checked);
        // Sorted, a permutation of 0 to 776 is exactly 0 to 776, so a lost or doubled position
        // shows.
        std::vector<int32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
    }
}

TEST(ValueSort, ValuesWithNaNAndTheEpsilon) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<RValue> values;
    // 2.000001 and 2.0 differ by less than the epsilon 1e-5, and NaN is neither below nor above
    // any number.
    for (double v : {3.0, nan, 1.0, 2.000001, 2.0, nan, -1.0}) {
        RValue r;
        RValue_FromReal(r, v);
        values.push_back(r);
    }
    // The order is not checked, only that two NaNs and five numbers are still there.
    ValueSort_Sort(values.data(), static_cast<int32_t>(values.size()), 1e-5, true);
    int nans = 0;
    std::vector<double> numbers;
    for (const RValue& v : values) {
        if (std::isnan(v.real)) ++nans;
        else numbers.push_back(v.real);
    }
    EXPECT_EQ(nans, 2);
    EXPECT_EQ(numbers.size(), 5u);
    ValueSort_Sort(values.data(), 4, 1e-5, false);
    std::vector<RValue> plain;
    for (double v : {1.0, 3.0, 2.0}) {
        RValue r;
        RValue_FromReal(r, v);
        plain.push_back(r);
    }
    // With false as the last argument the largest comes first: 1, 3, 2 becomes 3, 2, 1.
    ValueSort_Sort(plain.data(), 3, 1e-5, false);
    EXPECT_EQ(plain[0].real, 3.0);
    EXPECT_EQ(plain[2].real, 1.0);
}

TEST(ValueSort, AThrowingComparatorLeavesTheElementsAsTheyWere) {
    std::vector<int> elements = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10, 13, 12};
    const std::vector<int> before = elements;
    int calls = 0;
    EXPECT_THROW(Sort_InBounds(elements.data(), static_cast<int32_t>(elements.size()),
                               [&](int a, int b) {
                                   // The 20th comparison falls in the midst of the work; a sort
                                   // done sooner would fail the EXPECT_THROW.
                                   if (++calls == 20) throw std::runtime_error("comparator failed");
                                   return a - b;
                               }),
                 std::runtime_error);
    EXPECT_EQ(elements, before);
    Sort_InBounds(elements.data(), static_cast<int32_t>(elements.size()), [](int a, int b) { return a - b; });
    EXPECT_TRUE(std::is_sorted(elements.begin(), elements.end()));
}

}  // namespace
