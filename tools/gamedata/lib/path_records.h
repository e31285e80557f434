// The PATH chunk and its source form.
//
//   <root>/paths/NAME.json   one path, named by its file:
//     { "index": 0, "kind": "straight" | "smooth" (or a number, stored as given), "closed": true,
//       "precision": 4, "points": [ [x, y], [x, y, speed], ... ] }   speed defaults to 100
//
// Chunk: {u32 count, count x u32 record offset (0 for a free index)}, then the records
// {u32 name, i32 kind, u32 closed, i32 precision, u32 point count, count x {f32 x, f32 y, f32 speed}}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"
#include "game_data_builder.h"

namespace gamedata {

struct PathPointRecord {
    float x = 0.0f, y = 0.0f, speed = 100.0f;
};

struct PathRecord {
    int32_t kind = 0;  // 0 straight, 1 smooth
    bool closed = false;
    int32_t precision = 4;
    std::vector<PathPointRecord> points;
};

// Assigns the indices first when the table has none yet.
bool WritePaths(GameDataBuilder& builder, const AssetTable<PathRecord>& paths, std::string* error);

// Parses one path file's text into the table (name is the asset's name, fileName names it in errors).
bool SourceTree_ParsePath(std::string_view text, const std::string& fileName, const std::string& name,
                          AssetTable<PathRecord>* paths, std::string* error);
// Reads paths/ when present.
bool SourceTree_ReadPaths(const std::string& root, AssetTable<PathRecord>* paths, std::string* error);
// Writes the PATH chunk when there are paths.
bool SourceTree_WritePaths(const AssetTable<PathRecord>& paths, GameDataBuilder& builder, std::string* error);

}  // namespace gamedata
