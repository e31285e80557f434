// The shared UTF-8 routines: lead-byte lengths without validation, encoding past U+10FFFF, counting,
// comparing, the trim spaces, and the UTF-16 conversions; no step passes a terminator.
#include "platform/text/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(Utf8Text, EncodesByRangeWithoutARangeCheck) {
    struct Case {
        uint32_t code;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x41, {0x41}},
        {0xE9, {0xC3, 0xA9}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xD800, {0xED, 0xA0, 0x80}},  // surrogates encode like any value
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x110000, {0xF4, 0x90, 0x80, 0x80}},
        {0xFFFFFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},  // bits above bit 20 dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(UTF8_Encode(c.code)), c.bytes) << std::hex << c.code;
        const std::string text = UTF8_Encode(c.code);
        const char* cursor = text.c_str();
        EXPECT_EQ(UTF8_GetChar(&cursor), c.code & 0x1FFFFF) << std::hex << c.code;
        EXPECT_EQ(cursor, text.c_str() + text.size());
    }
}

TEST(Utf8Text, LengthsComeFromTheLeadByteAlone) {
    EXPECT_EQ(UTF8_CharLength(0x7F), 1);
    EXPECT_EQ(UTF8_CharLength(0xF0), 4);
    EXPECT_EQ(UTF8_CharLength(0xF8), 3);  // (b & 0xF8) != 0xF0, bit 5 set
    EXPECT_EQ(UTF8_CharLength(0xE2), 3);
    EXPECT_EQ(UTF8_CharLength(0xC3), 2);
    EXPECT_EQ(UTF8_CharLength(0x80), 2);  // a stray continuation byte as lead
    EXPECT_EQ(UTF8_CharLength(0xA0), 3);
    EXPECT_EQ(UTF8_Length("\xE2\x82\xAC"), 1);
    EXPECT_EQ(UTF8_Length("plain ascii"), 11);
    EXPECT_EQ(UTF8_Length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z0123456789"), 15);
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF32_Length(std::vector<uint32_t>{5, 6, 0x10000, 0}.data()), 3);
}

// A lead byte whose sequence is cut short by the terminator: decoding stops at the terminator.
TEST(Utf8Text, CutShortCharactersNeverStepPastTheTerminator) {
    for (const char* text : {"\xF0", "\xF0\x9F", "\xE2\x82", "\xC3", "a\xF4\x8F"}) {
        const size_t length = std::strlen(text);
        const char* cursor = text;
        int steps = 0;
        while (*cursor != 0 && steps < 10) {
            UTF8_GetChar(&cursor);
            ++steps;
        }
        EXPECT_EQ(cursor, text + length) << steps;
        EXPECT_EQ(UTF8_CharBytes(text + length), 0);
        EXPECT_LE(static_cast<size_t>(UTF8_CharBytes(text)), length);
        const char* end = text + length;
        EXPECT_EQ(UTF8_GetChar(&end), 0u);  // at the terminator: 0, no move
        EXPECT_EQ(end, text + length);
    }
    EXPECT_EQ(UTF8_PeekChar("\xC3"), 0xC0u);  // (0xC3 & 0x1F) << 6, the missing byte as 0
}

TEST(Utf8Text, ComparesByCodePoint) {
    EXPECT_EQ(UTF8_CompareN("", "", 3), 0);
    EXPECT_EQ(UTF8_CompareN("abc", "abd", 2), 0);
    EXPECT_LT(UTF8_CompareN("abc", "abd", 3), 0);
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 3), -'c');
    EXPECT_EQ(UTF8_CompareN("abc", "xyz", 0), 0);
    EXPECT_EQ(UTF8_CompareN("\xE2\x82\xAC", "a", 1), 0x20AC - 'a');
    EXPECT_EQ(UTF8_CompareNoCase("ABC", "abc"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("abc", "abc"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"), 0);  // É, é
    EXPECT_EQ(UTF8_CompareNoCase("abX", "aby"), 'X' - 'y');  // the unmapped code points
    EXPECT_NE(UTF8_CompareNoCase("ab", "abc"), 0);
}

TEST(Utf8Text, FindsTheLastSeparator) {
    const char* path = "dir/sub\\n\xC3\xA9.txt";
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 7);
    EXPECT_EQ(UTF8_FindLastOf(path, '/', '/'), path + 3);
    EXPECT_EQ(UTF8_FindLastOf("name", '/', '\\'), nullptr);
    const char* text = "ab";
    EXPECT_EQ(UTF8_FindLastOf(text, 0, 'x'), text + 2);  // the terminator is visited first
}

TEST(Utf8Text, TrimSpacesAreTheirOwnSet) {
    for (uint32_t c : {9u, 13u, 32u, 133u, 160u, 5760u, 6158u, 8192u, 8205u, 8232u, 8233u, 8239u, 8287u, 8288u,
                       12288u, 65279u})
        EXPECT_TRUE(UTF8_IsTrimSpaceCode(c)) << c;
    for (uint32_t c : {0u, 8u, 14u, 31u, 33u, 8206u, 8231u, 65278u}) EXPECT_FALSE(UTF8_IsTrimSpaceCode(c)) << c;
    EXPECT_TRUE(UTF8_IsTrimSpace("\xE3\x80\x80x"));  // U+3000
}

TEST(Utf8Text, CaseMappingStaysInTheBasicPlane) {
    EXPECT_EQ(UTF8_ToLowerCode('A'), static_cast<uint32_t>('a'));
    EXPECT_EQ(UTF8_ToUpperCode(0xE9), 0xC9u);
    EXPECT_TRUE(UTF8_IsUpperCode(0x0410));  // Cyrillic A
    EXPECT_EQ(UTF8_ToLowerCode(0x10400), 0x10400u);  // Deseret: above U+FFFF, left alone
    EXPECT_FALSE(UTF8_IsUpperCode(0x10400));
}

TEST(Utf8Text, ConvertsToAndFromUtf16) {
    const char* text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    uint16_t units[8];
    const int n = UTF8_ToUTF16(text, static_cast<int>(std::strlen(text)), units, 8);
    EXPECT_EQ(std::vector<uint16_t>(units, units + n), (std::vector<uint16_t>{0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    // No half pair when the room runs out; stops at the given length and at a 0 byte.
    EXPECT_EQ(UTF8_ToUTF16(text, static_cast<int>(std::strlen(text)), units, 4), 3);
    EXPECT_EQ(UTF8_ToUTF16(text, 3, units, 8), 2);
    EXPECT_EQ(UTF8_ToUTF16("ab\0cd", 5, units, 8), 2);
    // Not validated: a stray continuation byte decodes by the lead-byte rule; above U+10FFFF, U+FFFD.
    EXPECT_EQ(UTF8_ToUTF16("\x80\x81", 2, units, 8), 1);
    EXPECT_EQ(units[0], 0x01u);
    EXPECT_EQ(UTF8_ToUTF16("\xF4\x90\x80\x80", 4, units, 8), 1);
    EXPECT_EQ(units[0], 0xFFFDu);

    const uint16_t wide[] = {'C', ':', '/', 0x0416, 0xD83D, 0xDE00, 0xDC00, 0};
    EXPECT_EQ(Text_WideToNarrowLow(wide), "C:/\xD0\x96\xF0\x9F\x98\x80\xED\xB0\x80");
    EXPECT_EQ(UTF16_ToUTF8(wide, 3), "C:/");
}

}  // namespace

// Long texts take the block paths of the step and the search: both must agree with stepping one
// character at a time and with a plain byte search, on well-formed text (characters across block
// edges included) and on every kind of malformed text (stray continuations, cut sequences, 0 bytes,
// lead bytes from 0xF8).
TEST(Utf8Text, BlockStepsAndSearchesAgreeWithCharacterSteps) {
    const char* pieces[] = {"ab",     "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", ",",
                            "needle", "\x80",     "\xE2\x82",     "\xF8\x41\x42",     "\xF0\x9F",
                            "\0",     "\xBF\xBF", "\xC3"};
    const size_t pieceLengths[] = {2, 2, 3, 4, 1, 6, 1, 2, 3, 2, 1, 2, 1};
    uint32_t seed = 7;
    for (int text = 0; text < 60; ++text) {
        // Text 0 to 19 well-formed only (the first six pieces); the others mixed.
        std::string s;
        const uint32_t kinds = text < 20 ? 6 : 13;
        const size_t size = 64 + static_cast<size_t>(text) * 23;
        while (s.size() < size) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t k = (seed >> 16) % kinds;
            s.append(pieces[k], pieceLengths[k]);
        }
        const size_t length = s.size();
        // The character starts, one step at a time.
        std::vector<size_t> starts;
        for (size_t p = 0; p < length; p += UTF8_CharBytesAt(s.data(), length, p)) starts.push_back(p);
        for (size_t from = 0; from < starts.size(); from += 1 + from / 3) {
            for (size_t target = starts[from]; target <= length; target += 7) {
                size_t expectedAt = starts[from];
                int64_t expectedCount = 0;
                while (expectedAt < target) {
                    expectedAt += UTF8_CharBytesAt(s.data(), length, expectedAt);
                    ++expectedCount;
                }
                size_t at = starts[from];
                ASSERT_EQ(UTF8_StepTo(s.data(), length, &at, target), expectedCount)
                    << text << " " << from << " " << target;
                ASSERT_EQ(at, expectedAt) << text << " " << from << " " << target;
            }
        }
        for (const std::string& needle :
             {std::string("needle"), std::string("\xE2\x82\xAC"), std::string(","), std::string("b\xC3\xA9"),
              std::string("\x82\xAC,")}) {
            for (size_t from = 0; from <= length + 1; from += 5) {
                const size_t found = s.find(needle, from);
                EXPECT_EQ(UTF8_FindBytes(s.data(), length, from, needle.data(), needle.size()),
                          found == std::string::npos ? length : found)
                    << text << " " << from;
            }
        }
    }
}
