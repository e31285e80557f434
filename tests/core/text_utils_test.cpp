#include "core/base/hash_functions.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/runtime/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
    std::vector<char> out(static_cast<size_t>(Base64_EncodedLength(static_cast<int>(bytes.size()))) + 1, '#');
    EXPECT_TRUE(Base64_EncodeBuffer(bytes.data(), static_cast<int>(bytes.size()), out.data(),
                                    static_cast<int>(out.size())));
    return out.data();
}

// The test vectors of the base64 standard.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Encode(plain), encoded);
        EXPECT_EQ(Base64_DecodedSize(encoded.c_str()), static_cast<int>(plain.size())) << encoded;
        uint8_t out[16] = {};
        const int written = Base64_DecodeBuffer(encoded.c_str(), sizeof(out), out, false);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(written)), plain) << encoded;
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(255 - i));
    const std::string encoded = Encode(bytes);
    ASSERT_EQ(Base64_DecodedSize(encoded.c_str()), 256);
    std::vector<uint8_t> out(256);
    ASSERT_EQ(Base64_DecodeBuffer(encoded.c_str(), 256, out.data(), false), 256);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), 256), 0);
}

std::string g_raised;
void CaptureRaise(const char* text) { g_raised = text; }

TEST(Base64, TooSmallBufferRaisesAndWritesNothing) {
    const ScriptErrorHandler previous = Error_SetHandler(&CaptureRaise);
    g_raised.clear();
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(Base64_EncodeBuffer("foo", 3, out, sizeof(out)));  // needs 4 characters and the zero
    Error_SetHandler(previous);
    EXPECT_EQ(g_raised,
              "base64_encode:: error too small a buffer passed in to base64_encode, encoded size 4, buffer size 4\n");
    EXPECT_EQ(std::string(out, 4), "xxxx");
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
    uint8_t out[8] = {};
    // The blank ends the text after "Zm": a final group of two characters gives one byte.
    EXPECT_EQ(Base64_DecodeBuffer("Zm 9v", sizeof(out), out, false), 1);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(Base64_DecodeBuffer("Zm9v=Zm9v", sizeof(out), out, false), 3);
    EXPECT_EQ(Base64_DecodeBuffer("\xC3\xBCZm9v", sizeof(out), out, false), 0);  // non-ASCII letters are not letters
}

// Sizes counted as the decoder would produce them: padding and unpadded tails.
TEST(Base64, DecodedSizeCountsPaddingAndShortTails) {
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {nullptr, 0}, {"QUJD", 3}, {"QUI=", 2}, {"QQ==", 1}, {"QUJDRA", 4}, {"QUJDREU", 5}, {"Q", 0},
    };
    for (const auto& [text, size] : cases) EXPECT_EQ(Base64_DecodedSize(text), size) << (text ? text : "null");
}

// The buffer size bounds every write; with the terminate flag a final short group leaves the last
// byte free and a zero follows the bytes whenever it fits.
TEST(Base64, DecodeRespectsTheBufferAndTheTerminateFlag) {
    struct Case {
        const char* text;
        int bufferSize;
        bool terminate;
        std::string expected;  // decoded bytes, then '0' for a written terminator
    };
    const Case cases[] = {
        {"Zm8=", 3, true, "fo0"},   // short group "fo" and its terminator
        {"Zm8=", 2, true, "f0"},    // the short group keeps the last byte free for the zero
        {"Zm8=", 2, false, "fo"},   // without the flag the whole buffer is used
        {"Zm9v", 3, true, "foo"},   // complete groups fill the buffer; no room left for the zero
        {"Zm9v", 4, true, "foo0"},
        {"Zm9vYmFy", 4, false, "foob"},
        {"Zm9v", 1, true, "f"},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        std::memset(out, 'x', sizeof(out));
        const int written = Base64_DecodeBuffer(c.text, c.bufferSize, out, c.terminate);
        std::string seen(reinterpret_cast<char*>(out), static_cast<size_t>(written));
        if (written < c.bufferSize && out[written] == 0) seen.push_back('0');
        EXPECT_EQ(seen, c.expected) << c.text << " into " << c.bufferSize;
        EXPECT_EQ(out[c.bufferSize], 'x') << "wrote past the buffer: " << c.text;
    }
}

TEST(Path, GetDirectoryCutsAtTheLastSeparator) {
    struct Case {
        const char* path;
        bool keep;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\games\\data/level.bin", true, "C:\\games\\data/"},
        {"C:\\games\\data/level.bin", false, "C:\\games\\data"},
        {"saves/\xC3\xBC\xE2\x82\xAC/slot.ini", false, "saves/\xC3\xBC\xE2\x82\xAC"},
        {"level.bin", true, ""},
        {"/level.bin", true, "/"},
        {"/level.bin", false, ""},
        {"", true, ""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) {
        char* dir = Path_GetDirectory(c.path, c.keep);
        ASSERT_NE(dir, nullptr);
        EXPECT_STREQ(dir, c.expected) << (c.path ? c.path : "null") << " keep " << c.keep;
        MemoryManager_Deallocate(dir);
    }
}

TEST(MathUtils, NextPowerOfTwo) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {0x80000000u, 0x80000000u}, {0x80000001u, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const auto& [n, expected] : cases) EXPECT_EQ(Math_NextPowerOfTwo(n), expected) << n;
}

// Published MurmurHash3 x86 32-bit vectors; they exercise every tail length and the seed.
TEST(Hash, MurmurHash3MatchesPublishedVectors) {
    struct Case {
        std::string data;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {std::string(4, '\0'), 0, 0x2362F9DEu},
        {"a", 0x9747B28Cu, 0x7FA09EA6u},
        {"abc", 0x9747B28Cu, 0xC84A62DDu},
        {"abcd", 0x9747B28Cu, 0xF0478627u},
        {"aaaa", 0x9747B28Cu, 0x5A97808Au},
        {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MurmurHash3_x86_32(c.data.data(), c.data.size(), c.seed), c.expected) << c.data;
    }
    EXPECT_EQ(Hash_String("hello"), 0x248BFA47u);  // seed 0, terminator not hashed
}

std::vector<std::vector<std::string>> Rows(const CsvTable& table) { return table.rows; }

TEST(Csv, QuotedFieldKeepsItsCommaAndEmptyLinesAreDropped) {
    const std::string text = "name,score\r\n\r\nwizard,\"12,5\"\n";
    CsvTable table;
    ASSERT_TRUE(Csv_ParseText(text.data(), text.size(), &table));
    EXPECT_EQ(table.width, 2);
    EXPECT_EQ(table.height, 2);
    EXPECT_EQ(Rows(table), (std::vector<std::vector<std::string>>{{"name", "score"}, {"wizard", "12,5"}}));
}

TEST(Csv, QuotesPairsAndWidthRules) {
    // Width comes from the first row; longer rows are cut, shorter ones keep fewer fields.
    const std::string text = "a,\"b,c\",d\n1,2,3,4,5\nx\n\"say \"\"hi\"\"\",o\"\"k,lone\"quote,\"\"\n\"open,end";
    CsvTable table;
    ASSERT_TRUE(Csv_ParseText(text.data(), text.size(), &table));
    EXPECT_EQ(table.width, 3);
    EXPECT_EQ(table.height, 5);
    EXPECT_EQ(Rows(table), (std::vector<std::vector<std::string>>{
                               {"a", "b,c", "d"},
                               {"1", "2", "3"},
                               {"x"},
                               {"say \"hi\"", "o\"k", "lonequote"},
                               {"open,end"},
                           }));
}

TEST(Csv, EmptyTextGivesNoTable) {
    CsvTable table;
    EXPECT_FALSE(Csv_ParseText("", 0, &table));
    EXPECT_FALSE(Csv_ParseText("\0a,b", 4, &table));  // a first byte of zero is empty content
    EXPECT_FALSE(Csv_ParseText("\r\n\n\r", 4, &table));
    EXPECT_FALSE(Csv_ParseText(nullptr, 3, &table));
    // The text ends at its first zero byte.
    ASSERT_TRUE(Csv_ParseText("a,b\n\0c,d\n", 9, &table));
    EXPECT_EQ(table.height, 1);
}

}  // namespace
