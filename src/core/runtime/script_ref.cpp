/*
 * Builds, marks and frees method objects, and keeps the one prototype they share. The constructor
 * fetches that prototype, which the first call creates, then registers the method with the
 * collector. From then on marking reaches what the method holds through Mark, and either free
 * routine releases the contents before deleting the object.
 */
#include "core/runtime/script_ref.h"

#include <cstddef>

#include "core/runtime/gc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Pins the field layout: three 8-byte pointers put scope at 24, and its 16 bytes put boundSelf at
// 40.
static_assert(offsetof(CScriptRef, script) == sizeof(QPObjectBase));
static_assert(offsetof(CScriptRef, scope) == sizeof(QPObjectBase) + 24);
static_assert(offsetof(CScriptRef, boundSelf) == sizeof(QPObjectBase) + 40);
static_assert(offsetof(CScriptRef, name) == sizeof(QPObjectBase) + 80);
#pragma GCC diagnostic pop

namespace {
QPObjectBase* g_methodPrototype = nullptr;

void PushHeld(const RValue& value) {
    // Only these two kinds are queued, since the object pointer is read just for them; an unset
    // scope or self is skipped.
    uint32_t kind = RValue_Kind(value);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value.object != nullptr) GC_PushGray(value.object, false);
}
}  // namespace

QPObjectBase* Method_Prototype() {
    if (g_methodPrototype == nullptr) {
        QPObjectBase* proto = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->classText = "[[Method]]";
        // The static pointer alone doesn't keep the struct alive through a collection; the root
        // does, until Method_ResetPrototype removes it.
        GC_AddRoot(proto);
        g_methodPrototype = proto;
    }
    return g_methodPrototype;
}

void Method_ResetPrototype() {
    if (g_methodPrototype != nullptr) GC_RemoveRoot(g_methodPrototype);
    g_methodPrototype = nullptr;
}

CScriptRef::CScriptRef(int32_t slotCount, uint32_t defaultKindIn) : QPObjectBase(slotCount, defaultKindIn) {
    RValue_InitUnset(scope);
    scope.flags = 0;
    RValue_InitUnset(boundSelf);
    boundSelf.flags = 0;
    objectKind = OBJECT_KIND_METHOD;
    prototype = Method_Prototype();
    RegisterWithCollector();
    // The prototype was stored by plain assignment, so the collector is told of the reference
    // here.
    GC_WriteBarrier(this, prototype);
}

CScriptRef::~CScriptRef() {
    RValue_Release(scope);
    RValue_InitUnset(scope);
    RValue_Release(boundSelf);
    RValue_InitUnset(boundSelf);
}

bool CScriptRef::Mark(uint32_t* markBits, int32_t bitCount) {
    // A false from the base ends the visit before any held value is queued.
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushHeld(scope);
    PushHeld(boundSelf);
    if (statics != nullptr) GC_PushGray(statics, false);
    return true;
}

void CScriptRef::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void CScriptRef::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}
