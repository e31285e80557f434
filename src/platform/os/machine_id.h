// The machine's identity as the system keeps it: the text of /etc/machine-id (else
// /var/lib/dbus/machine-id), its first line without surrounding white space. Callers never show or
// store it as it stands: they derive what they need from it (a hash), as the GUID-shaped text below
// does.
#pragma once

#include <string>

// The identity, or an empty text when neither file can be read (or the first line is empty).
std::string Platform_MachineId();
// Tests pin the answer: a text to return in place of the files' (an empty text reads as unreadable);
// null returns to the files.
void Platform_SetMachineIdOverride(const char* id);

// The identity hashed into a GUID-shaped text ("{8-4-4-4-12}" upper-case hexadecimal digits), so the
// raw id never leaves this layer; a machine without one answers kNoMachineGuid.
constexpr const char* kNoMachineGuid = "{00000000-0000-0000-0000-000000000000}";
// The installed text when one is, else the hashed identity.
std::string OS_GetMachineGuid();
// Installs the text OS_GetMachineGuid answers (null restores the hashed identity).
void OS_SetMachineGuidForTest(const char* guid);
// The GUID text a raw machine id hashes to (exposed for tests).
std::string OS_MachineGuidFromId(const std::string& rawId);
