// Typed records of the game data file that the builder writes: the game header (GEN8) and the
// options (OPTN, the new layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

struct HeaderRecord {
    bool debugDisabled = false;
    std::string name;    // shown by the debug overlay
    std::string config;  // empty: written as 0, read as "Default"
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    uint8_t guid[16] = {};
    std::string projectName;  // the save-area folder name
    uint32_t windowWidth = 1280;
    uint32_t windowHeight = 720;
    uint32_t infoFlags = 0;   // kInfo* of runner/game_data_records.h
    std::string displayName;  // the window caption
    uint64_t featureMask = ~0ull;
    std::vector<uint32_t> roomOrder;
    float gameSpeed = 60.0f;
};

struct OptionConstant {
    std::string name;
    std::string value;
};

struct OptionsRecord {
    uint64_t flags = 0;         // GameOptionBit masks of runner/game_data_records.h
    uint32_t windowColour = 0;  // 0xRRGGBB as the window takes it
    std::vector<OptionConstant> constants;
};

// Names of flag bits in the source tree and in dumps.
struct FlagName {
    const char* name;
    int bit;
};
const std::vector<FlagName>& InfoFlagNames();    // header info flags (bits of the u32)
const std::vector<FlagName>& OptionFlagNames();  // option flag word (bits of the u64)
// "name name bit12" for the set bits of a flag word.
std::string FlagNames_Describe(const std::vector<FlagName>& names, uint64_t flags);

// Size of the header payload for this builder's version: fixed part, room order, five u64, speed.
uint32_t HeaderRecord_Size(const HeaderRecord& header);

// Write the GEN8 and OPTN chunks.
void WriteHeader(GameDataBuilder& builder, const HeaderRecord& header);
void WriteOptions(GameDataBuilder& builder, const OptionsRecord& options);

}  // namespace gamedata
