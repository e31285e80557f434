// The collector step of a frame.
//
// The collector is not built yet; this is its entry point, placed where its code will go.
#pragma once

#include <cstdint>

// Collector work: one collection step with the given budget (-1: the default).
void GC_CollectStep(int32_t budget);
