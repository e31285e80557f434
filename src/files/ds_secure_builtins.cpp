// The secure map built-ins: argument reading over ds_secure.h.
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "files/ds_secure.h"

namespace {

// The result is 0 whether or not the file was written; a failed write shows only in the console
// line of DsSecure_SaveFile.
void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, 0);
    const int32_t map = Arg_GetInt32(args, 0);
    DsSecure_SaveFile(map, Arg_GetString(args, 1));
}

// Unlike the file version, this hands back the answer of the buffer write.
void F_DsMapSecureSaveBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t map = Arg_GetInt32(args, 0);
    RValue_FromReal(result, DsSecure_SaveBuffer(map, Arg_GetInt32(args, 1)));
}

// The script receives the new map's id, or -1 for a missing, too short or foreign file.
void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, DsSecure_LoadFile(Arg_GetString(args, 0)));
}

void F_DsMapSecureLoadBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, DsSecure_LoadBuffer(Arg_GetInt32(args, 0)));
}

}  // namespace

// Replaces entries by name, so the four names must be registered before this runs.
void DsSecure_BindFunctions() {
    Function_Replace("ds_map_secure_save", F_DsMapSecureSave);
    Function_Replace("ds_map_secure_load", F_DsMapSecureLoad);
    Function_Replace("ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer);
    Function_Replace("ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer);
}
