// A benchmark's scratch folder: $TMPDIR/<name>.<pid>, so two programs (or two checkouts' builds of one
// program) running at once never write each other's data files; removed when the program exits.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

inline std::filesystem::path BenchTempFolder(const std::string& name) {
    static std::mutex lock;
    static std::vector<std::filesystem::path> made;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (name + "." + std::to_string(static_cast<long>(getpid())));
    std::lock_guard<std::mutex> hold(lock);
    if (made.empty()) {
        std::atexit([] {
            std::error_code ignored;
            for (const std::filesystem::path& path : made) std::filesystem::remove_all(path, ignored);
        });
    }
    made.push_back(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
