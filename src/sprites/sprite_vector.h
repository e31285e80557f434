// Vector sprites: shapes tessellated into fill and line meshes with anti-aliasing fringes (solid,
// gradient and bitmap fills), bitmaps, and a timeline whose frames place items with a depth, a clip
// depth, a colour transform and a matrix. Loaded from the sprites chunk or a ".qps" file
// (sprite_vector.cpp), drawn with stencil masks (sprite_vector_draw.cpp).
//
// Coordinates inside shapes and matrices are in twentieths of a pixel (kVectorScale); bounds are
// stored in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GRTexture;
class CSprite;

constexpr float kVectorScale = 0.05f;
// The largest width and height of a vector sprite, and the most points one subshape may draw.
constexpr int32_t kVectorLargestSide = 16384;
constexpr int32_t kVectorMaxPoints = 65536;

enum VectorItemType : int32_t { kVectorShape = 1, kVectorBitmapItem = 2 };
enum VectorFillType : int32_t { kFillNone = 0, kFillSolid = 1, kFillGradient = 2, kFillBitmap = 3 };

struct VectorItem {
    virtual ~VectorItem() = default;
    int32_t type = 0;
    int32_t id = 0;
};

struct VectorGradientStop {
    int32_t ratio;
    uint32_t colour;
};

// A 4 x 4 row-vector matrix holding m0..m5 as rows (m0, m3, 0, 0), (m1, m4, 0, 0), (0, 0, 1, 0),
// (m2, m5, 0, 1).
void Vector_MatrixFromSix(const float six[6], float out[16]);

struct VectorFillStyle {
    int32_t type = kFillNone;
    uint32_t colour = 0;             // solid: red in the low byte, alpha in the top byte
    int32_t gradientKind = 0;        // gradient: 0 linear, 1 radial
    int32_t rampEntry = -1;          // gradient: the sprite's frame entry holding the ramp, or -1
    std::vector<VectorGradientStop> stops;
    int32_t texture = -1;            // gradient: the texture made at load, -1 when none
    GRTexture* gpu = nullptr;
    int32_t bitmapFlags = 0;         // bitmap fill
    int32_t bitmapId = -1;
    int32_t bitmapItem = -1;         // the first earlier item with that id, -1 when none
    float matrix[16] = {};
};

struct VectorSubShape {
    int32_t fill = -1;  // fill style index, -1 none
    int32_t line = -1;  // line style index, -1 none
    int32_t third = 0;  // stored unchanged
    std::vector<float> points;                // Pt: x, y
    std::vector<uint16_t> lineList;           // Ln: pairs (unused by drawing)
    std::vector<uint16_t> triangles;          // Tr: three point indices each
    std::vector<float> linePoints;            // Ap
    std::vector<uint16_t> lineTriangles;      // At
    std::vector<uint16_t> fringeEdges;        // C1: pairs of point indices
    std::vector<float> fringeOffsets;         // C2: one x, y pair per point
    std::vector<uint16_t> lineFringeEdges;    // C3
    std::vector<float> lineFringeOffsets;     // C4
};

struct VectorStyleGroup {
    std::vector<VectorSubShape> subshapes;
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;
};

struct VectorShape : VectorItem {
    int32_t values[4] = {};  // stored unchanged
    std::vector<VectorStyleGroup> groups;
};

struct VectorBitmap : VectorItem {
    int32_t kind = 0;
    int32_t texture = -1;  // -1 until made
    GRTexture* gpu = nullptr;
    int32_t entry = -1;    // the sprite's frame entry holding the bitmap, -1 for a texture of its own
    int32_t width = 0, height = 0;
};

// Fields as drawing reads them: colour multiply (256 = 1.0), colour add, and the add of the outer
// fringe vertices, each in red, green, blue, alpha order.
struct VectorDisplayObject {
    int32_t present = 0;
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    int32_t fringeAdd[4] = {};
    float bounds[4] = {};  // left, right, top, bottom
    float matrix[16] = {};  // rows (a, b, 0, 0), (c, d, 0, 0), (0, 0, 1, 0), (tx, ty, 0, 1)
};

struct VectorFrame {
    std::vector<VectorDisplayObject> objects;
    float left = 0, right = 0, top = 0, bottom = 0;
};

struct VectorTimeline {
    std::vector<VectorFrame> frames;
    int32_t t0 = 0;  // stored unchanged
    float left = 0, right = 0, top = 0, bottom = 0;
};

// Everything a vector sprite owns (freed by CSprite::FreeVectorData).
struct VectorData {
    std::vector<std::unique_ptr<VectorItem>> items;
    std::unique_ptr<VectorTimeline> timeline;
    int32_t entryCount = 0;  // the sprite's frame entries the data may name
};

// Frees the items and the textures they made.
void FreeVectorItems(VectorData* data);

// The colour of a gradient at a ratio (0..255 after clamping); 0 without stops.
uint32_t Vector_GradientColour(const VectorFillStyle& gradient, int32_t ratio);
// Decodes an inline bitmap of a kind into a texture of the item (texture id, GPU handle, size);
// nothing for kinds it cannot decode. False, with the reason, for data that does not hold the image.
bool Vector_LoadBitmapFill(VectorBitmap* item, int32_t kind, int32_t width, int32_t height, const uint8_t* data,
                           size_t dataSize, const uint8_t* alpha, size_t alphaSize, const uint8_t* palette,
                           size_t paletteSize, const uint8_t* jpegTables, size_t jpegTablesSize, std::string* error);
// Decodes one run-length coded mask of width x height into mask bits (rows of (width + 7) / 8 bytes,
// bit 7 the leftmost pixel); the runs stop at the end of the code and of the mask.
void Vector_DecodeMask(const uint8_t* code, size_t size, int32_t width, int32_t height, uint8_t* bits);

// Draws a shape item's fills and lines through the object matrix (shape units to the screen), with
// fringes of fringeScale when fringeOn; solid fills and lines sample solidTexture at (solidU, solidV)
// when texturedSolid. The number of triangles drawn.
int SWFShape_Draw(CSprite* sprite, const VectorItem* item, const float matrix[16], float fringeScale, bool fringeOn,
                  bool texturedSolid, const float gradientUnit[16], uint32_t colour, uint32_t colourNoAlpha,
                  const int32_t multiply[4], const int32_t add[4], const int32_t fringeAdd[4], GRTexture* solidTexture,
                  float solidU, float solidV);

// The anti-aliasing switch and level of vector drawing (draw_enable_swf_aa, draw_set_swf_aa_level).
void Vector_SetAntiAliasing(bool on);
bool Vector_AntiAliasing();
void Vector_SetAntiAliasLevel(float level);
float Vector_AntiAliasLevel();
