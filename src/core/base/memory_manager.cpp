// The memory manager: size-class pools, tracked system-heap blocks, aligned blocks, usage counters
// and the global allocation operators.
//
// Ownership of a pointer is decided by the pool range table and by the side table of tracked
// blocks, never by reading the bytes in front of an arbitrary pointer: a block from the system
// heap's own allocation may start at a page boundary or be guarded by the address sanitizer. The
// tracking header and the aligned-block marker are still written in front of every block.
#include "core/base/memory_manager.h"
#include "core/base/memory_manager_runs.h"
#include "core/base/memory_manager_pools.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sanitizer/asan_interface.h>

// The leak checker scans the heap's blocks for pointers, but not memory mapped by hand: the huge-page
// regions below are registered with it, or what only their blocks point at would count as leaked.
#if defined(__SANITIZE_ADDRESS__)
#define QP_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QP_LEAK_CHECKED 1
#endif
#endif
#ifdef QP_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "core/base/console.h"
#include "core/base/memory_pages.h"
#include "core/base/memory_pool.h"
#include "platform/os/os_thread.h"

#ifndef QP_MEMORY_DIRECT
#define QP_MEMORY_DIRECT 0
#endif

namespace {

constexpr size_t kHeaderSize = 32;
constexpr uint32_t kMagicA = 0xDEADC0DE;
constexpr uint32_t kMagicB = 0xBAADB00B;
constexpr uint32_t kAlignedMarker = 0x1234ABCD;
[[maybe_unused]] constexpr const char* kOperatorNewFile = "<operator new>";

// ---------------------------------------------------------------------------------------------
// The lock. Its holder comes from the system heap and is never destroyed, so blocks freed by
// static destructors at exit still find it.

Mutex* CreateLock() {
    void* storage = std::malloc(sizeof(Mutex));
    if (storage == nullptr) std::abort();
    return new (storage) Mutex("MemoryManagerMutex");
}

Mutex& Lock() {
    static Mutex* lock = CreateLock();
    return *lock;
}

constinit std::atomic<int64_t> g_lockCount{0};

class Guard {
public:
    Guard() : m_lock(Lock()) {
        m_lock.Lock();
        // Counted while held: the lock orders the increments, so no atomic read-modify-write is needed.
        g_lockCount.store(g_lockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    ~Guard() { Unlock(); }
    void Unlock() {
        if (m_held) {
            m_held = false;
            m_lock.Unlock();
        }
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Mutex& m_lock;
    bool m_held = true;
};

// ---------------------------------------------------------------------------------------------
// Side table of tracked blocks: open addressing with linear probing and backward-shift removal,
// on the system heap. Addresses are stored inverted so that the leak checker does not take the
// table for a reference that keeps every block alive.

struct TrackedEntry {
    uintptr_t key;   // ~user pointer; 0 marks an empty entry
    uintptr_t base;  // aligned alias: ~user pointer of the tracked block it lies in; else 0
    size_t size;     // requested size (full width)
    const char* file;
    const MemorySystemHeap* heap;  // the heap the block came from; null: the C library's
    int32_t line;
    int32_t reserved;
};

uintptr_t Encode(const void* pointer) { return ~reinterpret_cast<uintptr_t>(pointer); }
void* Decode(uintptr_t key) { return reinterpret_cast<void*>(~key); }

struct TrackedTable {
    TrackedEntry* entries;
    size_t capacity;  // a power of two, or 0 before first use
    size_t count;

    size_t Home(uintptr_t key) const {
        const uint64_t h = uint64_t(~key >> 4) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & (capacity - 1);
    }

    bool Grow() {
        const size_t newCapacity = capacity == 0 ? 1024 : capacity * 2;
        auto* fresh = static_cast<TrackedEntry*>(std::calloc(newCapacity, sizeof(TrackedEntry)));
        if (fresh == nullptr) return false;
        TrackedEntry* old = entries;
        const size_t oldCapacity = capacity;
        entries = fresh;
        capacity = newCapacity;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].key != 0) Place(old[i]);
        }
        std::free(old);
        return true;
    }

    void Place(const TrackedEntry& entry) {
        size_t at = Home(entry.key);
        while (entries[at].key != 0) at = (at + 1) & (capacity - 1);
        entries[at] = entry;
    }

    bool Insert(const TrackedEntry& entry) {
        if ((count + 1) * 2 > capacity && !Grow()) return false;
        Place(entry);
        ++count;
        return true;
    }

    TrackedEntry* Find(const void* pointer) {
        if (count == 0 || pointer == nullptr) return nullptr;
        const uintptr_t key = Encode(pointer);
        for (size_t at = Home(key);; at = (at + 1) & (capacity - 1)) {
            if (entries[at].key == key) return &entries[at];
            if (entries[at].key == 0) return nullptr;
        }
    }

    void Erase(TrackedEntry* entry) {
        size_t hole = size_t(entry - entries);
        entries[hole].key = 0;
        --count;
        // Move later entries of the cluster back into the hole when their home allows it.
        for (size_t at = (hole + 1) & (capacity - 1); entries[at].key != 0; at = (at + 1) & (capacity - 1)) {
            const size_t home = Home(entries[at].key);
            const bool movable = ((at - home) & (capacity - 1)) >= ((at - hole) & (capacity - 1));
            if (movable) {
                entries[hole] = entries[at];
                entries[at].key = 0;
                hole = at;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Allocation sites of pool items. Each distinct {file, line} gets a 32-bit id (from 1); each pool
// block keeps a table of one id per item (0: the item is free), so a pool item costs four bytes of
// bookkeeping and no header. Everything here lives on the system heap.

struct SourceSite {
    const char* file;
    int32_t line;
    int32_t reserved;
};

struct SiteTable {
    SourceSite* sites;  // id - 1 -> site
    uint32_t count;
    uint32_t capacity;
    uint32_t* slots;    // open addressing over ids; 0 marks an empty slot
    uint32_t slotCount;  // a power of two, or 0 before first use
    const char* lastFile;
    int32_t lastLine;
    uint32_t lastId;

    static uint32_t HashOf(const char* file, int line) {
        const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(file)) ^ (uint64_t(uint32_t(line)) << 40)) *
                           0x9E3779B97F4A7C15ull;
        return uint32_t(h >> 32);
    }

    bool GrowSlots() {
        const uint32_t newCount = slotCount == 0 ? 256 : slotCount * 2;
        auto* fresh = static_cast<uint32_t*>(std::calloc(newCount, sizeof(uint32_t)));
        if (fresh == nullptr) return false;
        for (uint32_t id = 1; id <= count; ++id) {
            uint32_t at = HashOf(sites[id - 1].file, sites[id - 1].line) & (newCount - 1);
            while (fresh[at] != 0) at = (at + 1) & (newCount - 1);
            fresh[at] = id;
        }
        std::free(slots);
        slots = fresh;
        slotCount = newCount;
        return true;
    }

    // The id of the site, made when new; 0 when the system heap is exhausted.
    uint32_t Intern(const char* file, int line) {
        if (lastId != 0 && file == lastFile && line == lastLine) return lastId;
        if ((count + 1) * 2 > slotCount && !GrowSlots()) return 0;
        uint32_t at = HashOf(file, line) & (slotCount - 1);
        for (; slots[at] != 0; at = (at + 1) & (slotCount - 1)) {
            const SourceSite& site = sites[slots[at] - 1];
            if (site.file == file && site.line == line) return Remember(file, line, slots[at]);
        }
        if (count == capacity) {
            const uint32_t newCapacity = capacity == 0 ? 128 : capacity * 2;
            auto* grown = static_cast<SourceSite*>(std::realloc(sites, newCapacity * sizeof(SourceSite)));
            if (grown == nullptr) return 0;
            sites = grown;
            capacity = newCapacity;
        }
        sites[count] = {file, int32_t(line), 0};
        slots[at] = ++count;
        return Remember(file, line, count);
    }

    uint32_t Remember(const char* file, int line, uint32_t id) {
        lastFile = file;
        lastLine = line;
        lastId = id;
        return id;
    }

    const SourceSite* At(uint32_t id) const { return id == 0 || id > count ? nullptr : &sites[id - 1]; }
};

// The last pool block an item was found in, per size class: most items handed out in a row come
// from the same block, so the range-table search is rarely needed to record a site.
struct BlockCache {
    uintptr_t first;
    uintptr_t end;
};

// ---------------------------------------------------------------------------------------------
// The size classes.

using Pool8 = CBucket<8, 0x20000, 1>;
using Pool16 = CBucket<16, 0x40000, 1>;
using Pool32 = CBucket<32, 0x40000, 1>;
using Pool64 = CBucket<64, 0x80000, 1>;
using Pool128 = CBucket<128, 0x80000, 1>;
using Pool256 = CBucket<256, 0x100000, 1>;
using Pool512 = CBucket<512, 0x200000, 1>;
using Pool16384 = CBucket<16384, 0x40000, 1>;

constexpr int kClassCount = 8;

// The pools live in storage that is constructed on first use and never destroyed: static
// destructors that run at exit may still free pool items.
struct PoolStorage {
    alignas(Pool8) unsigned char p8[sizeof(Pool8)];
    alignas(Pool16) unsigned char p16[sizeof(Pool16)];
    alignas(Pool32) unsigned char p32[sizeof(Pool32)];
    alignas(Pool64) unsigned char p64[sizeof(Pool64)];
    alignas(Pool128) unsigned char p128[sizeof(Pool128)];
    alignas(Pool256) unsigned char p256[sizeof(Pool256)];
    alignas(Pool512) unsigned char p512[sizeof(Pool512)];
    alignas(Pool16384) unsigned char p16384[sizeof(Pool16384)];
};

struct State {
    bool started;
    bool poolsReady;
    bool bypassPools;  // QP_MEMORY_DIRECT or MemoryManager_SetDirect
    int64_t currentBytes;
    int64_t peakBytes;
    std::atomic<int64_t> frameCount;
    OutOfMemoryHandler outOfMemory;
    MemoryFreeBytesFn valueRecordFreeBytes;
    const CBucketBase* interpreterStackPool;
    CBucketBase* classes[kClassCount];
    PoolRangeTable ranges;
    TrackedTable tracked;
    SiteTable sites;
    BlockCache lastBlock[kClassCount];
    const MemorySystemHeap* systemHeap;
};

// Constant-initialised, so allocations made by other static initialisers find it ready, and never
// destroyed, so blocks freed by static destructors at exit still find the range table.
union StateHolder {
    State state;
    constexpr StateHolder()
        : state{false, false, QP_MEMORY_DIRECT != 0, 0, 0, {0}, nullptr, nullptr, nullptr, {}, {}, {nullptr, 0, 0},
                {nullptr, 0, 0, nullptr, 0, nullptr, 0, 0}, {}, nullptr} {}
    ~StateHolder() {}
};
constinit StateHolder g_holder;
State& g_state = g_holder.state;
PoolStorage g_poolStorage;

// The range table's version: raised whenever the table changes, so that the threads' copies of it
// (for freeing without the lock) know when they are behind.
constinit std::atomic<uint64_t> g_rangeVersion{0};
// Small requests may be served by the thread caches: the manager is started and the pools are not
// bypassed. Read without the lock by the caches' fast paths; written under it.
constinit std::atomic<bool> g_cachesOn{false};
// The state's bypassPools, for readers that only ask whether the pools are bypassed (containers that
// keep freed nodes ask at every removal): read without the lock, written under it with the state.
constinit std::atomic<bool> g_direct{QP_MEMORY_DIRECT != 0};

int ClassIndex(size_t size) {
    if (size <= 8) return 0;
    if (size <= 512) return int(std::bit_width(size - 1)) - 3;
    if (size == 16384) return 7;
    return -1;
}

bool SetUpPools() {
    if (!g_state.ranges.Init(16)) return false;
    g_state.classes[0] = new (g_poolStorage.p8) Pool8();
    g_state.classes[1] = new (g_poolStorage.p16) Pool16();
    g_state.classes[2] = new (g_poolStorage.p32) Pool32();
    g_state.classes[3] = new (g_poolStorage.p64) Pool64();
    g_state.classes[4] = new (g_poolStorage.p128) Pool128();
    g_state.classes[5] = new (g_poolStorage.p256) Pool256();
    g_state.classes[6] = new (g_poolStorage.p512) Pool512();
    g_state.classes[7] = new (g_poolStorage.p16384) Pool16384();
    g_state.poolsReady = true;
    g_rangeVersion.fetch_add(1, std::memory_order_release);
    return true;
}

// Under the lock: the site table of the block an item of class `index` lies in (null when the
// block has none), with the item's position in it.
uint32_t* ItemSites(int index, const CBucketBase* pool, const void* item, uint32_t& position) {
    const auto address = reinterpret_cast<uintptr_t>(item);
    BlockCache& cache = g_state.lastBlock[index];
    if (address <= cache.first || address >= cache.end) {
        const uintptr_t block = g_state.ranges.FindBlock(item);
        if (block == 0) return nullptr;
        cache = {block, block + pool->BlockAllocationSize()};
    }
    const auto* block = reinterpret_cast<const void*>(cache.first);
    position = pool->ItemIndex(block, item);
    return static_cast<uint32_t*>(CBucketBase::BlockWord(block));
}

// Under the lock: a new block for the pool, entered in the range table; false when the system heap
// is exhausted.
bool AddPoolBlock(CBucketBase* pool) {
    if (!g_state.ranges.Reserve()) return false;
    void* block = pool->AddBlock();
    if (block == nullptr) return false;
    const auto first = reinterpret_cast<uintptr_t>(block);
    g_state.ranges.Insert(first, first + pool->BlockAllocationSize() - 1);
    // Without a site table the block still serves; its items just have no recorded source.
    CBucketBase::SetBlockWord(block, std::calloc(pool->ItemsPerBlock(), sizeof(uint32_t)));
    g_rangeVersion.fetch_add(1, std::memory_order_release);
    return true;
}

// Under the lock: whether small requests may come from the pools now (set them up on first use).
bool PoolsServe() {
    if (!g_state.started || g_state.bypassPools) return false;
    return g_state.poolsReady || SetUpPools();
}

// Under the lock: an item of the smallest class that holds `size`, or null when the pools decline.
// The item remembers the caller's source file and line.
void* PoolAllocate(size_t size, bool zero, const char* file, int line) {
    const int index = ClassIndex(size);
    if (index < 0 || !PoolsServe()) return nullptr;
    CBucketBase* pool = g_state.classes[index];
    if (pool->FreeCount() == 0 && !AddPoolBlock(pool)) return nullptr;
    void* item = pool->PopItem(zero);
    uint32_t position = 0;
    if (uint32_t* sites = ItemSites(index, pool, item, position)) sites[position] = g_state.sites.Intern(file, line);
    return item;
}

struct PoolHit {
    CBucketBase* pool = nullptr;
    uintptr_t block = 0;
};

// Under the lock: the pool whose block holds the pointer (pool null when none).
PoolHit PoolOwning(const void* pointer) {
    if (!g_state.poolsReady) return {};
    const uintptr_t block = g_state.ranges.FindBlock(pointer);
    if (block == 0) return {};
    return {CBucketBase::BlockOwner(reinterpret_cast<const void*>(block)), block};
}

// Under the lock: the site id of a pool item (0 for a free item); kUnknownSite when its block keeps
// no site table.
constexpr uint32_t kUnknownSite = 0xFFFFFFFFu;
uint32_t& PoolItemSite(const PoolHit& hit, const void* item) {
    static uint32_t unknown;
    auto* sites = static_cast<uint32_t*>(CBucketBase::BlockWord(reinterpret_cast<const void*>(hit.block)));
    if (sites == nullptr) {
        unknown = kUnknownSite;
        return unknown;
    }
    return sites[hit.pool->ItemIndex(reinterpret_cast<const void*>(hit.block), item)];
}

// ---------------------------------------------------------------------------------------------
// Thread caches. Each thread keeps a few free items of every size class, so that a pooled
// allocation and free in the steady state take no lock: an allocation pops the thread's cache and
// takes the lock once to refill half of it when it is empty; a free finds the item's block in the
// thread's copy of the range table, pushes the item and takes the lock once to give half back when
// the cache is full. Everything shared (the pools, the range table, the site table, the counters)
// is still read and written only under "MemoryManagerMutex"; a thread's cache belongs to it alone.
// Items in a cache count as free pool bytes, and a thread's cache goes back to the pools when the
// thread ends.

// The 16 KiB class keeps 32: a stream of packets of that size takes a batch of blocks at one read
// and frees them as their events are delivered, and a batch of 32 then stays in the cache (at most
// 512 KiB parked a thread, and only on a thread that frees items of that class).
constexpr uint32_t kCacheCapacity[kClassCount] = {64, 64, 64, 64, 64, 64, 32, 32};
constexpr uint32_t kCacheMost = 64;
constexpr int kSiteCacheSize = 64;  // a power of two

constexpr size_t kClassItemSize[kClassCount] = {8, 16, 32, 64, 128, 256, 512, 16384};

struct ClassCache {
    // Written only by the owning thread; read (relaxed) by the statistics of other threads.
    std::atomic<uint32_t> count;
    void* items[kCacheMost];

    uint32_t Count() const { return count.load(std::memory_order_relaxed); }
    void SetCount(uint32_t n) { count.store(n, std::memory_order_relaxed); }
};

// A pool block found in the range table: its bounds, first item, class, item shift and item sites.
struct KnownBlock {
    uintptr_t first;
    uintptr_t end;
    uintptr_t firstItem;
    uint32_t* sites;
    int index;
    int shift;
};
constexpr int kKnownBlocks = 4;

struct CachedSite {
    const char* file;
    int32_t line;
    uint32_t id;
};

enum : uint8_t { kCacheUnused = 0, kCacheLive = 1, kCacheGone = 2 };

struct ThreadCache {
    ClassCache classes[kClassCount];
    // The thread's copy of the range table, and the block last found in it: its bounds, first item,
    // class and table of item sites.
    uintptr_t* ranges;
    int32_t rangeCount;
    int32_t rangeCapacity;
    uint64_t rangeVersion;
    KnownBlock blocks[kKnownBlocks];  // most recently found first
    CachedSite sites[kSiteCacheSize];
    ThreadCache* next;  // the list of live caches
    uint8_t state;
};

// Trivially constructed and destroyed, so it can be used at any point of the thread's life; the
// reaper below gives it back when the thread ends.
constinit thread_local ThreadCache t_cache{};
constinit ThreadCache* g_liveCaches = nullptr;  // under the lock

void ReleaseThreadCache(ThreadCache& cache);

struct CacheReaper {
    ~CacheReaper() { ReleaseThreadCache(t_cache); }
    // Does nothing itself: calling it is what constructs the thread's reaper, so its destructor runs
    // when the thread ends (a thread_local with a destructor is made only once it is used).
    void Arm() {}
};
thread_local CacheReaper t_cacheReaper;

int PoolClassIndex(const CBucketBase* pool) {
    for (int i = 0; i < kClassCount; ++i)
        if (g_state.classes[i] == pool) return i;
    return -1;
}

// Under the lock: brings the thread's copy of the range table up to date.
void SyncRanges(ThreadCache& cache) {
    const uint64_t version = g_rangeVersion.load(std::memory_order_acquire);
    if (cache.rangeVersion == version && cache.ranges != nullptr) return;
    const int count = g_state.ranges.Count();
    if (count > cache.rangeCapacity) {
        const int capacity = std::max(count + count / 2, 64);
        auto* grown = static_cast<uintptr_t*>(std::realloc(cache.ranges, size_t(capacity) * 2 * sizeof(uintptr_t)));
        if (grown == nullptr) return;
        cache.ranges = grown;
        cache.rangeCapacity = capacity;
    }
    if (count > 0) std::memcpy(cache.ranges, g_state.ranges.Words(), size_t(count) * 2 * sizeof(uintptr_t));
    cache.rangeCount = count;
    cache.rangeVersion = version;
}

// Under the lock: the thread's cache joins the live list (once).
bool RegisterThreadCache(ThreadCache& cache) {
    if (cache.state != kCacheUnused) return cache.state == kCacheLive;
    t_cacheReaper.Arm();
    cache.state = kCacheLive;
    cache.next = g_liveCaches;
    g_liveCaches = &cache;
    return true;
}

// Under the lock: items back to their pool.
void ReturnCachedItems(ThreadCache& cache, int index, uint32_t count) {
    ClassCache& held = cache.classes[index];
    CBucketBase* pool = g_state.classes[index];
    const uint32_t have = held.Count();
    count = std::min(count, have);
    // The oldest items go back; the most recently freed stay for the next allocations.
    for (uint32_t i = 0; i < count; ++i) {
        // Cached items are poisoned like free ones; the pool links them through their first bytes.
        ASAN_UNPOISON_MEMORY_REGION(held.items[i], pool->ItemSize());
        pool->Free(held.items[i]);
    }
    std::memmove(held.items, held.items + count, size_t(have - count) * sizeof(void*));
    held.SetCount(have - count);
}

void ReleaseThreadCache(ThreadCache& cache) {
    if (cache.state != kCacheLive) {
        cache.state = kCacheGone;
        return;
    }
    Guard guard;
    if (g_state.poolsReady)
        for (int i = 0; i < kClassCount; ++i) ReturnCachedItems(cache, i, cache.classes[i].Count());
    for (ThreadCache** link = &g_liveCaches; *link != nullptr; link = &(*link)->next) {
        if (*link == &cache) {
            *link = cache.next;
            break;
        }
    }
    std::free(cache.ranges);
    cache.ranges = nullptr;
    cache.rangeCount = cache.rangeCapacity = 0;
    cache.state = kCacheGone;
}

size_t SiteSlot(const char* file, int line) {
    return size_t((reinterpret_cast<uintptr_t>(file) >> 3) ^ uint32_t(line) * 0x9E3779B1u) & (kSiteCacheSize - 1);
}

// Under the lock: the id of a source site, kept in the thread's small cache of ids.
uint32_t SiteIdLocked(ThreadCache& cache, const char* file, int line) {
    const uint32_t id = g_state.sites.Intern(file, line);
    cache.sites[SiteSlot(file, line)] = {file, int32_t(line), id};
    return id;
}

// Finds the pool block of an item through the thread's copy of the range table and remembers it.
__attribute__((noinline)) bool FindCachedBlockSlow(ThreadCache& cache, const void* item) {
    const uintptr_t block = PoolRangeTable::FindBlockIn(cache.ranges, cache.rangeCount, item);
    if (block == 0) return false;
    CBucketBase* pool = CBucketBase::BlockOwner(reinterpret_cast<const void*>(block));
    const int index = PoolClassIndex(pool);
    if (index < 0) return false;
    std::memmove(&cache.blocks[1], &cache.blocks[0], sizeof(KnownBlock) * (kKnownBlocks - 1));
    KnownBlock& known = cache.blocks[0];
    known.first = block;
    known.end = block + pool->BlockAllocationSize();
    known.firstItem = reinterpret_cast<uintptr_t>(pool->ItemAt(reinterpret_cast<const void*>(block), 0));
    known.index = index;
    known.shift = std::countr_zero(kClassItemSize[index]);
    known.sites = static_cast<uint32_t*>(CBucketBase::BlockWord(reinterpret_cast<const void*>(block)));
    return true;
}

// Makes the item's block the thread's first known block; false when it is not a pool block.
inline bool FindCachedBlock(ThreadCache& cache, const void* item) {
    const auto address = reinterpret_cast<uintptr_t>(item);
    if (address > cache.blocks[0].first && address < cache.blocks[0].end) return true;
    for (int i = 1; i < kKnownBlocks; ++i) {
        if (address > cache.blocks[i].first && address < cache.blocks[i].end) {
            std::swap(cache.blocks[0], cache.blocks[i]);
            return true;
        }
    }
    return FindCachedBlockSlow(cache, item);
}

// Records (or clears, with 0) the source site of an item of the last block found.
inline void SetItemSite(const ThreadCache& cache, const void* item, uint32_t id) {
    const KnownBlock& known = cache.blocks[0];
    if (known.sites == nullptr) return;
    const auto position = uint32_t((reinterpret_cast<uintptr_t>(item) - known.firstItem) >> known.shift);
    std::atomic_ref<uint32_t>(known.sites[position]).store(id, std::memory_order_relaxed);
}

// Under the lock: fills half of an empty class cache from the pool; false when nothing came.
bool RefillCache(ThreadCache& cache, int index) {
    if (!PoolsServe()) return false;
    CBucketBase* pool = g_state.classes[index];
    ClassCache& held = cache.classes[index];
    const uint32_t wanted = std::max<uint32_t>(1, kCacheCapacity[index] / 2);
    uint32_t got = 0;
    void* taken[kCacheMost];
    while (got < wanted) {
        if (pool->FreeCount() == 0 && !AddPoolBlock(pool)) break;
        void* item = pool->PopItem(false);
        ASAN_POISON_MEMORY_REGION(item, pool->ItemSize());
        taken[got++] = item;
    }
    // The pool's next item is handed out first, as without the cache.
    const uint32_t have = held.Count();
    for (uint32_t i = 0; i < got; ++i) held.items[have + i] = taken[got - 1 - i];
    held.SetCount(have + got);
    SyncRanges(cache);
    return got > 0;
}

// Hands out the cache's top item of a class, recording its site.
inline void* TakeCachedItem(ThreadCache& cache, int index, uint32_t have, uint32_t site, bool zero) {
    ClassCache& held = cache.classes[index];
    void* item = held.items[have - 1];
    held.SetCount(have - 1);
    const size_t itemSize = kClassItemSize[index];
    ASAN_UNPOISON_MEMORY_REGION(item, itemSize);
    if (FindCachedBlock(cache, item)) SetItemSite(cache, item, site);
    if (zero) std::memset(item, 0, itemSize);
    return item;
}

// The allocation's one lock: the cache registers, refills or learns the site's id, as needed.
__attribute__((noinline)) void* CacheAllocateSlow(ThreadCache& cache, int index, bool zero, const char* file, int line) {
    uint32_t site = 0;
    uint32_t have = 0;
    {
        Guard guard;
        if (!RegisterThreadCache(cache)) return nullptr;
        if (cache.classes[index].Count() == 0 && !RefillCache(cache, index)) return nullptr;
        site = SiteIdLocked(cache, file, line);
        have = cache.classes[index].Count();
    }
    return TakeCachedItem(cache, index, have, site, zero);
}

// A pooled allocation through the thread's cache; null when the cache cannot serve it (the caller
// takes the locked path then).
inline void* CacheAllocate(size_t size, bool zero, const char* file, int line) {
    if (!g_cachesOn.load(std::memory_order_relaxed)) return nullptr;
    const int index = ClassIndex(size);
    if (index < 0) return nullptr;
    ThreadCache& cache = t_cache;
    const uint32_t have = cache.classes[index].Count();
    const CachedSite& site = cache.sites[SiteSlot(file, line)];
    if (have == 0 || site.file != file || site.line != line || cache.state != kCacheLive) [[unlikely]]
        return CacheAllocateSlow(cache, index, zero, file, line);
    return TakeCachedItem(cache, index, have, site.id, zero);
}

// Gives back half of a full class cache under the lock.
__attribute__((noinline)) void TrimCache(ThreadCache& cache, int index) {
    Guard guard;
    ReturnCachedItems(cache, index, kCacheCapacity[index] / 2);
}

// A free of a pool item into the thread's cache; false when the pointer is not a pool item the
// thread's copy of the range table knows (the caller takes the locked path then).
inline bool CacheFree(void* block) {
    ThreadCache& cache = t_cache;
    if (cache.state != kCacheLive || !FindCachedBlock(cache, block)) return false;
    const int index = cache.blocks[0].index;
    ClassCache& held = cache.classes[index];
    SetItemSite(cache, block, 0);
    if (held.Count() == kCacheCapacity[index]) [[unlikely]]
        TrimCache(cache, index);
    ASAN_POISON_MEMORY_REGION(block, kClassItemSize[index]);
    const uint32_t have = held.Count();
    held.items[have] = block;
    held.SetCount(have + 1);
    return true;
}

void WriteHeader(unsigned char* raw, size_t size) {
    const uint64_t zero = 0;
    const auto low = uint32_t(size);
    std::memcpy(raw, &zero, 8);
    std::memcpy(raw + 8, &low, 4);
    std::memcpy(raw + 12, &kMagicA, 4);
    std::memcpy(raw + 16, &kMagicB, 4);
    std::memset(raw + 20, 0, 12);
}

bool HeaderIntact(const unsigned char* raw, size_t size) {
    uint32_t low = 0, a = 0, b = 0;
    std::memcpy(&low, raw + 8, 4);
    std::memcpy(&a, raw + 12, 4);
    std::memcpy(&b, raw + 16, 4);
    return a == kMagicA && b == kMagicB && low == uint32_t(size);
}

void SystemFree(const MemorySystemHeap* heap, void* raw, size_t bytes) {
    if (heap != nullptr) {
        heap->free(raw, bytes);
    } else {
        std::free(raw);
    }
}

// Under the lock: a tracked block of `size` bytes (not zeroed), or null.
void* TrackedAllocate(size_t size, const char* file, int line) {
    if (size > SIZE_MAX - kHeaderSize) return nullptr;
    const MemorySystemHeap* heap = g_state.systemHeap;
    auto* raw = static_cast<unsigned char*>(heap != nullptr ? heap->allocate(size + kHeaderSize)
                                                            : std::malloc(size + kHeaderSize));
    if (raw == nullptr) return nullptr;
    unsigned char* user = raw + kHeaderSize;
    if (!g_state.tracked.Insert({Encode(user), 0, size, file, heap, int32_t(line), 0})) {
        SystemFree(heap, raw, size + kHeaderSize);
        return nullptr;
    }
    WriteHeader(raw, size);
    ASAN_POISON_MEMORY_REGION(raw, kHeaderSize);
    g_state.currentBytes += int64_t(size);
    if (g_state.currentBytes > g_state.peakBytes) g_state.peakBytes = g_state.currentBytes;
    return user;
}

struct Damage {
    const void* block = nullptr;
    const char* file = nullptr;
    int line = 0;
};

// Under the lock: frees a tracked block (or the block an aligned alias lies in) given its entry.
void TrackedFree(TrackedEntry* entry, Damage& damage) {
    if (entry->base != 0) {
        const uintptr_t base = entry->base;
        // The gap in front of the aligned pointer was poisoned when the alias was made.
        ASAN_UNPOISON_MEMORY_REGION(Decode(base), size_t(~entry->key - ~base));
        g_state.tracked.Erase(entry);
        TrackedEntry* owner = g_state.tracked.Find(Decode(base));
        if (owner != nullptr) TrackedFree(owner, damage);
        return;
    }
    auto* user = static_cast<unsigned char*>(Decode(entry->key));
    unsigned char* raw = user - kHeaderSize;
    const size_t size = entry->size;
    const MemorySystemHeap* heap = entry->heap;
    // Only the header was poisoned by the manager; the sanitizer resets the rest itself on free.
    ASAN_UNPOISON_MEMORY_REGION(raw, kHeaderSize);
    if (!HeaderIntact(raw, size)) damage = {user, entry->file, entry->line};
    g_state.currentBytes -= int64_t(size);
    g_state.tracked.Erase(entry);
    SystemFree(heap, raw, size + kHeaderSize);
}

void ReportDamage(const Damage& damage) {
    if (damage.block == nullptr) return;
    Console_ErrorPrint("Memory block %p (allocated at %s:%d) had its header overwritten\n", damage.block,
                       damage.file != nullptr ? damage.file : "?", damage.line);
}

// Under the lock: moves a tracked block of the C library's heap to `size` bytes with realloc, so a
// large block grows by remapping its pages rather than by a fresh block, a copy and a free. Null,
// with the block untouched, when the block is not such a block, its header is damaged (the general
// path reports that), or the heap is exhausted. The bytes past the old size are zeroed.
void* TrackedResize(TrackedEntry* entry, size_t size) {
    if (entry->base != 0 || entry->heap != nullptr || size > SIZE_MAX - kHeaderSize) return nullptr;
    auto* user = static_cast<unsigned char*>(Decode(entry->key));
    unsigned char* raw = user - kHeaderSize;
    const size_t oldSize = entry->size;
    ASAN_UNPOISON_MEMORY_REGION(raw, kHeaderSize);
    if (!HeaderIntact(raw, oldSize)) {
        ASAN_POISON_MEMORY_REGION(raw, kHeaderSize);
        return nullptr;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(raw, size + kHeaderSize));
    if (moved == nullptr) {
        ASAN_POISON_MEMORY_REGION(raw, kHeaderSize);
        return nullptr;
    }
    TrackedEntry record = *entry;
    // One entry out and one in: the table never grows here, so the insertion cannot fail.
    g_state.tracked.Erase(entry);
    record.key = Encode(moved + kHeaderSize);
    record.size = size;
    g_state.tracked.Insert(record);
    WriteHeader(moved, size);
    ASAN_POISON_MEMORY_REGION(moved, kHeaderSize);
    if (size > oldSize) std::memset(moved + kHeaderSize + oldSize, 0, size - oldSize);
    g_state.currentBytes += int64_t(size) - int64_t(oldSize);
    if (g_state.currentBytes > g_state.peakBytes) g_state.peakBytes = g_state.currentBytes;
    return moved + kHeaderSize;
}

// Under the lock: the requested size of a block the manager handed out; false when unknown.
// Aligned aliases count as unknown unless allowAliases.
bool KnownSize(const void* block, size_t& size, bool allowAliases) {
    if (CBucketBase* pool = PoolOwning(block).pool) {
        size = pool->ItemSize();
        return true;
    }
    TrackedEntry* entry = g_state.tracked.Find(block);
    if (entry == nullptr || (entry->base != 0 && !allowAliases)) return false;
    size = entry->size;
    return true;
}

// Pool or tracked path under the lock; null when the heap is exhausted.
void* AllocateLocked(size_t size, const char* file, int line, bool zero) {
    if (void* item = PoolAllocate(size, zero, file, line)) return item;
    void* block = TrackedAllocate(size, file, line);
    if (block != nullptr && zero) std::memset(block, 0, size);
    return block;
}

void OutOfMemory(size_t size) {
    OutOfMemoryHandler handler;
    {
        Guard guard;
        handler = g_state.outOfMemory;
    }
    if (handler == nullptr) return;
    MemoryManager_ReportStats(nullptr, nullptr, false);
    char text[1024];
    std::snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  static_cast<unsigned long long>(size));
    handler(text);
}

#if !defined(QP_NO_GLOBAL_OPERATORS)
// The global operators: a unique block for size 0, std::bad_alloc on failure. Blocks are not
// zeroed: constructors and value-initialisation set what an object needs, so a fill here would only
// be paid again (and for a large container block, on every page). Code that needs zeroed memory asks
// for it (value-initialised arrays, MemoryManager_Allocate's zero flag).
void* OperatorNew(size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* block = MemoryManager_Allocate(size, kOperatorNewFile, 0, false)) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* OperatorNewNothrow(size_t size) noexcept {
    try {
        return OperatorNew(size);
    } catch (...) {
        return nullptr;
    }
}

void* OperatorNewAligned(size_t size, std::align_val_t alignment) {
    if (size == 0) size = 1;
    for (;;) {
        if (void* block = MemoryManager_AllocateAligned(size, size_t(alignment), kOperatorNewFile, 0, false)) {
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* OperatorNewAlignedNothrow(size_t size, std::align_val_t alignment) noexcept {
    try {
        return OperatorNewAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

#endif

}  // namespace

// ---------------------------------------------------------------------------------------------
// Allocation

namespace {

__attribute__((noinline)) void* AllocateUnderLock(size_t size, const char* file, int line, bool zero) {
    void* block;
    {
        Guard guard;
        block = AllocateLocked(size, file, line, zero);
    }
    if (block == nullptr) OutOfMemory(size);
    return block;
}

__attribute__((noinline)) void DeallocateUnderLock(void* block) {
    Damage damage;
    {
        Guard guard;
        // The thread's copy of the range table may be behind (or not made yet): bring it up while the
        // lock is held, so the thread's next frees of pool items take no lock.
        if (g_cachesOn.load(std::memory_order_relaxed) && RegisterThreadCache(t_cache)) SyncRanges(t_cache);
        if (const PoolHit hit = PoolOwning(block); hit.pool != nullptr && hit.pool->Free(block)) {
            std::atomic_ref<uint32_t>(PoolItemSite(hit, block)).store(0, std::memory_order_relaxed);
            return;
        }
        if (TrackedEntry* entry = g_state.tracked.Find(block)) {
            TrackedFree(entry, damage);
        } else {
            guard.Unlock();
            std::free(block);
            return;
        }
    }
    ReportDamage(damage);
}

}  // namespace

void* MemoryManager_Allocate(size_t size, const char* file, int line, bool zero) {
    if (size == 0) return nullptr;
    if (void* item = CacheAllocate(size, zero, file, line)) return item;
    return AllocateUnderLock(size, file, line, zero);
}

void* MemoryManager_AllocateTracked(size_t size, const char* file, int line, bool zero) {
    if (size == 0) return nullptr;
    void* block;
    {
        Guard guard;
        block = TrackedAllocate(size, file, line);
    }
    if (block == nullptr) {
        OutOfMemory(size);
        return nullptr;
    }
    if (zero) std::memset(block, 0, size);
    return block;
}

void* MemoryManager_AllocateAligned(size_t size, size_t alignment, const char* file, int line, bool zero) {
    if (size == 0) return nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment > SIZE_MAX - size) return nullptr;
    const size_t padded = size + alignment - 1;
    void* result = nullptr;
    {
        Guard guard;
        void* block = AllocateLocked(padded, file, line, false);
        if (block != nullptr) {
            const auto address = reinterpret_cast<uintptr_t>(block);
            const uintptr_t aligned = (address + alignment - 1) & ~uintptr_t(alignment - 1);
            result = reinterpret_cast<void*>(aligned);
            if (aligned != address) {
                // The moved pointer has its marker pair in front: 0x1234ABCD, then the offset from
                // the block with its top bit set. The side table knows it as an alias of the block.
                if (!g_state.tracked.Insert({Encode(result), Encode(block), size, file, nullptr, int32_t(line), 0})) {
                    Damage damage;
                    TrackedFree(g_state.tracked.Find(block), damage);
                    result = nullptr;
                } else {
                    const uint32_t marker[2] = {kAlignedMarker, uint32_t(aligned - address) | 0x80000000u};
                    if (aligned - address >= 8) std::memcpy(reinterpret_cast<void*>(aligned - 8), marker, 8);
                    ASAN_POISON_MEMORY_REGION(block, aligned - address);
                }
            }
        }
    }
    if (result == nullptr) {
        OutOfMemory(padded);
        return nullptr;
    }
    if (zero) std::memset(result, 0, size);
    return result;
}

void MemoryManager_Deallocate(void* block) {
    if (block == nullptr) return;
    if (CacheFree(block)) return;
    DeallocateUnderLock(block);
}

void MemoryManager_DeallocateMany(void* const* blocks, size_t count) {
    // The lock is let go between runs, so another thread waits at most one run.
    constexpr size_t kRun = 512;
    ThreadCache& cache = t_cache;
    for (size_t i = 0; i < count;) {
        if (cache.state != kCacheLive) {
            for (; i < count; ++i) MemoryManager_Deallocate(blocks[i]);
            return;
        }
        Guard guard;
        for (const size_t end = std::min(count, i + kRun); i < end; ++i) {
            void* block = blocks[i];
            if (block == nullptr) continue;
            if (!FindCachedBlock(cache, block)) {
                DeallocateUnderLock(block);
                continue;
            }
            SetItemSite(cache, block, 0);
            g_state.classes[cache.blocks[0].index]->Free(block);
        }
    }
}

void* MemoryManager_Reallocate(void* block, size_t size, const char* file, int line) {
    if (block == nullptr) return MemoryManager_Allocate(size, file, line, true);
    size_t oldSize = 0;
    bool known;
    {
        Guard guard;
        known = KnownSize(block, oldSize, false);
        // A tracked block (not a pool item) grows where it lies.
        if (known && size > oldSize) {
            if (TrackedEntry* entry = g_state.tracked.Find(block)) {
                if (void* moved = TrackedResize(entry, size)) return moved;
            }
        }
    }
    if (!known) {
        ErrorConsole().Output("Why are we reallocing a block that we didn't alloc?!\n");
        return nullptr;
    }
    if (size == oldSize) return block;
    if (size == 0) {
        MemoryManager_Deallocate(block);
        return nullptr;
    }
    // Only the bytes past the old size need zeroing: the rest is copied over.
    void* fresh = MemoryManager_Allocate(size, file, line, false);
    if (fresh == nullptr) return nullptr;  // the old block stays valid
    std::memcpy(fresh, block, std::min(size, oldSize));
    if (size > oldSize) std::memset(static_cast<char*>(fresh) + oldSize, 0, size - oldSize);
    MemoryManager_Deallocate(block);
    return fresh;
}

void* MemoryManager_ReallocateInPlace(void** variable, size_t size, const char* file, int line) {
    void* result = MemoryManager_Reallocate(*variable, size, file, line);
    *variable = result;
    return result;
}

bool MemoryManager_IsOwnBlock(const void* block) {
    if (block == nullptr) return false;
    Guard guard;
    return g_state.tracked.Find(block) != nullptr;
}

bool MemoryManager_IsManagedBlock(const void* block) {
    if (block == nullptr) return false;
    Guard guard;
    if (const PoolHit hit = PoolOwning(block); hit.pool != nullptr)
        return std::atomic_ref<uint32_t>(PoolItemSite(hit, block)).load(std::memory_order_relaxed) != 0;
    return g_state.tracked.Find(block) != nullptr;
}

bool MemoryManager_BlockSource(const void* block, const char** file, int* line) {
    if (block == nullptr) return false;
    Guard guard;
    if (const PoolHit hit = PoolOwning(block); hit.pool != nullptr) {
        const SourceSite* site =
            g_state.sites.At(std::atomic_ref<uint32_t>(PoolItemSite(hit, block)).load(std::memory_order_relaxed));
        if (site == nullptr) return false;
        *file = site->file;
        *line = site->line;
        return true;
    }
    const TrackedEntry* entry = g_state.tracked.Find(block);
    if (entry == nullptr) return false;
    *file = entry->file;
    *line = entry->line;
    return true;
}

Mutex& MemoryManager_Mutex() { return Lock(); }

int64_t MemoryManager_LockCount() { return g_lockCount.load(std::memory_order_relaxed); }

size_t MemoryManager_BlockSize(const void* block) {
    if (block == nullptr) return 0;
    Guard guard;
    size_t size = 0;
    return KnownSize(block, size, true) ? size : 0;
}

void MemoryManager_Populate(void* block, size_t size) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it and nothing happens
#endif
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (block == nullptr || page == 0 || (page & (page - 1)) != 0) return;
    const auto start = reinterpret_cast<uintptr_t>(block);
    if (size > UINTPTR_MAX - start) return;
    // Only the pages that lie wholly inside the block: the advice applies to whole pages, and a page
    // the block shares with its neighbours is in use (hence mapped) already or belongs to them.
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + size) & ~(page - 1);
    if (end <= first) return;
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

// ---------------------------------------------------------------------------------------------
// Long-lived blocks on huge pages
//
// The pools' blocks and the value-cell blocks hold the engine's small objects: script objects,
// property maps and their cells, map entries. A large heap of them is read in no useful order (the
// collector's marking and freeing, lookups in big maps), and with 4 KiB pages nearly every such
// read also misses the processor's address-translation cache and walks the page tables. These
// blocks are carved from regions of address space aligned to 2 MiB and advised for transparent
// huge pages, so one translation covers 2 MiB of objects where the system grants huge pages on
// request; elsewhere the advice is refused and the regions behave as ordinary memory. Only the
// pages touched take memory. A block given back (a pool emptied at shutdown) returns its pages to
// the system and its range serves the next block of the same size.

namespace {

constexpr size_t kHugePageBytes = size_t(2) << 20;
constexpr size_t kHugeRegionBytes = size_t(64) << 20;
constexpr size_t kHugeBlockAlignment = 64;
constexpr int kHugeFreeRanges = 64;

struct HugeArena {
    char* next = nullptr;  // the unused rest of the current region
    char* end = nullptr;
    struct Range {
        char* start;
        size_t bytes;
    } freed[kHugeFreeRanges];
    int freedCount = 0;
};
HugeArena g_hugeArena;  // under the memory manager's lock

size_t HugeBlockBytes(size_t bytes) { return (bytes + kHugeBlockAlignment - 1) & ~(kHugeBlockAlignment - 1); }

bool NewHugeRegion(size_t atLeast) {
    const size_t bytes = std::max(kHugeRegionBytes, (atLeast + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
    // Reserved with room to slide the start up to the next 2 MiB boundary; the slack is unmapped.
    void* mapped = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return false;
    const auto raw = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (raw + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (start > raw) munmap(mapped, start - raw);
    const uintptr_t tail = raw + bytes + kHugePageBytes - (start + bytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(start + bytes), tail);
#ifdef MADV_HUGEPAGE
    (void)madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
#ifdef QP_LEAK_CHECKED
    __lsan_register_root_region(reinterpret_cast<void*>(start), bytes);
#endif
    g_hugeArena.next = reinterpret_cast<char*>(start);
    g_hugeArena.end = reinterpret_cast<char*>(start + bytes);
    return true;
}

void* HugeAllocate(size_t bytes) {
    HugeArena& arena = g_hugeArena;
    bytes = HugeBlockBytes(bytes);
    for (int i = 0; i < arena.freedCount; ++i) {
        if (arena.freed[i].bytes != bytes) continue;
        char* block = arena.freed[i].start;
        arena.freed[i] = arena.freed[--arena.freedCount];
        return block;
    }
    if (static_cast<size_t>(arena.end - arena.next) < bytes && !NewHugeRegion(bytes)) return nullptr;
    char* block = arena.next;
    arena.next += bytes;
    return block;
}

void HugeFree(void* block, size_t bytes) {
    HugeArena& arena = g_hugeArena;
    bytes = HugeBlockBytes(bytes);
    // The whole pages inside the block go back to the system (they read as zero when used again).
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + bytes) & ~(page - 1);
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    // With no room left to note it, the range stays reserved and unused.
    if (arena.freedCount < kHugeFreeRanges) arena.freed[arena.freedCount++] = {static_cast<char*>(block), bytes};
}

const MemorySystemHeap g_hugeHeap{HugeAllocate, HugeFree};

}  // namespace

void* MemoryManager_AllocateOnHugePages(size_t size, const char* file, int line) {
    if (size == 0) return nullptr;
    void* block = nullptr;
    {
        Guard guard;
        // A test's own system heap stays in charge.
        if (g_state.systemHeap == nullptr) {
            g_state.systemHeap = &g_hugeHeap;
            block = TrackedAllocate(size, file, line);
            g_state.systemHeap = nullptr;
        }
    }
    return block != nullptr ? block : MemoryManager_AllocateTracked(size, file, line, false);
}

// ---------------------------------------------------------------------------------------------
// Statistics

int64_t MemoryManager_PoolBytes() {
    Guard guard;
    int64_t bytes = 0;
    if (g_state.poolsReady) {
        for (CBucketBase* pool : g_state.classes) bytes += pool->FreeBytes();
    }
    for (const ThreadCache* cache = g_liveCaches; cache != nullptr; cache = cache->next)
        for (int i = 0; i < kClassCount; ++i) bytes += int64_t(cache->classes[i].Count()) * int64_t(kClassItemSize[i]);
    if (g_state.interpreterStackPool != nullptr) bytes += g_state.interpreterStackPool->FreeBytes();
    return bytes;
}

int64_t MemoryManager_TrackedBytes() {
    Guard guard;
    return g_state.currentBytes;
}

int64_t MemoryManager_PeakTrackedBytes() {
    Guard guard;
    return g_state.peakBytes;
}

MemoryStats MemoryManager_GetStats() {
    Guard guard;
    // The heap walk: bytes in use in the system heap's arenas and its mapped chunks. A heap that
    // reports nothing (a sanitizer's allocator) is represented by the tracked bytes.
    const struct mallinfo2 info = mallinfo2();
    int64_t heapUsed = int64_t(info.uordblks) + int64_t(info.hblkhd);
    heapUsed = std::max(heapUsed, g_state.currentBytes);
    int64_t free = MemoryManager_PoolBytes();
    if (g_state.valueRecordFreeBytes != nullptr) free += g_state.valueRecordFreeBytes();
    MemoryStats stats;
    stats.totalUsed = heapUsed - free;
    stats.free = free;
    stats.peak = g_state.peakBytes;
    return stats;
}

void MemoryManager_ReportStats(MemoryStatsCallback callback, void* user, bool quiet) {
    const MemoryStats stats = MemoryManager_GetStats();
    struct Line {
        const char* key;
        const char* format;
        int64_t value;
    };
    const Line lines[3] = {
        {"totalUsed", "Total memory used = %lld (0x%08llx) bytes %.2fMB\n", stats.totalUsed},
        {"free", "Free memory = %lld (0x%08llx) bytes %.2fMB\n", stats.free},
        {"peakUsage", "Peak memory used = %lld (0x%08llx) bytes %.2fMB\n", stats.peak},
    };
    for (const Line& entry : lines) {
        if (entry.value == 0) continue;
        if (callback != nullptr) callback(user, entry.key, entry.value);
        if (!quiet) {
            const float megabytes = float(entry.value) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
            OutputConsole().Output(entry.format, static_cast<long long>(entry.value),
                                   static_cast<unsigned long long>(entry.value), double(megabytes));
        }
    }
}

void MemoryManager_Init() {
    Guard guard;
    g_state.started = true;
    g_cachesOn.store(!g_state.bypassPools, std::memory_order_relaxed);
}

void MemoryManager_NextFrame() { g_state.frameCount.fetch_add(1, std::memory_order_relaxed); }

int64_t MemoryManager_FrameCount() { return g_state.frameCount.load(std::memory_order_relaxed); }

void MemoryManager_SetValueRecordFreeBytes(MemoryFreeBytesFn freeBytes) {
    Guard guard;
    g_state.valueRecordFreeBytes = freeBytes;
}

void MemoryManager_SetInterpreterStackPool(const CBucketBase* pool) {
    Guard guard;
    g_state.interpreterStackPool = pool;
}

void MemoryManager_SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
    Guard guard;
    g_state.outOfMemory = handler;
}

bool MemoryManager_IsDirect() { return g_direct.load(std::memory_order_relaxed); }

bool MemoryManager_PoolsServe() { return g_cachesOn.load(std::memory_order_relaxed); }

void MemoryManager_SetDirect(bool direct) {
    Guard guard;
    g_state.bypassPools = direct;
    g_direct.store(direct, std::memory_order_relaxed);
    g_cachesOn.store(g_state.started && !direct, std::memory_order_relaxed);
}

void MemoryManager_SetSystemHeap(const MemorySystemHeap* heap) {
    Guard guard;
    g_state.systemHeap = heap;
}

// ---------------------------------------------------------------------------------------------
// Live-block listing

namespace {

struct BlockRecord {
    const void* block;
    size_t size;
    const char* file;
    int line;
};

// Copies the live tracked blocks (aliases excluded) and, when asked, the live pool items into a
// system-heap array; null when there are none. A pool item's size is its class size.
BlockRecord* SnapshotBlocks(size_t& count, bool tracked, bool poolItems) {
    Guard guard;
    count = 0;
    const TrackedTable& table = g_state.tracked;
    size_t room = tracked ? table.count : 0;
    if (poolItems && g_state.poolsReady) {
        for (const CBucketBase* pool : g_state.classes) room += pool->UsedCount();
    }
    if (room == 0) return nullptr;
    auto* records = static_cast<BlockRecord*>(std::malloc(room * sizeof(BlockRecord)));
    if (records == nullptr) return nullptr;
    for (size_t i = 0; tracked && i < table.capacity; ++i) {
        const TrackedEntry& entry = table.entries[i];
        if (entry.key == 0 || entry.base != 0) continue;
        records[count++] = {Decode(entry.key), entry.size, entry.file, entry.line};
    }
    if (poolItems && g_state.poolsReady) {
        for (int b = 0; b < g_state.ranges.Count(); ++b) {
            const auto* block = reinterpret_cast<const void*>(g_state.ranges.BlockAt(b));
            const CBucketBase* pool = CBucketBase::BlockOwner(block);
            const auto* sites = static_cast<const uint32_t*>(CBucketBase::BlockWord(block));
            if (sites == nullptr) continue;
            for (uint32_t i = 0, n = pool->ItemsPerBlock(); i < n && count < room; ++i) {
                const SourceSite* site =
                    g_state.sites.At(std::atomic_ref<const uint32_t>(sites[i]).load(std::memory_order_relaxed));
                if (site != nullptr) records[count++] = {pool->ItemAt(block, i), pool->ItemSize(), site->file, site->line};
            }
        }
    }
    return records;
}

void ForEachRecord(bool tracked, bool poolItems, MemoryBlockCallback callback, void* user) {
    size_t count = 0;
    BlockRecord* records = SnapshotBlocks(count, tracked, poolItems);
    for (size_t i = 0; i < count; ++i) {
        callback(user, records[i].block, records[i].size, records[i].file, records[i].line);
    }
    std::free(records);
}

}  // namespace

void MemoryManager_ForEachTrackedBlock(MemoryBlockCallback callback, void* user) {
    ForEachRecord(true, false, callback, user);
}

void MemoryManager_ForEachPoolItem(MemoryBlockCallback callback, void* user) {
    ForEachRecord(false, true, callback, user);
}

void MemoryManager_DumpLiveBlocks(int maxLines) {
    size_t count = 0;
    BlockRecord* records = SnapshotBlocks(count, true, true);
    auto sameSite = [](const BlockRecord& a, const BlockRecord& b) {
        return a.line == b.line && (a.file == b.file || (a.file != nullptr && b.file != nullptr &&
                                                          std::strcmp(a.file, b.file) == 0));
    };
    auto siteOrder = [](const BlockRecord& a, const BlockRecord& b) {
        const int byFile = std::strcmp(a.file != nullptr ? a.file : "", b.file != nullptr ? b.file : "");
        return byFile != 0 ? byFile < 0 : a.line < b.line;
    };
    std::sort(records, records + count, siteOrder);
    // Merge each site into one record: size holds the site's total, block the count of blocks.
    size_t sites = 0;
    for (size_t i = 0; i < count;) {
        size_t j = i;
        size_t total = 0;
        while (j < count && sameSite(records[i], records[j])) total += records[j++].size;
        records[sites] = {reinterpret_cast<const void*>(j - i), total, records[i].file, records[i].line};
        ++sites;
        i = j;
    }
    std::sort(records, records + sites, [](const BlockRecord& a, const BlockRecord& b) { return a.size > b.size; });
    Console_ErrorPrint("Live blocks: %zu\n", count);
    for (size_t i = 0; i < sites && int(i) < maxLines; ++i) {
        Console_ErrorPrint("%s:%d: %zu blocks, %zu bytes\n", records[i].file != nullptr ? records[i].file : "?",
                           records[i].line, reinterpret_cast<size_t>(records[i].block), records[i].size);
    }
    std::free(records);
}

// ---------------------------------------------------------------------------------------------
// json-c hooks

void* MemoryManager_MallocHook(size_t size) {
    return MemoryManager_Allocate(size == 0 ? 1 : size, "json-c", 0, false);
}

void* MemoryManager_CallocHook(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const size_t total = count * size;
    return MemoryManager_Allocate(total == 0 ? 1 : total, "json-c", 0, true);
}

void* MemoryManager_ReallocHook(void* block, size_t size) {
    return MemoryManager_Reallocate(block, size, "json-c", 0);
}

char* MemoryManager_StrdupHook(const char* text) {
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemoryManager_Allocate(length + 1, "json-c", 0, true));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

// The platform layer's texts (environment values) come from this manager, from the program's start.
namespace {
void* AllocatePlatformText(size_t size, const char* file, int line) {
    return MemoryManager_Allocate(size, file, line, false);
}
[[maybe_unused]] const bool g_platformAllocatorInstalled = (Platform_SetTextAllocator(&AllocatePlatformText), true);
}  // namespace

// ---------------------------------------------------------------------------------------------
// The program's global allocation operators.

// Every program that links the engine names this symbol as undefined (see the engine's link
// options), so this file, and with it the operators below, is linked even into a program whose own
// code never calls into the memory manager.
extern "C" {
extern const int qp_memory_manager_link_anchor;
const int qp_memory_manager_link_anchor = 1;
}

#if !defined(QP_NO_GLOBAL_OPERATORS)
void* operator new(size_t size) { return OperatorNew(size); }
void* operator new[](size_t size) { return OperatorNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return OperatorNewNothrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return OperatorNewNothrow(size); }
void* operator new(size_t size, std::align_val_t alignment) { return OperatorNewAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return OperatorNewAligned(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return OperatorNewAlignedNothrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return OperatorNewAlignedNothrow(size, alignment);
}

void operator delete(void* block) noexcept { MemoryManager_Deallocate(block); }
void operator delete[](void* block) noexcept { MemoryManager_Deallocate(block); }
void operator delete(void* block, size_t) noexcept { MemoryManager_Deallocate(block); }
void operator delete[](void* block, size_t) noexcept { MemoryManager_Deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MemoryManager_Deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { MemoryManager_Deallocate(block); }
void operator delete(void* block, std::align_val_t) noexcept { MemoryManager_Deallocate(block); }
void operator delete[](void* block, std::align_val_t) noexcept { MemoryManager_Deallocate(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { MemoryManager_Deallocate(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { MemoryManager_Deallocate(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    MemoryManager_Deallocate(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    MemoryManager_Deallocate(block);
}
#endif

void MemoryLog_Event(const char*) {
    // Memory log work: append the line to the log with the current usage.
}
