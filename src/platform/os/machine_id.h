// The machine's identity as the system keeps it: the text of /etc/machine-id (else
// /var/lib/dbus/machine-id), its first line without surrounding white space. Callers never show or
// store it as it stands: they derive what they need from it (a hash).
#pragma once

#include <string>

// The identity, or an empty text when neither file can be read (or the first line is empty).
std::string Platform_MachineId();
// Tests pin the answer: a text to return in place of the files' (an empty text reads as unreadable);
// null returns to the files.
void Platform_SetMachineIdOverride(const char* id);
