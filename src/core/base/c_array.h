// The engine's array templates. All storage comes from the memory manager.
//
//   cArray<T>              pointers to T; removing an entry only clears it
//   cOwningArrayDelete<T>  the same, deleting the element through its (virtual) destructor
//   cOwningArrayFree<T>    the same, freeing the element through the memory manager
//   cARRAY_MEMORY<T>       pointers to memory-manager blocks that the array owns; no vtable
//   cARRAY_STRUCTURE<T>    plain values (bytes, records) in one block
//   cGrowableArray<T>      pointers, reusing empty entries, growing by a fixed step
//   cList<T>               pointers appended at the end, doubling
// None is thread-safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/base/memory_manager.h"

template <typename T>
class cArray {
public:
    cArray() = default;
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;
    virtual ~cArray() { Destroy(); }

    // Releases the element at `index` and clears its entry; false when the index is not below the
    // length or there are no items.
    virtual bool RemoveAt(int64_t index) {
        if (!Valid(index)) return false;
        items[index] = nullptr;
        return true;
    }

    // Releases the entries from n up, then resizes the item block to n entries; new entries are
    // null. n <= 0 frees the block.
    void Resize(int64_t n) {
        if (n < 0) n = 0;
        if (n == length) return;
        if (items != nullptr) {
            for (int64_t i = n; i < length; ++i) RemoveAt(i);
        }
        if (n > 0) {
            auto* grown = static_cast<T**>(QP_REALLOC(items, size_t(n) * sizeof(T*)));
            if (grown == nullptr) {
                // Out of memory: keep what fits in the old block.
                if (n < length) length = n;
                return;
            }
            items = grown;
            for (int64_t i = length; i < n; ++i) items[i] = nullptr;
        } else {
            QP_FREE(items);
            items = nullptr;
        }
        length = n;
    }

    int64_t Length() const { return length; }
    T* Get(int64_t index) const { return index >= 0 && index < length && items != nullptr ? items[index] : nullptr; }
    // Stores into an existing entry (no release of what was there); false out of range.
    bool Set(int64_t index, T* item) {
        if (index < 0 || index >= length || items == nullptr) return false;
        items[index] = item;
        return true;
    }
    T*& operator[](int64_t index) { return items[index]; }
    T* operator[](int64_t index) const { return items[index]; }

    int64_t length = 0;
    T** items = nullptr;

protected:
    bool Valid(int64_t index) const { return items != nullptr && index >= 0 && index < length; }

    // Releases every entry through the most derived RemoveAt; derived destructors call it, since
    // the base destructor no longer sees their override.
    void Destroy() {
        if (items != nullptr) {
            for (int64_t i = 0; i < length; ++i) RemoveAt(i);
        }
        QP_FREE(items);
        items = nullptr;
        length = 0;
    }
};

template <typename T>
class cOwningArrayDelete : public cArray<T> {
public:
    ~cOwningArrayDelete() override { this->Destroy(); }
    bool RemoveAt(int64_t index) override {
        if (!this->Valid(index)) return false;
        T* element = this->items[index];
        this->items[index] = nullptr;
        delete element;
        return true;
    }
    void SetLength(int64_t n) { this->Resize(n); }
};

template <typename T>
class cOwningArrayFree : public cArray<T> {
public:
    ~cOwningArrayFree() override { this->Destroy(); }
    bool RemoveAt(int64_t index) override {
        if (!this->Valid(index)) return false;
        T* element = this->items[index];
        this->items[index] = nullptr;
        QP_FREE(const_cast<std::remove_const_t<T>*>(element));
        return true;
    }
    void SetLength(int64_t n) { this->Resize(n); }
};

// Pointers to memory-manager blocks, owned by the array: elements are freed when the array
// shrinks past them or is destroyed.
template <typename T>
struct cARRAY_MEMORY {
    static_assert(std::is_pointer_v<T>, "cARRAY_MEMORY holds pointers to blocks");

    int32_t length = 0;
    T* items = nullptr;

    // New entries come back zeroed. Shrinking frees the blocks of the entries dropped; 0 frees the
    // item block.
    bool SetLength(int32_t n) {
        if (n < 0) n = 0;
        if (n > 0 || items == nullptr) {
            FreeElements(n, length);
            if (n == 0) {
                length = 0;
                return true;
            }
            auto* grown = static_cast<T*>(QP_REALLOC(items, size_t(n) * sizeof(T)));
            if (grown == nullptr) {
                if (n < length) length = n;
                return false;
            }
            items = grown;
            length = n;
            return true;
        }
        Destroy(0);
        return true;
    }

    // Frees every element and the item block; flag bit 0 also deletes the array object, which must
    // then have been made with new.
    void Destroy(int flags) {
        if (items != nullptr) {
            FreeElements(0, length);
            QP_FREE(items);
            items = nullptr;
        }
        length = 0;
        if (flags & 1) delete this;
    }

private:
    void FreeElements(int32_t from, int32_t to) {
        if (items == nullptr) return;
        for (int32_t i = from; i < to; ++i) {
            void* element = const_cast<void*>(static_cast<const void*>(items[i]));
            if (element != nullptr && MemoryManager_IsManagedBlock(element)) QP_FREE(element);
            items[i] = nullptr;
        }
    }
};

// Plain values in one block, reallocated as a block (new entries zeroed).
template <typename T>
struct cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "cARRAY_STRUCTURE holds plain values");

    int32_t length = 0;
    T* items = nullptr;

    cARRAY_STRUCTURE() = default;
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;
    ~cARRAY_STRUCTURE() { SetLength(0); }

    bool SetLength(int32_t n) {
        if (n <= 0) {
            QP_FREE(items);
            items = nullptr;
            length = 0;
            return true;
        }
        auto* grown = static_cast<T*>(QP_REALLOC(items, size_t(n) * sizeof(T)));
        if (grown == nullptr) return false;
        items = grown;
        length = n;
        return true;
    }
};

// Pointers; an add fills the first empty entry below the count, else appends, growing the capacity
// by a fixed step.
template <typename T>
class cGrowableArray {
public:
    static constexpr int32_t kGrowthStep = 8;

    cGrowableArray() { Reserve(kGrowthStep); }
    cGrowableArray(const cGrowableArray&) = delete;
    cGrowableArray& operator=(const cGrowableArray&) = delete;
    ~cGrowableArray() { QP_FREE(items); }

    // The index used, or -1 when out of memory.
    int32_t Add(T* item) {
        for (int32_t i = 0; i < count; ++i) {
            if (items[i] == nullptr) {
                items[i] = item;
                return i;
            }
        }
        if (count == capacity && !Reserve(capacity + growthStep)) return -1;
        items[count] = item;
        return count++;
    }

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t growthStep = kGrowthStep;
    T** items = nullptr;

private:
    bool Reserve(int32_t n) {
        auto* grown = static_cast<T**>(QP_REALLOC(items, size_t(n) * sizeof(T*)));
        if (grown == nullptr) return false;
        items = grown;
        capacity = n;
        return true;
    }
};

// Pointers appended at the end; the capacity doubles.
template <typename T>
class cList {
public:
    static constexpr int32_t kInitialCapacity = 32;

    cList() { Reserve(kInitialCapacity); }
    cList(const cList&) = delete;
    cList& operator=(const cList&) = delete;
    ~cList() { QP_FREE(items); }

    bool Add(T* item) {
        if (count == capacity && !Reserve(capacity > 0 ? capacity * 2 : kInitialCapacity)) return false;
        items[count++] = item;
        return true;
    }
    void Clear() { count = 0; }

    T** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

private:
    bool Reserve(int32_t n) {
        auto* grown = static_cast<T**>(QP_REALLOC(items, size_t(n) * sizeof(T*)));
        if (grown == nullptr) return false;
        items = grown;
        capacity = n;
        return true;
    }
};
