// Fixed-size item pools and the table that tells which pool block a pointer lies in.
//
// A pool (CBucket<item size, block bytes, owned>) hands out items of one size from large blocks.
// Each block is one tracked memory-manager allocation of 16 + item size + block bytes: a 16-byte
// header {next block, owning pool}, then (block bytes / item size) - 1 items, each aligned to the
// item size. Free items form a singly linked list through their first 8 bytes. Blocks are kept
// until the pool is reset or destroyed.
//
// The owned flag says who confirms that an item belongs to the pool on Free: 1, the caller has
// already established it (the memory manager's size classes, through PoolRangeTable); 0, the pool
// checks its own blocks and refuses foreign items.
//
// Pools are not thread-safe; their users lock. Under AddressSanitizer free items are poisoned, so a
// use after free or a double free of a pool item is reported.
#pragma once

#include <cstddef>
#include <cstdint>

class CBucketBase {
public:
    // Gives back every block and forgets all items.
    virtual void Init() = 0;
    // Checks that every free item lies inside one of the pool's blocks, at an item position.
    virtual bool Verify() const = 0;
    virtual size_t ItemSize() const = 0;
    // Returns an item to the pool (see the owned flag above).
    virtual bool Free(void* item) = 0;

    uint32_t UsedCount() const { return m_used; }
    uint32_t FreeCount() const { return m_free; }
    int64_t FreeBytes() const { return int64_t(m_free) * int64_t(ItemSize()); }
    // Number of blocks the pool holds.
    int BlockCount() const;

    // Makes a new block and pushes its items on the free list, so that the next item handed out is
    // the highest. Returns the block's start (its full size is BlockAllocationSize()), or null when
    // the system heap is exhausted.
    void* AddBlock();
    size_t BlockAllocationSize() const { return 16 + m_itemSize + m_blockBytes; }
    uint32_t ItemsPerBlock() const { return uint32_t(m_blockBytes / m_itemSize) - 1; }
    // Pops a free item (null when the free list is empty), zero-filled when asked.
    void* PopItem(bool zero);

    // The owning pool recorded in a block's header.
    static CBucketBase* BlockOwner(const void* blockStart);
    // Blocks start 8-aligned, so the gap between a block's header and its first item always holds
    // at least 8 bytes. The pool's user may keep one pointer there (the memory manager keeps the
    // block's table of allocation sites); a new block's word is null.
    static void* BlockWord(const void* blockStart);
    static void SetBlockWord(void* blockStart, void* word);
    // The position of an item within its block (0 for the lowest item), and back.
    uint32_t ItemIndex(const void* blockStart, const void* item) const;
    void* ItemAt(const void* blockStart, uint32_t index) const;

protected:
    struct BlockHeader {
        BlockHeader* next;
        CBucketBase* owner;
    };
    struct FreeItem {
        FreeItem* next;
    };

    constexpr CBucketBase(size_t itemSize, size_t blockBytes) : m_itemSize(itemSize), m_blockBytes(blockBytes) {}
    ~CBucketBase() = default;

    void ReleaseBlocks();
    bool VerifyImpl() const;
    void PushItem(void* item);
    // True when the item lies in one of the pool's blocks, at an item position.
    bool Contains(const void* item) const;
    uintptr_t FirstItem(const BlockHeader* block) const;

    size_t m_itemSize;
    size_t m_blockBytes;
    BlockHeader* m_firstBlock = nullptr;
    FreeItem* m_freeList = nullptr;
    uint32_t m_used = 0;
    uint32_t m_free = 0;
};

template <size_t ItemSizeV, size_t BlockBytesV, int OwnedV>
class CBucket final : public CBucketBase {
    static_assert(ItemSizeV >= 8 && (ItemSizeV & (ItemSizeV - 1)) == 0, "item size is a power of two of 8 or more");
    static_assert(BlockBytesV / ItemSizeV >= 2, "a block holds at least one item");

public:
    constexpr CBucket() : CBucketBase(ItemSizeV, BlockBytesV) {}
    ~CBucket() { ReleaseBlocks(); }
    CBucket(const CBucket&) = delete;
    CBucket& operator=(const CBucket&) = delete;

    void Init() override { ReleaseBlocks(); }
    bool Verify() const override { return VerifyImpl(); }
    size_t ItemSize() const override { return ItemSizeV; }
    bool Free(void* item) override {
        if (item == nullptr) return false;
        if (OwnedV == 0 && !Contains(item)) return false;
        PushItem(item);
        return true;
    }

    // An item, from a new block when none is free; null when the system heap is exhausted.
    void* Alloc(bool zero) {
        if (m_freeList == nullptr && AddBlock() == nullptr) return nullptr;
        return PopItem(zero);
    }
};

// Sorted {first byte, last byte} pairs, one per pool block, on the system heap. Answers which pool
// block (if any) a pointer lies in with one binary search.
class PoolRangeTable {
public:
    constexpr PoolRangeTable() = default;
    ~PoolRangeTable() { Release(); }
    PoolRangeTable(const PoolRangeTable&) = delete;
    PoolRangeTable& operator=(const PoolRangeTable&) = delete;

    // Allocates room for `capacity` entries; false when the system heap is exhausted.
    bool Init(int capacity = 16);
    void Release();
    // Makes sure one more entry fits without growing later (growth is to 3/2 of the capacity when
    // an insert would leave the table full).
    bool Reserve();
    // Enters the block [first, last]; blocks never overlap.
    bool Insert(uintptr_t first, uintptr_t last);
    // The start of the block that contains the pointer, or 0. A block's first byte itself (its
    // header) counts as outside, since no item lives there.
    uintptr_t FindBlock(const void* pointer) const;
    // The same search over a copy of the table's words (2 per entry, `count` entries).
    static uintptr_t FindBlockIn(const uintptr_t* words, int count, const void* pointer);
    // The table's words, for copying: 2 * Count() of them.
    const uintptr_t* Words() const { return m_words; }
    // The start of the index-th block in address order.
    uintptr_t BlockAt(int index) const { return m_words[2 * index]; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

private:
    uintptr_t* m_words = nullptr;  // 2 words an entry: first, last
    int m_count = 0;
    int m_capacity = 0;
};
