// seed_extension_chunk DIR: writes small data files holding an "EXTN" chunk for fuzz_extension_chunk
// to start from, made with the builder: the game's own leaderboard package, and packages with
// script files, many argument kinds, every option type and texts left out.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "extension_records.h"
#include "game_data_builder.h"

using namespace gamedata;

namespace {

// Builds a file from the packages alone and reports failure through its result instead of the
// shared seed flag. A builder error is printed; a file that can't be opened only leaves the stream
// failed, which the final cast turns into false.
bool Save(const std::string& dir, const char* name, const std::vector<ExtensionPackageRecord>& packages) {
    GameDataBuilder builder;
    WriteExtensions(builder, packages);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_extension_chunk: %s\n", error.c_str());
        return false;
    }
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_extension_chunk DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<ExtensionPackageRecord> game;
    std::string error;
    // QP_SOURCE_DIR has to be a string literal macro, because it is joined to "/content" at
    // compile time.
    if (!SourceTree_ReadExtensions(QP_SOURCE_DIR "/content", &game, &error)) {
        std::fprintf(stderr, "seed_extension_chunk: %s\n", error.c_str());
        return 1;
    }
    ExtensionPackageRecord mixed;
    mixed.name = "mixed";
    mixed.origin = "TamberGames";
    ExtensionFileRecord native;
    native.fileName = "libnative.so";
    native.initName = "init";
    ExtensionFunctionRecord many;
    many.name = "many";
    many.id = 3;
    // Parentheses matter here: they give 18 arguments of kind 2, where braces would give just the
    // two values 18 and 2.
    many.argKinds = std::vector<int32_t>(18, 2);
    native.functions = {many};
    ExtensionFileRecord script;
    script.fileName = "helpers.cvx";
    // Filled by position, so the values must follow the record's field order.
    script.functions = {ExtensionFunctionRecord{"in_script", "", 4, 11, 1, {1, 2}}};
    mixed.files = {native, script};
    mixed.options = {{"flag", "True", 0}, {"ratio", "0.1", 1}, {"name", "", 2}};
    // The && chain stops at the first failure, so later files are then not written. mixed.win also
    // carries a default-constructed package, while empty.win has no packages at all.
    const bool ok = Save(dir, "leaderboard.win", game) && Save(dir, "mixed.win", {mixed, ExtensionPackageRecord{}}) &&
                    Save(dir, "empty.win", {});
    return ok ? 0 : 1;
}
