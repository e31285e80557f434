#include "core/extension.h"

int32_t Extension_FindFunction(const char*) {
    // Extension work: walk the package table for the first function with that exact name.
    return -1;
}
