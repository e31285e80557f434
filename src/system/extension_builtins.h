// The script built-ins of extension packages and DLL functions: package options by package name,
// and native functions defined, called and released at run time. They check their arguments and
// shape the results; the packages and the DLL layer belong to the script runtime
// (extension/extension_main.h, extension/support_dllm.h).
//
// The "Misc.." registration list binds them: external_define, external_call and external_free only
// while SteamFlag (the -steam switch or the header's Steam flag) is clear.
#pragma once

#include "core/runtime/rvalue.h"

class CInstance;

// extension_exists(package): real 1 when the package exists, else 0.
void F_ExtensionExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// extension_get_options(package): a struct of every option's value, or undefined.
void F_ExtensionGetOptions(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// extension_get_option_count(package): a 64-bit integer, or undefined for no such package.
void F_ExtensionGetOptionCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// extension_get_option_names(package): an array of the option names, or undefined.
void F_ExtensionGetOptionNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// extension_get_option_value(package, option): the option's value, or undefined.
void F_ExtensionGetOptionValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// external_define(dll, function, call type, result type, argument count, one type per argument):
// the real id of the defined function.
void F_ExternalDefine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// external_call(id, arguments...): the function's result; real -1 for a negative id.
void F_ExternalCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// external_free(dll): the library is released; its functions answer real 0 from now on.
void F_ExternalFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
