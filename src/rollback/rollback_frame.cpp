// One simulated frame of a rollback game.
#include "core/console.h"
#include "core/object_base.h"
#include "core/room_request.h"
#include "objects/room_transitions.h"
#include "objects/run_frame.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"
#include "rooms/room.h"

void Rollback_DeliverStartEvent(bool firstStart) {
    const RollbackState& state = Rollback_State();
    RValue param;
    RValue_FromNewStruct(param);
    QPObjectBase::SetNamedInt(param.object, "num_players", state.numPlayers, 0);
    QPObjectBase::SetNamedInt(param.object, "player_id", state.localPlayerId, 0);
    QPObjectBase::SetNamedBool(param.object, "first_start", firstStart ? 1 : 0, 0);
    Rollback_DeliverEvent(0, param, true);
}

bool Rollback_AdvanceFrame() {
    RollbackState& state = Rollback_State();
    RollbackSession* session = Rollback_Session().get();
    if (session == nullptr) return false;
    int32_t disconnected = 0;
    const int32_t size = RollbackInput_PlayerCount() * RollbackInput_GetInputBytes();
    if (session->ReadFrameInputs(RollbackInput_FrameInputs(), size, &disconnected) != ROLLBACK_OK) return false;
    RollbackInput_DistributeFrame();
    Run_UpdateThunk();
    if (state.resetRequested) return false;

    const bool roomChange = Run_RoomRequest() != -1;
    if (roomChange) {
        if (session->SyncOnFrame(true) != ROLLBACK_OK) {
            DebugConsole().Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                  static_cast<long>(Rollback_GetCurrentFrame()), Run_RoomRequest());
            Run_RoomRequest() = -1;
            return false;
        }
        DebugConsole().Output("Success sync_on_frame: %ld, change room to %d.\n", static_cast<long>(Rollback_GetCurrentFrame()),
                              Run_RoomRequest());
    }
    ++Rollback_CurrentFrame();
    Rollback_FinalFrame() = session->GetConfirmedFrame();
    if (roomChange) {
        if (Run_HandleRoomRequest()) return false;
        Rollback_CheckPersistentReferences();
        Rollback_CreatePlayerObjects();
        Rollback_DeliverStartEvent(false);
    } else if (!state.lateJoinPlayers.empty()) {
        Rollback_CreatePlayerObjects();
    }
    session->AdvanceFrame();
    return true;
}
