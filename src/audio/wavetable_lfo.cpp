/*
 * Fills one set of lookup tables under a lock and steps through them, one interpolated value for
 * each Next call. The setters never touch the tables: they turn rate and sample rate into a phase
 * increment, or shift the phase itself. Next reads shape, phase and increment afresh, so a change
 * takes effect at the following call.
 */
#include "audio/wavetable_lfo.h"

#include <cmath>
#include <mutex>

#include "core/base/memory_manager.h"

namespace {

// The shared tables: made by the first oscillator (a failed allocation is tried again by the next),
// read-only afterwards, freed at process exit.
struct SharedTables {
    float* tables[kLFOShapeCount] = {};
    std::atomic<bool> complete{false};
    std::mutex building;
    ~SharedTables() {
        for (float*& table : tables) {
            if (table != nullptr) QP_FREE(table);
            table = nullptr;
        }
    }
};

SharedTables& Shared() {
    static SharedTables shared;
    return shared;
}

float ShapeAt(int32_t shape, float x) {
    switch (shape) {
        case kLFOInverseSaw:
            return 1.0f - x;
        case kLFOSaw:
            return x;
        case kLFOSine:
            // Shifted a quarter cycle back and scaled to 0 ... 1: x = 0 gives 0, x = 0.5 gives 1.
            return (std::sin(x * 6.2831855f - 1.5707964f) + 1.0f) * 0.5f;
        case kLFOSquare:
            return x < 0.5f ? 0.0f : 1.0f;
        default:
            // The triangle: 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.5 again.
            return x < 0.5f ? 2.0f * x : 2.0f - 2.0f * x;
    }
}

void BuildTables() {
    SharedTables& shared = Shared();
    // Pairs with the release store below, so a thread that sees complete also sees the filled
    // tables without taking the lock.
    if (shared.complete.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(shared.building);
    for (int32_t shape = 0; shape < kLFOShapeCount; ++shape) {
        // Keeps the tables an earlier, partly failed attempt has made.
        if (shared.tables[shape] != nullptr) continue;
        auto* table = static_cast<float*>(QP_ALLOC(sizeof(float) * kLFOTableSize, false));
        if (table == nullptr) return;
        // The factor is 1/512, so entry 256 holds the shape at 0.5 and the last entry stops one
        // step short of 1.
        for (int32_t j = 0; j < kLFOTableSize; ++j) table[j] = ShapeAt(shape, static_cast<float>(j) * 0.001953125f);
        shared.tables[shape] = table;
    }
    shared.complete.store(true, std::memory_order_release);
}

float Limited(float x, float lo, float hi) {
    // NaN fails both comparisons below and would pass through unchanged.
    if (std::isnan(x)) return lo;
    return x < lo ? lo : x > hi ? hi : x;
}

}  // namespace

WavetableLFO::WavetableLFO() {
    BuildTables();
}

const float* WavetableLFO::Table(int32_t shape) {
    if (shape < 0 || shape >= kLFOShapeCount) return nullptr;
    return Shared().tables[shape];
}

float WavetableLFO::Next() {
    const float* table = Table(m_shape.load(std::memory_order_relaxed));
    if (table == nullptr) return 1.0f;
    float phase = m_phase.load(std::memory_order_relaxed);
    const float p = Limited(phase, 0.0f, 1.0f) * static_cast<float>(kLFOTableSize);
    const float whole = std::floor(p);
    const float f = p - whole;
    const auto i = static_cast<int32_t>(whole);
    const int32_t i0 = i < kLFOTableSize ? i : i - kLFOTableSize;
    // The neighbour wraps to the start of the cycle: phase 0.999 gives p = 511.488, which blends
    // entry 511 with entry 0.
    const int32_t i1 = i + 1 < kLFOTableSize ? i + 1 : i - (kLFOTableSize - 1);
    const float v = table[i0] + (table[i1] - table[i0]) * f;
    phase += m_increment.load(std::memory_order_relaxed);
    while (phase >= 1.0f) phase -= 1.0f;
    m_phase.store(phase, std::memory_order_relaxed);
    return v;
}

void WavetableLFO::SetRate(float rate) {
    const float r = Limited(rate, 0.0f, 20.0f);
    m_rate.store(r, std::memory_order_relaxed);
    // Cycles per call of Next: 12 Hz at 48000 gives 0.00025, a full cycle in 4000 calls.
    m_increment.store(r / static_cast<float>(m_sampleRate.load(std::memory_order_relaxed)),
                      std::memory_order_relaxed);
}

void WavetableLFO::SetSampleRate(uint64_t rate) {
    if (rate == 0) return;  // no rate to step by: keep the last one
    m_sampleRate.store(rate, std::memory_order_relaxed);
    m_increment.store(m_rate.load(std::memory_order_relaxed) / static_cast<float>(rate),
                      std::memory_order_relaxed);
}

void WavetableLFO::SetOffset(float offset) {
    const float o = Limited(offset, 0.0f, 1.0f);
    // Only the difference from the old offset is added: phase 0.6 with the offset going from 0.25
    // to 0.75 gives 1.1, wrapped to 0.1.
    float phase = m_phase.load(std::memory_order_relaxed) + o - m_offset.load(std::memory_order_relaxed);
    m_offset.store(o, std::memory_order_relaxed);
    while (phase >= 1.0f) phase -= 1.0f;
    while (phase < 0.0f) phase += 1.0f;
    m_phase.store(phase, std::memory_order_relaxed);
}

void WavetableLFO::SetShape(int32_t shape) {
    m_shape.store(shape < 0 ? 0 : shape > kLFOShapeCount - 1 ? kLFOShapeCount - 1 : shape,
                  std::memory_order_relaxed);
}
