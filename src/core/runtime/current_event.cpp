/*
 * Holds the single process-wide record that CurrentEvent() returns by reference.
 */
#include "core/runtime/current_event.h"

namespace current_event_detail {
CurrentEventRecord g_current;
}
