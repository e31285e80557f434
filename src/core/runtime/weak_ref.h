// Weak references: an object that points at another without keeping it alive.
//
// The target records the weak reference in its weak-reference array; when the target is freed (or
// dropped by the engine) every weak reference to it loses its target. Scripts read the target through
// the property "ref", an accessor that answers the target as an object value, or undefined once the
// target is gone.
#pragma once

#include "core/runtime/object_base.h"

class CWeakRef : public QPObjectBase {
public:
    CWeakRef();
    ~CWeakRef() override;

    // Release, then delete.
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;
    // Drop the weak references to this object first, then release and delete.
    void Free(bool keepSmallMap) override;
    // Leaves the target's weak-reference array and forgets the target, then the base behaviour.
    void DropWeakRefs() override;

    // Points the reference at target (null: none) and registers it in the target's array.
    void SetTarget(QPObjectBase* target);
    // Forgets the target without touching its array (the target is dropping its references).
    void LoseTarget() { target = nullptr; }

    QPObjectBase* target = nullptr;

private:
    void LeaveTarget();
};

// The target's side: called for each weak reference in an object's array when the object drops them.
void CWeakRef_LoseTarget(QPObjectBase* weakRef);
