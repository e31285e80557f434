/*
 * Keeps one map id, which holds -1 until a caller sets it.
 */
#include "sequences/sequence_variables.h"

namespace {
int32_t g_sequenceMap = -1;
}  // namespace

int32_t SequenceEvent_CurrentMap() {
    return g_sequenceMap;
}
void SequenceEvent_SetCurrentMap(int32_t map) {
    g_sequenceMap = map;
}
