#include "core/runtime/object_container.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "core/runtime/gc.h"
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
    g_globalContainer.compare_exchange_strong(self, nullptr);
}

bool GCObjectContainer::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (contained != nullptr)
        for (const ObjectPtrMap::Entry& entry : *contained) GC_PushGray(static_cast<QPObjectBase*>(entry.key), false);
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
    contained->Insert(object, object);
    GC_WriteBarrier(this, object);
}

void GCObjectContainer::Remove(QPObjectBase* object) {
    if (object == nullptr || contained == nullptr) return;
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
    return contained != nullptr && contained->Find(object) != nullptr;
}

GCObjectContainer* ObjectContainer_Global() { return g_globalContainer; }

GCObjectContainer* ObjectContainer_CreateGlobal(QPObjectBase* globalObject) {
    auto* container = new GCObjectContainer();
    g_globalContainer = container;
    if (globalObject != nullptr) QPObjectBase::SetNamedObject(globalObject, "ObjectContainer", container, 0);
    return container;
}

void ObjectContainer_ResetGlobal() { g_globalContainer = nullptr; }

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
