// The game's options from the data file's options chunk (OPTN): the option flag word, the window
// colour, the draw colour and the constants "@@SleepMargin", "@@DrawColour", "VersionMajor" and
// "VersionMinor".
#pragma once

#include <cstdint>

#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"  // GameOptionBit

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

// Reads the options chunk (GameData_ParseOptions) and applies it: the flag bits the chunk gives
// (full screen cleared by -inawindow), the window colour, the sandbox switch of the file layer, the
// sleep margin, the draw colour and the game version. bytecodeVersion is the header's. Returns
// false, applying nothing, for a new layout of another version (ignored silently) and for a
// malformed chunk (reported on the error console, naming the fault and its offset).
bool OPTN_Load(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion);
