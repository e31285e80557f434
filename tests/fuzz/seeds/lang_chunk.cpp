// seed_lang_chunk DIR: writes small data files holding a "LANG" chunk for fuzz_lang_chunk, made with
// the builder: two languages of three entries with a missing text, and a chunk without entries.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "seed_files.h"
#include "system_records.h"

using namespace gamedata;

namespace {

void Save(const std::string& dir, const char* name, const LanguagesRecord& languages) {
    GameDataBuilder builder;
    WriteLanguages(builder, languages);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_lang_chunk: %s\n", error.c_str());
        Seed_Failed() = true;
        return;
    }
    Seed_Save("seed_lang_chunk", dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_lang_chunk DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    LanguagesRecord languages;
    languages.entries = {"title", "start", std::nullopt};
    languages.languages = {{"English", "GB", {"Vosk", "Start", "Quit"}}, {"Deutsch", std::nullopt, {"Vosk", std::nullopt, "Ende"}}};
    Save(dir, "two.win", languages);
    languages.entries.clear();
    Save(dir, "no_entries.win", languages);
    return Seed_Failed() ? 1 : 0;
}
