// Parsing of the game header (GEN8), options (OPTN) and code names (CODE) of the game data file, with every
// field and string checked against the image. These give plain values; applying them to the runner's
// state is the job of the chunk loaders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datafile/game_data_container.h"

// Info flags of the header (u32 at offset 68).
enum : uint32_t {
    kInfoFullScreen = 0x1,
    kInfoKeepAspect = 0x10,
    kInfoShowCursor = 0x20,
    kInfoSizeable = 0x40,
    kInfoSteam = 0x1000,
    kInfoRoamingSaveArea = 0x2000,
    kInfoBorderless = 0x4000,
    kInfoExtensionFlag = 0x10000,
};

// Bits of the options chunk's u64 flag word (masks) that the engine acts on; the old layout's
// options map onto the same bits. The chunk's other bits are kept in the flag word too; nothing
// acts on them.
enum GameOptionBit : uint64_t {
    kOptionFullScreen = 1ull << 0,   // full screen at start (cleared by -inawindow)
    kOptionAudioGroups = 1ull << 2,  // the AGRP chunk is loaded; audio uses groups
    kOptionShowCursor = 1ull << 4,
    kOptionAltEnterFullScreen = 1ull << 9,   // Alt+Enter switches full screen
    kOptionFreezeWhenInactive = 1ull << 15,  // the frame body is skipped while the window is inactive
    kOptionAbortOnError = 1ull << 21,        // every script error is fatal
    kOptionCollisionCompat = 1ull << 27,     // whole-pixel boxes: box tests extend boxes by 1.0
    kOptionLeaveSandbox = 1ull << 28,        // file access may leave the save-area sandbox
    kOptionArrayCopyOnWrite = 1ull << 29,
};

// Offset of the room order (its count) within the header, by bytecode version.
uint32_t GameHeader_RoomOrderOffset(uint8_t bytecodeVersion);

// The game header as read from a GEN8 (or GEN7/GENL) chunk. Texts point into the image.
struct GameDataHeader {
    uint8_t debugDisabled = 0;
    uint8_t bytecodeVersion = 0;
    std::string_view name;   // offset 4: shown by the debug overlay
    bool hasConfig = false;  // offset 8 is 0 when false ("Default")
    std::string_view config;
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    uint32_t gameId = 0;
    uint8_t guid[16] = {};
    std::string_view gameName;  // offset 40: project name, the save-area folder
    uint32_t majorVersion = 0;
    bool gameFormat2 = false;  // majorVersion >= 2
    bool hasWindow = false;    // version >= 8
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    uint32_t infoFlags = 0;
    bool hasDisplayName = false;  // version >= 10
    std::string_view displayName;
    uint64_t featureMask = ~0ull;  // version >= 12; all bits before
    std::vector<uint32_t> roomOrder;
    bool hasGameSpeed = false;  // version >= 14 with gameFormat2
    float gameSpeed = 0.0f;
};

// Reads a header chunk. False with *error naming the chunk, field and offset on malformed input.
bool GameData_ParseHeader(const GameDataImage& image, const DataChunk& chunk, GameDataHeader* header,
                          std::string* error);

// One constant of the options chunk; an offset of 0 leaves its text absent.
struct GameOptionConstant {
    bool hasName = false;
    std::string_view name;
    bool hasValue = false;
    std::string_view value;
};

struct GameDataOptions {
    enum class Layout { kOld, kNew, kUnknownNew };
    Layout layout = Layout::kOld;
    int32_t layoutVersion = 0;  // second field of the new layout
    // The bits of the option flag word the chunk gives (GameOptionBit masks; the old layout's
    // options mapped to their bits) and which bits those are: flags holds no bit outside flagMask,
    // and the bits outside flagMask keep their values when the options are applied. The new layout
    // gives every bit but 7, 19 and 26; the old layout gives the bits of its options, bit 23 only
    // from bytecode version 5 on.
    uint64_t flags = 0;
    uint64_t flagMask = 0;
    uint32_t windowColour = 0;
    std::vector<GameOptionConstant> constants;  // in chunk order, absent texts included
};

// Reads an options chunk in either layout. A new layout of a version other than 2 is not an error:
// the result has layout kUnknownNew and nothing else is read. The header's bytecode version decides
// whether the old layout's option at offset 136 is read. Malformed (false, *error naming the chunk,
// the field and its offset): a chunk shorter than its layout's header (64 bytes new, 144 old), a
// negative constant count or one the chunk has no room for, a constant text offset outside the
// image or a text without its terminating zero.
bool GameData_ParseOptions(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion,
                           GameDataOptions* options, std::string* error);

// The code chunk (CODE) of a game whose code is compiled into the executable: {u32 count, count x
// u32 entry offset}, each entry starting with the u32 offset of its name. The names point into the
// image. False with *error naming the chunk, the entry and the offset on malformed input.
bool GameData_ParseCodeNames(const GameDataImage& image, const DataChunk& chunk,
                             std::vector<std::string_view>* names, std::string* error);
