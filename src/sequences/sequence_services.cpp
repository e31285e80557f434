#include "sequences/sequence_services.h"

void Sequence_CallRoomEvent(int32_t) {
    // Sequences work: step events of sequence instances.
}

void Sequence_CallRoomAsyncEvent(int32_t) {
    // Sequences work: async events of sequence instances.
}

void Sequences_Update() {
    // Sequences work: move every sequence head.
}

void Sequences_DispatchBroadcasts() {
    // Sequences work: broadcast messages as Other 76 events.
}

int32_t SequenceInstance_CreateForElement(int32_t, float, float) {
    // Sequences work: make the instance, set it up from the sequence, run its create event method.
    return -1;
}

void SequenceInstance_CleanUpAndDestroy(int32_t) {
    // Sequences work: run the clean-up event method, then destroy the instance.
}
