/*
 * Connects the runtime to the bytecode interpreter by filling one hook record with small adapter
 * functions and handing it to Interpreter_SetHooks. The adapters that start from a script or an
 * index look up its code record through VM_CodeRecord or VM_CodeRecordCode, and the ones about the
 * running function read VM_CurrentState. Where there is no record or no running state they answer
 * null, zero or -1, or return without doing anything, so callers need no check beforehand. The end
 * of the file defines the call switches that the inline tests of the headers read.
 */
#include "core/vm/vm_services.h"

#include "core/runtime/compiled_code.h"
#include "core/runtime/object_base.h"
#include "core/runtime/scripts.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"

namespace {

bool BytecodeEnabled() { return VM_BytecodeGame(); }

void BuildCodeBuffers(CCode* code, int32_t index) {
    VMCodeRecord* record = VM_CodeRecord(index);
    if (record == nullptr) return;
    code->name = record->name;
    // A record without bytes gives the code object its name and nothing else; its buffers and
    // counts stay as they were.
    if (record->bytes == nullptr) return;
    code->bytecode = new VMBuffer(record->bytes, record->length, record->localCount, record->argCount);
    code->bytecode->entryOffset = record->entryOffset;
    if (record->lineTable != nullptr)
        code->bytecode2 = new VMBuffer(record->lineTable, record->lineTableSize, 0, 0);
    code->argumentCount = static_cast<int16_t>(record->argCount);
    code->localCount = static_cast<int16_t>(record->localCount);
    code->bytecodeCount = record->length;
    code->isScript = 0;
}

bool BufferHasInstructions(const VMBuffer* buffer) { return buffer != nullptr && buffer->size > 0; }

// Runs the code with no locals object and no arguments; CallScript is the way in for a call that
// has them.
bool RunCode(CInstance* self, CInstance* other, CCode* code, RValue& result) {
    return VM_Execute(code, reinterpret_cast<QPObjectBase*>(self), reinterpret_cast<QPObjectBase*>(other), &result,
                      nullptr, 0, nullptr);
}

void DeleteBuffer(VMBuffer* buffer) { delete buffer; }

const char* CurrentCodeName() {
    VMExecState* state = VM_CurrentState();
    return state != nullptr ? state->identity->name : nullptr;
}

int32_t ScriptCodeFlags(const CScript* script) {
    const VMCodeRecord* record = script != nullptr ? VM_CodeRecord(script->CodeTableIndex()) : nullptr;
    return record != nullptr ? static_cast<int32_t>(record->flags) : 0;
}

int32_t ScriptCodeIndex(const CScript* script) {
    // The answer is -1 both for a null script and for an index that has no record, so 0 remains a
    // real index.
    return script != nullptr && VM_CodeRecord(script->CodeTableIndex()) != nullptr ? script->CodeTableIndex() : -1;
}

QPObjectBase* NewLocals(QPObjectBase* scope) {
    const int32_t slots = 0;
    return VM_CreateLocalsObject(slots, scope);
}

void CallScript(CScript* script, QPObjectBase* self, QPObjectBase* other, RValue& result, QPObjectBase* locals,
                   int32_t argc, RValue* args, QPObjectBase*) {
    // A missing script or code ends the call quietly, and result keeps what the caller put there.
    if (script == nullptr) return;
    CCode* code = VM_CodeRecordCode(script->CodeTableIndex());
    if (code == nullptr) return;
    VM_Execute(code, self, other, &result, locals, argc, args);
}

QPObjectBase** CodeRecordStatics(int32_t index) {
    CScript* script = Script_ByIndex(index);
    VMCodeRecord* record = script != nullptr ? VM_CodeRecord(script->CodeTableIndex()) : nullptr;
    if (record == nullptr || record->bytes == nullptr) return nullptr;
    // Called for its effect on the record before the address of the statics field is handed out;
    // the returned object itself is not needed.
    VM_CodeRecordStaticStruct(record);
    return &record->statics;
}

QPObjectBase* CurrentSelf() {
    VMExecState* state = VM_CurrentState();
    return state != nullptr ? state->self : nullptr;
}

QPObjectBase* CurrentStatics() {
    VMExecState* state = VM_CurrentState();
    if (state == nullptr || state->identity->code == nullptr) return nullptr;
    return VM_CodeRecordStaticStruct(VM_CodeRecord(state->identity->code->index));
}

}  // namespace

void VM_InstallInterpreterHooks() {
    InterpreterHooks hooks;
    hooks.bytecodeEnabled = BytecodeEnabled;
    hooks.buildCodeBuffers = BuildCodeBuffers;
    hooks.bufferHasInstructions = BufferHasInstructions;
    hooks.runCode = RunCode;
    hooks.deleteBuffer = DeleteBuffer;
    hooks.currentCodeName = CurrentCodeName;
    hooks.currentSelf = CurrentSelf;
    hooks.currentStatics = CurrentStatics;
    hooks.scriptCodeFlags = ScriptCodeFlags;
    hooks.scriptCodeIndex = ScriptCodeIndex;
    hooks.newLocals = NewLocals;
    hooks.callScript = CallScript;
    hooks.codeRecordStatics = CodeRecordStatics;
    hooks.pushTryRecord = VM_PushTryRecord;
    hooks.popTryRecord = VM_PopTryRecord;
    hooks.resumeAtHandler = VM_ResumeAtHandler;
    hooks.forgetCallTargets = VM_ForgetCallTargets;
    Interpreter_SetHooks(hooks);
}

vm_detail::CallSwitches vm_detail::g_callSwitches;

// The same flag under a second name: a change through this reference is seen by whatever tests
// VM_BadRefsIgnored.
bool& Variable_UnsetTolerance() { return VM_BadRefsIgnored(); }
