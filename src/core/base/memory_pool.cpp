/*
 * Carves large blocks into equal items threaded on one free list per pool, and keeps a sorted
 * array of address ranges that maps a pointer back to its block. AddBlock fills the list, PopItem
 * and PushItem work at its head, and the used and free counts move with them. A block start found
 * through the range table leads to the owner, the user word and an item's index. The caller enters
 * new blocks in that table, since AddBlock doesn't.
 */
#include "core/base/memory_pool.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <sanitizer/asan_interface.h>

#include "core/base/memory_manager.h"
#include "core/base/memory_pages.h"

// ---------------------------------------------------------------------------------------------
// CBucketBase

int CBucketBase::BlockCount() const {
    int count = 0;
    for (const BlockHeader* block = m_firstBlock; block != nullptr; block = block->next) ++count;
    return count;
}

// With 32-byte items, a block at 0x1000 has its first item at 0x1020, and one at 0x1010 has it at
// 0x1040. The extra item size in BlockAllocationSize absorbs this shift, so the last item still
// ends inside the block.
uintptr_t CBucketBase::FirstItem(const BlockHeader* block) const {
    // The first multiple of the item size that lies strictly above the block start + 16.
    // Item sizes are powers of two: masks, not divisions (this runs on every pooled free).
    const uintptr_t afterHeader = reinterpret_cast<uintptr_t>(block) + sizeof(BlockHeader);
    return (afterHeader & ~uintptr_t(m_itemSize - 1)) + m_itemSize;
}

void* CBucketBase::AddBlock() {
    const size_t total = BlockAllocationSize();
    void* memory = MemoryManager_AllocateOnHugePages(total, __FILE__, __LINE__);
    if (memory == nullptr) return nullptr;
    auto* block = static_cast<BlockHeader*>(memory);
    std::memset(static_cast<char*>(memory) + sizeof(BlockHeader), 0x78, total - sizeof(BlockHeader));
    // Must follow the fill, which would otherwise leave 0x78 bytes in the word.
    SetBlockWord(block, nullptr);
    block->next = m_firstBlock;
    block->owner = this;
    m_firstBlock = block;

    // Items go on the free list in address order, so the highest is handed out first.
    uintptr_t item = FirstItem(block);
    for (uint32_t i = 0, n = ItemsPerBlock(); i < n; ++i, item += m_itemSize) {
        auto* freeItem = reinterpret_cast<FreeItem*>(item);
        freeItem->next = m_freeList;
        m_freeList = freeItem;
        // Poisoned only after the link is written, because the link lies inside the item.
        ASAN_POISON_MEMORY_REGION(freeItem, m_itemSize);
    }
    m_free += ItemsPerBlock();
    return memory;
}

void* CBucketBase::PopItem(bool zero) {
    FreeItem* item = m_freeList;
    if (item == nullptr) return nullptr;
    // Has to precede the read of the link below. Without zero, the item keeps its old bytes,
    // including that link.
    ASAN_UNPOISON_MEMORY_REGION(item, m_itemSize);
    m_freeList = item->next;
    --m_free;
    ++m_used;
    if (zero) std::memset(item, 0, m_itemSize);
    return item;
}

void CBucketBase::PushItem(void* item) {
    auto* freeItem = static_cast<FreeItem*>(item);
    freeItem->next = m_freeList;
    m_freeList = freeItem;
    ASAN_POISON_MEMORY_REGION(freeItem, m_itemSize);
    --m_used;
    ++m_free;
}

bool CBucketBase::Contains(const void* item) const {
    const auto address = reinterpret_cast<uintptr_t>(item);
    for (const BlockHeader* block = m_firstBlock; block != nullptr; block = block->next) {
        const uintptr_t first = FirstItem(block);
        const uintptr_t end = first + uintptr_t(ItemsPerBlock()) * m_itemSize;
        // Blocks don't overlap, so the first range that holds the address settles the answer: with
        // 16-byte items, an address 8 bytes past an item start gives false.
        if (address >= first && address < end) return ((address - first) & (m_itemSize - 1)) == 0;
    }
    return false;
}

bool CBucketBase::VerifyImpl() const {
    uint32_t seen = 0;
    for (FreeItem* item = m_freeList; item != nullptr;) {
        // Membership is tested before the link is read, and the count limit ends the walk if the
        // list loops.
        if (!Contains(item) || ++seen > m_free) return false;
        ASAN_UNPOISON_MEMORY_REGION(item, sizeof(FreeItem));
        FreeItem* next = item->next;
        ASAN_POISON_MEMORY_REGION(item, sizeof(FreeItem));
        item = next;
    }
    return seen == m_free;
}

// Items still in use become invalid along with their blocks. The user word is neither read nor
// freed here, so whatever it points to remains its user's concern.
void CBucketBase::ReleaseBlocks() {
    for (BlockHeader* block = m_firstBlock; block != nullptr;) {
        BlockHeader* next = block->next;
        // The heap gets the memory back fully addressable, and the next pointer was saved before
        // the header goes.
        ASAN_UNPOISON_MEMORY_REGION(block, BlockAllocationSize());
        MemoryManager_Deallocate(block);
        block = next;
    }
    m_firstBlock = nullptr;
    m_freeList = nullptr;
    m_used = 0;
    m_free = 0;
}

CBucketBase* CBucketBase::BlockOwner(const void* blockStart) {
    return static_cast<const BlockHeader*>(blockStart)->owner;
}

void* CBucketBase::BlockWord(const void* blockStart) {
    void* word;
    std::memcpy(&word, static_cast<const char*>(blockStart) + sizeof(BlockHeader), sizeof word);
    return word;
}

void CBucketBase::SetBlockWord(void* blockStart, void* word) {
    std::memcpy(static_cast<char*>(blockStart) + sizeof(BlockHeader), &word, sizeof word);
}

// An address inside an item gives that item's index: with 32-byte items, offset 0x45 shifts down
// to 2.
uint32_t CBucketBase::ItemIndex(const void* blockStart, const void* item) const {
    const uintptr_t first = FirstItem(static_cast<const BlockHeader*>(blockStart));
    return uint32_t((reinterpret_cast<uintptr_t>(item) - first) >> std::countr_zero(m_itemSize));
}

void* CBucketBase::ItemAt(const void* blockStart, uint32_t index) const {
    return reinterpret_cast<void*>(FirstItem(static_cast<const BlockHeader*>(blockStart)) + uintptr_t(index) * m_itemSize);
}

// ---------------------------------------------------------------------------------------------
// PoolRangeTable

bool PoolRangeTable::Init(int capacity) {
    Release();
    // Growth by half needs at least 2: a capacity of 1 would stay 1, while 2 becomes 3.
    if (capacity < 2) capacity = 2;
    m_words = static_cast<uintptr_t*>(std::malloc(size_t(capacity) * 2 * sizeof(uintptr_t)));
    if (m_words == nullptr) return false;
    m_capacity = capacity;
    m_count = 0;
    return true;
}

void PoolRangeTable::Release() {
    std::free(m_words);
    m_words = nullptr;
    m_count = 0;
    m_capacity = 0;
}

bool PoolRangeTable::Reserve() {
    if (m_words == nullptr) return Init();
    // At capacity 16, the fifteenth entry still fits, and reserving for the sixteenth grows the
    // table to 24.
    if (m_count + 2 <= m_capacity) return true;
    // An insert now would leave the table full: grow to 3/2 of the capacity.
    const int capacity = m_capacity + m_capacity / 2;
    auto* words = static_cast<uintptr_t*>(std::realloc(m_words, size_t(capacity) * 2 * sizeof(uintptr_t)));
    // A failed realloc leaves the old array and its entries in use.
    if (words == nullptr) return false;
    m_words = words;
    m_capacity = capacity;
    return true;
}

bool PoolRangeTable::Insert(uintptr_t first, uintptr_t last) {
    if (!Reserve()) return false;
    uintptr_t* end = m_words + 2 * m_count;
    uintptr_t* at = std::lower_bound(m_words, end, first);
    // Entries stay pairs: `at` lands on an entry's first word because blocks never overlap.
    std::memmove(at + 2, at, size_t(end - at) * sizeof(uintptr_t));
    at[0] = first;
    at[1] = last;
    ++m_count;
    return true;
}

uintptr_t PoolRangeTable::FindBlock(const void* pointer) const { return FindBlockIn(m_words, m_count, pointer); }

// With ranges 0x1000-0x1FFF and 0x3000-0x3FFF, address 0x1800 lands on index 1 and gives 0x1000,
// while 0x2500 lands on index 2, an even one, and gives 0.
uintptr_t PoolRangeTable::FindBlockIn(const uintptr_t* words, int count, const void* pointer) {
    if (count == 0) return 0;
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t* begin = words;
    const uintptr_t* end = begin + 2 * count;
    const uintptr_t* at = std::lower_bound(begin, end, address);
    if (at == end) return 0;
    const ptrdiff_t index = at - begin;
    // Landing on a last byte means first < address <= last.
    if ((index & 1) == 0) return 0;
    return at[-1];
}
