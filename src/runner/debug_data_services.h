// Installs the runner's answers to the interpreter's debugging aids: source texts from the
// debug-data image (core/vm/source_lines.h) and string-table texts for the bytecode listing
// (core/vm/bytecode_listing.h).
#pragma once

void DebugData_InstallHooks();
