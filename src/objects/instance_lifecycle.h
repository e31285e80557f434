// Creating, copying, changing, destroying, deactivating and reactivating instances: the engine side
// of the instance built-ins of the Game group. Instances leave the room's lists only at the next
// active-list update; these operations mark them.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CRoomLayer;
class QPObjectBase;

// Both cached instance lists need rebuilding (an activation flag changed).
void InstanceLists_MarkDirty();
// The cached list of the room's alive instances, rebuilt when dirty.
const std::vector<CInstance*>& Instance_GetActiveList();
// The cached list of deactivated instances that are neither destroyed nor removal pending, rebuilt
// when dirty or when a callback is given (called on every entry while rebuilding).
const std::vector<CInstance*>& Instance_GetDeactivatedList(void (*callback)(CInstance*));
// Marks one of the cached lists dirty.
void InstanceLists_MarkActiveDirty();
void InstanceLists_MarkDeactivatedDirty();

// Creation with Pre-Create, the init struct's values and Create. Null when no room runs (depth),
// when the object does not exist ("Creating instance for non-existing object: N"), or when the layer
// is missing (by id: a debug-console line; by name: a script error).
CInstance* Instance_CreateDepth(int32_t object, float x, float y, int32_t depth, QPObjectBase* sequence,
                                QPObjectBase* initStruct);
CInstance* Instance_CreateLayer(int32_t object, float x, float y, int32_t layerId, QPObjectBase* sequence,
                                QPObjectBase* initStruct);
CInstance* Instance_CreateLayerByName(int32_t object, float x, float y, const char* layerName,
                                      QPObjectBase* sequence, QPObjectBase* initStruct);
// Writes the struct's variables into the instance; methods bound to the struct are bound to the instance.
void Instance_ApplyInitStruct(CInstance* instance, QPObjectBase* initStruct);
// A copy of self with a new id, added to the room; Pre-Create and Create when runEvents. Null
// without a room.
CInstance* Instance_Copy(CInstance* self, bool runEvents);

// The entry compiled code calls for instance_destroy: the arguments read with the plain value
// conversions ([target = self [, run the Destroy event = true]]).
struct RValue;
void Instance_DestroyFromCode(CInstance* self, CInstance* other, int argc, const RValue* args);
// Destroys every alive instance the target names (Destroy and Clean Up, or Clean Up alone).
void Instance_DestroyTargets(QPObjectBase* self, QPObjectBase* other, int32_t target, bool runDestroyEvent,
                             bool force);
// Changes an instance's object (Destroy, Clean Up, Pre-Create and Create around it with runEvents).
void Instance_Change(QPObjectBase* self, int32_t object, bool runEvents);
// Instance_Change on every active instance whose shape holds the point.
void Position_Change(float x, float y, int32_t object, bool runEvents);
// Destroys every active instance whose shape holds the point.
void Position_Destroy(float x, float y);

void Instance_ActivateAll();
void Instance_ActivateTargets(QPObjectBase* self, QPObjectBase* other, int32_t target);
void Instance_ActivateRegion(float left, float top, float width, float height, bool inside);
void Instance_DeactivateAll(QPObjectBase* self, bool notMe);
void Instance_DeactivateTargets(QPObjectBase* self, QPObjectBase* other, int32_t target);
void Instance_DeactivateRegion(QPObjectBase* self, float left, float top, float width, float height, bool inside,
                               bool notMe);
// The id of the n-th instance of the room's active list, -4 when there is none.
double Instance_IdGet(int32_t n);
