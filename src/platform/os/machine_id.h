// The machine's identity as a GUID-shaped text ("{8-4-4-4-12}" upper-case hexadecimal digits).
//
// It is derived by hashing the system's machine id (/etc/machine-id, else /var/lib/dbus/machine-id),
// so the raw id never leaves this layer; a machine without one answers kNoMachineGuid. Tests install
// a text of their own.
#pragma once

#include <string>

constexpr const char* kNoMachineGuid = "{00000000-0000-0000-0000-000000000000}";

// The installed text when one is, else the hashed system id (read once), else kNoMachineGuid.
std::string OS_GetMachineGuid();
// Installs the text OS_GetMachineGuid answers (null restores the system's).
void OS_SetMachineGuidForTest(const char* guid);
// The GUID text a raw machine id hashes to (exposed for tests).
std::string OS_MachineGuidFromId(const std::string& rawId);
