// Effect processing: the instances that turn a bus's block in place, one per bus slot that holds an
// effect struct. Each is made from the struct's whole parameter vector and receives every later
// change through SetParam, from the main thread and without a lock: every field the mixer thread
// reads is a relaxed atomic, so a change is seen whole at the next frame, though a change of several
// fields may be seen part old, part new for one pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/audio_buffer.h"
#include "audio/wavetable_lfo.h"

enum AudioEffectType : int32_t {
    kAudioEffectBitcrusher = 0,
    kAudioEffectDelay = 1,
    kAudioEffectGain = 2,
    kAudioEffectHPF2 = 3,
    kAudioEffectLPF2 = 4,
    kAudioEffectReverb1 = 5,
    kAudioEffectTremolo = 6,
};
constexpr int32_t kAudioEffectTypeCount = 7;

// One parameter of an effect type. Parameter 0 is "bypass" in every type.
struct AudioEffectParamInfo {
    const char* name;
    float minimum;
    float maximum;
    float fallback;  // the default
    bool integer;    // rounded down on every change
};
// The parameter table of a type (count through the out argument); null for a type above 6.
const AudioEffectParamInfo* AudioEffect_ParamTable(int32_t type, int32_t* count);
// The row's clamp: the minimum when the minimum is above v, else the smaller of the maximum and v.
// A NaN value takes the row's default.
float AudioEffect_Clamp(const AudioEffectParamInfo& row, float v);
// The clamp of row index of a type's table (the index must be one of the type's rows).
float AudioEffect_ClampParam(int32_t type, int32_t index, float value);

// A linear glide to a new value over 720 frames.
class LinearRamp {
public:
    static constexpr uint64_t kLength = 720;
    explicit LinearRamp(float value) : m_target(value), m_current(value) {}
    void Set(float value);
    // Moves one frame on and returns the frame's value.
    float Next();
    float Current() const { return m_current.load(std::memory_order_relaxed); }
    float Target() const { return m_target.load(std::memory_order_relaxed); }

private:
    std::atomic<float> m_target;
    std::atomic<float> m_current;
    std::atomic<float> m_step{0.0f};
    std::atomic<uint64_t> m_stepsLeft{0};
};

// One-pole smoothing: current = a x current + (1 - a) x target every frame, a = e^k.
class OnePoleSmoother {
public:
    OnePoleSmoother(float value, float k);
    void Set(float value) { m_target.store(value, std::memory_order_relaxed); }
    float Next();
    float Target() const { return m_target.load(std::memory_order_relaxed); }
    float Current() const { return m_current; }

private:
    std::atomic<float> m_target;
    float m_oneMinusA;
    float m_a;
    float m_current;  // the mixer thread's own
};

class AudioEffect {
public:
    AudioEffect() = default;
    virtual ~AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Processes frames x channels interleaved samples in place (the mixer thread).
    virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
    // Applies one parameter; indexes outside the type's range are ignored.
    virtual void SetParam(int32_t index, float value) = 0;
    // Bypassed exactly when the value is not 0 (NaN counts as not 0).
    void SetBypass(float value) { m_bypass.store(value != 0.0f, std::memory_order_relaxed); }
    bool Bypassed() const { return m_bypass.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_bypass{false};
};

// The smoothing constants.
constexpr float kGainSmoothingK = -0.02617993765f;
constexpr float kBitcrusherSmoothingK = -0.008726646192f;
constexpr float kTremoloSmoothingK = -0.008726646192f;

class GainEffect : public AudioEffect {
public:
    explicit GainEffect(const float* params);
    // A bus's own gain: 1.0, not bypassed.
    GainEffect();
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, float value) override;
    float Target() const { return m_gain.Target(); }
    float Current() const { return m_gain.Current(); }

private:
    OnePoleSmoother m_gain;
};

class BitcrusherEffect : public AudioEffect {
public:
    explicit BitcrusherEffect(const float* params);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, float value) override;

private:
    OnePoleSmoother m_gain;
    std::atomic<int32_t> m_factor;
    std::atomic<int32_t> m_resolution;
    LinearRamp m_mix;
    float m_held[8] = {};
    uint64_t m_holdCounter = 0;
};

class DelayEffect : public AudioEffect {
public:
    explicit DelayEffect(const float* params);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, float value) override;

private:
    LinearRamp m_time;
    LinearRamp m_feedback;
    LinearRamp m_mix;
    DelayLine m_line;
};

// A set of values the main thread publishes whole to the mixer thread: a reader gets either the
// last complete set or, while a change is being written, nothing (and keeps the set it had), never
// a mix of old and new values. One writer (the main thread).
template <int N>
class PublishedSet {
public:
    void Publish(const float (&values)[N]) {
        const uint32_t s = m_sequence.load(std::memory_order_relaxed);
        m_sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (int i = 0; i < N; ++i) m_values[i].store(values[i], std::memory_order_relaxed);
        m_sequence.store(s + 2, std::memory_order_release);
    }
    // Copies the set into out; false (out untouched) when a change is half written.
    bool Read(float (&out)[N]) const {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0) return false;
        float copy[N];
        for (int i = 0; i < N; ++i) copy[i] = m_values[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) != before) return false;
        for (int i = 0; i < N; ++i) out[i] = copy[i];
        return true;
    }

private:
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<float> m_values[N] = {};
};

constexpr int32_t kEffectMaxChannels = 8;

// The second-order high-pass and low-pass filters (cookbook biquads, direct form I). The state
// follows the input also while bypassed.
class Biquad2Effect : public AudioEffect {
public:
    Biquad2Effect(int32_t type, const float* params);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, float value) override;

    float Cutoff() const { return cutoff.load(std::memory_order_relaxed); }
    float Q() const { return q.load(std::memory_order_relaxed); }
    // The published coefficients b0, b1, b2, a1, a2.
    void Coefficients(float (&out)[5]) const { m_published.Read(out); }

protected:
    // Recomputes the coefficients from cutoff and q at the current output rate and publishes them.
    void Recompute();
    // The cutoff's upper limit: 20000 Hz or half the output rate, the lower.
    static float ClampCutoff(int32_t type, float value);

    const int32_t m_type;
    std::atomic<float> cutoff;
    std::atomic<float> q;
    // The mixer thread's copy of the published set.
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1[kEffectMaxChannels] = {};
    float x2[kEffectMaxChannels] = {};
    float y1[kEffectMaxChannels] = {};
    float y2[kEffectMaxChannels] = {};

private:
    PublishedSet<5> m_published;
};

class HPF2Effect : public Biquad2Effect {
public:
    explicit HPF2Effect(const float* params) : Biquad2Effect(kAudioEffectHPF2, params) {}
};
class LPF2Effect : public Biquad2Effect {
public:
    explicit LPF2Effect(const float* params) : Biquad2Effect(kAudioEffectLPF2, params) {}
};

struct CombFilter {
    float damp1 = 0.0f;
    float damp2 = 1.0f;
    float feedback = 0.0f;
    float filterStore = 0.0f;
    float* buffer = nullptr;  // memory-manager block, zeroed
    uint64_t index = 0;
    uint64_t length = 0;
};

struct AllPassFilter {
    float feedback = 0.5f;
    float* buffer = nullptr;
    uint64_t index = 0;
    uint64_t length = 0;
};

// The reverb: eight parallel damped combs into four series all-passes for each channel, the odd
// channels tuned a little longer for width. The combs keep filling while bypassed.
class Reverb1Effect : public AudioEffect {
public:
    static constexpr int32_t kCombsPerChannel = 8;
    static constexpr int32_t kAllPassesPerChannel = 4;

    explicit Reverb1Effect(const float* params);
    ~Reverb1Effect() override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, float value) override;

    float RoomFeedback() const { return roomFeedback.load(std::memory_order_relaxed); }
    float Damping() const { return damping.load(std::memory_order_relaxed); }
    // The published comb values: feedback, damp1, damp2.
    void CombValues(float (&out)[3]) const { m_published.Read(out); }

private:
    void SetRoomSize(float value);
    void SetDamping(float value);
    void PublishCombValues();

    std::atomic<float> roomFeedback{0.0f};
    std::atomic<float> damping{0.0f};
    LinearRamp mix;
    CombFilter combs[kEffectMaxChannels * kCombsPerChannel];
    AllPassFilter allPasses[kEffectMaxChannels * kAllPassesPerChannel];
    float m_combFeedback = 0.0f;  // main thread: the clamped values of the published set
    float m_damp1 = 0.0f;
    PublishedSet<3> m_published;
};

// The tremolo: each channel's level follows its own oscillator, scaled by the intensity.
class TremoloEffect : public AudioEffect {
public:
    explicit TremoloEffect(const float* params);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, float value) override;
    const WavetableLFO& Oscillator(int32_t channel) const { return lfos[channel]; }

private:
    OnePoleSmoother intensity;
    WavetableLFO lfos[kEffectMaxChannels];
};

// The processing instance of a type, made from its whole parameter vector; null above type 6.
AudioEffect* AudioEffect_Create(int32_t type, const float* params);
