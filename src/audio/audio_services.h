// What the frame needs from the audio system.
#pragma once

// Audio work: the post-step processing run after each flush of the deferred instance changes.
void Audio_PostStep();
// The per-frame audio tick: stamps the tick time the mixer places newly started sources against,
// moves the sounds' gain ramps and reports mixer errors. Voices, groups, emitters and streams join
// it as they are built.
void Audio_Tick();

// Audio work: stops every playing sound (game end and restart).
void Audio_StopAll();
