// Fuzzes the readers of numbers in texts (every built-in that takes a number reads script texts
// this way, and those texts come from data files, saved games, packets and the user), with these
// checks besides "no crash":
//   - the object model's number of a text is a real, or an int64 only for a hexadecimal text;
//   - a finite number written by JS_NumberToText reads back as the same double, and so does any
//     double made of the first eight input bytes;
//   - the int32 reader agrees with the int64 reader, saturated to the int32 range;
//   - the three-way comparison of the text with a real or an int64 stays within its results.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_model_convert.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_number_text: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Writes the double as text and reads it back through the object model's number grammar.
void CheckRoundTrip(double value) {
    if (!std::isfinite(value)) return;
    char buffer[64];
    Check(JS_NumberToText(buffer, value, 0, sizeof buffer), "a finite double has a text");
    RValue text;
    RValue_FromText(text, buffer);
    RValue number;
    RValue_FromReal(number, 0.0);
    Check(JS_ToNumber(number, text, false) == JS_DONE, "reading a written number is done");
    Check(RValue_Kind(number) == VALUE_REAL, "a written number reads back as a real");
    Check(SameDouble(number.real, value), "a written number reads back as the same double");
    RValue_Release(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (Error_SetHandler(IgnoreError), true);
    (void)quiet;

    std::string input(reinterpret_cast<const char*>(data), size);
    const char* text = input.c_str();  // up to the first zero byte

    double real = 0;
    bool truth = false;
    int32_t i32 = 0;
    int64_t i64 = 0;
    Text_ParseNumber(text, &real);
    Text_ParseBool(text, &truth);
    bool read32 = Text_ParseInt32(text, &i32);
    bool read64 = Text_ParseInt64(text, &i64);
    Check(read32 == read64, "the int32 and int64 readers agree on reading");
    if (read64) {
        int64_t clamped = i64 < INT32_MIN ? INT32_MIN : (i64 > INT32_MAX ? INT32_MAX : i64);
        Check(i32 == clamped, "the int32 reader saturates the int64 reading");
    }

    RValue value;
    RValue_FromText(value, text);
    for (bool wantInt64 : {false, true}) {
        RValue number;
        RValue_FromReal(number, 0.0);
        Check(JS_ToNumber(number, value, wantInt64) == JS_DONE, "a text always has a number");
        const uint32_t kind = RValue_Kind(number);
        Check(kind == VALUE_REAL || kind == VALUE_INT64, "a text's number is a real or an int64");
        if (kind == VALUE_INT64) Check(std::strstr(text, "0x") || std::strstr(text, "0X"), "int64 only from hexadecimal");
        if (kind == VALUE_REAL) CheckRoundTrip(number.real);
    }
    RValue other;
    RValue_FromReal(other, 1.0);
    int32_t order = RValue_Compare(value, other, COMPARISON_EPSILON_DEFAULT, true);
    Check(order >= -1 && order <= 1, "text against real orders");
    RValue_FromInt64(other, 7);
    order = RValue_Compare(other, value, COMPARISON_EPSILON_DEFAULT, true);
    Check(order >= -1 && order <= 1, "int64 against text orders");
    RValue_GetReal(value);
    RValue_GetBool(value);
    RValue_GetInt32(value);
    RValue_GetInt64(value);
    RValue_GetPointer(value);
    RValue_Release(value);

    if (size >= 8) {
        double bits;
        std::memcpy(&bits, data, sizeof bits);
        CheckRoundTrip(bits);
    }
    return 0;
}
