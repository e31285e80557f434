/*
 * Lets the runtime call the bytecode interpreter through a table of function pointers.
 * Interpreter_SetHooks copies the table into g_hooks, and each entry point checks its pointer
 * before the call, answering false, null, 0, -1 or nothing when it is unset. Callers must
 * therefore accept those answers as normal results.
 */
#include "core/runtime/interpreter_hooks.h"

namespace {

InterpreterHooks g_hooks;

}  // namespace

// The whole table is overwritten, so installing a default-built InterpreterHooks switches every
// entry off again.
void Interpreter_SetHooks(const InterpreterHooks& hooks) { g_hooks = hooks; }

bool VM_BytecodeEnabled() { return g_hooks.bytecodeEnabled != nullptr && g_hooks.bytecodeEnabled(); }

void VM_BuildCodeBuffers(CCode* code, int32_t index) {
    if (g_hooks.buildCodeBuffers != nullptr) g_hooks.buildCodeBuffers(code, index);
}

bool VM_BufferHasInstructions(const VMBuffer* buffer) {
    return g_hooks.bufferHasInstructions != nullptr && g_hooks.bufferHasInstructions(buffer);
}

// When the hook is unset, result is left untouched, so only a true return says that code ran.
bool VM_RunCode(CInstance* self, CInstance* other, CCode* code, RValue& result) {
    return g_hooks.runCode != nullptr && g_hooks.runCode(self, other, code, result);
}

void VM_DeleteBuffer(VMBuffer* buffer) {
    if (g_hooks.deleteBuffer != nullptr) g_hooks.deleteBuffer(buffer);
}

const char* VM_CurrentCodeName() { return g_hooks.currentCodeName != nullptr ? g_hooks.currentCodeName() : nullptr; }

QPObjectBase* VM_CurrentSelf() { return g_hooks.currentSelf != nullptr ? g_hooks.currentSelf() : nullptr; }

QPObjectBase* VM_CurrentStatics() { return g_hooks.currentStatics != nullptr ? g_hooks.currentStatics() : nullptr; }

int32_t VM_ScriptCodeFlags(const CScript* script) {
    return g_hooks.scriptCodeFlags != nullptr ? g_hooks.scriptCodeFlags(script) : 0;
}

// The fallback is -1 because 0 could be taken for a real index.
int32_t VM_ScriptCodeIndex(const CScript* script) {
    return g_hooks.scriptCodeIndex != nullptr ? g_hooks.scriptCodeIndex(script) : -1;
}

QPObjectBase* VM_NewLocals(QPObjectBase* scope) {
    return g_hooks.newLocals != nullptr ? g_hooks.newLocals(scope) : nullptr;
}

// Nothing is returned, and with the hook unset result keeps what the caller put there, so it must
// hold a valid value beforehand.
void VM_CallScript(CScript* script, QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* locals,
                   int32_t argc, RValue* args, QPObjectBase* argumentsObject) {
    if (g_hooks.callScript != nullptr) g_hooks.callScript(script, self, other, result, locals, argc, args, argumentsObject);
}

QPObjectBase** VM_CodeRecordStatics(int32_t index) {
    return g_hooks.codeRecordStatics != nullptr ? g_hooks.codeRecordStatics(index) : nullptr;
}

void Interpreter_ForgetCallTargets() {
    if (g_hooks.forgetCallTargets != nullptr) g_hooks.forgetCallTargets();
}

bool Interpreter_PushTryRecord(int32_t catchPosition, int32_t finallyPosition) {
    return g_hooks.pushTryRecord != nullptr && g_hooks.pushTryRecord(catchPosition, finallyPosition);
}

void Interpreter_PopTryRecord() {
    if (g_hooks.popTryRecord != nullptr) g_hooks.popTryRecord();
}

// With the hook unset *handlingState is not written; SearchForHandler sets its pointer to null
// first and reads it only on true.
bool Interpreter_ResumeAtHandler(void** handlingState) {
    return g_hooks.resumeAtHandler != nullptr && g_hooks.resumeAtHandler(handlingState);
}
