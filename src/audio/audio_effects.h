// Effect processing: the instances that turn a bus's block in place, one per bus slot that holds an
// effect struct. Each is made from the struct's whole parameter vector and receives every later
// change through SetParam, from the main thread and without a lock: every field the mixer thread
// reads is a relaxed atomic, so a change is seen whole at the next frame, though a change of several
// fields may be seen part old, part new for one pass.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/audio_buffer.h"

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

// The filters, the reverb and the tremolo. Their processing is not built yet: each instance keeps
// its bypass and passes the block on unchanged.
template <int32_t Type>
class PassThroughEffect : public AudioEffect {
public:
    explicit PassThroughEffect(const float* params) { SetBypass(params[0]); }
    void Process(float*, int32_t, int32_t) override {}
    void SetParam(int32_t index, float value) override {
        if (index == 0) SetBypass(value);
    }
};
using HPF2Effect = PassThroughEffect<kAudioEffectHPF2>;
using LPF2Effect = PassThroughEffect<kAudioEffectLPF2>;
using Reverb1Effect = PassThroughEffect<kAudioEffectReverb1>;
using TremoloEffect = PassThroughEffect<kAudioEffectTremolo>;

// The processing instance of a type, made from its whole parameter vector; null above type 6.
AudioEffect* AudioEffect_Create(int32_t type, const float* params);
