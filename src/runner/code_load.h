// Code loading: the first pass over the data file image (header, strings, code and variable
// chunks, extensions), the registration of every built-in function in a fixed order of categories
// (met with the header), the binding of the compiled code's names to ids after the chunk walk, and
// the game's preparation before its first room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/runtime_calls.h"

// The first pass. False, with a message on the error console (or the size error raised), when the
// image is not a well-formed container, its header chunk is malformed or a variable name cannot be
// bound; the run then does not load the game.
bool Code_Load(uint8_t* image, size_t size);

// The built-in categories in registration order: each prints its label on the debug console, then
// runs its registration functions. Then "Fini\n".
void InitCVXFunctions();
constexpr int kBuiltinCategoryCount = 21;
// The label of category i (0 .. 20), e.g. "HighScore..".
const char* InitCVXFunctions_Label(int index);

// Preparation before the first room, each step logged on the output console; false (after the
// step's message box) when a step fails.
bool PrepareGame();

// The compiled-code descriptor, filled once per pass by the game data reader.
void CodeLoad_FillCompiledCode();
// Tests install a compiled module of their own with CompiledCode_SetModule.
const CompiledCodeDescriptor& CodeLoad_Info();
// Chunk walk step: the compiled code's variable names entered in the variable tables.
void CodeLoad_RegisterVariableNames();
// After the chunk walk: variable, function and code-table names bound to their ids
// (CompiledCode_Bind).
void CodeLoad_BindNames();

// The loaded game's code entries, as the debugger and the profiler name them: the bytecode records
// in a game whose code is bytecode, else the compiled code table. A name is null past the end.
int32_t CodeLoad_EntryCount();
const char* CodeLoad_EntryName(int32_t index);
