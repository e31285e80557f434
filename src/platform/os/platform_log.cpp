/*
 * Formats printf-style messages and passes each one to a single process-wide sink, held in an
 * atomic so that it can be replaced while other threads log.
 */
#include "platform/os/platform_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<PlatformLogSink> g_sink{nullptr};

}  // namespace

void Platform_SetLogSink(PlatformLogSink sink) {
    g_sink.store(sink);
}

void Platform_Log(const char* format, ...) {
    PlatformLogSink sink = g_sink.load();
    if (sink == nullptr || format == nullptr) return;
    va_list args;
    va_start(args, format);
    // Formatting consumes a va_list, so the measuring pass runs on a copy and args stays fresh for
    // the pass that writes.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    sink(text.c_str());
}
