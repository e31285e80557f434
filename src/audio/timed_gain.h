// A linear gain ramp in microseconds of the engine clock, shared by sounds, voices and audio groups.
// The main thread moves it; the current value is read and written as a relaxed atomic, so that the
// sync groups' threads may read a sound's gain while the tick moves it.
#pragma once

#include <atomic>
#include <cstdint>

class TimedGain {
public:
    explicit TimedGain(float value = 1.0f) : current(value), start(value), target(value) {}

    float Get() const { return std::atomic_ref<float>(const_cast<float&>(current)).load(std::memory_order_relaxed); }
    // Ramps to v over ms milliseconds from the current value; at once when ms <= 0.
    void Set(float v, int32_t ms);
    // Moves the current value to where the ramp stands now.
    void Update();
    void Store(float v);

    float current;
    float start;
    float target;
    float delta = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;
    float inverseDuration = 0.0f;  // per microsecond
};
