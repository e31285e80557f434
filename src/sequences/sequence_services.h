// What the frame needs from the sequences.
//
// Sequences are not built yet; these are their entry points, placed where their code will go.
#pragma once

#include <cstdint>

// Sequences work: the sequences' room events of a step kind (1 begin step, 0 step, 2 end step).
void Sequence_CallRoomEvent(int32_t stepKind);
// Sequences work: the sequences' room events of an async "other" subtype (only 75 has one).
void Sequence_CallRoomAsyncEvent(int32_t subtype);
// Sequences work: advances every sequence instance.
void Sequences_Update();
// Sequences work: performs the collected broadcast messages as Other 76 events and clears them.
void Sequences_DispatchBroadcasts();
