#include "platform/os/machine_id.h"

#include <fstream>
#include <optional>

namespace {

std::optional<std::string> g_override;

std::string FirstLineTrimmed(const char* path) {
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line)) return {};
    const char* space = " \t\r\n";
    const size_t first = line.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(space) - first + 1);
}

}  // namespace

std::string Platform_MachineId() {
    if (g_override.has_value()) return *g_override;
    std::string id = FirstLineTrimmed("/etc/machine-id");
    if (id.empty()) id = FirstLineTrimmed("/var/lib/dbus/machine-id");
    return id;
}

void Platform_SetMachineIdOverride(const char* id) {
    if (id == nullptr)
        g_override.reset();
    else
        g_override = id;
}
