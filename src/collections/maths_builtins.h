// The Math group of built-ins ("Math.." in the registration sequence): the language built-ins first,
// then the 176 names of the maths, random, array, string, type, method and weak-reference built-ins in
// their fixed order. A built-in's index is its registration position, which compiled code calls by
// and method_get_index reports, so the list below is written once and only its natives change.
#pragma once

#include "core/runtime/rvalue.h"

class CInstance;

// The number of names the group adds after the language built-ins.
constexpr int MATH_GROUP_NAME_COUNT = 176;

// Registers the group (also declared in collections_entry.h for the runner).
void Math_RegisterFunctions();

// The name of entry i of the group's list (0 .. MATH_GROUP_NAME_COUNT - 1), for tests and tools.
const char* Math_GroupName(int i);
