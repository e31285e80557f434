#include "core/builtin_variables.h"

// Built-in variable work: each list registers its variables through BuiltinVar_Register.
void BuiltinVars_RegisterInstanceVariables() {}
void BuiltinVars_RegisterGlobalVariables() {}
void BuiltinVars_RegisterPlatformServiceVariables() {}
void BuiltinVars_RegisterMultiplayerVariables() {}
