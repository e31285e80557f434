// Debug output of the "Misc.." group, shared with whatever else prints a script value for the user.
#pragma once

#include <string>

#include "core/runtime/rvalue.h"

// Prints a text on the main console: up to 1,024 characters as one line; a longer one in pieces of
// 1,023 characters and a last line with the rest. The text also goes to the remote debugger.
void Debug_PrintText(const std::string& text);
// A string's text, or any other value's text form, printed as Debug_PrintText does.
void Debug_PrintValue(const RValue& value);
