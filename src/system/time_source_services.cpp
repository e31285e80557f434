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
    // The deferred-call and game trees take their time in the same walk that fires them: no script
    // reads a deferred call's time, and a script that looks up a game source meanwhile (a global
    // source's callback, or an earlier game source's) hands the rest of the time out first.
    callLater.DeferDistribution();
    game.AddElapsed(frameMicros);
    game.DeferDistribution();
    global.UpdateChildren();
    callLater.UpdateChildren();
    game.UpdateChildren();
}
