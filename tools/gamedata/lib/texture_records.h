// Texture data the builder writes: image encoders for texture blobs ("RAW ", PNG, "fioq" and its
// bzip2-wrapped "2zoq"), a packer that trims frames to their opaque area and packs them onto texture
// pages, and the writers of the texture pages (TXTR), texture page entries (TPAG), texture groups
// (TGIN) and embedded images (EMBI).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

// An RGBA8 image (red in the low byte of each pixel word, rows from the top).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    uint32_t At(int x, int y) const;
    void Set(int x, int y, uint32_t rgba);
    static Image Filled(int width, int height, uint32_t rgba);
};

enum class TextureEncoding { Raw, Png, Qoi, Qoz };
// "RAW ": the 16-byte header and the pixels as they are (format 0: 32-bit RGBA).
std::vector<uint8_t> EncodeRaw(const Image& image);
// An 8-bit RGBA PNG; empty on failure.
std::vector<uint8_t> EncodePng(const Image& image);
// "fioq": header {magic, u16 width, u16 height, u32 stream length} and the chunk stream. Images up
// to 65535 pixels a side.
std::vector<uint8_t> EncodeQoi(const Image& image);
// "2zoq": the same header with the stream's whole size (header included), then that "fioq" blob
// compressed with bzip2.
std::vector<uint8_t> EncodeQoz(const Image& image);
std::vector<uint8_t> EncodeTexture(const Image& image, TextureEncoding encoding);

// One texture of the TXTR chunk: an encoded blob inside the file, or none for a texture kept in an
// external file of its group (then width and height give its size).
struct TexturePageRecord {
    std::vector<uint8_t> blob;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 1;  // bit 0: the PNG decoder may halve it for the global texture scale
    uint32_t mipLevels = 0;
    uint32_t fileNumber = 0;  // its number among its group's external files
};

struct TexturePageEntryRecord {
    int16_t x = 0, y = 0, w = 0, h = 0;
    int16_t x_offset = 0, y_offset = 0, crop_width = 0, crop_height = 0;
    int16_t original_width = 0, original_height = 0;
    int16_t texture = 0;  // the texture's number in the TXTR chunk
};

// TXTR: {u32 count, offsets}; entries {u32 flags, u32 mip levels, u32 blob size, u32 width,
// u32 height, u32 file number, u32 blob offset (0: external)}; blobs follow, 4-byte aligned.
void WriteTexturePages(GameDataBuilder& builder, const std::vector<TexturePageRecord>& pages);
// TPAG: {u32 count, offsets}, then the 22-byte entries, each 4-byte aligned. Returns each entry's
// label, for the records that point at entries (sprites, embedded images).
std::vector<Label> WriteTexturePageEntries(GameDataBuilder& builder,
                                           const std::vector<TexturePageEntryRecord>& entries);

// Packs frames onto pages: each frame is trimmed to the rectangle of its pixels with alpha above 0
// (a wholly transparent frame keeps one pixel), and the trimmed frames are laid out in shelves on
// pages of pageSize x up to pageSize pixels, one pixel apart.
struct PackedTextures {
    std::vector<Image> pages;
    std::vector<TexturePageEntryRecord> entries;  // one per frame, in the order given
};
PackedTextures PackFrames(const std::vector<Image>& frames, int pageSize = 2048, int firstPage = 0);

struct TextureGroupRecord {
    std::string name;
    std::string directory;  // empty: written as no text
    std::string extension;
    int32_t loadType = 0;
    std::vector<int32_t> textures;  // TXTR numbers
    std::vector<int32_t> sprites, fonts, tilesets;
};
// TGIN (version 1): {i32 version, u32 count, offsets}; entries {name, directory, extension,
// i32 load type, the offsets of the four lists}; lists {i32 count, values}.
void WriteTextureGroups(GameDataBuilder& builder, const std::vector<TextureGroupRecord>& groups);

struct EmbeddedImageRecord {
    std::string name;
    Label entry;  // a TPAG entry
};
// EMBI (version 1): {i32 version, u32 count, count x {name, entry offset}}.
void WriteEmbeddedImages(GameDataBuilder& builder, const std::vector<EmbeddedImageRecord>& images);

}  // namespace gamedata
