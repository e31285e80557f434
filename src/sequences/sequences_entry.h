// Entry points of the sequences and animation curves subsystem that the runner calls: the ACRV and
// SEQN chunk loaders, game preparation (binding event functions), shutdown, and the asset lookups of
// types 11 (sequence) and 12 (animation curve).
#pragma once

#include <cstdint>
#include <string>

#include "datafile/game_data_container.h"

// Chunk loaders; false with the error (naming the chunk and the offset) on malformed data.
bool Sequence_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error);
bool AnimCurve_Load(const GameDataImage& image, const DataChunk& chunk, std::string* error);
// Binds the sequences' event functions; true.
bool Sequence_Prepare();
// Releases every sequence, sequence instance and curve (roots removed, tables freed).
void Sequence_FreeAll();
// The last of the shutdown: the script classes of this game's sequence objects go.
void SequenceInstance_FreeAll();

// The index of the first entry with exactly that name (-1 none), existence and name.
int32_t Sequence_FindIndexByName(const char* name);
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t AnimCurve_FindByName(const char* name);
bool AnimCurve_Exists(int32_t index);
const char* AnimCurve_GetName(int32_t index);
