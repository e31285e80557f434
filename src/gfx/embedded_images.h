// The images built into the engine: the particle shapes, the debug overlay's glyph sheet and an arrow
// pointer, drawn when the engine is built (tools/embedded_images) and compiled in as one table: the
// entry count, then per entry its size and offset from the table's start, then the entries' data.
// Raw entries decode by pointing at their bytes in the table, so a texture released later must
// leave those bytes alone (EmbeddedImages_Contains).
#pragma once

#include <cstdint>

struct GRTexture;

constexpr int32_t kEmbeddedImageCount = 17;
// Entry 0: opaque white; 1 to 14: the particle shapes in order; 15: the glyph sheet; 16: the arrow.
constexpr int32_t kEmbeddedGlyphSheet = 15;
constexpr int32_t kEmbeddedArrow = 16;

// Start-up: locates the table and measures its extent.
void EmbeddedImages_SetTable();
// The texture object of entry n (0 to count - 1), decoded from its bytes; null for another n.
GRTexture* EmbeddedImage_Load(int32_t n);
// Whether a pointer lies inside the table (from its start to the end of its last entry).
bool EmbeddedImages_Contains(const void* pointer);

// The table as located: its address, entry count and one entry's bytes (null outside the table).
const uint8_t* EmbeddedImages_Table();
int32_t EmbeddedImages_Count();
const uint8_t* EmbeddedImage_Bytes(int32_t n, uint32_t* size);
