#include "core/extension.h"

int32_t Extension_FindFunction(const char*) {
    // Extension work: walk the package table for the first function with that exact name.
    return -1;
}

bool Extension_RunInitialisers() {
    // Extension work: call each package's init function in table order.
    return true;
}

bool Extension_RunFinalisers() {
    // Extension work: call each package's final function once.
    return true;
}
