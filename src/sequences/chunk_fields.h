// Field readers shared by the curve and sequence chunk loaders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datafile/game_data_container.h"

// A string reference where 0 means none.
inline std::optional<std::string> ChunkField_OptionalString(DataChunkReader& r, const char* what) {
    bool present = false;
    const std::string_view text = r.String(what, true, &present);
    if (!present || !r.Ok()) return std::nullopt;
    return std::string(text);
}

// A count: negative is an empty list; one the chunk cannot hold (each element at least `minimumSize`
// bytes) fails the reader.
inline int32_t ChunkField_Count(DataChunkReader& r, uint32_t minimumSize, const char* what) {
    const uint32_t at = r.Position();
    const int32_t count = r.I32(what);
    if (!r.Ok() || count <= 0) return 0;
    return r.CheckCount(uint32_t(count), minimumSize, what, at) ? count : 0;
}
