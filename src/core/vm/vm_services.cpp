#include "core/vm/vm_services.h"

bool VM_BytecodeEnabled() {
    // Interpreter work: the bytecode switch.
    return false;
}

void VM_BuildCodeBuffers(CCode*, int32_t) {
    // Interpreter work: prepare the code entry's bytecode from the game data.
}

bool VM_BufferHasInstructions(const VMBuffer*) {
    // Interpreter work: no buffer is ever made before it exists.
    return false;
}

bool VM_RunCode(CInstance*, CInstance*, CCode*, RValue&) {
    // Interpreter work: run the buffer; never reached while no buffer holds instructions.
    return true;
}

void VM_DeleteBuffer(VMBuffer*) {
    // Interpreter work: free the buffer.
}

const char* VM_CurrentCodeName() {
    // Interpreter work: the current code record's name; no interpreter state exists yet.
    return nullptr;
}
