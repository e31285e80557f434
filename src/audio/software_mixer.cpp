/*
 * Turns the playing sources of the mixer context into blocks of output samples and moves their
 * play positions on. In Mixer_MixPass a typed cursor reads each audible source at its pitch into a
 * scratch buffer, which is added to the source's bus under a gain ramp; the bus manager then
 * processes the buses and the result is converted to the device's format. The pass leaves offsets
 * untouched, so Mixer_AdvanceSources has to follow with the same frame count. The two are tied
 * together by the pass counter and by each source's pitchFactor and framesThisPass. The last part
 * draws the sources and their queues on a debug canvas.
 */
#include "audio/software_mixer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_bus.h"
#include "audio/audio_system.h"
#include "audio/mixer_gains.h"
#include "audio/output_devices.h"
#include "core/base/console.h"
#include "core/base/real_convert.h"
#include "platform/os/os_clock.h"

namespace {

std::atomic<int64_t> g_lastMixTime{0};
// Counts passes, so the advance knows which sources a pass gave a pitch factor.
std::atomic<uint32_t> g_pass{0};
std::atomic<MixerDebugCanvas*> g_canvas{nullptr};

constexpr float kFractionScale = 1.0f / static_cast<float>(kMixerFractionOne);

// Samples are read byte-wise: data inside a file image need not be aligned.
template <typename T>
float SampleAt(const uint8_t* at);
template <>
float SampleAt<uint8_t>(const uint8_t* at) {
    // Unsigned bytes have their zero at 128: 0 becomes -1.0, 128 becomes 0 and 255 about 0.992.
    return (static_cast<float>(*at) - 128.0f) / 128.0f;
}
template <>
float SampleAt<int16_t>(const uint8_t* at) {
    int16_t v;
    std::memcpy(&v, at, sizeof v);
    return static_cast<float>(v) / 32768.0f;
}
template <>
float SampleAt<float>(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// A read position inside a source's buffers: the frame being played, the frame it blends towards,
// and their converted values.
template <typename T, int Channels>
struct MixerCursor {
    static constexpr size_t kFrameBytes = sizeof(T) * Channels;

    MixerSource* source;
    int32_t format;  // the first buffer's: a following buffer of another format ends the data
    MixerBuffer* buffer;
    uint64_t frame;
    uint64_t fraction;
    float current[Channels];
    float next[Channels];

    // loopEnd is exclusive. An empty loop must be refused because Mixer_StepPosition takes a
    // remainder by its length, and one reaching past the buffer would make it read beyond the
    // data.
    bool Loops(const MixerBuffer* b) const {
        return source->looping != 0 && b->loopEnd > b->loopStart && b->loopEnd <= b->frameCount;
    }
    // The buffer queued after b when it can be read as b is.
    MixerBuffer* Following(const MixerBuffer* b) const {
        MixerBuffer* n = b->queueNext;
        // The sample type and channel count are fixed when the cursor is compiled, so a buffer of
        // another format cannot be read through it.
        return n != nullptr && n->format == format && n->data != nullptr && n->frameCount > 0 ? n : nullptr;
    }
    static void Load(const MixerBuffer* b, uint64_t index, float* values) {
        const uint8_t* at = b->data + index * kFrameBytes;
        for (int c = 0; c < Channels; ++c) values[c] = SampleAt<T>(at + c * sizeof(T));
    }
    // The frame to blend towards: the loop start at the loop's end, else the next frame, the first
    // of the following buffer past the end, or the frame itself when nothing follows.
    void FindNext() {
        // The current frame must be loaded before this is called, because the last case copies it.
        const uint64_t n = frame + 1;
        if (Loops(buffer) && frame < buffer->loopEnd && n >= buffer->loopEnd) {
            Load(buffer, buffer->loopStart, next);
        } else if (n >= buffer->frameCount) {
            if (const MixerBuffer* f = Following(buffer)) {
                Load(f, 0, next);
            } else {
                std::memcpy(next, current, sizeof next);
            }
        } else {
            Load(buffer, n, next);
        }
    }
};

// Moves a cursor by one output frame; true when the data ended. A loop end crossed in this step
// wraps back into the loop (as often as the step spans it); past the end of a buffer the cursor
// goes on into the buffers queued after it.
template <typename T, int Channels>
bool Mixer_StepPosition(MixerCursor<T, Channels>& cursor, uint32_t step) {
    // Fraction and step share one unit, kMixerFractionOne per source frame: a fraction of one half
    // plus a step of one and a half gives an advance of 2 and a fraction of 0.
    cursor.fraction += step;
    const uint64_t advance = cursor.fraction >> kMixerFractionBits;
    cursor.fraction &= kMixerFractionOne - 1;
    if (advance == 0) return false;
    MixerBuffer* b = cursor.buffer;
    const uint64_t before = cursor.frame;
    uint64_t p = before + advance;
    // With a loop from 100 to 200, frame 199 plus 3 is 202 and wraps to 102. A position that was
    // already at or past loopEnd does not wrap but plays on to the end of the buffer.
    if (cursor.Loops(b) && p >= b->loopEnd && before < b->loopEnd) {
        p = (p - b->loopEnd) % (b->loopEnd - b->loopStart) + b->loopStart;
    } else {
        // Repeats so that one large step can pass over several short buffers: position 1005 in a
        // buffer of 1000 frames becomes frame 5 of the next.
        while (p >= b->frameCount) {
            MixerBuffer* f = cursor.Following(b);
            if (f == nullptr) return true;
            p -= b->frameCount;
            b = f;
        }
    }
    cursor.buffer = b;
    cursor.frame = p;
    MixerCursor<T, Channels>::Load(b, p, cursor.current);
    cursor.FindNext();
    return false;
}

// Works on its own copy of the source's position and never writes to the source, so the same block
// could be produced again. Returns the number of frames written, which is less than count when the
// data ends early.
template <typename T, int Channels>
int32_t MixFramesOf(float* out, int32_t count, MixerBuffer* buffer, MixerSource* source, uint32_t step) {
    if (buffer->data == nullptr || source->offset >= buffer->frameCount) return 0;
    MixerCursor<T, Channels> cursor{source, buffer->format, buffer, source->offset, source->fraction, {}, {}};
    MixerCursor<T, Channels>::Load(buffer, cursor.frame, cursor.current);
    cursor.FindNext();
    for (int32_t i = 0; i < count; ++i) {
        // Linear blend between two neighbouring frames: at a quarter of the way, three quarters of
        // the current frame and one quarter of the next.
        const float t = static_cast<float>(cursor.fraction) * kFractionScale;
        float* frame = out + static_cast<int64_t>(i) * Channels;
        for (int c = 0; c < Channels; ++c) frame[c] = (1.0f - t) * cursor.current[c] + t * cursor.next[c];
        // Frame i was written before the step found the end, hence i + 1.
        if (Mixer_StepPosition(cursor, step)) return i + 1;
    }
    return count;
}

using MixFunction = int32_t (*)(float*, int32_t, MixerBuffer*, MixerSource*, uint32_t);

// Indexed by channels x 5 + bytes per sample.
constexpr MixFunction kMixFunctions[15] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    MixFramesOf<uint8_t, 1>,
    MixFramesOf<int16_t, 1>,
    nullptr,
    MixFramesOf<float, 1>,
    nullptr,
    MixFramesOf<uint8_t, 2>,
    MixFramesOf<int16_t, 2>,
    nullptr,
    MixFramesOf<float, 2>,
};

// Mono 16-bit is 1 x 5 + 2 = 7 and stereo float 2 x 5 + 4 = 14. Three or more channels give at
// least 15 and so have no function.
MixFunction MixFunctionFor(int32_t channels, int32_t bytes) {
    const int32_t index = channels * 5 + bytes;
    return index >= 0 && index < 15 ? kMixFunctions[index] : nullptr;
}

// A playing source that shares no mask bit with the device is not mixed, but it is still advanced,
// so it is at the right place if the mask changes.
bool Audible(const MixerSource* s, const ALCdevice_struct* device) {
    return s->state == AL_PLAYING && s->current != nullptr && (s->listenerMask & device->mask) != 0;
}

// Gives a source the pitch factor of this pass without mixing it.
void RefreshPitchFactor(MixerSource* s, const MixerContext* context, const ALCdevice_struct* device,
                        uint32_t pass) {
    // Only the pitch factor is kept from the record. previousGains stays as it was, so a source
    // that becomes audible again ramps from the gains it was last mixed with.
    MixerGainRecord record;
    MixerSource_ComputeGains(s, context, device, s->gain, &record);
    s->pitchFactor = record.pitchFactor;
    s->pitchPass = pass;
}

void WriteSilence(const ALCdevice_struct* device, void* output, int32_t frames) {
    const int32_t width = Mixer_BytesPerSample(device->format);
    const size_t bytes = static_cast<size_t>(width) *
                         static_cast<size_t>(Mixer_ChannelsOfFormat(device->format)) *
                         static_cast<size_t>(frames);
    // Silence in unsigned 8-bit samples is the midpoint 0x80, not 0.
    std::memset(output, width == 1 ? 0x80 : 0, bytes);
}

void Convert(const float* mixed, int64_t samples, int32_t width, void* output) {
    auto* out = static_cast<uint8_t*>(output);
    for (int64_t i = 0; i < samples; ++i) {
        float x = mixed[i];
        if (x != x) x = 0.0f;
        if (width == 2) {
            // Full scale is not symmetric: 1.0 scales to 32768 and is limited to 32767, while -1.0
            // reaches -32768 exactly.
            const float scaled = std::fmin(std::fmax(x * 32768.0f, -32768.0f), 32767.0f);
            const auto v = static_cast<int16_t>(Real_ToInt32Saturate(scaled));
            std::memcpy(out + i * 2, &v, sizeof v);
        } else if (width == 4) {
            std::memcpy(out + i * 4, &mixed[i], sizeof(float));
        } else if (width == 1) {
            // Limited while still signed, then shifted to the unsigned range: 0.5 becomes 64 and
            // is stored as 192, and 1.0 is limited to 127 and stored as 255.
            const float scaled = std::fmin(std::fmax(x * 128.0f, -128.0f), 127.0f);
            out[i] = static_cast<uint8_t>(Real_ToInt32Saturate(scaled) + 128);
        }
    }
}

}  // namespace

int64_t Mixer_LastMixTime() {
    return g_lastMixTime.load(std::memory_order_relaxed);
}

// Zero or less switches off the late start in Mixer_MixPass, which needs a positive time to
// measure from.
void Mixer_SetLastMixTime(int64_t micros) {
    g_lastMixTime.store(micros, std::memory_order_relaxed);
}

// Source frames per output frame in fixed point. A 44100 Hz buffer on a 48000 Hz device at pitch
// and pitch factor 1 gives 0.91875 of kMixerFractionOne.
uint32_t Mixer_PitchStep(const MixerSource* s, const MixerBuffer* b, const ALCdevice_struct* device) {
    if (device->frequency <= 0) return 0;
    const float step = s->pitchFactor * s->pitch * static_cast<float>(b->frequency) /
                       static_cast<float>(device->frequency) * static_cast<float>(kMixerFractionOne);
    const int32_t whole = Real_ToInt32Saturate(step);
    // A zero or negative pitch gives step 0: the source stays on its frame and keeps playing
    // without reaching its end.
    return whole > 0 ? static_cast<uint32_t>(whole) : 0;
}

// Share of source channel j that goes to bus channel k, for a source channels and b bus channels.
// It is multiplied with the gain of channel k, so it only routes; volume and position come from
// the gains.
float Mixer_ChannelWeight(int32_t a, int32_t b, int32_t j, int32_t k) {
    // Mono goes in full to each bus channel, which leaves its placing entirely to the gains.
    if (a == 1) return 1.0f;
    if (a != 2) return 0.0f;
    const bool left = j == 0;
    switch (b) {
        case 1:
            // Half of each side, so a sound equal in both channels keeps its level when folded to
            // mono.
            return 0.5f;
        case 2:
            return j == k ? 1.0f : 0.0f;
        case 4:
            return (left ? (k == 0 || k == 2) : (k == 1 || k == 3)) ? 1.0f : 0.0f;
        case 6:
            if (k == 2 || k == 3) return 0.5f;
            return (left ? (k == 0 || k == 4) : (k == 1 || k == 5)) ? 1.0f : 0.0f;
        case 8:
            if (k == 2) return 0.707f;
            if (left) return k == 0 || k == 6 ? 1.0f : k == 4 ? 0.5f : 0.0f;
            return k == 1 || k == 7 ? 1.0f : k == 5 ? 0.5f : 0.0f;
        default:
            return 0.0f;
    }
}

// Adds to the bus rather than overwriting it, so sources pile up there. startFrame shifts only the
// place in the bus; scratch is read from its first frame.
void Mixer_MixIntoBus(int32_t a, const float* scratch, int32_t b, float* bus, const float* previousGains,
                      const float* newGains, int32_t rampFrames, int32_t startFrame, int32_t endFrame) {
    for (int32_t j = 0; j < a; ++j) {
        for (int32_t k = 0; k < b; ++k) {
            const float w = Mixer_ChannelWeight(a, b, j, k);
            const float g0 = w * previousGains[k];
            const float g1 = w * newGains[k];
            // A gain going from 0 to 1 over 512 frames rises by about 0.00195 a frame and stands
            // at 0.5 on frame 256. It would reach the new gain one frame after the ramp, which is
            // where the next pass takes over.
            const float slope = rampFrames >= 1 ? (g1 - g0) / static_cast<float>(rampFrames) : 0.0f;
            float* out = bus + static_cast<int64_t>(startFrame) * b + k;
            const float* in = scratch + j;
            // A ramp too flat to matter is mixed at the constant starting gain, and is skipped
            // altogether when that gain is 0.001 or less. A ramp length of 0 always ends up on
            // this constant path.
            if (std::fabs(slope) > 1.1920929e-7f) {
                const int32_t n = endFrame < rampFrames ? endFrame : rampFrames;
                float g = g0;
                for (int32_t t = 0; t < n; ++t) {
                    out[static_cast<int64_t>(t) * b] += g * in[static_cast<int64_t>(t) * a];
                    g += slope;
                }
            } else if (std::fabs(g0) > 0.001f) {
                for (int32_t t = 0; t < endFrame; ++t)
                    out[static_cast<int64_t>(t) * b] += g0 * in[static_cast<int64_t>(t) * a];
            }
        }
    }
}

// Produces the source's frames in its own channel layout, without gains or a bus. It uses the
// pitchFactor the source already holds, does not move the source, and returns 0 for a layout that
// has no mixing function.
int32_t Mixer_MixFrames(float* scratch, int32_t count, MixerBuffer* buffer, MixerSource* source,
                        const ALCdevice_struct* device) {
    const MixFunction mix =
        MixFunctionFor(Mixer_ChannelsOfFormat(buffer->format), Mixer_BytesPerSample(buffer->format));
    if (mix == nullptr) return 0;
    return mix(scratch, count, buffer, source, Mixer_PitchStep(source, buffer, device));
}

// Fills output with exactly the given frames in the device's format, so the caller must supply
// room for frames x channels x bytes per sample.
void Mixer_MixPass(ALCdevice_struct* device, void* output, int32_t frames) {
    // Counted before the early returns, so that after a pass that ended in silence the playing
    // sources hold an old pass number and Mixer_AdvanceSources works out their pitch factor
    // itself.
    const uint32_t pass = g_pass.fetch_add(1, std::memory_order_relaxed) + 1;
    if (device == nullptr || output == nullptr || frames <= 0) return;
    MixerContext* context = Mixer_GetContext();
    AudioBusManager* manager = AudioBusManager_Get();
    if (context == nullptr || manager == nullptr || manager->MainBus() == nullptr) {
        WriteSilence(device, output, frames);
        return;
    }
    // The bus mutex is taken before the context lock. Code that needs both has to keep this order,
    // or two threads could each wait for the other.
    MutexLock busLock(Audio_MixerMutex());
    MutexLock contextLock(context->lock);
    // The first check ran without the lock, and the main bus may have gone since then.
    if (manager->MainBus() == nullptr) {
        WriteSilence(device, output, frames);
        return;
    }

    // One scratch buffer serves the sources in turn, so it is prepared for the widest audible one.
    int32_t sourceChannels = 0;
    for (const MixerSource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (!Audible(s, device)) continue;
        const int32_t channels = Mixer_ChannelsOfFormat(s->current->format);
        if (channels > sourceChannels) sourceChannels = channels;
    }
    const int32_t outputChannels = Mixer_ChannelsOfFormat(device->format);
    manager->PrepareBuffers(sourceChannels, outputChannels, frames);
    float* scratch = manager->Scratch().Samples();
    const int64_t lastMix = g_lastMixTime.load(std::memory_order_relaxed);

    for (MixerSource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current == nullptr) continue;
        if (!Audible(s, device)) {
            // Not heard, but the advance still moves it at its pitch.
            RefreshPitchFactor(s, context, device, pass);
            continue;
        }
        MixerBuffer* b = s->current;
        // The choice is stored in the source, so a source without a bus stays on the main bus from
        // here on.
        if (s->bus == nullptr) s->bus = manager->MainBus();
        float* target = s->bus->buffer.Samples();
        int32_t count = frames;
        s->framesThisPass = 0;
        // Only a source still on its first frame can have a late start; one already under way
        // continues at the start of the block.
        if (s->offset == 0 && lastMix > 0) {
            // Started after the last pass ended: the sound begins that far into this block.
            const int64_t late =
                Real_ToInt64Saturate(static_cast<double>(s->playTime - lastMix) * b->frequency / 1000000.0);
            // With blocks of 512 frames, a source that is 100 frames late is mixed into the last
            // 412. A result outside the block leaves it starting at the first frame.
            if (late > 0 && late < frames) {
                count = frames - static_cast<int32_t>(late);
                target += late * outputChannels;
                // Tells Mixer_AdvanceSources to move this source by the shortened count, as
                // otherwise it would skip frames that were not played yet.
                s->framesThisPass = count;
            }
        }
        // A restarted source takes its present gains as the previous ones and gets a ramp length
        // of 0, so it begins at its level at once instead of sliding there from gains left by an
        // earlier sound.
        const bool restarted = s->restart != 0;
        if (restarted) {
            s->appliedGain = s->gain;
            MixerSource_ComputeGains(s, context, device, s->gain, &s->previousGains);
            s->restart = 0;
        }
        MixerGainRecord record;
        MixerSource_ComputeGains(s, context, device, s->gain, &record);
        s->pitchFactor = record.pitchFactor;
        s->pitchPass = pass;
        const int32_t channels = Mixer_ChannelsOfFormat(b->format);
        const int32_t bytes = Mixer_BytesPerSample(b->format);
        const MixFunction mix = MixFunctionFor(channels, bytes);
        // The pitch factor is already set here, so a source in a format that cannot be mixed still
        // advances and comes to its end.
        if (mix == nullptr) {
            DebugConsole().Output("no mixing function for %d source channels %d source bytes\n", channels,
                                  bytes);
            continue;
        }
        // Each source overwrites the scratch from its first frame, and only the frames produced
        // here are passed on to the bus, so leftovers of the source before it are not heard.
        const int32_t produced = mix(scratch, count, b, s, Mixer_PitchStep(s, b, device));
        Mixer_MixIntoBus(channels, scratch, outputChannels, target, s->previousGains.gains, record.gains,
                         restarted ? 0 : count, 0, produced < count ? produced : count);
        // The next ramp starts from the gains this one led to, which avoids a jump in level
        // between blocks.
        s->previousGains = record;
        s->appliedGain = s->gain;
    }

    // The scratch changes its role from source frames to the output mix, in the device's channel
    // count. Samples() is asked again because the pointer taken earlier may not survive the
    // resize.
    manager->Scratch().Resize(static_cast<uint64_t>(outputChannels), static_cast<uint64_t>(frames));
    manager->ProcessAll(manager->Scratch().Samples(), outputChannels, frames);
    const int32_t width = Mixer_BytesPerSample(device->format);
    if (width == 1 || width == 2 || width == 4) {
        Convert(manager->Scratch().Samples(), static_cast<int64_t>(frames) * outputChannels, width, output);
    } else {
        WriteSilence(device, output, frames);
    }
    // Taken at the end of the pass, as the point from which the next one measures how late a
    // source started. The silent early returns leave it unchanged.
    g_lastMixTime.store(Platform_TimeMicros(), std::memory_order_relaxed);
}

// Moves each playing source by what the last pass consumed, repeating the cursor's arithmetic in
// one step. Call it once after each pass: twice would skip sound, and leaving it out would repeat
// the block.
void Mixer_AdvanceSources(ALCdevice_struct* device, int32_t frames) {
    MixerContext* context = Mixer_GetContext();
    if (context == nullptr || device == nullptr || frames <= 0) return;
    MutexLock lock(context->lock);
    const uint32_t pass = g_pass.load(std::memory_order_relaxed);
    for (MixerSource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->current == nullptr) continue;
        // A pass that did not run for this source left its pitch factor behind.
        if (s->pitchPass != pass) RefreshPitchFactor(s, context, device, pass);
        const uint64_t n =
            s->framesThisPass > 0 ? static_cast<uint64_t>(s->framesThisPass) : static_cast<uint64_t>(frames);
        s->framesThisPass = 0;
        // The product is formed in 64 bits, as a 32-bit step times the frame count can exceed 32
        // bits. A step of one and a half frames over 512 output frames advances by 768.
        const uint64_t t = s->fraction + static_cast<uint64_t>(Mixer_PitchStep(s, s->current, device)) * n;
        const uint64_t advance = t >> kMixerFractionBits;
        s->fraction = static_cast<uint32_t>(t & (kMixerFractionOne - 1));
        uint64_t offset = s->offset + advance;
        while (s->current != nullptr) {
            MixerBuffer* b = s->current;
            const bool loops = s->looping != 0 && b->loopEnd > b->loopStart;
            if (loops && offset >= b->loopEnd && offset - advance < b->loopEnd) {
                offset = (offset - b->loopEnd) % (b->loopEnd - b->loopStart) + b->loopStart;
            } else if (offset >= b->frameCount) {
                // An empty queue means a single buffer set directly on the source. Its end stops
                // the source and rewinds it to the first frame.
                if (s->queueHead == nullptr) {
                    context->SetSourceState(s, AL_STOPPED);
                    offset = 0;
                    break;
                }
                // What lies past the end carries over: offset 900 plus 300 in a buffer of 1000
                // frames becomes frame 200 of the next. The finished buffer stays linked in the
                // queue and is only counted as processed.
                offset -= b->frameCount;
                s->current = b->queueNext;
                // The last buffer of the queue has ended. The source stops with no current buffer,
                // which also ends the loop, and this buffer still counts as processed.
                if (s->current == nullptr) {
                    context->SetSourceState(s, AL_STOPPED);
                    offset = 0;
                }
                s->processedCount += 1;
            } else {
                break;
            }
        }
        // The source stores its offset in 32 bits, so a larger value is held at the maximum
        // instead of wrapping round to a small one.
        s->offset = static_cast<uint32_t>(offset < UINT32_MAX ? offset : UINT32_MAX);
    }
}

// ---------------------------------------------------------------- debug overlay

void Mixer_SetDebugCanvas(MixerDebugCanvas* canvas) {
    // Release pairs with the acquire loads below, so a thread that sees the canvas also sees what
    // was written to it beforehand. Only the pointer is stored, so the canvas has to outlive its
    // use; null turns the overlay off.
    g_canvas.store(canvas, std::memory_order_release);
}

MixerDebugCanvas* Mixer_DebugCanvas() {
    return g_canvas.load(std::memory_order_acquire);
}

void Mixer_DrawDebug() {
    MixerDebugCanvas* canvas = g_canvas.load(std::memory_order_acquire);
    if (canvas == nullptr) return;
    const float h = canvas->LineHeight();
    const auto w3 = static_cast<float>(canvas->TextWidth("MMM", 3));
    const auto w5 = static_cast<float>(canvas->TextWidth("MMMMM", 5));
    const auto w8 = static_cast<float>(canvas->TextWidth("MMMMMMMM", 8));
    MixerContext* context = Mixer_GetContext();
    if (context == nullptr) return;
    // Held while all rows are drawn, so sources and queues cannot change under the loop. A mixing
    // pass needs the same lock and waits meanwhile.
    MutexLock lock(context->lock);
    constexpr uint32_t kOutline = 0x0FF00000;
    canvas->DrawTextOutlined(10.0f, 100.0f, kOutline, 0xFFFFFFFF, "Audio Debug!");
    canvas->DrawTextOutlined(10.0f, 100.0f + h, kOutline, 0xFFFFFFFF, "Active Sources");
    float y = 100.0f + 2.0f * h;
    char text[64];
    for (const MixerSource* s = context->sourceHead; s != nullptr; s = s->next) {
        uint32_t colour = 0;
        if (s->state == AL_PLAYING)
            colour = 0xFFFFFFFF;
        else if (s->state == AL_PAUSED)
            colour = 0xFF00FFFF;
        else if (s->state == AL_STOPPED)
            colour = 0xFF0000FF;
        else
            continue;
        // Voice numbers are one below source ids. For an inactive voice the current buffer is
        // treated as absent, and the row shows -1 and "none".
        const bool counts = Audio_VoiceIsActive(s->id - 1);
        const MixerBuffer* current = counts ? s->current : nullptr;
        // The columns share one text buffer, so each value is drawn before the next is formatted.
        // Text longer than 63 characters is cut off.
        auto column = [&](float x, const char* format, auto value) {
            std::snprintf(text, sizeof text, format, value);
            canvas->DrawTextOutlined(x, y, kOutline, colour, text);
        };
        column(10.0f, "%d", s->id);
        column(10.0f + w3, "%d", current != nullptr ? current->id : -1);
        column(10.0f + 2.0f * w3, "%d", s->processedCount);
        column(10.0f + 3.0f * w3, "%d", s->queuedCount);
        // Shows the gain in 65536ths, so a gain of 0.5 appears as 32768.
        column(10.0f + 4.0f * w3, "%d", Real_ToInt32Saturate(static_cast<double>(s->appliedGain) * 65536.0));
        const float nameX = 10.0f + 4.0f * w3 + w5;
        column(nameX, "%-10s", current != nullptr && current->name != nullptr ? current->name : "none");
        const float offsetX = nameX + 2.0f * w8;
        column(offsetX, "%08x", s->offset);
        float x = offsetX + w8;
        // One box per queued buffer, 100 wide and 5 apart, including those already processed,
        // since the advance does not unlink them.
        for (const MixerBuffer* q = s->queueHead; q != nullptr; q = q->queueNext) {
            canvas->DrawRect(x, y, 100.0f, h, colour);
            std::snprintf(text, sizeof text, "%d", q->id);
            canvas->DrawTextOutlined(x + 40.0f, y, 0, 0xFFFF0000, text);
            // The marker's place is the offset as a share of loopEnd: 12000 of 48000 puts it 25
            // units into the box. Testing loopEnd first avoids dividing by zero.
            if (q == s->current && q->loopEnd > 0)
                canvas->DrawRect(x + static_cast<float>(s->offset) * 100.0f / static_cast<float>(q->loopEnd),
                                 y, 1.0f, h, 0xFFFF0000);
            x += 105.0f;
        }
        y += h;
    }
}
