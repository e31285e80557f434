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
