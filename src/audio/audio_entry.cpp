/*
 * Does nothing for the platform hook, and announces working audio by queueing a two-entry map as
 * an asynchronous event.
 */
#include "audio/audio_entry.h"

#include "collections/collections_entry.h"
#include "files/files_entry.h"

namespace {

constexpr int32_t kAsyncSystemEvent = 75;

}  // namespace

void Audio_InitPlatform() {}

void Audio_NotifySystemAvailable() {
    const int32_t map = DsMap_CreateWith(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
    AsyncEvent_Queue(map, kAsyncSystemEvent);
}
