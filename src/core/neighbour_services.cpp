#include "core/neighbour_services.h"

#include <cerrno>
#include <cstdlib>

#include "core/real_convert.h"
#include "core/instance.h"
#include "core/script_error.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"

namespace {

const NeighbourServices* g_services = nullptr;

const char* OrUndefined(const char* name) { return name != nullptr ? name : "<undefined>"; }

}  // namespace

void Neighbour_Install(const NeighbourServices* services) { g_services = services; }

// ---- objects: object definitions and their instance lists (objects work) ----

const char* Neighbour_ObjectName(int32_t objectIndex) {
    if (g_services != nullptr && g_services->objectName != nullptr)
        return OrUndefined(g_services->objectName(objectIndex));
    return OrUndefined(Object_Exists(objectIndex) ? Object_GetName(objectIndex) : nullptr);
}

bool Neighbour_ObjectExists(int32_t objectIndex) {
    if (g_services != nullptr && g_services->objectExists != nullptr) return g_services->objectExists(objectIndex);
    return Object_Exists(objectIndex);
}

void Neighbour_VisitObjectInstances(int32_t objectIndex, InstanceVisitor visit, void* context) {
    if (g_services != nullptr && g_services->visitObjectInstances != nullptr)
        g_services->visitObjectInstances(objectIndex, visit, context);
    else if (CObjectDef* def = Object_Lookup(objectIndex)) {
        for (InstanceListNode* node = def->instancesWithDescendants.first; node != nullptr;) {
            InstanceListNode* next = node->next;
            visit(node->instance, context);
            node = next;
        }
    }
}

void Neighbour_VisitPendingObjectChange(InstanceVisitor visit, void* context) {
    if (g_services != nullptr && g_services->visitPendingObjectChange != nullptr)
        g_services->visitPendingObjectChange(visit, context);
    else {
        const std::vector<CInstance*>& list = ObjectChangeList();
        for (size_t i = 0; i < list.size(); ++i) visit(list[i], context);
    }
}

void Neighbour_VisitPendingActivation(InstanceVisitor visit, void* context) {
    if (g_services != nullptr && g_services->visitPendingActivation != nullptr)
        g_services->visitPendingActivation(visit, context);
    else {
        const std::vector<CInstance*>& list = ActivationChangeList();
        for (size_t i = 0; i < list.size(); ++i) visit(list[i], context);
    }
}

bool Neighbour_InstanceOfObject(CInstance* instance, int32_t objectIndex) {
    if (g_services != nullptr && g_services->instanceOfObject != nullptr)
        return g_services->instanceOfObject(instance, objectIndex);
    if (instance == nullptr) return false;
    if (instance->objectIndex == objectIndex) return Object_Exists(objectIndex);
    CObjectDef* def = Object_Lookup(instance->objectIndex);
    return def != nullptr && def->InheritsFrom(objectIndex);
}

const char* Neighbour_TimelineName(int32_t index) {
    if (g_services != nullptr && g_services->timelineName != nullptr) return OrUndefined(g_services->timelineName(index));
    // Time line work: the time line's name. No time line table exists yet.
    return "<undefined>";
}

// ---- rooms (rooms work) ----

CInstance* Neighbour_FirstActiveInstance() {
    if (g_services != nullptr && g_services->firstActiveInstance != nullptr) return g_services->firstActiveInstance();
    CRoom* room = Room_Current();
    return room != nullptr ? room->active.first : nullptr;
}

const char* Neighbour_RoomName(int32_t roomIndex) {
    if (g_services != nullptr && g_services->roomName != nullptr) return OrUndefined(g_services->roomName(roomIndex));
    return Room_GetName(roomIndex);
}

int32_t Neighbour_PendingRoom() { return Run_RoomRequest(); }
void Neighbour_SetPendingRoom(int32_t room) { Run_RoomRequest() = room; }

// ---- registries (built-in registry and extension work) ----

int32_t Neighbour_FindBuiltinFunction(const char* name) {
    if (g_services != nullptr && g_services->findBuiltinFunction != nullptr)
        return g_services->findBuiltinFunction(name);
    // Built-in registry work: the index of the first built-in of that exact name.
    return -1;
}

int32_t Neighbour_FindExtensionFunction(const char* name) {
    if (g_services != nullptr && g_services->findExtensionFunction != nullptr)
        return g_services->findExtensionFunction(name);
    // Extension work: Extension_FindFunction. No package is loaded yet.
    return -1;
}

bool Neighbour_BuiltinEntry(int32_t index, const char** name, BuiltinFn* function) {
    if (g_services != nullptr && g_services->builtinEntry != nullptr)
        return g_services->builtinEntry(index, name, function);
    // Built-in registry work: Builtin_GetInfo.
    return false;
}

void Neighbour_CallExtension(int32_t id, RValue& result, int32_t argc, RValue* args) {
    if (g_services != nullptr && g_services->callExtension != nullptr) {
        g_services->callExtension(id, result, argc, args);
        return;
    }
    // Extension work: an entry of kind 0 calls its library function through DLL_Call; any other
    // entry, and an id outside the tables, does nothing.
}

// ---- value coercion (argument coercion work: RValue_GetInt32) ----

int32_t Neighbour_ValueToInt32(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return Real_ToInt32Trunc(value.real);
        case VALUE_INT32:
        case VALUE_REF:
            return value.i32;
        case VALUE_INT64:
            return static_cast<int32_t>(value.i64);
        case VALUE_STRING: {
            const char* text = RValue_TextOrEmpty(value);
            char* end = nullptr;
            errno = 0;
            long number = std::strtol(text, &end, 10);
            if (end == text) {
                Error_Raise("unable to convert string \"%s\" to integer", text);
                return 0;
            }
            return static_cast<int32_t>(number);
        }
        default:
            return 0;
    }
}
