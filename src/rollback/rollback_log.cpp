/*
 * Writes elapsed-time-stamped diagnostics to a file or to standard output, and ends the process
 * when an internal check fails. Each log call goes through Settings(), which reads the environment
 * under a lock on first use and then answers from the shared g_log. Rollback_LogReset takes the
 * same lock and clears that state.
 */
#include "rollback/rollback_log.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/base/memory_manager.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"

namespace {

struct LogSettings {
    bool read = false;
    bool on = false;
    bool toFile = false;
    FILE* file = nullptr;
    int64_t startMillis = 0;
};

std::mutex g_settingsLock;
LogSettings g_log;
RollbackWarningBoxFn g_warningBox = nullptr;

int64_t NowMillis() { return Platform_ClockSource().NowMicros() / 1000; }

// The log file, replacing an earlier one; a link in its place is refused rather than followed.
FILE* OpenLogFile() {
    char name[64];
    std::snprintf(name, sizeof(name), "log-%d.log", static_cast<int>(getpid()));
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) close(fd);
    return file;
}

const LogSettings& Settings() {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    if (!g_log.read) {
        g_log.read = true;
        g_log.on = Rollback_EnvFlag("ggpo_log");
        if (g_log.on) {
            g_log.toFile = Rollback_EnvFlag("ggpo_log_file");
            // When the file cannot be opened the pointer stays null, and Rollback_LogV falls back
            // to standard output.
            if (g_log.toFile && g_log.file == nullptr) g_log.file = OpenLogFile();
            g_log.startMillis = NowMillis();
        }
    }
    return g_log;
}

}  // namespace

bool Rollback_EnvFlag(const char* name) {
    char* value = Platform_GetEnv(name);
    if (value == nullptr) return false;
    char text[1024];
    // Copied, and cut at 1023 characters, so that the engine's buffer can be freed before the text
    // is judged.
    std::snprintf(text, sizeof(text), "%s", value);
    MemoryManager_Deallocate(value);
    // "1", "-3" and "12abc" switch on through the number; "TRUE" through the comparison; "0",
    // "yes" and an empty text stay off.
    return std::strtol(text, nullptr, 10) != 0 || strcasecmp(text, "true") == 0;
}

void Rollback_LogV(const char* format, va_list args) {
    const LogSettings& settings = Settings();
    if (!settings.on) return;
    const int64_t elapsed = NowMillis() - settings.startMillis;
    FILE* out = settings.file != nullptr ? settings.file : stdout;
    // 12345 ms after the start prints as "12.345 : ".
    std::fprintf(out, "%d.%03d : ", static_cast<int>(elapsed / 1000), static_cast<int>(elapsed % 1000));
    std::vfprintf(out, format, args);
    std::fflush(out);
}

void Rollback_Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Rollback_LogV(format, args);
    va_end(args);
}

void Rollback_SetWarningBoxHook(RollbackWarningBoxFn hook) { g_warningBox = hook; }

void Rollback_AssertFail(const char* condition, const char* file, int line) {
    char text[1024];
    std::snprintf(text, sizeof(text), "Assertion: %s @ %s:%d (pid:%d)", condition, file, line,
                  static_cast<int>(getpid()));
    Rollback_Log("%s\n\n\n\n", text);
    if (g_warningBox != nullptr) {
        g_warningBox("GGPO Assertion Failed", text);
    } else {
        ErrorConsole().Output("%s\n", text);
    }
    // _Exit does not flush stdio buffers, so every open stream is flushed here or the last lines
    // would be lost.
    std::fflush(nullptr);
    // The library's checks end the process as a clean exit.
    std::_Exit(0);
}

void Rollback_LogReset() {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    if (g_log.file != nullptr) std::fclose(g_log.file);
    g_log = LogSettings{};
}
