// The remote debugger's capture of console lines, beside the capture that tests install
// (Console_SetCapture): every line printed on a console goes to it while it is set.
#pragma once

#include "core/base/console.h"

void Console_SetDebuggerCapture(ConsoleCaptureFn capture);
