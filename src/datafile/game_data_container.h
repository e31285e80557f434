// The game data file's container: a "FORM" header followed by tagged chunks.
//
//   offset 0   "FORM"
//   offset 4   u32 size of everything after this field (file size - 8)
//   offset 8   chunks back to back: {4-byte tag, u32 payload size, payload}
//
// All integers are little-endian. Every string in the file is a u32 offset from the start of the
// image to a zero-terminated UTF-8 text. The string chunk STRG is {u32 count, count x u32 offset};
// each of those offsets points at a u32 length prefix, and the text follows the prefix.
//
// Nothing here trusts the image: every read is checked against the image's size first, and a
// malformed image produces an error text naming the chunk and the offset where it went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The 32-bit little-endian value of a four-letter tag, as tags are compared ("GEN8" = 0x384E4547).
constexpr uint32_t DataTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

// The tag as its four bytes in file order; bytes outside printable ASCII are written as "\xNN".
std::string DataTag_Text(uint32_t tag);

// Little-endian reads from a buffer the caller has already bounds-checked.
inline uint16_t ReadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t ReadLE64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadLE32(p)) | static_cast<uint64_t>(ReadLE32(p + 4)) << 32;
}

// One chunk of the container, as found by the walk.
struct DataChunk {
    uint32_t tag = 0;
    uint32_t headerOffset = 0;   // absolute offset of the chunk's tag
    uint32_t payloadOffset = 0;  // absolute offset of the payload (headerOffset + 8)
    uint32_t size = 0;           // payload size in bytes
};

// A read-only view of a whole data file image. The bytes are not copied; they must outlive the view.
class GameDataImage {
public:
    static constexpr uint32_t kFormTag = DataTag("FORM");
    static constexpr uint32_t kHeaderSize = 8;

    GameDataImage() = default;
    GameDataImage(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

    // Checks that the image starts with "FORM" and holds the whole size field.
    bool CheckFormHeader(std::string* error) const;
    // The FORM size field; only meaningful after CheckFormHeader succeeded.
    uint32_t FormSize() const { return ReadLE32(m_data + 4); }
    // True when the FORM size field equals the image size - 8.
    bool FormSizeMatches() const;

    // Checks the FORM header and its size, then walks every chunk from offset 8, checking that each
    // chunk header and payload lie inside the image. Chunks of size 0 are listed too (readers skip
    // them). On failure *error names the chunk and offset and the list holds the chunks read so far.
    bool WalkChunks(std::vector<DataChunk>* chunks, std::string* error) const;

    // Reads one chunk header at an absolute offset (the walk's step); false on a truncated header or
    // a payload running past the end of the image.
    bool ChunkAt(uint32_t offset, DataChunk* chunk, std::string* error) const;

    // Bounds-checked reads at absolute offsets; false when the value does not fit in the image.
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    bool U8At(uint32_t offset, uint8_t* out) const;
    bool U32At(uint32_t offset, uint32_t* out) const;

    // The zero-terminated text at an absolute offset (as held by string fields). Offset 0 is not a
    // text: it gives an error here, so fields where 0 means "no text" must test for 0 first. The
    // offset must lie inside the image and a terminating zero must come before the image ends.
    bool StringAt(uint32_t offset, std::string_view* text, std::string* error) const;

    // An entry of the string chunk: the u32 length prefix at offset, then the text and its zero.
    // The length must fit in the image and the byte after the text must be 0.
    bool PooledStringAt(uint32_t offset, std::string_view* text, std::string* error) const;

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// A bounds-checked cursor over one chunk's payload. Every read checks the chunk's end (which the
// walk has already checked against the image); a failed read sets an error naming the chunk, the
// field and its offset (absolute and within the payload), and every later read fails too, so a
// parser can read a whole record and test Ok() once.
class DataChunkReader {
public:
    // A chunk that does not lie inside the image (one not found by the walk) fails every read.
    DataChunkReader(const GameDataImage& image, const DataChunk& chunk);

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    uint32_t Position() const { return m_pos; }           // absolute offset
    uint32_t Remaining() const { return End() - m_pos; }  // bytes left in the chunk
    uint32_t End() const { return m_chunk.payloadOffset + m_chunk.size; }
    const DataChunk& Chunk() const { return m_chunk; }
    const GameDataImage& Image() const { return *m_image; }

    // Moves to an absolute offset inside the chunk (for offset lists).
    bool Seek(uint32_t absoluteOffset, const char* what);
    bool Skip(uint32_t bytes, const char* what);
    uint8_t U8(const char* what);
    uint16_t U16(const char* what);
    uint32_t U32(const char* what);
    int32_t I32(const char* what) { return static_cast<int32_t>(U32(what)); }
    uint64_t U64(const char* what);
    float F32(const char* what);
    // Reads a u32 string offset and resolves it; absentAllowed lets 0 stand for "no text" (returned
    // as an empty view with *present false).
    std::string_view String(const char* what, bool absentAllowed = false, bool* present = nullptr);

    // Records an error of the caller's own (for values that are in bounds but wrong).
    void Fail(const std::string& message);
    // A count read from the file at absolute offset `at` must fit in what the chunk has left, each
    // element taking `size` bytes; false (with the error set) when it does not or the reader has
    // already failed.
    bool CheckCount(uint32_t count, uint32_t size, const char* what, uint32_t at);

    // Text naming an absolute offset and where it lies in this chunk's payload, for error messages:
    // "offset 80 (0x50; chunk offset 64)".
    std::string Where(uint32_t absoluteOffset) const;

private:
    bool Need(uint32_t bytes, const char* what);

    const GameDataImage* m_image;
    DataChunk m_chunk;
    uint32_t m_pos;
    std::string m_error;
};

// Text naming a chunk and an offset for error messages: "chunk GEN8 at offset 16 (0x10)".
std::string DataChunk_Describe(const DataChunk& chunk);
