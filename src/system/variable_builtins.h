// The natives of the "Misc.." group that reach variables and static structs by name.
#pragma once

#include "core/runtime/rvalue.h"

class CInstance;

#define QP_VARIABLE_NATIVE(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
QP_VARIABLE_NATIVE(F_VariableGlobalExists)
QP_VARIABLE_NATIVE(F_VariableGlobalGet)
QP_VARIABLE_NATIVE(F_VariableGlobalSet)
QP_VARIABLE_NATIVE(F_VariableInstanceExists)  // also variable_struct_exists
QP_VARIABLE_NATIVE(F_VariableInstanceGet)     // also variable_struct_get
QP_VARIABLE_NATIVE(F_VariableInstanceSet)     // also variable_struct_set
QP_VARIABLE_NATIVE(F_VariableStructSetPre)
QP_VARIABLE_NATIVE(F_VariableStructSetPost)
QP_VARIABLE_NATIVE(F_VariableInstanceGetNames)    // also variable_struct_get_names
QP_VARIABLE_NATIVE(F_VariableInstanceNamesCount)  // also variable_struct_names_count
QP_VARIABLE_NATIVE(F_VariableStructRemove)
QP_VARIABLE_NATIVE(F_StaticGet)
QP_VARIABLE_NATIVE(F_StaticSet)
#undef QP_VARIABLE_NATIVE
