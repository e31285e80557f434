#include "core/runtime/instance.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "core/runtime/gc.h"
#include "core/runtime/gc_sweep.h"
#include "core/runtime/instance_world.h"
#include "core/runtime/object_container.h"
#include "core/runtime/object_model_services.h"
#include "core/base/memory_manager.h"
#include "core/base/memory_manager_pools.h"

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
    Instance_FreeKeptRecords();
}

// ---------------------------------------------------------------- record reuse

// A record is larger than the memory manager's pooled classes, so each new instance would otherwise
// take a locked, tracked block from the system heap and each freed one give it back. Freed records
// wait here for the next instances instead, each with the emptied variable map of its last life when
// that map was still of its first size: the collector frees instances keeping such a map (as it does
// for the plain objects), and the next instance that sets a variable finds it there instead of making
// one (two blocks, zero-filled). Nothing else of the last life is kept: the constructor initialises
// every field, and a kept map holds no entry.
//
// The collector's free thread deletes instances too, so a freed record is pushed on a shared stack
// (one compare-and-swap); a thread that makes an instance with none of its own takes the whole stack
// in one exchange, and then takes records from its own list without atomic operations. Nothing is
// ever popped from the shared stack one by one, so its pushes cannot be confused by a record that
// left and came back. The shared stack is bounded; while the pools are off (the sanitized builds'
// direct allocator) no record or map is kept, so there each is its own block and a use after free is
// still caught.
namespace {

constexpr int32_t kKeptRecordsMost = 4096;

// Laid over the first words of a freed record.
struct KeptRecord {
    KeptRecord* next;
    PropertyMap* map;  // emptied, of its first size; or null
};

constinit std::atomic<KeptRecord*> g_freedRecords{nullptr};
// Records on the shared stack; set to 0 when a thread takes it (a push racing with the take may be
// left uncounted, which only loosens the bound a little for that round).
constinit std::atomic<int32_t> g_freedRecordCount{0};

void DeleteMap(PropertyMap* map) { PropertyMap::DeleteWithBlock(map); }

void FreeRecord(KeptRecord* record) {
    DeleteMap(record->map);
    ::operator delete(static_cast<void*>(record));
}

// The records a thread took from the shared stack. Not counted as they are taken: counting would
// walk the whole chain, a cold record a step, only for the tests' count.
struct TakenRecords {
    KeptRecord* first = nullptr;
    void FreeAll() {
        while (first != nullptr) {
            KeptRecord* record = first;
            first = record->next;
            FreeRecord(record);
        }
    }
    ~TakenRecords() { FreeAll(); }
};
thread_local TakenRecords t_takenRecords;

// Hand-overs on the calling thread: the emptied map of a record being deleted, from the free to the
// record's deallocation; the kept map of a record being made, from its allocation to the constructor.
// Each names its record, and is taken right after it is left (the delete or new expression runs in
// between and nothing else).
struct MapHandOver {
    const void* record = nullptr;
    PropertyMap* map = nullptr;
};
constinit thread_local MapHandOver t_deletedMap;
constinit thread_local MapHandOver t_madeMap;

// The constructor's first step: the kept map of the record it runs on, if any.
void AdoptKeptMap(CInstance* instance) {
    MapHandOver& made = t_madeMap;
    if (made.record != instance) return;
    instance->propertyMap = made.map;
    made = MapHandOver{};
}

// The collector's free of an instance: its emptied small map goes with the record.
void DeleteKeepingMap(CInstance* instance) {
    // ReleaseContents left the map emptied when it was small and kept, else none.
    PropertyMap* map = instance->propertyMap;
    if (map != nullptr && (map->Count() != 0 || map->Capacity() > pool_detail::kSmallMapCapacity)) map = nullptr;
    if (map != nullptr) {
        instance->propertyMap = nullptr;
        t_deletedMap = MapHandOver{instance, map};
    }
    delete instance;
    // Not taken by the record's deallocation: freed here.
    MapHandOver& left = t_deletedMap;
    if (left.record == instance) {
        DeleteMap(left.map);
        left = MapHandOver{};
    }
}

}  // namespace

void* CInstance::operator new(size_t size) {
    if (size == sizeof(CInstance)) {
        TakenRecords& taken = t_takenRecords;
        if (taken.first == nullptr && g_freedRecords.load(std::memory_order_relaxed) != nullptr) {
            taken.first = g_freedRecords.exchange(nullptr, std::memory_order_acquire);
            g_freedRecordCount.store(0, std::memory_order_relaxed);
        }
        if (KeptRecord* record = taken.first) {
            taken.first = record->next;
            // The next record's first line, long out of the cache when the records are taken one
            // creation after another: fetched now, it is there when the next creation reads its link.
            if (taken.first != nullptr) __builtin_prefetch(taken.first);
            if (record->map != nullptr) t_madeMap = MapHandOver{record, record->map};
            return record;
        }
    }
    return ::operator new(size);
}

void CInstance::operator delete(void* block, size_t size) noexcept {
    if (block == nullptr) return;
    PropertyMap* map = nullptr;
    MapHandOver& deleted = t_deletedMap;
    if (deleted.record == block) {
        map = deleted.map;
        deleted = MapHandOver{};
    }
    if (size == sizeof(CInstance) && MemoryManager_PoolsServe() &&
        g_freedRecordCount.load(std::memory_order_relaxed) < kKeptRecordsMost) {
        g_freedRecordCount.fetch_add(1, std::memory_order_relaxed);
        auto* record = static_cast<KeptRecord*>(block);
        record->map = map;
        record->next = g_freedRecords.load(std::memory_order_relaxed);
        while (!g_freedRecords.compare_exchange_weak(record->next, record, std::memory_order_release,
                                                     std::memory_order_relaxed)) {
        }
        return;
    }
    DeleteMap(map);
    ::operator delete(block);
}

int32_t Instance_KeptRecordCount() {
    int32_t count = 0;
    for (KeptRecord* at = t_takenRecords.first; at != nullptr; at = at->next) ++count;
    for (KeptRecord* at = g_freedRecords.load(std::memory_order_acquire); at != nullptr; at = at->next) ++count;
    return count;
}

void Instance_FreeKeptRecords() {
    t_takenRecords.FreeAll();
    KeptRecord* chain = g_freedRecords.exchange(nullptr, std::memory_order_acquire);
    g_freedRecordCount.store(0, std::memory_order_relaxed);
    while (chain != nullptr) {
        KeptRecord* record = chain;
        chain = record->next;
        FreeRecord(record);
    }
}

// ---------------------------------------------------------------- construction

CInstance::CInstance(float xIn, float yIn, int32_t idIn, int32_t objectIndexIn, bool link)
    : QPObjectBase(Instance_SlotCount(), VALUE_UNSET) {
    // A kept record brings the emptied variable map of its last life (see AdoptKeptMap).
    AdoptKeptMap(this);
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
    // Deleted while the global container still roots it (the collector never frees such an instance,
    // so this is the main thread): it leaves the container's list.
    if (rootListed) ObjectContainer_ForgetInstance(this);
}

// ---------------------------------------------------------------- collector operations

bool CInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (sequenceInstance != nullptr) GC_PushGray(sequenceInstance, false);
    return true;
}

void CInstance::Free(bool keepSmallMap) {
    ReleaseContents(this, keepSmallMap, nullptr);
    DeleteKeepingMap(this);
}

void CInstance::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    DeleteKeepingMap(this);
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
