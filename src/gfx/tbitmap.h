// Bitmaps whose bytes are laid out like a BMP file from its third byte on (a "bitmap block"), and the
// loader that hands out such bitmaps frame by frame. Image files read for sprites arrive as these and
// are turned into CBitmap32 frames.
//
// Bitmap block (offsets from the start of the block, little-endian):
//   0 file size (not written), 4 reserved, 8 offset of the pixels (52), 12 information header size
//   (40), 16 width, 20 height, 24 planes (1), 26 bits per pixel (32 here), 28 compression (0),
//   32..51 the rest of the information header (zero here), 52 pixels, rows in the order written (the
//   top row first here), not padded.
// A block is trusted only after its header has been checked against its size: the pixels of
// height rows of the width's row size must lie inside the block.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixel kinds of a TBitmap: bits per pixel 1, 4, 8, 15, 16, 24 and 32.
enum BitmapKind : int32_t {
    kBitmapKind1 = 1,
    kBitmapKind4 = 2,
    kBitmapKind8 = 3,
    kBitmapKind15 = 4,
    kBitmapKind16 = 5,
    kBitmapKind24 = 6,
    kBitmapKind32 = 7,
};
constexpr int32_t kBitmapBlockPixelOffset = 52;

// The header at the start of a bitmap block.
struct BitmapBlock {
    uint32_t fileSize;
    uint32_t reserved;
    uint32_t pixelOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint8_t rest[20];
};
static_assert(sizeof(BitmapBlock) == kBitmapBlockPixelOffset);

class IBitmap {
public:
    virtual ~IBitmap() = default;
    // The setters count a change and recompute the row size, which SetWidth returns.
    virtual int64_t SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() = 0;
    virtual void SetFormat(int32_t kind) = 0;
    virtual int32_t GetFormat() = 0;
    // Makes a zero-filled block for the current size when there is none. Gives the address of a row
    // (null for a row outside the bitmap) and the row size when asked; returns the pixel base, or
    // null when the pixels of the current size do not fit the block (or no block can be made).
    virtual uint8_t* Lock(int32_t row, uint8_t** rowAddress, int64_t* rowSize) = 0;
    virtual void Unlock() = 0;
    // Becomes a copy of the source (which may be this bitmap), kind and size from its block header.
    virtual void CopyFrom(IBitmap* source) = 0;
    // Frees the block.
    virtual void Clear() = 0;
    // A block shared with another bitmap; none for the bitmaps made here.
    virtual uint8_t* GetSharedBlock() = 0;
    // Takes the block (a memory-manager block of size bytes) as a 32-bit bitmap; returns the row
    // size. A block whose header does not fit its size is freed and leaves the bitmap empty (0).
    virtual int64_t Attach(uint8_t* block, int64_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int64_t SetWidth(int32_t width) override;
    int32_t GetWidth() override { return width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() override { return height; }
    void SetFormat(int32_t kind) override;
    int32_t GetFormat() override { return kind; }
    uint8_t* Lock(int32_t row, uint8_t** rowAddress, int64_t* rowSize) override;
    void Unlock() override {}
    void CopyFrom(IBitmap* source) override;
    void Clear() override;
    uint8_t* GetSharedBlock() override { return sharedBlock; }
    int64_t Attach(uint8_t* block, int64_t size) override;

    int32_t ChangeCount() const { return changes; }
    int64_t RowSize() const { return rowSize; }

private:
    void UpdateRowSize();

    uint8_t* block = nullptr;
    uint8_t* sharedBlock = nullptr;
    uint8_t* pixelBase = nullptr;
    int64_t blockSize = 0;
    int32_t kind = kBitmapKind32;
    int32_t width = 0;
    int32_t height = 0;
    int64_t rowSize = 0;
    int32_t changes = -1;
};

// A new empty 32-bit bitmap.
TBitmap* TBitmap_New();
// The row size of a width at a pixel kind (any kind outside 1..6 is 32-bit); negative widths give 0.
int64_t Bitmap_RowSize(int32_t kind, int32_t width);
// The pixel kind a block header's bits per pixel names: 1, 4, 8, 15, 16, 24; anything else is 32.
int32_t Bitmap_KindForDepth(int32_t bitsPerPixel);

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsReady() = 0;
    virtual int32_t GetFrameCount() = 0;
    // A new bitmap of the frame, or null for a frame outside the loader.
    virtual IBitmap* CreateBitmap(int32_t frame) = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(uint8_t* block, int64_t blockSize) : block(block), blockSize(blockSize) {}
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    // Loaders answer not ready; the sprite code that builds sprites from a loader stops there.
    bool IsReady() override { return false; }
    int32_t GetFrameCount() override { return frameCount; }
    IBitmap* CreateBitmap(int32_t frame) override;

private:
    uint8_t* block = nullptr;
    int64_t blockSize = 0;
    int32_t frameCount = 1;
};

// A loader whose one frame is a 32-bit block of the width x height RGBA words given (top row first);
// null for a null block or a width or height of 0 or below.
BitmapLoader* BitmapLoader_New(const uint32_t* pixels, int32_t width, int32_t height);
