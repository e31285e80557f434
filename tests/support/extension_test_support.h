// Helpers of the extension and DLL tests: a program directory of their own holding copies of the
// test libraries, and capture of console lines and raised script errors.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "extension/extension_main.h"
#include "core/runtime/script_error.h"
#include "extension/support_dllm.h"

// A fresh folder under the test program's temp directory that library names resolve against while
// the object lives.
class ProgramDirectory {
public:
    explicit ProgramDirectory(const std::string& name) {
        m_path = (std::filesystem::temp_directory_path() / name).string() + "/";
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
        Current() = m_path;
        DLL_SetProgramDirectorySource([] { return Current(); });
    }
    ~ProgramDirectory() {
        DLL_SetProgramDirectorySource(nullptr);
        Current().clear();
    }
    const std::string& Path() const { return m_path; }
    // Copies a built library into the folder under a name of the test's choosing.
    void Copy(const char* library, const std::string& as) const {
        std::filesystem::copy_file(library, m_path + as, std::filesystem::copy_options::overwrite_existing);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_path + name, std::ios::binary) << bytes;
    }

private:
    static std::string& Current() {
        static std::string path;
        return path;
    }
    std::string m_path;
};

// A suite whose tests load libraries from one program directory made for the suite: the derived
// suite's SetUpTestSuite calls OpenDirectory with the libraries to copy into it.
template <typename Suite>
class LibrarySuite : public testing::Test {
protected:
    struct Copy {
        const char* library;
        const char* as;
    };
    static void OpenDirectory(const char* name, std::initializer_list<Copy> copies) {
        s_dir = new ProgramDirectory(name);
        for (const Copy& copy : copies) s_dir->Copy(copy.library, copy.as);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        DLL_SetProgramDirectorySource([] { return s_dir->Path(); });
        DLL_SetCallsStubbed(false);
    }
    static const ProgramDirectory& Directory() { return *s_dir; }

private:
    static inline ProgramDirectory* s_dir = nullptr;
};

// Every console line and every raised script error while alive (raising then returns).
class ExtensionCapture {
public:
    ExtensionCapture() {
        Lines().clear();
        Errors().clear();
        Console_SetCapture([](const char* text) { Lines().emplace_back(text); });
        m_previous = Error_SetHandler([](const char* text) { Errors().emplace_back(text); });
    }
    ~ExtensionCapture() {
        Console_SetCapture(nullptr);
        Error_SetHandler(m_previous);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    // Lines holding the text.
    static int Count(const std::string& text) {
        int count = 0;
        for (const std::string& line : Lines()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    static std::string Text() {
        std::string all;
        for (const std::string& line : Lines()) all += line;
        return all;
    }

private:
    ScriptErrorHandler m_previous = nullptr;
};
