// The array record behind array values, with what copying and releasing values need.
//
// An array is a collected object (object kind 5) holding a block of values. Its reference count
// counts the values that refer to it; it decides copy-on-write only, the array's lifetime being the
// collector's. Copy-on-write, growth on indexed writes and the indexed read and write paths belong
// to the array work and are added there.
#pragma once

#include <cstdint>

#include "core/object_base.h"

class RefDynamicArrayOfRValue : public QPObjectBase {
public:
    RefDynamicArrayOfRValue();
    ~RefDynamicArrayOfRValue() override;

    // Releases the contents and the elements, then deletes the array.
    void Free(bool keepSmallMap) override;

    void IncRef() { ++refCount; }
    void DecRef() { --refCount; }
    RValue* ElementAt(int32_t i) { return &elements[i]; }
    int32_t Length() const { return length; }
    // owner := the current array-owner token when the array has none.
    void ClaimOwner();
    // Sets the length to n; new elements are real 0, dropped ones are released.
    void SetLength(int32_t n);

    int32_t refCount = 1;
    int32_t arrayFlags = 0;  // bit 0: immutable
    RValue* elements = nullptr;
    QPObjectBase* owner = nullptr;
    int32_t length = 0;
};

// A new empty array: count 1, no owner, length 0.
RefDynamicArrayOfRValue* Array_New();

// The array-owner token: the script object the running code works for.
QPObjectBase* ArrayOwner_Get();
void ArrayOwner_Set(QPObjectBase* owner);
