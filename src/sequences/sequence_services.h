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
// Sequences work: a new sequence instance for a layer element, set up from the sequence (when it
// exists) with the head position and speed scale, its create event run; its id, or -1 when none could
// be made (always, until sequences exist).
int32_t SequenceInstance_CreateForElement(int32_t sequence, float headPosition, float speedScale);
// Sequences work: runs the clean-up event of a sequence instance and destroys it.
void SequenceInstance_CleanUpAndDestroy(int32_t instanceId);
