// A readable listing of a game data file: the container, each chunk's tag, offset and size, and the
// records of the chunks the dump knows: header, options, strings, code names, objects (parents and
// events with the names of their code) and rooms (backgrounds, views, placed instances and tiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gamedata {

// Appends the listing to *out. Returns false on a malformed file, with *error naming the chunk and
// the offset of the first fault; the listing still holds everything that could be read (a bad
// record is marked and the walk goes on; a bad container stops the walk where it breaks).
bool DumpGameData(const uint8_t* data, size_t size, std::string* out, std::string* error);

}  // namespace gamedata
