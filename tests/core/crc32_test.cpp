#include "core/base/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Expected values are the bitwise complement of the common CRC-32 (the one that ends with a final
// inversion), computed independently with Python: zlib.crc32(data) ^ 0xFFFFFFFF.
struct Vector {
    std::string data;
    uint32_t expected;
};

std::vector<Vector> KnownVectors() {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
    return {
        {"", 0xFFFFFFFFu},                                             // zlib.crc32(b'') == 0
        {"abc", 0xCADBBE3Du},                                          // 0x352441C2 inverted
        {"123456789", 0x340BC6D9u},                                    // the check value 0xCBF43926 inverted
        {"The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},  // 0x414FA339 inverted
        {allBytes, 0xD6FA738Cu},                                       // bytes 0..255, 0x29058C73 inverted
    };
}

TEST(Crc32, MatchesKnownVectorsInBufferForm) {
    Crc32_InitTable();
    for (const Vector& v : KnownVectors()) {
        EXPECT_EQ(Crc32_Buffer(v.data.data(), v.data.size()), v.expected) << "length " << v.data.size();
    }
}

TEST(Crc32, EmptyAndNullInputsGiveTheSeed) {
    EXPECT_EQ(Crc32_Buffer(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Text(""), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Text(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Text("abc"), 0xCADBBE3Du);
}

// The buffer form folds eight bytes at a time, and hands long blocks to zlib; the text form goes
// byte by byte. Every length and start offset around the eight-byte steps and the hand-over must
// agree, which also pins the wide paths to the table.
TEST(Crc32, BufferAndTextFormsAgreeAtEveryLengthAndAlignment) {
    std::string text;
    for (int i = 0; i < 4100; ++i) text.push_back(static_cast<char>(1 + (i * 37) % 255));
    std::vector<size_t> lengths = {4000, 4092};
    for (size_t length = 0; length <= 80; ++length) lengths.push_back(length);
    for (size_t length = 500; length <= 530; ++length) lengths.push_back(length);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length : lengths) {
            const std::string part = text.substr(offset, length);
            ASSERT_EQ(Crc32_Buffer(text.data() + offset, length), Crc32_Text(part.c_str()))
                << "offset " << offset << " length " << length;
        }
    }
}

// The eight-byte form the keyed data structures hash reals with: known vectors (reals as stored
// in memory, little-endian), and the buffer form's value at every start offset.
TEST(Crc32, EightByteFormMatchesKnownVectorsAndTheBufferForm) {
    const struct {
        double real;
        uint32_t expected;
    } reals[] = {{0.0, 0x9ADD2096u}, {-0.0, 0x7765A3B6u}, {0.5, 0x72C5FE47u}, {99999.5, 0x34B0C454u}};
    for (const auto& r : reals) EXPECT_EQ(Crc32_Bytes8(&r.real), r.expected) << r.real;
    const char text[] = "x12345678abcdefgh";
    EXPECT_EQ(Crc32_Bytes8(text + 1), 0x651F2550u);
    for (size_t offset = 0; offset + 8 < sizeof text; ++offset)
        EXPECT_EQ(Crc32_Bytes8(text + offset), Crc32_Buffer(text + offset, 8)) << "offset " << offset;
}

TEST(Crc32, UpdateContinuesAChecksumAcrossPieces) {
    const char* text = "The quick brown fox jumps over the lazy dog";
    const size_t length = std::strlen(text);
    for (size_t cut = 0; cut <= length; ++cut) {
        const uint32_t first = Crc32_Buffer(text, cut);
        EXPECT_EQ(Crc32_Update(first, text + cut, length - cut), 0xBEB05CC6u) << "cut " << cut;
    }
}

}  // namespace
