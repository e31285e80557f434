/*
 * Keeps typed values, texts and raw bytes in one memory block and reads them back at a moving
 * cursor or at a given offset. A typed write aligns the cursor, converts the script value to
 * little-endian bytes, then grows or wraps where the buffer type permits and copies; a typed read
 * goes the reverse way. Raw and block transfers skip the alignment. These paths share the cursor,
 * the wrap phase, the size and the used size, so a change to one must keep the others in step. The
 * fast buffer replaces the typed paths with byte-sized ones that neither align nor grow.
 */
#include "files/buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"

namespace {

// Sizes and positions are stored as int32_t, so sums are formed in 64 bits and compared with this
// limit before they are narrowed.
constexpr int64_t kMaxSize = INT32_MAX;

// The smallest power of two that is at least the request, capped at 1024: 5 gives 8, 3000 gives
// 1024, and 0 or a negative request gives 1. The address masks in the constructor and in Resize
// depend on the power of two.
int32_t RoundAlignment(int32_t requested) {
    int32_t alignment = 1;
    while (alignment < requested && alignment < 1024) alignment *= 2;
    return alignment;
}

int32_t ClampToInt32(int64_t value) {
    return value > kMaxSize ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The value a typed read produces from the code's bytes.
void ConvertRead(int32_t code, const uint8_t* in, RValue& out) {
    // The old content is released first because the conversions below overwrite it; a counted
    // value left in place would lose its reference.
    RValue_ReleaseIfCounted(out);
    switch (code) {
        case buffer_u8: RValue_FromInt32(out, in[0]); break;
        case buffer_s8: RValue_FromInt32(out, static_cast<int8_t>(in[0])); break;
        case buffer_u16: RValue_FromInt32(out, GetLittleEndian<uint16_t>(in)); break;
        case buffer_s16: RValue_FromInt32(out, GetLittleEndian<int16_t>(in)); break;
        // Goes through 64 bits because values above 2147483647 do not fit a signed 32-bit result.
        case buffer_u32: RValue_FromInt64(out, GetLittleEndian<uint32_t>(in)); break;
        case buffer_s32: RValue_FromInt32(out, GetLittleEndian<int32_t>(in)); break;
        case buffer_f16: RValue_FromReal(out, Buffer_HalfToFloat(GetLittleEndian<uint16_t>(in))); break;
        case buffer_f32: RValue_FromReal(out, GetLittleEndian<float>(in)); break;
        case buffer_f64: RValue_FromReal(out, GetLittleEndian<double>(in)); break;
        case buffer_bool: RValue_FromInt32(out, in[0] != 0 ? 1 : 0); break;
        // The eight bytes are taken as signed, so a stored value with its top bit set reads back
        // negative.
        case buffer_u64: RValue_FromInt64(out, GetLittleEndian<int64_t>(in)); break;
        default: RValue_FromReal(out, 0.0); break;
    }
}

void SetReal(RValue& out, double real) {
    RValue_ReleaseIfCounted(out);
    RValue_FromReal(out, real);
}

// A string value of the bytes from `from` up to the first 0 or `end`; the length taken.
int64_t SetTextUpTo(RValue& out, const uint8_t* from, int64_t available) {
    const void* zero = available > 0 ? std::memchr(from, 0, static_cast<size_t>(available)) : nullptr;
    const int64_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - from : std::max<int64_t>(available, 0);
    // The copy supplies the terminator that the buffer's own bytes may lack when the text runs up
    // to the end of the block.
    const std::string text(reinterpret_cast<const char*>(from), static_cast<size_t>(length));
    RValue_AssignText(out, text.c_str());
    return length;
}

// Copies total bytes between a wrap buffer's data (from position, around and around) and a plain
// block, into the buffer when toBuffer is set; the position after the last byte.
int64_t WrapCopy(uint8_t* data, int64_t size, int64_t position, uint8_t* other, int64_t total, bool toBuffer) {
    // Needs size above 0 and position below size, otherwise a piece would be empty or the
    // remainder undefined. With size 10, position 7 and total 12, the first piece is 3 bytes up to
    // the end, the second 9 bytes from offset 0, and the answer is 9.
    for (int64_t done = 0; done < total;) {
        const int64_t piece = std::min(total - done, size - position);
        if (toBuffer) {
            std::memcpy(data + position, other + done, static_cast<size_t>(piece));
        } else {
            std::memcpy(other + done, data + position, static_cast<size_t>(piece));
        }
        done += piece;
        position = (position + piece) % size;
    }
    return position;
}

}  // namespace

// ---------------------------------------------------------------- sizes and half precision

int32_t Buffer_DataTypeSize(int32_t code) {
    // Indexed by type code. The text types have size 0 because their length depends on the value,
    // so callers must treat them separately before they rely on this size.
    static constexpr int32_t kSizes[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    return code >= 1 && code <= 13 ? kSizes[code] : 0;
}

// Bytes a pixel takes in the given surface format; a format not listed counts as 1.
int32_t Buffer_SurfacePixelSize(int32_t format) {
    switch (format) {
        case surface_rgba8unorm:
        case surface_r32float: return 4;
        case surface_r16float:
        case surface_rgba4unorm:
        case surface_rg8unorm: return 2;
        case surface_rgba16float: return 8;
        case surface_rgba32float: return 16;
        default: return 1;
    }
}

uint16_t Buffer_FloatToHalf(double value) {
    const float single = static_cast<float>(value);
    // Each NaN becomes the same half-precision NaN; its sign and payload are dropped.
    if (std::isnan(single)) return 0x7E00;
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu);
    uint32_t fraction = bits & 0x7FFFFFu;
    // Bit 12 is the highest bit that the later shift by 13 discards, so adding 0x2000 raises the
    // kept fraction by one. The sum can carry into bit 23, which the normal range handles below.
    if ((fraction & 0x1000u) != 0) fraction += 0x2000u;  // ties round away from zero
    // Exponent 143 stands for 2^16, beyond the largest finite half of 65504, so such values and
    // infinity itself become a signed infinity.
    if (exponent >= 143) return static_cast<uint16_t>(sign | 0x7C00u);
    if (exponent >= 113) {
        // A carry out of the fraction means the value rounded up to the next power of two. 65520
        // has exponent 142 and fraction 0x7FF000; rounding carries, the exponent becomes 143 and
        // the half exponent 31, which is answered as infinity.
        if ((fraction & 0x800000u) != 0) {
            fraction = 0;
            ++exponent;
        }
        const uint32_t halfExponent = static_cast<uint32_t>(exponent - 112);
        if (halfExponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
        return static_cast<uint16_t>(sign | halfExponent << 10 | fraction >> 13);
    }
    // Below 2^-14 the result is a subnormal half, counted in steps of 2^-24, so the implicit
    // leading one is made explicit and shifted down. For 2^-15 the exponent is 112, the shift 14
    // and the result 512. Shifts of 32 or more are undefined in C++ and are answered as 0, which
    // also covers zero and keeps its sign.
    const uint32_t shift = static_cast<uint32_t>(113 - exponent) + 13;
    const uint32_t mantissa = fraction + 0x800000u;
    return static_cast<uint16_t>(sign | (shift >= 32 ? 0u : mantissa >> shift));
}

double Buffer_HalfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t fraction = half & 0x3FFu;
    // Zero and subnormals have no implicit leading one: the fraction counts steps of 2^-24, so
    // 0x0001 gives 2^-24. Negating the magnitude keeps the sign of 0x8000 as negative zero.
    if (exponent == 0) {
        const double magnitude = std::ldexp(static_cast<double>(fraction), -24);
        return sign != 0 ? -magnitude : magnitude;
    }
    uint32_t bits;
    if (exponent == 31) {
        bits = sign | 0x7F800000u | fraction << 13;
    } else {
        // Moves the exponent from bias 15 to bias 127, a difference of 112: 0x3C00 has exponent
        // 15, which becomes 127 and gives 1.0.
        bits = sign | (exponent + 112) << 23 | fraction << 13;
    }
    float single;
    std::memcpy(&single, &bits, sizeof single);
    return single;
}

// ---------------------------------------------------------------- construction

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment) {
    // The scratch value must be valid from the start, since the destructor releases it.
    RValue_FromReal(m_scratch, 0.0);
    m_alignment = RoundAlignment(alignment);
    m_type = type;
    m_size = std::max(size, 0);
    // The extra alignment bytes leave room to move the start up to an aligned address with the
    // full size still behind it. With alignment 16 and an address ending in 8, the data starts 8
    // bytes into the block.
    m_rawBlockSize = static_cast<uint32_t>(m_size) + static_cast<uint32_t>(m_alignment);
    m_rawBlock = static_cast<uint8_t*>(QP_ALLOC(m_rawBlockSize, true));
    const uintptr_t address = reinterpret_cast<uintptr_t>(m_rawBlock);
    const uintptr_t aligned = (address + uintptr_t(m_alignment) - 1) & ~(uintptr_t(m_alignment) - 1);
    m_data = m_rawBlock + (aligned - address);
    m_ownsData = 1;
}

IBuffer::IBuffer(uint8_t* data, int32_t size, int32_t type, int32_t alignment, bool owns) {
    // Uses the given memory in place. Its address is not aligned, so the alignment affects cursor
    // positions and not the start of the data. With owns set, the block is later freed with
    // QP_FREE and must come from the matching allocator; null data gives a size of 0.
    RValue_FromReal(m_scratch, 0.0);
    m_alignment = RoundAlignment(alignment);
    m_type = type;
    m_size = data != nullptr ? std::max(size, 0) : 0;
    m_rawBlock = data;
    m_rawBlockSize = static_cast<uint32_t>(m_size);
    m_data = data;
    m_ownsData = owns ? 1 : 0;
}

IBuffer::~IBuffer() {
    Destruct();
    RValue_ReleaseIfCounted(m_scratch);
}

void IBuffer::InitEmpty() {
    // Drops the old block and leaves a grow buffer of size 0. Ownership has to be set again
    // because GrowFor refuses a buffer that does not own its memory, and the first typed write
    // depends on it for a block.
    Destruct();
    m_alignment = 1;
    m_type = buffer_grow;
    m_ownsData = 1;
    m_position = 0;
    m_wrapPhase = 0;
}

void IBuffer::Destruct() {
    // The raw block is freed and not m_data, which may point past the block's start. Borrowed
    // memory is just forgotten. Clearing the pointers makes a repeated call harmless, as when
    // InitEmpty is followed by the destructor.
    if (m_ownsData != 0 && m_rawBlock != nullptr) QP_FREE(m_rawBlock);
    m_rawBlock = nullptr;
    m_data = nullptr;
    m_rawBlockSize = 0;
    m_size = 0;
    m_usedSize = 0;
}

void IBuffer::RaiseUsedSize(int64_t end) {
    // The used size is a high-water mark: it rises here but does not fall, and it is cut to the
    // size, so a wrapping write that passes the end marks the whole buffer as used.
    if (end > m_usedSize) m_usedSize = static_cast<int32_t>(std::min<int64_t>(end, m_size));
}

// ---------------------------------------------------------------- cursor

bool IBuffer::AlignCursor() {
    // In a wrap buffer alignment is measured along the endless stream of bytes, not from the
    // block's start; m_wrapPhase holds the stream offset of position 0 modulo the alignment. With
    // size 10, alignment 4, position 9 and phase 0, the cursor moves to stream offset 12, which is
    // position 2 with phase 2. The next call sees 2 + 2 = 4 and stays there.
    const int64_t alignment = m_alignment;
    int64_t position = m_position;
    if (alignment > 1) position = (position + m_wrapPhase + alignment - 1) / alignment * alignment - m_wrapPhase;
    if (position >= m_size) {
        if (m_type == buffer_wrap) {
            if (m_size <= 0) {
                m_position = 0;
                return false;
            }
            const int64_t turns = position / m_size;
            position -= turns * m_size;
            m_wrapPhase = static_cast<int32_t>((m_wrapPhase + turns % alignment * (m_size % alignment)) % alignment);
        } else if (m_type != buffer_grow || position > kMaxSize) {
            // A fixed buffer keeps the aligned position at or past its end and reports false. A
            // grow buffer within the limit goes on and gets true even past its end, so readers
            // must check the size themselves.
            m_position = ClampToInt32(position);
            return false;
        }
    }
    m_position = static_cast<int32_t>(position);
    return true;
}

void IBuffer::WrapAdvance(int64_t n) {
    // Moves the cursor forward by n, which must not be negative, and adds the size modulo the
    // alignment to the phase for each whole turn. An empty buffer has no positions to turn through
    // and is left alone.
    if (m_size <= 0) return;
    int64_t position = m_position + n;
    const int64_t turns = position / m_size;
    position -= turns * m_size;
    m_wrapPhase = static_cast<int32_t>((m_wrapPhase + turns % m_alignment * (m_size % m_alignment)) % m_alignment);
    m_position = static_cast<int32_t>(position);
}

bool IBuffer::GrowFor(int64_t end) {
    // Borrowed memory cannot be exchanged for a larger block.
    if (m_ownsData == 0 || end > kMaxSize) return false;
    int64_t size = m_size;
    if (size == 0) {
        size = 4;
        while (size < end) size *= 2;
    } else {
        // Doubling keeps a run of small writes from reallocating each time: size 16 with end 40
        // goes to 32 and then 64. An empty buffer starts from 4.
        do {
            size *= 2;
        } while (size < end);
    }
    Resize(static_cast<int32_t>(std::min(size, kMaxSize)));
    // Resize can refuse, for instance while the buffer is pinned, and does so without an error
    // code; the size reached is the proof that the bytes fit.
    return m_size >= end;
}

// ---------------------------------------------------------------- typed writes

bool IBuffer::ConvertValue(int32_t code, const RValue* args, int32_t i, uint8_t local[8], const uint8_t** bytes,
                           int64_t* count, bool fillConversion) {
    *bytes = local;
    *count = Buffer_DataTypeSize(code);
    // Numbers are encoded into local, while for a text the bytes pointer is redirected to the text
    // itself, so count may exceed 8. With fillConversion the unsigned 16- and 32-bit types go
    // through the signed conversion instead of the unsigned one.
    switch (code) {
        case buffer_u8:
        case buffer_s8: local[0] = static_cast<uint8_t>(Arg_GetInt32(args, i)); break;
        case buffer_u16:
            PutLittleEndian(local, static_cast<uint16_t>(fillConversion ? uint32_t(Arg_GetInt32(args, i))
                                                                         : Arg_GetUInt32(args, i)));
            break;
        case buffer_s16: PutLittleEndian(local, static_cast<uint16_t>(Arg_GetInt32(args, i))); break;
        case buffer_u32:
            PutLittleEndian(local, fillConversion ? uint32_t(Arg_GetInt32(args, i)) : Arg_GetUInt32(args, i));
            break;
        case buffer_s32: PutLittleEndian(local, Arg_GetInt32(args, i)); break;
        case buffer_f16: PutLittleEndian(local, Buffer_FloatToHalf(Arg_GetReal(args, i))); break;
        case buffer_f32: PutLittleEndian(local, Arg_GetFloat(args, i)); break;
        case buffer_f64: PutLittleEndian(local, Arg_GetReal(args, i)); break;
        case buffer_bool: local[0] = Arg_GetBool(args, i) ? 1 : 0; break;
        case buffer_u64: PutLittleEndian(local, RValue_GetInt64(args[i])); break;
        case buffer_string:
        case buffer_text: {
            // The terminator is counted for buffer_string and left out for buffer_text: "abc"
            // takes 4 bytes as the first and 3 as the second.
            const char* text = Arg_GetString(args, i);
            if (text == nullptr) return false;
            *bytes = reinterpret_cast<const uint8_t*>(text);
            *count = static_cast<int64_t>(std::strlen(text)) + (code == buffer_string ? 1 : 0);
            break;
        }
        default: return false;
    }
    return true;
}

int32_t IBuffer::Write(int32_t code, const RValue& value) {
    return WriteArg(code, &value, 0);
}

int32_t IBuffer::WriteArg(int32_t code, const RValue* args, int32_t i) {
    // Alignment comes before the checks of type and value, so a write refused with -1 may still
    // have moved the cursor, and a full fixed buffer answers -2 even for an unknown type.
    if (!AlignCursor()) return -2;
    if (code < 1 || code > 13) return -1;
    uint8_t local[8];
    const uint8_t* bytes = nullptr;
    int64_t n = 0;
    if (!ConvertValue(code, args, i, local, &bytes, &n, false)) return -1;
    return WriteConverted(code, bytes, n);
}

int32_t IBuffer::WriteConverted(int32_t, const uint8_t* bytes, int64_t n) {
    // Expects the cursor as AlignCursor left it. The start is kept in a local because growing goes
    // through Resize, which can reset the cursor.
    const int64_t start = m_position;
    if (start + n > m_size) {
        if (m_type == buffer_grow) {
            if (!GrowFor(start + n)) return -2;
        } else if (m_type != buffer_wrap) {
            // A fixed buffer takes the whole value or nothing; no partial value is stored.
            return -2;
        }
    }
    if (m_type == buffer_wrap) {
        // Goes byte by byte because a value may straddle the end, and WrapAdvance keeps cursor and
        // phase in step at the turn.
        for (int64_t k = 0; k < n; ++k) {
            m_data[m_position] = bytes[k];
            WrapAdvance(1);
        }
    } else {
        if (n > 0) std::memcpy(m_data + start, bytes, static_cast<size_t>(n));
        m_position = static_cast<int32_t>(start + n);
    }
    RaiseUsedSize(start + n);
    return 0;
}

int32_t IBuffer::WriteRaw(int32_t mode, const void* bytes, int32_t n) {
    // Accepts a single mode and writes at the cursor without aligning it. Bytes that would run
    // past the end of a fixed or wrap buffer are refused with -2: this path does not turn.
    if (mode != 1) return -4;
    if (n < 0 || (n > 0 && bytes == nullptr)) return -2;
    const int64_t end = int64_t(m_position) + n;
    if (end > m_size) {
        if (m_type != buffer_grow || m_ownsData == 0 || end > kMaxSize) return -2;
        Resize(static_cast<int32_t>(std::min(std::max<int64_t>(int64_t(m_size) * 2, end), kMaxSize)));
    }
    if (n > 0) std::memcpy(m_data + m_position, bytes, static_cast<size_t>(n));
    m_position = static_cast<int32_t>(end);
    RaiseUsedSize(end);
    return 0;
}

// ---------------------------------------------------------------- typed reads

void IBuffer::ReadConverted(int32_t code, int64_t offset, RValue& out, bool advance) {
    // The caller must have checked that a non-wrap buffer holds the whole value. Peek passes
    // advance as false so that the cursor stays put.
    const int32_t n = Buffer_DataTypeSize(code);
    uint8_t local[8] = {};
    if (m_type == buffer_wrap) {
        // Each byte's offset is reduced by itself, as a value may begin at the end of the block
        // and continue at its start.
        for (int32_t k = 0; k < n; ++k) local[k] = m_data[(offset + k) % m_size];
        if (advance) WrapAdvance(n);
    } else {
        std::memcpy(local, m_data + offset, static_cast<size_t>(n));
        if (advance) m_position = static_cast<int32_t>(offset + n);
    }
    ConvertRead(code, local, out);
}

int32_t IBuffer::Read(int32_t code, RValue& out) {
    // The result is a valid number on each way out: 0 for an unknown type, and -3 with return -1
    // when the data has run out.
    SetReal(out, 0.0);
    // The second test is needed for grow buffers, for which AlignCursor succeeds at the end
    // because a write could still extend them.
    if (!AlignCursor() || (m_type != buffer_wrap && m_position >= m_size)) {
        SetReal(out, -3.0);
        return -1;
    }
    if (code == buffer_string || code == buffer_text) {
        const int64_t length = SetTextUpTo(out, m_data + m_position, int64_t(m_size) - m_position);
        // The extra 1 skips the terminator. A text that ends at the buffer's end has none, so the
        // cursor lands one past the size: with size 8 and position 5, three bytes are read and the
        // cursor becomes 9. A text does not continue at the start of a wrap buffer.
        m_position = ClampToInt32(int64_t(m_position) + length + 1);
        return 0;
    }
    const int32_t n = Buffer_DataTypeSize(code);
    if (n == 0) return -1;
    if (m_type != buffer_wrap && int64_t(m_position) + n > m_size) {
        SetReal(out, -3.0);
        return -1;
    }
    ReadConverted(code, m_position, out, true);
    return 0;
}

// ---------------------------------------------------------------- seek, peek, poke

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
    // Base 0 counts from the start, 1 from the cursor and 2 back from the end; another base
    // changes nothing. Absolute moves restart the phase at 0. Position may go past the end here,
    // since the reads and writes check or fold it later.
    switch (base) {
        case 0:
            m_position = std::max(offset, 0);
            m_wrapPhase = 0;
            break;
        case 1: {
            int64_t p = int64_t(m_position) + offset;
            if (m_type == buffer_wrap) {
                if (m_size <= 0) {
                    p = 0;
                } else {
                    // Whole turns back and forth, each moving the phase as the loop of single turns would.
                    const int64_t alignment = m_alignment;
                    const int64_t sizeMod = m_size % alignment;
                    if (p < 0) {
                        // Rounds up to the number of turns that brings p to 0 or above: with size
                        // 10, p = -3 takes one turn and becomes 7, and p = -10 takes one and
                        // becomes 0.
                        const int64_t turns = (-p + m_size - 1) / m_size;
                        p += turns * m_size;
                        // A remainder of a negative number is negative in C++, so the alignment is
                        // added and the remainder taken again to keep the phase from 0 up to the
                        // alignment.
                        m_wrapPhase = static_cast<int32_t>(
                            ((m_wrapPhase - turns % alignment * sizeMod) % alignment + alignment) % alignment);
                    }
                    if (p >= m_size) {
                        const int64_t turns = p / m_size;
                        p -= turns * m_size;
                        m_wrapPhase = static_cast<int32_t>((m_wrapPhase + turns % alignment * sizeMod) % alignment);
                    }
                }
            } else {
                p = std::max<int64_t>(p, 0);
            }
            m_position = ClampToInt32(p);
            break;
        }
        case 2:
            // The offset is limited to 0 up to the size: with size 100, an offset of 30 gives 70,
            // and a negative one gives the end.
            m_position = m_size - std::min(std::max(offset, 0), m_size);
            m_wrapPhase = 0;
            break;
        default: break;
    }
    return m_position;
}

void IBuffer::Peek(int32_t offset, int32_t code, RValue& out) {
    // A negative or out-of-range offset leaves out untouched, while an unknown type at a valid
    // offset sets it to 0. Neither the alignment nor the cursor plays a part.
    if (offset < 0) return;
    const int32_t n = Buffer_DataTypeSize(code);
    int64_t at = offset;
    if (m_type == buffer_wrap) {
        if (m_size <= 0) return;
        at %= m_size;
    } else if (at > int64_t(m_size) - n) {
        return;
    }
    if (code == buffer_string || code == buffer_text) {
        SetTextUpTo(out, m_data + at, int64_t(m_size) - at);
        return;
    }
    SetReal(out, 0.0);
    if (n == 0) return;
    ReadConverted(code, at, out, false);
}

void IBuffer::StoreBytes(int64_t offset, const uint8_t* bytes, int64_t n) {
    // Relies on PokeConverted for the range check; offsets past the end are folded for wrap
    // buffers alone.
    if (m_type == buffer_wrap) {
        for (int64_t k = 0; k < n; ++k) m_data[(offset + k) % m_size] = bytes[k];
    } else if (n > 0) {
        std::memcpy(m_data + offset, bytes, static_cast<size_t>(n));
    }
}

void IBuffer::Poke(int32_t offset, int32_t code, const RValue& value) {
    PokeArg(offset, code, &value, 0);
}

void IBuffer::PokeArg(int32_t offset, int32_t code, const RValue* args, int32_t i) {
    // Uses the same conversion as WriteArg but reports nothing: a bad type, offset or value leaves
    // the buffer unchanged.
    if (offset < 0 || code < 1 || code > 13) return;
    uint8_t local[8];
    const uint8_t* bytes = nullptr;
    int64_t n = 0;
    if (!ConvertValue(code, args, i, local, &bytes, &n, false)) return;
    PokeConverted(offset, bytes, n);
}

void IBuffer::PokeConverted(int32_t offset, const uint8_t* bytes, int64_t n) {
    int64_t at = offset;
    if (m_type == buffer_wrap) {
        if (m_size <= 0) return;
        at %= m_size;
    } else if (at > int64_t(m_size) - std::max<int64_t>(n, 1)) {
        return;
    }
    RaiseUsedSize(at + std::max<int64_t>(n, 1));
    StoreBytes(at, bytes, n);
}

// ---------------------------------------------------------------- resize and fill

int32_t IBuffer::Resize(int32_t newSize) {
    // Borrowed memory cannot be replaced, and a pinned block must stay where it is. A refusal
    // returns the used size just as success does, so a caller that needs the room has to look at
    // m_size.
    if (newSize < 0 || m_ownsData == 0 || pinCount > 0) return m_usedSize;
    const uint32_t rawSize = static_cast<uint32_t>(newSize) + static_cast<uint32_t>(m_alignment);
    auto* raw = static_cast<uint8_t*>(QP_ALLOC(rawSize, true));
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (address + uintptr_t(m_alignment) - 1) & ~(uintptr_t(m_alignment) - 1);
    uint8_t* data = raw + (aligned - address);
    const int32_t keep = std::min(m_size, newSize);
    // The old bytes are copied before their block is freed. Pointers into the old data are invalid
    // after this call, even when the size stays the same.
    if (keep > 0) std::memcpy(data, m_data, static_cast<size_t>(keep));
    if (m_rawBlock != nullptr) QP_FREE(m_rawBlock);
    m_rawBlock = raw;
    m_rawBlockSize = rawSize;
    m_data = data;
    m_size = newSize;
    // A cursor that no longer lies inside goes back to the start with its phase, and this must
    // precede the used size below, which counts the bytes before the cursor. Shrinking 100 to 50
    // with cursor 60 and used size 80 gives cursor 0 and used size 50.
    if (m_position >= newSize) {
        m_position = 0;
        m_wrapPhase = 0;
    }
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

void IBuffer::Fill(int32_t offset, int32_t count, int32_t code, const RValue& value, int32_t stride, bool zeroGaps) {
    FillArg(offset, count, code, &value, 0, stride, zeroGaps);
}

void IBuffer::FillArg(int32_t offset, int32_t count, int32_t code, const RValue* args, int32_t i, int32_t stride,
                      bool zeroGaps) {
    if (m_size <= 0 || code < 1 || code > 13) return;
    uint8_t local[8];
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
    // An empty text has to stop here: without a stride, a copy of length 0 would not advance the
    // loop below.
    if (!ConvertValue(code, args, i, local, &bytes, &length, true) || length <= 0) return;
    int64_t start = offset;
    // A negative count means the buffer's whole size. In a wrap buffer the range may exceed the
    // size, and later copies then overwrite earlier ones.
    int64_t range = count < 0 ? m_size : count;
    const bool wraps = m_type == buffer_wrap;
    if (wraps) {
        // A negative offset counts back from the end: with size 10, -3 starts at 7.
        start %= m_size;
        if (start < 0) start += m_size;
    } else {
        if (start < 0 || start >= m_size) return;
        range = std::min<int64_t>(range, m_size - start);
    }
    // A value longer than the stride is cut to it so that neighbouring copies do not overlap.
    const int64_t copyLength = stride > 0 ? std::min<int64_t>(length, stride) : length;
    auto put = [&](int64_t at, const uint8_t* from, int64_t n) {  // at: offset within the range
        for (int64_t k = 0; k < n; ++k) m_data[wraps ? (start + at + k) % m_size : start + at + k] = from[k];
    };
    auto gap = [&](int64_t at, int64_t n) {
        if (!zeroGaps || n <= 0) return;
        for (int64_t k = 0; k < n; ++k) m_data[wraps ? (start + at + k) % m_size : start + at + k] = 0;
    };
    int64_t cursor = 0;  // within the range
    while (cursor < range) {
        int64_t copyAt = cursor;
        // Without a stride, copies start at aligned buffer offsets, measured from offset 0 and not
        // from the range: single bytes with alignment 4, start 2 and range 10 land at offsets 4
        // and 8.
        if (stride <= 0 && m_alignment > 1) {
            const int64_t absolute = start + cursor;
            copyAt = (absolute + m_alignment - 1) / m_alignment * m_alignment - start;
        }
        // A copy that does not fit is left out whole, and the loop ends before its leading gap is
        // cleared; the code after the loop handles that remainder.
        if (copyAt + copyLength > range) break;
        gap(cursor, copyAt - cursor);
        put(copyAt, bytes, copyLength);
        cursor = copyAt + copyLength;
        if (stride > 0) {
            const int64_t next = copyAt + stride;
            // The gap is cut at the end of the range. With range 10, stride 4 and a 2-byte value,
            // copies go to 0, 4 and 8; the next start would be 12, so no byte at or after 10 is
            // cleared.
            gap(cursor, std::min(next, range) - cursor);
            cursor = next;
        }
    }
    if (cursor < range) gap(cursor, range - cursor);  // what is left after the last whole copy
    // Once the range passes the end of a wrap buffer it has reached the last byte, so the whole
    // size counts as used.
    RaiseUsedSize(wraps && start + range > m_size ? int64_t(m_size) : start + range);
}

// ---------------------------------------------------------------- block reads and writes

int32_t IBuffer::WriteBlock(const void* bytes, int32_t count, int32_t elementSize) {
    const int64_t total = int64_t(count) * elementSize;
    if (total <= 0 || bytes == nullptr) {
        // Even an empty write counts the bytes before the cursor as used.
        RaiseUsedSize(m_position);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    int64_t position = m_position;
    if (m_type == buffer_wrap) {
        if (m_size <= 0) return 0;
        position = WrapCopy(m_data, m_size, position % m_size, const_cast<uint8_t*>(in), total, true);
        // Uses the old cursor, so it has to come before the assignment below.
        RaiseUsedSize(int64_t(m_position % m_size) + total);
        m_position = static_cast<int32_t>(position);
        return ClampToInt32(total);
    }
    position = std::max<int64_t>(position, 0);
    int64_t n = total;
    if (m_type == buffer_grow) {
        if (position + n > m_size) {
            if (position + n > kMaxSize || m_ownsData == 0) return 0;
            Resize(static_cast<int32_t>(position + n));
        }
    } else {
        if (m_size <= 0 || position >= m_size) return 0;
        // A fixed buffer takes as many bytes as fit, and the returned count tells the caller how
        // many were stored.
        n = std::min<int64_t>(n, m_size - position);
    }
    std::memcpy(m_data + position, in, static_cast<size_t>(n));
    m_position = static_cast<int32_t>(position + n);
    RaiseUsedSize(position + n);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::ReadBlock(void* bytes, int32_t count, int32_t elementSize) {
    const int64_t total = int64_t(count) * elementSize;
    if (total <= 0 || bytes == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(bytes);
    int64_t position = m_position;
    if (m_type == buffer_wrap) {
        if (m_size <= 0) return 0;
        // A wrap buffer delivers the full total, repeating its content when more bytes are asked
        // for than it holds.
        position = WrapCopy(m_data, m_size, position % m_size, out, total, false);
        m_position = static_cast<int32_t>(position);
        return ClampToInt32(total);
    }
    position = std::max<int64_t>(position, 0);
    if (position >= m_size) return 0;
    // The limit is the size and not the used size, so bytes that were not written yet can be
    // returned too. The result is short when the end comes first.
    const int64_t n = std::min<int64_t>(total, m_size - position);
    std::memcpy(out, m_data + position, static_cast<size_t>(n));
    m_position = static_cast<int32_t>(position + n);
    return static_cast<int32_t>(n);
}

int32_t IBuffer::WriteString(const char* text) {
    RValue_AssignText(m_scratch, text);
    const int32_t result = Write(buffer_string, m_scratch);
    RValue_ReleaseIfCounted(m_scratch);
    // After the release the scratch must not keep its old reference, or the destructor would
    // release it a second time.
    RValue_InitUndefined(m_scratch);
    return result;
}

char* IBuffer::ReadString() {
    Read(buffer_string, m_scratch);
    // The caller owns the returned copy. A read past the end leaves the number -3 in the scratch
    // instead of a text, which is answered as null.
    char* copy = RValue_Kind(m_scratch) == VALUE_STRING ? String_Duplicate(RValue_TextOrEmpty(m_scratch)) : nullptr;
    RValue_ReleaseIfCounted(m_scratch);
    RValue_InitUndefined(m_scratch);
    return copy;
}

int32_t IBuffer::ReadInt32Value() {
    Read(buffer_s32, m_scratch);
    // A failed read leaves a real in the scratch, so at the end of the data the answer is -3, the
    // same as a stored -3.
    const int32_t value = RValue_Kind(m_scratch) == VALUE_INT32 ? m_scratch.i32 : static_cast<int32_t>(m_scratch.real);
    RValue_InitUndefined(m_scratch);
    return value;
}

// ---------------------------------------------------------------- the value byte form

void IBuffer::Write(BufferValueType type, const void* value) {
    uint8_t local[8];
    const uint8_t* bytes = local;
    int64_t n = 0;
    if (type == BUFFER_TEXT) {
        // A null text is stored as an empty one, which still takes its terminator byte.
        const char* text = value != nullptr ? static_cast<const char*>(value) : "";
        bytes = reinterpret_cast<const uint8_t*>(text);
        n = static_cast<int64_t>(std::strlen(text)) + 1;
    } else {
        n = static_cast<int64_t>(ValueBuffer_EncodeNumber(type, value, local));
    }
    // The outcome is not reported: a value for which there is no room is dropped.
    if (AlignCursor()) WriteConverted(type, bytes, n);
}

bool IBuffer::Read(BufferValueType type, void* out) {
    // Non-wrap buffers end at their used size here: the bytes written so far.
    const int32_t end = m_type == buffer_wrap ? m_size : m_usedSize;
    if (!AlignCursor() || (m_type != buffer_wrap && m_position >= end)) return false;
    if (type == BUFFER_TEXT) {
        // The text is handed out as a pointer into the buffer, without a copy, and holds until
        // those bytes are overwritten or the block is replaced by growing or resizing. A text
        // without a terminator before the end gives false.
        const void* zero = std::memchr(m_data + m_position, 0, static_cast<size_t>(end - m_position));
        if (zero == nullptr) return false;
        *static_cast<const char**>(out) = reinterpret_cast<const char*>(m_data + m_position);
        m_position = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - m_data) + 1;
        return true;
    }
    const int32_t n = Buffer_DataTypeSize(type);
    if (n == 0 || (m_type != buffer_wrap && int64_t(m_position) + n > end)) return false;
    uint8_t local[8] = {};
    if (m_type == buffer_wrap) {
        // The cursor moves after the bytes are gathered, since the offsets are taken from its old
        // position.
        for (int32_t k = 0; k < n; ++k) local[k] = m_data[(int64_t(m_position) + k) % m_size];
        WrapAdvance(n);
    } else {
        std::memcpy(local, m_data + m_position, static_cast<size_t>(n));
        m_position += n;
    }
    ValueBuffer_DecodeNumber(type, local, out);
    return true;
}

// ---------------------------------------------------------------- the fast buffer

int32_t Buffer_Fast::WriteArg(int32_t code, const RValue* args, int32_t i) {
    // Takes unsigned bytes alone and answers -4 for another type and -2 when full; the size is
    // fixed here.
    if (code != buffer_u8) return -4;
    if (m_position >= m_size) return -2;
    const int32_t number = Arg_GetInt32(args, i);
    if (m_position >= m_usedSize) m_usedSize = m_position + 1;
    m_data[m_position++] = static_cast<uint8_t>(number);
    return 0;
}

int32_t Buffer_Fast::Read(int32_t code, RValue& out) {
    SetReal(out, 0.0);
    if (code != buffer_u8) return -4;
    if (m_position >= m_size) return -2;
    // The result is already a real from SetReal, so its number can be stored directly.
    out.real = m_data[m_position++];
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t code, RValue& out) {
    // Unlike the general Peek, an offset outside the buffer or another type sets the result to 0.
    SetReal(out, 0.0);
    if (code == buffer_u8 && offset >= 0 && offset < m_size) out.real = m_data[offset];
}

void Buffer_Fast::PokeArg(int32_t offset, int32_t code, const RValue* args, int32_t i) {
    if (code != buffer_u8 || offset < 0 || offset >= m_size) return;
    const int32_t number = Arg_GetInt32(args, i);
    // Poking beyond the used size extends it up to and including this byte; the cursor stays where
    // it is.
    if (offset >= m_usedSize) m_usedSize = offset + 1;
    m_data[offset] = static_cast<uint8_t>(number);
}
