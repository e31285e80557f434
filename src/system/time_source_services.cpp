#include "system/time_source_services.h"

#include "system/time_sources.h"

void TimeSources_AddLoopElapsed(int64_t micros) {
    TimeSource_GlobalRoot().AddElapsed(micros);
    TimeSource_CallLaterRoot().AddElapsed(micros);
}

void TimeSources_Tick(int64_t frameMicros) {
    CTimeSource& global = TimeSource_GlobalRoot();
    CTimeSource& callLater = TimeSource_CallLaterRoot();
    CStatefulTimeSource& game = TimeSource_GameRoot();
    global.DistributeElapsed();
    // No script reads a deferred call's time, so its tree takes the time in the same walk that
    // fires it.
    callLater.DeferDistribution();
    game.AddElapsed(frameMicros);
    game.DistributeElapsed();
    global.UpdateChildren();
    callLater.UpdateChildren();
    game.UpdateChildren();
}
