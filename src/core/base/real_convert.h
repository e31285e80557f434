// Conversions of doubles to integers with the processor's truncating conversion.
//
// A C++ cast of a NaN or of a value outside the target range is undefined behaviour. The engine's
// values follow the x86 truncating conversion instead: the fraction is dropped, and a NaN or a value
// whose truncation does not fit gives the "integer indefinite" result, the smallest integer of the
// target type. Every float-to-integer conversion of script values goes through these two helpers.
#pragma once

#include <cstdint>
#include <limits>

// Truncation toward zero to 32 bits; INT32_MIN for NaN and out-of-range values.
inline int32_t Real_ToInt32Trunc(double value) {
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
    return std::numeric_limits<int32_t>::min();
}

// Truncation toward zero to 64 bits; INT64_MIN for NaN and out-of-range values.
inline int64_t Real_ToInt64Trunc(double value) {
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) return static_cast<int64_t>(value);
    return std::numeric_limits<int64_t>::min();
}

// Truncation toward zero to 32 bits, saturating: values beyond the range give the nearest limit
// and NaN gives 0. For conversions where a wrapped or indefinite result would do harm (positions,
// sample values, frame counts).
inline int32_t Real_ToInt32Saturate(double value) {
    if (value != value) return 0;
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Truncation toward zero to 64 bits, saturating; NaN gives 0.
inline int64_t Real_ToInt64Saturate(double value) {
    if (value != value) return 0;
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}
