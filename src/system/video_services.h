// What the frame needs from video playback.
//
// Video playback is not built yet; this is its entry point, placed where its code will go.
#pragma once

// Video work: steps the playing video.
void Video_Update();
