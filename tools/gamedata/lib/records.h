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
    uint32_t infoFlags = 0;   // kInfo* of datafile/game_data_records.h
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
    uint64_t flags = 0;         // GameOptionBit masks of datafile/game_data_records.h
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

// --- code chunks: scripts, global scripts, function and variable references ---

// One position of the scripts chunk. An empty position keeps its index and is written as offset 0.
struct ScriptRecord {
    std::string name;  // as the code table names it: "cvx_Script_" and the script's name
    uint32_t codeIndex = 0;
    bool constructor = false;  // bit 31 of the code index
    bool empty = false;
};

// One name the compiled code refers to, with where its references lie in the code (none for
// native compiled code: occurrences 0).
struct CodeReference {
    std::string name;
    uint32_t occurrences = 0;
    uint32_t firstOccurrence = 0;  // absolute offset
};

struct VariableReference {
    std::string name;
    int32_t instanceType = -1;  // -1 self, -5 global, ...
    int32_t variableId = 0;
    uint32_t occurrences = 0;
    uint32_t firstOccurrence = 0;
};

// SCPT: {u32 count, count x u32 record offset (0 for an empty position)}, then the records
// {u32 name, u32 code index with the constructor mark in bit 31}.
void WriteScripts(GameDataBuilder& builder, const std::vector<ScriptRecord>& scripts);
// CODE: {u32 count, count x u32 entry offset}, then the entries {u32 name, u32 bytecode length}, one
// per entry of the game's code table in table order. The game's code is compiled into the game, so
// no entry carries bytecode (length 0); the names let the runner check, before anything runs, that
// the indices the data file uses name the same functions in the game. (A bytecode game's CODE is
// written by WriteBytecodeGame of bytecode_assembler.h.)
void WriteCodeNames(GameDataBuilder& builder, const std::vector<std::string>& names);
// GLOB: {u32 count, count x u32 code index}, in run order.
void WriteGlobalScripts(GameDataBuilder& builder, const std::vector<uint32_t>& codeIndices);
// CVEN: the game-end scripts, {u32 count, count x u32 code index}, in run order.
void WriteGameEndScripts(GameDataBuilder& builder, const std::vector<uint32_t>& codeIndices);
// FUNC (new format): {u32 count, count x {u32 name, u32 occurrences, u32 first occurrence}}, then
// an empty code-locals table {u32 0}.
// With firstLabels, entry i's first occurrence is the place of label i instead of its offset.
void WriteFunctionReferences(GameDataBuilder& builder, const std::vector<CodeReference>& functions,
                             const std::vector<Label>* firstLabels = nullptr);
// VARI (new format): {u32 global count, u32 instance count, u32 flags}, then 20-byte entries
// {u32 name, i32 instance type, i32 variable id, u32 occurrences, u32 first occurrence}, padded with
// a zero entry to the 32 bytes below which the runner reads no entries.
void WriteVariableReferences(GameDataBuilder& builder, uint32_t globalCount, uint32_t instanceCount,
                             const std::vector<VariableReference>& variables,
                             const std::vector<Label>* firstLabels = nullptr);

}  // namespace gamedata
