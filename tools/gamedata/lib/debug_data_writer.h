// Writes the debug-data file that lies beside a game data file (".qpdebug" in place of the game
// file's extension): the source text of each code entry (DBGI) and the names of the placed
// instances (INST), in the FORM container of the data file.
//
//   DBGI  u32 n, n x i32 index per code entry (-1: no source), u32 m, m x u32 offset of a source
//         text; then the texts, each zero-terminated
//   INST  u32 count, count x u32 offset of a name slot (0: none); the slots, each a u32 offset of
//         its name; then the names, each zero-terminated
// Every offset counts from the start of the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gamedata {

struct DebugDataSource {
    std::vector<std::optional<std::string>> sources;        // by code entry index
    std::vector<std::optional<std::string>> instanceNames;  // by placed instance, in room order
};

bool DebugData_Build(const DebugDataSource& source, std::vector<uint8_t>* out, std::string* error);
bool DebugData_WriteFile(const std::string& path, const DebugDataSource& source, std::string* error);

}  // namespace gamedata
