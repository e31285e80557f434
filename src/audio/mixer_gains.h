// Source gains and panning: each playing source's 3D parameters become one gain per output channel
// and a Doppler pitch factor for the mixing pass, through the listener space, the distance models,
// the sound cone, the gain limits, the Doppler shift and a panning table of 512 horizontal
// directions built for the device's speakers when it is opened.
#pragma once

#include <cstdint>

#include "audio/mixer_context.h"

struct ALCdevice_struct;

// Speaker ids: the rows of the panning table and the values of a device's speaker map.
enum MixerSpeaker : int32_t {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontRight = 1,
    kSpeakerFrontCentre = 2,
    kSpeakerLowFrequency = 3,
    kSpeakerSideLeft = 4,
    kSpeakerSideRight = 5,
    kSpeakerBackLeft = 6,
    kSpeakerBackRight = 7,
    kSpeakerBackCentre = 8,
};

// Fills the gain record of one source, `gain` standing for the source's gain. The caller holds the
// context lock. Positions that are not finite are heard from straight ahead, spread over every
// speaker, and cause no Doppler shift.
void MixerSource_ComputeGains(const MixerSource* source, const MixerContext* context,
                              const ALCdevice_struct* device, float gain, MixerGainRecord* record);
// Sets the device's channel count, speaker map and panning table from its format.
void Mixer_SetupSpeakers(ALCdevice_struct* device);
// The panning-table row of a direction: re forward, im to the right. Row 0 is straight ahead, 128
// to the right, 256 behind, 384 to the left; a direction that is not finite gives row 0.
int32_t Mixer_LUTPosition(float re, float im);
// The mixer's configuration lookups: both answer the default they are given.
const char* Mixer_GetConfigText(const char* block, const char* key, const char* fallback);
int32_t Mixer_GetConfigInt(const char* block, const char* key, int32_t fallback);
