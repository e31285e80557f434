/*
 * Formats a script error into a fixed buffer and hands it to the installed handler, or to the
 * output console when there is none.
 */
#include "core/script_error.h"

#include <cstdarg>
#include <cstdio>

namespace {
ScriptErrorHandler g_handler = nullptr;
}

void Error_Raise(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer texts are cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_handler != nullptr) {
        g_handler(text);
        return;
    }
    OutputConsole().Output("ERROR!!! :: %s\n", text);
}

ScriptErrorHandler Error_SetHandler(ScriptErrorHandler handler) {
    ScriptErrorHandler previous = g_handler;
    g_handler = handler;
    return previous;
}
