#include "core/vm/source_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"

namespace {

// One line-table entry {bytecode offset, character position}.
std::vector<uint8_t> Entry(int32_t offset, int32_t position) {
    std::vector<uint8_t> bytes(8);
    PutLittleEndian(bytes.data(), offset);
    PutLittleEndian(bytes.data() + 4, position);
    return bytes;
}

struct Line {
    int32_t number;
    std::string file;
};
Line LineAt(const std::string& text, int32_t position) {
    const std::vector<uint8_t> entry = Entry(0, position);
    char* file = nullptr;
    const int32_t number = DebugInfo_GetSourceLine(entry.data(), text.c_str(), text.size(), &file);
    Line line{number, file != nullptr ? file : ""};
    if (file != nullptr) QP_FREE(file);
    // The cache is keyed by the text's address, which a test's temporaries reuse.
    DebugInfo_ClearCache();
    return line;
}

class SourceLines : public testing::Test {
protected:
    void TearDown() override { DebugInfo_ClearCache(); }
};

TEST_F(SourceLines, TextWithoutLineFeedsIsOneLine) {
    const std::string text = "x = 1;";
    SourceLineIndex* index = SourceLineIndex_Build(text.c_str(), text.size());
    ASSERT_EQ(index->count, 2);
    EXPECT_EQ(index->entries[0].position, 0);
    EXPECT_EQ(index->entries[0].line, 1);
    EXPECT_EQ(index->entries[1].position, 6);
    EXPECT_EQ(index->entries[1].line, 1);
    SourceLineIndex_Free(index);
    for (int32_t p : {0, 3, 5}) EXPECT_EQ(LineAt(text, p).number, 1) << p;
    // Past the last entry, and before the first.
    EXPECT_EQ(LineAt(text, 6).number, -1);
    EXPECT_EQ(LineAt(text, -1).number, -1);
}

TEST_F(SourceLines, PositionsCountCharactersNotBytes) {
    // "é" is two bytes, one character: the line feed is character 2, byte 3.
    const std::string text = "a\xC3\xA9\nb";
    EXPECT_EQ(LineAt(text, 1).number, 1);
    EXPECT_EQ(LineAt(text, 2).number, 2);  // the feed starts the next line's entry
    EXPECT_EQ(LineAt(text, 3).number, 2);
    EXPECT_EQ(LineAt(text, 4).number, -1);
}

TEST_F(SourceLines, LineDirectiveRenamesAndRenumbers) {
    const std::string text = "a\n #line other 10\nb\nc";
    EXPECT_EQ(LineAt(text, 0).number, 1);
    EXPECT_EQ(LineAt(text, 0).file, "");
    const int32_t directive = 3;  // a character of the directive's line
    EXPECT_EQ(LineAt(text, directive).number, 10);
    EXPECT_EQ(LineAt(text, directive).file, "other");
    const int32_t next = int32_t(text.find('b'));
    EXPECT_EQ(LineAt(text, next).number, 11);
    EXPECT_EQ(LineAt(text, next).file, "other");
    EXPECT_EQ(LineAt(text, int32_t(text.find('c'))).number, 12);
}

TEST_F(SourceLines, DirectivesThatAreNotOnesAreOrdinaryLines) {
    struct Case {
        const char* text;
        int32_t line;  // of the second line
    } cases[] = {
        {"a\n#line other 10\nb", 2},          // at the first character, not the second
        {"a\n #line other\nb", 2},            // no number
        {"a\n #line other 99999999999\nb", 2},  // past the largest line number
        {"a\n #line other 2147483647\nb", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(LineAt(c.text, 3).number, c.line) << c.text;
    // The line after the largest number stays at it rather than wrapping.
    const std::string last = "a\n #line f 2147483647\nb";
    EXPECT_EQ(LineAt(last, int32_t(last.size()) - 1).number, 2147483647);
}

TEST_F(SourceLines, LineTextOfThePositionsLine) {
    const std::string text = "first\nsecond line\nthird";
    const std::vector<uint8_t> entry = Entry(0, 8);
    EXPECT_STREQ(DebugInfo_GetSourceLineText(entry.data(), text.c_str(), text.size()), "second line");
    const std::vector<uint8_t> past = Entry(0, 1000);  // clamped to the last character
    EXPECT_STREQ(DebugInfo_GetSourceLineText(past.data(), text.c_str(), text.size()), "third");
    EXPECT_STREQ(DebugInfo_GetSourceLineText(nullptr, text.c_str(), text.size()), "<unknown source line>");
    EXPECT_STREQ(DebugInfo_GetSourceLineText(entry.data(), "", 0), "");
}

TEST_F(SourceLines, LongLineTextIsCutAt255BytesOnACharacterBoundary) {
    const std::vector<uint8_t> entry = Entry(0, 0);
    const std::string ascii(300, 'x');
    EXPECT_EQ(std::string(DebugInfo_GetSourceLineText(entry.data(), ascii.c_str(), ascii.size())), std::string(255, 'x'));
    // 254 bytes, then a two-byte character that would cross 255: it is left out whole.
    const std::string wide = std::string(254, 'y') + "\xC3\xA9" + "zz";
    EXPECT_EQ(std::string(DebugInfo_GetSourceLineText(entry.data(), wide.c_str(), wide.size())), std::string(254, 'y'));
}

TEST_F(SourceLines, LineTableFindsTheLastEntryAtOrBeforeTheOffset) {
    std::vector<uint8_t> table;
    for (auto [offset, position] : {std::pair{4, 0}, {12, 5}, {20, 9}}) {
        const std::vector<uint8_t> e = Entry(offset, position);
        table.insert(table.end(), e.begin(), e.end());
    }
    table.push_back(0xAA);  // a trailing partial entry is not read
    EXPECT_EQ(LineTable_FindEntry(table.data(), table.size(), 0), nullptr);
    EXPECT_EQ(LineTable_FindEntry(table.data(), table.size(), 4), table.data());
    EXPECT_EQ(LineTable_FindEntry(table.data(), table.size(), 19), table.data() + 8);
    EXPECT_EQ(LineTable_FindEntry(table.data(), table.size(), 1000), table.data() + 16);
    EXPECT_EQ(LineTable_FindEntry(nullptr, 0, 4), nullptr);
}

TEST_F(SourceLines, IndexIsReadInsideTheTextsBounds) {
    // The text's length stops the index; the bytes after it (no terminator) are never read.
    const char bytes[] = {'a', '\n', 'b', '\n', 'c'};
    EXPECT_EQ(LineAt(std::string(bytes, 3), 2).number, 2);
    const std::vector<uint8_t> entry = Entry(0, 2);
    EXPECT_STREQ(DebugInfo_GetSourceLineText(entry.data(), bytes, 3), "b");
    // A truncated multi-byte character at the end is one replacement character.
    const std::string cut = "ab\xE2\x82";
    const std::vector<uint8_t> last = Entry(0, 3);
    EXPECT_STREQ(DebugInfo_GetSourceLineText(last.data(), cut.c_str(), cut.size()), "ab\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
