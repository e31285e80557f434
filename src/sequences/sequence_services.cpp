/*
 * Runs the sequence manager's work for the frame. The current room is asked of the host on every
 * call instead of being kept, and layer elements know their instances only by id, which is looked
 * up again at each use.
 */
#include "sequences/sequence_services.h"

#include "sequences/sequence_manager.h"
#include "sequences/sequence_playback.h"

namespace {

CRoom* CurrentRoom() {
    const SequenceHostServices& host = Sequence_HostServices();
    return host.currentRoom != nullptr ? host.currentRoom() : nullptr;
}

}  // namespace

void Sequence_CallRoomEvent(int32_t stepKind) {
    SequenceManager::CallRoomEvent(CurrentRoom(), 3, stepKind);
}

void Sequence_CallRoomAsyncEvent(int32_t subtype) {
    SequenceManager::CallRoomEvent(CurrentRoom(), 7, subtype);
}

void Sequences_Update() {
    SequenceManager::UpdateRoom(CurrentRoom());
}

void Sequences_DispatchBroadcasts() {
    // The list may be emptied only after the broadcast has gone through it; the other order would
    // lose the messages.
    SpriteSequence_BroadcastMessages();
    SpriteSequence_ClearMessages();
}

int32_t SequenceInstance_CreateForElement(int32_t sequence, float headPosition, float speedScale) {
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    if (instance == nullptr) return -1;
    instance->sequenceIndex = sequence;
    instance->headPosition = headPosition;
    instance->previousHeadPosition = headPosition;
    instance->speedScale = speedScale;
    return instance->index;
}

void SequenceInstance_RunCreateEvent(int32_t instanceId) {
    if (CSequenceInstance* instance = SequenceManager::GetInstance(instanceId))
        SequenceManager::CallInstanceEvent(instance, 0, 0);
}

void SequenceInstance_CleanUpAndDestroy(int32_t instanceId) {
    CSequenceInstance* instance = SequenceManager::GetInstance(instanceId);
    if (instance == nullptr) return;
    // The event needs a live instance, so it runs before the destroy. An unknown id does nothing.
    SequenceManager::CallInstanceEvent(instance, 12, 0);
    SequenceManager::DestroyInstance(instance);
}
