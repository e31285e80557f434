#include "core/runtime/object_container.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "core/runtime/gc.h"
#include "core/runtime/gc_mark.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_world.h"
#include "core/base/memory_manager.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(GCObjectContainer, contained) == sizeof(QPObjectBase));
#pragma GCC diagnostic pop

namespace {

// Atomic: a dead container's destructor may run on the collector's free thread and compares itself
// with the global one.
std::atomic<GCObjectContainer*> g_globalContainer{nullptr};

constexpr int32_t kContainerInitialCapacity = 8;

// The instances the global container holds, in the order they were added: linked through their
// records (rootNext, rootPrevious, rootListed), so that adding and removing one touches the
// instance and its two neighbours instead of probing and shifting a map of every live instance.
// Rooting and unrooting happen on the main thread, and so does everything here.
//
// Every instance ahead of `firstYoung` on the list is older than generation 0 (null: every instance
// is), so a young pass starts its walk there. An instance's generation only rises while it lives,
// new instances go to the back, and one that leaves the list at the mark hands it to its successor,
// so the instances ahead of the mark stay old.
struct RootedInstances {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    CInstance* firstYoung = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance) {
        if (firstYoung == nullptr) firstYoung = instance;
        instance->rootListed = true;
        instance->rootNext = nullptr;
        instance->rootPrevious = last;
        (last != nullptr ? last->rootNext : first) = instance;
        last = instance;
        ++count;
    }

    void Unlink(CInstance* instance) {
        if (instance == firstYoung) firstYoung = instance->rootNext;
        (instance->rootPrevious != nullptr ? instance->rootPrevious->rootNext : first) = instance->rootNext;
        (instance->rootNext != nullptr ? instance->rootNext->rootPrevious : last) = instance->rootPrevious;
        instance->rootListed = false;
        instance->rootNext = instance->rootPrevious = nullptr;
        --count;
    }
};
RootedInstances g_rootedInstances;

bool IsInstance(const QPObjectBase* object) { return object->objectKind == OBJECT_KIND_INSTANCE; }

// The global container stops being global: the instances on the list move into its map, where a
// container that is not global keeps them, so it holds what it held.
void HandOverRootedInstances(GCObjectContainer* container) {
    while (CInstance* instance = g_rootedInstances.first) {
        g_rootedInstances.Unlink(instance);
        if (container != nullptr && container->contained != nullptr) container->contained->Insert(instance, instance);
    }
}

}  // namespace

GCObjectContainer::GCObjectContainer() : QPObjectBase(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET) {
    void* memory = QP_ALLOC(sizeof(ObjectPtrMap), true);
    if (memory != nullptr) contained = new (memory) ObjectPtrMap(kContainerInitialCapacity);
    RegisterWithCollector();
    objectKind = OBJECT_KIND_CONTAINER;
}

GCObjectContainer::~GCObjectContainer() {
    if (contained != nullptr) {
        contained->~ObjectPtrMap();
        QP_FREE(contained);
        contained = nullptr;
    }
    GCObjectContainer* self = this;
    // Deleted while still global (not by the collector, which makes it stop being global on the main
    // thread first): its instances leave the list.
    if (g_globalContainer.compare_exchange_strong(self, nullptr)) HandOverRootedInstances(nullptr);
}

bool GCObjectContainer::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (contained != nullptr)
        for (const ObjectPtrMap::Entry& entry : *contained) GC_PushGray(static_cast<QPObjectBase*>(entry.key), false);
    if (this == g_globalContainer.load(std::memory_order_relaxed)) GC_MarkRootedInstances(g_rootedInstances.first, &g_rootedInstances.firstYoung, markBits, bitCount);
    return true;
}

void GCObjectContainer::Free(bool keepSmallMap) {
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void GCObjectContainer::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

void GCObjectContainer::Add(QPObjectBase* object) {
    if (object == nullptr || contained == nullptr) return;
    if (IsInstance(object) && this == g_globalContainer.load(std::memory_order_relaxed)) {
        auto* instance = static_cast<CInstance*>(object);
        if (!instance->rootListed) g_rootedInstances.Append(instance);
    } else {
        contained->Insert(object, object);
    }
    GC_WriteBarrier(this, object);
}

void GCObjectContainer::Remove(QPObjectBase* object) {
    if (object == nullptr || contained == nullptr) return;
    if (IsInstance(object) && static_cast<CInstance*>(object)->rootListed &&
        this == g_globalContainer.load(std::memory_order_relaxed)) {
        g_rootedInstances.Unlink(static_cast<CInstance*>(object));
        return;
    }
    contained->Remove(object);
    int32_t count = contained->Count();
    if (count * 4 < contained->Capacity()) {
        // The next power of two above max(7, count * 5/3 - 1): a count below 9 gives 8.
        int32_t floor = count * 5 / 3 - 1;
        if (floor < 7) floor = 7;
        int32_t capacity = 1;
        while (capacity <= floor) capacity *= 2;
        if (capacity < contained->Capacity()) contained->Rebuild(capacity);
    }
}

bool GCObjectContainer::Contains(QPObjectBase* object) const {
    if (object != nullptr && IsInstance(object) && static_cast<CInstance*>(object)->rootListed &&
        this == g_globalContainer.load(std::memory_order_relaxed))
        return true;
    return contained != nullptr && contained->Find(object) != nullptr;
}

int32_t GCObjectContainer::Count() const {
    int32_t count = contained != nullptr ? contained->Count() : 0;
    if (this == g_globalContainer.load(std::memory_order_relaxed)) count += g_rootedInstances.count;
    return count;
}

GCObjectContainer* ObjectContainer_Global() { return g_globalContainer; }

GCObjectContainer* ObjectContainer_CreateGlobal(QPObjectBase* globalObject) {
    auto* container = new GCObjectContainer();
    HandOverRootedInstances(g_globalContainer.load());
    g_globalContainer = container;
    if (globalObject != nullptr) QPObjectBase::SetNamedObject(globalObject, "ObjectContainer", container, 0);
    return container;
}

void ObjectContainer_ResetGlobal() {
    HandOverRootedInstances(g_globalContainer.load());
    g_globalContainer = nullptr;
}

void ObjectContainer_ForgetInstance(CInstance* instance) {
    if (instance != nullptr && instance->rootListed) g_rootedInstances.Unlink(instance);
}

void ObjectContainer_AddRoot(QPObjectBase* object) {
    if (GCObjectContainer* global = g_globalContainer.load()) global->Add(object);
}

void ObjectContainer_RemoveRoot(QPObjectBase* object) {
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE) {
        auto* instance = static_cast<CInstance*>(object);
        if (instance->physicsObject != nullptr) {
            InstanceWorld_DeletePhysicsObject(instance->physicsObject, nullptr);
            instance->physicsObject = nullptr;
        }
    }
    if (GCObjectContainer* global = g_globalContainer.load()) global->Remove(object);
}
