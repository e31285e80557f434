// What the engine asks the operating system about the user and the machine: the kernel's version,
// the user's locale, whether the machine has a route to a network, and handing a URL to the
// desktop's handler.
//
// The answers that depend on the machine come from a replaceable OsQueries (tests install their own
// with Platform_SetOsQueries); the parsing of those answers is plain code on top.
#pragma once

#include <cstdint>
#include <string>

class OsQueries {
public:
    virtual ~OsQueries() = default;
    // The kernel's release text ("6.1.0-18-amd64"); empty when it cannot be read.
    virtual std::string KernelRelease() = 0;
    // The user's locale for messages as the environment names it ("en_GB.UTF-8"): LC_ALL, else
    // LC_MESSAGES, else LANG, the first that is set and not empty; empty when none is.
    virtual std::string UserLocale() = 0;
    // A default route over an interface other than loopback is up (IPv4 or IPv6).
    virtual bool HasNetworkRoute() = 0;
    // Starts the desktop's opener ("xdg-open") on the target, run by argument vector (never through
    // a shell) and reaped in the background. True when the program was started.
    virtual bool OpenWithDesktop(const std::string& target) = 0;
};

// The running system's answers.
OsQueries& SystemOsQueries();
// Installs a source (null restores the system's) and returns the previous one.
OsQueries* Platform_SetOsQueries(OsQueries* queries);
OsQueries& Platform_OsQueries();

// major × 65536 + minor of a kernel release text ("6.1.0-18-amd64" gives 6 × 65536 + 1); -1 when the
// text does not start with two numbers separated by a dot.
int32_t Os_VersionFromRelease(const std::string& release);
// The language ("en") and the region ("GB") parts of a locale name ("en_GB.UTF-8@euro"), each cut
// to 15 bytes. The "C" and "POSIX" locales and an empty name have the language "en" and no region.
std::string Os_LocaleLanguage(const std::string& locale);
std::string Os_LocaleRegion(const std::string& locale);

// The same questions of the installed source.
int32_t OS_GetVersion();
std::string OS_GetLanguageName();
std::string OS_GetRegionName();
bool Platform_NetworkConnected();
// Hands the target to the desktop's opener: 0 when it was started, 1 when not (a line beginning
// "OpenURL:" goes to the platform log). A target starting with '-' is refused (it would read as an
// option of the opener).
int Platform_OpenUrl(const std::string& target);
