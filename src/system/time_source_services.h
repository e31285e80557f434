// What the frame needs from the time sources.
//
// Time sources are not built yet; these are their entry points, placed where their code will go.
#pragma once

#include <cstdint>

// Time sources work: hands elapsed microseconds to the first two root time sources (main loop).
void TimeSources_AddLoopElapsed(int64_t micros);
// Time sources work: hands the time between the last two frame starts to the third root, then lets
// every root distribute its time to its children and update them.
void TimeSources_Tick(int64_t frameMicros);
