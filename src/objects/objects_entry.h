// Entry points of the objects subsystem that the runner's start-up, chunk walk and shutdown call: the
// run state (first room, end of game) and game preparation; the path and motion-grid tables with
// the PATH chunk loader (path.cpp, motion_grid.cpp); the built-in groups this subsystem registers.
// The object table and its chunk loader are object_def.h's, the timeline table timeline.h's, the
// frame loop run_frame.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "objects/path.h"
#include "objects/timeline.h"  // the timeline table, its TMLN loader and start-up preparation

// Run state: starts the game when it is not running (running flag, Run_InitGame: the first room of
// the room order), resets the loop's timing, drains the window messages and prints "Entering main
// loop." between two lines of stars on the debug output.
void Run_Start();
// After a loop that stopped: ends the current room with the game-end events and clears the current
// room; when the extension finalisers ran, resets the cursor, sound, drawing and render state and
// runs a collection.
void Run_EndGame();
// Deletes the persistent instances still carried between rooms (shutdown).
void Run_FreeInstanceLists();

// Game preparation before the scripts: in newer data the draw colour and the game speed from the
// header; lives -1, score 0, cursor_sprite -1, the draw counter 0; the window cursor from the
// show-cursor option.
void Game_Prepare();

// Frees the per-event object lists and the collision pairs (shutdown; ObjectLists_Free).
void Event_FreeLists();

// Paths (objects/path.h): the table emptied at start-up, freed at game end, the PATH chunk loader
// (false, with the error on the error console, for a malformed chunk).
void Path_InitList();
void Path_FreeAll();
bool Path_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
// The chunk as Path_Load reads it, without changing the table: the used slots in order, and the slot
// count; false with *error naming what and where on a malformed chunk.
struct PathChunkRecord {
    uint32_t slot = 0;
    std::string name;
    int32_t kind = 0;
    bool closed = false;
    int32_t precision = 0;
    std::vector<PathPoint> points;
};
bool Path_ParseChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                     std::vector<PathChunkRecord>* out, uint32_t* slotCount, std::string* error);
// Motion-planning grids (objects/motion_grid.h), destroyed at shutdown.
void MotionGrid_FreeAll();

// What the asset lookup and the resource counts need of paths and motion-planning grids (timelines:
// timeline.h): the index of the first entry with exactly that name (-1 none), existence, name
// ("<undefined>"), counts.
int32_t Path_Find(const char* name);
bool Path_Exists(int32_t index);
const char* Path_GetName(int32_t index);
int32_t Path_Count();
// The number of grids, the highest index in use (-1 none) and the table's allocated size.
int32_t MotionGrid_Counts(int32_t* maxIndex, int32_t* allocated);

// Built-in groups "Game.." (game_builtins.cpp: the whole group in its order) and "Interaction.."
// (interaction_builtins.cpp: the high-score table, the keyboard and mouse built-ins, and the dialog
// built-ins, of which the message, question and input dialogs are still on the shared not-built
// native).
void Game_RegisterFunctions();
void Interaction_RegisterFunctions();
