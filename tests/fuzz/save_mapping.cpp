// Fuzzes the two name mappings of the file sandbox with any name, from the game directory or another
// working directory, with the sandbox on or off and with or without allow-list entries.
//
// Checked besides "no crash": with the sandbox on, any non-empty result lies under its root (the
// game directory, the save area) or is allowed by its allow-list, and no result keeps a "." or ".."
// step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/load_save.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_save_mapping: broken invariant: %s\n", what);
    std::abort();
}

struct Roots {
    std::string game, work, outside;
};

const Roots& Setup() {
    static Roots roots = [] {
        Roots r;
        const std::string base = (std::filesystem::temp_directory_path() / "fuzz-save-mapping").string();
        r.game = base + "/game/";
        r.work = base + "/work/";
        r.outside = base + "/outside/";
        for (const std::string& dir : {r.game, r.work, r.outside}) std::filesystem::create_directories(dir);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        LoadSave_SetGameFile(r.game + "data.win");
        LoadSave_SetGameName("fuzz");
        return r;
    }();
    return roots;
}

bool Under(std::string_view path, std::string_view dir) {
    if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

bool Normalised(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (const char* step : {"/./", "/../"}) {
        if (path.find(step) != std::string::npos) return false;
    }
    return !path.ends_with("/.") && !path.ends_with("/..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Roots& roots = Setup();
    const uint8_t flags = data[0];
    std::filesystem::current_path((flags & 1) != 0 ? roots.game : roots.work);
    const bool sandbox = (flags & 2) == 0;
    LoadSave_SetSandboxEnabled(sandbox);
    FileSandbox_BundleList().entries.clear();
    FileSandbox_SaveList().entries.clear();
    if ((flags & 4) != 0) {
        FileSandbox_AddEntry(FileSandbox_SaveList(), roots.outside + "dir", kFileSandboxDirectory);
        FileSandbox_AddEntry(FileSandbox_BundleList(), roots.outside + "File.txt", kFileSandboxFile);
    }
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string bundle = LoadSave_MapBundlePath(name);
    if (!bundle.empty()) {
        Check(Normalised(bundle), "a bundle path keeps a dot step");
        Check(!sandbox || Under(bundle, Win32_GetGameFileDirectory()) ||
                  FileSandbox_IsAllowed(FileSandbox_BundleList(), bundle),
              "a bundle path outside the game directory");
    }
    const std::string save = LoadSave_MapSavePath(name);
    if (!save.empty()) {
        Check(Normalised(save), "a save path keeps a dot step");
        Check(!sandbox || LoadSave_IsInSaveArea(save) || FileSandbox_IsAllowed(FileSandbox_SaveList(), save),
              "a save path outside the save area");
    }
    char out[1024];
    if (name.find('\0') == std::string::npos && LoadSave_MapSavePath(out, sizeof out, name.c_str()) == 0) {
        Check(std::string_view(out) == save, "the buffer form differs");
    }
    return 0;
}
