#include "core/base/crc32.h"

#include <zlib.h>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// "Slicing by eight": the loop below folds eight bytes per step with the same result as eight byte
// steps (see kCrc32Tables).
constexpr Crc32Tables MakeTables() {
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
        tables[0][i] = value;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            const uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

static_assert(MakeTables()[0][1] == 0x77073096u, "CRC-32 byte table");
static_assert(MakeTables()[0][255] == 0x2D02EF8Du, "CRC-32 byte table");

// Blocks from this length on go to zlib, in pieces its 32-bit length takes.
constexpr size_t kZlibFrom = 512;
constexpr size_t kZlibPiece = size_t{1} << 30;

}  // namespace

constinit const Crc32Tables kCrc32Tables = MakeTables();

void Crc32_InitTable() {}

uint32_t Crc32_Update(uint32_t crc, const void* bytes, size_t length) {
    if (bytes == nullptr) return crc;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // zlib computes the same polynomial with the register inverted on entry and exit; its
    // interleaved loop is two to three times faster on long blocks, the tables below on short ones
    // (its set-up costs more than a short key).
    if (length >= kZlibFrom) {
        while (length > 0) {
            const size_t piece = length < kZlibPiece ? length : kZlibPiece;
            crc = ~static_cast<uint32_t>(crc32(~static_cast<uLong>(crc) & 0xFFFFFFFFu, p, static_cast<uInt>(piece)));
            p += piece;
            length -= piece;
        }
        return crc;
    }
    while (length >= 8) {
        crc = Crc32_Step8(crc, p);
        p += 8;
        length -= 8;
    }
    while (length-- > 0) crc = (crc >> 8) ^ kCrc32Tables[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

uint32_t Crc32_Buffer(const void* bytes, size_t length) { return Crc32_Update(0xFFFFFFFFu, bytes, length); }

uint32_t Crc32_Text(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    if (text == nullptr) return crc;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        crc = (crc >> 8) ^ kCrc32Tables[0][(crc ^ *p) & 0xFFu];
    }
    return crc;
}
