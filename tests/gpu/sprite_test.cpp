// Sprites: the SPRT chunk written by the builder and read into the sprite table, the table's lookups,
// the sprite's box and cull radius, collision masks built at run time and the precise tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/console.h"
#include "core/base/hash_functions.h"
#include "game_data_builder.h"
#include "gfx/bitmap32.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "sprite_records.h"
#include "sprites/sprite.h"

using namespace gamedata;

namespace {

std::string* g_console = nullptr;

class Sprites : public testing::Test {
protected:
    void SetUp() override {
        g_console = &console;
        Console_SetCapture([](const char* text) { *g_console += text; });
        Console_Settings().gameFormat2 = true;
        Sprite_Init();
    }
    void TearDown() override {
        Sprite_FreeAll();
        Console_SetCapture(nullptr);
        g_console = nullptr;
    }
    // Builds the chunks and reads SPRT into the table.
    bool Load(GameDataBuilder& builder) {
        WriteHeader(builder, HeaderRecord{});
        std::string error;
        EXPECT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        EXPECT_TRUE(view.WalkChunks(&chunks, &error)) << error;
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("SPRT")) return Sprite_Load(image.data() + c.payloadOffset, c.size, image.data(), image.size());
        }
        return false;
    }
    std::vector<uint8_t> image;
    std::string console;
};

Image Frame(int w, int h, uint32_t colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    Image image = Image::Filled(w, h, 0);
    if (x1 < 0) x1 = w - 1;
    if (y1 < 0) y1 = h - 1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) image.Set(x, y, colour);
    }
    return image;
}

// A sprite made at run time from frame images: owned entries, bitmaps, no textures.
CSprite* RuntimeSprite(const std::vector<Image>& frames) {
    auto* s = new CSprite;
    s->width = frames[0].width;
    s->height = frames[0].height;
    s->frameCount = static_cast<int32_t>(frames.size());
    s->bitmapCount = s->frameCount;
    s->bitmaps = new CBitmap32*[frames.size()];
    for (size_t i = 0; i < frames.size(); ++i) {
        s->bitmaps[i] = new CBitmap32(frames[i].width, frames[i].height,
                                      reinterpret_cast<const uint32_t*>(frames[i].rgba.data()));
    }
    s->BuildTexturePageEntries();
    return s;
}

}  // namespace

TEST_F(Sprites, ChunkRoundTripAndTableLookups) {
    GameDataBuilder builder;
    SpriteSource player;
    player.record.name = "spr_player";
    player.record.collisionKind = 1;
    player.record.xOrigin = player.record.yOrigin = 5;
    player.record.playbackSpeed = 12.5f;
    player.record.playbackSpeedType = 1;
    for (uint32_t c : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}) player.frames.push_back(Frame(10, 10, c, 2, 1, 8, 8));
    SpriteSource wall;
    wall.record.name = "spr_wall";
    wall.record.collisionKind = 2;
    wall.record.nineSlice = NineSliceRecord{2, 3, 4, 5, true, {1, 0, 2, 0, 1}};
    wall.frames = {Frame(10, 10, 0xFF808080u), Frame(10, 10, 0xFF808080u)};
    wall.record.masks = {std::vector<uint8_t>(20, 0xFF)};  // one mask for both frames
    std::vector<SpriteSource> sources = {player, wall};
    WriteSpritesWithFrames(builder, sources, TextureEncoding::Qoi, 64);
    ASSERT_TRUE(Load(builder)) << console;

    ASSERT_EQ(Sprite_Count(), 2);
    EXPECT_EQ(Sprite_Find("spr_wall"), 1);
    EXPECT_EQ(Sprite_Find("spr_Wall"), -1);
    EXPECT_STREQ(Sprite_GetName(0), "spr_player");
    for (int bad : {-1, 2}) EXPECT_STREQ(Sprite_GetName(bad), "<undefined>");
    const CSprite* p = Sprite_Get(0);
    EXPECT_EQ(p->frameCount, 4);
    EXPECT_EQ(p->width, 10);
    EXPECT_TRUE(p->precise);
    EXPECT_EQ(p->playbackSpeed, 12.5f);
    EXPECT_EQ(p->playbackSpeedType, 1);
    EXPECT_EQ(p->cullRadius, 8);  // origin (5, 5) of 10 x 10
    EXPECT_EQ(p->bbox.left, 2);
    EXPECT_EQ(p->bbox.bottom, 8);
    EXPECT_EQ(p->GetFrameTexture(-1), reinterpret_cast<intptr_t>(p->entries[3]));
    EXPECT_EQ(p->GetFrameTexture(9), reinterpret_cast<intptr_t>(p->entries[1]));
    EXPECT_EQ(p->entries[0]->x_offset, 2);  // trimmed frames
    EXPECT_EQ(p->entries[0]->crop_width, 7);
    EXPECT_TRUE(p->masksPerFrame);
    EXPECT_NE(p->GetMask(1), p->GetMask(2));
    const CSprite* w = Sprite_Get(1);
    EXPECT_FALSE(w->precise);
    EXPECT_TRUE(w->rotatedRectangle);
    EXPECT_EQ(w->cullRadius, 15);  // origin (0, 0): sqrt(200) rounded up
    EXPECT_FALSE(w->masksPerFrame);
    EXPECT_EQ(w->GetMask(1), w->GetMask(0));
    ASSERT_NE(w->nineSlice, nullptr);
    EXPECT_EQ(w->nineSlice->bottom, 5);
    EXPECT_EQ(w->nineSlice->tileModes[2], 2);

    // Box rules: manual only for SetBBox; modes above 2 and the current mode change nothing.
    CSprite* s = Sprite_Get(0);
    const SpriteBox before = s->bbox;
    s->SetBBox(0, 0, 1, 1);
    EXPECT_EQ(s->bbox.right, before.right);
    s->SetBBoxMode(3);
    EXPECT_EQ(s->bboxMode, 0);
    s->SetBBoxMode(1);
    EXPECT_EQ(s->bbox.right, 9);
    s->Clear();
    EXPECT_EQ(s->playbackSpeed, 12.5f);  // kept by a clear
    EXPECT_EQ(s->frameCount, 0);
}

TEST_F(Sprites, BadRecordsFailTheLoadAndLeaveTheTable) {
    GameDataBuilder builder;
    ChunkWriter& w = builder.Chunk("SPRT");
    w.U32(1);
    const Label record = w.NewLabel();
    w.Ref(record);
    w.Place(record);
    w.String("spr_bad");
    for (int i = 0; i < 13; ++i) w.I32(i == 0 || i == 1 ? 4 : 0);
    w.I32(1);           // old layout: one frame
    w.U32(0x7FFFFFF0);  // its entry, outside the file
    EXPECT_FALSE(Load(builder));
    EXPECT_NE(console.find("SPRT: texture page entry at offset 0x7ffffff0"), std::string::npos) << console;
    EXPECT_EQ(Sprite_Count(), 0);
}

// Names that share a 31-bit hash still find their own sprites.
TEST_F(Sprites, FindComparesTheNamesNotOnlyTheirHashes) {
    std::unordered_map<uint32_t, std::string> seen;
    std::string a, b;
    for (int i = 0; i < 2000000 && a.empty(); ++i) {
        const std::string name = "spr_" + std::to_string(i);
        const uint32_t hash = Hash_String(name.c_str()) & 0x7FFFFFFFu;
        auto [it, fresh] = seen.emplace(hash, name);
        if (!fresh) {
            a = it->second;
            b = name;
        }
    }
    ASSERT_FALSE(a.empty());
    const int32_t ia = Sprite_Add(new CSprite, a.c_str());
    const int32_t ib = Sprite_Add(new CSprite, b.c_str());
    EXPECT_EQ(Sprite_Find(a.c_str()), ia);
    EXPECT_EQ(Sprite_Find(b.c_str()), ib);
}

TEST_F(Sprites, MasksBuiltAtRunTime) {
    // A 10-pixel-wide mask has 2 bytes a row: pixel 9 of row 1 is bit 6 of byte 3.
    uint8_t bits[20] = {};
    bits[3] = 0x40;
    EXPECT_TRUE(CSprite::TestMaskBit(9, 1, bits, 10));
    EXPECT_FALSE(CSprite::TestMaskBit(8, 1, bits, 10));

    // Three frames, no separate masks: frame 2's mask is its own pixels OR frame 0's.
    CSprite* s = RuntimeSprite({Frame(10, 10, 0xFF0000FFu, 0, 0, 0, 0), Frame(10, 10, 0xFF0000FFu, 5, 5, 5, 5),
                                Frame(10, 10, 0x80FFFFFFu, 9, 9, 9, 9)});
    Sprite_Add(s, "spr_runtime");
    s->SetCollisionMask(false, kBBoxAutomatic, SpriteBox{}, kMaskPrecise, 0);
    ASSERT_EQ(s->ownedMaskCount, 3);
    EXPECT_TRUE(s->TestMaskBit(9, 9, s->GetMask(2)));
    EXPECT_TRUE(s->TestMaskBit(0, 0, s->GetMask(2)));
    EXPECT_FALSE(s->TestMaskBit(5, 5, s->GetMask(2)));
    EXPECT_EQ(s->bbox.left, 0);
    EXPECT_EQ(s->bbox.right, 9);
    EXPECT_EQ(s->entries[1]->x_offset, 5);  // owned entries trimmed to their pixels
    EXPECT_EQ(s->entries[1]->crop_width, 1);

    // Tolerance 255 in automatic mode: no alpha exceeds it, so the box is {0, 0, 0, 0}, while the
    // precise bits still follow alpha above 0.
    s->SetCollisionMask(true, kBBoxAutomatic, SpriteBox{}, kMaskPrecise, 255u << 24);
    EXPECT_EQ(s->bbox.right, 0);
    EXPECT_TRUE(s->TestMaskBit(5, 5, s->GetMask(1)));
    // The rectangle shape builds no masks.
    s->SetCollisionMask(true, kBBoxFullImage, SpriteBox{}, kMaskRectangle, 0);
    EXPECT_EQ(s->GetMask(0), nullptr);
    // An ellipse over the box {0, 0, 9, 9} holds (0, 4) but not (0, 0).
    s->SetCollisionMask(true, kBBoxFullImage, SpriteBox{}, kMaskEllipse, 0);
    EXPECT_TRUE(s->TestMaskBit(0, 4, s->GetMask(0)));
    EXPECT_FALSE(s->TestMaskBit(0, 0, s->GetMask(0)));
    s->SetCollisionMask(true, kBBoxFullImage, SpriteBox{}, kMaskDiamond, 0);
    EXPECT_TRUE(s->TestMaskBit(4, 4, s->GetMask(0)));
    EXPECT_FALSE(s->TestMaskBit(1, 1, s->GetMask(0)));
}

TEST_F(Sprites, BoundingBoxesAndPreciseTests) {
    // A 32 x 32 box {0, 0, 31, 31}, origin (16, 16), scale (2, -1).
    CSprite big;
    big.width = big.height = 32;
    big.xOrigin = big.yOrigin = 16;
    big.bbox = SpriteBox{0, 0, 31, 31};
    const SpriteBox now = big.ComputeBoundingBox(2, -1, false), legacy = big.ComputeBoundingBox(2, -1, true);
    EXPECT_EQ((std::vector<float>{now.left, now.top, now.right, now.bottom}), (std::vector<float>{-32, -16, 32, 16}));
    EXPECT_EQ((std::vector<float>{legacy.left, legacy.top, legacy.right, legacy.bottom}),
              (std::vector<float>{-32, -16, 31, 15}));

    // A 4 x 4 sprite whose only solid pixel is (0, 0), and a solid 1 x 1 sprite.
    CSprite* dot = RuntimeSprite({Frame(4, 4, 0xFF0000FFu, 0, 0, 0, 0)});
    Sprite_Add(dot, "spr_dot");
    dot->SetCollisionMask(true, kBBoxFullImage, SpriteBox{}, kMaskPrecise, 0);
    CSprite* one = RuntimeSprite({Frame(1, 1, 0xFFFFFFFFu)});
    Sprite_Add(one, "spr_one");
    one->SetCollisionMask(true, kBBoxFullImage, SpriteBox{}, kMaskPrecise, 0);
    const SpriteBox dotBox{10, 10, 13, 13};
    // Legacy rules place the unscaled sprite at its rounded position: 2.5 as 2 and 3.5 as 4.
    struct Legacy {
        float x;
        float otherX;
        bool hit;
    };
    for (const Legacy& c : {Legacy{10.0f, 10, true}, Legacy{10.5f, 10, true}, Legacy{11.5f, 10, false},
                            Legacy{11.5f, 12, true}}) {
        const SpriteBox ob{c.otherX, 10, c.otherX, 10};
        EXPECT_EQ(dot->CollideSpriteLegacy(0, SpriteBox{c.x, 10, c.x + 3, 13}, c.x, 10, 1, 1, 0, one, 0, ob, c.otherX,
                                           10, 1, 1, 0),
                  c.hit)
            << c.x << " vs " << c.otherX;
    }
    // The current rules sample pixel centres inside boxes with exclusive far edges.
    const SpriteBox dotNow{10, 10, 14, 14};
    EXPECT_TRUE(dot->CollideSprite(0, dotNow, 10, 10, 1, 1, 0, one, 0, SpriteBox{10, 10, 11, 11}, 10, 10, 1, 1, 0));
    EXPECT_FALSE(dot->CollideSprite(0, dotNow, 10, 10, 1, 1, 0, one, 0, SpriteBox{11, 10, 12, 11}, 11, 10, 1, 1, 0));
    // Turned a quarter (counter-clockwise), the solid corner moves to the bottom-left.
    EXPECT_TRUE(dot->CollideSprite(0, SpriteBox{10, 6, 13, 10}, 10, 10, 1, 1, 90, one, 0, SpriteBox{10, 9, 11, 10}, 10,
                                   9, 1, 1, 0));
    // Points, rectangles, lines and ellipses.
    EXPECT_TRUE(dot->CollidePoint(0, dotBox, 10, 10, 1, 1, 0, 10, 10));
    EXPECT_FALSE(dot->CollidePoint(0, dotBox, 10, 10, 1, 1, 0, 11, 10));
    EXPECT_FALSE(dot->CollidePoint(0, dotBox, 10, 10, 1, 1, 0, 20, 10));
    EXPECT_TRUE(dot->CollideRectangle(0, dotBox, 10, 10, 1, 1, 0, SpriteBox{8, 8, 10, 10}));
    EXPECT_FALSE(dot->CollideRectangle(0, dotBox, 10, 10, 1, 1, 0, SpriteBox{11, 11, 13, 13}));
    // The column one left of the sprite maps to local column 0 in the rectangle test (trunc(-0.5)),
    // to -1 (skipped) in the ellipse test.
    EXPECT_TRUE(dot->CollideRectangle(0, SpriteBox{9, 10, 13, 13}, 10, 10, 1, 1, 0, SpriteBox{9, 10, 9, 10}));
    EXPECT_FALSE(dot->CollideEllipse(0, SpriteBox{9, 10, 13, 13}, 10, 10, 1, 1, 0, SpriteBox{8.5f, 9, 9.5f, 11}));
    EXPECT_TRUE(dot->CollideEllipse(0, dotBox, 10, 10, 1, 1, 0, SpriteBox{9, 9, 11, 11}));
    EXPECT_TRUE(dot->CollideLine(0, dotBox, 10, 10, 1, 1, 0, 8, 8, 12, 12));
    EXPECT_FALSE(dot->CollideLine(0, dotBox, 10, 10, 1, 1, 0, 11, 13, 13, 11));
    // Without any mask a precise sprite collides wherever the boxes meet.
    CSprite plain;
    plain.width = plain.height = 4;
    plain.frameCount = 1;
    plain.bbox = SpriteBox{0, 0, 3, 3};
    EXPECT_TRUE(plain.CollideRectangle(0, dotBox, 10, 10, 1, 1, 0, SpriteBox{13, 13, 14, 14}));
    EXPECT_TRUE(plain.CollideSprite(0, dotBox, 10, 10, 1, 1, 0, &plain, 0, dotBox, 12, 12, 1, 1, 0));
    EXPECT_FALSE(plain.CollideSprite(0, dotBox, 10, 10, 0, 1, 0, &plain, 0, dotBox, 12, 12, 1, 1, 0));
}
