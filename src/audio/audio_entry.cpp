#include "audio/audio_entry.h"

void Audio_Init() {}
bool Audio_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool AudioGroup_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool Audio_WAVs(const uint8_t*, uint32_t, const uint8_t*, int) {
    return true;
}
void Audio_FinishPrepare() {}
void Audio_FreeSources() {}
void Audio_PostSystemAvailable() {}
void Audio_RegisterFunctions() {}
