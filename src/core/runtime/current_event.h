// The event that is running, as plain state: the object whose definition holds the handler (-1 none),
// the event type and subtype. Event dispatch (objects) sets it around each handler; passes that run
// scripts on an instance's behalf (layer hooks, camera scripts) set it while they run.
#pragma once

#include <cstdint>

struct CurrentEventRecord {
    int32_t object = -1;
    int32_t type = -1;
    int32_t subtype = -1;
};
namespace current_event_detail {
extern CurrentEventRecord g_current;
}
inline CurrentEventRecord& CurrentEvent() { return current_event_detail::g_current; }
