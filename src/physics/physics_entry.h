// Entry points of the physics subsystem that the runner calls.
#pragma once

#include <span>

#include "core/runtime/builtin_list.h"

// Built-in group "Physics..": registers the physics built-ins in their order, starts prototype and joint ids afresh and installs the body
// variables' source.
void Physics_RegisterFunctions();
// The list it registers.
std::span<const BuiltinListEntry> Physics_BuiltinList();
// Shutdown, after the rooms went: frees every fixture prototype and what is left of the joint table.
void Physics_FreeAll();
