// The lists of built-in variables that BuiltinVars_Init registers, in this order: the per-instance
// variables (starting with "x", "y", "xprevious", ...), then the game-wide variables (starting with
// "argument_relative", "argument", "argument0", ...), the platform-services list and the
// multiplayer list. Each routine registers its names, getters and setters with BuiltinVar_Register.
//
// The first two lists live in core/variable_builtin_instance.cpp and core/variable_builtin.cpp; the
// platform-services and multiplayer lists are entry points of their subsystems and register nothing
// until those exist.
#pragma once

void BuiltinVars_RegisterInstanceVariables();
void BuiltinVars_RegisterGlobalVariables();
void BuiltinVars_RegisterPlatformServiceVariables();
void BuiltinVars_RegisterMultiplayerVariables();
