/*
 * Keeps bytes in a vector whose size is the capacity and moves a single position through them for
 * both reads and writes. Writes pass through WriteBytes, which lets Grow enlarge the vector first;
 * reads pass through ReadBytes, which stops at the end. Hexadecimal text comes in through LoadHex
 * and goes out through ToHex, and Inflate feeds one stream's bytes through zlib into another.
 * Switching from writing to reading needs a Seek back to the start.
 */
#include "collections/byte_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/base/console.h"

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr size_t kInflateChunk = 16384;

int64_t g_inflateLimit = int64_t(256) * 1024 * 1024;
}  // namespace

ByteStream::ByteStream(int64_t capacity) {
    if (capacity > 0) m_data.assign(static_cast<size_t>(capacity), 0);
}

ByteStream ByteStream::FromHex(const char* text) {
    ByteStream stream;
    stream.LoadHex(text);
    return stream;
}

void ByteStream::LoadHex(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    std::vector<uint8_t> bytes;
    // A last single digit is dropped: "5B0" gives the one byte 5B. A bad first pair leaves an
    // empty stream, unlike an empty text, which returns before the data is replaced.
    for (size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
        int hi = HexDigit(text[i]);
        int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    m_data = std::move(bytes);
    m_position = 0;
}

std::string ByteStream::ToHex() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Growth can leave zero bytes past the position, so the text ends at the position and not at
    // the capacity.
    int64_t end = std::min(m_position, Capacity());
    if (end <= 0) return text;
    text.reserve(static_cast<size_t>(end) * 2);
    for (int64_t i = 0; i < end; ++i) {
        uint8_t b = m_data[static_cast<size_t>(i)];
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

void ByteStream::Free() {
    std::vector<uint8_t>().swap(m_data);
    m_position = 0;
}

size_t ByteStream::Remaining() const {
    if (m_position < 0 || m_position >= Capacity()) return 0;
    return static_cast<size_t>(Capacity() - m_position);
}

bool ByteStream::Grow(int64_t size) {
    if (m_position < 0) return false;
    if (Capacity() - m_position >= size) return true;
    // With capacity 4 and position 4, writing 8 bytes gives max(8, 12) = 12; 4 more then give
    // max(24, 16) = 24, of which 16 are written. If the position lies past the end, the gap is
    // filled with zeros.
    int64_t capacity = std::max(2 * Capacity(), m_position + size);
    if (capacity > INT32_MAX) return false;  // positions are 32-bit in every caller
    m_data.resize(static_cast<size_t>(capacity), 0);
    return true;
}

// All or nothing: returns count or 0. The source must not lie in this stream's own data, which
// Grow may move.
int64_t ByteStream::WriteBytes(const void* bytes, int64_t count) {
    if (bytes == nullptr || count <= 0) return 0;
    if (!Grow(count)) return 0;
    std::memcpy(m_data.data() + m_position, bytes, static_cast<size_t>(count));
    m_position += count;
    return count;
}

void ByteStream::WriteString(const std::string& text) {
    WriteInt32(static_cast<int32_t>(text.size()));
    WriteBytes(text.data(), static_cast<int64_t>(text.size()));
}

int64_t ByteStream::ReadBytes(void* out, int64_t count) {
    if (out == nullptr || count <= 0) return 0;
    int64_t take = std::min<int64_t>(count, static_cast<int64_t>(Remaining()));
    if (take <= 0) return 0;
    std::memcpy(out, m_data.data() + m_position, static_cast<size_t>(take));
    m_position += take;
    return take;
}

bool ByteStream::ReadValue(void* out, int64_t count) {
    std::memset(out, 0, static_cast<size_t>(count));
    size_t left = Remaining();
    if (left == 0) return false;
    if (left < static_cast<size_t>(count)) {
        // A value cut by the end reads as 0 (a damaged text's count or version is never made of
        // half its bytes); the position moves to the end.
        m_position = Capacity();
        return false;
    }
    return ReadBytes(out, count) == count;
}

// The bytes are copied as the machine holds them, so the little-endian format relies on a
// little-endian host.
int32_t ByteStream::ReadInt32() {
    int32_t v = 0;
    ReadValue(&v, 4);
    return v;
}
int64_t ByteStream::ReadInt64() {
    int64_t v = 0;
    ReadValue(&v, 8);
    return v;
}
double ByteStream::ReadDouble() {
    double v = 0.0;
    ReadValue(&v, 8);
    return v;
}

std::string ByteStream::ReadText(int32_t n) {
    if (n <= 0) return std::string();
    // Capped before the string is made, so a damaged length cannot ask for more memory than the
    // stream holds.
    size_t count = std::min(static_cast<size_t>(n), Remaining());
    std::string text(count, '\0');
    ReadBytes(text.data(), static_cast<int64_t>(count));
    return text;
}

bool ByteStream::ReadString(std::string& out) {
    int32_t n = ReadInt32();
    out.clear();
    if (n <= 0) return false;
    out = ReadText(n);
    return true;
}

// The position is not clamped: it may end up negative or past the capacity, where reads give
// nothing and Grow decides about writes.
int64_t ByteStream::Seek(int64_t offset, int base) {
    switch (base) {
        case 0: m_position = offset; break;
        case 1: m_position += offset; break;
        case 2: m_position = Capacity() + offset; break;
        default: break;
    }
    return m_position;
}

int ByteStream::Inflate(ByteStream& output) {
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) return rc;
    std::vector<uint8_t> window(kInflateChunk);
    int result = Z_DATA_ERROR;
    bool ended = false;
    int64_t total = 0;
    while (!ended && Remaining() > 0) {
        size_t chunk = std::min(Remaining(), kInflateChunk);
        z.next_in = m_data.data() + m_position;
        z.avail_in = static_cast<uInt>(chunk);
        // The whole chunk counts as read before zlib sees it, so bytes that follow the zlib data
        // within that chunk are passed over as well.
        m_position += static_cast<int64_t>(chunk);
        // A full window may mean more output is waiting, so the same input goes on until a window
        // is left partly empty.
        do {
            z.next_out = window.data();
            z.avail_out = static_cast<uInt>(window.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
            if (rc == Z_MEM_ERROR || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
                inflateEnd(&z);
                return rc;
            }
            int64_t produced = static_cast<int64_t>(window.size() - z.avail_out);
            total += produced;
            if (total > g_inflateLimit) {
                DebugConsole().Output("inflate failed with error:%d %s\n", Z_BUF_ERROR,
                                      "output larger than the decompression limit");
                inflateEnd(&z);
                return Z_BUF_ERROR;
            }
            if (produced > 0 && output.WriteBytes(window.data(), produced) != produced) {
                inflateEnd(&z);
                return -1;
            }
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR) break;  // the chunk is used up: no progress possible
        } while (z.avail_out == 0);
    }
    // Input that ran out before Z_STREAM_END keeps Z_DATA_ERROR.
    if (ended) result = Z_OK;
    inflateEnd(&z);
    return result;
}

void ByteStream_SetInflateLimit(int64_t bytes) {
    g_inflateLimit = std::max<int64_t>(bytes, 1);
}
int64_t ByteStream_InflateLimit() {
    return g_inflateLimit;
}

std::unique_ptr<ByteStream> ZDecompressStream(ByteStream& source) {
    auto output = std::make_unique<ByteStream>(0);
    // Unsigned, so a length with the top bit set counts as very large, not negative, and is cut to
    // the bytes left.
    uint32_t length = static_cast<uint32_t>(source.ReadInt32());
    ByteStream input;
    if (length != 0) {
        // A length past the data takes only the bytes left.
        int64_t take = std::min<int64_t>(length, static_cast<int64_t>(source.Remaining()));
        input.WriteBytes(source.Data() + source.Position(), take);
        source.Seek(take, 1);
    } else {
        input.WriteBytes(source.Data(), source.Capacity());
        source.Seek(0, 2);
    }
    // The first write to an empty stream makes its capacity exactly the bytes written, so Inflate
    // sees no padding after the rewind.
    input.Seek(0, 0);
    DebugConsole().Output("ZDecompressStream %d\n", static_cast<int32_t>(length));
    if (input.Inflate(*output) != 0) return nullptr;
    DebugConsole().Output("Done ZDecompressStream\n");
    output->Seek(0, 0);
    return output;
}
