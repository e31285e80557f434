// What the script runtime needs from the JSON conversions of the files subsystem.
//
// The JSON conversions are not built yet. This is their entry point, placed where their code will
// go; until it arrives no script value converts.
#pragma once

#include "core/rvalue.h"

struct json_object;

// Files work: a new json-c value for a script value; null until the conversions exist.
json_object* Json_FromValue(const RValue& value);
