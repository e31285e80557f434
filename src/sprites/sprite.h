// Sprites: the image assets of the game. A sprite is an ordered list of frames of one size and origin
// (rectangles on texture pages, or textures of their own for sprites made at run time), a bounding
// box, optional collision masks, a playback speed, and optionally nine-slice settings. This module
// owns CSprite, the sprite table (indices and names), the sprites chunk (SPRT), the collision masks
// and precise tests (sprite_masks.cpp) and the drawing of frames (sprite_draw.cpp). Main thread only.
//
// Vector and skeleton sprites load their entries; their own data (vector shapes, skeletons) and their
// drawing, nine-slice drawing and sprite sequences are reached through entry points that do nothing
// until those parts exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datafile/data_image.h"
#include "core/runtime/object_base.h"
#include "gfx/texture_page_entry.h"

class CBitmap32;
class CInstance;
class TBitmap;
class CSequence;
class CSpineSpriteData;
class Sprite_GCProxy;
struct VectorData;

enum SpriteKind : int32_t { kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2 };
enum BBoxMode : int32_t { kBBoxAutomatic = 0, kBBoxFullImage = 1, kBBoxManual = 2 };
enum MaskShape : int32_t { kMaskPrecise = 0, kMaskRectangle = 1, kMaskEllipse = 2, kMaskDiamond = 3 };

// The geometry a nine-slice object caches for drawing (sprite_nineslice_draw.cpp): the triangles of
// one destination size, frame and sprite, rebuilt when any of those or the settings change.
struct NineSliceGeometry {
    bool dirty = true;
    float width = 0, height = 0;
    int32_t spriteIndex = -1;
    int32_t frame = -1;
    float xOriginOffset = 0, yOriginOffset = 0;
    int32_t capacity = 0, count = 0;
    float* positions = nullptr;  // x, y per vertex
    float* uvs = nullptr;        // u, v per vertex
    void AddVertex(float x, float y, float u, float v);
    void Free();
};

// The nine-slice settings of a sprite (script class "NineSlice", object kind 20): the widths of the
// four outer columns and rows, the enabled flag and the tile modes of the left, top, right and
// bottom edges and the centre (0 stretch, 1 repeat, 2 mirror, 3 once, 4 hide). Collected like any
// struct; a sprite keeps its object reachable while it is attached (sprite_nineslice.cpp).
class CSprite;
class CNineSliceData : public QPObjectBase {
public:
    CNineSliceData();
    ~CNineSliceData() override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    // Draws a frame at width x height (mode 0 normal: the origin, scaled with the size, at (x, y);
    // mode 1 stretched: the top-left corner at (x, y)); false when nothing was drawn.
    bool Draw(CSprite* sprite, float x, float y, float width, float height, float angle, int32_t colour,
              float alpha, int frame, int mode);
    void BuildGeometry(float width, float height, int frame, CSprite* sprite);
    bool DrawGeometry(float x, float y, float angle, int32_t colour, float alpha, CSprite* sprite, int mode);

    // The script properties: getters (args[0] the index) and setters (args[0] the value, args[1] the
    // index), an access without index carrying ARRAY_INDEX_NONE.
    static RValue& GetLeft(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& SetLeft(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& GetTop(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& SetTop(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& GetRight(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& SetRight(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& GetBottom(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& SetBottom(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& GetEnabled(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& SetEnabled(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& GetTileMode(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);
    static RValue& SetTileMode(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args);

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {};
    NineSliceGeometry geometry;
};
constexpr int32_t OBJECT_KIND_NINESLICE = 20;

struct SpriteMask {
    int32_t size = 0;
    uint8_t* bits = nullptr;
};

struct SpriteBox {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    void Clear();
    // Reads one record of the sprites chunk at an absolute offset, every field checked against the
    // image; false (with the reader's error) when the record does not fit.
    bool LoadFromChunk(DataImageReader& in, uint64_t record, bool version2);
    // The frame's entry (an entry pointer) or plain texture id; -1 for vector sprites and sprites
    // without frames. The index is wrapped into the frame count.
    intptr_t GetFrameTexture(int frame) const;
    TexturePageEntry* GetFrameEntry(int frame) const;
    SpriteBox GetFrameBounds(int frame) const;
    void CreateTextures();
    void BuildTexturePageEntries();
    void RecomputeBBox();
    void ComputeCullRadius();
    void SetBBox(float left, float top, float right, float bottom);
    void SetBBoxMode(uint32_t mode);
    // Attaches settings (null detaches); the sprite keeps them reachable while attached.
    void SetNineSlice(CNineSliceData* nineSlice);
    // --- sprites made and changed at run time (sprite_runtime.cpp) ---
    // Loads an image file (save area first, then the game's files) into frames; a ".json" file is
    // tried as skeleton data first. False when nothing could be read or decoded.
    bool LoadFromFile(const char* fileName, int32_t frames, bool precise, bool removeBackground, bool smooth,
                      bool preload, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    // Reads a vector sprite file; the kind becomes vector when it parses.
    bool LoadVectorFile(const char* fileName, int32_t xOrigin, int32_t yOrigin);
    bool LoadFromGIFData(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                         bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    bool LoadFromJPEGData(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                          bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    bool LoadFromPNGData(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                         bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    // RGBA8 pixels cut into frames side by side; false when the frame count exceeds the columns.
    bool LoadFromImage(const uint8_t* pixels, int32_t imageWidth, int32_t imageHeight, int32_t frames, bool precise,
                       bool removeBackground, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    bool LoadStrip(const CBitmap32* image, bool removeBackground, bool smooth, int32_t frames, bool keepBackground);
    // One frame from a captured bitmap.
    void SetFromBitmap(const CBitmap32* bitmap, bool precise, bool removeBackground, bool smooth, bool preload,
                       int32_t xOrigin, int32_t yOrigin, bool keepBackground);
    void Assign(const CSprite& source);
    void AddFromSurface(const CBitmap32* bitmap, bool removeBackground, bool smooth, bool keepBackground);
    // Raise their script errors (and change nothing) when either sprite holds no frame bitmaps.
    void Merge(const CSprite& source);
    void SetAlphaFromSprite(const CSprite& source);
    // Reads every frame back from its texture page into frame bitmaps; false when any cannot be read.
    bool GenerateBitmapData();
    // A new image of a frame's bitmap, or null (vector sprites, no bitmaps, out of range).
    TBitmap* GetFrameBitmap(int frame) const;

    // --- vector sprites (sprite_vector.cpp, sprite_vector_draw.cpp) ---
    // Parses vector data of size bytes; false with the fault (what and where) in error.
    bool LoadVectorData(const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin,
                        std::string* error = nullptr);
    void FreeVectorData();
    bool DrawVector(int frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                    float angle, int32_t colour, float alpha);
    bool DrawVectorTiled(int frame, float x, float y, float xScale, float yScale, bool tileX, bool tileY,
                         float left, float top, float right, float bottom, int32_t colour, float alpha);
    // One display object through the draw matrix, with fringes when asked.
    void DrawVectorShape(const struct VectorDisplayObject& object, const float drawMatrix[16],
                         const float gradientUnit[16], uint32_t colour, uint32_t colourNoAlpha, bool antiAlias);
    // Lists the slots of the instance's posed skeleton under the point, topmost first, into the list
    // (a CDS_List); false without skeleton data, instance or list.
    bool SkeletonSlotsAtPoint(CInstance* instance, float x, float y, void* list);

    // --- collision masks and precise tests (sprite_masks.cpp) ---
    const uint8_t* GetMask(int frame) const;
    static bool TestMaskBit(int x, int y, const uint8_t* mask, int width);
    bool TestMaskBit(int x, int y, const uint8_t* mask) const { return TestMaskBit(x, y, mask, width); }
    void SetCollisionMask(bool separate, int bboxMode, SpriteBox box, int shape, uint32_t tolerance);
    void GenerateMasks();
    void BuildMask(const uint8_t* other, uint8_t* target, const CBitmap32* bitmap, int shape) const;
    void FreeMasks();
    // One owned mask per frame from the frame bitmaps (without separate masks, frame 0's is ORed into
    // every other).
    void BuildOwnedMasks(int shape, bool separate);
    // The instance box relative to the instance position for the scales (legacy: inclusive edges).
    SpriteBox ComputeBoundingBox(float xScale, float yScale, bool legacy) const;
    bool CollideSpriteLegacy(int frame1, const SpriteBox& box1, float x1, float y1, float xScale1, float yScale1,
                             float angle1, const CSprite* sprite2, int frame2, const SpriteBox& box2, float x2,
                             float y2, float xScale2, float yScale2, float angle2) const;
    bool CollideSprite(int frame1, const SpriteBox& box1, float x1, float y1, float xScale1, float yScale1,
                       float angle1, const CSprite* sprite2, int frame2, const SpriteBox& box2, float x2, float y2,
                       float xScale2, float yScale2, float angle2) const;
    bool CollideEllipse(int frame, const SpriteBox& box, int x, int y, float xScale, float yScale, float angle,
                        const SpriteBox& ellipse) const;
    bool CollideLine(int frame, const SpriteBox& box, int x, int y, float xScale, float yScale, float angle, int x1,
                     int y1, int x2, int y2) const;
    bool CollidePoint(int frame, const SpriteBox& box, int x, int y, float xScale, float yScale, float angle, int px,
                      int py) const;
    bool CollideRectangle(int frame, const SpriteBox& box, int x, int y, float xScale, float yScale, float angle,
                          const SpriteBox& rectangle) const;

    // --- drawing (sprite_draw.cpp) ---
    void DrawExt(float frame, float x, float y, float xScale, float yScale, float angle, int32_t colour,
                 float alpha);
    void DrawInstance(CInstance* instance);
    void DrawSimple(float frame, float x, float y);
    void DrawInstanceSimple(CInstance* instance);
    void DrawStretched(int frame, float x, float y, float width, float height, int32_t colour, float alpha);
    void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xScale,
                  float yScale, int32_t colour, float alpha);
    void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y,
                     float xScale, float yScale, float angle, int32_t colour1, int32_t colour2, int32_t colour3,
                     int32_t colour4, float alpha);
    void DrawTiled(int frame, float x, float y, float xScale, float yScale, bool tileX, bool tileY, float left,
                   float top, float right, float bottom, int32_t colour, float alpha);
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 int32_t colour, float alpha);
    void FreeTextures();

    // Fields, in the order of the sprite record.
    int32_t ownedMaskCount = 0;
    SpriteMask* ownedMasks = nullptr;
    int32_t bitmapCount = 0;
    CBitmap32** bitmaps = nullptr;
    int32_t textureCount = 0;
    int32_t* textures = nullptr;
    TexturePageEntry** entries = nullptr;
    CSpineSpriteData* skeleton = nullptr;
    const uint8_t* fileMasks = nullptr;
    const char* name = nullptr;
    CSequence* sequence = nullptr;
    CNineSliceData* nineSlice = nullptr;
    Sprite_GCProxy* gcProxy = nullptr;  // keeps nineSlice reachable while attached
    int32_t bboxMode = kBBoxAutomatic;
    SpriteBox bbox;
    int32_t frameCount = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    int32_t cullRadius = 0;
    int32_t ownedEntryCount = 0;
    int32_t index = 0;
    int32_t fileMaskCount = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    int32_t kind = kSpriteBitmap;
    VectorData* vector = nullptr;    // items and timeline of a vector sprite (owned)
    int32_t vectorEntryCount = 0;    // frame entries a vector sprite's data may name
    bool vectorFromChunk = false;
    bool precise = true;
    bool rotatedRectangle = false;
    bool masksOwned = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool masksPerFrame = true;
    bool entriesOwned = false;

    // Bytes of one mask row and of one mask.
    int MaskRowBytes() const { return (width + 7) / 8; }
    int MaskBytes() const { return MaskRowBytes() * height; }
    bool HasNineSlice() const { return nineSlice != nullptr && nineSlice->enabled; }
};

// --- the sprite table ---
void Sprite_Init();
// Reads the SPRT chunk; every record is checked before the table changes. False with the error
// console told which record and offset were bad.
bool Sprite_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
void Sprite_InitTextures();
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// The index of the sprite with exactly that name, -1 when none.
int32_t Sprite_Find(const char* name);
const char* Sprite_GetName(int32_t index);
int32_t Sprite_Count();
// Adds a sprite at the end of the table under a name (run-time sprites, tests); its index.
int32_t Sprite_Add(CSprite* sprite, const char* name);
// The number of slots, empty ones (deleted sprites) included; new sprites take this index.
int32_t Sprite_TableSize();
// Appends a new empty sprite named "__newsprite%d" after its index; the name enters the name map
// only when insertName is set (else through Sprite_InsertName once the sprite is loaded).
int32_t Sprite_AppendSlot(bool insertName);
void Sprite_InsertName(int32_t index);
// Gives back the last slot (a load that failed right after Sprite_AppendSlot).
void Sprite_DropLastSlot();
// Puts a sprite into an empty slot (keeping the slot's name); false when the slot is out of range.
bool Sprite_FillSlot(int32_t index, CSprite* sprite);
// Deletes the sprite and empties its slot for good; false when out of range or already empty.
bool Sprite_Delete(int32_t index);
void Sprite_FreeAll();

// Helpers other parts use: a non-negative float remainder (a when b <= 0).
float Math_WrapFMod(float a, float b);
