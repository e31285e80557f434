// A small growable little-endian byte stream in memory with one position shared by reading and
// writing. The container texts are built with it (written, then turned into hexadecimal) and read
// back from it; zlib blocks held in a stream are inflated into a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ByteStream {
public:
    // A stream of `capacity` zero bytes with its position at 0.
    explicit ByteStream(int64_t capacity = 0);

    // Two hexadecimal digits (either case) per byte, up to the first pair that is not two digits;
    // the stream holds exactly the bytes decoded, position 0.
    static ByteStream FromHex(const char* text);
    // Fills this stream from hexadecimal text; an empty text changes nothing.
    void LoadHex(const char* text);
    // The bytes before the position as upper-case hexadecimal digits; empty when nothing was written.
    std::string ToHex() const;

    // Lets go of the data: capacity and position 0.
    void Free();

    // Writes grow the data when the bytes left do not hold the value: the capacity becomes
    // max(2 x capacity, position + size), new bytes zero. A negative position takes no write.
    int64_t WriteBytes(const void* bytes, int64_t count);
    void WriteInt32(int32_t v) { WriteBytes(&v, 4); }
    void WriteInt64(int64_t v) { WriteBytes(&v, 8); }
    void WriteDouble(double v) { WriteBytes(&v, 8); }
    // A 32-bit length and the bytes, no terminator.
    void WriteString(const std::string& text);

    // Copies at most the bytes left and advances past them; 0 when nothing is there.
    int64_t ReadBytes(void* out, int64_t count);
    // Numbers at the end read 0 without moving. A value cut by the end reads 0 and the position
    // moves to the end; nothing is read past the data.
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // A 32-bit length and that many bytes (those still there). False for a length of 0 or below,
    // which is the null text.
    bool ReadString(std::string& out);
    // n bytes of text; a count beyond the bytes left takes what is left.
    std::string ReadText(int32_t n);

    // Base 0 from the start, 1 from the position, 2 from the capacity; other bases change nothing.
    int64_t Seek(int64_t offset, int base);

    // Inflates the zlib stream from the position to the capacity, appending to `output`. 0 on
    // success, else a negative zlib code (-3 also for a stream cut short or asking for a dictionary;
    // -5, with the console line of the buffers' decompression, for output past the inflation limit).
    int Inflate(ByteStream& output);

    int64_t Capacity() const { return static_cast<int64_t>(m_data.size()); }
    int64_t Position() const { return m_position; }
    // Bytes between the position and the capacity; 0 when the position lies outside the data.
    size_t Remaining() const;
    const uint8_t* Data() const { return m_data.data(); }

private:
    bool Grow(int64_t size);
    // Reads up to `count` bytes into a zeroed value; false (and no move) at or outside the end.
    bool ReadValue(void* out, int64_t count);

    std::vector<uint8_t> m_data;  // capacity == size
    int64_t m_position = 0;
};

// Reads a 32-bit length L at the source's position and inflates the next L bytes (no more than are
// left), or for L = 0 the source's whole data, into a new stream with its position at 0. Null when
// the bytes are not a whole zlib stream.
std::unique_ptr<ByteStream> ZDecompressStream(ByteStream& source);

// The most bytes one inflation may produce (at least 1; 256 MiB at start): a small stream that would
// inflate past it is refused rather than allowed to take the memory. The buffers' decompression limit
// (Buffer_SetDecompressLimit) sets it too, so one limit holds for every inflation.
void ByteStream_SetInflateLimit(int64_t bytes);
int64_t ByteStream_InflateLimit();
