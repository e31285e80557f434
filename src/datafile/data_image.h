// A bounds-checked view of the loaded data file image for the chunk readers of the subsystems: little-
// endian fields and zero-terminated texts at absolute offsets, each checked against the image. The
// first failure is kept as a message naming the chunk, what was read and its absolute offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DataImageReader {
public:
    // `chunk` names the chunk in messages ("TGIN"); the payload lies inside the image.
    DataImageReader(const uint8_t* image, size_t imageSize, const char* chunk)
        : m_image(image), m_size(image != nullptr ? imageSize : 0), m_chunk(chunk) {}

    const uint8_t* Image() const { return m_image; }
    size_t Size() const { return m_size; }
    // The absolute offset of a pointer into the image.
    uint64_t OffsetOf(const void* p) const {
        return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - m_image);
    }
    bool Contains(uint64_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    bool U32(uint64_t offset, uint32_t* out, const char* what);
    bool I32(uint64_t offset, int32_t* out, const char* what);
    bool F32(uint64_t offset, float* out, const char* what);
    bool I16(uint64_t offset, int16_t* out, const char* what);
    // The zero-terminated text at an offset (not 0); fails when it has no zero before the image's end.
    bool Text(uint64_t offset, const char** out, const char* what);
    // As Text, with offset 0 giving null.
    bool TextOrNull(uint64_t offset, const char** out, const char* what);
    // Records a failure (the first one is kept) and returns false.
    bool Fail(const char* what, uint64_t offset, const char* problem = "lies outside the file");
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    const uint8_t* m_image;
    size_t m_size;
    const char* m_chunk;
    std::string m_error;
};
