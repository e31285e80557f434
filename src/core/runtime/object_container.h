// Object containers: a set of collected objects kept alive by the container, and the one global
// container through which the runtime roots objects for as long as it needs them.
#pragma once

#include "core/runtime/object_base.h"
#include "core/base/robin_hood_map.h"

class CInstance;

class GCObjectContainer : public QPObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override;

    // Also marks every contained object when the container was marked now.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Release, then delete.
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    // Adds the object (with the write barrier); adding it twice keeps one entry.
    void Add(QPObjectBase* object);
    // Removes the object; shrinks the map once it is less than a quarter full.
    void Remove(QPObjectBase* object);
    bool Contains(QPObjectBase* object) const;
    int32_t Count() const;

    // Keys and values are the contained objects. The global container keeps the instances it holds
    // on a list through their records instead (rooting an instance is done at every birth and
    // undone at every purge): they are in the map only of a container that is not global.
    ObjectPtrMap* contained = nullptr;
};

// The global container: made by the game data loader, which stores it in the global object's
// property "ObjectContainer" so that it stays reachable for the whole run.
GCObjectContainer* ObjectContainer_Global();
// Makes the global container and stores it in the global object (when given). Returns it.
GCObjectContainer* ObjectContainer_CreateGlobal(QPObjectBase* globalObject);
// Forgets the global container (shutdown; the collector frees it).
void ObjectContainer_ResetGlobal();

// What GC_AddRoot and GC_RemoveRoot do: keep an object reachable through the global container, and
// let it go again (an instance drops its physics object first). Nothing while no global container exists.
void ObjectContainer_AddRoot(QPObjectBase* object);
void ObjectContainer_RemoveRoot(QPObjectBase* object);
// Takes an instance off the global container's list, if it is there (an instance deleted while rooted).
void ObjectContainer_ForgetInstance(CInstance* instance);
