// Backgrounds the builder writes: the BGND chunk, each record pointing at a texture page entry and,
// for tile sets, carrying the tile grid and the frame table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "texture_records.h"

namespace gamedata {

struct BackgroundRecord {
    std::string name;
    bool flag1 = false, flag2 = false;
    bool preload = false;
    Label entry;              // a TPAG entry; an invalid label writes none
    int32_t tileVersion = 2;  // the grid below is written (and read) from version 2 on
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t tileSeparatorX = 0, tileSeparatorY = 0;
    int32_t tileColumns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameLength = 0;      // microseconds
    std::vector<uint32_t> frames;  // tileCount x framesPerTile tile indices
};

// BGND: {u32 count, offsets (0: an empty slot)}, then the records: name, two flags, preload, page
// entry, tile data version and, from version 2, the grid (tile width, height, separators, columns,
// frames per tile, tile count, an unused word), the 64-bit frame length and the frame table. A frame
// table whose size does not match its grid fails the build.
void WriteBackgrounds(GameDataBuilder& builder, const std::vector<std::optional<BackgroundRecord>>& backgrounds);

// A background given by its image: written on a page of its own (encoded as asked) with a page entry
// covering the whole image, which the record points at.
struct BackgroundSource {
    BackgroundRecord record;
    Image image;
};
// Writes TXTR, TPAG and BGND for backgrounds alone (a game with sprites packs its pages itself).
void WriteBackgroundsWithImages(GameDataBuilder& builder, const std::vector<BackgroundSource>& backgrounds,
                                TextureEncoding encoding);

}  // namespace gamedata
