#include "core/base/memory_manager.h"
#include "core/base/memory_manager_runs.h"

#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/base/memory_pages.h"
#include "core/base/memory_pool.h"

namespace {

// Reads bytes the manager keeps in front of a block (poisoned under AddressSanitizer).
template <typename T>
T ReadGuarded(const void* at) {
    ASAN_UNPOISON_MEMORY_REGION(at, sizeof(T));
    T value;
    std::memcpy(&value, at, sizeof(T));
    ASAN_POISON_MEMORY_REGION(at, sizeof(T));
    return value;
}

bool AllZero(const void* block, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Switches the size-class pools on for one test, whatever the build's default.
class PooledMemory : public testing::Test {
protected:
    void SetUp() override {
        m_wasDirect = MemoryManager_IsDirect();
        MemoryManager_Init();
        MemoryManager_SetDirect(false);
    }
    void TearDown() override { MemoryManager_SetDirect(m_wasDirect); }

private:
    bool m_wasDirect = false;
};

// Bypasses the pools for one test.
class DirectMemory : public testing::Test {
protected:
    void SetUp() override {
        m_wasDirect = MemoryManager_IsDirect();
        MemoryManager_SetDirect(true);
    }
    void TearDown() override { MemoryManager_SetDirect(m_wasDirect); }

private:
    bool m_wasDirect = false;
};

TEST(MemoryManager, ZeroSizeAndNull) {
    EXPECT_EQ(MemoryManager_Allocate(0, __FILE__, __LINE__, true), nullptr);
    MemoryManager_Deallocate(nullptr);
    EXPECT_FALSE(MemoryManager_IsOwnBlock(nullptr));
    EXPECT_EQ(MemoryManager_AllocateAligned(0, 16, __FILE__, __LINE__, false), nullptr);
}

TEST_F(DirectMemory, TrackedBlockHasHeaderAndIsOwn) {
    auto* block = static_cast<unsigned char*>(MemoryManager_Allocate(100, __FILE__, __LINE__, true));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryManager_IsOwnBlock(block));
    EXPECT_TRUE(AllZero(block, 100));
    EXPECT_EQ(ReadGuarded<uint64_t>(block - 32), 0u);
    EXPECT_EQ(ReadGuarded<uint32_t>(block - 24), 100u);
    EXPECT_EQ(ReadGuarded<uint32_t>(block - 20), 0xDEADC0DEu);
    EXPECT_EQ(ReadGuarded<uint32_t>(block - 16), 0xBAADB00Bu);
    EXPECT_EQ(MemoryManager_BlockSize(block), 100u);
    MemoryManager_Deallocate(block);
}

TEST_F(DirectMemory, TrackedBytesFollowAllocations) {
    const int64_t before = MemoryManager_TrackedBytes();
    void* block = MemoryManager_Allocate(5000, __FILE__, __LINE__, false);
    EXPECT_EQ(MemoryManager_TrackedBytes(), before + 5000);
    EXPECT_GE(MemoryManager_PeakTrackedBytes(), before + 5000);
    MemoryManager_Deallocate(block);
    EXPECT_EQ(MemoryManager_TrackedBytes(), before);
}

TEST(MemoryManager, ForeignBlocksGoToTheSystemHeap) {
    void* foreign = std::calloc(1, 64);
    EXPECT_FALSE(MemoryManager_IsOwnBlock(foreign));
    EXPECT_FALSE(MemoryManager_IsManagedBlock(foreign));
    EXPECT_EQ(MemoryManager_BlockSize(foreign), 0u);
    // Handed to the system heap's free; the leak checker would report it otherwise.
    MemoryManager_Deallocate(foreign);
}

TEST(MemoryManager, ReallocatingAForeignBlockLeavesItAlone) {
    void* foreign = std::malloc(32);
    std::memset(foreign, 0x5A, 32);
    EXPECT_EQ(MemoryManager_Reallocate(foreign, 64, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(foreign)[31], 0x5A);
    std::free(foreign);
}

// Reallocation rules hold for pool items and tracked blocks alike.
void CheckReallocation() {
    // Null allocates zeroed.
    auto* block = static_cast<unsigned char*>(MemoryManager_Reallocate(nullptr, 40, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, 40));
    std::memset(block, 0xAB, 40);

    // Growing keeps the contents and zeroes the new tail.
    auto* grown = static_cast<unsigned char*>(MemoryManager_Reallocate(block, 3000, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(grown[i], 0xAB) << i;
    EXPECT_TRUE(AllZero(grown + 40, 2960));

    // A block growing again keeps its head and its source, and the tracked bytes follow it.
    const int64_t trackedBefore = MemoryManager_TrackedBytes();
    std::memset(grown, 0xAB, 3000);
    auto* large = static_cast<unsigned char*>(MemoryManager_Reallocate(grown, 1 << 20, __FILE__, __LINE__));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(MemoryManager_BlockSize(large), size_t(1) << 20);
    const char* file = nullptr;
    int line = 0;
    EXPECT_TRUE(MemoryManager_BlockSource(large, &file, &line));
    EXPECT_STREQ(file, __FILE__);
    EXPECT_GE(MemoryManager_TrackedBytes() - trackedBefore, (1 << 20) - 3000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(large[i], 0xAB) << i;
    EXPECT_TRUE(AllZero(large + 3000, (1 << 20) - 3000));
    grown = static_cast<unsigned char*>(MemoryManager_Reallocate(large, 3000, __FILE__, __LINE__));
    ASSERT_NE(grown, nullptr);

    // The same size gives the same block; shrinking keeps the head.
    EXPECT_EQ(MemoryManager_Reallocate(grown, 3000, __FILE__, __LINE__), grown);
    auto* shrunk = static_cast<unsigned char*>(MemoryManager_Reallocate(grown, 10, __FILE__, __LINE__));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[9], 0xAB);

    // Size 0 frees.
    EXPECT_EQ(MemoryManager_Reallocate(shrunk, 0, __FILE__, __LINE__), nullptr);

    void* variable = MemoryManager_Allocate(24, __FILE__, __LINE__, false);
    void* result = MemoryManager_ReallocateInPlace(&variable, 800, __FILE__, __LINE__);
    EXPECT_EQ(result, variable);
    EXPECT_EQ(MemoryManager_BlockSize(variable), 800u);
    MemoryManager_Deallocate(variable);
}

TEST_F(DirectMemory, Reallocation) { CheckReallocation(); }
TEST_F(PooledMemory, Reallocation) { CheckReallocation(); }

void CheckAligned() {
    for (size_t alignment : {size_t(8), size_t(64), size_t(256), size_t(4096)}) {
        for (size_t size : {size_t(1), size_t(100), size_t(700), size_t(20000)}) {
            auto* block = static_cast<unsigned char*>(
                MemoryManager_AllocateAligned(size, alignment, __FILE__, __LINE__, true));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment << " " << size;
            EXPECT_TRUE(AllZero(block, size));
            EXPECT_TRUE(MemoryManager_IsManagedBlock(block));
            std::memset(block, 0xCD, size);
            MemoryManager_Deallocate(block);
        }
    }
    EXPECT_EQ(MemoryManager_AllocateAligned(16, 48, __FILE__, __LINE__, false), nullptr);  // not a power of two
}

TEST_F(DirectMemory, AlignedBlocks) { CheckAligned(); }
TEST_F(PooledMemory, AlignedBlocks) { CheckAligned(); }

// A system heap whose blocks start 64 bytes past a page boundary, so an aligned block always moves by a
// known offset.
void* PageOffsetAllocate(size_t bytes) {
    auto* page = static_cast<char*>(std::aligned_alloc(4096, (bytes + 64 + 4095) / 4096 * 4096));
    return page != nullptr ? page + 64 : nullptr;
}
void PageOffsetFree(void* block, size_t) { std::free(static_cast<char*>(block) - 64); }

TEST_F(DirectMemory, MovedAlignedBlockCarriesMarkerAndFreesItsBlock) {
    const MemorySystemHeap heap{&PageOffsetAllocate, &PageOffsetFree};
    MemoryManager_SetSystemHeap(&heap);
    const int64_t before = MemoryManager_TrackedBytes();
    auto* block = static_cast<unsigned char*>(MemoryManager_AllocateAligned(1000, 4096, __FILE__, __LINE__, false));
    MemoryManager_SetSystemHeap(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    EXPECT_TRUE(MemoryManager_IsOwnBlock(block));
    // The tracked block's user bytes start 64 + 32 bytes into a page: the pointer moved by 4000.
    EXPECT_EQ(ReadGuarded<uint32_t>(block - 8), 0x1234ABCDu);
    EXPECT_EQ(ReadGuarded<uint32_t>(block - 4), 0x80000000u | 4000u);
    // An aligned block cannot be reallocated.
    EXPECT_EQ(MemoryManager_Reallocate(block, 2000, __FILE__, __LINE__), nullptr);
    MemoryManager_Deallocate(block);
    EXPECT_EQ(MemoryManager_TrackedBytes(), before);
}

TEST_F(PooledMemory, SizeClassesServeSmallRequests) {
    struct Case {
        size_t request;
        size_t served;  // 0: tracked
    };
    const Case cases[] = {{1, 8},     {8, 8},       {9, 16},      {16, 16}, {17, 32},     {33, 64},
                          {100, 128}, {129, 256},   {257, 512},   {512, 512}, {513, 0},   {16383, 0},
                          {16384, 16384}, {16385, 0}};
    for (const Case& c : cases) {
        void* block = MemoryManager_Allocate(c.request, __FILE__, __LINE__, true);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(MemoryManager_IsManagedBlock(block)) << c.request;
        if (c.served != 0) {
            EXPECT_FALSE(MemoryManager_IsOwnBlock(block)) << c.request;
            EXPECT_EQ(MemoryManager_BlockSize(block), c.served) << c.request;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.served, 0u) << c.request;
        } else {
            EXPECT_TRUE(MemoryManager_IsOwnBlock(block)) << c.request;
            EXPECT_EQ(MemoryManager_BlockSize(block), c.request);
        }
        EXPECT_TRUE(AllZero(block, c.request));
        std::memset(block, 0xEE, c.request);
        MemoryManager_Deallocate(block);
    }
}

TEST_F(PooledMemory, PoolItemReallocationComparesWithTheClassSize) {
    void* item = MemoryManager_Allocate(12, __FILE__, __LINE__, false);
    EXPECT_EQ(MemoryManager_Reallocate(item, 16, __FILE__, __LINE__), item);
    void* moved = MemoryManager_Reallocate(item, 12, __FILE__, __LINE__);
    EXPECT_NE(moved, nullptr);
    EXPECT_NE(moved, item);
    MemoryManager_Deallocate(moved);
}

TEST_F(PooledMemory, FreedItemsCountAsPoolBytes) {
    void* item = MemoryManager_Allocate(200, __FILE__, __LINE__, false);
    const int64_t before = MemoryManager_PoolBytes();
    MemoryManager_Deallocate(item);
    EXPECT_EQ(MemoryManager_PoolBytes(), before + 256);
    EXPECT_GT(MemoryManager_GetStats().free, 0);
}

TEST_F(PooledMemory, ManyThreadsShareThePools) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<unsigned char*> blocks;
            for (int i = 0; i < 2000; ++i) {
                const size_t size = size_t(1 + (i * 37 + t * 11) % 700);
                auto* block = static_cast<unsigned char*>(MemoryManager_Allocate(size, __FILE__, __LINE__, false));
                std::memset(block, t, size);
                blocks.push_back(block);
                if (i % 3 == 0) {
                    MemoryManager_Deallocate(blocks.front());
                    blocks.erase(blocks.begin());
                }
            }
            for (unsigned char* block : blocks) {
                EXPECT_EQ(block[0], static_cast<unsigned char>(t));
                MemoryManager_Deallocate(block);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// Each thread serves pooled requests from its own cache: in the steady state a pair takes no lock,
// and the cached items still count as free pool memory, during the thread's life and after it.
TEST_F(PooledMemory, ThreadCachesServePairsWithoutTheLockAndCountAsFreeMemory) {
    int64_t freeInThread = 0;
    std::thread worker([&freeInThread] {
        for (int i = 0; i < 100; ++i) MemoryManager_Deallocate(MemoryManager_Allocate(48, __FILE__, __LINE__, false));
        const int64_t locks = MemoryManager_LockCount();
        for (int i = 0; i < 10000; ++i) MemoryManager_Deallocate(MemoryManager_Allocate(48, __FILE__, __LINE__, true));
        EXPECT_LE(MemoryManager_LockCount() - locks, 2);

        std::vector<void*> items;
        for (int i = 0; i < 300; ++i) items.push_back(MemoryManager_Allocate(100, __FILE__, __LINE__, false));
        for (void* item : items) MemoryManager_Deallocate(item);
        freeInThread = MemoryManager_PoolBytes();
    });
    worker.join();
    // The items the thread kept were free memory while it ran, and still are once they went back
    // (give or take the thread's own record, freed as it ends).
    EXPECT_GE(MemoryManager_PoolBytes(), freeInThread);
    EXPECT_LE(MemoryManager_PoolBytes(), freeInThread + 32);

    // An item freed by another thread is free memory at once.
    void* item = MemoryManager_Allocate(64, __FILE__, __LINE__, false);
    const int64_t before = MemoryManager_PoolBytes();
    std::thread([item] { MemoryManager_Deallocate(item); }).join();
    EXPECT_EQ(MemoryManager_PoolBytes(), before + 64);
    EXPECT_FALSE(MemoryManager_IsManagedBlock(item));
}

// A batch of 16 KiB items taken in a row and then freed in a row (packets received into their
// blocks, then delivered) stays in the thread's cache: after the first batches, no lock.
TEST_F(PooledMemory, BatchesOfSixteenKilobyteItemsStayInTheThreadCache) {
    std::thread worker([] {
        std::vector<void*> items(32);
        const auto batch = [&items] {
            for (void*& item : items) item = MemoryManager_Allocate(16384, __FILE__, __LINE__, false);
            for (void* item : items) MemoryManager_Deallocate(item);
        };
        batch();
        batch();
        const int64_t locks = MemoryManager_LockCount();
        for (int i = 0; i < 10; ++i) batch();
        EXPECT_EQ(MemoryManager_LockCount() - locks, 0);
    });
    worker.join();
}

// Freeing a run of blocks at once: pool items of several classes (more of them than one hold of the
// lock takes), a tracked block and nulls all go back as one by one, free memory at once, their
// sources cleared, and freed the same whichever thread frees them.
TEST_F(PooledMemory, ARunOfBlocksIsFreedAsOneByOne) {
    auto run = [] {
        std::vector<void*> blocks;
        for (int i = 0; i < 1500; ++i) blocks.push_back(MemoryManager_Allocate(size_t(8 << (i % 6)), __FILE__, __LINE__, false));
        blocks.insert(blocks.begin() + 700, nullptr);
        blocks.push_back(MemoryManager_Allocate(100000, __FILE__, __LINE__, false));
        blocks.push_back(nullptr);
        return blocks;
    };
    auto freeAll = [](const std::vector<void*>& blocks, bool asRun) {
        if (asRun) {
            MemoryManager_DeallocateMany(blocks.data(), blocks.size());
            return;
        }
        for (void* block : blocks) MemoryManager_Deallocate(block);
    };
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "another thread" : "this thread");
        std::vector<void*> blocks = run();
        const int64_t tracked = MemoryManager_TrackedBytes();
        const int64_t poolFree = MemoryManager_PoolBytes();
        freeAll(blocks, false);
        const int64_t poolFreeOneByOne = MemoryManager_PoolBytes() - poolFree;
        EXPECT_EQ(MemoryManager_TrackedBytes(), tracked - 100000);

        blocks = run();
        const int64_t poolFreeBefore = MemoryManager_PoolBytes();
        if (otherThread)
            std::thread([&] { freeAll(blocks, true); }).join();
        else
            freeAll(blocks, true);
        EXPECT_EQ(MemoryManager_PoolBytes() - poolFreeBefore, poolFreeOneByOne);
        EXPECT_EQ(MemoryManager_TrackedBytes(), tracked - 100000);
        for (void* block : blocks) EXPECT_FALSE(block != nullptr && MemoryManager_IsManagedBlock(block));
    }
}

TEST(MemoryManager, GlobalOperatorsUseTheManager) {
    int* number = new int(7);
    EXPECT_TRUE(MemoryManager_IsManagedBlock(number));
    if (MemoryManager_IsDirect()) {
        EXPECT_TRUE(MemoryManager_IsOwnBlock(number));
    }
    delete number;

    auto* empty1 = static_cast<char*>(::operator new(0));
    auto* empty2 = static_cast<char*>(::operator new(0));
    EXPECT_NE(empty1, nullptr);
    EXPECT_NE(empty1, empty2);
    ::operator delete(empty1);
    ::operator delete(empty2);

    void* raw = ::operator new(300);
    EXPECT_TRUE(MemoryManager_IsManagedBlock(raw));
    ::operator delete(raw, 300);

    // The operators leave filling to the constructors; value-initialised arrays come back zeroed.
    auto* zeroed = new uint32_t[5000]();
    EXPECT_TRUE(AllZero(zeroed, 5000 * sizeof(uint32_t)));
    delete[] zeroed;

    struct alignas(256) Wide {
        char bytes[40];
    };
    Wide* wide = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    EXPECT_TRUE(MemoryManager_IsManagedBlock(wide));
    delete[] wide;

    std::string text(1000, 'x');  // the standard library allocates through the manager too
    EXPECT_TRUE(MemoryManager_IsManagedBlock(text.data()));
}

TEST(MemoryManager, ExhaustionCallsHandlerAndOperatorsFail) {
    static std::string received;
    received.clear();
    MemoryManager_SetOutOfMemoryHandler([](const char* text) { received = text; });
    volatile size_t hugeRequest = SIZE_MAX - 8;  // kept opaque to the compiler's size checks
    const size_t huge = hugeRequest;
    EXPECT_EQ(MemoryManager_Allocate(huge, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(received, "Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n");
    MemoryManager_SetOutOfMemoryHandler(nullptr);

    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](huge, std::align_val_t(64)), std::bad_alloc);
}

TEST(MemoryManager, ReportStatsHandsNonZeroKeys) {
    void* block = MemoryManager_Allocate(100000, __FILE__, __LINE__, false);
    std::vector<std::string> keys;
    MemoryManager_ReportStats(
        [](void* user, const char* key, int64_t value) {
            EXPECT_NE(value, 0);
            static_cast<std::vector<std::string>*>(user)->push_back(key);
        },
        &keys, true);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), "totalUsed");
    EXPECT_EQ(keys.back(), "peakUsage");
    MemoryManager_Deallocate(block);

    const int64_t frame = MemoryManager_FrameCount();
    MemoryManager_NextFrame();
    EXPECT_EQ(MemoryManager_FrameCount(), frame + 1);
}

TEST(MemoryManager, LiveBlocksKnowTheirSourceLine) {
    const int line = __LINE__ + 1;
    void* block = MemoryManager_AllocateTracked(777, __FILE__, line, false);
    struct Found {
        const void* block = nullptr;
        bool seen = false;
        int line = 0;
        size_t size = 0;
        std::string file;
    } found;
    found.block = block;
    MemoryManager_ForEachTrackedBlock(
        [](void* user, const void* each, size_t size, const char* file, int eachLine) {
            auto* f = static_cast<Found*>(user);
            if (each != f->block) return;
            f->seen = true;
            f->size = size;
            f->file = file;
            f->line = eachLine;
        },
        &found);
    EXPECT_TRUE(found.seen);
    EXPECT_EQ(found.size, 777u);
    EXPECT_EQ(found.file, __FILE__);
    EXPECT_EQ(found.line, line);
    MemoryManager_DumpLiveBlocks(5);
    MemoryManager_Deallocate(block);
}

TEST_F(PooledMemory, PoolItemsRememberTheirSourceLine) {
    const int line = __LINE__ + 1;
    void* item = MemoryManager_Allocate(24, "pool_site.cpp", line, false);
    void* other = MemoryManager_Allocate(24, "other_site.cpp", 9, false);
    ASSERT_FALSE(MemoryManager_IsOwnBlock(item));  // a pool item, no header
    const char* file = nullptr;
    int found = 0;
    ASSERT_TRUE(MemoryManager_BlockSource(item, &file, &found));
    EXPECT_STREQ(file, "pool_site.cpp");
    EXPECT_EQ(found, line);
    ASSERT_TRUE(MemoryManager_BlockSource(other, &file, &found));
    EXPECT_STREQ(file, "other_site.cpp");

    struct Seen {
        const void* item;
        bool listed = false;
        size_t size = 0;
    } seen{item};
    MemoryManager_ForEachPoolItem(
        [](void* user, const void* each, size_t size, const char*, int) {
            auto* s = static_cast<Seen*>(user);
            if (each == s->item) {
                s->listed = true;
                s->size = size;
            }
        },
        &seen);
    EXPECT_TRUE(seen.listed);
    EXPECT_EQ(seen.size, 32u);

    // A freed item has no source and is no longer a live block; reused, it takes the new one.
    MemoryManager_Deallocate(item);
    EXPECT_FALSE(MemoryManager_BlockSource(item, &file, &found));
    EXPECT_FALSE(MemoryManager_IsManagedBlock(item));
    void* again = MemoryManager_Allocate(30, "reuse_site.cpp", 3, false);
    EXPECT_EQ(again, item);  // the last item freed is the next handed out
    ASSERT_TRUE(MemoryManager_BlockSource(again, &file, &found));
    EXPECT_STREQ(file, "reuse_site.cpp");
    EXPECT_EQ(found, 3);
    MemoryManager_Deallocate(again);
    MemoryManager_Deallocate(other);
}

TEST_F(DirectMemory, TrackedBlocksRememberTheirSourceLine) {
    void* block = MemoryManager_Allocate(24, "tracked_site.cpp", 41, false);
    const char* file = nullptr;
    int line = 0;
    ASSERT_TRUE(MemoryManager_BlockSource(block, &file, &line));
    EXPECT_STREQ(file, "tracked_site.cpp");
    EXPECT_EQ(line, 41);
    MemoryManager_Deallocate(block);
    EXPECT_FALSE(MemoryManager_BlockSource(block, &file, &line));
}

// A system heap that only reserves address space: pages are backed when first touched.
void* ReserveAddressSpace(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}
void ReleaseAddressSpace(void* block, size_t bytes) { munmap(block, bytes); }
const MemorySystemHeap kReservingHeap = {ReserveAddressSpace, ReleaseAddressSpace};

// A block of 4 GiB and more keeps its full size although the header holds only the low 32 bits.
// The block is never touched beyond its first bytes, so the system only reserves address space.
TEST_F(DirectMemory, SizesOf4GiBAndMoreAreNotTruncated) {
    MemoryManager_SetSystemHeap(&kReservingHeap);
    const size_t huge = (size_t(1) << 32) + 64;
    const int64_t before = MemoryManager_TrackedBytes();
    auto* block = static_cast<unsigned char*>(MemoryManager_Allocate(huge, __FILE__, __LINE__, false));
    MemoryManager_SetSystemHeap(nullptr);  // the blocks still go back to the heap that made them
    if (block == nullptr) GTEST_SKIP() << "no 4 GiB of address space";
    EXPECT_EQ(ReadGuarded<uint32_t>(block - 24), 64u);  // the header's low 32 bits
    EXPECT_EQ(MemoryManager_BlockSize(block), huge);
    EXPECT_EQ(MemoryManager_TrackedBytes(), before + int64_t(huge));
    // The same size is recognised as unchanged: no copy of 4 GiB.
    EXPECT_EQ(MemoryManager_Reallocate(block, huge, __FILE__, __LINE__), block);
    // Shrinking copies min(old, new) bytes; a truncated old size (64) would drop the rest.
    for (int i = 0; i < 200; ++i) block[i] = static_cast<unsigned char>(i);
    auto* small = static_cast<unsigned char*>(MemoryManager_Reallocate(block, 200, __FILE__, __LINE__));
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(small[i], static_cast<unsigned char>(i)) << i;
    EXPECT_EQ(MemoryManager_TrackedBytes(), before + 200);
    MemoryManager_Deallocate(small);
}

long MinorFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Populating maps a block's pages writable without changing a byte: writes afterwards take no page
// fault. The block's bounds need not be page-aligned.
TEST(MemoryManager, PopulateMapsPagesInAndKeepsTheBytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 64;
    auto* region = static_cast<unsigned char*>(
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    if (madvise(region, page, MADV_POPULATE_WRITE) != 0) {
        munmap(region, pages * page);
        GTEST_SKIP() << "the kernel cannot populate pages";
    }
    for (size_t i = 0; i < 300; ++i) region[page + i] = static_cast<unsigned char>(i);
    // Under the address sanitizer the region's shadow is mapped now, so that the checks of the
    // writes below take no faults of their own.
    ASAN_UNPOISON_MEMORY_REGION(region, pages * page);

    MemoryManager_Populate(region + 100, (pages - 1) * page);
    for (size_t i = 0; i < 300; ++i) ASSERT_EQ(region[page + i], static_cast<unsigned char>(i)) << i;
    const long before = MinorFaultsOfThisThread();
    for (size_t p = 2; p < pages - 1; ++p) region[p * page + 1] = 1;  // fresh pages wholly inside
    // Unpopulated, each of these 61 pages faults on its first write. The thread can still take a
    // stray fault of the system's own now and then (its code or stack paged back in while the
    // kernel reclaims), which is not the region's: a handful is allowed, far under one a page.
    EXPECT_LE(MinorFaultsOfThisThread() - before, 4);
    munmap(region, pages * page);
}

// The "THPeligible" line of the mapping that holds `address` in /proc/self/smaps: 1 when the
// mapping may take transparent huge pages, 0 when not, -1 when the system does not say.
int HugePageEligible(const void* address) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return -1;
    const auto at = reinterpret_cast<uintptr_t>(address);
    char line[512];
    bool inside = false;
    int eligible = -1;
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line, "%llx-%llx ", &start, &end) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
            inside = at >= start && at < end;
            continue;
        }
        int value = 0;
        if (inside && std::sscanf(line, "THPeligible: %d", &value) == 1) {
            eligible = value;
            break;
        }
    }
    std::fclose(smaps);
    return eligible;
}

// Whether the system hands out transparent huge pages at all (on request or always).
bool SystemOffersHugePages() {
    FILE* setting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (setting == nullptr) return false;
    char text[128] = {};
    const bool read = std::fgets(text, sizeof text, setting) != nullptr;
    std::fclose(setting);
    return read && std::strstr(text, "[never]") == nullptr;
}

// The pools' blocks (and other long-lived blocks) come from regions advised for huge pages; a
// block given back hands its pages to the system and its range serves the next block of that size.
TEST_F(PooledMemory, LongLivedBlocksLieInHugePageRegions) {
    const size_t size = (size_t(1) << 20) + 100;
    auto* block = static_cast<unsigned char*>(MemoryManager_AllocateOnHugePages(size, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemoryManager_BlockSize(block), size);
    std::memset(block, 0x5A, size);
    void* item = MemoryManager_Allocate(48, __FILE__, __LINE__, false);  // from a pool's block
    ASSERT_NE(item, nullptr);
    if (SystemOffersHugePages() && HugePageEligible(block) >= 0) {
        EXPECT_EQ(HugePageEligible(block), 1);
        EXPECT_EQ(HugePageEligible(item), 1);
    }
    MemoryManager_Deallocate(item);

    MemoryManager_Deallocate(block);
    auto* again = static_cast<unsigned char*>(MemoryManager_AllocateOnHugePages(size, __FILE__, __LINE__));
    ASSERT_EQ(again, block);
    // The whole pages inside went back to the system: they read as zero now.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(again);
    const uintptr_t secondPage = ((start + page - 1) & ~(page - 1)) + page;
    EXPECT_TRUE(AllZero(reinterpret_cast<const void*>(secondPage), page));
    MemoryManager_Deallocate(again);

    // A test's own system heap stays in charge.
    MemoryManager_SetSystemHeap(&kReservingHeap);
    void* reserved = MemoryManager_AllocateOnHugePages(size, __FILE__, __LINE__);
    MemoryManager_SetSystemHeap(nullptr);
    ASSERT_NE(reserved, nullptr);
    EXPECT_NE(reserved, static_cast<void*>(block));
    MemoryManager_Deallocate(reserved);
}

// ---------------------------------------------------------------------------------------------
// The pool template and the range table, on their own.

TEST(CBucket, BlocksItemsAndOwnership) {
    CBucket<32, 0x1000, 0> pool;
    EXPECT_EQ(pool.ItemsPerBlock(), 127u);
    auto* first = static_cast<unsigned char*>(pool.Alloc(false));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(pool.UsedCount(), 1u);
    EXPECT_EQ(pool.FreeCount(), 126u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
    EXPECT_EQ(first[31], 0x78);  // fresh blocks are filled after their header

    // The highest item comes first, then downwards.
    auto* second = static_cast<unsigned char*>(pool.Alloc(true));
    EXPECT_EQ(second, first - 32);
    EXPECT_TRUE(AllZero(second, 32));

    int foreign = 0;
    EXPECT_FALSE(pool.Free(&foreign));
    EXPECT_FALSE(pool.Free(first + 1));  // not at an item position
    EXPECT_TRUE(pool.Free(first));
    EXPECT_EQ(pool.Alloc(false), first);
    EXPECT_TRUE(pool.Verify());

    std::vector<void*> items;
    for (int i = 0; i < 126; ++i) items.push_back(pool.Alloc(false));
    EXPECT_EQ(pool.BlockCount(), 2);
    EXPECT_EQ(pool.FreeCount(), 126u);
    for (void* item : items) EXPECT_TRUE(pool.Free(item));
    EXPECT_TRUE(pool.Verify());
    EXPECT_EQ(pool.FreeBytes(), int64_t(252 * 32));

    pool.Init();
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.FreeCount(), 0u);
    EXPECT_EQ(pool.UsedCount(), 0u);
}

TEST(CBucket, FirstItemLiesStrictlyAboveTheHeader) {
    CBucket<16, 0x800, 1> pool;
    void* block = pool.AddBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CBucketBase::BlockOwner(block), &pool);
    EXPECT_EQ(pool.BlockAllocationSize(), 16u + 16u + 0x800u);
    // Pop everything; the lowest item is the last one handed out.
    void* lowest = nullptr;
    while (void* item = pool.PopItem(false)) lowest = item;
    const auto start = reinterpret_cast<uintptr_t>(block);
    const auto low = reinterpret_cast<uintptr_t>(lowest);
    EXPECT_GT(low, start + 16);
    EXPECT_LE(low, start + 16 + 16);
    EXPECT_EQ(low % 16, 0u);
    EXPECT_EQ(pool.UsedCount(), 127u);
}

TEST(PoolRangeTable, FindsTheBlockOfAPointer) {
    PoolRangeTable table;
    ASSERT_TRUE(table.Init(16));
    // Twenty blocks of 0x100 bytes, 0x1000 apart, inserted out of order.
    for (int i = 0; i < 20; ++i) {
        const uintptr_t start = 0x100000 + uintptr_t((i * 7) % 20) * 0x1000;
        ASSERT_TRUE(table.Insert(start, start + 0xFF));
    }
    EXPECT_EQ(table.Count(), 20);
    EXPECT_EQ(table.Capacity(), 24);  // grown once, by half
    for (int i = 0; i < 20; ++i) {
        const uintptr_t start = 0x100000 + uintptr_t(i) * 0x1000;
        EXPECT_EQ(table.FindBlock(reinterpret_cast<void*>(start + 1)), start);
        EXPECT_EQ(table.FindBlock(reinterpret_cast<void*>(start + 0xFF)), start);
        EXPECT_EQ(table.FindBlock(reinterpret_cast<void*>(start)), 0u);
        EXPECT_EQ(table.FindBlock(reinterpret_cast<void*>(start + 0x100)), 0u);
    }
    EXPECT_EQ(table.FindBlock(reinterpret_cast<void*>(0x1000)), 0u);
    EXPECT_EQ(table.FindBlock(reinterpret_cast<void*>(0x900000)), 0u);
}

}  // namespace
