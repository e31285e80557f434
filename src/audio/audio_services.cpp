/*
 * Steps the audio system once a frame, reading the clock once and then updating groups, listener,
 * Ogg decoders, gain ramps, voices, recordings and play queues in that order, all of it skipped
 * until audio is active and initialised.
 */
#include "audio/audio_services.h"

#include "audio/audio_buffer_sounds.h"
#include "audio/audio_system.h"
#include "audio/ogg_audio.h"
#include "audio/software_mixer.h"
#include "platform/os/os_clock.h"

namespace {

void UpdateGains(const cArray<cAudio_Sound>& table) {
    for (int64_t i = 0; i < table.Length(); ++i)
        if (cAudio_Sound* sound = table.Get(i)) sound->gain.Update();
}

}  // namespace

void Audio_UpdateOgg() {
    if (!Audio_Active() || !Audio_State().initialised) return;
    if (Audio_OggPlayer().Polling()) Audio_OggPlayer().Update();
}

void Audio_Tick() {
    AudioState& audio = Audio_State();
    if (!Audio_Active() || !audio.initialised) return;
    const int64_t now = Platform_TimeMicros();
    if (Mixer_LastMixTime() == 0) Mixer_SetLastMixTime(now);
    audio.tickTime = now;
    if (audio.firstTickTime == 0) audio.firstTickTime = now;
    audio.groups.Update();
    if (audio.listener != nullptr) audio.listener->Apply();
    Audio_CheckALError("Audio_Tick Start");
    Audio_OggPlayer().Update();
    // All three tables of ramps move before Audio_UpdateVoices, so any gain that call reads is
    // this tick's.
    UpdateGains(audio.sounds);
    UpdateGains(audio.bufferSounds);
    UpdateGains(audio.playQueues);
    Audio_UpdateVoices();
    Audio_DeliverRecordings();
    for (int64_t i = 0; i < audio.playQueues.Length(); ++i) {
        if (audio.playQueues.Get(i) == nullptr) continue;
        // A queue is looked up by sound id, not table slot: slot 2 is sound kAudioQueueBase + 2.
        const int32_t queue = kAudioQueueBase + static_cast<int32_t>(i);
        if (CNoise* v = Audio_FindVoiceBySound(queue)) Audio_ReturnQueueBuffers(v, queue, 0);
    }
    Audio_CheckALError("Audio_Tick End");
}
