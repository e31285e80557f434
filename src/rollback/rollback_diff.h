// Diagnostics of saved rollback states on the debug console: a state's summary (frame, room, its
// instances with their positions, the inputs and the random state), and the field-by-field
// difference of two states, which a sync test prints when a re-simulated frame ends differently.
// Both read the states into detached instances that belong to no room.
#pragma once

#include <cstddef>
#include <cstdint>

void Rollback_PrintStateSummary(const uint8_t* state, size_t size);
// Every message names the original's value first and the rollback's second.
void Rollback_PrintStateDiff(const uint8_t* original, size_t originalSize, const uint8_t* rollback,
                             size_t rollbackSize);
