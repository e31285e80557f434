/*
 * Reads the machine's identity text and hashes it into a GUID-shaped string. The GUID call looks
 * for its own override first, then asks for the raw id, whose separate override is checked ahead
 * of the two files. One mutex guards both overrides. Nothing is cached, so a call that no override
 * answers reads the files again.
 */
#include "platform/os/machine_id.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

std::mutex g_lock;
std::optional<std::string> g_idOverride;
std::optional<std::string> g_guidOverride;

std::string FirstLineTrimmed(const char* path) {
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line)) return {};
    const char* space = " \t\r\n";
    const size_t first = line.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // The last search cannot fail once a first character was found. For "  ab " first is 2 and
    // last is 3, so 3 - 2 + 1 keeps two characters.
    return line.substr(first, line.find_last_not_of(space) - first + 1);
}

// 64-bit FNV-1a over a seed text and the id; two seeds give the 128 bits of the GUID.
uint64_t Fnv1a(const std::string& seed, const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // The seed goes in first, so the two halves enter the id from different hash states.
    for (const std::string* part : {&seed, &text}) {
        for (unsigned char c : *part) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

}  // namespace

std::string Platform_MachineId() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_idOverride.has_value()) return *g_idOverride;
    }
    std::string id = FirstLineTrimmed("/etc/machine-id");
    if (id.empty()) id = FirstLineTrimmed("/var/lib/dbus/machine-id");
    return id;
}

void Platform_SetMachineIdOverride(const char* id) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (id == nullptr)
        g_idOverride.reset();
    else
        g_idOverride = id;
}

std::string OS_MachineGuidFromId(const std::string& rawId) {
    if (rawId.empty()) return kNoMachineGuid;
    const uint64_t high = Fnv1a("machine guid, high half:", rawId);
    const uint64_t low = Fnv1a("machine guid, low half:", rawId);
    char text[40];
    // The groups take 32, 16 and 16 bits of high, then 16 and 48 of low; the 38 characters and
    // terminator fit in 40.
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%012llX}", unsigned(high >> 32),
                  unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::string OS_GetMachineGuid() {
    {
        // The block releases the lock before Platform_MachineId takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_guidOverride) return *g_guidOverride;
    }
    return OS_MachineGuidFromId(Platform_MachineId());
}

void OS_SetMachineGuidForTest(const char* guid) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (guid != nullptr)
        g_guidOverride = std::string(guid);
    else
        g_guidOverride.reset();
}
