#include "gfx/embedded_images.h"

#include <cstddef>
#include <cstring>

#include "gfx/texture_blob.h"

// Written at build time by make_embedded_images.
extern const uint8_t EmbeddedImageTable[];
extern const size_t EmbeddedImageTableSize;

namespace {

const uint8_t* g_table = nullptr;
uint64_t g_total = 0;  // bytes from the table's start to the end of its last entry

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

void EmbeddedImages_SetTable() {
    g_table = EmbeddedImageTable;
    // The extent of the data: the furthest entry's end. (The sum of the sizes alone would leave the
    // last entries outside, since the data starts after the header and entries are aligned.)
    g_total = 0;
    const int32_t count = EmbeddedImages_Count();
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t end = uint64_t(ReadU32(g_table + 8 + 8 * size_t(i))) + ReadU32(g_table + 4 + 8 * size_t(i));
        if (end > g_total) g_total = end;
    }
}

int32_t EmbeddedImages_Count() {
    if (g_table == nullptr) return 0;
    int32_t count = 0;
    std::memcpy(&count, g_table, 4);
    return count;
}

const uint8_t* EmbeddedImages_Table() {
    return g_table;
}

const uint8_t* EmbeddedImage_Bytes(int32_t n, uint32_t* size) {
    if (n < 0 || n >= EmbeddedImages_Count()) return nullptr;
    const uint32_t bytes = ReadU32(g_table + 4 + 8 * size_t(n));
    const uint32_t offset = ReadU32(g_table + 8 + 8 * size_t(n));
    if (uint64_t(offset) + bytes > EmbeddedImageTableSize) return nullptr;
    if (size != nullptr) *size = bytes;
    return g_table + offset;
}

GRTexture* EmbeddedImage_Load(int32_t n) {
    uint32_t size = 0;
    const uint8_t* bytes = EmbeddedImage_Bytes(n, &size);
    if (bytes == nullptr) return nullptr;
    return GR_Texture_DecodeImage(bytes, size, nullptr, 0, true);
}

bool EmbeddedImages_Contains(const void* pointer) {
    if (g_table == nullptr || pointer == nullptr) return false;
    const auto* p = static_cast<const uint8_t*>(pointer);
    return p >= g_table && p < g_table + g_total;
}
