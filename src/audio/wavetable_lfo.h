// A wavetable oscillator for the modulating effects: five shapes read from 512-entry tables shared
// by every oscillator of the process, with linear interpolation. The phase runs in cycles, 0 to 1.
//
// The main thread sets rate, offset, shape and sample rate while the mixer thread steps the
// oscillator; every field is a relaxed atomic, so each is seen whole.
#pragma once

#include <atomic>
#include <cstdint>

enum LFOShape : int32_t {
    kLFOInverseSaw = 0,
    kLFOSaw = 1,
    kLFOSine = 2,
    kLFOSquare = 3,
    kLFOTriangle = 4,
};
constexpr int32_t kLFOShapeCount = 5;
constexpr int32_t kLFOTableSize = 512;

class WavetableLFO {
public:
    // Builds the shared tables when they are not all there yet.
    WavetableLFO();

    // The value at the current phase (1 when the shape's table is missing, the phase then standing
    // still), then one step on.
    float Next();
    // Cycles per second, limited to 0 ... 20 (NaN gives 0).
    void SetRate(float rate);
    void SetSampleRate(uint64_t rate);
    // A fraction of a cycle ahead, limited to 0 ... 1; the phase moves by the change.
    void SetOffset(float offset);
    void SetShape(int32_t shape);

    float Phase() const { return m_phase.load(std::memory_order_relaxed); }
    float Rate() const { return m_rate.load(std::memory_order_relaxed); }
    int32_t Shape() const { return m_shape.load(std::memory_order_relaxed); }

    // The shared table of a shape; null while it could not be made.
    static const float* Table(int32_t shape);

private:
    std::atomic<uint64_t> m_sampleRate{48000};
    std::atomic<int32_t> m_shape{kLFOInverseSaw};
    std::atomic<float> m_rate{1.0f};
    std::atomic<float> m_phase{0.0f};
    std::atomic<float> m_increment{0.0f};
    std::atomic<float> m_offset{0.0f};
};
