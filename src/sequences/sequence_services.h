// What the frame needs from the sequences: the sequence work of the Update stage, in the current
// room, and the life of the sequence instances of layer elements.
#pragma once

#include <cstdint>

// The sequences' room events of a step kind (1 begin step, 0 step, 2 end step).
void Sequence_CallRoomEvent(int32_t stepKind);
// The sequences' room events of an async "other" subtype (only 75 and 76 have one).
void Sequence_CallRoomAsyncEvent(int32_t subtype);
// Advances every sequence instance of the room, then sends their messages and runs their moments.
void Sequences_Update();
// Sends the sprite messages collected since the image animation, then empties their list.
void Sequences_DispatchBroadcasts();

// ---- what layer elements need from the sequences
// A new sequence instance for a layer element, playing the sequence from the head position at the
// speed scale; its id, or -1 when none could be made.
int32_t SequenceInstance_CreateForElement(int32_t sequence, float headPosition, float speedScale);
// Runs the sequence's "event_create" on the instance: once its element holds it, so the event sees
// its element and the layer built-ins act on it.
void SequenceInstance_RunCreateEvent(int32_t instanceId);
// Destroys a sequence instance after its sequence's "event_clean_up": the instances it created go,
// those it bound are released.
void SequenceInstance_CleanUpAndDestroy(int32_t instanceId);
