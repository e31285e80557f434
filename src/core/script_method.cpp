#include "core/script_method.h"

#include "core/object_base.h"

int Method_CallRef(QPObjectBase*, QPObjectBase*, RValue&, QPObjectBase*, int, RValue**) {
    // Constructors-and-methods work: bind self, run the compiled body or the interpreter.
    return 0;
}

int Method_InvokeWithSelfIfMethod(QPObjectBase* self, RValue& result, const RValue& value, int argc, RValue** args) {
    if (RValue_Kind(value) != VALUE_OBJECT || value.object == nullptr ||
        value.object->objectKind != OBJECT_KIND_METHOD)
        return 1;
    return Method_CallRef(self, self, result, value.object, argc, args);
}
