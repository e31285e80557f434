// Entry points of the objects subsystem that the runner's start-up, chunk walk and shutdown call and
// that are not built yet: the run state (first room, end of game), game preparation, the path and
// timeline tables and their chunk loaders, and the built-in groups this subsystem registers. The
// object table is object_def.h's, the frame loop run_frame.h's.
//
// Each routine is placed where its code will go; until it arrives the bodies are empty, except where
// stated: the run state keeps the running flag, which the runner's outer loop reads.
#pragma once

#include <cstdint>
#include <string>

#include "runner/game_data_container.h"

// Run state: "Entering main loop." on the output console, then the running flag is set (the runner's
// and the frame loop's, run_frame.h). Entering the first room of the room order, the profile dump
// set-up and the debugger wait are the objects subsystem's work still to come.
void Run_Start();
// After a loop that stopped on a quit: ends the current room with the game-end events. Empty until
// rooms and instances exist.
void Run_EndGame();
// Destroys the instances held by the run state (shutdown). Empty until instances exist.
void Run_FreeInstanceLists();

// Game preparation before the scripts: the game speed from the header, the cursor. Empty until the
// run state exists.
void Game_Prepare();
// Prepares the timelines' moment code; true on success. With no timeline table there is nothing to
// prepare: true.
bool TimeLine_Prepare();

// Object table: emptied before a data file is read; the OBJT chunk loader (false with *error naming
// the chunk and offset on malformed input); freed at shutdown (Object_FreeAll is in
// instance_services.h). Empty until object definitions exist.
void Object_Init();
bool Object_LoadChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t formatVersion,
                      std::string* error);
// Per-event object lists (shutdown). Empty until events exist.
void Event_FreeLists();

// Paths: the list emptied at start-up, the table freed, the PATH chunk loader. Empty until paths exist.
void Path_InitList();
void Path_FreeAll();
bool Path_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
// Timelines: the table emptied, the TMLN chunk loader, freed at shutdown. Empty until timelines exist.
void TimeLine_Init();
bool TimeLine_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
void TimeLine_FreeAll();
// Motion-planning grids (shutdown). Empty until grids exist.
void MotionGrid_FreeAll();

// Built-in groups "Game.." and "Interaction.." (with the keyboard, mouse and dialog built-ins).
// Empty until those built-ins exist.
void Game_RegisterFunctions();
void Interaction_RegisterFunctions();
