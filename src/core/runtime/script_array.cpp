#include "core/runtime/script_array.h"

#include <cstddef>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/runtime/gc_barrier.h"
#include "core/runtime/gc_sweep.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/variable_state.h"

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
bool g_copyOnWrite = true;
RefDynamicArrayOfRValue* g_lastElementContainer = nullptr;
}  // namespace

namespace array_detail {
QPObjectBase* g_arrayOwnerToken = nullptr;
}  // namespace array_detail
using array_detail::g_arrayOwnerToken;

bool Array_CopyOnWriteEnabled() { return g_copyOnWrite; }
void Array_SetCopyOnWrite(bool enabled) { g_copyOnWrite = enabled; }

RefDynamicArrayOfRValue* Array_LastElementContainer() { return g_lastElementContainer; }

// ---------------------------------------------------------------- the record

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : QPObjectBase(0, VALUE_UNSET) {
    objectKind = OBJECT_KIND_ARRAY;
    RegisterWithCollector();
    // Once dead, the sweep sets it aside unread; the free thread empties it.
    GCSlotTable_NoteOffThread(slotIndex);
}

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
    // An array freed through a deferred list arrives here with length 0 and its block still held.
    for (int32_t i = 0; i < length; ++i) RValue_Release(elements[i]);
    QP_FREE(elements);
    elements = nullptr;
    length = 0;
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    GCGrayBatch children;
    for (int32_t i = 0; i < length; ++i) {
        const RValue& v = elements[i];
        uint32_t kind = RValue_Kind(v);
        if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v.object != nullptr) children.Add(v.object);
        else if (kind == VALUE_ARRAY && v.array != nullptr) children.Add(v.array);
    }
    return true;
}

void RefDynamicArrayOfRValue::Free(bool keepSmallMap) {
    ReleaseContents(this, keepSmallMap, nullptr);
    SetLength(0);
    delete this;
}

void RefDynamicArrayOfRValue::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    if (list == nullptr) {
        SetLength(0);
        delete this;
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        RValue& element = elements[i];
        uint32_t kind = RValue_Kind(element);
        if (kind == VALUE_STRING || kind == VALUE_ARRAY ||
            (kind == VALUE_PTR && (element.flags & VALUE_FLAG_OWNED_POINTER) != 0)) {
            // Released (and left unset) by the main thread; the block outlives that, since the array
            // itself is deleted only once the main thread has released every value queued with it.
            DeferredReleaseList_AddValue(list, &element, 0);
        } else {
            RValue_Release(element);
            RValue_InitUndefined(element);
        }
    }
    length = 0;
    DeferredReleaseList_AddArray(list, this);
}

void RefDynamicArrayOfRValue::ClaimOwner() {
    if (owner == nullptr) owner = g_arrayOwnerToken;
}

bool RefDynamicArrayOfRValue::SetLength(int32_t n) {
    if (n < 0) n = 0;
    if (n == length) return true;
    for (int32_t i = n; i < length; ++i)
        if (RValue_NeedsRelease(elements[i])) RValue_Release(elements[i]);
    if (n == 0) {
        QP_FREE(elements);
        elements = nullptr;
        length = 0;
        capacity = 0;
        return true;
    }
    if (n > capacity || n < capacity / 4) {
        // Room for half as many again when an array with values grows past its block.
        int64_t room = n;
        if (n > capacity && length > 0) {
            const int64_t roomy = static_cast<int64_t>(capacity) + capacity / 2;
            if (roomy > room) room = roomy < ARRAY_COPY_ALL ? roomy : ARRAY_COPY_ALL;
        }
        auto* block = static_cast<RValue*>(QP_REALLOC(elements, sizeof(RValue) * static_cast<size_t>(room)));
        if (block == nullptr && room > n) {
            room = n;
            block = static_cast<RValue*>(QP_REALLOC(elements, sizeof(RValue) * static_cast<size_t>(n)));
        }
        if (block == nullptr) {
            // Shrinking released the dropped elements already; keep the block as it was otherwise.
            if (n < length) length = n;
            return false;
        }
        elements = block;
        capacity = static_cast<int32_t>(room);
    }
    for (int32_t i = length; i < n; ++i) RValue_FromReal(elements[i], 0.0);
    length = n;
    return true;
}

namespace {

int32_t LengthOf(const RefDynamicArrayOfRValue* array) { return array != nullptr ? array->length : 0; }

// a.Compare(b) at a nesting depth: b's elements are compared with a's, nested arrays with the
// roles swapped.
int32_t CompareNested(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b, double epsilon, int32_t depth) {
    if (a == b) return 0;
    if (depth >= ARRAY_COMPARE_MAX_DEPTH) {
        const char* name = Builtin_CurrentName();
        Error_Raise("%s :: arrays are nested deeper than %d levels", name != nullptr ? name : "array compare",
                    ARRAY_COMPARE_MAX_DEPTH);
        return 1;
    }
    const int32_t lengthA = LengthOf(a);
    const int32_t lengthB = LengthOf(b);
    if (lengthA != lengthB) return static_cast<int32_t>(static_cast<int64_t>(lengthB) - lengthA);
    int32_t result = 0;
    for (int32_t i = 0; result == 0 && i < lengthA; ++i) {
        const RValue& x = a->elements[i];
        const RValue& y = b->elements[i];
        if (RValue_Kind(x) == VALUE_ARRAY && RValue_Kind(y) == VALUE_ARRAY)
            result = CompareNested(y.array, x.array, epsilon, depth + 1);
        else
            result = RValue_Compare(y, x, epsilon, false);
    }
    return result;
}

}  // namespace

int32_t RefDynamicArrayOfRValue::Compare(RefDynamicArrayOfRValue* other, double epsilon) {
    return CompareNested(this, other, epsilon, 0);
}

RefDynamicArrayOfRValue* Array_New() { return new RefDynamicArrayOfRValue(); }

RefDynamicArrayOfRValue* Array_CopyRange(RefDynamicArrayOfRValue* source, QPObjectBase* owner, int32_t start,
                                         int32_t n) {
    if (source == nullptr) return nullptr;
    if (start < 0) start = 0;
    if (start > source->length) start = source->length;
    int32_t available = source->length - start;
    if (n == ARRAY_COPY_ALL || n > available) n = available;
    if (n < 0) n = 0;

    RefDynamicArrayOfRValue* copy = Array_New();
    copy->owner = owner;
    if (n > 0 && copy->SetLength(n)) {
        // The copied references pass the write barrier with the copy as holder.
        CurrentOwnerStack_Push(copy);
        for (int32_t i = 0; i < n; ++i) RValue_InitCopy(copy->elements[i], source->elements[start + i]);
        CurrentOwnerStack_Pop(1);
    }
    source->DecRef();
    return copy;
}

// ---------------------------------------------------------------- copy-on-write

namespace {

constexpr const char* kImmutableText = "Unable to write to immutable array";

// The barrier for a value whose holder is the object on the owner stack (or the current variable
// holder); without one the global object stands in, and the stored object is remembered itself.
void StoreBarrier(QPObjectBase* holder, QPObjectBase* stored) {
    if (holder != nullptr)
        GC_WriteBarrier(holder, stored);
    else
        GC_WriteBarrierForStored(Global_Object(), stored);
}

void BarrierOnOwner(QPObjectBase* stored) { StoreBarrier(CurrentOwnerStack_Top(), stored); }
void BarrierOnAccessHolder(QPObjectBase* stored) { StoreBarrier(Variable_CurrentHolder(), stored); }

// The value (whose old content is already released) becomes a new empty array.
void MakeNewArray(RValue& value, QPObjectBase* owner, QPObjectBase* holder) {
    RefDynamicArrayOfRValue* array = Array_New();
    array->owner = owner;
    value.array = array;
    value.flags = 0;
    value.kind = VALUE_ARRAY;
    StoreBarrier(holder, array);
}

// When the switch is on, the array is not the running code's and other values share it, the value
// gets a copy of its own owned by the token. The copy never fails part way: without memory for the
// elements the value keeps sharing the array.
void ApplyCopyOnWrite(RValue& value) {
    RefDynamicArrayOfRValue* array = value.array;
    if (!g_copyOnWrite || array->owner == g_arrayOwnerToken || array->refCount == 1) return;
    RefDynamicArrayOfRValue* copy = Array_New();
    copy->owner = g_arrayOwnerToken;
    if (array->length > 0) {
        if (!copy->SetLength(array->length)) {
            QPObjectBase::FreeNow(copy, false);
            return;
        }
        CurrentOwnerStack_Push(copy);
        for (int32_t i = 0; i < array->length; ++i) RValue_InitCopy(copy->elements[i], array->elements[i]);
        CurrentOwnerStack_Pop(1);
    }
    array->DecRef();
    value.array = copy;
    BarrierOnOwner(copy);
}

// Grows the array to index + 1 elements; false when index + 1 cannot be represented or allocated.
bool GrowTo(RefDynamicArrayOfRValue* array, int32_t index) {
    if (index >= ARRAY_COPY_ALL) return false;
    return array->SetLength(index + 1);
}

void FillOutOfRange(int32_t index, int32_t length) {
    VariableOutOfRange& record = Variable_OutOfRangeRecord();
    record.flag = true;
    record.index = index;
    record.length = length;
}

// destination <- source: through the setter when the destination is an accessor, else a copy.
void AssignStep(RValue& destination, const RValue& source, QPObjectBase* self, int32_t index) {
    if (Object_IsAccessor(destination)) {
        Accessor_Set(destination.object, self, source, index);
        return;
    }
    RValue_Assign(destination, source);
}

void BarrierForResult(const RValue& result) {
    uint32_t kind = RValue_Kind(result);
    if (kind == VALUE_ARRAY && result.array != nullptr) GC_WriteBarrier(CurrentOwnerStack_Top(), result.array);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && result.object != nullptr)
        GC_WriteBarrier(CurrentOwnerStack_Top(), result.object);
}

// result <- the accessor's getter called with the index.
void ReadThroughAccessor(RValue& result, QPObjectBase* accessor, QPObjectBase* self, int32_t index) {
    RValue value;
    RValue_InitUndefined(value);
    Accessor_Get(accessor, self, index, value);
    RValue_Release(result);
    result = value;
    BarrierForResult(result);
}

bool IsArrayValue(const RValue& value) { return RValue_Kind(value) == VALUE_ARRAY; }

}  // namespace

// ---------------------------------------------------------------- value paths

RValue* RValue_ArrayForWrite(RValue& value, int32_t index) {
    if (!IsArrayValue(value) || value.array == nullptr) {
        RValue_Release(value);
        MakeNewArray(value, g_arrayOwnerToken, CurrentOwnerStack_Top());
    } else {
        ApplyCopyOnWrite(value);
    }
    RefDynamicArrayOfRValue* array = value.array;
    if (array->IsImmutable()) {
        Error_Raise("%s", kImmutableText);
        return nullptr;
    }
    if (index < 0) return nullptr;
    if (index >= array->length && !GrowTo(array, index)) return nullptr;
    return &array->elements[index];
}

RValue* RValue_ArrayElement(RValue& value, int32_t index) {
    if (!IsArrayValue(value)) {
        Error_Raise("trying to index variable that is not an array");
        return nullptr;
    }
    RefDynamicArrayOfRValue* array = value.array;
    if (array != nullptr) array->ClaimOwner();
    int32_t length = array != nullptr ? array->length : 0;
    if (index < 0 || index >= length) {
        Error_Raise("index out of bounds request %d maximum size is %d", index, length);
        return nullptr;
    }
    return &array->elements[index];
}

RValue* RValue_ArrayElementOrNull(RValue& value, int32_t index) {
    uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_UNSET) {
        Error_Raise("ARRAY argument is unset");
        return nullptr;
    }
    if (kind != VALUE_ARRAY || value.array == nullptr) return nullptr;
    if (index < 0 || index >= value.array->length) return nullptr;
    return &value.array->elements[index];
}

bool RValue_ArrayAccess(RValue& result, RValue& target, QPObjectBase* self, int32_t index, int mode, bool grow) {
    g_lastElementContainer = nullptr;
    bool reference = mode == ARRAY_ACCESS_REFERENCE;
    if (!IsArrayValue(target)) {
        if (index == ARRAY_INDEX_NONE) {
            // A property read by name calls an accessor's getter with the no-index marker; the
            // accessor object itself is only handed out to a reference request.
            if (!reference && Object_IsAccessor(target)) ReadThroughAccessor(result, target.object, self, index);
            else RValue_Assign(result, target);
            return true;
        }
        if (!reference) {
            if (!Object_IsAccessor(target)) {
                Error_Raise("trying to index a variable which is not an array");
                return false;
            }
            ReadThroughAccessor(result, target.object, self, index);
            return true;
        }
        RValue_Release(target);
        MakeNewArray(target, nullptr, Variable_CurrentHolder());
    }

    RefDynamicArrayOfRValue* array = target.array;
    if (index == ARRAY_INDEX_NONE) {
        if (array != nullptr) array->ClaimOwner();
        RValue_Assign(result, target);
        return true;
    }
    if (array != nullptr) array->ClaimOwner();
    if (index >= 0 && array != nullptr) {
        if (reference && grow) {
            if (index >= array->length) GrowTo(array, index);
            if (g_copyOnWrite && array->owner != g_arrayOwnerToken) {
                array = Array_CopyRange(array, g_arrayOwnerToken, 0, ARRAY_COPY_ALL);
                target.array = array;
                BarrierOnAccessHolder(array);
            }
        }
        if (index < array->length) {
            RValue& element = array->elements[index];
            if (!reference) {
                if (Object_IsAccessor(element)) ReadThroughAccessor(result, element.object, self, index);
                else RValue_Assign(result, element);
                return true;
            }
            if (!IsArrayValue(element)) {
                // Writing through an element that is no array makes it a nested array.
                RValue_Release(element);
                MakeNewArray(element, nullptr, array);
            }
            RValue_Release(result);
            RValue_FromPointer(result, &element);
            g_lastElementContainer = array;
            return true;
        }
    }
    FillOutOfRange(index, array != nullptr ? array->length : 0);
    RValue_Release(result);
    RValue_FromReal(result, 0.0);
    return false;
}

void Array_SetGrow(RValue& arrayValue, const RValue& source, QPObjectBase* self, int32_t index) {
    RefDynamicArrayOfRValue* array = arrayValue.array;
    if (array == nullptr) return;
    if (array->IsImmutable()) {
        Error_Raise("%s", kImmutableText);
        return;
    }
    const RValue* from = &source;
    if (index >= array->length) {
        // The source may be an element of this very array: find it again after the block moves.
        const RValue* oldBlock = array->elements;
        bool inside = oldBlock != nullptr && from >= oldBlock && from < oldBlock + array->length;
        ptrdiff_t offset = inside ? from - oldBlock : 0;
        if (!GrowTo(array, index)) return;
        if (inside) from = array->elements + offset;
    }
    if (index < 0) {
        FillOutOfRange(index, array->length);
        return;
    }
    CurrentOwnerStack_Push(array);
    AssignStep(array->elements[index], *from, self, index);
    CurrentOwnerStack_Pop(1);
}

void RValue_SetIndexed(RValue& target, const RValue& source, QPObjectBase* self, int32_t index) {
    if (&source == &target && index != ARRAY_INDEX_NONE) {
        // x[i] = x: the target is about to change (a new array, or a copy), so store what x was.
        RValue held;
        RValue_InitCopy(held, source);
        RValue_SetIndexed(target, held, self, index);
        RValue_Release(held);
        return;
    }
    bool targetIsArray = IsArrayValue(target);
    if (!targetIsArray && index == ARRAY_INDEX_NONE) {
        AssignStep(target, source, self, index);
        return;
    }
    if (Object_IsAccessor(target)) {
        AssignStep(target, source, self, index);
        return;
    }
    if (targetIsArray && index == ARRAY_INDEX_NONE) {
        if (IsArrayValue(source) && source.array != nullptr) source.array->ClaimOwner();
        // Take the copy before the target goes: the source may be the target itself.
        RValue copy;
        RValue_InitCopy(copy, source);
        RValue_Release(target);
        target = copy;
        return;
    }
    if (!targetIsArray || target.array == nullptr) {
        RValue_Release(target);
        MakeNewArray(target, nullptr, CurrentOwnerStack_Top());
    } else {
        ApplyCopyOnWrite(target);
    }
    target.array->ClaimOwner();
    Array_SetGrow(target, source, self, index);
}
