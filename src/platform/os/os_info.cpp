/*
 * Asks Linux for the kernel release, the locale and the routing tables, and turns the text answers
 * into a packed version, language and region names and a yes or no. The public calls reach the
 * system through Platform_OsQueries, which picks the installed source or the system's own on each
 * call, while the Os_ parsers work on the string they are given. The installed source is a plain
 * pointer without a lock, so it should be set while no other thread is asking.
 */
#include "platform/os/os_info.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/platform_log.h"

extern char** environ;

namespace {

constexpr size_t kLocalePartMax = 15;

// A default route in one of the kernel's routing tables: the IPv4 table names the interface first
// and then destination, gateway and flags in hexadecimal; the IPv6 table gives destination and its
// prefix length first and the flags and interface last.
bool HasDefaultRoute4() {
    // A table that cannot be opened makes the reads fail, and the answer is then false.
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        // Bit 0 of the flags marks a route that is up: "0003" parses to 3 and passes. The gateway
        // is read only to reach the flags behind it.
        const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
        if (iface != "lo" && destination == "00000000" && (bits & 1u) != 0) return true;
    }
    return false;
}

bool HasDefaultRoute6() {
    std::ifstream table("/proc/net/ipv6_route");
    std::string line;
    // Unlike the IPv4 table, this one has no heading, so the first line already counts.
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, next, metric, refs, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> next >> metric >> refs >> use >> flags >>
              iface))
            continue;
        const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
        // The zero address alone is not enough: a longer prefix can start at the same address, so
        // the prefix length must be zero too.
        if (iface != "lo" && prefix == "00" && destination == std::string(32, '0') && (bits & 1u) != 0)
            return true;
    }
    return false;
}

class SystemQueries : public OsQueries {
public:
    std::string KernelRelease() override {
        // On failure the empty text travels on to Os_VersionFromRelease, which turns it into -1.
        utsname name{};
        if (uname(&name) != 0) return {};
        return name.release;
    }
    std::string UserLocale() override {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0') return value;
        }
        return {};
    }
    bool HasNetworkRoute() override { return HasDefaultRoute4() || HasDefaultRoute6(); }
    bool OpenWithDesktop(const std::string& target) override {
        char program[] = "xdg-open";
        // The argument vector takes writable char pointers, hence the local copies of the program
        // name and the target.
        std::string argument = target;
        char* argv[] = {program, argument.data(), nullptr};
        pid_t pid = 0;
        // The error number is the return value, not errno. Zero says that the child was started,
        // not that the target was opened.
        const int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
        if (error != 0) {
            Platform_Log("OpenURL: could not start xdg-open (%s)\n", std::strerror(error));
            return false;
        }
        // The opener may wait for the browser; its exit is collected off the calling thread.
        std::thread([pid] {
            int status = 0;
            // A signal can interrupt the wait, so EINTR tries again; without a completed wait the
            // ended child would stay a zombie. The pid is captured by value because the calling
            // function returns first.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }
};

OsQueries* g_queries = nullptr;

std::string CutTo(std::string text, size_t bytes) {
    if (text.size() > bytes) text.resize(bytes);
    return text;
}

// The locale name without its codeset and modifier ("en_GB.UTF-8@euro" gives "en_GB").
std::string LocaleBase(const std::string& locale) {
    // With neither mark present the search gives npos, and substr keeps the whole name.
    return locale.substr(0, locale.find_first_of(".@"));
}

// Tested on the base, so "C.UTF-8" counts as neutral just like "C".
bool IsNeutral(const std::string& base) {
    return base.empty() || base == "C" || base == "POSIX";
}

}  // namespace

OsQueries& SystemOsQueries() {
    // Built on first use, so it is ready even for a call made during static initialization.
    static SystemQueries queries;
    return queries;
}

OsQueries* Platform_SetOsQueries(OsQueries* queries) {
    // Null when the system's source was in use; handing that null back later restores it.
    OsQueries* previous = g_queries;
    g_queries = queries;
    return previous;
}

OsQueries& Platform_OsQueries() {
    return g_queries != nullptr ? *g_queries : SystemOsQueries();
}

int32_t Os_VersionFromRelease(const std::string& release) {
    const char* p = release.data();
    const char* end = p + release.size();
    int32_t major = 0, minor = 0;
    auto first = std::from_chars(p, end, major);
    // The end test comes before the dereference: a text such as "6" stops at the end with no dot
    // to read.
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != '.') return -1;
    auto second = std::from_chars(first.ptr + 1, end, minor);
    // from_chars accepts a minus sign, hence the negative tests. The upper limits keep the packed
    // value in range: 32767 * 65536 + 65535 is exactly the largest int32_t.
    if (second.ec != std::errc() || major < 0 || minor < 0 || major > 32767 || minor > 65535) return -1;
    return major * 65536 + minor;
}

std::string Os_LocaleLanguage(const std::string& locale) {
    const std::string base = LocaleBase(locale);
    if (IsNeutral(base)) return "en";
    return CutTo(base.substr(0, base.find('_')), kLocalePartMax);
}

std::string Os_LocaleRegion(const std::string& locale) {
    const std::string base = LocaleBase(locale);
    const size_t underscore = base.find('_');
    // A name without an underscore, such as "de.UTF-8", has the language "de" and an empty region.
    if (IsNeutral(base) || underscore == std::string::npos) return {};
    return CutTo(base.substr(underscore + 1), kLocalePartMax);
}

int32_t OS_GetVersion() {
    return Os_VersionFromRelease(Platform_OsQueries().KernelRelease());
}

std::string OS_GetLanguageName() {
    return Os_LocaleLanguage(Platform_OsQueries().UserLocale());
}

std::string OS_GetRegionName() {
    return Os_LocaleRegion(Platform_OsQueries().UserLocale());
}

bool Platform_NetworkConnected() {
    return Platform_OsQueries().HasNetworkRoute();
}

int Platform_OpenUrl(const std::string& target) {
    // Checked before the source is asked, so the refusal holds for an installed source too.
    if (target.empty() || target[0] == '-') {
        Platform_Log("OpenURL: refusing to open '%s'\n", target.c_str());
        return 1;
    }
    return Platform_OsQueries().OpenWithDesktop(target) ? 0 : 1;
}
