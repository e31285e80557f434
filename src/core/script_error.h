// The script error call.
//
// Error_Raise reports a script error and normally does not return; it returns only in quiet mode,
// after which the caller goes on with its stated default. The full error path (long message, stack
// trace, the error dialog and the game's own handler) belongs to the script error work and is not
// built yet: until then the text goes to an installable handler, or else to the output console,
// and the call returns as in quiet mode.
#pragma once

#include "core/console.h"

using ScriptErrorHandler = void (*)(const char* text);

void Error_Raise(const char* format, ...) QP_PRINTF_FORMAT(1, 2);

// Installs the receiver of raised texts (tests use it to see what was raised); returns the previous one.
ScriptErrorHandler Error_SetHandler(ScriptErrorHandler handler);
