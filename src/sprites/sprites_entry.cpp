#include "sprites/sprites_entry.h"

int Skeleton_ErrorCount() {
    // Skeleton work: errors of skeleton data that failed to load.
    return 0;
}
std::string Skeleton_LastError() {
    // Skeleton work: the last skeleton error text.
    return {};
}
