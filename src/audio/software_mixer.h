// The software mixer. For each block the output device asks for, its mixing thread runs one pass
// (Mixer_MixPass) and then advances every playing source by the same block (Mixer_AdvanceSources).
// A pass reads each playing source's buffers at its pitch with linear interpolation, scales them by
// the per-channel gains, adds them into its bus's block, lets the buses process and sum, and
// converts the result to the device's sample format. Positions are 32-bit fixed point with 14
// fraction bits; a pass allocates nothing once the bus blocks have reached their size.
#pragma once

#include <cstdint>

#include "audio/mixer_context.h"

struct ALCdevice_struct;

constexpr uint32_t kMixerFractionBits = 14;
constexpr uint32_t kMixerFractionOne = 1u << kMixerFractionBits;

// Writes frames frames in the device's format to output. A pass that cannot run (no context, bus
// manager or main bus) writes silence.
void Mixer_MixPass(ALCdevice_struct* device, void* output, int32_t frames);
// Moves every playing source with a current buffer on by frames output frames (or by its late
// start's frames this pass), ending or looping it at the end of its data.
void Mixer_AdvanceSources(ALCdevice_struct* device, int32_t frames);
// Renders up to count frames of the source from its position into scratch as interleaved floats
// with the buffer's channel count; returns the frames produced (fewer when the data ran out).
int32_t Mixer_MixFrames(float* scratch, int32_t count, MixerBuffer* buffer, MixerSource* source,
                        const ALCdevice_struct* device);
// Fraction units the source moves per output frame: pitch factor x pitch x buffer rate / device
// rate x 16384, truncated (saturating; NaN gives 0).
uint32_t Mixer_PitchStep(const MixerSource* source, const MixerBuffer* buffer,
                         const ALCdevice_struct* device);
// The weight of source channel j (of a) in output channel k (of b).
float Mixer_ChannelWeight(int32_t a, int32_t b, int32_t j, int32_t k);
// Adds scratch into the bus block, ramping each channel's gain from the previous to the new one
// over rampFrames (at once when 0).
void Mixer_MixIntoBus(int32_t sourceChannels, const float* scratch, int32_t outputChannels, float* bus,
                      const float* previousGains, const float* newGains, int32_t rampFrames,
                      int32_t startFrame, int32_t endFrame);
// The clock time at the end of the last pass (0 before the first).
int64_t Mixer_LastMixTime();
void Mixer_SetLastMixTime(int64_t micros);

// The audio debug overlay: the mixer's sources, their buffers and queues.
struct MixerDebugCanvas {
    virtual ~MixerDebugCanvas() = default;
    virtual float LineHeight() = 0;
    virtual int32_t TextWidth(const char* text, int32_t maxCharacters) = 0;
    virtual void DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) = 0;
    virtual void DrawRect(float x, float y, float w, float h, uint32_t colour) = 0;
};
// Installed by the runner's debug overlay; null draws nothing.
void Mixer_SetDebugCanvas(MixerDebugCanvas* canvas);
MixerDebugCanvas* Mixer_DebugCanvas();
// Draws the overlay (main thread), when a canvas is installed.
void Mixer_DrawDebug();
