/*
 * Checks how names are mapped into two roots, the game directory for shipped files and the save
 * area for written ones, and how files below them are read, replaced, listed and deleted on a real
 * disk. SandboxTest builds a fresh directory tree, points the roots at it and collects console
 * text, so a test can compare both the mapped path and the messages. The roots, the sandbox switch
 * and the allow lists outlive a test, so TearDown puts them back. SaveDirectoryTest covers how the
 * save folder is derived from the environment and the game name.
 */
#include "files/load_save.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "platform/os/job_worker_pool.h"
#include "core/base/memory_manager.h"

namespace fs = std::filesystem;

namespace {

// Text piles up here until a test clears it, so a check for an empty string covers everything
// printed since SetUp or the last clear.
std::string g_console;
void Capture(const char* text) {
    g_console += text;
}

// A game directory, a working directory elsewhere, a folder outside both, and the save area.
class SandboxTest : public testing::Test {
protected:
    void SetUp() override {
        m_oldCwd = fs::current_path();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/sandbox-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The tests compare paths as plain strings, so links in the temporary directory's own path
        // are resolved here first.
        m_base = fs::canonical(pattern).string();
        m_game = m_base + "/game/";
        m_work = m_base + "/work/";
        m_outside = m_base + "/outside/";
        fs::create_directories(m_game + "data");
        fs::create_directories(m_work);
        fs::create_directories(m_outside);
        WriteFile(m_game + "data.win", "FORM");
        LoadSave_SetGameFile(m_game + "data.win");
        LoadSave_SetGameName("sandbox-game");
        // The save directory is worked out once and then kept, so the game name has to be set
        // before this first request.
        m_save = Win32_GetSaveDirectory();
        ASSERT_FALSE(m_save.empty());
        // The directory has to exist before the next step, since canonical fails on a missing
        // path. The slash added there lets tests append names directly.
        fs::create_directories(m_save);
        m_save = fs::canonical(m_save).string() + "/";
        fs::current_path(m_work);
        g_console.clear();
        Console_SetCapture(&Capture);
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        // The working directory lies inside m_base, so the process leaves it before the tree is
        // removed. The save area is outside m_base and needs its own removal.
        fs::current_path(m_oldCwd);
        fs::remove_all(m_base);
        fs::remove_all(m_save);
        LoadSave_SetGameFile("");
        LoadSave_ResetRoots();
        LoadSave_SetSandboxEnabled(true);
        FileSandbox_BundleList().entries.clear();
        FileSandbox_SaveList().entries.clear();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed when this returns.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path m_oldCwd;
    std::string m_base, m_game, m_work, m_outside, m_save;
};

TEST_F(SandboxTest, RelativeNamesWithBackslashesLandInTheirRoots) {
    // The same results from both working directories show that relative names hang on the roots
    // and not on where the process runs.
    for (const std::string& cwd : {m_game, m_work}) {
        fs::current_path(cwd);
        EXPECT_EQ(LoadSave_MapBundlePath("data\\a.txt"), m_game + "data/a.txt") << cwd;
        EXPECT_EQ(LoadSave_MapSavePath("data\\a.txt"), m_save + "data/a.txt") << cwd;
        // Dot steps are folded before the root is put in front: ./x/../y.txt becomes y.txt,
        // although no folder x exists.
        EXPECT_EQ(LoadSave_MapSavePath("./x/../y.txt"), m_save + "y.txt") << cwd;
    }
    EXPECT_EQ(g_console, "");
}

TEST_F(SandboxTest, NamesClimbingOutAreRefused) {
    // Backslashes count as separators, so \etc\passwd is a full path here, though Linux itself
    // would take it as an ordinary file name.
    const std::string names[] = {
        "../outside/x.txt", "a/../../outside/x.txt", "..\\..\\..\\..\\..\\..\\etc\\passwd",
        "/etc/passwd",      "\\etc\\passwd",         m_outside + "x.txt",
    };
    for (const std::string& name : names) {
        // Cleared for each name, so that a message printed for an earlier one cannot satisfy the
        // search below.
        g_console.clear();
        EXPECT_EQ(LoadSave_MapSavePath(name), "") << name;
        EXPECT_NE(g_console.find("Error! not allowing file operation with filename '"), std::string::npos)
            << name;
        EXPECT_EQ(LoadSave_MapBundlePath(name), "") << name;
    }
}

TEST_F(SandboxTest, FullPathsInsideARootStay) {
    EXPECT_EQ(LoadSave_MapSavePath(m_save + "slot1.sav"), m_save + "slot1.sav");
    EXPECT_EQ(LoadSave_MapBundlePath(m_save + "slot1.sav"), "");  // not a game file
    EXPECT_EQ(LoadSave_MapBundlePath(m_game + "data.win"), m_game + "data.win");
    // The launch directory: a full path in the game directory maps into the save area.
    EXPECT_EQ(LoadSave_MapSavePath(m_game + "data\\b.txt"), m_save + "data/b.txt");
    // A sibling that merely shares the working directory's leading bytes is outside it.
    EXPECT_EQ(LoadSave_MapSavePath(m_base + "/workshop/x.txt"), "");
}

TEST_F(SandboxTest, SaveAreaInsideTheWorkingDirectoryStillMapsToItself) {
    // m_save ends in a slash, so the first parent_path only strips that and the second steps up:
    // /d/sandbox-game/ gives /d/sandbox-game, then /d. The save area is now below the working
    // directory, and the full path must not be treated as a working directory path and mapped into
    // the save area a second time.
    fs::current_path(fs::path(m_save).parent_path().parent_path());
    EXPECT_EQ(LoadSave_MapSavePath(m_save + "slot1.sav"), m_save + "slot1.sav");
}

TEST_F(SandboxTest, SandboxOffPassesOutsidePathsSilently) {
    LoadSave_SetSandboxEnabled(false);
    EXPECT_EQ(LoadSave_MapSavePath(m_outside + "x.txt"), m_outside + "x.txt");
    EXPECT_EQ(LoadSave_MapBundlePath("/etc/hostname"), "/etc/hostname");
    EXPECT_EQ(g_console, "");
}

TEST_F(SandboxTest, AllowListsWidenTheMappings) {
    // File entries match without regard to case, and the mapping returns the name as it was asked
    // for, not as it was listed.
    FileSandbox_AddEntry(FileSandbox_SaveList(), m_outside + "Picked.TXT", kFileSandboxFile);
    FileSandbox_AddEntry(FileSandbox_BundleList(), m_outside + "dir", kFileSandboxDirectory);
    EXPECT_EQ(LoadSave_MapSavePath(m_outside + "picked.txt"), m_outside + "picked.txt");
    EXPECT_EQ(g_console, "");  // outside every root: no redirect warning
    EXPECT_EQ(LoadSave_MapBundlePath(m_outside + "dir/sub/x"), m_outside + "dir/sub/x");
    EXPECT_EQ(LoadSave_MapBundlePath(m_outside + "Dir/x"), "");          // directories: exact case
    EXPECT_EQ(LoadSave_MapBundlePath(m_outside + "directory.txt"), "");  // whole steps only
    EXPECT_TRUE(FileSandbox_HasDirectory(FileSandbox_BundleList(), m_outside + "dir"));
    // The save list holds picked.txt as a file entry, and that does not count as a directory.
    EXPECT_FALSE(FileSandbox_HasDirectory(FileSandbox_SaveList(), m_outside + "picked.txt"));

    // An allowed file under the working directory is redirected into the save area, with a warning.
    FileSandbox_AddEntry(FileSandbox_SaveList(), m_work + "chosen.sav", kFileSandboxFile);
    // The relative name is found on the list as a file in the working directory, yet it still
    // lands in the save area. Comparing the whole capture also shows that the refused bundle names
    // above printed nothing.
    EXPECT_EQ(LoadSave_MapSavePath("chosen.sav"), m_save + "chosen.sav");
    EXPECT_EQ(g_console, "Warning! Save location - redirected to: '" + m_save + "chosen.sav'\n");
}

TEST_F(SandboxTest, SymbolicLinksOutOfARootAreRefused) {
    fs::create_directories(m_save + "real");
    fs::create_directory_symlink(m_outside, m_save + "escape");
    fs::create_directory_symlink(m_save + "real", m_save + "inner");
    // The target does not exist, so a check that only resolves existing files would miss it, and
    // opening the link for writing would create the file outside.
    fs::create_symlink(m_outside + "missing.txt", m_save + "dangling.txt");
    fs::create_directory_symlink(m_outside, m_game + "escape");

    EXPECT_EQ(LoadSave_MapSavePath("escape/x.txt"), "");
    EXPECT_EQ(LoadSave_MapSavePath("dangling.txt"), "");
    // A link that stays inside the root is allowed, and the result keeps the link's name instead
    // of the resolved one.
    EXPECT_EQ(LoadSave_MapSavePath("inner/x.txt"), m_save + "inner/x.txt");
    EXPECT_EQ(LoadSave_MapBundlePath("escape/x.txt"), "");
    EXPECT_FALSE(LoadSave_WriteSaveFile("escape/planted.txt", "x", 1));
    EXPECT_FALSE(fs::exists(m_outside + "planted.txt"));
    EXPECT_FALSE(LoadSave_WriteSaveFile("dangling.txt", "x", 1));
    EXPECT_FALSE(fs::exists(m_outside + "missing.txt"));
}

TEST_F(SandboxTest, BufferFormsReportMissingNamesAndSmallBuffers) {
    // Filled with old text first, so the empty string afterwards proves that a failing call clears
    // the buffer.
    char out[64] = "stale";
    EXPECT_EQ(LoadSave_MapSavePath(out, sizeof(out), nullptr), -1);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "stale");
    EXPECT_EQ(LoadSave_MapBundlePath(out, sizeof(out), ""), -1);
    EXPECT_STREQ(out, "");

    const std::string expected = m_save + "n.txt";
    // One byte more than the path, for the terminator, is the smallest size that works.
    std::string exact(expected.size() + 1, '\0');
    EXPECT_EQ(LoadSave_MapSavePath(exact.data(), exact.size(), "n.txt"), 0);
    EXPECT_STREQ(exact.c_str(), expected.c_str());
    // One byte too few gives -1 and an empty string, never a shortened path that could name
    // another file.
    std::string shortBuffer(expected.size(), 'z');
    EXPECT_EQ(LoadSave_MapSavePath(shortBuffer.data(), shortBuffer.size(), "n.txt"), -1);
    EXPECT_STREQ(shortBuffer.c_str(), "");

    // A refused name returns 0, unlike a missing name or a small buffer, so a caller has to look
    // at the text as well as the result.
    EXPECT_EQ(LoadSave_MapSavePath(out, sizeof(out), "/etc/passwd"), 0);  // refused: empty out
    EXPECT_STREQ(out, "");
}

TEST_F(SandboxTest, WriteThenReadWholeFiles) {
    const char bytes[] = {'a', 0, 'b', '\n'};
    // The folders on the way are created by the write, and both kinds of separator may be mixed in
    // one name.
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep\\dir/f.bin", bytes, sizeof(bytes)));
    EXPECT_TRUE(LoadSave_SaveFileExists("deep/dir/f.bin"));
    EXPECT_FALSE(File_Exists("deep/dir/f.bin"));  // not in the game directory
    size_t size = 99;
    uint8_t* data = LoadSave_ReadSaveFile("deep/dir/f.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, sizeof(bytes));
    EXPECT_EQ(std::memcmp(data, bytes, sizeof(bytes)), 0);
    // The buffer has a zero byte after the content that size does not count. The caller owns the
    // buffer and frees it with MemoryManager_Deallocate.
    EXPECT_EQ(data[size], 0);
    MemoryManager_Deallocate(data);

    data = LoadSave_ReadBundleFile("data.win", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "FORM");
    MemoryManager_Deallocate(data);

    // Failed reads return null and leave size alone; the 99 has to survive both calls.
    size = 99;
    EXPECT_EQ(LoadSave_ReadWholeFile(m_game.c_str(), &size), nullptr);  // a directory
    EXPECT_EQ(LoadSave_ReadBundleFile("missing.txt", &size), nullptr);
    EXPECT_EQ(size, 99u);
    EXPECT_TRUE(File_IsPlainFile((m_game + "data.win").c_str()));
    EXPECT_FALSE(File_IsPlainFile(m_game.c_str()));
    EXPECT_FALSE(File_IsPlainFile("/dev/null"));
    EXPECT_TRUE(File_DirectoryExists((m_save + "deep/dir").c_str()));
}

TEST_F(SandboxTest, AReplacedSaveFileIsWholeOrUntouched) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("keep.txt", "old content", 11));
    // Writing over the first three bytes in place would have left "new content".
    ASSERT_TRUE(LoadSave_WriteSaveFile("keep.txt", "new", 3));  // replaced whole, not overwritten in place
    std::string text;
    std::getline(std::ifstream(m_save + "keep.txt"), text);
    EXPECT_EQ(text, "new");

    // A write that comes up short (the file-size limit cuts it) fails, logs, and leaves the old file
    // and no temporary file behind.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write come up short: 8 of the 100 bytes fit.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the old value can be set again afterwards.
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(100, 'x');
    const bool written = LoadSave_WriteSaveFile("keep.txt", big.data(), big.size());
    // The limit holds for the whole process, so it is lifted before any check can fail and print.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    std::getline(std::ifstream(m_save + "keep.txt"), text);
    EXPECT_EQ(text, "new");
    EXPECT_NE(g_console.find("Unable to write file '" + m_save + "keep.txt': short write"), std::string::npos)
        << g_console;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(m_save)) entries += entry.path().filename() != "keep.txt";
    EXPECT_EQ(entries, 0);
}

TEST_F(SandboxTest, DeletingATreeRemovesLinksWithoutFollowingThem) {
    WriteFile(m_outside + "precious.txt", "keep");
    fs::create_directories(m_save + "tree/sub");
    WriteFile(m_save + "tree/sub/a.txt", "a");
    // Following this link during the deletion would remove precious.txt from the outside folder.
    fs::create_directory_symlink(m_outside, m_save + "tree/sub/out");
    fs::create_symlink(m_outside + "precious.txt", m_save + "tree/link.txt");
    EXPECT_TRUE(File_DeleteDirectoryTree((m_save + "tree").c_str()));
    EXPECT_FALSE(fs::exists(m_save + "tree"));
    EXPECT_TRUE(fs::exists(m_outside + "precious.txt"));
    // A link given as the tree itself goes as a link.
    fs::create_directory_symlink(m_outside, m_save + "alias");
    EXPECT_TRUE(File_DeleteDirectoryTree((m_save + "alias").c_str()));
    EXPECT_TRUE(fs::exists(m_outside + "precious.txt"));
    EXPECT_FALSE(File_DeleteDirectoryTree((m_save + "missing").c_str()));
}

TEST_F(SandboxTest, FindingNamesListsEachOnceSaveAreaFirst) {
    WriteFile(m_save + "b.sav", "1");
    WriteFile(m_save + "a.sav", "1");
    WriteFile(m_game + "a.sav", "1");
    WriteFile(m_game + "c.sav", "1");
    WriteFile(m_game + "c.txt", "1");
    fs::create_directories(m_game + "d.sav");
    std::vector<std::string> names;
    // a.sav exists in both places but is listed once. With no attribute bits given, the directory
    // d.sav is left out although its name matches.
    FileFind_Collect(names, m_save + "*.sav", m_game + "*.sav", 0);
    EXPECT_EQ(names, (std::vector<std::string>{"a.sav", "b.sav", "c.sav"}));
    names.clear();
    FileFind_Collect(names, "", m_game + "*.*", kFileAttributeDirectory);
    // The directory bit adds directories to the plain files ("*.*" matches names without a dot too).
    EXPECT_EQ(names, (std::vector<std::string>{"a.sav", "c.sav", "c.txt", "d.sav", "data", "data.win"}));
    // c.sav exists only in the game directory, so the lookup of a relative name reaches there too.
    EXPECT_EQ(File_GetAttributes("c.sav"), kFileAttributeArchive);
    EXPECT_EQ(File_GetAttributes("data"), kFileAttributeDirectory);
    EXPECT_EQ(File_GetAttributes("none.sav"), 0);

    // File_Rename reports success as 0, while the delete calls below report it as true.
    EXPECT_EQ(File_Rename((m_save + "b.sav").c_str(), (m_save + "e.sav").c_str()), 0);
    EXPECT_TRUE(LoadSave_DeleteSaveFile("e.sav"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("e.sav"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("c.sav"));  // only in the game directory
}

TEST_F(SandboxTest, GameFilesAreReadOnAJobWorker) {
    JobWorkerPool& pool = JobWorkerPool_Instance();
    pool.Clear();
    auto ignore = [](uint8_t*, size_t, int64_t) {};
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("data.win", ignore, 0));  // no workers
    pool.Create(1);
    pool.StartThreads();
    struct Result {
        // The completion may run on a worker thread. It raises calls only after text is written,
        // so once the loop below sees the new count, text is complete and can be read.
        std::atomic<int> calls{0};
        std::string text;
    } result;
    auto completion = [](uint8_t* data, size_t size, int64_t user) {
        auto* out = reinterpret_cast<Result*>(user);
        // A file that could not be read arrives as null data. Otherwise the completion owns the
        // buffer and has to free it.
        out->text = data != nullptr ? std::string(reinterpret_cast<char*>(data), size) : "<none>";
        MemoryManager_Deallocate(data);
        out->calls.fetch_add(1);
    };
    // The completion gets no captures, so the address of result travels as the integer user value.
    // result must stay alive until each accepted read has reported.
    const int64_t user = reinterpret_cast<int64_t>(&result);
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("data.win", completion, user));
    while (result.calls.load() == 0) std::this_thread::yield();
    EXPECT_EQ(result.text, "FORM");
    // A missing file is still accepted and reported later through the completion, while a null or
    // refused name returns false at once.
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("missing.bin", completion, user));
    while (result.calls.load() == 1) std::this_thread::yield();
    EXPECT_EQ(result.text, "<none>");
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync(nullptr, completion, user));
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("../../outside.bin", completion, user));  // refused name
    pool.Shutdown();
}

TEST_F(SandboxTest, CreateDirectoriesNeedsAFullPath) {
    EXPECT_TRUE(File_CreateDirectories((m_save + "a/b/c/").c_str()));
    EXPECT_TRUE(File_DirectoryExists((m_save + "a/b/c").c_str()));
    // A name without any separator is turned down, and so is a file name with no folder part. A
    // trailing slash, as in the first call, is fine.
    EXPECT_FALSE(File_CreateDirectories("single"));
    EXPECT_FALSE(File_CreateDirectories(""));
    EXPECT_FALSE(File_CreateParentDirectories("nofolder.txt"));
}

TEST_F(SandboxTest, GameDirectoryOfARelativeGameFile) {
    fs::current_path(m_game);
    LoadSave_SetGameFile("data.win");
    EXPECT_EQ(Win32_GetGameFileDirectory(), m_game);
    // Taken from the working directory, ..\game\data.win climbs out of game and back in, so the
    // folded result is the same directory.
    LoadSave_SetGameFile("..\\game\\data.win");
    EXPECT_EQ(Win32_GetGameFileDirectory(), m_game);
}

// Works on the kept save directory itself, so the roots are reset before and after each test;
// otherwise a path computed under another environment would be returned.
class SaveDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        const char* data = std::getenv("XDG_DATA_HOME");
        m_xdg = data != nullptr ? data : "";
        LoadSave_ResetRoots();
    }
    void TearDown() override {
        setenv("XDG_DATA_HOME", m_xdg.c_str(), 1);
        LoadSave_ResetRoots();
    }
    std::string m_xdg;
};

TEST_F(SaveDirectoryTest, FolderUnderXdgDataHomeNamedAfterTheGame) {
    // The doubled slash at the end shrinks to one in the result.
    setenv("XDG_DATA_HOME", "/srv/data//", 1);
    LoadSave_SetGameName("My Game");
    EXPECT_EQ(Win32_GetSaveDirectory(), "/srv/data/My Game/");
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    EXPECT_EQ(Win32_GetSaveDirectory(), "/srv/data/My Game/");  // computed once

    LoadSave_ResetRoots();
    setenv("XDG_DATA_HOME", "relative/dir", 1);  // ignored: not absolute
    LoadSave_SetGameName("g");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        std::string base = home;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // Without a usable XDG_DATA_HOME the folder goes below .local/share in the home directory.
        // This is checked only where HOME is a full path.
        EXPECT_EQ(Win32_GetSaveDirectory(), base + "/.local/share/g/");
    }
}

TEST_F(SaveDirectoryTest, NamelessGamesSaveInTheFixedFolder) {
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    const std::string fixed = std::string("/srv/data/") + kNamelessGameFolder + "/";
    // None of these names can be a single folder below the data directory: ".." would climb to
    // /srv, "." would be the data directory itself, and the ones with separators would nest.
    for (const char* name : {"", "..", "a/b", "a\\b", "."}) {
        LoadSave_ResetRoots();
        LoadSave_SetGameName(name);
        EXPECT_EQ(Win32_GetSaveDirectory(), fixed) << name;
        EXPECT_EQ(LoadSave_MapSavePath("x.txt"), fixed + "x.txt") << name;
    }
    // A name that arrives later gets its own folder.
    LoadSave_SetGameName("Named");
    // No reset comes before this, so the fixed folder is not held on to once a usable name is set.
    EXPECT_EQ(Win32_GetSaveDirectory(), "/srv/data/Named/");
}

}  // namespace
