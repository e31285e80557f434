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

// ---- what layer elements need from the sequences
// A new sequence instance for a layer element, playing the sequence from the head position at the
// speed scale; its id, or -1 when none could be made. (Its create event method runs once sequence
// events exist.)
int32_t SequenceInstance_CreateForElement(int32_t sequence, float headPosition, float speedScale);
// Destroys a sequence instance: the instances it created go, those it bound are released. (Its
// clean-up event method runs first once sequence events exist.)
void SequenceInstance_CleanUpAndDestroy(int32_t instanceId);
