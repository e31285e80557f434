// Backgrounds: image assets of the game data, each one picture on a texture page, optionally cut into
// a grid of tiles with an animation table (the tile sets of tilemaps, and the images of a room's
// legacy backgrounds and tiles). The table is read from the data file once and referred to by index;
// its entry points are declared in rooms_entry.h. Main thread only.
#pragma once

#include <cstdint>

class CBitmap32;
class DataImageReader;
struct TexturePageEntry;

// What a background draws from: its page entry when it has one, else its own texture.
struct BackgroundTexture {
    TexturePageEntry* entry = nullptr;
    int32_t index = -1;
};

class CBackgroundImage {
public:
    CBackgroundImage() = default;
    ~CBackgroundImage();
    CBackgroundImage(const CBackgroundImage&) = delete;
    CBackgroundImage& operator=(const CBackgroundImage&) = delete;

    // Fills the background from its record at `record` (an absolute offset the caller has checked
    // lies inside the chunk, with the chunk's end at `chunkEnd`). The tile grid is read only with the
    // layer system and a tile data version of 2 or more. False (the reader holds the message) when a
    // field points outside the file or the frame table runs past the chunk.
    bool LoadFromChunk(DataImageReader& in, uint64_t record, uint64_t chunkEnd, bool layerSystem);
    // Frees the bitmap, an owned page entry and the texture; the size, flags and grid become 0.
    void Clear();
    // A texture made from the bitmap (-1 without one), preloaded when asked.
    void InitTexture();
    // An owned page entry over the whole bitmap, unless the background has a data entry.
    void MakePageEntry();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    BackgroundTexture GetTexture() const { return BackgroundTexture{entry, texture}; }
    // Draws a part of the image (angle in degrees) through the page entry or the texture.
    void DrawPart(float left, float top, float partWidth, float partHeight, float x, float y, float xscale,
                  float yscale, float angle, int32_t colour1, int32_t colour2, int32_t colour3, int32_t colour4,
                  float alpha) const;

    // The frame table's entries: tile count x frames per tile. The entry at (tile x frames per tile +
    // frame) is the tile drawn for that frame of that tile; false for a slot outside the table.
    int64_t FrameTableCount() const { return frameTable != nullptr ? int64_t(tileCount) * framesPerTile : 0; }
    bool FrameAt(int64_t slot, uint32_t* tile) const;

    int32_t width = 0, height = 0;
    bool flag1 = false, flag2 = false;
    bool preload = false;
    int32_t texture = -1;
    CBitmap32* bitmap = nullptr;      // owned; none for backgrounds of the data file
    TexturePageEntry* entry = nullptr;  // in the data file unless entryOwned
    bool entryOwned = false;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t tileSeparatorX = 0, tileSeparatorY = 0;
    int32_t tileColumns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameLength = 0;               // microseconds one animation frame lasts
    const uint8_t* frameTable = nullptr;   // in the data file; little-endian words, maybe unaligned
};
