// What the frame needs from the audio system.
#pragma once

// After every event stage (the update of the instance lists): steps the Ogg decoders on the main
// thread when their threads could not start.
void Audio_UpdateOgg();
// The per-frame audio tick, under the frame lock before the collector and the Update stage: group
// loads and gains, the listener, the Ogg player's main-thread work, sound gain ramps, gentle stops
// and voice gains, emitter voices, recordings and play-queue buffers, with the mixer's errors
// reported before and after.
void Audio_Tick();
// Stops every voice: at once (game end, restart and shutdown) or gently (audio_stop_all).
void Audio_StopAll(bool immediate);
