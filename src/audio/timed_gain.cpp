/*
 * Works the ramp out from the clock on demand: Set records its start, length and end, and Update
 * places current on that line, so current stands still between updates.
 */
#include "audio/timed_gain.h"

#include "platform/os/os_clock.h"

void TimedGain::Store(float v) {
    std::atomic_ref<float>(current).store(v, std::memory_order_relaxed);
}

void TimedGain::Set(float v, int32_t ms) {
    const int64_t now = Platform_TimeMicros();
    target = v;
    if (ms <= 0) {
        Store(v);
        endTime = now;
        return;
    }
    start = current;
    delta = v - current;
    startTime = now;
    inverseDuration = 1.0f / (static_cast<float>(ms) * 1000.0f);
    endTime = now + static_cast<int64_t>(ms) * 1000;
}

void TimedGain::Update() {
    const int64_t now = Platform_TimeMicros();
    if (now < endTime) {
        // A 200 ms ramp 50 ms in gives p = 0.25.
        float p = static_cast<float>(now - startTime) * inverseDuration;
        p = p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
        Store(p * delta + start);
    } else {
        Store(target);
    }
}
