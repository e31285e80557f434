// What the layer built-ins do to a room's layers and elements beyond the records' own operations
// (layers.h): depth changes that carry the layer's instances along, element lists, moving elements
// between layers, instances put on a layer of any room, instance queries, and the layer-wide
// destruction and activation of instances. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;
class CRoomLayer;
struct LayerElement;

// The layer's depth and place in the room's list change (merging off); every instance on it takes
// the depth and joins the depth change list once. Nothing happens at the same depth.
void Layer_ChangeDepth(CRoom* room, CRoomLayer* layer, int32_t depth);
// The ids of the room's layers that the engine did not make for a depth, in list order; with
// depth set, only those of that depth.
std::vector<int32_t> Layer_UserLayerIds(const CRoom* room);
std::vector<int32_t> Layer_UserLayerIdsAtDepth(const CRoom* room, int32_t depth);
// The layer's element ids in list order, without instances that are destroyed or pending removal.
std::vector<int32_t> Layer_ElementIds(const CRoomLayer* layer);
// Moves an element to another layer, keeping its id; an instance element is re-sorted by its
// instance's state. Nothing happens when the element is already there.
void Layer_MoveElement(CRoom* room, LayerElement* element, CRoomLayer* target);
// Puts an instance on a layer. In the current room the instance is looked up (false when it does
// not exist) and moved from whatever layer holds it. In another room an element holding the id alone
// is inserted, waiting for its instance; an element the room already had for that id is taken out of
// the maps and returned to its pool first (reported, and kept, when its layer does not match).
bool Layer_AddInstanceById(CRoom* room, CRoomLayer* layer, int32_t instanceId);
// An instance id (above 99999): whether that instance is on the layer. Any other value is an object
// index: whether an instance of that object or of a descendant of it is on the layer.
bool Layer_HasInstance(const CRoomLayer* layer, int32_t value);
// Removes every instance element of the layer, destroying its instance with the Destroy event; an
// emptied managed layer stays. Instances that a Destroy event puts on the layer stay.
void Layer_DestroyInstances(CRoom* room, CRoomLayer* layer);
// Activates (walking from the last element) or deactivates (from the first) the instances on the
// layer, up to the first already in that state; changed instances join the activation change list.
void Layer_SetInstancesActive(CRoomLayer* layer, bool active);

// A background element (visible, white blend, alpha 1, image speed 1) or a sprite element added to
// the layer with the next element id; its id.
int32_t Layer_CreateBackgroundElement(CRoom* room, CRoomLayer* layer, int32_t sprite);
int32_t Layer_CreateSpriteElement(CRoom* room, CRoomLayer* layer, float x, float y, int32_t sprite);
// A visible legacy tile: the rectangle (left, top, width, height) of the sprite's first frame, at
// (x, y) on the layer, added with the next element id; its id.
int32_t Layer_CreateTileElement(CRoom* room, CRoomLayer* layer, float x, float y, int32_t sprite, int32_t left,
                                int32_t top, int32_t width, int32_t height);
// The first element of the layer with that id.
LayerElement* Layer_FindElementOnLayer(const CRoomLayer* layer, int32_t id);
// The first element of the layer whose name equals the text without regard to case.
LayerElement* Layer_FindElementByName(const CRoomLayer* layer, const char* name);
// The image index a background takes: wrapped into its sprite's frames when it has any.
float Layer_WrapBackgroundIndex(int32_t sprite, float index);
// The image index and sequence head a sprite element takes for an index.
void Layer_SetSpriteElementIndex(LayerElement* sprite, float index);
