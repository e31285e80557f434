// What the rest of the runtime needs from the bytecode interpreter.
//
// The interpreter is not built yet; these are its entry points, placed where its code will go.
// Until it arrives no bytecode is prepared or run, and no interpreter state exists.
#pragma once

#include <cstdint>

class CInstance;
struct CCode;
struct RValue;
struct VMBuffer;

// Interpreter work: whether bytecode is prepared for code objects (the bytecode switch). Off until
// the interpreter exists.
bool VM_BytecodeEnabled();
// Interpreter work: builds a code object's bytecode buffers and counts from the game data.
void VM_BuildCodeBuffers(CCode* code, int32_t index);
// Interpreter work: whether a buffer holds instructions; runs a code object's bytecode (true on success).
bool VM_BufferHasInstructions(const VMBuffer* buffer);
bool VM_RunCode(CInstance* self, CInstance* other, CCode* code, RValue& result);
// Interpreter work: frees a bytecode buffer.
void VM_DeleteBuffer(VMBuffer* buffer);
// Interpreter work: the name of the code the interpreter runs, or null when it runs none.
const char* VM_CurrentCodeName();
