// The data file the content benchmarks run: built once per program from content/ (or $QP_CONTENT)
// with the gamedata-build beside the benchmark, into a private temporary folder. Empty when the
// build failed (run the benchmark from the clone's root).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_temp.h"

inline const std::string& ContentDataFile(const char* folder) {
    static std::string path;
    if (!path.empty()) return path;
    const std::filesystem::path dir = BenchTempFolder(folder);
    std::filesystem::create_directories(dir);
    const std::filesystem::path tool = std::filesystem::canonical("/proc/self/exe").parent_path() / "gamedata-build";
    const std::string content = std::getenv("QP_CONTENT") ? std::getenv("QP_CONTENT") : "content";
    path = (dir / "data.win").string();
    const int status = std::system((tool.string() + " " + content + " " + path).c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) path.clear();
    return path;
}
