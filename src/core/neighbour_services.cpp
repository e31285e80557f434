#include "core/neighbour_services.h"

#include <cerrno>
#include <cstdlib>

#include "core/real_convert.h"
#include "core/script_error.h"

namespace {

const NeighbourServices* g_services = nullptr;
int32_t g_pendingRoom = 0;

const char* OrUndefined(const char* name) { return name != nullptr ? name : "<undefined>"; }

}  // namespace

void Neighbour_Install(const NeighbourServices* services) { g_services = services; }

// ---- objects: object definitions and their instance lists (objects work) ----

const char* Neighbour_ObjectName(int32_t objectIndex) {
    if (g_services != nullptr && g_services->objectName != nullptr)
        return OrUndefined(g_services->objectName(objectIndex));
    // Objects work: Object_GetName. No object table exists yet.
    return "<undefined>";
}

bool Neighbour_ObjectExists(int32_t objectIndex) {
    if (g_services != nullptr && g_services->objectExists != nullptr) return g_services->objectExists(objectIndex);
    // Objects work: Object_Lookup (index) != null. No object table exists yet.
    return false;
}

void Neighbour_VisitObjectInstances(int32_t objectIndex, InstanceVisitor visit, void* context) {
    if (g_services != nullptr && g_services->visitObjectInstances != nullptr)
        g_services->visitObjectInstances(objectIndex, visit, context);
    // Objects work: walk the object's instance list (instances of it and its descendants).
}

void Neighbour_VisitPendingObjectChange(InstanceVisitor visit, void* context) {
    if (g_services != nullptr && g_services->visitPendingObjectChange != nullptr)
        g_services->visitPendingObjectChange(visit, context);
    // Objects work: walk the pending object-change list.
}

void Neighbour_VisitPendingActivation(InstanceVisitor visit, void* context) {
    if (g_services != nullptr && g_services->visitPendingActivation != nullptr)
        g_services->visitPendingActivation(visit, context);
    // Objects work: walk the pending activation list.
}

bool Neighbour_InstanceOfObject(CInstance* instance, int32_t objectIndex) {
    if (g_services != nullptr && g_services->instanceOfObject != nullptr)
        return g_services->instanceOfObject(instance, objectIndex);
    // Objects work: the instance's object is the index or inherits from it. No object exists yet.
    return false;
}

const char* Neighbour_TimelineName(int32_t index) {
    if (g_services != nullptr && g_services->timelineName != nullptr) return OrUndefined(g_services->timelineName(index));
    // Time line work: the time line's name. No time line table exists yet.
    return "<undefined>";
}

// ---- rooms (rooms work) ----

CInstance* Neighbour_FirstActiveInstance() {
    if (g_services != nullptr && g_services->firstActiveInstance != nullptr) return g_services->firstActiveInstance();
    // Rooms work: the current room's first active instance. No room exists yet.
    return nullptr;
}

const char* Neighbour_RoomName(int32_t roomIndex) {
    if (g_services != nullptr && g_services->roomName != nullptr) return OrUndefined(g_services->roomName(roomIndex));
    // Rooms work: Room_GetName. No room table exists yet.
    return "<undefined>";
}

// Rooms work: the run state's pending room change. Kept here until the run state exists.
int32_t Neighbour_PendingRoom() { return g_pendingRoom; }
void Neighbour_SetPendingRoom(int32_t room) { g_pendingRoom = room; }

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
