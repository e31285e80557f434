// Value operators, the three-way comparison and the text-number conversions.
#include <benchmark/benchmark.h>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_model_convert.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "core/runtime/value_operators.h"

namespace {

// Times one operator or conversion per benchmark, on operands built before the loop so that mostly
// the call itself is measured. Where an addition would change what the next pass starts from, the
// left operand is rebuilt inside the loop. Results go through DoNotOptimize so that the compiler
// keeps the calls, and text operands are released once they are no longer needed.
void BM_Add_RealReal(benchmark::State& state) {
    RValue left;
    RValue right;
    RValue_FromReal(left, 0.0);
    RValue_FromReal(right, 1.5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RValue_Add(left, right));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Add_RealReal);

void BM_Add_Int32Int32(benchmark::State& state) {
    RValue left;
    RValue right;
    RValue_FromInt32(left, 0);
    RValue_FromInt32(right, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RValue_Add(left, right));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Add_Int32Int32);

void BM_Add_Int32Real(benchmark::State& state) {
    RValue left;
    RValue right;
    RValue_FromReal(right, 0.5);
    for (auto _ : state) {
        // Left is set again in each pass so that every addition meets an int32 on the left and a
        // real on the right. This small store is part of the measured time.
        RValue_FromInt32(left, 1);
        benchmark::DoNotOptimize(RValue_Add(left, right));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Add_Int32Real);

void BM_Concat_ShortStrings(benchmark::State& state) {
    RValue right;
    RValue_FromText(right, "suffix");
    for (auto _ : state) {
        // A new left text in each pass keeps the joined text from growing. The time therefore
        // covers making the text, joining and releasing, while the suffix is made only once.
        RValue left;
        RValue_FromText(left, "prefix");
        RValue_Add(left, right);
        benchmark::DoNotOptimize(left);
        RValue_Release(left);
    }
    RValue_Release(right);
}
BENCHMARK(BM_Concat_ShortStrings);

void BM_Compare_RealReal(benchmark::State& state) {
    RValue left;
    RValue right;
    // In doubles, 0.1 + 0.2 is 0.30000000000000004, so the two operands are very close but not
    // identical.
    RValue_FromReal(left, 0.1 + 0.2);
    RValue_FromReal(right, 0.3);
    for (auto _ : state) benchmark::DoNotOptimize(RValue_Equals(left, right));
}
BENCHMARK(BM_Compare_RealReal);

void BM_Compare_Int32Real(benchmark::State& state) {
    RValue left;
    RValue_FromInt32(left, 7);
    for (auto _ : state) benchmark::DoNotOptimize(RValue_BelowInt(left, 8));
}
BENCHMARK(BM_Compare_Int32Real);

void BM_Compare_StringReal(benchmark::State& state) {
    RValue left;
    RValue_FromText(left, "12.5");
    // The left side stays text throughout, so any work needed to compare it with a number is
    // repeated in each pass.
    for (auto _ : state) benchmark::DoNotOptimize(RValue_GreaterReal(left, 12.0));
    RValue_Release(left);
}
BENCHMARK(BM_Compare_StringReal);

void BM_GetReal_String(benchmark::State& state) {
    RValue text;
    RValue_FromText(text, "  1234.5678");
    for (auto _ : state) benchmark::DoNotOptimize(RValue_GetReal(text));
    RValue_Release(text);
}
BENCHMARK(BM_GetReal_String);

void BM_JSToNumber_String(benchmark::State& state) {
    RValue text;
    // Unlike the text in BM_GetReal_String, this one has a space after the number as well as
    // before it.
    RValue_FromText(text, "  1234.5678 ");
    RValue out;
    RValue_FromReal(out, 0.0);
    for (auto _ : state) {
        JS_ToNumber(out, text, false);
        benchmark::DoNotOptimize(out);
    }
    RValue_Release(text);
}
BENCHMARK(BM_JSToNumber_String);

void BM_JSNumberToText(benchmark::State& state) {
    char buffer[64];
    // This value needs 17 significant digits to be told apart from 0.3, which makes it a long case
    // for the conversion.
    double value = 0.1 + 0.2;
    for (auto _ : state) {
        JS_NumberToText(buffer, value, 0, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_JSNumberToText);

}  // namespace

BENCHMARK_MAIN();
