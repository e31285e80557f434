// Entry points of the audio system that the runner's start-up, chunk walk, preparation and shutdown
// call, in the order a game reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Runner_InitSubsystems: the platform hook (nothing to do on this platform), the -noaudio switch
// and the debug overlay's flag word, which the audio debug page switches.
void Audio_InitPlatform();
void Audio_SetNoAudio(bool noAudio);
void Audio_SetDebugFlagWord(int* word);
// The options' audio bit (bit 2 of the option flag word) enables the audio system.
void Audio_SetEnabled(bool enabled);

// The chunk walk: "SOND", "AGRP" (only while audio runs) and "AUDO" of the game data file (group
// 0). Offsets count from the start of the image, whose size bounds every read.
bool Audio_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
// One SOND record as Audio_Load reads it (texts point into the image; absent: a free index).
struct SoundChunkRecord {
    bool present = false;
    const char* name = nullptr;
    int32_t kind = 0;
    const char* fileName = nullptr;
    float volume = 1.0f;
    float pitch = 1.0f;
    int32_t group = 0;
    int32_t audioIndex = 0;
};
// The chunk as Audio_Load reads it, without changing the tables: one record per index; false with
// *error naming what and where.
bool Audio_ParseSoundChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                           std::vector<SoundChunkRecord>* out, std::string* error);
bool AudioGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
bool Audio_WAVs(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize, int32_t group);

// PrepareGame: the device, mixer context, buses, listener and sources first; every group-0 sound's
// data made playable last.
void Audio_Init();
void Audio_PrepareSounds();
// Runner_StartUp, right after Run_Start: queues the system event (subtype 75) with "event_type"
// "audio_system_status" and "status" "available".
void Audio_NotifySystemAvailable();
// Runner_FreeAll: stops and frees everything, the device and the mixer context included.
void Audio_Quit();

// Built-in group "Sound..".
void Sound_RegisterFunctions();
