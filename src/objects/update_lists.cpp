/*
 * Drains the queues of deferred changes in a fixed order: deactivations, object relinks, layer
 * moves, particle-system frees and depths, then the audio step. Relinks come before layer moves,
 * so a move queued by then is applied in the same call. Each list is cleared once it has been
 * walked, so no entry is applied again on the next call.
 */
#include "objects/update_lists.h"
#include "core/runtime/profiler_markers.h"

#include <algorithm>

#include "audio/audio_services.h"
#include "core/runtime/instance.h"
#include "draw/particle_services.h"
#include "rooms/layers.h"
#include "rooms/room_variables.h"
#include "rooms/room.h"

void UpdateActiveLists() {
    const ProfilerStageScope profile(kProfilerStageUpdateActiveLists);
    if (!ActivationChangeList().empty()) {
        if (CRoom* room = Room_Current()) room->ApplyDeactivation();
        // Cleared even when there is no current room, so old entries do not wait for the next
        // room.
        ActivationChangeList().clear();
    }
    std::vector<CInstance*>& changes = ObjectChangeList();
    // The index loop rereads size() and changes[i] on each pass, so entries appended by
    // RelinkToObject are reached; iterators would dangle if the vector reallocated.
    for (size_t i = 0; i < changes.size(); ++i) {
        CInstance* instance = changes[i];
        instance->RelinkToObject();
        // Dropped only after the relink, when the change is no longer pending.
        instance->flags &= ~INSTANCE_FLAG_OBJECT_CHANGE_PENDING;
    }
    changes.clear();
    // Instances whose depth changed move to the layer of their new depth: those an object change
    // queued, then those the depth variable queued.
    CRoom* room = Room_Current();
    std::vector<CInstance*>& moves = LayerMoveList();
    for (size_t i = 0; i < moves.size(); ++i) Layer_UpdateInstanceDepth(room, moves[i]);
    moves.clear();
    // The count is read again on each pass, so late additions are included here too.
    for (int32_t i = 0; i < Layer_DepthChangeCount(); ++i) Layer_UpdateInstanceDepth(room, Layer_DepthChanges()[i]);
    Layer_ClearDepthChanges();
    std::vector<int32_t>& particles = ParticleFreeList();
    for (size_t i = 0; i < particles.size(); ++i) ParticleSystem_Free(particles[i]);
    particles.clear();
    ParticleSystem_ApplyPendingDepths();
    Audio_UpdateOgg();
}

void UpdateLists_Reset() {
    ObjectChangeList().clear();
    LayerMoveList().clear();
}
