// Interim property map for the object base: the robin-hood map from variable id to value cell, kept
// here only until the engine's hash-map templates land; the object base reaches it through the
// handful of operations below.
#pragma once

#include <cstdint>

#include "core/memory_manager.h"
#include "core/rvalue.h"

class PropertyMap {
public:
    struct Entry {
        RValue* value;
        int32_t key;
        int32_t hash;  // 0: empty
    };
    using ReleaseFn = void (*)(int32_t* key, Entry* entry);

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t growThreshold = 0;
    Entry* entries = nullptr;
    ReleaseFn release = nullptr;

    // The multiplier is odd, so two different non-negative keys never share a hash, which lets
    // Find compare hashes without looking at the key. Key 0 hashes to 1.
    static int32_t HashKey(int32_t key) {
        return static_cast<int32_t>((1u - static_cast<uint32_t>(key) * 0x61C8864Fu) & 0x7FFFFFFFu);
    }

    // The capacity must be a power of two, because mask stands in for a modulo. Capacity 16 gives
    // mask 15 and growThreshold 9. Zeroed memory marks each slot as empty.
    void Init(int32_t newCapacity) {
        capacity = newCapacity;
        mask = newCapacity - 1;
        count = 0;
        growThreshold = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.6f);
        entries = static_cast<Entry*>(QP_ALLOC(sizeof(Entry) * static_cast<size_t>(newCapacity), true));
    }

    Entry* Find(int32_t key) const {
        int32_t h = HashKey(key);
        int32_t position = h & mask;
        for (int32_t i = 0; i < capacity; ++i) {
            Entry& e = entries[position];
            if (e.hash == 0) return nullptr;
            if (e.hash == h) return &e;
            // A resident nearer its home slot than this probe has travelled means the key is
            // absent, since Insert would have displaced that resident. Adding capacity handles
            // wrap-around: with capacity 8, home 7 and position 1, the distance is 2.
            if (((capacity + position - (e.hash & mask)) & mask) < i) return nullptr;
            position = (position + 1) & mask;
        }
        return nullptr;
    }

    // May move entries or replace the array, so a pointer obtained from Find must not be kept
    // across this call.
    void Insert(int32_t key, RValue* value) {
        if (count > growThreshold) Grow();
        ++count;
        Entry carried{value, key, HashKey(key)};
        int32_t position = carried.hash & mask;
        int32_t distance = 0;
        for (;;) {
            Entry& e = entries[position];
            if (e.hash == 0) {
                e = carried;
                return;
            }
            int32_t resident = (capacity + position - (e.hash & mask)) & mask;
            if (resident < distance) {
                Entry swap = e;
                e = carried;
                carried = swap;
                distance = resident;
            } else if (resident == distance && e.hash == carried.hash && e.key == carried.key) {
                // The old entry is handed to release before it is overwritten, and the early count
                // increment is then taken back.
                if (release != nullptr) release(&e.key, &e);
                e = carried;
                --count;
                return;
            }
            position = (position + 1) & mask;
            ++distance;
        }
    }

    // Frees the slot array without calling release on the values. Init must run again before the
    // next Insert.
    void Free() {
        QP_FREE(entries);
        entries = nullptr;
        capacity = count = mask = growThreshold = 0;
    }

private:
    void Grow() {
        Entry* old = entries;
        int32_t oldCapacity = capacity;
        // Init resets count to zero and the reinserts below rebuild it, so the old array and
        // capacity are saved first.
        Init(capacity * 2);
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash > 0) Insert(old[i].key, old[i].value);
        QP_FREE(old);
    }
};
