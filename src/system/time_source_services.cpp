#include "system/time_source_services.h"

void TimeSources_AddLoopElapsed(int64_t) {
    // Time sources work: add to the game and real-time roots.
}

void TimeSources_Tick(int64_t) {
    // Time sources work: DistributeElapsed then UpdateChildren on each root.
}
