// Queries about the room's instances: which ones a point, shape or moved instance touches, which is
// nearest or furthest, how many a target has. A query either walks the target's instances directly
// or searches the collision tree, which it fills lazily: the first query for an object puts that
// object's instances (and its descendants') into the tree, the first query for all instances puts
// every instance there. Objects with fewer instances than the tree has levels, and single instances,
// are tested directly.
//
// Targets: -3 all instances, an object index (its instances and its descendants'), an instance id
// (100000 and up). The engine queries find nothing for -1, -2 or any other negative target; the
// built-ins that accept self and other resolve them before calling in. Only alive instances (not
// destroyed, deactivated or pending removal) of kind instance are ever found.
//
// A query that tests self somewhere else moves it there and back: no instance state changes.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CObjectDef;

// The instances a query found, in the order found.
using FoundInstances = std::vector<CInstance*>;

// How a query searches: nothing can be found, the collision tree, or a direct walk.
enum class QuerySearch : int32_t { kNothing = -1, kTree = 1, kDirect = 2 };

// Decides the search for a target and fills the tree lazily; *object (when given) receives the
// target's object definition (null for -3 and instance ids).
QuerySearch CollisionQuery_Prepare(int32_t target, CObjectDef** object);
// Measuring and testing switch: every query that would search the tree walks the target's
// instances directly instead (the tree is still filled). Off unless set.
void CollisionQuery_SetDirectOnly(bool directOnly);

// Every engine query returns the first instance found, or null; given a list it appends every hit
// instead and returns null. notMe skips self.
CInstance* Collision_PointQuery(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                FoundInstances* list);
CInstance* Collision_EllipseQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notMe, FoundInstances* list);
CInstance* Collision_RectangleQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, FoundInstances* list);
CInstance* Collision_LineQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notMe, FoundInstances* list);
// Instances of the target that self touches when placed at (x, y). Self must be an instance, else
// the script error "current self is not an instance" and null.
CInstance* Instance_PlaceQuery(CInstance* self, float x, float y, int32_t target, FoundInstances* list);
// Instances of the target at the point, tested with precise masks.
CInstance* Instance_PositionQuery(float x, float y, int32_t target, FoundInstances* list);

// Whether self at (x, y) touches no solid instance (true = free).
bool Place_Free(CInstance* self, float x, float y);
// Whether self at (x, y) touches no instance of the target (true = empty).
bool Place_Empty(CInstance* self, float x, float y, int32_t target);
// Whether self at (x, y) touches an instance of the target.
bool Place_Meeting(CInstance* self, int32_t target, float x, float y);
// Whether an instance of the target is at the point (direct walk).
bool Position_HasInstance(float x, float y, int32_t target);
// position_meeting's query once self and other are resolved: the tree as a zero-size box search
// when the target uses it, else Position_HasInstance.
bool Position_Meeting(float x, float y, int32_t target);

// The instance of the target nearest to (or furthest from) the point; ties go to the first met.
CInstance* Instance_Nearest(float x, float y, int32_t target);
CInstance* Instance_Furthest(float x, float y, int32_t target);
// Alive instances of the target, with the object changes and activations of this step.
int32_t Instance_Count(int32_t target);
// -2 other alive, -1 self alive, otherwise Instance_Count of the target is not 0.
bool Instance_TargetExists(CInstance* self, CInstance* other, int32_t target);

// The distance from self's box to the nearest box of an alive instance of the target other than
// self (1000000 when none), and from self's box to a point.
float Instance_DistanceToObject(CInstance* self, CInstance* other, int32_t target);
float Instance_DistanceToPoint(CInstance* self, float x, float y);
// Whether self's position lies on the snap grid (a snap of 0 or less is not tested).
bool Instance_PlaceSnapped(const CInstance* self, float hsnap, float vsnap);

// A rollback game starts or ends: managed instances leave or rejoin the tree, which is rebuilt.
void Run_EnterManagedMode();
void Run_LeaveManagedMode();
