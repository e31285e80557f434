// The range operations of buffers: copies in from memory and between buffers, files, base64,
// digests, compression and surfaces. Three rules pick the bytes a range operation works on: the used
// range (saving, base64, compression), the size range (digests) and the copy rule
// (Buffer_CopyMemoryIn: loading, decoding, copying).
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "collections/byte_stream.h"
#include "core/base/console.h"
#include "core/base/crc32.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "core/runtime/text_utils.h"
#include "files/buffer.h"
#include "files/digest.h"
#include "files/load_save.h"

namespace {

// Held as int64_t so that sums such as target offset plus count are compared in 64 bits, before
// the cast back to the int32_t sizes that buffers use.
constexpr int64_t kMaxSize = INT32_MAX;

// Caps the output of Decompress: 256 MiB until Buffer_SetDecompressLimit changes it.
int32_t g_decompressLimit = 256 * 1024 * 1024;
// Function pointers behind the surface and vertex-buffer operations. Each is tested for null
// before it is called, so while one is unset the operations that need it find nothing or do
// nothing.
BufferGraphicsServices g_graphics;

// The used range: offset into 0 .. used size - 1, count cut to the used bytes from there.
struct Range {
    int64_t offset = 0;
    int64_t count = 0;
};

// An offset past the end lands on the last used byte instead of giving an empty range: with 10
// used bytes, offset 15 and count 5 become offset 9 and count 1. A negative offset becomes 0 and
// does not shorten the count.
Range UsedRange(const IBuffer& buffer, int64_t offset, int64_t count) {
    const int64_t used = buffer.UsedSize();
    if (used <= 0) return {};
    offset = std::max<int64_t>(offset, 0);
    if (offset >= used) offset = used - 1;
    // A negative count asks for everything, and the min below trims it to what is left after the
    // offset: 10 used bytes, offset 4 and count -1 give 6 bytes.
    if (count < 0) count = used;
    return {offset, std::min(count, used - offset)};
}

// The size range: wrap buffers reduce the offset modulo the size and keep the count (the range runs
// on around the buffer); other types clamp both into the buffer.
Range SizeRange(const IBuffer& buffer, int64_t offset, int64_t count) {
    const int64_t size = buffer.Size();
    if (size <= 0) return {};
    if (count < 0) count = size;
    if (buffer.Type() == buffer_wrap) {
        // The remainder keeps the sign of the offset, hence the correction after it. With size 8,
        // offset -3 and count 10 the range is offset 5, count 10, which FeedSizeRange reads as
        // bytes 5 to 7 and then 0 to 6.
        offset %= size;
        if (offset < 0) offset += size;
        return {offset, count};
    }
    // The same request on a buffer that does not wrap (size 8, offset -3, count 10) becomes offset
    // 0 and count 8.
    offset = std::clamp<int64_t>(offset, 0, size - 1);
    return {offset, std::min(count, size - offset)};
}

// Feeds the size range piece by piece: from the offset to the end of the buffer, then from 0.
template <typename Feed>
void FeedSizeRange(const IBuffer& buffer, Range range, Feed feed) {
    const int64_t size = buffer.Size();
    int64_t offset = range.offset;
    // SizeRange keeps the offset below the size, so each piece holds at least one byte and the
    // loop ends. An empty range, which a buffer of size 0 gives, never enters it.
    for (int64_t left = range.count; left > 0;) {
        const int64_t piece = std::min(left, size - offset);
        feed(buffer.Data() + offset, static_cast<size_t>(piece));
        left -= piece;
        offset = 0;
    }
}

void* ZAlloc(void*, unsigned items, unsigned size) {
    // zlib passes two 32-bit factors; widening the first one makes the product a size_t, so it
    // cannot wrap at 32 bits.
    return QP_ALLOC(size_t(items) * size, false);
}
void ZFree(void*, void* block) {
    QP_FREE(block);
}

}  // namespace

void Buffer_SetDecompressLimit(int32_t bytes) {
    // A limit below 1 becomes 1, because Decompress uses the limit as an allocation size and needs
    // it to be positive.
    g_decompressLimit = std::max(bytes, 1);
    ByteStream_SetInflateLimit(g_decompressLimit);  // streams and zip extraction keep the same limit
}
int32_t Buffer_DecompressLimit() {
    return g_decompressLimit;
}

void Buffer_SetGraphicsServices(const BufferGraphicsServices& services) {
    g_graphics = services;
}
const BufferGraphicsServices& Buffer_GraphicsServices() {
    return g_graphics;
}

// ---------------------------------------------------------------- copies

namespace {

// Steps 1 to 3 of both copies: the source offset and count after the source's rule; false when there
// is nothing to copy from.
bool SourcePart(const void* source, int32_t sourceLength, int64_t* sourceOffset, int64_t* count, bool sourceWraps) {
    // Refusing an empty source first also keeps the remainder and the clamp below from working
    // with a length of 0.
    if (source == nullptr || sourceLength <= 0) return false;
    if (*count < 0) *count = sourceLength;
    // A wrapping source keeps its full count, so the copy may go round it several times: length 4,
    // offset -1 and count 6 read bytes 3, 0, 1, 2, 3, 0. A source that does not wrap is cut at its
    // end.
    if (sourceWraps) {
        *sourceOffset %= sourceLength;
        if (*sourceOffset < 0) *sourceOffset += sourceLength;
    } else {
        *sourceOffset = std::clamp<int64_t>(*sourceOffset, 0, sourceLength - 1);
        *count = std::min<int64_t>(*count, sourceLength - *sourceOffset);
    }
    return true;
}

// The non-growing half of step 4: false when the target takes nothing.
bool TargetPart(int64_t targetLength, int64_t* targetOffset, int64_t* count, bool targetWraps) {
    // A length of 0 would make the remainder below a division by zero.
    if (targetLength <= 0) return false;
    if (targetWraps) {
        *targetOffset %= targetLength;
        if (*targetOffset < 0) *targetOffset += targetLength;
        return true;
    }
    *targetOffset = std::max<int64_t>(*targetOffset, 0);
    // Unlike a source offset, which is clamped to the last byte, a target offset at or past the
    // end refuses the whole copy.
    if (*targetOffset >= targetLength) return false;
    *count = std::min(*count, targetLength - *targetOffset);
    return true;
}

// Copies in pieces that never pass either end; calls raise(end) after each piece. The final target
// offset.
template <typename Raise>
int64_t CopyPieces(uint8_t* target, int64_t targetLength, int64_t targetOffset, const uint8_t* source,
                   int64_t sourceLength, int64_t sourceOffset, int64_t count, bool wrapping, Raise raise) {
    // Both ranges were cut to fit beforehand, so one memmove is enough; it also allows source and
    // target to overlap. A count of 0 moves nothing but still reports the target offset to raise.
    if (!wrapping) {
        if (count > 0) std::memmove(target + targetOffset, source + sourceOffset, static_cast<size_t>(count));
        raise(targetOffset + count);
        return targetOffset + count;
    }
    // Each piece stops at whichever end comes first. Target length 8 at offset 6 and source length
    // 4 at offset 0 with count 4: two bytes go to 6 and 7, two more to 0 and 1, and the result is
    // 2.
    for (int64_t left = count; left > 0;) {
        const int64_t piece = std::min({left, targetLength - targetOffset, sourceLength - sourceOffset});
        std::memmove(target + targetOffset, source + sourceOffset, static_cast<size_t>(piece));
        left -= piece;
        targetOffset += piece;
        sourceOffset += piece;
        // Raised before the remainder is taken: a piece that ends exactly at the end of the target
        // reports the full length, not 0.
        raise(targetOffset);
        targetOffset %= targetLength;
        sourceOffset %= sourceLength;
    }
    return targetOffset;
}

}  // namespace

int32_t Buffer_CopyMemoryIn(IBuffer* target, const void* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t targetOffset, bool mayGrow, bool targetWraps, bool sourceWraps) {
    // The result is the target offset after the last byte, or -1 when the copy is refused. On a
    // wrapping copy that offset is already reduced, so ending exactly at the end gives 0.
    if (target == nullptr) return -1;
    int64_t from = sourceOffset;
    int64_t n = count;
    if (!SourcePart(source, sourceLength, &from, &n, sourceWraps)) return -1;
    int64_t at = targetOffset;
    // Growing needs both the caller's permission and the grow type. Other types keep their size,
    // and TargetPart cuts or wraps the range for them.
    if (mayGrow && target->Type() == buffer_grow) {
        at = std::max<int64_t>(at, 0);
        if (at + n > kMaxSize) return -1;
        if (at + n > target->Size()) {
            // A buffer that does not own its block is not resized, and the copy is then refused as
            // a whole rather than cut to the space there is.
            if (!target->OwnsData()) return -1;
            target->Resize(static_cast<int32_t>(at + n));
        }
        // The target now holds the whole range, so there is nothing left to wrap.
        targetWraps = false;
    } else if (!TargetPart(target->Size(), &at, &n, targetWraps)) {
        return -1;
    }
    // Data and Size are read here, after a possible Resize, so the copy works on the current block
    // and length.
    const int64_t end = CopyPieces(target->Data(), target->Size(), at, static_cast<const uint8_t*>(source),
                                   sourceLength, from, n, targetWraps || sourceWraps,
                                   [&](int64_t reached) { target->RaiseUsedSize(reached); });
    return static_cast<int32_t>(end);
}

int32_t Buffer_CopyMemory(void* target, int32_t targetLength, const void* source, int32_t sourceLength,
                          int32_t sourceOffset, int32_t count, int32_t targetOffset, bool targetWraps,
                          bool sourceWraps) {
    // Follows the same offset and count rules as Buffer_CopyMemoryIn, but plain memory can neither
    // grow nor record a used size, so the raise callback is empty.
    if (target == nullptr) return -1;
    int64_t from = sourceOffset;
    int64_t n = count;
    if (!SourcePart(source, sourceLength, &from, &n, sourceWraps)) return -1;
    int64_t at = targetOffset;
    if (!TargetPart(targetLength, &at, &n, targetWraps)) return -1;
    const int64_t end = CopyPieces(static_cast<uint8_t*>(target), targetLength, at, static_cast<const uint8_t*>(source),
                                   sourceLength, from, n, targetWraps || sourceWraps, [](int64_t) {});
    return static_cast<int32_t>(end);
}

void IBuffer::CopyTo(int32_t sourceOffset, int32_t count, IBuffer* target, int32_t targetOffset) {
    if (target == nullptr) return;
    // Nothing to copy: a count of 0, or no used byte at or after the source offset.
    const int64_t fromUsed = int64_t(m_usedSize) - std::min<int64_t>(std::max(sourceOffset, 0), m_usedSize);
    // The used size only decides whether to copy at all. The copy itself gets m_size as the source
    // length, so a long count can take bytes beyond the used ones.
    if (count == 0 || fromUsed == 0) return;
    Buffer_CopyMemoryIn(target, m_data, m_size, sourceOffset, count, targetOffset,
                        target->Type() == buffer_grow || target->Size() == 0, target->Type() == buffer_wrap,
                        m_type == buffer_wrap);
}

// ---------------------------------------------------------------- files

bool IBuffer::SaveFile(const char* name, int32_t offset, int32_t count) {
    if (name == nullptr) return false;
    const Range range = UsedRange(*this, offset, count);
    // An empty used range still reaches the writer, with a length of 0.
    std::vector<uint8_t> copy(m_data + range.offset, m_data + range.offset + range.count);
    return LoadSave_WriteSaveFile(name, copy.data(), copy.size());
}

int32_t IBuffer::LoadFile(const char* name, int32_t sourceOffset, int32_t count, int32_t targetOffset) {
    if (name == nullptr) return 0;
    const std::string_view text(name);
    if (text.starts_with("http://") || text.starts_with("https://")) return 0;
    size_t size = 0;
    uint8_t* data = nullptr;
    // A file in the save area hides a bundled file of the same name, as the bundle is asked only
    // when the save area has none.
    if (LoadSave_SaveFileExists(name)) {
        data = LoadSave_ReadSaveFile(name, &size);
    } else if (File_Exists(name)) {
        data = LoadSave_ReadBundleFile(name, &size);
    }
    if (data == nullptr) return 0;
    // The copy takes int32_t lengths, so a larger file is refused before the cast. The block read
    // from the file belongs to this method and is freed on each way out.
    if (size > static_cast<size_t>(kMaxSize)) {
        DebugConsole().Output("File %s is too large for a buffer (%zu bytes)\n", name, size);
        QP_FREE(data);
        return 0;
    }
    // An empty file counts as loaded. The result 1 says that the file was read, not how many of
    // its bytes found room in the buffer.
    if (size > 0) {
        Buffer_CopyMemoryIn(this, data, static_cast<int32_t>(size), sourceOffset, count, targetOffset,
                            m_type == buffer_grow || m_size == 0, m_type == buffer_wrap, false);
    }
    QP_FREE(data);
    return 1;
}

// ---------------------------------------------------------------- base64 and digests

void IBuffer::Base64Encode(RValue& out, int32_t offset, int32_t count) {
    const Range range = UsedRange(*this, offset, count);
    const int length = Base64_EncodedLength(static_cast<int>(range.count));
    // One char more than the encoded text, for the terminator. If the encoder fails, out keeps its
    // earlier value.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    if (!Base64_EncodeBuffer(m_data + range.offset, static_cast<int>(range.count), text.data(), length + 1)) return;
    RValue_AssignText(out, text.data());
}

int32_t IBuffer::Base64Decode(const char* text, int32_t targetOffset, int32_t count) {
    if (text == nullptr) return 0;
    const int expected = Base64_DecodedSize(text);
    if (expected <= 0) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(expected));
    // Only the bytes the decoder really produced are placed.
    const int decoded = Base64_DecodeBuffer(text, expected, bytes.data(), false);
    if (decoded <= 0) return 0;
    // The count applies to decoded bytes, and a negative one places them all. The result is 1 once
    // the decoder has produced bytes, however many of them fit.
    Buffer_CopyMemoryIn(this, bytes.data(), decoded, 0, count, targetOffset, m_type == buffer_grow || m_size == 0,
                        m_type == buffer_wrap, false);
    return 1;
}

void IBuffer::Md5(RValue& out, int32_t offset, int32_t count) {
    // A buffer of size 0 leaves out untouched here, while Sha1 and Crc32 still assign a result
    // computed over no bytes.
    if (m_size == 0) return;
    Md5Context context;
    Md5_Begin(context);
    FeedSizeRange(*this, SizeRange(*this, offset, count),
                  [&](const uint8_t* bytes, size_t n) { Md5_AddBytes(context, bytes, n); });
    Md5_Finish(context);
    RValue_AssignText(out, Md5_HexText(context).c_str());
}

void IBuffer::Sha1(RValue& out, int32_t offset, int32_t count) {
    Sha1Context context;
    Sha1_Begin(context);
    FeedSizeRange(*this, SizeRange(*this, offset, count),
                  [&](const uint8_t* bytes, size_t n) { Sha1_AddBytes(context, bytes, n); });
    Sha1_Finish(context);
    RValue_AssignText(out, Sha1_HexText(context).c_str());
}

void IBuffer::Crc32(RValue& out, int32_t offset, int32_t count) {
    // The running value starts with all bits set and is returned without a final inversion in this
    // method, so a buffer of size 0 gives 4294967295.
    uint32_t crc = 0xFFFFFFFFu;
    FeedSizeRange(*this, SizeRange(*this, offset, count),
                  [&](const uint8_t* bytes, size_t n) { crc = Crc32_Update(crc, bytes, n); });
    RValue_AssignReal(out, static_cast<double>(crc));
}

// ---------------------------------------------------------------- compression

uint8_t* IBuffer::Compress(int32_t offset, int32_t count, int32_t* outLength) {
    if (outLength != nullptr) *outLength = 0;
    const Range range = UsedRange(*this, offset, count);
    if (range.count <= 0) return nullptr;
    const uLong sourceLength = static_cast<uLong>(range.count);
    // compress fails when its output does not fit, so the block is sized for the worst case: the
    // larger of an own estimate (1022 for 1000 bytes) and zlib's bound.
    uLongf capacity = std::max<uLong>(sourceLength + sourceLength / 100 + 12, compressBound(sourceLength));
    auto* block = static_cast<uint8_t*>(QP_ALLOC(capacity, false));
    if (block == nullptr) return nullptr;
    // The capacity goes in as the room available and comes back as the compressed length, which
    // the reallocation below trims the block to. The caller then owns the block and frees it with
    // QP_FREE.
    if (compress(block, &capacity, m_data + range.offset, sourceLength) != Z_OK) {
        QP_FREE(block);
        return nullptr;
    }
    block = static_cast<uint8_t*>(QP_REALLOC(block, capacity));
    if (outLength != nullptr) *outLength = static_cast<int32_t>(capacity);
    return block;
}

uint8_t* IBuffer::Decompress(int32_t* outLength) {
    if (outLength != nullptr) *outLength = 0;
    if (m_data == nullptr || m_usedSize <= 0) return nullptr;
    z_stream stream{};
    stream.zalloc = &ZAlloc;
    stream.zfree = &ZFree;
    stream.next_in = m_data;
    stream.avail_in = static_cast<uInt>(m_usedSize);
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        DebugConsole().Output("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // The output starts at twice the input (8 KiB at least) and doubles while it fills, up to the
    // limit; a stream that would inflate beyond it is refused.
    const int64_t limit = g_decompressLimit;
    // 1000 used bytes start at 8192 and 10000 start at 20000, each cut to the limit if that is
    // lower.
    int64_t capacity = std::min<int64_t>(std::max<int64_t>(2 * int64_t(m_usedSize), 8192), limit);
    auto* block = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(capacity), false));
    int64_t produced = 0;
    int result = Z_OK;
    for (;;) {
        // The output is full and the stream has not ended, so there must be more room before
        // inflate runs again.
        if (produced == capacity) {
            if (capacity >= limit) {
                DebugConsole().Output("inflate failed with error:%d %s\n", Z_BUF_ERROR,
                                      "output larger than the decompression limit");
                result = Z_BUF_ERROR;
                break;
            }
            capacity = std::min(capacity * 2, limit);
            block = static_cast<uint8_t*>(QP_REALLOC(block, static_cast<size_t>(capacity)));
        }
        // Set again on each pass, because the reallocation may have moved the block.
        stream.next_out = block + produced;
        stream.avail_out = static_cast<uInt>(capacity - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        produced = capacity - stream.avail_out;
        if (result == Z_STREAM_END) break;
        if (result == Z_OK) continue;
        if (result == Z_BUF_ERROR && stream.avail_out == 0) continue;  // only the output was full
        // Bad data, or a stream that stops before its end (no input left, output not full).
        DebugConsole().Output("inflate failed with error:%d %s\n", result, stream.msg != nullptr ? stream.msg : "");
        break;
    }
    // Reached from each exit of the loop, so zlib's own state is released on success and on
    // failure. Partial output is then dropped: the caller gets the complete data or null.
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        QP_FREE(block);
        return nullptr;
    }
    if (outLength != nullptr) *outLength = static_cast<int32_t>(produced);
    return block;
}

// ---------------------------------------------------------------- surfaces

void IBuffer::GetSurface(int32_t surface) {
    int32_t width = 0, height = 0, format = 0;
    if (g_graphics.surfaceInfo == nullptr || !g_graphics.surfaceInfo(surface, &width, &height, &format)) return;
    if (g_graphics.surfaceRead == nullptr || width <= 0 || height <= 0) return;
    const int64_t row = int64_t(width) * Buffer_SurfacePixelSize(format);
    // The total must fit an int32_t, which also makes the cast of a single row length below
    // lossless.
    if (row * height > kMaxSize) return;
    std::vector<uint8_t> pixels(static_cast<size_t>(row * height));
    // The whole surface is read before the first write, so a failed read leaves the buffer
    // unchanged.
    if (!g_graphics.surfaceRead(surface, pixels.data(), pixels.size())) return;
    for (int32_t y = 0; y < height; ++y) {
        WriteRaw(1, pixels.data() + y * row, static_cast<int32_t>(row));  // a row that does not fit is skipped
    }
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
    int32_t width = 0, height = 0, format = 0;
    if (g_graphics.surfaceInfo == nullptr || !g_graphics.surfaceInfo(surface, &width, &height, &format)) return;
    if (g_graphics.surfaceWrite == nullptr || offset < 0 || width <= 0 || height <= 0) return;
    const int64_t bytes = int64_t(width) * height * Buffer_SurfacePixelSize(format);
    // All or nothing: 64 x 32 pixels of 4 bytes need 8192 bytes from the offset on, so a buffer of
    // 8192 bytes is accepted at offset 0 and ignored at offset 1. The test uses the size, not the
    // used size.
    if (m_size < offset + bytes) return;
    g_graphics.surfaceWrite(surface, m_data + offset, static_cast<size_t>(bytes));
}
