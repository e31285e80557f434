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

#include <cstdint>

#include "core/data_image.h"
#include "gfx/texture_page_entry.h"

class CBitmap32;
class CInstance;
class CSequence;
class CSpineSpriteData;

enum SpriteKind : int32_t { kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2 };
enum BBoxMode : int32_t { kBBoxAutomatic = 0, kBBoxFullImage = 1, kBBoxManual = 2 };
enum MaskShape : int32_t { kMaskPrecise = 0, kMaskRectangle = 1, kMaskEllipse = 2, kMaskDiamond = 3 };

// The nine-slice settings of a sprite: slice widths, the enabled flag and the tile modes.
class CSprite;
struct CNineSliceData {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {};
    bool geometryDirty = true;
    // Draws a frame stretched to width x height (mode 0 normal, 1 stretched); false when nothing was
    // drawn. Nine-slice drawing is not built yet (sprite_parts.cpp).
    bool Draw(CSprite* sprite, float x, float y, float width, float height, float angle, int32_t colour,
              float alpha, int frame, int mode);
};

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
    void SetNineSlice(CNineSliceData* nineSlice);
    // Parts not built yet (sprite_parts.cpp): vector data and drawing, frame bitmaps of run-time
    // sprites, skeleton slots.
    void LoadVectorData(const uint8_t* data, int32_t xOrigin, int32_t yOrigin);
    void FreeVectorData();
    bool GenerateBitmapData();
    bool DrawVector(int frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                    float angle, int32_t colour, float alpha);
    bool DrawVectorTiled(int frame, float x, float y, float xScale, float yScale, bool tileX, bool tileY,
                         float left, float top, float right, float bottom, int32_t colour, float alpha);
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
void Sprite_FreeAll();

// Helpers other parts use: a non-negative float remainder (a when b <= 0).
float Math_WrapFMod(float a, float b);
