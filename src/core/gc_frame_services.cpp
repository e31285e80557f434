#include "core/gc_frame_services.h"

void GC_CollectStep(int32_t) {
    // Collector work: GC_Collect.
}
