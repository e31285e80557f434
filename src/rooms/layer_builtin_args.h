// How the layer built-ins read their layer and element arguments in the target room.
#pragma once

#include <cstdint>

class CRoom;
class CRoomLayer;
struct LayerElement;
struct RValue;

// A layer argument: a string names a layer (the first whose name matches without regard to case),
// anything else is a layer id. Null when the room has no such layer or there is no room.
CRoomLayer* Layer_ArgLayer(CRoom* room, const RValue* args, int i);
// An element argument: an element id of the target room, of the given type (0: any). Elements
// waiting to go back to their pool count as missing.
LayerElement* Layer_ArgElement(const RValue* args, int i, int32_t type);
