// The game-object instance: a script object whose built-in variables are plain fields.
//
// Position, motion, sprite and image state, alarms and flags live in the record below and are read
// and written directly by the built-in variable accessors and by the instance, motion, collision and
// drawing code; user variables are ordinary properties of the object base. This file owns the
// layout, the construction defaults, the flag bits and the instance's collector operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/intrusive_list.h"
#include "core/runtime/object_base.h"

class CObjectDef;
class CPhysicsObject;
class CSkeletonInstance;
class CRoom;
struct CCode;
struct InstanceListNode;
struct LayerElementInstance;

// Flag bits of CInstance::flags.
enum : uint32_t {
    INSTANCE_FLAG_DESTROYED = 0x1,
    INSTANCE_FLAG_DEACTIVATED = 0x2,
    INSTANCE_FLAG_CREATED = 0x4,          // its Create event has run
    INSTANCE_FLAG_BBOX_DIRTY = 0x8,       // bounding box out of date
    INSTANCE_FLAG_VISIBLE = 0x10,
    INSTANCE_FLAG_SOLID = 0x20,
    INSTANCE_FLAG_PERSISTENT = 0x40,
    INSTANCE_FLAG_DESTROYING = 0x80,      // destruction in progress
    INSTANCE_FLAG_SKELETON_PRECISE = 0x200,
    INSTANCE_FLAG_ON_LAYER = 0x400,
    INSTANCE_FLAG_TIMELINE_RUNNING = 0x800,
    INSTANCE_FLAG_TIMELINE_LOOP = 0x1000,
    INSTANCE_FLAG_OUTSIDE_ROOM = 0x2000,  // outside the room at the last outside test
    INSTANCE_FLAG_PLAIN_DRAW = 0x4000,    // scale 1, angle 0, white blend, alpha 1
    INSTANCE_FLAG_IN_COLLISION_TREE = 0x8000,
    INSTANCE_FLAG_SEQUENCE_CREATED_A = 0x10000,  // with 0x20000 and 0x800000 when a sequence creates it
    INSTANCE_FLAG_IN_SEQUENCE = 0x20000,
    INSTANCE_FLAG_OBJECT_CHANGE_PENDING = 0x40000,
    INSTANCE_FLAG_ACTIVATION_PENDING = 0x80000,
    INSTANCE_FLAG_REMOVAL_PENDING = 0x100000,
    INSTANCE_FLAG_MANAGED = 0x200000,
    INSTANCE_FLAG_DESTROYED_SILENTLY = 0x400000,  // destroyed without its Destroy event
    INSTANCE_FLAG_SEQUENCE_CREATED_B = 0x800000,
    INSTANCE_FLAG_DRAWN_BY_SEQUENCE = 0x1000000,
};
// The same bits under the names the room lists use.
constexpr uint32_t INSTANCE_FLAG_IN_DEACTIVATED_LIST = INSTANCE_FLAG_ACTIVATION_PENDING;  // held in the inactive list
constexpr uint32_t INSTANCE_FLAG_DESTROY_EVENT_PENDING = INSTANCE_FLAG_DESTROYED_SILENTLY;
// Any of these set: the instance is invisible to every alive test while it still exists.
constexpr uint32_t INSTANCE_NOT_ALIVE_MASK =
    INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_REMOVAL_PENDING;

// Mouse-over state: where the mouse was at the last enter/leave test.
enum : int16_t { INSTANCE_MOUSE_INSIDE = 1, INSTANCE_MOUSE_OUTSIDE = 2 };

constexpr int INSTANCE_ALARM_COUNT = 12;

// Path and timeline state, made the first time one of its fields is written.
struct CInstancePathTimeline {
    int32_t pathIndex = -1;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;
    float pathScale = 0.0f;
    float pathOrientation = 0.0f;
    int32_t pathEndAction = 0;
    float pathOriginX = 0.0f;  // where the path started (a copied instance keeps its own)
    float pathOriginY = 0.0f;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

// Tags of the three list links an instance carries.
struct InstanceTreeUpdateTag {};
struct InstanceTreeSecondTag {};
struct InstanceGatheringTag {};

class CInstance : public QPObjectBase {
public:
    // A new instance at (x, y) with the given id, bound to the object of that index (and, with link,
    // added to its object's instance lists).
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool link);
    ~CInstance() override;

    // Records of freed instances are kept for the next ones (see instance.cpp); the constructor
    // initialises every field of a kept record as of a new one.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    // Also marks the sequence instance when the instance was marked now.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Release the contents, then delete the instance.
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;
    // Takes the instance out of the engine's lists and tree, drops its physics and animation state,
    // then makes every weak reference to it lose its target.
    void DropWeakRefs() override;

    bool IsAlive() const { return (flags & INSTANCE_NOT_ALIVE_MASK) == 0; }
    // Alarm i for 0 <= i <= 11, else -1.
    int32_t GetAlarm(int32_t i) const;
    // Frame count of the sprite (a skeletal sprite asks its animation); 0 without a valid sprite.
    float GetImageNumber() const;
    // When a skeletal sprite's frame count changed since the last check, rescales image_index (and
    // the animation's frame) to the new count. Returns image_index.
    float RescaleImageIndex();
    // The depth of an instance, else the engine's default depth.
    static float DrawDepth(QPObjectBase* object);

    // The path and timeline record, or the defaults when none was made yet.
    const CInstancePathTimeline& PathTimeline() const;
    // The record for writing, made with its defaults on first use.
    CInstancePathTimeline& PathTimelineForWrite();
    bool HasPathTimeline() const { return pathTimeline != nullptr; }

    // Removes the instance from the engine's lists and the collision tree, unlinks it from its
    // object's instance lists and clears its object.
    void DetachFromObject();
    // Deletes the physics object from the room's world and, when the object uses physics, builds a new body.
    void ResetPhysicsBody(CRoom* room);
    // Moves the instance from its previous object's lists (pending change of object) to its current
    // object's, and clears the previous object.
    void RelinkToObject();

    // ---- provided by the objects subsystem ----
    // Binds the instance to an object (construction, loading): unlinks it from its old object's
    // lists, takes the object's mask, depth, solid, visible, persistent and managed settings and its
    // sprite; with link, links it into the new object's lists.
    void SetObjectIndex(int32_t index, bool link);
    // Switches the instance to another object at once (fields, flags, sprite, physics body); its
    // object lists follow at the next active-list update (object change list).
    void ChangeObject(int32_t index);
    // Copies the source's state into this instance (not its physics body, not its path origin);
    // the id becomes the source's.
    void CopyFrom(const CInstance* source, bool link);
    // The instance's record in a saved game (room state): its fields, alarms, path and timeline
    // state, layer and variables, through the buffer's typed writes. Loading reads the same record
    // back; the object is bound with its lists linked only when link is set and the record is not of
    // a deactivated instance. False when the record is cut short or holds a malformed value (the
    // instance then keeps what was read so far).
    void SaveToBuffer(ValueBuffer& buffer);
    bool LoadFromBuffer(ValueBuffer& buffer, bool link);
    void RemoveFromCollisionTree();
    void CreatePhysicsBody(CRoom* room);
    // Puts the instance on a path (-1: takes it off its path) with the speed, scale, orientation,
    // placement relative to the instance and the end action (objects/path_following.cpp).
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // One frame along the path; true when an end was reached while moving.
    bool StepPath();
    // The motion planners' steps and walks towards a goal, keeping clear of the target's instances
    // (-3: all, or only solids without checkall); the walks fill a path and put the instance back
    // (objects/motion_planners.cpp).
    bool LinearStep(float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll);
    bool PotentialStep(float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll);
    bool LinearPath(int32_t path, float xgoal, float ygoal, float stepSize, int32_t target, bool checkAll);
    bool PotentialPath(int32_t path, float xgoal, float ygoal, float stepSize, float factor, int32_t target,
                       bool checkAll);
    // Queues the instance for a collision-tree update when it is solid or its object takes part in
    // collisions, then for a collision check.
    void QueueTreeUpdate();
    // Makes the instance a candidate of the next collision pass when its object has collision events.
    void QueueCollisionCheck();
    // Refiles the instance's tree entry after its box changed (previous box: left, top, right, bottom).
    void UpdateTreeEntry(const float previousBox[4]);
    // The deactivated flag, with the activation change list and the cached lists' rebuild marks.
    void SetDeactivated(bool deactivated);
    void Activate();
    void Deactivate();
    // Destroy and Clean Up events once, then the destroyed flag and the room's dead count.
    void Destroy();

    // ---- collision geometry (objects/collision_geometry.cpp) ----
    void GetOrientedBox(struct OrientedBox* out) const;
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    static bool CollisionSkeleton(CInstance* skeletal, CInstance* other, bool precise);

    // ---- field setters with their side effects (core/runtime/instance_setters.cpp) ----
    // Direction and speed from hspeed and vspeed, and the components from direction and speed; values
    // within 0.0001 of a whole number become it. Both mark the box dirty and queue the tree update.
    void ComputeDirectionAndSpeed();
    void ComputeComponentSpeeds();
    // Adds a motion vector (degrees, amount) to the components.
    void AddMotion(float degrees, float amount);
    // Friction against the speed (never past 0), then gravity along its direction (once per frame).
    void ApplyFrictionGravity();
    // Moves the instance, marks its box dirty and queues its collision-tree update.
    void SetPosition(float newX, float newY);
    // Set the component when it changes, then direction and speed follow.
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    // Direction wrapped into 0..360, then the components follow.
    void SetDirection(float degrees);
    // Set the speed when it changes, then the components follow.
    void SetSpeed(float value);
    // Set the field when it changes, refresh the plain-draw flag and mark the box dirty.
    void SetImageAngle(float value);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    // The plain-draw flag: scale 1, angle 0, blend white and alpha 1.
    void UpdatePlainDrawFlag();
    // Set the mask when it changes and mark the box dirty.
    void SetMaskIndex(int32_t mask);
    // Set the sprite, replace the skeletal animation for skeletal sprites, reset the cached frame
    // count, restart image_index when it is past the new sprite's frames, and mark the box dirty.
    void SetSpriteIndex(int32_t sprite);
    // The skeletal animation, made first when the sprite is skeletal and the instance has none.
    CSkeletonInstance* GetSkeletonAnimation();
    // Alarm 0..11 gets the value; other indices are ignored.
    void SetAlarm(int32_t index, int32_t value);
    // The path position or previous position, clamped to 0..1 (the record is made when missing).
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    // The other fields of the path and timeline record, stored as given (the record is made when missing).
    void SetPathIndex(int32_t value);
    void SetPathSpeed(float value);
    void SetPathScale(float value);
    void SetPathOrientation(float value);
    void SetPathEndAction(int32_t value);
    void SetPathOriginX(float value);
    void SetPathOriginY(float value);
    void SetTimelineIndex(int32_t value);
    void SetTimelinePrevPosition(float value);
    void SetTimelinePosition(float value);
    void SetTimelineSpeed(float value);

    // Fields, in this order.
    int64_t eventStamp = 0;
    CObjectDef* object = nullptr;
    CPhysicsObject* physicsObject = nullptr;
    CSkeletonInstance* skeletonAnimation = nullptr;
    QPObjectBase* sequenceInstance = nullptr;
    uint32_t flags = INSTANCE_FLAG_DRAWN_BY_SEQUENCE;
    int32_t id = 0;
    int32_t objectIndex = 0;
    int32_t spriteIndex = -1;
    float sequenceFramePosition = 0.0f;
    float previousSequenceFramePosition = 0.0f;
    float sequenceSpeedScale = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    float imageXScale = 1.0f;
    float imageYScale = 1.0f;
    float imageAngle = 0.0f;
    float imageAlpha = 1.0f;
    uint32_t imageBlend = 0xFFFFFF;
    float x = 0.0f;
    float y = 0.0f;
    float xstart = 0.0f;
    float ystart = 0.0f;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float friction = 0.0f;
    float gravityDirection = 270.0f;
    float gravity = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float bbox[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t alarms[INSTANCE_ALARM_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int64_t rollbackDestroyFrame = -1;
    CInstancePathTimeline* pathTimeline = nullptr;
    CCode* creationCode = nullptr;
    CCode* preCreateCode = nullptr;
    CObjectDef* previousObject = nullptr;
    int32_t layer = -1;
    int32_t maskIndex = -1;
    int16_t mouseOverState = INSTANCE_MOUSE_OUTSIDE;
    CInstance* nextActive = nullptr;
    CInstance* previousActive = nullptr;
    IntrusiveLink<InstanceTreeUpdateTag> treeUpdateLink;
    IntrusiveLink<InstanceTreeSecondTag> treeSecondLink;
    IntrusiveLink<InstanceGatheringTag> gatheringLink;
    float depth = 0.0f;
    float cachedFrameCount = -1.0f;
    int32_t collisionPassStamp = -1;
    // After the fixed layout: the nodes that hold the instance in its object's and the ancestors'
    // instance lists, newest first (the objects layer keeps them), so unlinking finds its node here
    // instead of walking a list.
    InstanceListNode* objectListNodes = nullptr;
    // The collision tree's leaf that holds the instance's entry and the number of the tree that
    // filed it there (the objects layer keeps them), so a refile starts at the leaf.
    void* collisionTreeLeaf = nullptr;
    uint32_t collisionTreeSerial = 0;
    // Set while the global collector container roots the instance: it is then on the container's
    // list of rooted instances through the two links (core/runtime/object_container.cpp keeps them),
    // so rooting and unrooting it link and unlink it there instead of adding to and removing from a map.
    bool rootListed = false;
    CInstance* rootNext = nullptr;
    CInstance* rootPrevious = nullptr;
    // The layer element the rooms layer last bound the instance to (rooms/layers.cpp keeps it), so
    // taking the instance off its layer or moving it to another depth starts at its element instead
    // of looking up the layer and the room's instance map. A hint only: it is trusted while that
    // record is still bound to this instance (element records are pooled and never freed).
    LayerElementInstance* layerElement = nullptr;

private:
    // Takes the instance out of the engine's lists, tree and object, and drops its physics and
    // animation state, once: the collector does this on the main thread when the instance dies, so the
    // destructor (which may run on the collector's free thread) does not touch main-thread state again.
    void ReleaseEngineState();
    bool m_engineStateReleased = false;
};

// The number of variable slots instances are made with (from the loaded game); 0 until set.
int32_t Instance_SlotCount();
void Instance_SetSlotCount(int32_t count);

// The one prototype every instance shares: a rooted struct with class text "[[Instance]]", made with
// the first instance. The object model links it to the Object prototype.
QPObjectBase* Instance_Prototype();
// Forgets the shared prototype (the collector frees it once unrooted) and frees the kept records of
// freed instances; for shutdown and tests.
void Instance_ResetPrototype();
// Freed instance records waiting for reuse: those the calling thread took and those not taken yet.
int32_t Instance_KeptRecordCount();
// Frees the kept records (those of the calling thread and those not taken yet).
void Instance_FreeKeptRecords();
