#include "platform/os/os_process.h"

#include <cstdio>
#include <cstring>

int64_t Platform_ProcessPrivateBytes() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return -1;
    char line[256];
    int64_t bytes = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        long long kilobytes = 0;
        if (std::strncmp(line, "RssAnon:", 8) == 0 && std::sscanf(line + 8, "%lld", &kilobytes) == 1) {
            bytes = static_cast<int64_t>(kilobytes) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

bool Platform_DebuggerAttached() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return false;
    char line[256];
    long long tracer = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            if (std::sscanf(line + 10, "%lld", &tracer) != 1) tracer = 0;
            break;
        }
    }
    std::fclose(file);
    return tracer != 0;
}
