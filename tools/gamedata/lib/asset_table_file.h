// content/asset_table.json: the asset indices the game's code uses, by kind, each with the asset's
// name, the parts of the game that use it and what they need of it:
//   { "sprites": { "148": { "name": "spr_font_big", "parts": ["10.132"], "needs": "free text" } },
//     "objects": {...}, "rooms": {...}, "sounds": {...}, "fonts": {...}, "shaders": {...},
//     "paths": {...}, "tilesets": {...}, "scripts": {...}, "timelines": {...} }
// The build checks the tree against it, and game_assets.h (made from it) gives game/ the indices by
// name: namespace assets { namespace sprite { constexpr int32_t spr_font_big = 148; } ... }.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gamedata {

struct AssetTableKind {
    const char* key;        // "sprites"
    const char* singular;   // "sprite": the header's namespace and the messages' word
};
// The kinds in the file's and the header's order.
const std::vector<AssetTableKind>& AssetTableFile_Kinds();

// What the game's code relies on in a sprite's geometry: each part the table gives must match the
// sprite the tree holds, or the build fails naming the asset and the part.
struct AssetShape {
    std::optional<int32_t> width, height;    // "size": [w, h]
    std::optional<int32_t> xOrigin, yOrigin; // "origin": [x, y]
    std::optional<int32_t> frames;           // "frames": n
};

struct AssetTableFile {
    // kind key -> index -> asset name
    std::map<std::string, std::map<uint32_t, std::string>> entries;
    // sprite index -> the shape its entry asks for ("shape": {...}, sprites only)
    std::map<uint32_t, AssetShape> spriteShapes;
    std::string fileName;
};

// Parses the file's text; unknown kinds and keys, indices that are no numbers, names that are no C++
// identifiers and a name given twice within a kind fail with the file and key.
bool AssetTableFile_Parse(const std::string& text, const std::string& fileName, AssetTableFile* out,
                          std::string* error);
// The header's text (every namespace, empty ones included).
std::string AssetTableFile_Header(const AssetTableFile& table);

}  // namespace gamedata
