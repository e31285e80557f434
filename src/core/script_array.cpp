/*
 * Implements the script array as a collected object whose elements live in one heap block sized
 * exactly to length. SetLength is the only place here that allocates, fills, releases or frees
 * that block, and both Free and the destructor empty the array through it. A process-wide owner
 * token is stamped on arrays by ClaimOwner.
 */
#include "core/script_array.h"

#include <cstddef>

#include "core/gc.h"
#include "core/memory_manager.h"

// After the object base: count, flags, elements, owner, length.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(RefDynamicArrayOfRValue, refCount) == sizeof(QPObjectBase));
static_assert(offsetof(RefDynamicArrayOfRValue, arrayFlags) == sizeof(QPObjectBase) + 4);
static_assert(offsetof(RefDynamicArrayOfRValue, elements) == sizeof(QPObjectBase) + 8);
static_assert(offsetof(RefDynamicArrayOfRValue, owner) == sizeof(QPObjectBase) + 16);
static_assert(offsetof(RefDynamicArrayOfRValue, length) == sizeof(QPObjectBase) + 24);
#pragma GCC diagnostic pop

namespace {
QPObjectBase* g_arrayOwnerToken = nullptr;
}

QPObjectBase* ArrayOwner_Get() { return g_arrayOwnerToken; }
void ArrayOwner_Set(QPObjectBase* owner) { g_arrayOwnerToken = owner; }

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : QPObjectBase(0, VALUE_UNSET) {
    objectKind = OBJECT_KIND_ARRAY;
    RegisterWithCollector();
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() { SetLength(0); }

void RefDynamicArrayOfRValue::Free(bool keepSmallMap) {
    ReleaseContents(this, keepSmallMap, nullptr);
    SetLength(0);
    delete this;
}

// The first non-null token sticks; later claims leave it alone.
void RefDynamicArrayOfRValue::ClaimOwner() {
    if (owner == nullptr) owner = g_arrayOwnerToken;
}

void RefDynamicArrayOfRValue::SetLength(int32_t n) {
    if (n < 0) n = 0;
    // Also makes the destructor's call do nothing after Free has emptied the array.
    if (n == length) return;
    // Dropped values are released while still in the block; shrinking 5 to 2 releases entries 2 to
    // 4.
    for (int32_t i = n; i < length; ++i) RValue_Release(elements[i]);
    if (n == 0) {
        QP_FREE(elements);
        elements = nullptr;
    } else {
        elements = static_cast<RValue*>(QP_REALLOC(elements, sizeof(RValue) * static_cast<size_t>(n)));
        // Growing 2 to 5 sets entries 2 to 4 to real 0.
        for (int32_t i = length; i < n; ++i) RValue_FromReal(elements[i], 0.0);
    }
    length = n;
}

RefDynamicArrayOfRValue* Array_New() { return new RefDynamicArrayOfRValue(); }
