// The lists of built-in variables that BuiltinVars_Init registers, in this order: the per-instance
// variables (starting with "x", "y", "xprevious", ...), then the game-wide variables (starting with
// "argument_relative", "argument", "argument0", ...), the platform-services list and the
// multiplayer list. Each routine registers its names, getters and setters with BuiltinVar_Register.
//
// The getters and setters themselves belong to the built-in variable work, which is not built yet:
// these are its entry points, placed where its code will go, and register nothing until then.
#pragma once

void BuiltinVars_RegisterInstanceVariables();
void BuiltinVars_RegisterGlobalVariables();
void BuiltinVars_RegisterPlatformServiceVariables();
void BuiltinVars_RegisterMultiplayerVariables();
