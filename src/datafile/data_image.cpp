/*
 * Implements the checked field reads of DataImageReader. Each read tests its range, then assembles
 * the value byte by byte, or returns Fail's false and leaves *out untouched. An earlier failure
 * does not block later reads, so a caller must test each result, or Ok() before using what it
 * read.
 */
#include "datafile/data_image.h"

#include <cstdio>
#include <cstring>

bool DataImageReader::U32(uint64_t offset, uint32_t* out, const char* what) {
    if (!Contains(offset, 4)) return Fail(what, offset);
    const uint8_t* p = m_image + offset;
    *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
    return true;
}

bool DataImageReader::I32(uint64_t offset, int32_t* out, const char* what) {
    uint32_t v = 0;
    if (!U32(offset, &v, what)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool DataImageReader::F32(uint64_t offset, float* out, const char* what) {
    uint32_t v = 0;
    if (!U32(offset, &v, what)) return false;
    // Copies the bit pattern, where a cast would convert the number: 0x3F800000 becomes 1.0.
    std::memcpy(out, &v, 4);
    return true;
}

bool DataImageReader::I16(uint64_t offset, int16_t* out, const char* what) {
    if (!Contains(offset, 2)) return Fail(what, offset);
    // The cast to 16 bits restores the sign: bytes FE FF give 0xFFFE, which is -2.
    const uint8_t* p = m_image + offset;
    *out = static_cast<int16_t>(p[0] | (p[1] << 8));
    return true;
}

bool DataImageReader::Text(uint64_t offset, const char** out, const char* what) {
    // This test must come before the search, since m_size - offset would wrap for an offset past
    // the end.
    if (offset == 0 || offset >= m_size) return Fail(what, offset);
    if (std::memchr(m_image + offset, 0, m_size - offset) == nullptr) {
        return Fail(what, offset, "has no terminating zero before the end of the file");
    }
    *out = reinterpret_cast<const char*>(m_image + offset);
    return true;
}

bool DataImageReader::TextOrNull(uint64_t offset, const char** out, const char* what) {
    if (offset == 0) {
        *out = nullptr;
        return true;
    }
    return Text(offset, out, what);
}

bool DataImageReader::Fail(const char* what, uint64_t offset, const char* problem) {
    if (m_error.empty()) {
        char text[256];
        // A message longer than 255 characters is cut short but still terminated.
        std::snprintf(text, sizeof text, "%s: %s at offset 0x%llx %s", m_chunk, what,
                      static_cast<unsigned long long>(offset), problem);
        m_error = text;
    }
    return false;
}
