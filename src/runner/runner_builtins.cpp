/*
 * Gives the OS registration call an empty body, so calling it changes nothing.
 */
#include "runner/runner_builtins.h"

void OS_RegisterFunctions() {}
