// The game's options from the data file's options chunk (OPTN): the option flag word, the window
// colour, the draw colour and the constants "@@SleepMargin", "@@DrawColour", "VersionMajor" and
// "VersionMinor".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bits of the option flag word that other subsystems act on.
enum GameOptionBit : uint64_t {
    kOptionFullScreen = 1ull << 0,   // full screen at start (cleared by -inawindow)
    kOptionAudioGroups = 1ull << 2,  // the AGRP chunk is loaded; audio uses groups
    kOptionShowCursor = 1ull << 4,
    kOptionAltEnterFullScreen = 1ull << 9,
    kOptionFreezeWhenInactive = 1ull << 15,  // the frame body is skipped while the window is inactive
    kOptionAbortOnError = 1ull << 21,        // every script error is fatal
    kOptionCollisionCompat = 1ull << 27,     // point and box collision tests extend boxes by 1.0
    kOptionLeaveSandbox = 1ull << 28,        // file access may leave the save-area sandbox
    kOptionArrayCopyOnWrite = 1ull << 29,
};

struct GameOptions {
    uint64_t flags = kOptionShowCursor | kOptionAltEnterFullScreen | kOptionArrayCopyOnWrite;
    uint32_t windowColour = 0;  // RGB; the window adds an opaque alpha byte
    uint32_t drawColour = 0;    // from "@@DrawColour"
    bool drawColourSet = false;

    bool Has(uint64_t bit) const { return (flags & bit) != 0; }
};

GameOptions& GameOptions_Get();
// The options as they stand before any data file is read.
void GameOptions_ResetToStart();
// The defaults the chunk walk sets before it reads the chunks: show cursor and Alt+Enter on,
// freeze-when-inactive and abort-on-error off, audio groups and bits 27 to 29 unchanged; error
// dialogs enabled again unless -noerrors is on the command line.
void GameOptions_SetDefaults();

// The options chunk as read from its payload, before it is applied.
struct OptnChunk {
    bool newLayout = false;
    uint64_t flags = 0;     // the bits the chunk gives
    uint64_t flagMask = 0;  // which bits of flags the chunk gives; the others keep their values
    uint32_t windowColour = 0;
    // Constants whose name and value texts are both present, in chunk order.
    std::vector<std::pair<std::string_view, std::string_view>> constants;
};

enum class OptnStatus { Ok, OtherVersion, Malformed };

// Reads an options chunk payload. Texts are zero-terminated strings at 32-bit offsets into image
// (the whole data file); a constant with offset 0 for its name or value has no text and is left
// out. Malformed: the payload is too short for its layout or its constants, the constant count is
// negative, or a text offset lies outside image or has no terminating 0; error then names the
// fault and its offset. bytecodeVersion decides whether the old layout's field at 136 is read (5+).
OptnStatus OPTN_Parse(const uint8_t* payload, size_t size, std::span<const uint8_t> image,
                      int bytecodeVersion, OptnChunk& out, std::string& error);

// Reads and applies the options chunk: the flag word (full screen cleared by -inawindow), the
// window colour, the sandbox switch of the file layer, the sleep margin, the draw colour and the
// game version. Returns false, applying nothing, for a new layout of another version (ignored
// silently) and for a malformed chunk (reported on the error console).
bool OPTN_Load(const uint8_t* payload, size_t size, std::span<const uint8_t> image, int bytecodeVersion = 17);
