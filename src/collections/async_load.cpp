/*
 * Keeps the id in one variable shared by both functions.
 */
#include "collections/async_load.h"

namespace {
int32_t g_asyncMap = -1;
}  // namespace

int32_t AsyncEvent_CurrentMap() {
    return g_asyncMap;
}
void AsyncEvent_SetCurrentMap(int32_t map) {
    g_asyncMap = map;
}
