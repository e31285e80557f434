/*
 * Carries out layer operations on a room's linked layers and the element lists hanging from them.
 * Lookups walk these lists and skip released elements, while changes go through the unlink,
 * insert, add and release calls of the layer records, with the instance's own layer id and flag
 * kept in step when an element moves. Work on the current room handles live instances; for another
 * room an element holds just an instance id until its instance exists. Code that can run game
 * events collects ids first and looks them up again afterwards.
 */
#include "rooms/layer_operations.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/instance_targets.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_variables.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"

namespace {

// Splits the values given to Layer_HasInstance: 100000 is taken as an instance id, 99999 as an
// object index.
constexpr int32_t kFirstInstanceId = 100000;

// Gives null for a released element, for another element type, and for an instance element still
// waiting for its instance, so callers need one null test before touching instance fields.
CInstance* InstanceOf(const LayerElement* element) {
    if (element == nullptr || element->released || element->type != kElementInstance) return nullptr;
    return static_cast<const LayerElementInstance*>(element)->instance;
}

}  // namespace

void Layer_ChangeDepth(CRoom* room, CRoomLayer* layer, int32_t depth) {
    if (room == nullptr || layer == nullptr || layer->depth == depth) return;
    Layer_SetDepth(room, layer, depth, false);
    for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        if (CInstance* instance = InstanceOf(e)) {
            // The instance keeps its own depth as a float, so it has to be updated along with the
            // layer's integer depth.
            instance->depth = static_cast<float>(depth);
            Layer_AddDepthChange(instance);
        }
    }
}

std::vector<int32_t> Layer_UserLayerIds(const CRoom* room) {
    std::vector<int32_t> ids;
    if (room == nullptr) return ids;
    for (const CRoomLayer* l = room->layers.first; l != nullptr; l = l->next) {
        // Managed layers are the ones the engine made for a depth, so scripts asking for layers do
        // not get them.
        if (!l->managed) ids.push_back(l->id);
    }
    return ids;
}

std::vector<int32_t> Layer_UserLayerIdsAtDepth(const CRoom* room, int32_t depth) {
    std::vector<int32_t> ids;
    if (room == nullptr) return ids;
    for (const CRoomLayer* l = room->layers.first; l != nullptr; l = l->next) {
        if (!l->managed && l->depth == depth) ids.push_back(l->id);
    }
    return ids;
}

std::vector<int32_t> Layer_ElementIds(const CRoomLayer* layer) {
    std::vector<int32_t> ids;
    if (layer == nullptr) return ids;
    for (const LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        if (e->released) continue;
        if (const CInstance* instance = InstanceOf(e)) {
            // Tests just elements with an attached instance; one that holds an id alone passes and
            // is listed.
            if (instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) continue;
        }
        ids.push_back(e->id);
    }
    return ids;
}

void Layer_MoveElement(CRoom* room, LayerElement* element, CRoomLayer* target) {
    if (room == nullptr || element == nullptr || target == nullptr || element->layer == target) return;
    // Must run while the element still names its old layer, since that is the list it is taken
    // from.
    Layer_UnlinkElement(element->layer, element);
    CInstance* instance = InstanceOf(element);
    if (instance != nullptr) {
        // The instance records its layer separately from the element, and Layer_HasInstance
        // answers from this field, so both have to change together.
        instance->layer = target->id;
        instance->flags |= INSTANCE_FLAG_ON_LAYER;
    }
    // Re-inserting enters the element in the maps again under the id it keeps.
    Layer_InsertElement(room, target, element, false);
    // Comes after the insertion because the instance's place among active and deactivated ones is
    // now a matter of the target's list.
    if (instance != nullptr) Layer_UpdateInstanceActivation(room, instance);
}

bool Layer_AddInstanceById(CRoom* room, CRoomLayer* layer, int32_t instanceId) {
    if (room == nullptr || layer == nullptr) return false;
    if (room == Room_Current()) {
        CInstance* instance = Instance_FindById(instanceId);
        if (instance == nullptr) return false;
        // Already there: taking it off first could destroy the managed layer it is being added to.
        if ((instance->flags & INSTANCE_FLAG_ON_LAYER) != 0 && instance->layer == layer->id) return true;
        room->RemoveInstanceFromLayer(instance);
        Layer_AddInstanceElement(room, layer, instance);
        return true;
    }
    RoomLayerState& s = room->layers;
    // The map is queried only once it has storage; with zero capacity no element can be registered
    // for the id.
    LayerElementInstance* old = s.instanceMap.Capacity() != 0 ? s.instanceMap.Get(instanceId, nullptr) : nullptr;
    if (old != nullptr && old->layer != nullptr) {
        CRoomLayer* owner = Layer_Find(room, old->layer->id);
        // Looks the layer up by id and compares pointers, so an element whose layer is no longer
        // the one the room lists under that id is reported and left alone. The new element is
        // added in either case.
        if (owner != old->layer) {
            DebugConsole().Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                                  owner != nullptr ? owner->id : old->layer->id);
        } else {
            // Out of the element map, the instance map and the cache before it goes back to its pool.
            Layer_ReleaseElement(room, owner, old, false);
            if (owner->managed && owner->elementCount == 0) Layer_Destroy(room, owner->id);
        }
    }
    auto* element = static_cast<LayerElementInstance*>(Layer_NewElement(kElementInstance));
    // Just the id is filled in here; the element is matched to its instance through it later.
    element->instanceId = instanceId;
    Layer_AddElement(room, layer, element, false);
    return true;
}

bool Layer_HasInstance(const CRoomLayer* layer, int32_t value) {
    if (layer == nullptr) return false;
    if (value >= kFirstInstanceId) {
        const CInstance* instance = Instance_FindById(value);
        // Answered from the instance's own flag and layer id without walking the list. The flag is
        // tested as well because the layer id counts only while it is set.
        return instance != nullptr && (instance->flags & INSTANCE_FLAG_ON_LAYER) != 0 && instance->layer == layer->id;
    }
    for (const LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        const CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        // With an object index, an exact match is tried before the ancestry test, so for value 7
        // an instance of object 7 matches at once and one of object 12 matches if 12 descends from
        // 7.
        if (instance->objectIndex == value || InstanceTargets().ObjectDescendsFrom(instance->objectIndex, value)) return true;
    }
    return false;
}

void Layer_DestroyInstances(CRoom* room, CRoomLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    // The ids first: a Destroy event may remove any element of the layer, the neighbours of the one
    // being removed included, so the walk never holds a record across an event.
    std::vector<int32_t> ids;
    for (const LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        if (e->type == kElementInstance && !e->released) ids.push_back(e->id);
    }
    const int32_t layerId = layer->id;
    for (int32_t id : ids) {
        CRoomLayer* owner = nullptr;
        LayerElement* element = Layer_FindElement(room, id, &owner);
        // An earlier Destroy event may have removed this element or moved it to another layer; in
        // both cases it is skipped.
        if (element == nullptr || owner == nullptr || owner->id != layerId || element->type != kElementInstance) continue;
        Layer_RemoveElement(room, id, false, true);
        if (Layer_Find(room, layerId) == nullptr) return;  // a Destroy event destroyed the layer
    }
}

void Layer_SetInstancesActive(CRoomLayer* layer, bool active) {
    if (layer == nullptr) return;
    // The direction relies on the list keeping active instances before deactivated ones:
    // deactivated ones are reached first from the end, active ones from the front.
    LayerElement* e = active ? layer->lastElement : layer->firstElement;
    for (; e != nullptr; e = active ? e->previous : e->next) {
        CInstance* instance = InstanceOf(e);
        if (instance == nullptr) continue;
        const bool deactivated = (instance->flags & INSTANCE_FLAG_DEACTIVATED) != 0;
        // With active true, the walk goes on while instances are deactivated and stops at the
        // first active one; with active false it is the reverse. Elements without an instance are
        // passed over before this test and do not end the walk.
        if (deactivated != active) break;  // every instance beyond is in the wanted state too
        // Each joins the activation change list once, for the next active-list update.
        if (active) {
            instance->Activate();
        } else {
            instance->Deactivate();
        }
    }
}

int32_t Layer_CreateBackgroundElement(CRoom* room, CRoomLayer* layer, int32_t sprite) {
    auto* element = static_cast<LayerElementBackground*>(Layer_NewElement(kElementBackground));
    auto* b = new BackgroundProperties;
    b->visible = true;
    b->spriteIndex = sprite;
    // All 32 bits set, stored in a signed field as -1.
    b->blend = static_cast<int32_t>(0xFFFFFFFFu);
    b->alpha = 1.0f;
    b->imageSpeed = 1.0f;
    // From here the element holds the sole pointer to the new properties.
    element->properties = b;
    return Layer_AddElement(room, layer, element, room == Room_Current());
}

int32_t Layer_CreateSpriteElement(CRoom* room, CRoomLayer* layer, float x, float y, int32_t sprite) {
    auto* element = static_cast<LayerElementSprite*>(Layer_NewElement(kElementSprite));
    element->spriteIndex = sprite;
    element->x = x;
    element->y = y;
    return Layer_AddElement(room, layer, element, room == Room_Current());
}

int32_t Layer_CreateTileElement(CRoom* room, CRoomLayer* layer, float x, float y, int32_t sprite, int32_t left,
                                int32_t top, int32_t width, int32_t height) {
    auto* element = static_cast<LayerElementTile*>(Layer_NewElement(kElementTile));
    element->visible = true;
    element->spriteIndex = sprite;
    element->x = x;
    element->y = y;
    element->sourceLeft = left;
    element->sourceTop = top;
    element->width = width;
    element->height = height;
    return Layer_AddElement(room, layer, element, room == Room_Current());
}

LayerElement* Layer_FindElementOnLayer(const CRoomLayer* layer, int32_t id) {
    if (layer == nullptr) return nullptr;
    for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        // A released element may still carry its old id, so the id alone is not enough for a
        // match.
        if (e->id == id && !e->released) return e;
    }
    return nullptr;
}

LayerElement* Layer_FindElementByName(const CRoomLayer* layer, const char* name) {
    if (layer == nullptr || name == nullptr) return nullptr;
    for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        if (!e->released && e->name != nullptr && strcasecmp(e->name, name) == 0) return e;
    }
    return nullptr;
}

float Layer_WrapBackgroundIndex(int32_t sprite, float index) {
    const CSprite* s = Sprite_Get(sprite);
    // A missing sprite counts as zero frames, which returns the index unchanged and avoids
    // wrapping by zero. With 4 frames, 5.5 becomes 1.5.
    const int32_t frames = s != nullptr ? s->frameCount : 0;
    return frames > 0 ? Math_WrapFMod(index, static_cast<float>(frames)) : index;
}

void Layer_SetSpriteElementIndex(LayerElement* element, float index) {
    if (element == nullptr || element->type != kElementSprite) return;
    auto* s = static_cast<LayerElementSprite*>(element);
    int32_t keys = 0;
    if (Sprite_Get(s->spriteIndex) != nullptr && Sprite_FrameTrackKeyCount(s->spriteIndex, &keys) && keys > 0) {
        // The wrap is by the number of frame keys. With 3 keys, index 4.25 becomes 1.25, which is
        // key 1 and a quarter of its length.
        index = Math_WrapFMod(index, static_cast<float>(keys));
        const float whole = std::trunc(index);
        float key = 0.0f, length = 0.0f;
        if (Sprite_FrameTrackKey(s->spriteIndex, static_cast<int32_t>(whole), &key, &length)) {
            // If that key starts at 10 and lasts 8, the head is 10 + 0.25 * 8 = 12. When the key
            // cannot be read the head keeps its old value.
            s->sequenceHead = key + (index - whole) * length;
        }
    }
    // Holds the wrapped index for sprites with a frame track; for others the index is stored as
    // given and the head is untouched.
    s->imageIndex = index;
}
