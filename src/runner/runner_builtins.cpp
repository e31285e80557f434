#include "runner/runner_builtins.h"

void Window_RegisterFunctions() {}
void OS_RegisterFunctions() {}
