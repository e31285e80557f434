// Sprites the builder writes: the SPRT chunk (the newer record layout, version 3, with frame entries,
// collision masks, nine-slice settings, vector data and skeletons), precise masks made from frame images, and a helper that
// packs every sprite's frames onto texture pages and writes TXTR, TPAG and SPRT together.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "skeleton_records.h"
#include "texture_records.h"
#include "vector_records.h"

namespace gamedata {

struct SequenceRecord;

struct NineSliceRecord {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = true;
    int32_t tileModes[5] = {};
};

struct SpriteRecord {
    std::string name;
    int32_t width = 0, height = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 0;  // 1 precise, 2 rotated rectangle, else rectangle
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t kind = 0;  // 0 bitmap, 1 vector, 2 skeleton
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    std::vector<Label> frames;               // TPAG entries; an invalid label writes a null entry
    std::vector<std::vector<uint8_t>> masks;  // each ((width + 7) / 8) x height bytes
    std::optional<NineSliceRecord> nineSlice;
    std::shared_ptr<const SequenceRecord> sequence;  // the sequence block; null writes offset 0
    // Vector sprites (kind 1): the vector data after the frame entries (whose format word it gives);
    // null writes only the format word and the entries.
    std::shared_ptr<const VectorRecord> vector;
    // Skeleton sprites (kind 2): the skeleton part after the frame entries, which are its atlas pages'
    // images (page i on entry i); null writes only the entries.
    std::shared_ptr<const SkeletonRecord> skeleton;
};

// One bit a pixel, set where alpha is not 0; bit 7 of a byte is its leftmost pixel.
std::vector<uint8_t> PreciseMask(const Image& frame);

// SPRT: {u32 count, offsets (0: an empty slot)}, then the records.
void WriteSprites(GameDataBuilder& builder, const std::vector<std::optional<SpriteRecord>>& sprites);

// A sprite given by its frame images: the record's frames and, for precise sprites, masks are filled
// from the images (unless the record brings its own); the box is the frames' opaque area when left
// at its default.
struct SpriteSource {
    SpriteRecord record;
    std::vector<Image> frames;
    bool present = true;   // false: a free index, written as an empty slot
    bool keepBox = false;  // the record's box stands even when it is all zeros
};
// Packs every frame onto pages (pageSize a side) encoded as asked and writes TXTR, TPAG and SPRT.
// `wholePages` follow the packed pages untrimmed, each with one entry covering it, whose labels go to
// `wholePageEntries` (font pages, whose glyph rectangles must keep their places).
void WriteSpritesWithFrames(GameDataBuilder& builder, std::vector<SpriteSource> sprites, TextureEncoding encoding,
                            int pageSize = 2048, const std::vector<Image>& wholePages = {},
                            std::vector<Label>* wholePageEntries = nullptr);

}  // namespace gamedata
