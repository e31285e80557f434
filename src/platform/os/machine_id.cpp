#include "platform/os/machine_id.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

std::mutex g_lock;
std::optional<std::string> g_override;
std::optional<std::string> g_system;

// 64-bit FNV-1a over a seed text and the id; two seeds give the 128 bits of the GUID.
uint64_t Fnv1a(const std::string& seed, const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string* part : {&seed, &text}) {
        for (unsigned char c : *part) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

std::string ReadSystemId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string line;
        if (file && std::getline(file, line)) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty()) return line;
        }
    }
    return std::string();
}

}  // namespace

std::string OS_MachineGuidFromId(const std::string& rawId) {
    if (rawId.empty()) return kNoMachineGuid;
    const uint64_t high = Fnv1a("machine guid, high half:", rawId);
    const uint64_t low = Fnv1a("machine guid, low half:", rawId);
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%012llX}", unsigned(high >> 32),
                  unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::string OS_GetMachineGuid() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_override) return *g_override;
    if (!g_system) g_system = OS_MachineGuidFromId(ReadSystemId());
    return *g_system;
}

void OS_SetMachineGuidForTest(const char* guid) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (guid != nullptr) {
        g_override = std::string(guid);
    } else {
        g_override.reset();
    }
}
