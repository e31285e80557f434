#include "physics/physics_entry.h"

void Physics_RegisterFunctions() {}
