/*
 * Validates a FORM data image, splits it into chunks and reads fields from one chunk at a time.
 * WalkChunks checks the header and total size, then has ChunkAt check each chunk and collects the
 * DataChunk records from which a DataChunkReader is built. The reader moves a position through the
 * payload and stops at its first error, after which number reads return 0 and strings come back
 * empty. String fields hold offsets into the whole image, so the reader resolves them through
 * GameDataImage::StringAt, outside its own chunk's bounds.
 */
#include "datafile/game_data_container.h"

#include <cstdio>
#include <cstring>

namespace {

std::string OffsetText(uint64_t offset) {
    // The longest result, for a full 64-bit value, is 41 characters and the zero.
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "%llu (0x%llx)", static_cast<unsigned long long>(offset),
                  static_cast<unsigned long long>(offset));
    return buffer;
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string DataTag_Text(uint32_t tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first, which is file order: 0x384E4547 gives 47, 45, 4E, 38, or
        // "GEN8".
        const unsigned char c = static_cast<unsigned char>(tag >> (8 * i));
        // The backslash is escaped too, so a "\x" in the result always marks an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string DataChunk_Describe(const DataChunk& chunk) {
    return "chunk " + DataTag_Text(chunk.tag) + " at offset " + OffsetText(chunk.headerOffset);
}

bool GameDataImage::CheckFormHeader(std::string* error) const {
    if (m_data == nullptr || m_size < kHeaderSize) {
        *error = "data file too small for its FORM header: " + Number(m_size) + " bytes, 8 needed";
        return false;
    }
    const uint32_t tag = ReadLE32(m_data);
    if (tag != kFormTag) {
        *error = "data file does not start with FORM: found '" + DataTag_Text(tag) + "' at offset 0";
        return false;
    }
    return true;
}

bool GameDataImage::FormSizeMatches() const {
    // The field leaves out the 8 header bytes, so a file of 108 bytes must hold 100. The sum is
    // made in 64 bits because a field near the 32-bit limit would wrap. The size test comes first,
    // as FormSize() reads bytes 4 to 7 unchecked.
    return m_size >= kHeaderSize && static_cast<uint64_t>(FormSize()) + kHeaderSize == m_size;
}

bool GameDataImage::ChunkAt(uint32_t offset, DataChunk* chunk, std::string* error) const {
    if (!Contains(offset, 8)) {
        // An offset past the end reports 0 bytes left, where the plain subtraction would wrap to a
        // huge number.
        const uint64_t left = offset <= m_size ? m_size - offset : 0;
        *error = "chunk header at offset " + OffsetText(offset) + " is truncated: " + Number(left) +
                 " bytes left in the file, 8 needed";
        return false;
    }
    chunk->tag = ReadLE32(m_data + offset);
    chunk->headerOffset = offset;
    chunk->payloadOffset = offset + 8;
    chunk->size = ReadLE32(m_data + offset + 4);
    // *chunk is filled before this check so that the message can describe it; after a failure here
    // it holds a header whose payload must not be read.
    if (!Contains(chunk->payloadOffset, chunk->size)) {
        *error = DataChunk_Describe(*chunk) + ": size " + Number(chunk->size) +
                 " runs past the end of the file (payload would end at " +
                 Number(static_cast<uint64_t>(chunk->payloadOffset) + chunk->size) + ", file ends at " +
                 Number(m_size) + ")";
        return false;
    }
    return true;
}

bool GameDataImage::WalkChunks(std::vector<DataChunk>* chunks, std::string* error) const {
    chunks->clear();
    if (!CheckFormHeader(error)) return false;
    if (!FormSizeMatches()) {
        *error = "FORM size " + Number(FormSize()) +
                 " at offset 4 does not match the file: " + Number(m_size) + " bytes hold a FORM size of " +
                 Number(m_size - kHeaderSize);
        return false;
    }
    // The size match alone lets through images up to 8 bytes beyond UINT32_MAX, whose last offsets
    // would be cut by the 32-bit cast in the loop.
    if (m_size > UINT32_MAX) {
        *error = "data file of " + Number(m_size) + " bytes is too large: offsets are 32-bit";
        return false;
    }
    uint64_t offset = kHeaderSize;
    while (offset < m_size) {
        DataChunk chunk;
        if (!ChunkAt(static_cast<uint32_t>(offset), &chunk, error)) return false;
        chunks->push_back(chunk);
        // The next header follows the payload directly: a chunk at 8 with size 20 has its payload
        // at 16 and its successor at 36. Each step advances at least 8 bytes, so empty chunks
        // cannot stall the walk, and 1 to 7 stray bytes at the end fail as a truncated header.
        offset = static_cast<uint64_t>(chunk.payloadOffset) + chunk.size;
    }
    return true;
}

bool GameDataImage::U8At(uint32_t offset, uint8_t* out) const {
    if (!Contains(offset, 1)) return false;
    *out = m_data[offset];
    return true;
}

bool GameDataImage::U32At(uint32_t offset, uint32_t* out) const {
    if (!Contains(offset, 4)) return false;
    *out = ReadLE32(m_data + offset);
    return true;
}

bool GameDataImage::StringAt(uint32_t offset, std::string_view* text, std::string* error) const {
    if (offset == 0) {
        *error = "string offset 0 where a text is required";
        return false;
    }
    if (offset >= m_size) {
        *error =
            "string offset " + OffsetText(offset) + " lies outside the file of " + Number(m_size) + " bytes";
        return false;
    }
    // The position of the first zero gives the length; the view points into the image and leaves
    // the zero out.
    const void* end = std::memchr(m_data + offset, 0, m_size - offset);
    if (end == nullptr) {
        *error =
            "string at offset " + OffsetText(offset) + " has no terminating zero before the end of the file";
        return false;
    }
    *text = std::string_view(reinterpret_cast<const char*>(m_data + offset),
                             static_cast<const uint8_t*>(end) - (m_data + offset));
    return true;
}

bool GameDataImage::PooledStringAt(uint32_t offset, std::string_view* text, std::string* error) const {
    uint32_t length = 0;
    if (!U32At(offset, &length)) {
        *error = "string entry at offset " + OffsetText(offset) +
                 ": length prefix lies outside the file of " + Number(m_size) + " bytes";
        return false;
    }
    // Computed in 64 bits so that neither adding 4 nor the length plus 1 can wrap and slip past
    // the check.
    const uint64_t textOffset = static_cast<uint64_t>(offset) + 4;
    // The extra byte is the terminating zero: an entry at 100 with length 5 needs bytes 104 to
    // 109. Only after this may start[length] be read.
    if (!Contains(textOffset, static_cast<uint64_t>(length) + 1)) {
        *error = "string entry at offset " + OffsetText(offset) + ": length " + Number(length) +
                 " runs past the end of the file";
        return false;
    }
    const char* start = reinterpret_cast<const char*>(m_data + textOffset);
    if (start[length] != 0) {
        *error = "string entry at offset " + OffsetText(offset) + ": no terminating zero after its " +
                 Number(length) + " bytes";
        return false;
    }
    // A zero inside would make StringAt, which stops at the first one, see a shorter text than the
    // prefix states.
    if (std::memchr(start, 0, length) != nullptr) {
        *error = "string entry at offset " + OffsetText(offset) + ": a zero byte inside its " +
                 Number(length) + " bytes";
        return false;
    }
    *text = std::string_view(start, length);
    return true;
}

DataChunkReader::DataChunkReader(const GameDataImage& image, const DataChunk& chunk)
    : m_image(&image), m_chunk(chunk), m_pos(chunk.payloadOffset) {
    if (!image.Contains(chunk.payloadOffset, chunk.size)) {
        // With size 0, End() equals the start position and Remaining() is 0; the recorded error
        // makes every read fail as well.
        m_chunk.size = 0;
        Fail("payload of " + Number(chunk.size) + " bytes at offset " + OffsetText(chunk.payloadOffset) +
             " lies outside the file of " + Number(image.Size()) + " bytes");
    }
}

std::string DataChunkReader::Where(uint32_t absoluteOffset) const {
    std::string text = "offset " + OffsetText(absoluteOffset);
    if (absoluteOffset >= m_chunk.payloadOffset) {
        // Inserts before the closing parenthesis that OffsetText wrote. Offsets before the payload
        // skip this, as the unsigned subtraction would wrap.
        text.insert(text.size() - 1, "; chunk offset " + Number(absoluteOffset - m_chunk.payloadOffset));
    }
    return text;
}

void DataChunkReader::Fail(const std::string& message) {
    if (m_error.empty()) m_error = DataChunk_Describe(m_chunk) + ": " + message;
}

bool DataChunkReader::CheckCount(uint32_t count, uint32_t size, const char* what, uint32_t at) {
    if (!Ok()) return false;
    // The product needs 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and
    // pass. The position does not move.
    if (uint64_t(count) * size > Remaining()) {
        Fail(std::string(what) + " " + std::to_string(count) + " runs past the end of the chunk at " +
             Where(at));
        return false;
    }
    return true;
}

bool DataChunkReader::Need(uint32_t bytes, const char* what) {
    if (!Ok()) return false;
    // Compares with what is left rather than adding to m_pos, which could wrap. This relies on
    // m_pos never exceeding End(), which Seek and the reads maintain.
    if (bytes > Remaining()) {
        Fail(std::string(what) + " at " + Where(m_pos) + " needs " + Number(bytes) +
             " bytes, the chunk has " + Number(Remaining()) + " left");
        return false;
    }
    return true;
}

bool DataChunkReader::Seek(uint32_t absoluteOffset, const char* what) {
    if (!Ok()) return false;
    // End() itself is accepted; the position is then valid but has nothing left to read.
    if (absoluteOffset < m_chunk.payloadOffset || absoluteOffset > End()) {
        Fail(std::string(what) + ": " + Where(absoluteOffset) + " lies outside the chunk");
        return false;
    }
    m_pos = absoluteOffset;
    return true;
}

bool DataChunkReader::Skip(uint32_t bytes, const char* what) {
    if (!Need(bytes, what)) return false;
    m_pos += bytes;
    return true;
}

// On failure this and the wider reads return 0 without moving, so a 0 counts as data only while
// Ok() holds.
uint8_t DataChunkReader::U8(const char* what) {
    if (!Need(1, what)) return 0;
    return m_image->Data()[m_pos++];
}

uint16_t DataChunkReader::U16(const char* what) {
    if (!Need(2, what)) return 0;
    const uint16_t value = ReadLE16(m_image->Data() + m_pos);
    m_pos += 2;
    return value;
}

uint32_t DataChunkReader::U32(const char* what) {
    if (!Need(4, what)) return 0;
    const uint32_t value = ReadLE32(m_image->Data() + m_pos);
    m_pos += 4;
    return value;
}

uint64_t DataChunkReader::U64(const char* what) {
    if (!Need(8, what)) return 0;
    const uint64_t value = ReadLE64(m_image->Data() + m_pos);
    m_pos += 8;
    return value;
}

float DataChunkReader::F32(const char* what) {
    const uint32_t bits = U32(what);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string_view DataChunkReader::String(const char* what, bool absentAllowed, bool* present) {
    if (present != nullptr) *present = false;
    // Taken before U32 moves the position, so an error names the field itself and not the one
    // after it.
    const uint32_t fieldOffset = m_pos;
    const uint32_t offset = U32(what);
    // Must come before the test for 0, since a failed U32 also returns 0 and would pass for an
    // absent text.
    if (!Ok()) return {};
    if (offset == 0 && absentAllowed) return {};
    std::string_view text;
    std::string error;
    if (!m_image->StringAt(offset, &text, &error)) {
        Fail(std::string(what) + " at " + Where(fieldOffset) + ": " + error);
        return {};
    }
    // Set only for a resolved text, so a caller can tell an empty text from an absent one.
    if (present != nullptr) *present = true;
    return text;
}
