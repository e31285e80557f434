// The runner's calls into the parts of the script runtime that the code loader and the shutdown
// need: the built-in registries, the variable name tables, the compiled-code descriptor, the script
// table, the collector, extension packages and the debugger's breakpoint table.
//
// Each call below is the one place where the runner reaches one of these parts. The parts not built
// yet (the interpreter's fix-ups, the debugger's breakpoints) do nothing until they arrive.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/compiled_code.h"
#include "datafile/game_data_container.h"

// Fills the descriptor from the linked compiled module (CompiledCode_FillInfo: an empty module
// while none is installed).
void Runtime_FillCompiledCodeInfo(CompiledCodeDescriptor* info);
// The game's code is native compiled code in this build: code objects attach code-table entries.
void Runtime_SetCompiledMode();
// Binds the compiled code's variable, function and code-table names to their ids.
void Runtime_BindCompiledNames(const CompiledCodeDescriptor& info);

// Built-in registry: the id of a callable name (script 100000 + index, extension function
// 500000 + index, else the built-in's index); false and -1 when no table knows it.
bool Runtime_BuiltinFindId(const char* name, int32_t* id);
void Runtime_BuiltinFreeAll();
// Built-in variables: registration at start-up, freeing at shutdown.
void Runtime_BuiltinVarsInit();
void Runtime_BuiltinVarFreeAll();

// Variable tables: sizing, the slot id of a name met while loading (kind: the instance type, or -6),
// the old-format global id of a name, script names at their index, the global flag bytes.
void Runtime_VariableInitNameTables(int32_t globalCount, int32_t instanceCount, uint32_t flags);
int32_t Runtime_VariableSlotIdOnLoad(const char* name, int32_t kind);
int32_t Runtime_VariableGlobalIdForName(const char* name);
void Runtime_VariableAppendName(const char* name);
void Runtime_VariableSetOldFormat(bool oldFormat);
void Runtime_VariableGlobalInit();

// Script table: emptied before a data file is read, the SCPT loader, preparation (true on
// success), freeing at shutdown.
void Runtime_ScriptInit();
bool Runtime_ScriptLoad(const GameDataImage& image, const DataChunk& chunk, std::string* error);
bool Runtime_ScriptPrepare(const uint32_t* globalScripts, uint32_t count);
void Runtime_ScriptFree();

// Collector: generations numbered with new objects made in the loading generation; the global
// object and its container; roots released, full collection and generation reset at shutdown.
void Runtime_SetLoadGeneration(bool loading);
void Runtime_CreateGlobalObject(int32_t slots);
void Runtime_ReleaseRoots();
void Runtime_CollectAll();
void Runtime_ResetGenerations();
// The collector's free thread is stopped and joined once the last collection is done: no engine
// thread outlives the game it served (a relaunch starts it again).
void Runtime_StopCollectorThread();
void Runtime_ObjectPoolFreeAll();
// The struct and method runtime's error-report callback (start-up).
void Runtime_InstallStructErrorCallback();
// Start-up hooks of the runtime, installed once the memory manager has started: an exhausted heap
// raises a script error (on the main thread; another thread's failed request is logged and answers
// null), and the collector asks the rooms whether one is current before it marks the room roots.
// Removed again when the process ends.
void Runtime_InstallHooks();
void Runtime_RemoveHooks();

// Extensions: the EXTN packages read, then their native functions defined and each library's
// initialisation export called. False with *error (naming the chunk and offset) on a malformed chunk.
bool Runtime_ExtensionLoadPackages(const GameDataImage& image, const DataChunk& chunk, std::string* error);
// The package table freed at the end of a game.
void Runtime_ExtensionFreeAll();
// Bytecode fix-up of the CODE chunk (native compiled code needs none).
void Runtime_CodeFixup(const uint8_t* payload, uint32_t size, const uint8_t* image);
// Debugger: breakpoint table emptied, instruction counter 0.
void Runtime_ResetBreakpoints();
