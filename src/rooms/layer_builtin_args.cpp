/*
 * Turns script arguments into layer and element pointers, with null standing for every failed
 * lookup. The argument is coerced before the room is tested, so a value of the wrong kind meets
 * the same conversion with or without a room.
 */
#include "rooms/layer_builtin_args.h"

#include "core/runtime/argument_coercion.h"
#include "core/runtime/rvalue.h"
#include "rooms/layers.h"

CRoomLayer* Layer_ArgLayer(CRoom* room, const RValue* args, int i) {
    if (RValue_Kind(args[i]) == VALUE_STRING) {
        const char* name = Arg_GetString(args, i);
        return room != nullptr ? Layer_FindByName(room, name) : nullptr;
    }
    const int32_t id = Arg_GetInt32(args, i);
    return room != nullptr ? Layer_Find(room, id) : nullptr;
}

LayerElement* Layer_ArgElement(const RValue* args, int i, int32_t type) {
    const int32_t id = Arg_GetInt32(args, i);
    CRoom* room = Layer_GetTargetRoom();
    LayerElement* element = room != nullptr ? Layer_FindElement(room, id, nullptr) : nullptr;
    if (element == nullptr || element->released || (type != 0 && element->type != type)) return nullptr;
    return element;
}
