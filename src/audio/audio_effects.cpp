/*
 * Turns a bus's block in place for the gain, bitcrusher and delay effects, and holds the parameter
 * tables that all seven types are clamped by. AudioEffect_Create picks a class from the type
 * number, and its constructor reads the parameter vector by table row. Later changes enter through
 * SetParam, which clamps them against the same rows and stores a target or a plain value. Process
 * runs on the mixer thread and moves the LinearRamp and OnePoleSmoother values on by one step per
 * frame, so a changed target reaches the sound gradually.
 */
#include "audio/audio_effects.h"

#include <cmath>

#include "audio/audio_system.h"
#include "core/base/real_convert.h"

namespace {

// The largest finite float. As a maximum it leaves a gain practically unlimited, yet still turns
// positive infinity into a finite value.
constexpr float kFloatMax = 3.4028235e38f;

// A row's position is the parameter's index: constructors read params[i] and SetParam switches on
// i by this order, so rows can't be moved alone. Here 2 is "factor" and 3 is "resolution".
const AudioEffectParamInfo kBitcrusher[] = {
    {"bypass", 0, 1, 0, true},      {"gain", 0, kFloatMax, 1, false}, {"factor", 1, 100, 20, true},
    {"resolution", 2, 16, 8, true}, {"mix", 0, 1, 0.8f, false},
};
const AudioEffectParamInfo kDelay[] = {
    {"bypass", 0, 1, 0, true},
    {"time", 0, 5, 0.2f, false},
    {"feedback", 0, 1, 0.5f, false},
    {"mix", 0, 1, 0.35f, false},
};
const AudioEffectParamInfo kGain[] = {
    {"bypass", 0, 1, 0, true},
    {"gain", 0, kFloatMax, 0.5f, false},
};
const AudioEffectParamInfo kHPF2[] = {
    {"bypass", 0, 1, 0, true},
    {"cutoff", 10, 20000, 1500, false},
    {"q", 1, 100, 1.5f, false},
};
const AudioEffectParamInfo kLPF2[] = {
    {"bypass", 0, 1, 0, true},
    {"cutoff", 10, 20000, 500, false},
    {"q", 1, 100, 1.5f, false},
};
const AudioEffectParamInfo kReverb1[] = {
    {"bypass", 0, 1, 0, true},
    {"size", 0, 1, 0.7f, false},
    {"damp", 0, 1, 0.1f, false},
    {"mix", 0, 1, 0.35f, false},
};
const AudioEffectParamInfo kTremolo[] = {
    {"bypass", 0, 1, 0, true},  {"rate", 0, 20, 5, false}, {"intensity", 0, 1, 1, false},
    {"offset", 0, 1, 0, false}, {"shape", 0, 4, 0, true},
};

// N is deduced from the array, so the reported count follows a table when rows are added.
template <size_t N>
const AudioEffectParamInfo* Table(const AudioEffectParamInfo (&rows)[N], int32_t* count) {
    if (count != nullptr) *count = static_cast<int32_t>(N);
    return rows;
}

}  // namespace

const AudioEffectParamInfo* AudioEffect_ParamTable(int32_t type, int32_t* count) {
    // The tables are static, so the returned pointer stays valid and nobody frees it.
    switch (type) {
        case kAudioEffectBitcrusher:
            return Table(kBitcrusher, count);
        case kAudioEffectDelay:
            return Table(kDelay, count);
        case kAudioEffectGain:
            return Table(kGain, count);
        case kAudioEffectHPF2:
            return Table(kHPF2, count);
        case kAudioEffectLPF2:
            return Table(kLPF2, count);
        case kAudioEffectReverb1:
            return Table(kReverb1, count);
        case kAudioEffectTremolo:
            return Table(kTremolo, count);
        default:
            if (count != nullptr) *count = 0;
            return nullptr;
    }
}

float AudioEffect_ClampParam(int32_t type, int32_t index, float value) {
    // The type must be 0 to 6 as well, since the table pointer is indexed without a test. The
    // row's integer flag is not applied here; only the range is.
    int32_t count = 0;
    const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
    return AudioEffect_Clamp(rows[index], value);
}

float AudioEffect_Clamp(const AudioEffectParamInfo& row, float v) {
    // NaN has to be caught first: both comparisons below are false for it, so it would come back
    // as the value. With the bitcrusher's factor row, 250 gives 100, 0.2 gives 1 and NaN gives 20.
    if (std::isnan(v)) return row.fallback;
    if (row.minimum > v) return row.minimum;
    return row.maximum < v ? row.maximum : v;
}

// ---------------------------------------------------------------- smoothing

void LinearRamp::Set(float value) {
    m_target.store(value, std::memory_order_relaxed);
    m_stepsLeft.store(kLength, std::memory_order_relaxed);
    // The step is measured from the current value, so a change in mid-glide bends towards the new
    // target without a jump. Going from 0.2 to 0.92 gives (0.92 - 0.2) / 720 = 0.001 per frame.
    m_step.store((value - m_current.load(std::memory_order_relaxed)) / static_cast<float>(kLength),
                 std::memory_order_relaxed);
}

float LinearRamp::Next() {
    const uint64_t left = m_stepsLeft.load(std::memory_order_relaxed);
    float current;
    if (left > 0) {
        m_stepsLeft.store(left - 1, std::memory_order_relaxed);
        current = m_current.load(std::memory_order_relaxed) + m_step.load(std::memory_order_relaxed);
    } else {
        // With no steps left the value is the target itself, which removes the rounding error that
        // 720 additions gathered.
        current = m_target.load(std::memory_order_relaxed);
        // Set stores the step count before the step. With the old step cleared, a frame that sees
        // only the new count adds 0 instead of a piece of the finished glide.
        m_step.store(0.0f, std::memory_order_relaxed);
    }
    m_current.store(current, std::memory_order_relaxed);
    return current;
}

OnePoleSmoother::OnePoleSmoother(float value, float k) : m_target(value), m_current(value) {
    // The constants passed in are negative, so a lies between 0 and 1. For kGainSmoothingK a is
    // about 0.974: each frame closes some 2.6% of the remaining gap. Current starts equal to the
    // target, so a new instance doesn't fade in.
    m_a = std::exp(k);
    m_oneMinusA = 1.0f - m_a;
}

float OnePoleSmoother::Next() {
    m_current = m_a * m_current + m_oneMinusA * m_target.load(std::memory_order_relaxed);
    return m_current;
}

// ---------------------------------------------------------------- gain

GainEffect::GainEffect(const float* params)
    : m_gain(AudioEffect_ClampParam(kAudioEffectGain, 1, params[1]), kGainSmoothingK) {
    // params must hold a value for every row of the type's table, with bypass at 0; no length is
    // passed to check it.
    SetBypass(params[0]);
}

GainEffect::GainEffect() : m_gain(1.0f, kGainSmoothingK) {}

void GainEffect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels <= 0) return;
    for (int32_t f = 0; f < frames; ++f) {
        // The smoother moves before the bypass test, so it keeps following its target while
        // bypassed and the effect resumes at an up-to-date gain.
        const float g = m_gain.Next();
        if (Bypassed()) continue;
        // The 64-bit product keeps the sample offset from overflowing 32 bits.
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < channels; ++c) frame[c] *= g;
    }
}

void GainEffect::SetParam(int32_t index, float value) {
    if (index == 0) SetBypass(value);
    if (index == 1) m_gain.Set(AudioEffect_ClampParam(kAudioEffectGain, 1, value));
}

// ---------------------------------------------------------------- bitcrusher

BitcrusherEffect::BitcrusherEffect(const float* params)
    : m_gain(AudioEffect_ClampParam(kAudioEffectBitcrusher, 1, params[1]), kBitcrusherSmoothingK),
      m_factor(Real_ToInt32Saturate(AudioEffect_ClampParam(kAudioEffectBitcrusher, 2, params[2]))),
      m_resolution(Real_ToInt32Saturate(AudioEffect_ClampParam(kAudioEffectBitcrusher, 3, params[3]))),
      m_mix(AudioEffect_ClampParam(kAudioEffectBitcrusher, 4, params[4])) {
    SetBypass(params[0]);
}

void BitcrusherEffect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels <= 0) return;
    // m_held has eight slots, so channels beyond the eighth pass through unchanged.
    const int32_t handled = channels < 8 ? channels : 8;
    for (int32_t f = 0; f < frames; ++f) {
        const float g = m_gain.Next();
        const float m = m_mix.Next();
        const int32_t resolution = m_resolution.load(std::memory_order_relaxed);
        // One bit goes to the sign: resolution 8 gives 2^7 = 128 levels. The minimum resolution of
        // 2 gives 2 levels, so the divisor q below is at least 1.
        const int32_t levels = Real_ToInt32Saturate(std::pow(2.0, resolution - 1));
        const bool bypassed = Bypassed();
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < handled; ++c) {
            const float x = frame[c];
            // Sample and hold: a new input is taken only when the counter is 0, and the same held
            // value serves the frames between. This goes on while bypassed.
            if (m_holdCounter == 0) {
                const float captured = g * x;
                m_held[c] = captured > 1.0f ? 1.0f : captured < -1.0f ? -1.0f : captured;
            }
            if (!bypassed) {
                // Positive values get one level fewer, as in signed integers: 127 up and 128 down
                // at resolution 8. A held 0.5 becomes round(63.5) / 127 = 64 / 127, about 0.504.
                const float q = static_cast<float>(m_held[c] > 0.0f ? levels - 1 : levels);
                m_held[c] = std::round(q * m_held[c]) / q;
                frame[c] = (1.0f - m) * x + m * m_held[c];
            }
        }
        int32_t factor = m_factor.load(std::memory_order_relaxed);
        if (factor < 1) factor = 1;
        // Advanced once per frame, after all channels, so they capture together. The remainder
        // also brings the counter back in range when factor shrinks: at 15 with a new factor of 4
        // it becomes 16 % 4 = 0.
        m_holdCounter = (m_holdCounter + 1) % static_cast<uint64_t>(factor);
    }
}

void BitcrusherEffect::SetParam(int32_t index, float value) {
    // Gain and mix glide to their new values, while factor and resolution take effect at once, on
    // the next frame that loads them.
    switch (index) {
        case 0:
            SetBypass(value);
            break;
        case 1:
            m_gain.Set(AudioEffect_ClampParam(kAudioEffectBitcrusher, 1, value));
            break;
        case 2:
            m_factor.store(Real_ToInt32Saturate(AudioEffect_ClampParam(kAudioEffectBitcrusher, 2, value)),
                           std::memory_order_relaxed);
            break;
        case 3:
            m_resolution.store(Real_ToInt32Saturate(AudioEffect_ClampParam(kAudioEffectBitcrusher, 3, value)),
                               std::memory_order_relaxed);
            break;
        case 4:
            m_mix.Set(AudioEffect_ClampParam(kAudioEffectBitcrusher, 4, value));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- delay

DelayEffect::DelayEffect(const float* params)
    : m_time(AudioEffect_ClampParam(kAudioEffectDelay, 1, params[1])),
      m_feedback(AudioEffect_ClampParam(kAudioEffectDelay, 2, params[2])),
      m_mix(AudioEffect_ClampParam(kAudioEffectDelay, 3, params[3])),
      m_line(Audio_GetOutputRate()) {
    SetBypass(params[0]);
    // Five seconds is the maximum of the "time" row, and the extra frame keeps the longest read
    // apart from the newest one. At 48000 Hz this is 240001 frames, so raising that maximum means
    // raising this too.
    const float frames = static_cast<float>(m_line.SampleRate()) * 5.0f + 1.0f;
    m_line.Resize(static_cast<uint64_t>(Audio_GetOutputChannels()), static_cast<uint64_t>(frames));
}

void DelayEffect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels <= 0) return;
    const int64_t lineChannels = static_cast<int64_t>(m_line.Channels());
    // The line's channel count is fixed at construction, so a wider block has its extra channels
    // left untouched.
    const int32_t handled = channels < lineChannels ? channels : static_cast<int32_t>(lineChannels);
    const int64_t n = static_cast<int64_t>(m_line.Frames());
    const float rate = static_cast<float>(m_line.SampleRate());
    float* line = m_line.Samples();
    for (int32_t f = 0; f < frames; ++f) {
        const float t = m_time.Next();
        const float fb = m_feedback.Next();
        float m = m_mix.Next();
        if (Bypassed()) m = 0.0f;  // the line keeps recording while bypassed
        // The delay in frames is usually fractional: the whole part picks two neighbouring frames
        // and the rest blends them.
        const float delay = rate * t;
        const int64_t whole = static_cast<int64_t>(delay);
        const float part = delay - static_cast<float>(whole);
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < handled; ++c) {
            const float x = frame[c];
            const int64_t p = static_cast<int64_t>(m_line.WritePosition(static_cast<uint64_t>(c)));
            // The write position holds the newest recorded frame, and reading comes before this
            // frame's write. Negative positions wrap by adding n: with n = 240001, p = 100 and
            // whole = 9600, r1 goes from -9500 to 230501.
            int64_t r1 = p - whole;
            int64_t r2 = p - whole - 1;
            while (r1 < 0) r1 += n;
            while (r2 < 0) r2 += n;
            const float s1 = line[c + r1 * lineChannels];
            const float s2 = line[c + r2 * lineChannels];
            // A delay of 100.25 frames gives three quarters of s1 and one quarter of the older s2,
            // so a gliding time moves without clicks.
            const float y = s1 + (s2 - s1) * part;
            const int64_t next = (p + 1) % n;
            m_line.WritePosition(static_cast<uint64_t>(c)) = static_cast<uint64_t>(next);
            // The recorded sample takes the feedback but not the mix, so the echoes decay the same
            // at any mix. A feedback of 1 repeats them without decay.
            line[c + next * lineChannels] = fb * y + x;
            frame[c] = (1.0f - m) * x + m * y;
        }
    }
}

void DelayEffect::SetParam(int32_t index, float value) {
    switch (index) {
        case 0:
            SetBypass(value);
            break;
        case 1:
            m_time.Set(AudioEffect_ClampParam(kAudioEffectDelay, 1, value));
            break;
        case 2:
            m_feedback.Set(AudioEffect_ClampParam(kAudioEffectDelay, 2, value));
            break;
        case 3:
            m_mix.Set(AudioEffect_ClampParam(kAudioEffectDelay, 3, value));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- factory

AudioEffect* AudioEffect_Create(int32_t type, const float* params) {
    // The instance comes from new and belongs to the caller; the virtual destructor lets it be
    // deleted through the base pointer.
    switch (type) {
        case kAudioEffectBitcrusher:
            return new BitcrusherEffect(params);
        case kAudioEffectDelay:
            return new DelayEffect(params);
        case kAudioEffectGain:
            return new GainEffect(params);
        case kAudioEffectHPF2:
            return new HPF2Effect(params);
        case kAudioEffectLPF2:
            return new LPF2Effect(params);
        case kAudioEffectReverb1:
            return new Reverb1Effect(params);
        case kAudioEffectTremolo:
            return new TremoloEffect(params);
        default:
            return nullptr;
    }
}
