// The records inside the remote debugger's replies: values, instances, structs, globals, locals,
// the call stack, data-structure ranges and the game-data description; and the element setters of
// the data-structure command.
#pragma once

#include <cstdint>

#include "runner/debugger_wire.h"

class CInstance;
class QPObjectBase;
struct RValue;

void Debug_WriteValue(DebugWriter& out, const RValue& value);
void Debug_WriteObjectRef(DebugWriter& out, QPObjectBase* object);
void Debug_WriteInstance(DebugWriter& out, CInstance* instance);
void Debug_WriteVariables(DebugWriter& out, QPObjectBase* object);
void Debug_WriteStruct(DebugWriter& out, QPObjectBase* object);
void Debug_WriteGlobals(DebugWriter& out, bool enabled);
void Debug_WriteLocals(DebugWriter& out, QPObjectBase* locals, bool enabled);
void Debug_WriteCallStack(DebugWriter& out, bool enabled);
void Debug_WriteDsRange(DebugWriter& out, int32_t kind, int32_t index, int32_t start);
void Debug_WriteDsCounts(DebugWriter& out);
void Debug_WriteInstanceList(DebugWriter& out, bool enabled);
void Debug_WriteGameData(DebugWriter& out);
// The bytecode address of a code entry (its bytes in memory); 0 when it has none.
uint64_t Debug_CodeAddress(int32_t codeIndex);
// True when the address is an object the collector still holds (a struct, or an array when asked).
QPObjectBase* Debug_LiveObject(uint64_t address, bool array);

bool DsList_SetDebug(int32_t index, int32_t position, const RValue& value);
bool DsMap_SetDebug(int32_t index, int32_t position, const RValue& value);
bool DsStack_SetDebug(int32_t index, int32_t position, const RValue& value);
bool DsQueue_SetDebug(int32_t index, int32_t position, const RValue& value);
bool DsPriority_SetDebug(int32_t index, int32_t position, const RValue& value);
bool DsGrid_SetDebug(int32_t index, int32_t column, int32_t row, const RValue& value);
