// Players: their info structs and their objects in the room.
#include <string>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"
#include "rollback/rollback_game.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sprites/sprite.h"
#include "sprites/sprite_runtime.h"

namespace {

// The info members every player struct and player object carries; false after raising the error of
// a player without an info record in an online session.
// A player object also gets "player_id" and "player_local" after the name.
bool SetInfoMembers(QPObjectBase* target, int32_t player, bool playerObject) {
    const RollbackState& state = Rollback_State();
    // Shared by both paths below, so that a player object gets these two members right after its
    // name whether or not an info record exists.
    const auto objectMembers = [&] {
        if (!playerObject) return;
        QPObjectBase::SetNamedInt(target, "player_id", player, 0);
        QPObjectBase::SetNamedBool(target, "player_local", player == state.localPlayerId ? 1 : 0, 0);
    };
    const auto found = state.playerInfos.find(player);
    if (found == state.playerInfos.end()) {
        // A missing record is normal for a single player and in a sync test; there player 1 is
        // simply named "local player 1" and gets no avatar, type or user id members.
        if (state.numPlayers != 1 && state.sessionKind != ROLLBACK_KIND_SYNC_TEST) {
            Error_Raise("Failed to get user info for player_id %d.", player);
            return false;
        }
        QPObjectBase::SetNamedString(target, "player_name", ("local player " + std::to_string(player)).c_str(), 0);
        objectMembers();
        return true;
    }
    const RollbackPlayerInfo& info = found->second;
    QPObjectBase::SetNamedString(target, "player_name", info.name.c_str(), 0);
    objectMembers();
    QPObjectBase::SetNamedString(target, "player_avatar_url", info.avatarUrl.c_str(), 0);
    QPObjectBase::SetNamedInt(target, "player_avatar_sprite", info.avatarSprite, 0);
    QPObjectBase::SetNamedString(target, "player_type", info.guest ? "Guest" : "User", 0);
    QPObjectBase::SetNamedString(target, "player_user_id", info.userId.c_str(), 0);
    return true;
}

}  // namespace

void Rollback_AddPlayerInfo(int32_t player, bool guest) {
    // operator[] creates the record when the player has none; an existing one is reset field by
    // field, except that its old avatar sprite is still needed below to be deleted.
    RollbackPlayerInfo& info = Rollback_State().playerInfos[player];
    info.playerId = player;
    info.name = "player " + std::to_string(player);
    info.avatarUrl.clear();
    info.status = "JOINED";
    info.guest = guest;
    info.userId.clear();
    // A record made again gets a new picture; the old one goes.
    if (info.avatarSprite >= 0) Sprite_Delete(info.avatarSprite);
    info.avatarSprite = Sprite_AddEmpty();
    // A negative index means that no sprite could be added, and the record then stays without a
    // picture.
    if (info.avatarSprite >= 0) Sprite_SetPlaceholder(info.avatarSprite);
}

void Rollback_GetPlayerInfoStruct(int32_t player, RValue& out) {
    // Made before the range check, so a caller with a bad player id still gets a struct, an empty
    // one, beside the error.
    RValue_FromNewStruct(out);
    if (player < 0 || player >= Rollback_State().numPlayers) {
        Error_Raise("Info player_id %d is out of range.", player);
        return;
    }
    SetInfoMembers(out.object, player, false);
}

void Rollback_CreatePlayerObjects() {
    RollbackState& state = Rollback_State();
    // The count is of all players; with late joiners fewer objects may be made.
    DebugConsole().Output("Creating %d player objects in room.\n", static_cast<int32_t>(state.playerInstances.size()));
    if (state.playerObject == -1) {
        DebugConsole().Output(
            "If player objects are created manually, make sure they are managed or multiplayer may not work correctly.\n");
        return;
    }
    if (!Object_Exists(state.playerObject)) {
        DebugConsole().Output("Could not find the provided player object: %d.\n", state.playerObject);
        return;
    }
    CRoom* room = Room_Current();
    // The layer name is optional in the player definition; without one the room must have a layer
    // called "Instances".
    const char* layerName = state.playerLayerName.empty() ? "Instances" : state.playerLayerName.c_str();
    CRoomLayer* layer = room != nullptr ? Layer_FindByName(room, layerName) : nullptr;
    if (layer == nullptr) {
        Error_Raise(
            "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
            "function or create Instances layer.");
        return;
    }
    // instanceId is a reference into the map, so the assignment below records the new object for
    // that player.
    for (auto& [player, instanceId] : state.playerInstances) {
        // An empty late-join set means everybody. With players 0, 1, 2 and the set {2}, only
        // player 2 gets an object and the others keep theirs.
        if (!state.lateJoinPlayers.empty() && state.lateJoinPlayers.count(player) == 0) continue;
        CInstance* instance = room->CreateInstanceOnLayer(0, 0, layer, state.playerObject);
        if (instance == nullptr) continue;
        // The flag can be tested only on a made instance. Unmanaged ones are left out of the saved
        // states, so a rollback could not restore them.
        if ((instance->flags & INSTANCE_FLAG_MANAGED) == 0) {
            Error_Raise("Player objects must be managed when running multiplayer games.");
            return;
        }
        instanceId = instance->id;
        // Name, id and preferences are set before the two events below, so that the object's own
        // creation code can already read them.
        if (!SetInfoMembers(instance, player, true)) return;
        RValue prefs;
        RValue_InitUndefined(prefs);
        const auto blob = state.playerPrefs.find(player);
        // A player without stored preferences gets the member all the same, with the value
        // undefined.
        if (blob != state.playerPrefs.end()) blob->second.ToValue(prefs);
        QPObjectBase::SetNamedValue(instance, "player_prefs", prefs, 0);
        Instance_PerformEvent(instance, instance, EVENT_PRECREATE, 0);
        Instance_PerformEvent(instance, instance, EVENT_CREATE, 0);
        instance->flags |= INSTANCE_FLAG_CREATED;
    }
    // Cleared only after a full pass, so the next call creates objects for every player unless new
    // late joiners are entered. The error returns above leave the set as it is.
    state.lateJoinPlayers.clear();
}
