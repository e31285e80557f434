/*
 * Keeps a weak reference and its target in step from both ends. SetTarget stores a raw pointer and
 * enters this object in the target's array; LeaveTarget undoes both, while LoseTarget clears only
 * the pointer because the target is then emptying its own array. Scripts see the pointer through a
 * getter that the constructor installs as an accessor.
 */
#include "core/runtime/weak_ref.h"

#include <cstddef>

#include "core/runtime/gc.h"
#include "core/runtime/script_error.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CWeakRef, target) == sizeof(QPObjectBase));
#pragma GCC diagnostic pop

namespace {

// The getter of "ref": the target as an object value, undefined once it is gone.
RValue& WeakRefGetter(QPObjectBase* self, QPObjectBase*, RValue& result, int argc, RValue** args) {
    // An index of ARRAY_INDEX_NONE counts as no index; another int64 raises, and the undefined
    // result serves when Error_Raise returns.
    if (argc >= 1 && args != nullptr && args[0] != nullptr && RValue_Kind(*args[0]) == VALUE_INT64 &&
        args[0]->i64 != ARRAY_INDEX_NONE) {
        Error_Raise("trying to index a property which is not an array");
        RValue_InitUndefined(result);
        return result;
    }
    auto* weakRef = static_cast<CWeakRef*>(self);
    if (weakRef != nullptr && weakRef->objectKind == OBJECT_KIND_WEAK_REF && weakRef->target != nullptr)
        RValue_FromObject(result, weakRef->target);
    else
        RValue_InitUndefined(result);
    return result;
}

}  // namespace

void CWeakRef_LoseTarget(QPObjectBase* weakRef) {
    if (weakRef != nullptr && weakRef->objectKind == OBJECT_KIND_WEAK_REF) static_cast<CWeakRef*>(weakRef)->LoseTarget();
}

CWeakRef::CWeakRef() : QPObjectBase(0, VALUE_UNSET) {
    RegisterWithCollector();
    objectKind = OBJECT_KIND_WEAK_REF;
    classText = "WeakRef";
    if (IsExtensible()) {
        QPObjectBase* accessor = Accessor_New(this, WeakRefGetter, nullptr);
        SetNamedObject(this, "ref", accessor, 0);
    }
}

CWeakRef::~CWeakRef() { LeaveTarget(); }

void CWeakRef::LeaveTarget() {
    if (target == nullptr) return;
    QPObjectBase* t = target;
    for (int32_t i = 0; i < t->weakRefCount; ++i) {
        if (t->weakRefs[i] == this) {
            // The last entry fills the gap, so order is not kept: [A, this, C] with count 3
            // becomes [A, C] with count 2.
            t->weakRefs[i] = t->weakRefs[t->weakRefCount - 1];
            --t->weakRefCount;
            break;
        }
    }
    target = nullptr;
}

void CWeakRef::SetTarget(QPObjectBase* newTarget) {
    // Leaving first keeps this object out of two arrays, and out of the same array twice when the
    // target is unchanged.
    LeaveTarget();
    if (newTarget == nullptr) return;
    target = newTarget;
    QPObjectBase::AddWeakRef(newTarget, this);
}

void CWeakRef::DropWeakRefs() {
    LeaveTarget();
    QPObjectBase::DropWeakRefs();
}

void CWeakRef::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void CWeakRef::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    // The destructor run here takes this object out of its target's array.
    delete this;
}
