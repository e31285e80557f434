// Diagnostics of the platform layers (a shader that did not compile, a window SDL could not make).
// The layers keep no log of their own: each line goes to the sink the engine installs at start-up
// (its debug console), and is dropped while none is installed.
#pragma once

using PlatformLogSink = void (*)(const char* text);

void Platform_SetLogSink(PlatformLogSink sink);

#if defined(__GNUC__)
void Platform_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
void Platform_Log(const char* format, ...);
#endif
