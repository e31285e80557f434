// The file, directory and file-name built-ins: handle tables, text and binary files written back
// into the save area when closed, files shipped in the game directory, wildcard search and name
// splitting.
#include <gtest/gtest.h>

#include "files/file_handles.h"
#include "files_test_support.h"

namespace {

// Calls the built-ins by name, as a script does. TearDown resets the handle tables before the base
// fixture is torn down, so a file that a test leaves open takes no handle from the next test, and
// handles start at 1 each time.
class FileBuiltins : public FilesFixture {
protected:
    void TearDown() override {
        FileTables_Reset();
        FilesFixture::TearDown();
    }
    // The handle reads from the given text, so reading can be tested without a file on disk.
    double OpenFromString(const char* text) { return CallReal("file_text_open_from_string", {Str(text)}); }
    // A true/false result: 1 or 0, -999 for a result of another kind.
    double CallBool(const char* name, std::vector<RValue> args = {}) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_BOOL) << name;
        // EXPECT_EQ does not end the function, so a result of the wrong kind gets here too; -999
        // then fails the caller's comparison as well.
        return RValue_Kind(r) == VALUE_BOOL ? r.real : -999.0;
    }
};

TEST_F(FileBuiltins, ThirtyOneHandlesPerTableLowestFirst) {
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(OpenFromString("x"), i);
    EXPECT_EQ(OpenFromString("x"), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Cannot open another file (maximum exceeded)."});
    // 7 is freed before 3, yet the next open gets 3: the lowest free handle is taken, not the
    // first or last one freed.
    Call("file_text_close", {Real(7)});
    Call("file_text_close", {Real(3)});
    EXPECT_EQ(OpenFromString("x"), 3);

    // The binary table is apart from the text table.
    Errors().clear();
    // Thirty text files are still open at this point, so 31 binary handles are possible only if
    // they are counted apart. The same name may be open many times at once.
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(CallReal("file_bin_open", {Str("b.bin"), Real(1)}), i);
    EXPECT_EQ(CallReal("file_bin_open", {Str("b.bin"), Real(1)}), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Cannot open another file (maximum exceeded)."});
}

// The calls below raise their errors in the order of the expected list. Eight calls give seven
// errors, because closing a free text handle within 1 to 31 is silent.
TEST_F(FileBuiltins, BadHandlesRaiseTheirErrors) {
    const double reading = OpenFromString("text");
    const double writing = CallReal("file_text_open_write", {Str("w.txt")});
    Call("file_text_write_string", {Real(reading), Str("no")});
    Call("file_text_readln", {Real(writing)});
    // Handles start at 1, so 0 lies outside the table and is an error, unlike the free handle 20.
    Call("file_text_close", {Real(0)});
    Call("file_text_close", {Real(20)});  // a free slot inside the range is ignored
    // 32 is one past the last binary handle.
    Call("file_bin_close", {Real(32)});
    // Text handle 1 is open, but the binary table has nothing under that number.
    Call("file_bin_rewrite", {Real(1)});
    Call("file_bin_size", {Real(1)});
    Call("file_bin_read_byte", {Real(-1)});
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "File not opened for writing.", "File is not opened for reading.",
                            "Trying to close text file that has not been opened.", "Trying to close unopened file.",
                            "Trying to rewrite unopened file.", "File is not opened.", "File is not opened."}));
    // Opens that fail are looked for in the log and not among the errors.
    Call("file_text_open_from_string", {Real(5)});
    Call("file_text_open_read", {Str("missing.txt")});
    EXPECT_TRUE(LineLogged("ERROR!!! :: wrong type for filename"));
    EXPECT_TRUE(LineLogged("ERROR!!! :: Failed to open file: missing.txt"));
    // A name the sandbox refuses opens nothing.
    EXPECT_EQ(CallReal("file_text_open_write", {Str("../refused.txt")}), -1);
    EXPECT_TRUE(LineLogged("ERROR!!! :: Failed to open file: ../refused.txt"));
}

TEST_F(FileBuiltins, TextWritesReachTheSaveAreaOnClose) {
    // The folder does not exist yet: closing the file creates it, and writes the file even though
    // nothing was put into it.
    const double empty = CallReal("file_text_open_write", {Str("dir/empty.txt")});
    Call("file_text_close", {Real(empty)});
    EXPECT_TRUE(std::filesystem::exists(m_save + "dir/empty.txt"));
    EXPECT_EQ(ReadFileText(m_save + "dir/empty.txt"), "");

    const double f = CallReal("file_text_open_write", {Str("out.txt")});
    // A lone \n is written as \r\n, while an existing \r\n stays as it is and gets no second \r.
    Call("file_text_write_string", {Real(f), Str("a\nb\r\nc")});
    Call("file_text_writeln", {Real(f)});
    // A number is written with up to six significant digits and a space after it, so 1234567 comes
    // out as 1.23457e+06 and loses its last digits.
    Call("file_text_write_real", {Real(f), Real(0.1)});
    Call("file_text_write_real", {Real(f), Real(1234567)});
    EXPECT_FALSE(std::filesystem::exists(m_save + "out.txt"));  // nothing before the close
    Call("file_text_close", {Real(f)});
    EXPECT_EQ(ReadFileText(m_save + "out.txt"), "a\r\nb\r\nc\r\n0.1 1.23457e+06 ");

    // A text file left open is dropped unwritten at shutdown.
    const double open = CallReal("file_text_open_write", {Str("left-open.txt")});
    Call("file_text_write_string", {Real(open), Str("lost")});
    // Releasing the tables is what shutdown does. Binary files fare differently, as the end of
    // BinaryFilesByteByByte shows.
    FileTables_Release();
    EXPECT_FALSE(std::filesystem::exists(m_save + "left-open.txt"));
}

TEST_F(FileBuiltins, ReadingLinesStringsAndNumbers) {
    const double f = OpenFromString("one\r\n 2.5x\nlast");
    // Reading a string stops before the line end and does not consume it, so the end-of-line check
    // is true next and readln returns just the \r\n.
    EXPECT_EQ(CallText("file_text_read_string", {Real(f)}), "one");
    EXPECT_EQ(CallBool("file_text_eoln", {Real(f)}), 1.0);
    EXPECT_EQ(CallText("file_text_readln", {Real(f)}), "\r\n");
    // The space before the number is skipped, and the read stops at the x.
    EXPECT_EQ(CallReal("file_text_read_real", {Real(f)}), 2.5);
    // A failed read gives 0 and leaves the x in place, as the next readln shows.
    EXPECT_EQ(CallReal("file_text_read_real", {Real(f)}), 0.0);  // "x" is no number
    EXPECT_EQ(CallText("file_text_readln", {Real(f)}), "x\n");
    EXPECT_EQ(CallBool("file_text_eof", {Real(f)}), 0.0);
    // The last line has no line end, so it comes back without one. Reads after it give empty text
    // and raise nothing.
    EXPECT_EQ(CallText("file_text_readln", {Real(f)}), "last");
    EXPECT_EQ(CallText("file_text_readln", {Real(f)}), "");
    EXPECT_EQ(CallText("file_text_read_string", {Real(f)}), "");
    EXPECT_EQ(CallBool("file_text_eof", {Real(f)}), 1.0);

    // A byte-order mark is skipped in files, kept in texts.
    WriteFileText(m_game + "bom.txt", "\xEF\xBB\xBFhi");
    const double bom = CallReal("file_text_open_read", {Str("bom.txt")});
    EXPECT_EQ(CallText("file_text_read_string", {Real(bom)}), "hi");
}

TEST_F(FileBuiltins, AppendingToAShippedFileCopiesItToTheSaveArea) {
    WriteFileText(m_game + "log.txt", "shipped\r\n");
    const double f = CallReal("file_text_open_append", {Str("log.txt")});
    // The append starts from the shipped content, as the save area has no copy yet. Only the new
    // text has its \n turned into \r\n, and the close writes old and new together into the save
    // area.
    Call("file_text_write_string", {Real(f), Str("more\n")});
    Call("file_text_close", {Real(f)});
    EXPECT_EQ(ReadFileText(m_save + "log.txt"), "shipped\r\nmore\r\n");
    EXPECT_EQ(ReadFileText(m_game + "log.txt"), "shipped\r\n");

    // Opened for reading, the save-area copy comes first.
    const double r = CallReal("file_text_open_read", {Str("log.txt")});
    EXPECT_EQ(CallText("file_text_readln", {Real(r)}), "shipped\r\n");
    // The game's copy has one line only, so a second line proves that the save-area copy was
    // opened.
    EXPECT_EQ(CallText("file_text_readln", {Real(r)}), "more\r\n");
}

TEST_F(FileBuiltins, BinaryFilesByteByByte) {
    // Mode 1 opens for writing only.
    const double w = CallReal("file_bin_open", {Str("sub/data.bin"), Real(1)});
    // Only the low 8 bits are kept: 259 is 256 + 3 and is stored as 3.
    for (int b : {1, 2, 259, 4}) Call("file_bin_write_byte", {Real(w), Real(b)});
    EXPECT_EQ(CallReal("file_bin_size", {Real(w)}), 4);
    // Raises the first of the two read errors checked near the end.
    Call("file_bin_read_byte", {Real(w)});  // write-only
    Call("file_bin_close", {Real(w)});
    EXPECT_EQ(ReadFileText(m_save + "sub/data.bin"), std::string("\x01\x02\x03\x04", 4));

    // Mode 2 keeps the content past the last write; mode 0 never writes.
    const double rw = CallReal("file_bin_open", {Str("sub/data.bin"), Real(7)});
    Call("file_bin_write_byte", {Real(rw), Real(9)});
    // Reads and writes share one position. Writing 9 at 0 moves it to 1, so the read gets the
    // second byte, 2, and leaves it at 2.
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(rw)}), 2);
    EXPECT_EQ(CallReal("file_bin_position", {Real(rw)}), 2);
    Call("file_bin_close", {Real(rw)});
    EXPECT_EQ(ReadFileText(m_save + "sub/data.bin"), std::string("\x09\x02\x03\x04", 4));

    const double r = CallReal("file_bin_open", {Str("sub/data.bin"), Real(0)});
    // The write is ignored without an error, and the first byte read below is still 9.
    Call("file_bin_write_byte", {Real(r), Real(0)});
    // A seek before the start goes to position 0.
    Call("file_bin_seek", {Real(r), Real(-5)});
    EXPECT_EQ(CallReal("file_bin_read_byte", {Real(r)}), 9);
    Call("file_bin_seek", {Real(r), Real(4)});
    Call("file_bin_read_byte", {Real(r)});  // at the end
    // Rewriting turns even a file opened for reading into an empty one for writing, so the close
    // replaces all four old bytes with the single 65, an A.
    Call("file_bin_rewrite", {Real(r)});  // empty, now for writing
    EXPECT_EQ(CallReal("file_bin_size", {Real(r)}), 0);
    Call("file_bin_write_byte", {Real(r), Real(65)});
    Call("file_bin_close", {Real(r)});
    EXPECT_EQ(ReadFileText(m_save + "sub/data.bin"), "A");
    // One error comes from reading the write-only file and one from reading at the end.
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Error reading byte.", "Error reading byte."}));

    // A binary file still open for writing at shutdown is written back.
    const double kept = CallReal("file_bin_open", {Str("kept.bin"), Real(1)});
    Call("file_bin_write_byte", {Real(kept), Real(66)});
    FileTables_Release();
    EXPECT_EQ(ReadFileText(m_save + "kept.bin"), "B");
}

TEST_F(FileBuiltins, FilesAndDirectoriesStayInTheSaveArea) {
    WriteFileText(m_game + "shipped.txt", "game");
    EXPECT_EQ(CallBool("file_exists", {Str("shipped.txt")}), 1.0);
    EXPECT_EQ(CallBool("file_delete", {Str("shipped.txt")}), 0.0);  // game files are never deleted
    EXPECT_TRUE(std::filesystem::exists(m_game + "shipped.txt"));
    // Renaming a file that only the game directory has gives undefined, not false.
    RValue renamed = Call("file_rename", {Str("shipped.txt"), Str("other.txt")});
    EXPECT_EQ(RValue_Kind(renamed), VALUE_UNDEFINED);

    // A copy may read from the game directory, but its target goes into the save area, and the
    // missing folder is created. It returns 0 when it worked and -1 when it did not.
    EXPECT_EQ(CallReal("file_copy", {Str("shipped.txt"), Str("copies/a.txt")}), 0);
    EXPECT_EQ(ReadFileText(m_save + "copies/a.txt"), "game");
    EXPECT_EQ(CallBool("file_rename", {Str("copies/a.txt"), Str("copies/b.txt")}), 1.0);
    EXPECT_EQ(CallBool("file_exists", {Str("copies/b.txt")}), 1.0);
    EXPECT_EQ(CallBool("file_delete", {Str("copies/b.txt")}), 1.0);
    EXPECT_EQ(CallBool("file_exists", {Str("copies/b.txt")}), 0.0);
    EXPECT_EQ(CallReal("file_copy", {Str("none.txt"), Str("x.txt")}), -1);
    EXPECT_TRUE(LineLogged("Unable to open source file none.txt"));

    // A name leading out of the game directory is refused, never created outside.
    const std::string escape = std::filesystem::path(m_game).parent_path().parent_path().string() + "/escape-" +
                               std::filesystem::path(m_game).parent_path().filename().string();
    // With the game directory at /t/g/, the path to check is /t/escape-g and the name passed in is
    // ../escape-g. Using the game folder's own name keeps the path from meeting another folder
    // beside it.
    EXPECT_EQ(CallBool("directory_create", {Str(("../" + escape.substr(escape.rfind('/') + 1)).c_str())}), 0.0);
    EXPECT_FALSE(std::filesystem::exists(escape));
    EXPECT_TRUE(LineLogged("Error! not allowing file operation with filename"));
    // A .. is accepted as long as the resolved name stays inside: this one becomes outside/d, and
    // both levels are created.
    EXPECT_EQ(CallBool("directory_create", {Str("x/../outside/d")}), 1.0);
    EXPECT_TRUE(std::filesystem::is_directory(m_save + "outside/d"));
    EXPECT_EQ(CallBool("directory_exists", {Str("outside")}), 1.0);
    std::filesystem::create_directories(m_game + "levels");
    EXPECT_EQ(CallBool("directory_exists", {Str("levels")}), 1.0);
    // The folder goes together with the folder d inside it.
    Call("directory_destroy", {Str("outside")});
    EXPECT_FALSE(std::filesystem::exists(m_save + "outside"));
    EXPECT_EQ(CallBool("directory_exists", {Str("outside")}), 0.0);
    // The second argument is a mask of the attributes asked for. The folder has 16 but not 1, so
    // 16 comes back.
    EXPECT_EQ(CallReal("file_attributes", {Str("levels"), Real(16 + 1)}), 16);
}

// Names up to the file system's limit of 255 bytes are written whole, and the temporary file of the
// write is gone afterwards.
TEST_F(FileBuiltins, SaveNamesUpToTheLimitAreWritten) {
    // The write goes through a temporary file, whose name must fit the same limit. Adding even a
    // short suffix to a name of 255 bytes would pass it, and the save would fail.
    for (const size_t length : {200u, 243u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".txt";
        SCOPED_TRACE(length);
        const double f = CallReal("file_text_open_write", {Str(name.c_str())});
        Call("file_text_write_string", {Real(f), Str("kept")});
        Call("file_text_close", {Real(f)});
        EXPECT_EQ(ReadFileText(m_save + name), "kept");
    }
    // The folder must hold the four saved files and nothing else; a temporary file under any other
    // name would also show up in the count.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_save)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4u);
    EXPECT_FALSE(LineLogged("Unable to write file"));
}

TEST_F(FileBuiltins, FindListsANameInBothPlacesOnce) {
    WriteFileText(m_game + "a.sav", "");
    WriteFileText(m_game + "b.sav", "");
    WriteFileText(m_save + "b.sav", "");
    WriteFileText(m_save + "c.sav", "");
    WriteFileText(m_save + "c.txt", "");
    std::vector<std::string> found;
    // The first call starts the search and returns the first match; further calls continue it
    // until an empty name marks the end.
    for (std::string name = CallText("file_find_first", {Str("*.sav"), Real(0)}); !name.empty();
         name = CallText("file_find_next")) {
        found.push_back(name);
    }
    // b.sav is in both directories and is listed once, in its save-area place; c.txt does not
    // match the pattern.
    EXPECT_EQ(found, (std::vector<std::string>{"b.sav", "c.sav", "a.sav"}));  // the save area first
    EXPECT_EQ(CallText("file_find_next"), "");
    Call("file_find_close");
    // Asking on after the close is harmless and gives an empty name again.
    EXPECT_EQ(CallText("file_find_next"), "");
    EXPECT_EQ(CallText("file_find_first", {Str("*.none"), Real(0)}), "");
}

TEST_F(FileBuiltins, FileNames) {
    struct Case {
        const char* builtin;
        const char* path;
        const char* expected;
    };
    // The extension runs from the last dot, even when a separator follows it, so dir.d/file gives
    // .d/file. Both kinds of slash separate names. filename_dir drops the separators before the
    // name, and filename_path keeps a closing one.
    const Case cases[] = {
        {"filename_name", "C:\\data\\x.txt", "x.txt"},
        {"filename_name", "a/b", "b"},
        {"filename_name", "plain", "plain"},
        {"filename_ext", "dir.d/file", ".d/file"},
        {"filename_ext", "x.tar.gz", ".gz"},
        {"filename_ext", "noext", ""},
        {"filename_drive", "C:\\data\\x.txt", "C:"},
        {"filename_drive", "/data/x.txt", ""},
        {"filename_dir", "C:\\data\\x.txt", "C:\\data"},
        {"filename_dir", "a//b", "a"},
        {"filename_dir", "missing.txt", ""},
        {"filename_path", "C:\\data\\x.txt", "C:\\data\\"},
        {"filename_path", "", ""},
        {"filename_path", "missing.txt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CallText(c.builtin, {Str(c.path)}), c.expected) << c.builtin << " " << c.path;

    // A bare name is looked up: its directory in the save area, else in the game directory.
    WriteFileText(m_game + "here.txt", "");
    // m_game ends in a slash, and filename_dir returns no closing separator.
    const std::string game = m_game.substr(0, m_game.size() - 1);
    EXPECT_EQ(CallText("filename_dir", {Str("here.txt")}), game);
    // The separator added to a looked-up directory is a backslash, although the rest of the path
    // uses forward slashes.
    EXPECT_EQ(CallText("filename_path", {Str("here.txt")}), game + "\\");

    // With an extension present, all from the last dot on is replaced by the new text exactly as
    // given, so a.txt with png becomes apng. Without one, a missing dot is added, and an empty
    // extension leaves the name alone.
    const char* changes[][3] = {{"a.txt", ".png", "a.png"}, {"a", "png", "a.png"}, {"a.txt", "png", "apng"},
                                {"a", ".png", "a.png"},     {"a", "", "a"}};
    for (const auto& c : changes) {
        EXPECT_EQ(CallText("filename_change_ext", {Str(c[0]), Str(c[1])}), c[2]) << c[0] << " " << c[1];
    }
    Call("filename_dir", {Undefined()});
    EXPECT_EQ(Errors(), std::vector<std::string>{"null string passed to filename_dir"});
}

TEST_F(FileBuiltins, ParametersEnvironmentAndCsv) {
    const double count = CallReal("parameter_count");
    // -1 and the count lie just outside the two ends of the range; both give empty text and no
    // error.
    EXPECT_EQ(CallText("parameter_string", {Real(-1)}), "");
    EXPECT_EQ(CallText("parameter_string", {Real(count)}), "");
    setenv("FILES_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(CallText("environment_get_variable", {Str("FILES_TEST_VARIABLE")}), "value");
    EXPECT_EQ(CallText("environment_get_variable", {Str("FILES_TEST_UNSET")}), "");

    WriteFileText(m_game + "t.csv", "a,b\n1,2\n");
    EXPECT_GE(CallReal("load_csv", {Str("t.csv")}), 0);
    // A missing file gives -1 quietly; only the argument of the wrong type below raises an error.
    EXPECT_EQ(CallReal("load_csv", {Str("none.csv")}), -1);
    Call("load_csv", {Real(1)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"load_csv - parameter should be a filename"});
}

}  // namespace
