/*
 * Drives the INI parser and writer through text: a document is parsed, flushed back to text and
 * compared, so each rule shows as what was kept or dropped. Parsing puts new sections and keys in
 * front, so one round trip reverses their order and a second restores it. Edits set a changed
 * mark, which together with the file name decides whether Flush touches the disk. The tests that
 * name a file work in the save area of their own game name, emptied before and after each one.
 */
#include "files/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/load_save.h"

namespace {

// A document opened from text has no file name, so Flush returns the text and writes nothing to
// disk.
std::string Reparsed(const std::string& text) {
    return IniFile::OpenFromText(text).Flush();
}

// Each input is parsed and written back; the written text shows exactly what was kept (sections
// and keys come out newest first).
TEST(IniFileParse, KeepsExactlyWhatTheRulesSay) {
    struct Case {
        const char* what;
        std::string input;
        std::string written;
    };
    // Output has CRLF and double quotes whatever the input used, and quotes inside a value come
    // out unescaped. A line end right after '=' drops the key, while the end of the text there
    // keeps it with an empty value. A line without '=' runs on into the key of a later line, or
    // ends the parsing if no '=' follows.
    const Case cases[] = {
        {"value before a comment, trailing blanks cut", "[s]\r\nkey=value ; note\r\n",
         "[s]\r\nkey=\"value\"\r\n"},
        {"inner blanks stay", "[s]\nk = a b \t\n", "[s]\r\nk=\"a b\"\r\n"},
        {"key= then a line end is dropped", "[s]\nkey=\nother=1\n", "[s]\r\nother=\"1\"\r\n"},
        {"only a comment as value is dropped", "[s]\nk=  ; c\nj=2", "[s]\r\nj=\"2\"\r\n"},
        {"two double quotes keep an empty value", "[s]\nkey=\"\"\n", "[s]\r\nkey=\"\"\r\n"},
        {"key= at the very end keeps an empty value", "[s]\nk=", "[s]\r\nk=\"\"\r\n"},
        {"keys before the first section are ignored", "a=1\n[s]\nb=2", "[s]\r\nb=\"2\"\r\n"},
        {"byte-order mark skipped and not written", "\xEF\xBB\xBF[s]\nk=v", "[s]\r\nk=\"v\"\r\n"},
        {"no section at all", "a=1\nb=2\n", ""},
        {"empty text", "", ""},
        {"reverse order", "[a]\nx=1\ny=2\n[b]\nz=3\n", "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n"},
        {"text without '=' ends parsing", "[s]\nk=v\njunk\n[t]", "[s]\r\nk=\"v\"\r\n"},
        {"a line without '=' joins the next key", "[s]\nfoo\nbar=1\n", "[s]\r\nfoo\nbar=\"1\"\r\n"},
        {"a header inside such a run is swallowed", "[s]\nfoo\n[t]\nbar=1", "[s]\r\nfoo\n[t]\nbar=\"1\"\r\n"},
        {"quoted value, rest of line skipped", "[s]\nk=\"a ; b\" tail # x\nj=1",
         "[s]\r\nj=\"1\"\r\nk=\"a ; b\"\r\n"},
        {"single quotes", "[s]\nk='say \"hi\"'\n", "[s]\r\nk=\"say \"hi\"\"\r\n"},
        {"unclosed quote ends at the line end", "[s]\nk=\"abc\nx=1", "[s]\r\nx=\"1\"\r\nk=\"abc\"\r\n"},
        {"key blanks before '=' cut", "[s]\nkey \t= v\n", "[s]\r\nkey=\"v\"\r\n"},
        {"empty key", "[s]\n=v\n", "[s]\r\n=\"v\"\r\n"},
        {"empty section name", "[]\nk=v\n", "[]\r\nk=\"v\"\r\n"},
        {"header without ']' ends parsing", "[s]\nk=1\n[t\nm=2", "[s]\r\nk=\"1\"\r\n"},
        {"section name kept untrimmed", "[ a b ]\nk=v", "[ a b ]\r\nk=\"v\"\r\n"},
        {"comment before the first header", "; [x]\n[y]\nk=v", "[y]\r\nk=\"v\"\r\n"},
        {"a lone CR is not a line", "[s]\nk=\rj=2\n", "[s]\r\nk=\"j=2\"\r\n"},
        {"comment at end without line end", "[s]\nk=v\n# end", "[s]\r\nk=\"v\"\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reparsed(c.input), c.written) << c.what;
}

TEST(IniFileParse, CommentThenKeySameWithLfAndCrLf) {
    const std::string lf = "[s]\n; comment\n# other\nk=v\n";
    const std::string crlf = "[s]\r\n; comment\r\n# other\r\nk=v\r\n";
    EXPECT_EQ(Reparsed(lf), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(Reparsed(crlf), Reparsed(lf));
}

// Each section and key read goes to the front of its list: [a] then [b] becomes [b], [a], and x, y
// becomes y, x. Parsing that output turns both round again.
TEST(IniFileParse, WriteAndReadBackReversesThenRestoresOrder) {
    const std::string first = "[a]\r\nx=\"1\"\r\ny=\"2\"\r\n[b]\r\nz=\"3\"\r\n";
    const std::string once = Reparsed(first);
    EXPECT_EQ(once, "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    EXPECT_EQ(Reparsed(once), first);
}

TEST(IniFileLookup, DuplicatesAreFoundAtTheirLastOccurrence) {
    IniFile ini = IniFile::OpenFromText("[s]\nk=first\nk=second\n[t]\nq=1\n[s]\nother=x\n");
    // The later [s] hides the earlier one.
    EXPECT_EQ(ini.FindKey("s", "k"), nullptr);
    ASSERT_NE(ini.FindKey("s", "other"), nullptr);
    // Lookup stops at the first section of that name from the front, even when the key is not in
    // it. DeleteSection removes that one alone, which uncovers the earlier [s]; DeleteKey works
    // likewise, so "second" gives way to "first".
    ASSERT_TRUE(ini.DeleteSection("s"));
    ASSERT_NE(ini.FindKey("s", "k"), nullptr);
    EXPECT_EQ(ini.FindKey("s", "k")->value, "second");
    ASSERT_TRUE(ini.DeleteKey("s", "k"));
    EXPECT_EQ(ini.FindKey("s", "k")->value, "first");
    EXPECT_EQ(ini.FindKey("S", "k"), nullptr);  // names are case-sensitive
    EXPECT_EQ(ini.FindSection("t")->keys.front().value, "1");
}

TEST(IniFileEdit, SetValueReplacesOrCreatesAtTheFront) {
    IniFile ini = IniFile::OpenFromText("[main]\nbest=10\n");
    EXPECT_FALSE(ini.Changed());
    ini.SetValue("main", "best", "12");
    // A null value is stored as an empty string. A new key goes to the front of its section and a
    // new section to the front of the document, while setting best again replaced its value
    // without adding a second entry.
    ini.SetValue("main", "new", nullptr);
    ini.SetValue("extra", "k", "v");
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(ini.Flush(), "[extra]\r\nk=\"v\"\r\n[main]\r\nnew=\"\"\r\nbest=\"12\"\r\n");
    EXPECT_TRUE(ini.Changed());  // no name: never written, the mark stays
}

TEST(IniFileEdit, DeletesMarkChangedOnlyWhenSomethingWentAway) {
    IniFile ini = IniFile::OpenFromText("[s]\nk=v\n");
    EXPECT_FALSE(ini.DeleteKey("s", "missing"));
    EXPECT_FALSE(ini.DeleteKey("missing", "k"));
    EXPECT_FALSE(ini.DeleteSection("missing"));
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.DeleteKey("s", "k"));
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(ini.Flush(), "[s]\r\n");  // a section without keys: its header alone
}

class IniFileSaveTest : public testing::Test {
protected:
    void SetUp() override {
        LoadSave_SetGameName("ini-test-game");
        m_save = Win32_GetSaveDirectory();
        // With an empty directory, m_save + name would be a path relative to the working
        // directory, so the set-up stops here.
        ASSERT_FALSE(m_save.empty());
        std::filesystem::remove_all(m_save);
    }
    void TearDown() override {
        std::filesystem::remove_all(m_save);
        LoadSave_ResetRoots();
    }
    std::string ReadSaved(const std::string& name) {
        std::ifstream in(m_save + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_save;
};

TEST_F(IniFileSaveTest, SystemCommandFlushWritesWithoutClosing) {
    IniFile ini("settings/vosk.ini", false);
    EXPECT_TRUE(ini.Sections().empty());
    ini.SetValue("main", "volume", "0.500000");
    // Neither spelling is stored: the section is absent from the written text and from the
    // document afterwards. Writing to a named file also clears the changed mark, unlike flushing
    // the unnamed document above.
    ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "now");  // only "NOW" flushes
    EXPECT_FALSE(std::filesystem::exists(m_save + "settings/vosk.ini"));
    ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_EQ(ReadSaved("settings/vosk.ini"), "[main]\r\nvolume=\"0.500000\"\r\n");
    EXPECT_FALSE(ini.Changed());
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);

    // Reopening reads it back from the save area.
    IniFile again("settings/vosk.ini", false);
    ASSERT_NE(again.FindKey("main", "volume"), nullptr);
    EXPECT_EQ(again.FindKey("main", "volume")->value, "0.500000");
}

TEST_F(IniFileSaveTest, UnchangedDocumentIsNotWritten) {
    IniFile ini("untouched.ini", false);
    // Opening a missing file gives an unchanged document, so Flush returns its empty text without
    // creating an empty file.
    EXPECT_EQ(ini.Flush(), "");
    EXPECT_FALSE(std::filesystem::exists(m_save + "untouched.ini"));
}

}  // namespace

namespace {

// Every prefix of a text full of the parser's special cases parses without reading past its end
// (the sanitizer watches), and what was kept survives a write and read-back.
TEST(IniFileParse, EveryPrefixParsesSafely) {
    // A byte-order mark, comments, quotes, an unclosed header and a key without a value follow one
    // another here, so cutting at each byte ends the input in the middle of many of these forms.
    const std::string text =
        "\xEF\xBB\xBF; lead\r\nk0=v\r\n[a]\r\nk1 = 'q' tail\r\n k2=\"x\r\n#c\r\n=e\r\nno equals\r\n"
        "[b\r\nk3=;c\r\n[]\r\nk4=v4 # c\r\nk5=";
    for (size_t size = 0; size <= text.size(); ++size) {
        const std::string written = Reparsed(text.substr(0, size));
        // One round trip reverses the order, so the text is compared after two.
        EXPECT_EQ(Reparsed(Reparsed(written)), written) << size;
    }
}

}  // namespace
