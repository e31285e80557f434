/*
 * Supplies the particle code with plain functions that place particle elements in layers, look
 * them up, bind a system to them and remove them. ParticleLayers_FillServices stores their
 * addresses in the record, and calls then arrive through it. The three adding functions end in Add
 * and return an element id or -1; that id is what the bind, remove and lookup functions take.
 */
#include "rooms/particle_layers.h"

#include "draw/particles.h"
#include "rooms/layers.h"
#include "rooms/room.h"

namespace {

// Adds a fresh particle element; a failed add gives the record back and answers -1.
int32_t Add(CRoom* room, CRoomLayer* layer, bool atDepth, int32_t depth) {
    LayerElement* element = Layer_NewParticleElement();
    const int32_t id = atDepth ? Layer_AddElementAtDepth(room, depth, element, true, true)
                               : Layer_AddElement(room, layer, element, true);
    if (id < 0) Layer_FreeElementRecord(element);
    return id;
}

int32_t AddToLayer(int32_t layerId, bool target, int32_t* layerDepth) {
    CRoom* current = Room_Current();
    CRoom* room = target ? Layer_GetTargetRoom() : current;
    CRoomLayer* layer = Layer_Find(room, layerId);
    if (layer == nullptr) return -1;
    if (layerDepth != nullptr) *layerDepth = layer->depth;
    // A layer of another room can't hold an element of the current one, so the element goes to
    // depth 0 here. *layerDepth still reports the found layer: at depth 300 the caller reads 300.
    if (room != current) return Add(current, nullptr, true, 0);
    return Add(room, layer, false, 0);
}

int32_t AddAtDepth(int32_t depth) {
    return Add(Room_Current(), nullptr, true, depth);
}

int32_t AddToNamedLayer(const char* name, int32_t depth) {
    CRoom* room = Room_Current();
    if (room == nullptr) return -1;
    CRoomLayer* layer = Layer_FindByName(room, name);
    // The depth counts only when the layer is created; a layer already carrying this name keeps
    // its own.
    if (layer == nullptr) layer = Layer_Create(room, depth, name);
    return Add(room, layer, false, 0);
}

void BindElement(int32_t element, int32_t system) {
    LayerElement* e = Layer_FindElement(Room_Current(), element, nullptr);
    // The type test must come before the cast, since an id can belong to another kind of element.
    if (e != nullptr && e->type == kElementParticles) static_cast<LayerElementParticles*>(e)->systemId = system;
}

void RemoveElement(int32_t element) {
    Layer_RemoveElement(Room_Current(), element, true, false);
}

bool ElementLayer(int32_t element, ParticleLayerInfo* out) {
    CRoomLayer* layer = nullptr;
    if (Layer_FindElement(Room_Current(), element, &layer) == nullptr || layer == nullptr) return false;
    out->id = layer->id;
    out->depth = layer->depth;
    out->managed = layer->managed;
    // An empty name is reported as null; otherwise the pointer borrows the layer's own string.
    out->name = layer->name != nullptr && layer->name[0] != '\0' ? layer->name : nullptr;
    return true;
}

int32_t FindTargetLayer(const char* name) {
    CRoomLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), name);
    return layer != nullptr ? layer->id : -1;
}

bool TargetLayerExists(int32_t id) {
    return Layer_Find(Layer_GetTargetRoom(), id) != nullptr;
}

bool CurrentRoom(int32_t* width, int32_t* height, int32_t* speed) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return false;
    *width = room->width;
    *height = room->height;
    *speed = room->speed;
    return true;
}

}  // namespace

void ParticleLayers_FillServices(ParticleWorldServices* services) {
    services->addToLayer = &AddToLayer;
    services->addAtDepth = &AddAtDepth;
    services->addToNamedLayer = &AddToNamedLayer;
    services->bindElement = &BindElement;
    services->removeElement = &RemoveElement;
    services->elementLayer = &ElementLayer;
    services->findTargetLayer = &FindTargetLayer;
    services->targetLayerExists = &TargetLayerExists;
    services->currentRoom = &CurrentRoom;
}
