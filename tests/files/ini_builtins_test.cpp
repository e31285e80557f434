// The INI built-ins over the current INI file: opening, reading with defaults, writing into the save
// area on close, and the errors without an INI file.
#include "files/ini_builtins.h"

#include <gtest/gtest.h>

#include "files/ini_file.h"
#include "files_test_support.h"

namespace {

class IniBuiltins : public FilesFixture {
protected:
    void TearDown() override {
        Ini_FreeCurrent();
        FilesFixture::TearDown();
    }
};

TEST_F(IniBuiltins, WithoutAnIniFileEachFamilyRaisesItsError) {
    Call("ini_read_string", {Str("s"), Str("k"), Str("d")});
    Call("ini_key_exists", {Str("s"), Str("k")});
    Call("ini_write_real", {Str("s"), Str("k"), Real(1)});
    Call("ini_section_delete", {Str("s")});
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Trying to read from undefined INI file",
                                                  "Trying to read from undefined INI file",
                                                  "Trying to write to undefined INI file",
                                                  "Trying to change undefined INI file"}));
    EXPECT_EQ(CallText("ini_close"), "");
}

TEST_F(IniBuiltins, ValuesAreWrittenInTheSaveAreaWhenClosed) {
    Call("ini_open", {Str("cfg/game.ini")});
    Call("ini_write_real", {Str("main"), Str("a"), Real(0.5)});
    Call("ini_write_string", {Str("main"), Str("b"), Str("12abc")});
    Call("ini_open", {Str("")});  // an empty name keeps the open file
    EXPECT_EQ(CallReal("ini_read_real", {Str("main"), Str("b"), Real(3)}), 12);
    EXPECT_EQ(CallReal("ini_read_real", {Str("main"), Str("none"), Real(3)}), 3);
    EXPECT_EQ(CallText("ini_read_string", {Str("main"), Str("none"), Real(1.5)}), "1.50");
    RValue exists = Call("ini_key_exists", {Str("main"), Str("a")});
    EXPECT_EQ(exists.real, 1.0);
    EXPECT_FALSE(std::filesystem::exists(m_save + "cfg/game.ini"));  // nothing before the close

    const std::string text = CallText("ini_close");
    EXPECT_EQ(text, "[main]\r\nb=\"12abc\"\r\na=\"0.500000\"\r\n");
    EXPECT_EQ(ReadFileText(m_save + "cfg/game.ini"), text);
    EXPECT_EQ(Ini_Current(), nullptr);

    // Opening it again reads the save-area copy; opening another file flushes the first.
    Ini_Open("cfg/game.ini");
    EXPECT_EQ(Ini_ReadReal("main", "a", 0), 0.5);
    Call("ini_key_delete", {Str("main"), Str("b")});
    Ini_Open("other.ini");
    EXPECT_EQ(ReadFileText(m_save + "cfg/game.ini"), "[main]\r\na=\"0.500000\"\r\n");
}

TEST_F(IniBuiltins, FromStringIsNeverWrittenAndGameFilesAreReadFromTheGameDirectory) {
    WriteFileText(m_game + "shipped.ini", "[s]\nk=v\n");
    Call("ini_open", {Str("shipped.ini")});
    EXPECT_EQ(CallText("ini_read_string", {Str("s"), Str("k"), Str("")}), "v");
    Call("ini_open_from_string", {Str("[x]\ny=2\n")});  // flushes the unchanged shipped file: no write
    EXPECT_FALSE(std::filesystem::exists(m_save + "shipped.ini"));
    Ini_WriteReal("x", "y", 3);
    EXPECT_EQ(CallText("ini_close"), "[x]\r\ny=\"3.000000\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_save));  // nothing written anywhere
}

}  // namespace
