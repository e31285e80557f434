// The game data file reader: finds the game's data file, reads "options.ini" and the debug-data file
// beside it, reads the data file whole, and hands every chunk to the loader of the subsystem that
// owns it (GameData_ProcessChunks). The image stays in memory for the whole run: loaders keep
// pointers into it.
//
// Nothing here trusts the file. The container walk checks every chunk header and payload against
// the image before any loader sees it, and the loaders of this file read through DataChunkReader,
// which checks every field; a malformed file ends loading with a message naming the chunk and the
// offset, on the error console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

// The data file state of the runner, one per pass of the relaunch loop.
struct GameDataState {
    uint8_t* image = nullptr;  // memory-manager block, freed by GameData_Free
    size_t size = 0;
    bool inBundle = false;  // read from the game directory, not the save area

    bool headerLoaded = false;
    GameDataHeader header;  // texts point into the image
    uint8_t bytecodeVersion = 0;
    bool newFormat = false;    // bytecode version >= 15
    bool gameFormat2 = false;  // header major version >= 2
    std::string configName;    // "Default" when the header has none
    std::string gameName;
    std::string displayName;
    bool extensionHeaderFlag = false;  // info flag 0x10000
    uint64_t featureMask = ~0ull;

    // String table (STRG) and variable chunk (VARI) as Code_Load found them.
    uint32_t stringCount = 0;
    uint32_t stringTableOffset = 0;  // absolute offset of the first string offset
    bool codeChunkSeen = false;
    uint32_t variablesOffset = 0;  // absolute offset of the VARI payload
    uint32_t variablesWords = 0;   // its size in 32-bit words

    bool hasTexturePages = false;  // TPAG
    DataChunk texturePages;
    std::vector<int> fileTextures;  // texture id of each TXTR entry, in file order

    std::vector<uint32_t> globalScripts;   // GLOB code indices, in run order
    std::vector<uint32_t> gameEndScripts;  // CVEN code indices

    // Function and variable reference ids written by FUNC_Load / VARI_Load, for the debugger.
    struct CodeLocals {
        std::string codeName;
        std::vector<std::string> localNames;
    };
    std::vector<CodeLocals> codeLocals;

    // The debug-data file (".qpdebug" beside the game file).
    uint8_t* debugImage = nullptr;
    size_t debugSize = 0;
    std::vector<int32_t> debugIndex;     // DBGI: per code entry, an index into debugOffsets
    std::vector<uint32_t> debugOffsets;  // DBGI: offsets into the debug image
    uint32_t debugSourceTable = 0;       // SCPT: offset of the per-code-entry source offsets (0: none)
    uint32_t debugSourceCount = 0;
    uint32_t debugInstanceCount = 0;  // INST: count and offset of the entries
    uint32_t debugInstanceOffset = 0;

    std::string workingDirectory;  // the game file's directory with its separator
    bool workingDirectoryRecorded = false;
    std::string messageGameFile;  // the game's file name for messages
};

GameDataState& GameData_State();

// Finds and reads the game file, "options.ini" and the debug-data file. False when no game could be
// read; the run then ends with exit code 1 (Runner_RequestExit), after "Unable to find game!!: %s"
// when a game file was named but could not be read.
bool RunnerLoadGame();

// Resets the managers and dispatches every chunk. False when the walk met a chunk of a tag it does
// not know (the walk still finishes), when the container is malformed (a message names the chunk and
// offset) and when a loader fails.
bool GameData_ProcessChunks(uint8_t* image, size_t size);

// Loaders of this reader. Each reads its chunk through a DataChunkReader; false with a message
// naming the chunk and offset on the error console when the chunk is malformed.
bool GEN8_Load(const GameDataImage& image, const DataChunk& chunk);
// Binds every function reference of the code to an id, writing the id into the image at each
// occurrence. A name without an id ends the run ("Error on load\nUnable to find function %s\n").
bool FUNC_Load(uint8_t* image, size_t size, const DataChunk& chunk);
// Binds every variable reference of the code to a slot id. Chunks below 32 bytes only size the name
// tables (false). A name without an id ends the run ("Error on load\nUnable to find variable %s\n").
bool VARI_Load(uint8_t* image, size_t size, const DataChunk& chunk);
// Creates the textures of the file's texture entries and points the texture pages at them.
bool TXTR_Load(uint8_t* image, size_t size, const DataChunk& chunk);

// The debug data of a code entry, or null.
const uint8_t* DebugInfo_GetForCode(int32_t codeIndex);

// Frees paths and timelines, the data file image and the debug-data image, and clears every
// pointer into them (shutdown).
void GameData_Free();

// The game file path up to its last '/' (else '\'), then "/options.ini"; empty when the path has
// neither separator.
std::string GameData_OptionsFileName(const std::string& gameFile);
// The game file path with everything from its last '.' replaced by ".qpdebug".
std::string GameData_DebugFileName(const std::string& gameFile);
