/*
 * Keeps the pixels of an image in one heap block that starts with a 52-byte header, and hands such
 * blocks between loaders and bitmaps. A loader builds a block from 32-bit words and gives each new
 * bitmap its own copy, which the bitmap takes over in Attach. The setters touch only size, kind
 * and row size; the block itself appears at the first Lock, or arrives through Attach or CopyFrom,
 * which both check its header against its size first. The pixel base points into the block, so the
 * two are replaced together.
 */
#include "gfx/tbitmap.h"

#include <cstring>

#include "core/base/memory_manager.h"

namespace {

// The header of a block that holds at least one (blocks are byte arrays: read and written by copy).
BitmapBlock ReadHeader(const uint8_t* block) {
    BitmapBlock header;
    std::memcpy(&header, block, sizeof header);
    return header;
}
void WriteHeader(uint8_t* block, const BitmapBlock& header) {
    std::memcpy(block, &header, sizeof header);
}

// The bytes of height rows (0 for none), or -1 when that does not fit 62 bits.
int64_t RowsBytes(int64_t rowSize, int32_t height) {
    if (height <= 0 || rowSize <= 0) return 0;
    // Dividing the limit by the height keeps the test itself from overflowing; the product is
    // formed only once it is known to fit.
    if (rowSize > (int64_t(1) << 62) / height) return -1;
    return rowSize * height;
}

// The header fields of a block, when the block holds its header and the pixels the header names.
struct BlockHeader {
    int64_t pixelOffset = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = kBitmapKind32;
};
// Fills out only on success, so a caller that gets false must not use it. With kindFromHeader
// false the block is measured as 32-bit whatever depth it names, which matches the kind Attach
// then sets.
bool ReadBlockHeader(const uint8_t* block, int64_t size, bool kindFromHeader, BlockHeader* out) {
    if (block == nullptr || size < kBitmapBlockPixelOffset) return false;
    const BitmapBlock fields = ReadHeader(block);
    BlockHeader h;
    h.pixelOffset = fields.pixelOffset;
    h.width = fields.width;
    h.height = fields.height;
    h.kind = kindFromHeader ? Bitmap_KindForDepth(fields.bitsPerPixel) : int32_t(kBitmapKind32);
    // The offset must be checked before the next test, which subtracts it from size and relies on
    // the result not being negative.
    if (h.width < 0 || h.height < 0 || h.pixelOffset > size) return false;
    const int64_t rows = RowsBytes(Bitmap_RowSize(h.kind, h.width), h.height);
    if (rows < 0 || rows > size - h.pixelOffset) return false;
    *out = h;
    return true;
}

uint8_t* CopyBlock(const uint8_t* block, int64_t size) {
    if (block == nullptr || size <= 0) return nullptr;
    auto* copy = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(size), false));
    if (copy != nullptr) std::memcpy(copy, block, static_cast<size_t>(size));
    return copy;
}

}  // namespace

// Works in 64 bits, so four bytes for each pixel of the largest 32-bit width still fits.
int64_t Bitmap_RowSize(int32_t kind, int32_t width) {
    if (width <= 0) return 0;
    const int64_t w = width;
    switch (kind) {
        case kBitmapKind1: return w / 8;
        case kBitmapKind4: return w / 2;
        case kBitmapKind8: return w;
        case kBitmapKind15:
        case kBitmapKind16: return 2 * w;
        case kBitmapKind24: return 3 * w;
        default: return 4 * w;
    }
}

int32_t Bitmap_KindForDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: return kBitmapKind1;
        case 4: return kBitmapKind4;
        case 8: return kBitmapKind8;
        case 15: return kBitmapKind15;
        case 16: return kBitmapKind16;
        case 24: return kBitmapKind24;
        default: return kBitmapKind32;
    }
}

TBitmap* TBitmap_New() {
    return new TBitmap();
}

TBitmap::~TBitmap() {
    QP_FREE(block);
}

void TBitmap::UpdateRowSize() {
    rowSize = Bitmap_RowSize(kind, width);
}

int64_t TBitmap::SetWidth(int32_t w) {
    width = w;
    ++changes;
    UpdateRowSize();
    return rowSize;
}

void TBitmap::SetHeight(int32_t h) {
    height = h;
    ++changes;
    UpdateRowSize();
}

void TBitmap::SetFormat(int32_t k) {
    kind = k;
    ++changes;
    UpdateRowSize();
}

// The block is made once, for the size set at that time. Later setters do not resize it: a smaller
// size still locks, a larger one gives null until Clear lets the next call make a new block.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowAddress, int64_t* rowSizeOut) {
    if (rowAddress != nullptr) *rowAddress = nullptr;
    if (rowSizeOut != nullptr) *rowSizeOut = rowSize;
    const int64_t rows = RowsBytes(rowSize, height);
    if (rows < 0) return nullptr;
    if (block == nullptr) {
        if (width < 0 || height < 0) return nullptr;
        block = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(rows + kBitmapBlockPixelOffset), true));
        if (block == nullptr) return nullptr;
        blockSize = rows + kBitmapBlockPixelOffset;
        BitmapBlock header{};
        header.pixelOffset = kBitmapBlockPixelOffset;
        WriteHeader(block, header);
        pixelBase = block + kBitmapBlockPixelOffset;
    }
    // A size changed after the block was made may no longer fit it.
    if (height < 0 || rows > blockSize - (pixelBase - block)) return nullptr;
    // With a 10 pixel wide 32-bit bitmap a row is 40 bytes, so row 2 starts 80 bytes after the
    // pixel base.
    if (rowAddress != nullptr && row >= 0 && row < height) *rowAddress = pixelBase + int64_t(row) * rowSize;
    return pixelBase;
}

// Size, kind and row size stay as they were; only the block goes. Addresses given out by Lock are
// invalid afterwards.
void TBitmap::Clear() {
    QP_FREE(block);
    block = nullptr;
    pixelBase = nullptr;
    blockSize = 0;
    ++changes;
}

// Another implementation of IBitmap, which the cast turns into null, passes on only its width and
// height. A null source leaves this bitmap without a block at 0 x 0.
void TBitmap::CopyFrom(IBitmap* sourceBitmap) {
    auto* source = dynamic_cast<TBitmap*>(sourceBitmap);
    // The source may be this bitmap: take its block before clearing.
    uint8_t* copy = source != nullptr ? CopyBlock(source->block, source->blockSize) : nullptr;
    const int64_t copySize = source != nullptr ? source->blockSize : 0;
    const int32_t sourceWidth = sourceBitmap != nullptr ? sourceBitmap->GetWidth() : 0;
    const int32_t sourceHeight = sourceBitmap != nullptr ? sourceBitmap->GetHeight() : 0;
    Clear();
    width = sourceWidth;
    height = sourceHeight;
    BlockHeader header;
    // With no usable block the size taken from the source stays, the kind remains this bitmap's
    // own, and a later Lock can make a zeroed block for them.
    if (copy == nullptr || !ReadBlockHeader(copy, copySize, true, &header)) {
        QP_FREE(copy);
        UpdateRowSize();
        ++changes;
        return;
    }
    block = copy;
    blockSize = copySize;
    pixelBase = block + header.pixelOffset;
    width = header.width;
    height = header.height;
    kind = header.kind;
    UpdateRowSize();
    ++changes;
}

// Ownership passes here in both outcomes, so the caller must not free newBlock. It must not be the
// block this bitmap already holds, because Clear frees that one first.
int64_t TBitmap::Attach(uint8_t* newBlock, int64_t size) {
    Clear();
    BlockHeader header;
    if (!ReadBlockHeader(newBlock, size, false, &header)) {
        QP_FREE(newBlock);
        width = height = 0;
        UpdateRowSize();
        return 0;
    }
    block = newBlock;
    blockSize = size;
    pixelBase = block + header.pixelOffset;
    width = header.width;
    height = header.height;
    kind = kBitmapKind32;
    UpdateRowSize();
    return rowSize;
}

BitmapLoader::~BitmapLoader() {
    QP_FREE(block);
}

IBitmap* BitmapLoader::CreateBitmap(int32_t frame) {
    if (frame < 0 || frame >= frameCount) return nullptr;
    // Attach takes ownership of what it is given, so each bitmap needs a copy; the loader's block
    // stays for further calls and is freed with the loader.
    uint8_t* copy = CopyBlock(block, blockSize);
    if (copy == nullptr) return nullptr;
    auto* bitmap = new TBitmap();
    bitmap->Attach(copy, blockSize);
    return bitmap;
}

BitmapLoader* BitmapLoader_New(const uint32_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return nullptr;
    const int64_t bytes = int64_t(width) * height * 4;
    const int64_t size = bytes + kBitmapBlockPixelOffset;
    // For 2 x 2 pixels this is 16 + 52 = 68 bytes.
    auto* block = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(size), true));
    if (block == nullptr) return nullptr;
    BitmapBlock header{};
    header.pixelOffset = kBitmapBlockPixelOffset;
    header.infoSize = 40;
    header.width = width;
    header.height = height;
    header.planes = 1;
    // CopyFrom derives the pixel kind from this field, so it has to agree with the four bytes a
    // pixel copied below.
    header.bitsPerPixel = 32;
    header.compression = 0;
    WriteHeader(block, header);
    std::memcpy(block + kBitmapBlockPixelOffset, pixels, static_cast<size_t>(bytes));
    return new BitmapLoader(block, size);
}
