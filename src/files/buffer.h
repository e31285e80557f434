// The engine's byte buffer: a block of bytes with a size, a cursor (the position), the highest offset
// written so far (the used size), an alignment for typed values and one of five behaviours at its
// end. Scripts reach buffers by index through the buffer table (buffer_table.h); the engine uses them
// for saved games, recordings, packets and the value byte form (a buffer is a ValueBuffer).
//
// Operations never raise script errors of their own: they report through their results (-1 a code
// outside the table or a missing text, -2 a value that does not fit, -4 an unsupported mode; reads
// out of range leave the real -3 in the result). Only the argument conversions of the value-taking
// operations raise the runtime's type errors.
//
// Sizes, positions and offsets are signed 32-bit numbers: an operation whose end would pass
// 2147483647 fails as one that does not fit. Buffers over external data never change size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/runtime/rvalue.h"

// The behaviour at the end; the names are the ones scripts use.
enum BufferType : int32_t {
    buffer_fixed = 0,    // the size never changes; typed writes that do not fit are refused
    buffer_grow = 1,     // writes past the end enlarge the buffer
    buffer_wrap = 2,     // offsets and the cursor wrap modulo the size
    buffer_fast = 3,     // one-byte values only, no alignment, no growth
    buffer_vbuffer = 4,  // behaves as buffer_fixed
};

// The codes of typed values; multi-byte values are little-endian.
enum BufferDataType : int32_t {
    buffer_u8 = 1,
    buffer_s8 = 2,
    buffer_u16 = 3,
    buffer_s16 = 4,
    buffer_u32 = 5,
    buffer_s32 = 6,
    buffer_f16 = 7,
    buffer_f32 = 8,
    buffer_f64 = 9,
    buffer_bool = 10,
    buffer_string = 11,  // the text and a terminating 0
    buffer_u64 = 12,
    buffer_text = 13,    // the text alone; read back as buffer_string
};

// Surface formats (the codes of the surface table) and their bytes per pixel.
enum SurfaceFormat : int32_t {
    surface_rgba8unorm = 6,
    surface_r16float = 9,
    surface_r32float = 10,
    surface_rgba4unorm = 11,
    surface_r8unorm = 12,
    surface_rg8unorm = 13,
    surface_rgba16float = 14,
    surface_rgba32float = 15,
};
int32_t Buffer_SurfacePixelSize(int32_t format);

// The fixed byte size of a code (1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0 for codes 1 to 13; 0 otherwise).
int32_t Buffer_DataTypeSize(int32_t code);

// Half precision: the number rounded to single precision, then to binary16 with ties away from zero
// (65520 gives infinity, 0x7C00); NaN gives 0x7E00. The read is the exact binary16 value.
uint16_t Buffer_FloatToHalf(double value);
double Buffer_HalfToFloat(uint16_t half);

class IBuffer : public ValueBuffer {
public:
    // A new zero-filled block of size bytes; the alignment becomes the smallest power of two at least
    // the one asked, from 1 to 1024.
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    // Over external data (not realigned), owned when owns is set; such a buffer never resizes.
    IBuffer(uint8_t* data, int32_t size, int32_t type, int32_t alignment, bool owns);
    ~IBuffer() override;
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // No data, size 0, alignment 1, a grow buffer that owns what it grows into.
    void InitEmpty();
    // Frees the block when owned and clears the data pointers, the sizes and the used size.
    void Destruct();

    // ---- typed access ----
    // 0, -1 (a code outside the table, a missing text), -2 (does not fit).
    virtual int32_t Write(int32_t code, const RValue& value);
    // The same with the value taken as argument i of a built-in (type errors name that argument).
    virtual int32_t WriteArg(int32_t code, const RValue* args, int32_t i);
    // mode 1 only (else -4): n bytes at the position without alignment; 0 or -2.
    virtual int32_t WriteRaw(int32_t mode, const void* bytes, int32_t n);
    // 0, or -1 with out the real -3 (out of range) or 0 (a code outside the table).
    virtual int32_t Read(int32_t code, RValue& out);
    // base 0 from the start, 1 relative, 2 back from the end; the position afterwards.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // Reads at an offset without moving; out stays untouched when the offset does not fit.
    virtual void Peek(int32_t offset, int32_t code, RValue& out);
    // Writes at an offset without moving, aligning or growing.
    virtual void Poke(int32_t offset, int32_t code, const RValue& value);
    virtual void PokeArg(int32_t offset, int32_t code, const RValue* args, int32_t i);

    // ---- ranges (buffer_block.cpp) ----
    virtual bool SaveFile(const char* name, int32_t offset, int32_t count);
    virtual int32_t LoadFile(const char* name, int32_t sourceOffset, int32_t count, int32_t targetOffset);
    virtual void Base64Encode(RValue& out, int32_t offset, int32_t count);
    virtual int32_t Base64Decode(const char* text, int32_t targetOffset, int32_t count);
    virtual void Md5(RValue& out, int32_t offset, int32_t count);
    virtual void Sha1(RValue& out, int32_t offset, int32_t count);
    virtual void Crc32(RValue& out, int32_t offset, int32_t count);
    // The used size afterwards. A buffer over external data, or a negative size, changes nothing.
    virtual int32_t Resize(int32_t newSize);
    virtual void CopyTo(int32_t sourceOffset, int32_t count, IBuffer* target, int32_t targetOffset);
    // Copies of one value over count bytes from offset (negative count: the whole size); stride > 0
    // places copies every stride bytes, stride <= 0 at every alignment boundary. Gaps are zeroed
    // when zeroGaps is set. Never moves the position.
    virtual void Fill(int32_t offset, int32_t count, int32_t code, const RValue& value, int32_t stride,
                      bool zeroGaps);
    void FillArg(int32_t offset, int32_t count, int32_t code, const RValue* args, int32_t i, int32_t stride,
                 bool zeroGaps);
    virtual void GetSurface(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // New blocks the caller frees with MemoryManager_Deallocate; null when there is nothing or zlib fails.
    virtual uint8_t* Compress(int32_t offset, int32_t count, int32_t* outLength);
    virtual uint8_t* Decompress(int32_t* outLength);

    // ---- engine serialisers ----
    // count x elementSize bytes at the position without alignment; the bytes moved.
    int32_t WriteBlock(const void* bytes, int32_t count, int32_t elementSize);
    int32_t ReadBlock(void* bytes, int32_t count, int32_t elementSize);
    // A text written as buffer_string through the scratch value.
    int32_t WriteString(const char* text);
    // A new copy (MemoryManager_Deallocate) of a buffer_string read, or null.
    char* ReadString();
    int32_t ReadInt32Value();

    // ---- the value byte form ----
    void Write(BufferValueType type, const void* value) override;
    bool Read(BufferValueType type, void* out) override;
    int64_t Position() const override { return m_position; }
    // The value byte form reads the data written so far: up to the used size.
    int64_t Remaining() const override { return m_usedSize > m_position ? m_usedSize - m_position : 0; }

    // ---- fields ----
    uint8_t* Data() const { return m_data; }
    int32_t Size() const { return m_size; }
    int32_t Alignment() const { return m_alignment; }
    int32_t Type() const { return m_type; }
    int32_t Tell() const { return m_position; }
    int32_t UsedSize() const { return m_usedSize; }
    int32_t WrapPhase() const { return m_wrapPhase; }
    bool OwnsData() const { return m_ownsData != 0; }
    // Raised only: min(max(used size, size), buffer size).
    void RaiseUsedSize(int64_t end);
    // Pending asynchronous loads into this buffer (a buffer with some cannot be deleted by script).
    int32_t refCount = 0;
    // Readers that keep a pointer into the block (buffer sounds): while above 0 the block never
    // moves, so Resize changes nothing.
    int32_t pinCount = 0;

protected:
    // The position moved to the next aligned place of the unrolled stream; false when a non-wrap,
    // non-grow buffer (or a wrap buffer of size 0) has no room at it.
    bool AlignCursor();
    // Advances the cursor of a wrap buffer by n bytes, wrapping and updating the wrap phase.
    void WrapAdvance(int64_t n);
    // Grows a grow buffer by doubling until end fits; false when it cannot.
    bool GrowFor(int64_t end);
    // Converts the value for a typed write: a pointer to its bytes and their count; false for a code
    // outside the table or a missing text. fillConversion: codes 3 to 6 take the signed conversion.
    bool ConvertValue(int32_t code, const RValue* args, int32_t i, uint8_t local[8], const uint8_t** bytes,
                      int64_t* count, bool fillConversion);
    int32_t WriteConverted(int32_t code, const uint8_t* bytes, int64_t n);
    void PokeConverted(int32_t offset, const uint8_t* bytes, int64_t n);
    // Reads n bytes at offset (wrapping on wrap buffers) and converts them into out.
    void ReadConverted(int32_t code, int64_t offset, RValue& out, bool advance);
    void StoreBytes(int64_t offset, const uint8_t* bytes, int64_t n);

    uint8_t* m_rawBlock = nullptr;
    uint32_t m_rawBlockSize = 0;
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int32_t m_type = buffer_grow;
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    int32_t m_wrapPhase = 0;
    RValue m_scratch;
    uint8_t m_ownsData = 1;
};

// Buffer types 0, 1, 2 and 4.
class Buffer_Standard final : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Type 3: one-byte values only, as reals; one bounds check and one byte per access.
class Buffer_Fast final : public IBuffer {
public:
    using IBuffer::IBuffer;
    using IBuffer::Read;
    using IBuffer::Write;
    // Code 1 only (else -4); -2 at or past the end.
    int32_t WriteArg(int32_t code, const RValue* args, int32_t i) override;
    int32_t Read(int32_t code, RValue& out) override;
    void Peek(int32_t offset, int32_t code, RValue& out) override;
    void PokeArg(int32_t offset, int32_t code, const RValue* args, int32_t i) override;
};

// Copies count bytes (negative: the source length) of a source block from sourceOffset into the
// target buffer at targetOffset. With mayGrow a grow target is enlarged to take them; a wrapping
// side reduces its offset modulo its length and wraps; a non-wrapping side is clamped. Raises the
// target's used size. The target offset after the last byte written, or -1.
int32_t Buffer_CopyMemoryIn(IBuffer* target, const void* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t targetOffset, bool mayGrow, bool targetWraps,
                            bool sourceWraps);
// The same between two plain blocks, without growth or used size.
int32_t Buffer_CopyMemory(void* target, int32_t targetLength, const void* source, int32_t sourceLength,
                          int32_t sourceOffset, int32_t count, int32_t targetOffset, bool targetWraps,
                          bool sourceWraps);

// The largest output Decompress makes before it gives up (bytes; 256 MiB at start). It holds for
// every inflation: streams (ByteStream_SetInflateLimit) and zip extraction, all entries together.
void Buffer_SetDecompressLimit(int32_t bytes);
int32_t Buffer_DecompressLimit();

// What the buffers need of surfaces and vertex buffers, installed by the graphics code when those
// exist; until then no surface and no vertex buffer exists.
struct BufferGraphicsServices {
    // The surface's width, height and format; false when there is no such surface.
    bool (*surfaceInfo)(int32_t surface, int32_t* width, int32_t* height, int32_t* format) = nullptr;
    // Reads the surface's pixels (width x height x pixel size bytes, rows from the top).
    bool (*surfaceRead)(int32_t surface, uint8_t* out, size_t bytes) = nullptr;
    bool (*surfaceWrite)(int32_t surface, const uint8_t* in, size_t bytes) = nullptr;
    // A vertex buffer's bytes, vertex count, frozen flag and format; false when there is none.
    bool (*vertexBuffer)(int32_t index, const uint8_t** data, int32_t* vertexCount, bool* frozen,
                         int32_t* format) = nullptr;
    // Bytes per vertex of a format; -1 when there is no such format.
    int32_t (*vertexStride)(int32_t format) = nullptr;
};
void Buffer_SetGraphicsServices(const BufferGraphicsServices& services);
const BufferGraphicsServices& Buffer_GraphicsServices();
