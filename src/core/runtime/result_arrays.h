// Result arrays of the built-ins: new arrays of reals (or of reals and texts) stored into a result
// value, appending to an array, and the length of the array a value holds. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

struct RValue;
class RefDynamicArrayOfRValue;

// A new array of the n reals, stored in result as an array value (n = 0: an empty array). The result's
// previous contents are not released.
void Array_FromReals(RValue& result, int32_t n, const double* reals);
inline void Array_FromReals(RValue& result, std::initializer_list<double> reals) {
    Array_FromReals(result, static_cast<int32_t>(reals.size()), reals.begin());
}
// Element i is a string copy of items[i].text when that is given, else the real items[i].number.
struct RealOrText {
    double number = 0.0;
    const char* text = nullptr;
};
void Array_FromRealsAndTexts(RValue& result, int32_t n, const RealOrText* items);
inline void Array_FromRealsAndTexts(RValue& result, std::initializer_list<RealOrText> items) {
    Array_FromRealsAndTexts(result, static_cast<int32_t>(items.size()), items.begin());
}
// Appends a copy of value (counted for strings, arrays and structs) when arrayValue holds an array;
// anything else is ignored.
void Array_PushValue(RValue& arrayValue, const RValue& value);
void Array_PushToArray(RefDynamicArrayOfRValue* array, const RValue& value);
// The length of the array the value holds; -1 when it holds none.
int32_t Array_LengthOfValue(const RValue& value);
