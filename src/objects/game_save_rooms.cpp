/*
 * Writes the running room table to a buffer and rebuilds the world from it. Loading checks the
 * header first, tears down the present instances, lists and collision tree, then reads the rooms
 * back into their old indexes. Last it makes the chosen room current and links its active
 * instances into the id table, collision tree and layers. That order matters, because the linking
 * needs empty structures and a fully read room.
 */
#include "objects/game_save_rooms.h"

#include <memory>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/rvalue.h"
#include "objects/collision_tree.h"
#include "objects/object_def.h"
#include "objects/room_transitions.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"

namespace {

// Every instance left in the id table leaves it and the collector's roots; nothing runs.
void DropIdTableInstances() {
    // The instances are gathered first, because removing one during the walk would disturb the
    // chain being followed.
    ChainHash<CInstance>& map = InstanceIdMap();
    std::vector<CInstance*> instances;
    for (auto* node = map.First(); node != nullptr; node = map.Next(node)) instances.push_back(node->value);
    for (CInstance* instance : instances) {
        InstanceIdMap_Remove(instance);
        GC_RemoveRoot(instance);
    }
}

}  // namespace

void Game_SaveRooms(ValueBuffer& buffer) {
    std::vector<std::unique_ptr<CRoom>>& table = Room_RunningTable();
    ValueBuffer_PutS32(buffer, int32_t(table.size()));
    // Stored as the next id, and loading subtracts 1 again: a last id of 100 is written as 101 and
    // restored as 100.
    ValueBuffer_PutS32(buffer, Room_LastInstanceId() + 1);
    ValueBuffer_PutS32(buffer, Room_LastTileId() + 1);
    for (const std::unique_ptr<CRoom>& room : table) {
        // Empty slots are written too, so a room keeps its index.
        ValueBuffer_PutS32(buffer, room != nullptr ? 1 : 0);
        if (room != nullptr) room->SaveToBuffer(buffer);
    }
}

bool Game_LoadRooms(ValueBuffer& buffer, int32_t room) {
    ValueBufferReader r{buffer};
    const int32_t count = r.S32();
    const int32_t nextInstanceId = r.S32();
    const int32_t nextTileId = r.S32();
    // Each room index takes at least its present flag.
    if (!r.ok || count < 0 || count > buffer.Remaining() / 4) {
        ErrorConsole().Output("Game load: a room count of %d does not fit the %lld bytes left\n", count,
                              static_cast<long long>(buffer.Remaining()));
        return false;
    }

    if (CRoom* current = Room_Current()) {
        Room_UnprepareLayers(current);
        current->RemoveAllActive();
        current->RemoveAllDeactivated();
    }
    Object_ClearAllInstanceLists();
    DropIdTableInstances();
    CollisionTree_Reset();

    Room_SetLastInstanceId(nextInstanceId - 1);
    Room_SetLastTileId(nextTileId - 1);
    std::vector<std::unique_ptr<CRoom>>& table = Room_RunningTable();
    // Cleared before the table deletes rooms, so the current room never points at a deleted one.
    Room_SetCurrent(nullptr);
    Room_SetCurrentIndex(-1);
    // Rooms past the new count go the way of the others: cleaned up and deleted.
    for (size_t i = size_t(count); i < table.size(); ++i) {
        if (table[i] != nullptr) table[i]->Clear();
    }
    table.resize(size_t(count));
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        std::unique_ptr<CRoom>& slot = table[size_t(i)];
        if (slot != nullptr) {
            slot->Clear();
            slot.reset();
        }
        const int32_t present = r.S32();
        if (!r.ok) {
            ok = false;
            break;
        }
        if (present == 0) continue;
        slot = std::make_unique<CRoom>();
        const bool isCurrent = i == room;
        if (isCurrent) {
            // Instances made while the room reads itself belong to it.
            Room_SetCurrent(slot.get());
            Room_SetCurrentIndex(i);
        }
        ok = slot->LoadFromBuffer(buffer, isCurrent);
    }
    if (!ok) {
        ErrorConsole().Output("Game load: the saved rooms end early or are damaged\n");
    }

    // Also runs after a failed read. An index out of range or an empty slot leaves no current room
    // and index -1.
    CRoom* current = room >= 0 && room < count ? table[size_t(room)].get() : nullptr;
    Room_SetCurrent(current);
    Room_SetCurrentIndex(current != nullptr ? room : -1);
    Room_ApplyWindowSize();
    if (current != nullptr) {
        for (CInstance* instance = current->active.first; instance != nullptr; instance = instance->nextActive) {
            if (Instance_FindById(instance->id) == nullptr) InstanceIdMap().Insert(instance->id, instance);
            // The tree was reset above, so a flag still set would claim a place the instance does
            // not have.
            instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
            CollisionTree_AddInstance(instance);
            if ((instance->flags & INSTANCE_FLAG_ON_LAYER) == 0) Layer_PlaceInstance(current, instance);
        }
        // Comes after the loop, so the layers are prepared with their instances already placed.
        Room_PrepareLayers(current);
    }
    CollisionTree_Rebuild(true);
    return ok;
}
