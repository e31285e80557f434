#include "audio/audio_entry.h"

void Audio_InitPlatform() {}

void Audio_NotifySystemAvailable() {
    // Async work: queue the system event once data-structure maps and the async event queue exist.
}

void Audio_RegisterFunctions() {}
