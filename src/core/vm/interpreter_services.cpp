#include "core/vm/interpreter_services.h"

// Interpreter work: the running state of the innermost interpreted run.
QPObjectBase* VM_CurrentSelf() {
    return nullptr;
}
QPObjectBase* VM_CurrentStatics() {
    return nullptr;
}
