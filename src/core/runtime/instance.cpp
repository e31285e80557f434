#include "core/runtime/instance.h"

#include <cstddef>
#include <new>

#include "core/runtime/gc.h"
#include "core/runtime/instance_world.h"
#include "core/runtime/object_model_services.h"
#include "core/base/memory_manager.h"

// The record's layout is fixed: the fields follow the object base in table order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, eventStamp) == sizeof(QPObjectBase));
static_assert(offsetof(CInstance, flags) == sizeof(QPObjectBase) + 40);
static_assert(offsetof(CInstance, imageBlend) == sizeof(QPObjectBase) + 92);
static_assert(offsetof(CInstance, alarms) == sizeof(QPObjectBase) + 164);
static_assert(offsetof(CInstance, rollbackDestroyFrame) == sizeof(QPObjectBase) + 216);
static_assert(offsetof(CInstance, layer) == sizeof(QPObjectBase) + 256);
static_assert(offsetof(CInstance, treeUpdateLink) == sizeof(QPObjectBase) + 288);
static_assert(offsetof(CInstance, depth) == sizeof(QPObjectBase) + 360);
#pragma GCC diagnostic pop
static_assert(sizeof(IntrusiveLink<InstanceTreeUpdateTag>) == 3 * sizeof(void*), "next, previous, list");

namespace {

int32_t g_instanceSlotCount = 0;
QPObjectBase* g_instancePrototype = nullptr;

}  // namespace

int32_t Instance_SlotCount() { return g_instanceSlotCount; }
void Instance_SetSlotCount(int32_t count) { g_instanceSlotCount = count < 0 ? 0 : count; }

QPObjectBase* Instance_Prototype() {
    if (g_instancePrototype == nullptr) {
        QPObjectBase* proto = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        proto->classText = "[[Instance]]";
        proto->prototype = ObjectModel_ObjectPrototype();
        if (proto->prototype != nullptr) GC_WriteBarrier(proto, proto->prototype);
        GC_AddRoot(proto);
        g_instancePrototype = proto;
    }
    return g_instancePrototype;
}

void Instance_ResetPrototype() {
    if (g_instancePrototype != nullptr) GC_RemoveRoot(g_instancePrototype);
    g_instancePrototype = nullptr;
}

// ---------------------------------------------------------------- construction

CInstance::CInstance(float xIn, float yIn, int32_t idIn, int32_t objectIndexIn, bool link)
    : QPObjectBase(Instance_SlotCount(), VALUE_UNSET) {
    // The field initialisers give the construction values; the three links start self-linked.
    eventStamp = InstanceWorld_PassCounter();
    objectIndex = objectIndexIn;
    // A new instance's box has never been computed.
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    SetObjectIndex(objectIndexIn, link);
    x = xstart = xprevious = xIn;
    y = ystart = yprevious = yIn;
    id = idIn;
    RegisterWithCollector();
    objectKind = OBJECT_KIND_INSTANCE;
    prototype = Instance_Prototype();
    GC_WriteBarrier(this, prototype);
}

void CInstance::ReleaseEngineState() {
    if (m_engineStateReleased) return;
    m_engineStateReleased = true;
    InstanceWorld_RemoveFromLists(this);
    InstanceWorld_RemoveDepthChange(this);
    if (physicsObject != nullptr) {
        InstanceWorld_DeletePhysicsObject(physicsObject, nullptr);
        physicsObject = nullptr;
    }
    RemoveFromCollisionTree();
    if (object != nullptr) InstanceWorld_UnlinkFromObject(object, this);
    // Lists of an object it was changed away from, not yet left, are left too: none may keep a dead
    // instance.
    if (objectListNodes != nullptr) InstanceWorld_LeaveObjectLists(this);
    if (skeletonAnimation != nullptr) {
        InstanceWorld_DeleteSkeleton(skeletonAnimation);
        skeletonAnimation = nullptr;
    }
}

CInstance::~CInstance() {
    ReleaseEngineState();
    if (pathTimeline != nullptr) {
        pathTimeline->~CInstancePathTimeline();
        QP_FREE(pathTimeline);
        pathTimeline = nullptr;
    }
    sequenceInstance = nullptr;
    if (slotIndex >= 0) {
        GCSlotTable_Release(slotIndex);
        slotIndex = -1;
    }
}

// ---------------------------------------------------------------- collector operations

bool CInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (sequenceInstance != nullptr) GC_PushGray(sequenceInstance, false);
    return true;
}

void CInstance::Free(bool keepSmallMap) {
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void CInstance::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

void CInstance::DropWeakRefs() {
    ReleaseEngineState();
    QPObjectBase::DropWeakRefs();
}

// ---------------------------------------------------------------- fields

int32_t CInstance::GetAlarm(int32_t i) const { return i >= 0 && i < INSTANCE_ALARM_COUNT ? alarms[i] : -1; }

float CInstance::GetImageNumber() const {
    if (!InstanceWorld_SpriteExists(spriteIndex)) return 0.0f;
    return InstanceWorld_SpriteFrameCount(spriteIndex, skeletonAnimation);
}

float CInstance::RescaleImageIndex() {
    if (objectKind != OBJECT_KIND_INSTANCE || skeletonAnimation == nullptr || !InstanceWorld_SpriteExists(spriteIndex))
        return imageIndex;
    float n = InstanceWorld_SpriteFrameCount(spriteIndex, skeletonAnimation);
    if (n > 0.0f) {
        float c = cachedFrameCount;
        if (c > 0.0f && c != n) {
            float factor = n / c;
            imageIndex *= factor;
            InstanceWorld_ScaleSkeletonFrame(skeletonAnimation, factor);
        }
        cachedFrameCount = n;
    }
    return imageIndex;
}

float CInstance::DrawDepth(QPObjectBase* object) {
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE) return static_cast<CInstance*>(object)->depth;
    return InstanceWorld_DefaultLayerDepth();
}

const CInstancePathTimeline& CInstance::PathTimeline() const {
    static const CInstancePathTimeline defaults;
    return pathTimeline != nullptr ? *pathTimeline : defaults;
}

CInstancePathTimeline& CInstance::PathTimelineForWrite() {
    if (pathTimeline == nullptr) {
        void* memory = QP_ALLOC(sizeof(CInstancePathTimeline), true);
        if (memory == nullptr) {
            // Out of memory was reported by the manager; writes go to a scratch record instead of
            // through a null pointer.
            static CInstancePathTimeline scratch;
            scratch = CInstancePathTimeline{};
            return scratch;
        }
        pathTimeline = new (memory) CInstancePathTimeline();
    }
    return *pathTimeline;
}

// ---------------------------------------------------------------- object binding

// The objects layer does the work of these four (see core/runtime/instance_world.h).
void CInstance::SetObjectIndex(int32_t index, bool link) { InstanceWorld_SetObjectIndex(this, index, link); }
void CInstance::QueueTreeUpdate() { InstanceWorld_QueueTreeUpdate(this); }
void CInstance::RemoveFromCollisionTree() { InstanceWorld_RemoveFromCollisionTree(this); }
void CInstance::CreatePhysicsBody(CRoom* room) { InstanceWorld_CreatePhysicsBody(this, room); }

void CInstance::DetachFromObject() {
    InstanceWorld_RemoveFromLists(this);
    RemoveFromCollisionTree();
    if (object != nullptr) InstanceWorld_UnlinkFromObject(object, this);
    object = nullptr;
}

void CInstance::ResetPhysicsBody(CRoom* room) {
    if (physicsObject != nullptr) {
        InstanceWorld_DeletePhysicsObject(physicsObject, room);
        physicsObject = nullptr;
    }
    if (object != nullptr && InstanceWorld_ObjectUsesPhysics(object)) CreatePhysicsBody(room);
}

void CInstance::RelinkToObject() {
    if ((flags & INSTANCE_FLAG_OBJECT_CHANGE_PENDING) != 0) {
        if (previousObject != nullptr) InstanceWorld_UnlinkFromObject(previousObject, this);
        if (object != nullptr) InstanceWorld_LinkToObject(object, this);
    }
    previousObject = nullptr;
}
