/*
 * Keeps a ranked score table in memory and converts it to and from the bytes of a save file. One
 * global table is shared by the functions here. HighScore_Load fills it through
 * HighScore_ReadFrom, HighScore_Add inserts into it and sets the changed flag, and HighScore_Save
 * writes the output of HighScore_Serialize only when that flag is set. Loading does not reset the
 * places first, so those the file does not supply keep what they held before.
 */
#include "files/high_score.h"

#include <array>
#include <cstring>
#include <string>

#include "core/base/memory_manager.h"
#include "files/load_save.h"

namespace {

struct HighScorePlace {
    std::string name;  // empty: no name
    int32_t score = 0;
};

// places[0] is the best score; place numbers given to the getters are one higher than the index.
struct HighScoreTable {
    std::array<HighScorePlace, kHighScorePlaces> places;
    bool changed = false;
};
HighScoreTable g_table;

constexpr uint8_t kMagic[4] = {0x48, 0x49, 0x53, 0x43};
constexpr uint8_t kPadding = 0xF0;

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Name bytes plus padding: the length rounded up to a multiple of four.
size_t PaddedLength(size_t length) {
    return (length + 3) & ~size_t(3);
}

bool ValidPlace(int32_t place) {
    return place >= 1 && place <= kHighScorePlaces;
}

}  // namespace

void HighScore_Clear() {
    for (HighScorePlace& place : g_table.places) {
        place.name = kHighScoreDefaultName;
        place.score = 0;
    }
}

// With scores 50, 30, 30, 0 and so on, adding 30 skips the first three places and lands in the
// fourth. Adding 0 to a cleared table changes nothing, since 0 is not above 0.
void HighScore_Add(const char* name, int32_t score) {
    for (size_t i = 0; i < g_table.places.size(); ++i) {
        if (g_table.places[i].score >= score) continue;
        // Runs from the last place upwards so that each entry is moved on before its slot is
        // overwritten.
        for (size_t j = g_table.places.size() - 1; j > i; --j) g_table.places[j] = std::move(g_table.places[j - 1]);
        g_table.places[i].name = name != nullptr ? name : "";
        g_table.places[i].score = score;
        g_table.changed = true;
        return;
    }
}

const char* HighScore_GetName(int32_t place) {
    return ValidPlace(place) ? g_table.places[static_cast<size_t>(place - 1)].name.c_str() : "";
}

int32_t HighScore_GetValue(int32_t place) {
    return ValidPlace(place) ? g_table.places[static_cast<size_t>(place - 1)].score : 0;
}

bool HighScore_Changed() {
    return g_table.changed;
}

std::vector<uint8_t> HighScore_Serialize() {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(out, 0);  // the total length, filled in below
    for (const HighScorePlace& place : g_table.places) {
        PutU32(out, static_cast<uint32_t>(place.name.size()));
        out.insert(out.end(), place.name.begin(), place.name.end());
        out.insert(out.end(), PaddedLength(place.name.size()) - place.name.size(), kPadding);
        PutU32(out, static_cast<uint32_t>(place.score));
    }
    // The total is known only now, so it is patched over the zero at offset 4. Ten default names
    // of 8 bytes give 8 + 10 * (4 + 8 + 4) = 168.
    const auto total = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
    return out;
}

bool HighScore_ReadFrom(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 8 || std::memcmp(data, kMagic, 4) != 0) return false;
    if (GetU32(data + 4) > size) return false;
    size_t at = 8;
    for (HighScorePlace& place : g_table.places) {
        // `at` never passes size, as every step is checked first, so the subtraction cannot wrap
        // around.
        if (size - at < 4) break;
        const uint32_t length = GetU32(data + at);
        // Checked before the length is used in sums, which keeps the entry size small whatever the
        // file says.
        if (length > kHighScoreMaxNameLength) break;
        // The padded name and the score must both lie inside the data.
        const size_t entry = 4 + PaddedLength(length) + 4;
        // A name of 5 bytes needs 4 + 8 + 4 = 16 bytes here.
        if (size - at < entry) break;
        place.name.assign(reinterpret_cast<const char*>(data + at + 4), length);
        place.score = static_cast<int32_t>(GetU32(data + at + 4 + PaddedLength(length)));
        at += entry;
    }
    // Also reached after an early break, so true does not mean that all the places were read.
    return true;
}

void HighScore_Load() {
    size_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(kHighScoreFileName, &size);
    if (data != nullptr) {
        HighScore_ReadFrom(data, size);
        MemoryManager_Deallocate(data);
    }
    g_table.changed = false;
}

void HighScore_Save() {
    if (!g_table.changed) return;
    g_table.changed = false;
    const std::vector<uint8_t> bytes = HighScore_Serialize();
    // Creates the save area's folders, writes beside the file and renames; logs a failure.
    LoadSave_WriteSaveFile(kHighScoreFileName, bytes.data(), bytes.size());
}
