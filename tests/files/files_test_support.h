// What the file and buffer tests share: values, a private game directory and save area, and calling
// the registered built-ins as scripts do with their errors and console lines recorded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/buffer_table.h"
#include "files/files_entry.h"
#include "files/load_save.h"

inline RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

inline RValue Str(const char* text) {
    RValue r;
    RValue_FromText(r, text);
    return r;
}

inline RValue Undefined() {
    RValue r;
    RValue_InitUndefined(r);
    return r;
}

// Reads in binary so that CRLF pairs reach the comparison unchanged. A file that cannot be opened
// gives an empty string, the same as an empty file, so absence needs its own exists check.
inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Missing parent folders are made first, since opening a stream creates the file but no
// directories. The temporary stream closes at the end of its statement, so the text is written out
// when the function returns.
inline void WriteFileText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A game directory (the working directory) and the save area of the game "files-test", emptied
// around each test; the buffer and File groups registered once; errors and console lines recorded.
class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The built-in registry outlives each fixture object, so a static flag keeps later tests
        // in the process from registering the same functions again.
        static bool registered = false;
        if (!registered) {
            File_RegisterFunctions();
            Buffer_RegisterFunctions();
            registered = true;
        }
        m_oldCwd = std::filesystem::current_path();
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/files-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string; afterwards it holds the real directory name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_game = std::filesystem::canonical(pattern).string() + "/";
        WriteFileText(m_game + "data.win", "FORM");
        std::filesystem::current_path(m_game);
        LoadSave_SetGameFile(m_game + "data.win");
        LoadSave_SetGameName("files-test");
        m_save = Win32_GetSaveDirectory();
        // The game name is the same for each test, so files left by an earlier or aborted run
        // would be found here unless removed first.
        std::filesystem::remove_all(m_save);
        Errors().clear();
        Lines().clear();
        m_previousHandler = Error_SetHandler(&RecordError);
        Console_SetCapture(&RecordLine);
        Console_EnableDebugConsole(true);
    }
    // Recording stops before the clean-up, so nothing printed there reaches the lists. The old
    // working directory is restored before m_game, the current one until then, is removed.
    void TearDown() override {
        Console_EnableDebugConsole(false);
        Console_SetCapture(nullptr);
        Error_SetHandler(m_previousHandler);
        Buffer_FreeAll();
        std::filesystem::current_path(m_oldCwd);
        std::filesystem::remove_all(m_game);
        std::filesystem::remove_all(m_save);
        LoadSave_SetGameFile("");
        LoadSave_ResetRoots();
    }

    // Calls a registered built-in with the given arguments; the result starts undefined.
    RValue Call(const char* name, std::vector<RValue> args = {}) {
        int32_t index = -1;
        EXPECT_TRUE(Builtin_FindId(name, &index)) << name;
        BuiltinFn fn = nullptr;
        Builtin_GetInfo(index, nullptr, &fn, nullptr);
        RValue result;
        RValue_InitUndefined(result);
        const char* previous = Builtin_SetCurrentName(name);
        fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        Builtin_SetCurrentName(previous);
        // Call takes over its arguments and releases them here, so a test must not release a Str
        // it passed. The result is handed on unreleased; CallText, for one, copies the text out
        // and then releases it.
        for (RValue& arg : args) RValue_ReleaseIfCounted(arg);
        return result;
    }
    double CallReal(const char* name, std::vector<RValue> args = {}) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_REAL) << name;
        return RValue_Kind(r) == VALUE_REAL ? r.real : -999.0;
    }
    std::string CallText(const char* name, std::vector<RValue> args = {}) {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_STRING) << name;
        std::string text = RValue_TextOrEmpty(r);
        RValue_ReleaseIfCounted(r);
        return text;
    }
    bool LineLogged(const std::string& prefix) const {
        for (const std::string& line : Lines()) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    // The handler and the capture are plain function pointers that receive just the text, so the
    // recorded lists are static rather than members. SetUp empties them because they carry over
    // between tests.
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

    std::filesystem::path m_oldCwd;
    std::string m_game;  // with a trailing '/'
    std::string m_save;

private:
    static void RecordError(const char* text) { Errors().emplace_back(text); }
    static void RecordLine(const char* text) { Lines().emplace_back(text); }
    ScriptErrorHandler m_previousHandler = nullptr;
};
