// The high-score table: insertion order, the file's byte layout, reading damaged files, and writing
// the file only when a score was added.
#include "files/high_score.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "files_test_support.h"

namespace {

class HighScores : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        HighScore_Clear();
        HighScore_Load();  // clears the changed flag (no file yet)
    }
    void TearDown() override {
        HighScore_Clear();
        HighScore_Load();
        FilesFixture::TearDown();
    }
    static std::vector<std::pair<std::string, int32_t>> Table() {
        std::vector<std::pair<std::string, int32_t>> table;
        for (int p = 1; p <= kHighScorePlaces; ++p) table.emplace_back(HighScore_GetName(p), HighScore_GetValue(p));
        return table;
    }
    static void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
};

TEST_F(HighScores, EqualScoresStayAheadAndTheLastPlaceDrops) {
    HighScore_Add("first", 0);  // no place holds less than 0
    EXPECT_FALSE(HighScore_Changed());
    HighScore_Add("a", 50);
    HighScore_Add("b", 70);
    HighScore_Add("c", 70);
    std::vector<std::pair<std::string, int32_t>> expected = {{"b", 70}, {"c", 70}, {"a", 50}};
    expected.resize(10, {"<nobody>", 0});
    EXPECT_EQ(Table(), expected);
    EXPECT_TRUE(HighScore_Changed());

    for (int i = 0; i < 8; ++i) HighScore_Add("x", 60);
    EXPECT_EQ(HighScore_GetName(10), std::string("x"));
    EXPECT_EQ(HighScore_GetValue(10), 60);  // 50 fell off the end
    // Places outside 1 to 10 are no part of the table.
    EXPECT_STREQ(HighScore_GetName(0), "");
    EXPECT_EQ(HighScore_GetValue(11), 0);
}

TEST_F(HighScores, FileLayoutPadsNamesToFourBytes) {
    const std::vector<uint8_t> defaults = HighScore_Serialize();
    ASSERT_EQ(defaults.size(), 168u);  // 8 + 10 x ("<nobody>": 4 + 8 + 4)
    EXPECT_EQ(std::vector<uint8_t>(defaults.begin(), defaults.begin() + 8),
              (std::vector<uint8_t>{'H', 'I', 'S', 'C', 168, 0, 0, 0}));

    HighScore_Add("abcde", -2);  // below 0: changes nothing
    HighScore_Add("abcde", 258);
    HighScore_Add("abcd", 300);
    HighScore_Add("", 1);
    const std::vector<uint8_t> bytes = HighScore_Serialize();
    const std::vector<uint8_t> four = {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0x2C, 1, 0, 0};
    const std::vector<uint8_t> five = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0xF0, 0xF0, 0xF0, 2, 1, 0, 0};
    const std::vector<uint8_t> unnamed = {0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 20), four);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 36), five);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36, bytes.begin() + 44), unnamed);
    EXPECT_EQ(bytes.size(), 8u + 12 + 16 + 8 + 7 * 16);

    // The bytes read back give the same table.
    const auto table = Table();
    HighScore_Clear();
    EXPECT_TRUE(HighScore_ReadFrom(bytes.data(), bytes.size()));
    EXPECT_EQ(Table(), table);
}

TEST_F(HighScores, DamagedFilesAreReadNoFurtherThanTheirData) {
    HighScore_Add("keep", 9);
    const auto kept = Table();
    std::vector<uint8_t> file = HighScore_Serialize();

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool used;
        int placesRead;  // places taken from the file (the rest keep the table's values)
    };
    std::vector<uint8_t> longLength = file;
    PutU32(longLength, 4, uint32_t(file.size() + 1));
    std::vector<uint8_t> foreign = file;
    foreign[0] = 'X';
    // Where a place starts: "keep" takes 12 bytes, "<nobody>" 16.
    const auto placeAt = [](int place) { return size_t(8 + (place > 1 ? 12 : 0) + 16 * std::max(0, place - 2)); };
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(placeAt(4) + 10));  // inside place 4
    PutU32(cut, 4, uint32_t(cut.size()));
    std::vector<uint8_t> tooLong = file;
    PutU32(tooLong, placeAt(3), 257);
    std::vector<uint8_t> huge = file;
    PutU32(huge, 8, 0xFFFFFFF0u);  // read as a negative or a huge length, it ends the reading
    const Case cases[] = {
        {"length field past the end", longLength, false, 0},
        {"foreign magic", foreign, false, 0},
        {"too short for a header", std::vector<uint8_t>(file.begin(), file.begin() + 6), false, 0},
        {"cut inside an entry", cut, true, 3},
        {"name longer than 256", tooLong, true, 2},
        {"huge name length", huge, true, 0},
    };
    for (const Case& c : cases) {
        // A table the file would overwrite, so the places read show.
        HighScore_Clear();
        for (int i = 0; i < 10; ++i) HighScore_Add("old", 1000 - i);
        const auto before = Table();
        EXPECT_EQ(HighScore_ReadFrom(c.bytes.data(), c.bytes.size()), c.used) << c.what;
        for (int p = 1; p <= 10; ++p) {
            const auto& want = p <= c.placesRead ? kept[size_t(p - 1)] : before[size_t(p - 1)];
            EXPECT_EQ(Table()[size_t(p - 1)], want) << c.what << " place " << p;
        }
    }
}

TEST_F(HighScores, TheFileIsWrittenOnlyAfterAScoreWasAdded) {
    const std::string path = m_save + "hiscore.dat";
    HighScore_Save();
    EXPECT_FALSE(std::filesystem::exists(path));

    HighScore_Add("ada", 70);
    HighScore_Save();
    EXPECT_FALSE(HighScore_Changed());
    const std::string written = ReadFileText(path);
    EXPECT_EQ(written.size(), 8u + 12 + 9 * 16);

    // Clearing alone does not mark the table: the old file stays.
    HighScore_Clear();
    HighScore_Save();
    EXPECT_EQ(ReadFileText(path), written);

    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "ada");
    EXPECT_EQ(HighScore_GetValue(1), 70);

    // A save area that cannot take the file leaves a line on the error console and no stray file.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);  // a folder in the file's place
    HighScore_Add("bob", 80);
    HighScore_Save();
    EXPECT_TRUE(LineLogged("Unable to write file '" + path + "'"));
    EXPECT_FALSE(HighScore_Changed());
    std::filesystem::remove(path);
}

}  // namespace
