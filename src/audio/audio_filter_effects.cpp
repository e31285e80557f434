// The filters, the reverb and the tremolo. Parameters arrive on the main thread without a lock;
// values that must change together (a filter's five coefficients, the combs' feedback and damping)
// reach the mixer thread as one published set, so no pass ever runs a half-new, possibly unstable
// filter. The arithmetic stays plain IEEE single precision.
#include <cmath>
#include <cstring>

#include "audio/audio_effects.h"
#include "audio/audio_system.h"
#include "core/base/memory_manager.h"

namespace {

// The per-channel state has room for kEffectMaxChannels, so further channels pass through
// untouched. The frame stride in the Process methods still uses the full channel count.
int32_t Handled(int32_t channels) {
    return channels < kEffectMaxChannels ? channels : kEffectMaxChannels;
}

float Limit01(float x) {
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// The length counts floats, not bytes. The result may be null, which the reverb's constructor
// turns into a length of 0.
float* ZeroedBlock(uint64_t length) {
    return static_cast<float*>(QP_ALLOC(sizeof(float) * length, true));
}

}  // namespace

// ---------------------------------------------------------------- high-pass and low-pass

Biquad2Effect::Biquad2Effect(int32_t type, const float* params)
    : m_type(type), cutoff(ClampCutoff(type, params[1])), q(AudioEffect_ClampParam(type, 2, params[2])) {
    SetBypass(params[0]);
    // Recompute only publishes a set. Reading it back below gives the mixer-side coefficients real
    // values before the first Process call.
    Recompute();
    float set[5];
    m_published.Read(set);
    b0 = set[0];
    b1 = set[1];
    b2 = set[2];
    a1 = set[3];
    a2 = set[4];
}

// Limits the value to the parameter's range and then to half the output rate, 24000 at a rate of
// 48000. Above that w0 would pass pi, its sine and so alpha would turn negative, and the feedback
// part would grow instead of decay.
float Biquad2Effect::ClampCutoff(int32_t type, float value) {
    const float c = AudioEffect_ClampParam(type, 1, value);
    const float nyquist = static_cast<float>(Audio_GetOutputRate()) * 0.5f;
    return c > nyquist ? nyquist : c;
}

// Derives all five coefficients from the current cutoff and Q. For a low-pass at rate 48000,
// cutoff 12000 and Q 0.5, w0 is pi/2, alpha 1 and a0 2, which gives b0 0.25, b1 0.5, b2 0.25 and
// a1 and a2 of 0: a constant input keeps its level. The high-pass differs only in b1, which
// becomes -0.5, so a constant input cancels out.
void Biquad2Effect::Recompute() {
    const float rate = static_cast<float>(Audio_GetOutputRate());
    const float w0 = Cutoff() * 6.2831855f / rate;
    const auto cosW0 = static_cast<float>(std::cos(static_cast<double>(w0)));
    const auto sinW0 = static_cast<float>(std::sin(static_cast<double>(w0)));
    const float alpha = sinW0 / (2.0f * Q());
    // Every coefficient is divided by a0, so Process needs no division per sample.
    const float a0 = 1.0f + alpha;
    float set[5];
    if (m_type == kAudioEffectHPF2) {
        set[0] = (1.0f + cosW0) * 0.5f / a0;
        set[1] = (-1.0f - cosW0) / a0;
    } else {
        set[0] = (1.0f - cosW0) * 0.5f / a0;
        set[1] = (1.0f - cosW0) / a0;
    }
    set[2] = set[0];
    set[3] = -2.0f * cosW0 / a0;
    set[4] = (1.0f - alpha) / a0;
    m_published.Publish(set);
}

void Biquad2Effect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels <= 0) return;
    // Seeded with the coefficients in use; they are replaced only when Read reports a set.
    float set[5] = {b0, b1, b2, a1, a2};
    if (m_published.Read(set)) {
        b0 = set[0];
        b1 = set[1];
        b2 = set[2];
        a1 = set[3];
        a2 = set[4];
    }
    const int32_t handled = Handled(channels);
    for (int32_t f = 0; f < frames; ++f) {
        // Read once per frame, so all channels of a frame switch together, even in the middle of a
        // block.
        const bool bypassed = Bypassed();
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < handled; ++c) {
            const float x = frame[c];
            const float y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
            // The older value must move first, or x1 and y1 would be lost before x2 and y2 take
            // them. The history advances while bypassed too, so the filter resumes from current
            // samples when it is switched back on.
            x2[c] = x1[c];
            x1[c] = x;
            y2[c] = y1[c];
            y1[c] = y;
            if (!bypassed) frame[c] = y;
        }
    }
}

// Cutoff and Q both feed every coefficient set, so a change to either recomputes and publishes all
// five. Bypass needs no new set, and unknown indexes are ignored.
void Biquad2Effect::SetParam(int32_t index, float value) {
    switch (index) {
        case 0:
            SetBypass(value);
            break;
        case 1:
            cutoff.store(ClampCutoff(m_type, value), std::memory_order_relaxed);
            Recompute();
            break;
        case 2:
            q.store(AudioEffect_ClampParam(m_type, 2, value), std::memory_order_relaxed);
            Recompute();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- reverb

namespace {

// Comb and all-pass lengths in samples, whatever the sample rate: the even channels, then the odd.
constexpr uint64_t kCombLengths[2][Reverb1Effect::kCombsPerChannel] = {
    {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
    {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640},
};
// Each odd-channel length here and in the comb table is 23 samples above its even counterpart, so
// equal input on a left and right pair gets different tails.
constexpr uint64_t kAllPassLengths[2][Reverb1Effect::kAllPassesPerChannel] = {
    {556, 441, 341, 225},
    {579, 464, 364, 248},
};

}  // namespace

Reverb1Effect::Reverb1Effect(const float* params) : mix(AudioEffect_ClampParam(kAudioEffectReverb1, 3, params[3])) {
    for (int32_t c = 0; c < kEffectMaxChannels; ++c) {
        for (int32_t k = 0; k < kCombsPerChannel; ++k) {
            CombFilter& comb = combs[c * kCombsPerChannel + k];
            // Channels 0, 2, 4 and so on take the first row, the others the second. The lengths
            // are in samples, so 1116 lasts 23.25 ms at a rate of 48000.
            comb.length = kCombLengths[c & 1][k];
            comb.buffer = ZeroedBlock(comb.length);
            if (comb.buffer == nullptr) comb.length = 0;  // a comb without memory stays silent
        }
        for (int32_t k = 0; k < kAllPassesPerChannel; ++k) {
            AllPassFilter& pass = allPasses[c * kAllPassesPerChannel + k];
            pass.length = kAllPassLengths[c & 1][k];
            pass.buffer = ZeroedBlock(pass.length);
            // Process skips a stage of length 0 and hands the signal on unchanged, which also
            // avoids a modulo by zero.
            if (pass.buffer == nullptr) pass.length = 0;
            pass.feedback = 0.5f;
        }
    }
    SetBypass(params[0]);
    // Both setters publish a full set; the Read below follows the second, so the combs start with
    // the room size and the damping in place.
    SetRoomSize(params[1]);
    SetDamping(params[2]);
    float set[3];
    m_published.Read(set);
    for (CombFilter& comb : combs) {
        comb.feedback = set[0];
        comb.damp1 = set[1];
        comb.damp2 = set[2];
    }
}

Reverb1Effect::~Reverb1Effect() {
    for (CombFilter& comb : combs)
        if (comb.buffer != nullptr) QP_FREE(comb.buffer);
    for (AllPassFilter& pass : allPasses)
        if (pass.buffer != nullptr) QP_FREE(pass.buffer);
}

// Maps 0 to 1 onto a comb feedback of 0.7 to 0.98, so 0.5 gives 0.84. Staying below 1 is what
// makes the tail die away.
void Reverb1Effect::SetRoomSize(float value) {
    const float s = Limit01(AudioEffect_ClampParam(kAudioEffectReverb1, 1, value));
    roomFeedback.store(s * 0.28f + 0.7f, std::memory_order_relaxed);
    m_combFeedback = Limit01(RoomFeedback());
    PublishCombValues();
}

// Maps 0 to 1 onto a damping of 0 to 0.4, so 0.5 gives 0.2 and a damp2 of 0.8.
void Reverb1Effect::SetDamping(float value) {
    damping.store(Limit01(AudioEffect_ClampParam(kAudioEffectReverb1, 2, value)) * 0.4f, std::memory_order_relaxed);
    m_damp1 = Limit01(Damping());
    PublishCombValues();
}

// The second damping value is 1 minus the first, so the low-pass inside a comb keeps a constant
// level and the loop gain stays at the feedback value.
void Reverb1Effect::PublishCombValues() {
    const float set[3] = {m_combFeedback, m_damp1, 1.0f - m_damp1};
    m_published.Publish(set);
}

void Reverb1Effect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels <= 0) return;
    float set[3];
    if (m_published.Read(set)) {
        for (CombFilter& comb : combs) {
            comb.feedback = set[0];
            comb.damp1 = set[1];
            comb.damp2 = set[2];
        }
    }
    const int32_t handled = Handled(channels);
    for (int32_t f = 0; f < frames; ++f) {
        // Taken once per frame, outside the channel loop and even while bypassed, so all channels
        // share one mix value. A mix of 0 leaves just the dry sample in the output.
        float m = mix.Next();
        if (Bypassed()) m = 0.0f;  // the combs keep filling
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < handled; ++c) {
            const float x = frame[c];
            // Scales the input down because the combs add up. At feedback 0.84 a steady input
            // settles at 6.25 times its level in each comb, so eight of them give 50 times, and
            // 0.015 brings that to 0.75.
            const float in = x * 0.015f;
            float sum = 0.0f;
            for (int32_t k = 0; k < kCombsPerChannel; ++k) {
                CombFilter& comb = combs[c * kCombsPerChannel + k];
                if (comb.length == 0) continue;
                // The slot holds the sample written one full buffer length ago; it must be read
                // before the new one overwrites it.
                const float out = comb.buffer[comb.index];
                // A one-pole low-pass within the loop: higher damping makes high frequencies fade
                // faster on every round.
                comb.filterStore = out * comb.damp2 + comb.filterStore * comb.damp1;
                comb.buffer[comb.index] = comb.filterStore * comb.feedback + in;
                comb.index = (comb.index + 1) % comb.length;
                sum += out;
            }
            float v = sum;
            for (int32_t k = 0; k < kAllPassesPerChannel; ++k) {
                AllPassFilter& pass = allPasses[c * kAllPassesPerChannel + k];
                if (pass.length == 0) continue;
                const float b = pass.buffer[pass.index];
                // The all-pass stages run in series, each taking the previous one's output. The
                // slot is updated with the incoming v before v becomes this stage's output.
                pass.buffer[pass.index] = b * pass.feedback + v;
                pass.index = (pass.index + 1) % pass.length;
                v = b - v;
            }
            frame[c] = (1.0f - m) * x + m * v;
        }
    }
}

void Reverb1Effect::SetParam(int32_t index, float value) {
    switch (index) {
        case 0:
            SetBypass(value);
            break;
        case 1:
            SetRoomSize(value);
            break;
        case 2:
            SetDamping(value);
            break;
        case 3:
            mix.Set(AudioEffect_ClampParam(kAudioEffectReverb1, 3, value));
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- tremolo

TremoloEffect::TremoloEffect(const float* params)
    : intensity(AudioEffect_ClampParam(kAudioEffectTremolo, 2, params[2]), kTremoloSmoothingK) {
    SetBypass(params[0]);
    const float rate = AudioEffect_ClampParam(kAudioEffectTremolo, 1, params[1]);
    const float offset = AudioEffect_ClampParam(kAudioEffectTremolo, 3, params[3]);
    // The shape is a whole number, so fractions are cut off: 2.7 selects shape 2.
    const auto shape = static_cast<int32_t>(AudioEffect_ClampParam(kAudioEffectTremolo, 4, params[4]));
    // Falls back to 48000 when the output rate is not positive.
    const auto sampleRate = static_cast<uint64_t>(Audio_GetOutputRate() > 0 ? Audio_GetOutputRate() : 48000);
    for (int32_t c = 0; c < kEffectMaxChannels; ++c) {
        WavetableLFO& lfo = lfos[c];
        lfo.SetRate(rate);
        if ((c & 1) != 0) lfo.SetOffset(offset);  // the odd channels run that much ahead
        lfo.SetShape(shape);
        lfo.SetSampleRate(sampleRate);
    }
}

void TremoloEffect::Process(float* samples, int32_t channels, int32_t frames) {
    if (channels <= 0) return;
    const int32_t handled = Handled(channels);
    for (int32_t f = 0; f < frames; ++f) {
        const float level = intensity.Next();
        const bool bypassed = Bypassed();
        float* frame = samples + static_cast<int64_t>(f) * channels;
        for (int32_t c = 0; c < handled; ++c) {
            const float v = lfos[c].Next();  // the oscillators run on while bypassed
            const float x = frame[c];
            // Blends the dry sample with the modulated one: at level 0.5 and an oscillator value
            // of 0.2 the sample is scaled by 0.5 + 0.1 = 0.6. At level 0 it stays as it was.
            if (!bypassed) frame[c] = (1.0f - level) * x + x * v * level;
        }
    }
}

void TremoloEffect::SetParam(int32_t index, float value) {
    switch (index) {
        case 0:
            SetBypass(value);
            break;
        case 1:
            // All oscillators get the same rate, so the offset between even and odd channels is
            // not disturbed by differing speeds.
            for (WavetableLFO& lfo : lfos) lfo.SetRate(AudioEffect_ClampParam(kAudioEffectTremolo, 1, value));
            break;
        case 2:
            intensity.Set(AudioEffect_ClampParam(kAudioEffectTremolo, 2, value));
            break;
        case 3:
            // Starts at 1 and steps by 2, because only the odd channels carry the offset, as in
            // the constructor.
            for (int32_t c = 1; c < kEffectMaxChannels; c += 2)
                lfos[c].SetOffset(AudioEffect_ClampParam(kAudioEffectTremolo, 3, value));
            break;
        case 4:
            for (WavetableLFO& lfo : lfos)
                lfo.SetShape(static_cast<int32_t>(AudioEffect_ClampParam(kAudioEffectTremolo, 4, value)));
            break;
        default:
            break;
    }
}
