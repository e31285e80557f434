// What the frame needs from the time sources (system/time_sources.h).
#pragma once

#include <cstdint>

// The main loop, on every pass before any frame runs: the wall-clock microseconds since its previous
// pass go to the global and deferred-call roots.
void TimeSources_AddLoopElapsed(int64_t micros);
// The Update stage, after timelines and before alarms: the global and deferred-call roots hand their
// time to their children, the game root receives the frame delta and hands it on, then the three
// trees fire their due sources (global, deferred-call, game).
void TimeSources_Tick(int64_t frameMicros);
