// What the frame needs from the audio system.
//
// The audio system is not built yet; this is its entry point, placed where its code will go.
#pragma once

// Audio work: the post-step processing run after each flush of the deferred instance changes.
void Audio_PostStep();
// Audio work: the per-frame audio tick (voices, streams, emitters).
void Audio_Tick();

// Audio work: stops every playing sound (game end and restart).
void Audio_StopAll();
