// Buffered files: whole-file reads, write-back into the save area on close, byte and text access.
#include "files/buffered_file.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>

#include "files_test_support.h"

namespace {

using BufferedFiles = FilesFixture;

TEST_F(BufferedFiles, ModesDecideWhatIsReadAndWhatIsWrittenBack) {
    EXPECT_EQ(BufferedFile_Open((m_game + "missing.txt").c_str(), "rb"), nullptr);
    BufferedFile* created = BufferedFile_Open((m_game + "new.txt").c_str(), "wb");
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_save + "new.txt"));
    EXPECT_TRUE(BufferedFile_Close(created));
    EXPECT_EQ(ReadFileText(m_save + "new.txt"), "");  // written back into the save area

    WriteFileText(m_save + "log.txt", "0123456789");
    BufferedFile* append = BufferedFile_Open((m_save + "log.txt").c_str(), "a+");
    EXPECT_EQ(BufferedFile_Tell(append), 10);
    BufferedFile_Write("ab", 1, 2, append);
    BufferedFile_Close(append);
    EXPECT_EQ(ReadFileText(m_save + "log.txt"), "0123456789ab");

    // Reading and writing without append keeps what lies past the last write.
    BufferedFile* both = BufferedFile_Open((m_save + "log.txt").c_str(), "rw");
    BufferedFile_Write("XY", 1, 2, both);
    BufferedFile_Close(both);
    EXPECT_EQ(ReadFileText(m_save + "log.txt"), "XY23456789ab");
    BufferedFile* fresh = BufferedFile_Open((m_save + "log.txt").c_str(), "wb+");
    BufferedFile_Write("z", 1, 1, fresh);
    BufferedFile_Close(fresh);
    EXPECT_EQ(ReadFileText(m_save + "log.txt"), "z");
}

TEST_F(BufferedFiles, BytesLinesAndNumbers) {
    WriteFileText(m_game + "bom.txt", "\xEF\xBB\xBF 12.5x\r\nend");
    BufferedFile* text = BufferedFile_Open((m_game + "bom.txt").c_str(), "rt");
    EXPECT_EQ(BufferedFile_Tell(text), 3);
    double value = 0;
    EXPECT_EQ(BufferedFile_ReadReal(text, &value), 4);
    EXPECT_EQ(value, 12.5);
    EXPECT_EQ(BufferedFile_ReadByte(text), 'x');
    EXPECT_TRUE(BufferedFile_AtLineEnd(text));
    EXPECT_EQ(BufferedFile_ReadReal(text, &value), 0);  // white space skipped, then nothing parses
    EXPECT_EQ(BufferedFile_Tell(text), 11);
    EXPECT_EQ(BufferedFile_Seek(text, 1, 2), 13);
    EXPECT_EQ(BufferedFile_ReadByte(text), 'd');
    EXPECT_EQ(BufferedFile_ReadByte(text), 0xFF);
    EXPECT_EQ(BufferedFile_ReadByte(text), 0xFF);
    EXPECT_EQ(BufferedFile_Tell(text), 16);
    EXPECT_TRUE(BufferedFile_AtEnd(text));
    EXPECT_EQ(BufferedFile_Seek(text, 0, 9), 16);  // unknown origin
    BufferedFile_Close(text);
    BufferedFile* binary = BufferedFile_Open((m_game + "bom.txt").c_str(), "rb");
    EXPECT_EQ(BufferedFile_Tell(binary), 0);
    BufferedFile_Close(binary);

    BufferedFile* out = BufferedFile_Open((m_game + "lines.txt").c_str(), "w");
    EXPECT_EQ(BufferedFile_WriteText(out, "\na\nb\r\n"), 8);
    BufferedFile_Close(out);
    EXPECT_EQ(ReadFileText(m_save + "lines.txt"), "\r\na\r\nb\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_game + "lines.txt"));  // never into the game directory
}

// A number is read from the bytes that can form one, never from a copy of the rest of the file: each
// case reads what strtod reads from the whole text, and the position moves as far.
TEST_F(BufferedFiles, NumbersReadWhatStrtodReadsFromTheWholeText) {
    const char* cases[] = {
        "12.5x",    "-.5 7",      "+3e5e",   "1e+",      "1E-2z",   "6.",         ".",        "+",
        "-e3",      "0x1Fp3q",    "0x.8",    "0x",       "0xg",     "0x1p",       "0X1.8P-1", "inf",
        "-Infinity", "infinit",   "nan",     "NaN(abc_9)", "nan(x",   "nan()",      "007",      "1.2.3",
        "99999999999999999999999999999999999999.5e-20", "1e400",   "4.9e-325", "abc",
    };
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        BufferedFile* file = BufferedFile_OpenFromText(text, std::strlen(text));
        char* end = nullptr;
        const double expected = strtod_l(text, &end, c);
        const int32_t used = static_cast<int32_t>(end - text);
        double value = -1;
        EXPECT_EQ(BufferedFile_ReadReal(file, &value), used);
        EXPECT_EQ(BufferedFile_Tell(file), used);
        if (used == 0) {
            EXPECT_EQ(value, 0.0);
        } else if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, expected);
        }
        BufferedFile_Close(file);
    }

    // Numbers one after another to the end of the text, the last without anything after it.
    const std::string numbers = "1 -2.5\t3e2\r\n0x10";
    BufferedFile* file = BufferedFile_OpenFromText(numbers.data(), numbers.size());
    std::vector<double> read;
    double value = 0;
    while (BufferedFile_ReadReal(file, &value) > 0) read.push_back(value);
    EXPECT_EQ(read, (std::vector<double>{1, -2.5, 300, 16}));
    EXPECT_TRUE(BufferedFile_AtEnd(file));
    BufferedFile_Close(file);
}

}  // namespace
