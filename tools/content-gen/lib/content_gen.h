// The stand-in asset generator. It reads one description file (tools/content-gen/assets.json) and
// writes the game's stand-in sprites, sprite-font strips, sounds, tile sets, fonts, shaders and
// rooms into a content folder in the data-file builder's source forms. Everything is computed with
// integer arithmetic from the description alone, so two runs write the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace contentgen {

// An 8-bit RGBA image, rows top down.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0) {}
    void Set(int x, int y, uint32_t rgb, uint8_t alpha = 255);
    uint32_t Rgb(int x, int y) const;
    uint8_t Alpha(int x, int y) const { return rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3]; }
};

// Encodes the image as a PNG (8-bit RGBA, no time or text chunks). False with the reason on failure.
bool EncodePng(const Image& image, std::vector<uint8_t>* png, std::string* error);

// Renders one character of a TrueType face with FreeType into a cell of the given size: the glyph in
// white, its coverage as alpha, its pen at `penX` and its baseline at row `baseline`. The face is
// loaded at `pixelSize` pixels per em. False with the reason when the face or glyph fails.
bool RenderGlyphCell(const std::string& facePath, int pixelSize, char32_t character, int cellWidth,
                     int cellHeight, int penX, int baseline, Image* cell, std::string* error);

// The face of the sprite-font strips and the way their glyphs sit in their cells.
struct GlyphCellLayout {
    const char* face = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
    int pixelSize = 10;
    int width = 8, height = 10;
    int penX = 1, baseline = 8;
};
constexpr GlyphCellLayout kGlyphCells{};

// Reads the description and writes every generated file under `outDir` (created as needed).
// Fails, naming the file and key, on a malformed description; files already written stay.
bool GenerateContent(const std::string& specFile, const std::string& outDir, std::string* error);

}  // namespace contentgen
