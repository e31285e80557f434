/*
 * Carries out the pending room request and moves the game from one room to the next.
 * Run_HandleRoomRequest picks the action; a switch is Room_End on the current room followed by
 * Room_Start on the new one. Between the two, persistent instances wait in a carried list in the
 * shared state, which also holds the run-time rooms by index. A persistent room stays in that
 * table and is entered again as it was left, while another room is cleared and later rebuilt from
 * its definition. A restart ends the room, clears the table and runs Run_InitGame again.
 */
#include "objects/room_transitions.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_services.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "extension/extension_main.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "draw/draw_services.h"
#include "draw/particle_services.h"
#include "files/game_load_services.h"
#include "gfx/gfx_frame_services.h"
#include "gfx/render_state.h"
#include "input/input_frame_services.h"
#include "objects/collision_tree.h"
#include "net/network_services.h"
#include "objects/event_dispatch.h"
#include "objects/event_passes.h"
#include "objects/instance_id_map.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "objects/run_frame.h"
#include "objects/update_lists.h"
#include "objects/shell_services.h"
#include "physics/physics_services.h"
#include "rooms/effect_layers.h"
#include "rooms/layer_services.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"

namespace {

// A persistent instance on its way from one room to the next, with the name of the layer it was on
// (empty: none).
struct CarriedInstance {
    CInstance* instance = nullptr;
    std::string layerName;
    // Room_Start goes by this flag and not by the string being empty.
    bool hasLayerName = false;
};

// An empty slot in rooms means the room has not been entered or was dropped on leaving, and is
// built from its definition next time. The carried list is filled by Room_End and emptied by
// Room_Start.
struct TransitionState {
    std::vector<std::unique_ptr<CRoom>> rooms;  // run-time rooms, indexed like the room table
    // Set at the end of Room_Start and cleared when the room table is emptied, not between two
    // rooms.
    bool roomStarted = false;
    std::vector<CarriedInstance> carried;
    FirstRoomHook firstRoomHook = nullptr;
    FirstRoomEnterHook firstRoomEnterHook = nullptr;
    FirstRoomEnterHook enteringNow = nullptr;  // the entering hook of the start under way
};

TransitionState& State() {
    static TransitionState state;
    return state;
}

CInstance* FindInList(const RoomInstanceList& list, int32_t id) {
    for (CInstance* at = list.first; at != nullptr; at = at->nextActive) {
        if (at->id == id) return at;
    }
    return nullptr;
}

// The pointer is cleared after the deletion, so a second call does nothing.
void DestroyPhysicsBody(CInstance* instance, CRoom* room) {
    if (instance->physicsObject == nullptr) return;
    Physics_DeleteObject(instance->physicsObject, room);
    instance->physicsObject = nullptr;
}

// Runs one piece of instance code with the instance as self and other; errors are reported there.
void RunInstanceCode(CInstance* instance, CCode* code) {
    if (code == nullptr) return;
    RValue result;
    // The result must hold a valid value before the call, because it is released afterwards
    // whether or not the code set it.
    RValue_InitUnset(result);
    Code_ExecuteOrReport(instance, instance, code, result, 0);
    RValue_Release(result);
}

// Frees a run-time room: stored instances parked out of the world go back to the id table (the
// table's shutdown deletes them); the room itself only forgets its lists.
void FreeRunningRoom(std::unique_ptr<CRoom>& slot) {
    if (slot == nullptr) return;
    for (RoomInstanceList* list : {&slot->active, &slot->deactivated}) {
        for (CInstance* at = list->first; at != nullptr; at = at->nextActive) {
            if (Instance_FindById(at->id) != at) InstanceIdMap().Insert(at->id, at);
        }
    }
    // The current-room pointer must be dropped before the room is freed, or it would dangle.
    if (Room_Current() == slot.get()) Room_SetCurrent(nullptr);
    slot.reset();
}

// Instances carried over a restart do not survive it: they leave the carried list and the
// collector's roots, and the collector takes them.
void DropCarriedInstances() {
    TransitionState& state = State();
    if (!state.carried.empty()) {
        OutputConsole().Output("Doing Persistent Instances\n");
        for (CarriedInstance& carried : state.carried) {
            // Removing the root is enough; there is no delete, unlike in PersistentInstances_Free.
            if (carried.instance != nullptr) GC_RemoveRoot(carried.instance);
        }
        OutputConsole().Output("Done Persistent Instances\n");
    }
    state.carried.clear();
    state.carried.shrink_to_fit();
}

}  // namespace

// Null for an index outside the table as well as for a room that has no run-time copy at the
// moment.
CRoom* Room_Running(int32_t index) {
    TransitionState& state = State();
    if (index < 0 || size_t(index) >= state.rooms.size()) return nullptr;
    return state.rooms[size_t(index)].get();
}

std::vector<std::unique_ptr<CRoom>>& Room_RunningTable() { return State().rooms; }

bool Room_Started() {
    return State().roomStarted;
}
int32_t PersistentInstances_Count() {
    return int32_t(State().carried.size());
}

CInstance* PersistentInstances_At(int32_t i) {
    if (i < 0 || i >= PersistentInstances_Count()) return nullptr;
    return State().carried[size_t(i)].instance;
}

bool Room_IsCarriedPersistentId(int32_t id) {
    for (const CarriedInstance& carried : State().carried) {
        if (carried.instance != nullptr && carried.instance->id == id) return true;
    }
    return false;
}

// Takes the carried instances out of this room's lists but leaves them in the carried list, so
// Room_Start still finds them. Those not in the active list are passed over, which makes a second
// call harmless.
void Room_ReleaseCarriedPersistent(CRoom* room) {
    for (const CarriedInstance& carried : State().carried) {
        CInstance* instance = carried.instance;
        if (instance != nullptr && room->active.Contains(instance)) room->RemoveInstanceKeepObject(instance);
    }
}

// Frees the rooms without calling Clear on them, so no Clean Up events run; Room_ClearAllRunning
// is the variant that clears each room first.
void Room_FreeRunning() {
    TransitionState& state = State();
    for (std::unique_ptr<CRoom>& slot : state.rooms) FreeRunningRoom(slot);
    state.rooms.clear();
    Room_SetCurrentIndex(-1);
    state.roomStarted = false;
}

void Room_ClearAllRunning() {
    TransitionState& state = State();
    for (std::unique_ptr<CRoom>& slot : state.rooms) {
        if (slot == nullptr) continue;
        slot->Clear();
        FreeRunningRoom(slot);
    }
    state.rooms.clear();
    Room_SetCurrent(nullptr);
    Room_SetCurrentIndex(-1);
    state.roomStarted = false;
}

// Deletes the instances directly, so each leaves the id table and the collector's roots first;
// otherwise either could still hand out a freed pointer.
void PersistentInstances_Free() {
    TransitionState& state = State();
    for (CarriedInstance& carried : state.carried) {
        CInstance* instance = carried.instance;
        if (instance == nullptr) continue;
        InstanceIdMap_Remove(instance);
        GC_RemoveRoot(instance);
        delete instance;
    }
    state.carried.clear();
    state.carried.shrink_to_fit();
}

// Returns true only when the game is to stop; after a load, a restart or a room switch the loop
// goes on.
bool Run_HandleRoomRequest() {
    const int32_t request = Run_RoomRequest();
    switch (request) {
        case kRoomRequestNone:
            return false;
        case kRoomRequestEnd:
        case kRoomRequestEndForGameChange:
            Run_GameRunning() = false;
            Shell_SetRunning(false);
            return true;
        case kRoomRequestLoad:
            // Cleared at once, so the same load is not queued again on the next frame.
            Run_RoomRequest() = kRoomRequestNone;
            IO_Clear();
            Game_QueueLoadFromFile(Game_PendingLoadFileName());
            return false;
        case kRoomRequestRestart:
            // The old game must be wound up before Run_InitGame builds the new one. Room_End puts
            // the restart request back after its events, and Run_InitGame then turns it into the
            // first room.
            Game_EndForRestart();
            Gamepad_AnnounceConnected();
            Shell_ResetDebuggerPause();
            Run_InitGame();
            return false;
        default:
            // Requests that are not rooms are negative, so a value from 0 up is a room index.
            if (request >= 0) {
                SwitchRoom(request);
            } else {
                // Not a request this loop knows: dropped, so that the event passes run again.
                ErrorConsole().Output("Unknown room request %d ignored\n", request);
                Run_RoomRequest() = kRoomRequestNone;
            }
            return false;
    }
}

void SwitchRoom(int32_t index) {
    const char* to = Room_GetName(index);
    if (Room_GameFormat2()) {
        const char* from = Room_GetName(Room_CurrentIndex());
        OutputConsole().Output("Room switch from %s to %s\n", from != nullptr ? from : "<undefined>",
                               to != nullptr ? to : "<undefined>");
    }
    std::string line = std::string("SwitchRoom to ") + (to != nullptr ? to : "<undefined>");
    MemoryLog_Event(line.c_str());
    // Room_End must come first: it fills the carried list that Room_Start empties into the new
    // room.
    Room_End(false);
    Room_Start(index, false);
}

// Both hooks serve a single start: Run_InitGame takes them out before use, so a later restart runs
// without them.
void Run_SetFirstRoomHook(FirstRoomHook choose, FirstRoomEnterHook entering) {
    TransitionState& state = State();
    state.firstRoomHook = choose;
    state.firstRoomEnterHook = entering;
    state.enteringNow = nullptr;
}

// Sets up the run-time services, then starts the first room, both at launch and after a restart.
// No room starts if an extension initialiser fails, while the runner waits for the debugger, or
// when an end was already requested.
void Run_InitGame() {
    TransitionState& state = State();
    Effects_Init();
    OutputConsole().Output("Done g_EffectsManager.Init()\n");
    RenderStateManager::SetDefaults();
    OutputConsole().Output("Done RenderStateManager\n");
    ObjectLists_Build();
    OutputConsole().Output("Done ObjectLists\n");
    AsyncEvent_SetDispatcher(&Event_DispatchAsync);  // async events reach the listed objects' instances
    if (!Extension_RunInitialisers()) return;
    OutputConsole().Output("Done Extension_Initialize\n");

    // Only ever grows the table, so rooms already in it keep their slots.
    if (state.rooms.size() < size_t(std::max(0, Room_Count()))) state.rooms.resize(size_t(Room_Count()));

    DropCarriedInstances();

    if (!Run_WaitingForDebugger()) {
        // A reference to the pending request itself: every assignment to it below changes what
        // Run_RoomRequest returns.
        int32_t& request = Run_RoomRequest();
        if (request == kRoomRequestEnd || request == kRoomRequestEndForGameChange) {
            ErrorConsole().Output("Game ended before loading first room\n");
            Run_GameRunning() = false;
            Shell_SetRunning(false);
            return;
        }
        // A request that is already a room index is kept, so a room chosen before the start
        // replaces the first one.
        if (request == kRoomRequestRestart || request == kRoomRequestNone) request = Room_First();
        if (request == kRoomRequestLoad) {
            // A load asked for before any room: the saved game is queued and the first room starts.
            Run_RoomRequest() = kRoomRequestNone;
            IO_Clear();
            Game_QueueLoadFromFile(Game_PendingLoadFileName());
            request = Room_First();
        }
        // Taken out of the state before anything runs, so the hook cannot fire a second time.
        const FirstRoomEnterHook entering = std::exchange(state.firstRoomEnterHook, nullptr);
        if (const FirstRoomHook hook = std::exchange(state.firstRoomHook, nullptr)) {
            // The hook gets the chosen room and may return another one, or the end request to stop
            // before any room is loaded.
            request = hook(request);
            if (request == kRoomRequestEnd) {
                ErrorConsole().Output("Game ended before loading first room\n");
                Run_RoomRequest() = kRoomRequestNone;
                Run_GameRunning() = false;
                Shell_SetRunning(false);
                return;
            }
        }
        OutputConsole().Output("About to startroom\n");
        // Covers a game without rooms as well as a hook or an earlier request that named a room
        // which does not exist.
        if (request < 0 || !Room_Exists(request)) {
            ErrorConsole().Output("No room to start: the game has no rooms\n");
            request = kRoomRequestNone;
        } else {
            state.enteringNow = entering;
            Room_Start(request, true);
            state.enteringNow = nullptr;
            // A room change asked for by the first room's own start events is done here, without
            // waiting for a frame. Room_Start clears the request on entry, so a room index found
            // now was set during the start.
            if (Run_RoomRequest() >= 0) SwitchRoom(Run_RoomRequest());
        }
    }
    MemoryManager_ReportStats(nullptr, nullptr, false);
}

// Leaves the current room: runs its last events, collects the persistent instances to carry, then
// either stores the room or clears and frees it. With gameEnding the Game End event and Clean Up
// for persistent instances run as well. Does nothing when there is no current room.
void Room_End(bool gameEnding) {
    TransitionState& state = State();
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    const bool format2 = Room_GameFormat2();

    for (const RoomView& view : room->views) {
        // The cameras of a persistent room must outlive it, as its views refer to them by id when
        // it is entered again.
        if (view.cameraId != -1 && Camera_Exists(view.cameraId))
            Camera_SetKeep(view.cameraId, room->persistent);
    }
    if (format2) Room_EndCameras(room);

    UpdateActiveLists();
    room->RemoveDeadInstances(true);

    // The room's last events run even though a change is pending.
    const int32_t savedRequest = Run_RoomRequest();
    Run_RoomRequest() = kRoomRequestNone;
    Effects_BroadcastRoomEvent("room_end");
    Room_PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_END);
    UpdateActiveLists();
    room->RemoveDeadInstances(true);
    if (gameEnding) {
        Room_PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_END);
        room->CleanUpPersistent();
        UpdateActiveLists();
        room->RemoveDeadInstances(true);
    }
    // Puts back the request that led here; one made by the events above is overwritten.
    Run_RoomRequest() = savedRequest;

    ParticleSystem_RoomEnd();
    IO_ClearRoomState();
    // Pending deactivations are settled before the active list is walked below, so a persistent
    // instance that was just deactivated stays behind and is not carried.
    room->ApplyDeactivation();
    ActivationChangeList().clear();

    state.carried.clear();
    for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
        // Done for each active instance, carried or not, while the room its body was made in still
        // exists. Room_Start resets the bodies for the room being entered.
        DestroyPhysicsBody(instance, room);
        if ((instance->flags & INSTANCE_FLAG_PERSISTENT) != 0 && instance->IsAlive()) {
            CarriedInstance carried;
            carried.instance = instance;
            // The name is kept because a layer id belongs to this room; Room_Start looks for a
            // layer of the same name in the next one.
            if (const char* name = Layer_NameForCarry(room, instance->layer)) {
                carried.layerName = name;
                carried.hasLayerName = true;
            }
            state.carried.push_back(std::move(carried));
        }
    }
    if (room->persistent) {
        // A stored room must not keep the travellers in its own list, or they would be in two
        // rooms at once.
        for (const CarriedInstance& carried : state.carried) room->RemoveInstanceKeepObject(carried.instance);
    }

    UpdateActiveLists();
    room->RemoveDeadInstances(true);

    if (room->persistent) {
        // The room is kept; its own instances stay in it but leave the world until it is entered again.
        for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
            if (!instance->IsAlive() || (instance->flags & INSTANCE_FLAG_PERSISTENT) != 0) continue;
            CObjectDef_UnlinkInstance(instance->object, instance);
            // Kept across the removal and written back, so the instance still knows its layer when
            // the room is entered again.
            const int32_t layer = instance->layer;
            room->RemoveInstanceFromLayer(instance);
            instance->layer = layer;
            InstanceIdMap_Remove(instance);
        }
        Room_UnprepareLayers(room);
        CollisionTree_Reset();
    } else {
        Room_UnprepareLayers(room);
        // Carried instances leave the room before it is cleared, whatever the data version, so the
        // clearing never takes them out of the collector's roots.
        Room_ReleaseCarriedPersistent(room);
        room->Clear();
        // Clear restores the room that was current before it, which is this one, so the pointer is
        // dropped before the room is freed.
        if (Room_Current() == room) Room_SetCurrent(nullptr);
        const int32_t current = Room_CurrentIndex();
        // Frees the slot only if it really holds this room. After the reset, room points at freed
        // memory and must not be used.
        if (current >= 0 && size_t(current) < state.rooms.size() && state.rooms[size_t(current)].get() == room) {
            state.rooms[size_t(current)].reset();
        }
    }
    ActivationChangeList().clear();
}

// Enters a room: takes the stored one or builds it from its definition, brings in the carried
// instances, then runs the start events. The order for a new room is Create per instance, Game
// Start if first, room creation code, Room Start. A stored room skips the Create events and the
// creation code.
void Room_Start(int32_t index, bool first) {
    TransitionState& state = State();
    Run_RoomRequest() = kRoomRequestNone;
    if (first) IO_Clear();
    Effect_ClearAll();

    if (index < 0) return;
    // Room 4 needs at least five slots; a larger table is left as it is.
    if (state.rooms.size() < size_t(index) + 1) state.rooms.resize(size_t(index) + 1);
    Room_SetCurrentIndex(index);
    CRoom* room = state.rooms[size_t(index)].get();
    Room_SetCurrent(room);
    const bool stored = room != nullptr;

    if (stored) {
        for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
            CObjectDef_LinkInstance(instance->object, instance);
            instance->ResetPhysicsBody(room);
            InstanceIdMap().Insert(instance->id, instance);
            // Cleared before adding, because the tree was reset when the room was left and the
            // flag would claim a place the instance no longer has.
            instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
            CollisionTree_AddInstance(instance);
        }
        // Deactivated instances are found by id too (instance_activate_object(id)), as after a
        // game load: a room read back from a saved game while another room ran has them in no table.
        for (CInstance* instance = room->deactivated.first; instance != nullptr;
             instance = instance->nextActive) {
            instance->ResetPhysicsBody(room);
            // An instance already registered under this id is left in place, not overwritten.
            if (Instance_FindById(instance->id) == nullptr) InstanceIdMap().Insert(instance->id, instance);
            instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
        }
        CollisionTree_Rebuild(true);
    } else {
        const CRoom* definition = Room_Get(index);
        if (definition == nullptr) return;
        state.rooms[size_t(index)] = std::make_unique<CRoom>();
        room = state.rooms[size_t(index)].get();
        room->newInstanceIds.clear();
        // This is what fills newInstanceIds through Room_CopyInstances, so the list is emptied
        // before it.
        CRoom::CopyFrom(room, definition, false, true);
        Room_SetCurrent(room);
    }

    if (!CollisionTree_Exists()) CollisionTree_Rebuild(true);
    if (Room_GameFormat2()) Room_StartCameras(room);
    // Layers must be ready before the carried instances arrive, since those are put on layers
    // found by name.
    Room_PrepareLayers(room);
    ParticleSystem_RoomStart();
    Room_ApplyWindowSize();

    for (CarriedInstance& carried : state.carried) {
        CInstance* instance = carried.instance;
        if (instance == nullptr) continue;
        CRoomLayer* layer = nullptr;
        if (carried.hasLayerName) {
            layer = Layer_FindByName(room, carried.layerName.c_str());
            // A room without a layer of that name gets one at the instance's depth, so an instance
            // carried from a layer always lands on its namesake.
            if (layer == nullptr) layer = Layer_Create(room, int32_t(instance->depth), carried.layerName.c_str());
        }
        const int32_t layerId = layer != nullptr ? layer->id : -1;
        // A placed record with a carried id was skipped on building, so a match comes from
        // instances the room already held, such as those of a stored room.
        if (CInstance* placed = FindInList(room->active, instance->id)) {
            // The room placed an instance with the carried id: it becomes the carried instance.
            if (Room_GameFormat2()) {
                placed->depth = instance->depth;
                room->RemoveInstanceFromLayer(placed);
            }
            Instance_CopyFrom(placed, instance);
            placed->ResetPhysicsBody(room);
            placed->flags &= ~INSTANCE_FLAG_ON_LAYER;
            placed->layer = layerId;
            Layer_AddInstanceElement(room, layer, placed);
            placed->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
            // The room's own instance lives on with the copied state, so the carried one is
            // released to the collector and must not be added as well.
            GC_RemoveRoot(instance);
            continue;
        }
        CObjectDef_LinkInstance(instance->object, instance);
        // The bounding box is recomputed and the tree updated, because the instance enters a new
        // collision tree.
        instance->flags |= INSTANCE_FLAG_BBOX_DIRTY;
        instance->QueueTreeUpdate();
        if (Layer_GetInstanceLayerId(room, instance->id) != -1) room->RemoveInstanceFromLayer(instance);
        instance->ResetPhysicsBody(room);
        room->active.Append(instance);
        InstanceIdMap().Insert(instance->id, instance);
        instance->layer = layerId;
        Layer_AddInstanceElement(room, layer, instance);
        Object_MarkForTree(instance);
    }
    state.carried.clear();
    state.carried.shrink_to_fit();

    if (first) {
        // Runs once the carried instances are in place but before the first Create event.
        if (const FirstRoomEnterHook entering = std::exchange(state.enteringNow, nullptr)) entering();
    }

    if (!stored) {
        // The ids are moved out first, so a Create event that adds to the room's list cannot
        // disturb this loop.
        const std::vector<int32_t> ids = std::move(room->newInstanceIds);
        room->newInstanceIds.clear();
        for (int32_t id : ids) {
            // Looked up by id each time, because an earlier instance's Create code may have
            // destroyed this one.
            CInstance* instance = Instance_FindById(id);
            if (instance == nullptr) continue;
            if ((instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) != 0) continue;
            // The order matters to scripts: Pre-Create event, pre-create code, Create event,
            // creation code. The instance's own code comes last and so can override what its
            // object's Create event set.
            PerformEvent(instance, instance, instance->objectIndex, EVENT_PRECREATE, 0);
            RunInstanceCode(instance, instance->preCreateCode);
            PerformEvent(instance, instance, instance->objectIndex, EVENT_CREATE, 0);
            RunInstanceCode(instance, instance->creationCode);
            instance->flags |= INSTANCE_FLAG_CREATED;
        }
    }
    UpdateActiveLists();
    room->RemoveDeadInstances(false);

    if (first) {
        Room_PerformEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
        UpdateActiveLists();
        room->RemoveDeadInstances(false);
    }

    if (!stored && room->creationCode != nullptr) {
        // The room's creation code runs outside any instance event, so the event record is
        // replaced for its duration and then restored.
        CurrentEventRecord saved = CurrentEvent();
        CurrentEvent() = CurrentEventRecord{-1, -2, -1};
        // The code has no instance to run on, so a fresh struct serves as both self and other.
        QPObjectBase* self =
            QPObjectBase::Allocate(Instance_SlotCount(), VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        RValue result;
        RValue_InitUnset(result);
        Code_ExecuteOrReport(self, self, room->creationCode, result, 0);
        RValue_Release(result);
        CurrentEvent() = saved;
    }

    Room_PerformEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    Effects_BroadcastRoomEvent("room_start");
    UpdateActiveLists();
    room->RemoveDeadInstances(false);
    // Set last, so Room_Started stays false while the first room's start events run.
    state.roomStarted = true;
}

// Ends the game as far as a restart needs: final events, rooms cleared, then services reset and a
// collection. Run_InitGame follows it.
void Game_EndForRestart() {
    try {
        Room_End(true);
        Room_ClearAllRunning();
        // The carried instances are let go before the collection below, so that the carried list
        // never holds an instance the collector has freed.
        DropCarriedInstances();
        // If the finalisers fail, the resets and the collection are skipped.
        if (Extension_RunFinalisers()) {
            Shell_SetCursor(0);
            Audio_StopAll(true);
            Draw_ResetGlobals();
            RenderStateManager::SetDefaults();
            CollisionTree_Reset();
            Effects_ClearAll();
            GC_Collect(-1);  // the collector chooses the generation
        }
    } catch (const QPCVXException& exception) {
        // An exception thrown by script code in the final events ends the winding up here, and the
        // rest of the block does not run.
        Error_HandleUnhandled(exception.Value());
    }
}
