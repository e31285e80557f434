#include "audio/audio_services.h"

#include "audio/audio_system.h"
#include "audio/software_mixer.h"
#include "platform/os/os_clock.h"

void Audio_PostStep() {
    // Audio work: emitters following instances, queued voice changes.
}

namespace {

void UpdateGains(const cArray<cAudio_Sound>& table) {
    for (int64_t i = 0; i < table.Length(); ++i)
        if (cAudio_Sound* sound = table.Get(i)) sound->gain.Update();
}

}  // namespace

void Audio_Tick() {
    AudioState& audio = Audio_State();
    if (!Audio_Active() || !audio.initialised) return;
    const int64_t now = Platform_TimeMicros();
    if (Mixer_LastMixTime() == 0) Mixer_SetLastMixTime(now);
    audio.tickTime = now;
    if (audio.firstTickTime == 0) audio.firstTickTime = now;
    // Group updates and the listener come here once groups and emitters are built.
    Audio_CheckALError("Audio_Tick Start");
    UpdateGains(audio.sounds);
    UpdateGains(audio.bufferSounds);
    UpdateGains(audio.playQueues);
    // Voices, emitters, recording and play queues come here once they are built.
    Audio_CheckALError("Audio_Tick End");
}

void Audio_StopAll() {
    // Audio work: stop every voice.
}
