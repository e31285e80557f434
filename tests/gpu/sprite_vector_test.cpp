// Vector sprites: the data read from builder-made bytes (formats, gradients, masks, bounds, refusals
// of bad records) and their drawing read back from the frame target (frames, clip masks and the
// stencil, subshape limits, anti-aliasing settings, tiling).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/builtin_list.h"
#include "datafile/game_data_container.h"
#include "core/runtime/rvalue.h"
#include "engine_fixture.h"
#include "game_data_builder.h"
#include "gfx/gr_texture.h"
#include "gfx/render_state.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "records.h"
#include "sprite_records.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_vector.h"
#include "vector_records.h"

using namespace gamedata;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// A shape item of one solid rectangle (pixels; stored in twentieths).
VectorItemRecord Rectangle(int32_t id, float left, float top, float right, float bottom, uint32_t colour) {
    VectorItemRecord item;
    item.id = id;
    VectorStyleGroupRecord g;
    VectorFillRecord fill;
    fill.colour = colour;
    g.fills = {fill};
    g.subshapes = {FringedRectangle(left * 20, top * 20, right * 20, bottom * 20, 1, 0)};
    item.groups = {g};
    return item;
}

VectorObjectRecord Object(int32_t item, int32_t depth, int32_t clipDepth = 0) {
    VectorObjectRecord o;
    o.item = item;
    o.depth = depth;
    o.clipDepth = clipDepth;
    return o;
}

// One frame of the objects, timeline bounds 0..32 pixels.
VectorRecord OneFrame(std::vector<VectorItemRecord> items, std::vector<VectorObjectRecord> objects) {
    VectorRecord v;
    v.items = std::move(items);
    v.bounds[1] = v.bounds[3] = 32 * 20;
    VectorFrameRecord f;
    f.objects = std::move(objects);
    v.frames = {f};
    return v;
}

class VectorData_ : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        Sprite_Init();
    }
    void TearDown() override {
        Sprite_FreeAll();
        Vector_SetAntiAliasing(false);
        Vector_SetAntiAliasLevel(1.0f);
        EngineGl::TearDown();
    }
    // A run-time vector sprite from encoded bytes; null (with the error) when they are refused.
    CSprite* Load(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
        auto s = std::make_unique<CSprite>();
        std::string why;
        if (!s->LoadVectorData(bytes.data(), bytes.size(), 0, 0, &why)) {
            if (error != nullptr) *error = why;
            return nullptr;
        }
        s->kind = kSpriteVector;
        return Sprite_Get(Sprite_Add(s.release(), "spr_vector"));
    }
};

TEST_F(VectorData_, ReadsFormatsGradientsMasksAndBounds) {
    // First word 0: no tables, format 4, subshapes without fringe counts.
    VectorRecord v4 = OneFrame({Rectangle(1, 0, 0, 8, 8, kRed)}, {Object(0, 1)});
    v4.format = 4;
    std::vector<uint8_t> bytes = EncodeVectorData(v4);
    bytes.erase(bytes.begin() + 4, bytes.begin() + 8);
    std::memset(bytes.data(), 0, 4);
    CSprite* s = Load(bytes);
    ASSERT_NE(s, nullptr);
    const auto* shape = static_cast<const VectorShape*>(s->vector->items[0].get());
    EXPECT_EQ(shape->groups[0].subshapes[0].points.size(), 8u);
    EXPECT_TRUE(shape->groups[0].subshapes[0].fringeEdges.empty());

    // Gradients: one stop everywhere; two stops meet in the middle.
    VectorFillStyle g;
    g.stops = {{40, 0x12345678u}};
    EXPECT_EQ(Vector_GradientColour(g, 0), 0x12345678u);
    EXPECT_EQ(Vector_GradientColour(g, 255), 0x12345678u);
    g.stops = {{0, 0u}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(Vector_GradientColour(g, 128), 0x7F7F7F7Fu);
    EXPECT_EQ(Vector_GradientColour(VectorFillStyle{}, 10), 0u);

    // A radial gradient's texture: ratio 0 at (31, 31), 255 at (31, 62).
    VectorRecord radial = OneFrame({Rectangle(1, 0, 0, 8, 8, kRed)}, {Object(0, 1)});
    VectorFillRecord fill;
    fill.type = 2;
    fill.gradientKind = 1;
    fill.stops = {{0, kRed}, {255, kGreen}};
    VectorFillRecord bitmapFill;
    bitmapFill.type = 3;
    bitmapFill.bitmapId = 77;  // no earlier item has it
    radial.items[0].groups[0].fills = {fill, bitmapFill};
    s = Load(EncodeVectorData(radial));
    ASSERT_NE(s, nullptr);
    const auto* radialShape = static_cast<const VectorShape*>(s->vector->items[0].get());
    const VectorFillStyle& made = radialShape->groups[0].fills[0];
    ASSERT_GE(made.texture, 0);
    std::unique_ptr<uint8_t, void (*)(void*)> texels(GRTexture::ReadRect(made.gpu, 0, 0, 64, 64),
                                                      MemoryManager_Deallocate);
    ASSERT_NE(texels, nullptr);
    auto texel = [&](int x, int y) {
        uint32_t p;
        std::memcpy(&p, texels.get() + (size_t(y) * 64 + x) * 4, 4);
        return p;
    };
    EXPECT_EQ(texel(31, 31), kRed);
    EXPECT_EQ(texel(31, 62), kGreen);
    EXPECT_EQ(radialShape->groups[0].fills[1].bitmapItem, -1);

    // Runs: 0x85 is six set pixels, 0x02 three clear ones.
    uint8_t bits[2] = {};
    const uint8_t code[2] = {0x85, 0x02};
    Vector_DecodeMask(code, 2, 9, 1, bits);
    EXPECT_EQ(bits[0], 0xFC);
    EXPECT_EQ(bits[1], 0x00);
    EXPECT_EQ(EncodeMaskRuns({true, true, true, true, true, true, false, false, false}),
              (std::vector<uint8_t>{0x85, 0x02}));

    // Without masks the size is the bounds' integer part; with masks it is W x H and they are precise.
    VectorRecord sized = OneFrame({Rectangle(1, 0, 0, 8, 8, kRed)}, {Object(0, 1)});
    sized.bounds[1] = 100.4f * 20;
    s = Load(EncodeVectorData(sized));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 100);
    EXPECT_FALSE(s->precise);
    sized.width = 9;
    sized.height = 1;
    sized.masks = {{0x85, 0x02}};
    s = Load(EncodeVectorData(sized));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 9);
    ASSERT_TRUE(s->masksOwned);
    EXPECT_EQ(s->ownedMasks[0].bits[0], 0xFC);
}

TEST_F(VectorData_, BadRecordsAreRefusedWithWhatAndWhere) {
    const VectorRecord good = OneFrame({Rectangle(1, 0, 0, 8, 8, kRed)}, {Object(0, 1)});
    struct Case {
        const char* what;
        std::function<void(VectorRecord&)> spoil;
        const char* error;
    };
    const Case cases[] = {
        {"triangle index", [](VectorRecord& v) { v.items[0].groups[0].subshapes[0].triangles[2] = 4; },
         "fill triangle index names no point"},
        {"fringe index", [](VectorRecord& v) { v.items[0].groups[0].subshapes[0].fringeEdges[1] = 9; },
         "fill fringe index names no point"},
        {"offsets per point", [](VectorRecord& v) { v.items[0].groups[0].subshapes[0].fringeOffsets.resize(6); },
         "fill fringe offsets are not one per point"},
        {"fill style", [](VectorRecord& v) { v.items[0].groups[0].subshapes[0].fill = 1; },
         "subshape fill style names no fill style"},
        {"display item", [](VectorRecord& v) { v.frames[0].objects[0].item = 3; }, "display object names no item"},
        {"size", [](VectorRecord& v) { v.width = 16385; }, "timeline size is out of range"},
        {"bitmap entry", [](VectorRecord& v) {
             VectorItemRecord b;
             b.type = 2;
             b.entry = 0;  // a file has no frame entries
             v.items.push_back(b);
         }, "bitmap entry names no frame entry"},
        {"palette", [](VectorRecord& v) {
             v.format = 7;
             VectorItemRecord b;
             b.type = 2;
             b.bitmapKind = 5;
             b.width = b.height = 1;
             b.data = {3, 0, 0, 0};
             b.palette = {1, 2, 3, 4};
             v.items.push_back(b);
         }, "a bitmap pixel names no palette entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorRecord v = good;
        c.spoil(v);
        std::string error;
        EXPECT_EQ(Load(EncodeVectorData(v), &error), nullptr);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(" at offset "), std::string::npos) << error;
    }
    // Cut anywhere, the data is refused without reading past its end.
    const std::vector<uint8_t> whole = EncodeVectorData(good);
    for (size_t n = 0; n < whole.size(); n += 4) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
        EXPECT_EQ(Load(cut), nullptr) << n;
    }
    EXPECT_NE(Load(whole), nullptr);
}

TEST_F(VectorData_, ChunkRecordsRoundTripThroughTheSpritesLoader) {
    SpriteRecord r;
    r.name = "spr_shape";
    r.kind = 1;
    r.width = r.height = 1;
    r.collisionKind = 0;
    auto v = std::make_shared<VectorRecord>(OneFrame({Rectangle(1, 0, 0, 8, 8, kRed)}, {Object(0, 1)}));
    v->bounds[1] = 40 * 20;
    v->bounds[3] = 30 * 20;
    r.vector = v;
    GameDataBuilder builder;
    WriteHeader(builder, HeaderRecord{});
    WriteSprites(builder, {r});
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(builder.Build(&image, &error)) << error;
    const GameDataImage view(image.data(), image.size());
    std::vector<DataChunk> chunks;
    ASSERT_TRUE(view.WalkChunks(&chunks, &error)) << error;
    Console_Settings().gameFormat2 = true;
    for (const DataChunk& c : chunks) {
        if (c.tag == DataTag("SPRT")) {
            ASSERT_TRUE(Sprite_Load(image.data() + c.payloadOffset, c.size, image.data(), image.size()));
        }
    }
    Console_Settings().gameFormat2 = false;
    const CSprite* s = Sprite_Get(Sprite_Find("spr_shape"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kSpriteVector);
    EXPECT_EQ(s->frameCount, 1);
    ASSERT_NE(s->vector, nullptr);
    EXPECT_EQ(s->vector->items.size(), 1u);
    EXPECT_EQ(s->width, 40);  // without masks: the bounds' integer part
    EXPECT_EQ(s->height, 30);
}

// ------------------------------------------------------------------ drawing

class VectorDraw : public VectorData_ {
protected:
    void Draw(CSprite* s, int frame, int32_t colour = 0xFFFFFF) {
        EXPECT_TRUE(s->DrawVector(frame, 0, 0, 0, 0, 1, 1, 0, colour, 1));
        VertexBatch_Flush();
    }
};

TEST_F(VectorDraw, FramesWrapAndMasksClipUpToTheirDepth) {
    // Ten frames, frame i showing a rectangle of red level 20 i.
    VectorRecord frames;
    frames.bounds[1] = frames.bounds[3] = 32 * 20;
    for (int i = 0; i < 10; ++i) {
        frames.items.push_back(Rectangle(i, 0, 0, 32, 32, 0xFF000000u | uint32_t(20 * i)));
        VectorFrameRecord f;
        f.objects = {Object(i, 1)};
        frames.frames.push_back(f);
    }
    CSprite* s = Load(EncodeVectorData(frames));
    ASSERT_NE(s, nullptr);
    Clear(kBlack);
    Draw(s, -1);
    EXPECT_TRUE(NearColour(Pixel(16, 16), 0xFF000000u | 180u, 3)) << std::hex << Pixel(16, 16);

    // A mask at depth 2 clipping to depth 5: the left half. Depth 3 (white, whole frame) is clipped;
    // depth 6 (green square at the bottom right) is not.
    CSprite* masked = Load(EncodeVectorData(OneFrame(
        {Rectangle(1, 0, 0, 16, 32, kWhite), Rectangle(2, 0, 0, 32, 32, kWhite), Rectangle(3, 20, 20, 28, 28, kGreen)},
        {Object(0, 2, 5), Object(1, 3), Object(2, 6)})));
    ASSERT_NE(masked, nullptr);
    const uint32_t stencilBefore = RenderStateManager::GetState(kRsStencilEnable);
    Clear(kBlack);
    Draw(masked, 0);
    EXPECT_TRUE(NearColour(Pixel(8, 8), kWhite, 3)) << std::hex << Pixel(8, 8);
    EXPECT_EQ(Pixel(24, 8), kBlack);
    EXPECT_TRUE(NearColour(Pixel(24, 24), kGreen, 3)) << std::hex << Pixel(24, 24);
    // The stencil is 0 again: a second draw (tinted red) masks the same half.
    Draw(masked, 0, 0x0000FF);
    EXPECT_TRUE(NearColour(Pixel(8, 8), kRed, 3)) << std::hex << Pixel(8, 8);
    EXPECT_EQ(Pixel(24, 8), kBlack);
    EXPECT_EQ(RenderStateManager::GetState(kRsStencilEnable), stencilBefore);
}

TEST_F(VectorDraw, SubshapeLimitsAntiAliasingAndTiling) {
    // A subshape of 70,000 points is skipped with its line; the next one draws.
    VectorItemRecord item = Rectangle(1, 0, 0, 16, 16, kRed);
    VectorSubShapeRecord huge = item.groups[0].subshapes[0];
    huge.points.resize(70000 * 2, 0.0f);
    huge.fringeOffsets.clear();
    huge.fringeEdges.clear();
    item.groups[0].subshapes.insert(item.groups[0].subshapes.begin(), huge);
    CSprite* s = Load(EncodeVectorData(OneFrame({item}, {Object(0, 1)})));
    ASSERT_NE(s, nullptr);
    Clear(kBlack);
    log.clear();
    Draw(s, 0);
    EXPECT_NE(log.find("SWF subshape has too many verts!!"), std::string::npos) << log;
    EXPECT_TRUE(NearColour(Pixel(8, 8), kRed, 3)) << std::hex << Pixel(8, 8);

    // The level is kept in 0..1.
    int count = 0;
    const BuiltinListEntry* list = SpriteDraw_Builtins(&count);
    auto call = [&](const char* name, double value) {
        RValue result, arg;
        RValue_InitUndefined(result);
        RValue_FromReal(arg, value);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(list[i].name, name) == 0) list[i].function(result, nullptr, nullptr, 1, &arg);
        return result;
    };
    call("draw_set_swf_aa_level", 2);
    EXPECT_EQ(call("draw_get_swf_aa_level", 0).real, 1.0);
    call("draw_set_swf_aa_level", -1);
    EXPECT_EQ(Vector_AntiAliasLevel(), 0.0f);
    // Fringes at level 1 widen the shape by their offsets: one pixel beyond its edge is covered.
    call("draw_enable_swf_aa", 1);
    call("draw_set_swf_aa_level", 1);
    Clear(kBlack);
    Draw(s, 0);
    EXPECT_NE(Pixel(16, 8), kBlack);
    EXPECT_EQ(Pixel(18, 8), kBlack);

    // Tiling with a scale of 0 draws nothing.
    VertexBatch_Flush();
    const int before = VertexBatch_DrawnVertexCount();
    EXPECT_TRUE(s->DrawVectorTiled(0, 0, 0, 0, 1, true, true, 0, 0, 32, 32, 0xFFFFFF, 1));
    EXPECT_EQ(VertexBatch_DrawnVertexCount(), before);
}

}  // namespace
