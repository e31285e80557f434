// Entry points of the audio subsystem that the runner's preparation, chunk walk and shutdown call.
// Not built yet; each routine is placed where its code will go and does nothing until it arrives.
#pragma once

#include <cstdint>

void Audio_Init();
// SOND, AGRP and AUDO chunk loaders.
bool Audio_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool AudioGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool Audio_WAVs(const uint8_t* payload, uint32_t size, const uint8_t* image, int flag);
void Audio_FinishPrepare();
void Audio_FreeSources();
// Queues the system event (subtype 75) "event_type" = "audio_system_status", "status" = "available".
void Audio_PostSystemAvailable();
// Built-in group "Sound..".
void Audio_RegisterFunctions();
