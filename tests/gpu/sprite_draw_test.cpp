// Sprite drawing: every draw_sprite built-in places the frame's pixels as its rules say (read back
// from the frame target), frame -1 and wrapping, culling, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_error.h"
#include "engine_fixture.h"
#include "gfx/bitmap32.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
std::vector<std::string>* g_errors = nullptr;

// Four 8 x 8 frames of one colour each, origin (4, 4), textures of their own.
int32_t MakeSprite(const char* name) {
    auto* s = new CSprite;
    s->width = s->height = 8;
    s->xOrigin = s->yOrigin = 4;
    s->frameCount = s->bitmapCount = 4;
    s->bitmaps = new CBitmap32*[4];
    const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
    for (int i = 0; i < 4; ++i) {
        std::vector<uint32_t> pixels(64, colours[i]);
        s->bitmaps[i] = new CBitmap32(8, 8, pixels.data());
    }
    s->CreateTextures();
    s->BuildTexturePageEntries();
    s->ComputeCullRadius();
    return Sprite_Add(s, name);
}

class SpriteDraw : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        g_errors = &errors;
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        Sprite_Init();
        sprite = MakeSprite("spr_box");
        self = new CInstance(0, 0, 100001, 0, false);
        self->imageIndex = 1;
        SpriteDraw_SetRoomSizeSource([](int* w, int* h) {
            *w = *h = kFrameSize;
            return true;
        });
    }
    void TearDown() override {
        SpriteDraw_SetRoomSizeSource(nullptr);
        QPObjectBase::FreeNow(self, false);
        QPObjectBase::FreeNow(Instance_Prototype(), false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        ObjectPool_FreeAll();
        Sprite_FreeAll();
        Error_SetHandler(previous);
        g_errors = nullptr;
        EngineGl::TearDown();
    }
    void Call(const char* name, std::vector<double> arguments) {
        int count = 0;
        const BuiltinListEntry* list = SpriteDraw_Builtins(&count);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(list[i].name, name) != 0) continue;
            ASSERT_EQ(list[i].argumentCount, static_cast<int32_t>(arguments.size())) << name;
            std::vector<RValue> args(arguments.size());
            for (size_t k = 0; k < arguments.size(); ++k) RValue_FromReal(args[k], arguments[k]);
            RValue result;
            result.kind = VALUE_UNDEFINED;
            result.flags = 0;
            result.i64 = 0;
            const char* outer = Builtin_SetCurrentName(name);
            list[i].function(result, self, self, static_cast<int>(args.size()), args.data());
            Builtin_SetCurrentName(outer);
            return;
        }
        FAIL() << "no built-in " << name;
    }
    int32_t sprite = -1;
    CInstance* self = nullptr;
    std::vector<std::string> errors;
    ScriptErrorHandler previous = nullptr;
};

struct At {
    int x, y;
    uint32_t colour;
};

}  // namespace

TEST_F(SpriteDraw, EveryVariantPlacesTheFrame) {
    const double s = sprite;
    struct Case {
        const char* what;
        const char* name;
        std::vector<double> args;
        std::vector<At> checks;
    };
    const std::vector<Case> cases = {
        {"draw_sprite at its origin", "draw_sprite", {s, 0, 10, 10}, {{6, 6, kRed}, {13, 13, kRed}, {5, 5, kBlack}, {14, 14, kBlack}}},
        {"frame -1: the caller's image", "draw_sprite", {s, -1, 10, 10}, {{6, 6, kGreen}}},
        {"frame -1.000001 is within the epsilon", "draw_sprite", {s, -1.000001, 10, 10}, {{6, 6, kGreen}}},
        {"frame 9 wraps to 1", "draw_sprite", {s, 9, 10, 10}, {{6, 6, kGreen}}},
        {"scaled by 2 about its origin", "draw_sprite_ext", {s, 0, 16, 16, 2, 2, 0, double(0xFFFFFF), 1},
         {{8, 8, kRed}, {23, 23, kRed}, {7, 7, kBlack}, {24, 24, kBlack}}},
        {"tinted blue", "draw_sprite_ext", {s, 3, 16, 16, 1, 1, 0, double(0xFF0000), 1}, {{16, 16, kBlue}}},
        {"stretched: the origin is ignored", "draw_sprite_stretched", {s, 0, 2, 2, 4, 6},
         {{2, 2, kRed}, {5, 7, kRed}, {6, 2, kBlack}, {2, 8, kBlack}}},
        {"stretched to width 0: nothing", "draw_sprite_stretched", {s, 0, 2, 2, 0, 6}, {{2, 2, kBlack}}},
        {"a part of 3 x 3", "draw_sprite_part", {s, 2, 2, 2, 3, 3, 20, 20}, {{20, 20, kBlue}, {22, 22, kBlue}, {23, 20, kBlack}}},
        {"a part scaled", "draw_sprite_part_ext", {s, 2, 0, 0, 2, 2, 20, 20, 2, 2, double(0xFFFFFF), 1},
         {{23, 23, kBlue}, {24, 20, kBlack}}},
        {"general with four white corners", "draw_sprite_general",
         {s, 0, 0, 0, 8, 8, 1, 1, 1, 1, 0, double(0xFFFFFF), double(0xFFFFFF), double(0xFFFFFF), double(0xFFFFFF), 1},
         {{1, 1, kRed}, {8, 8, kRed}, {9, 9, kBlack}}},
        {"on four free corners", "draw_sprite_pos", {s, 1, 4, 4, 12, 4, 12, 12, 4, 12, 1}, {{5, 5, kGreen}, {11, 11, kGreen}, {13, 5, kBlack}}},
        {"tiled over the room", "draw_sprite_tiled", {s, 0, 3, 3}, {{0, 0, kRed}, {31, 31, kRed}, {17, 2, kRed}}},
        {"tiled and scaled", "draw_sprite_tiled_ext", {s, 1, 0, 0, 2, 2, double(0xFFFFFF), 1}, {{0, 0, kGreen}, {31, 31, kGreen}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kBlack);
        Call(c.name, c.args);
        const std::vector<uint32_t> frame = Frame();
        for (const At& a : c.checks) EXPECT_EQ(frame[size_t(a.y) * kFrameSize + a.x], a.colour) << a.x << "," << a.y;
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SpriteDraw, CullingDirectEntriesAndRefusals) {
    CSprite* s = Sprite_Get(sprite);
    // Far outside the view: culled, no vertices; with culling off it is drawn.
    VertexBatch_Flush();
    s->DrawExt(0, 1000, 1000, 1, 1, 0, -1, 1);
    EXPECT_EQ(VertexBatch_State().count, 0);
    GR_Draw_SetCullingOff(true);
    s->DrawExt(0, 1000, 1000, 1, 1, 0, -1, 1);
    EXPECT_EQ(VertexBatch_DrawnVertexCount(), 6);
    GR_Draw_SetCullingOff(false);
    VertexBatch_Flush();
    // Frame -1 of the extended draw is frame 3 (floored, wrapped).
    Clear(kBlack);
    s->DrawExt(-1, 10, 10, 1, 1, 0, -1, 1);
    EXPECT_EQ(Pixel(10, 10), kWhite);
    // The direct entries of compiled code: a negative frame is the image index truncated.
    self->imageIndex = 2.7f;
    Clear(kBlack);
    DrawSpriteExt_Direct(self, sprite, -3, 10, 10, 1, 1, 0, -1, 1);
    EXPECT_EQ(Pixel(10, 10), kBlue);
    self->spriteIndex = sprite;
    self->x = self->y = 20;
    self->imageIndex = 1;
    Clear(kBlack);
    DrawSelf_Direct(self);
    EXPECT_EQ(Pixel(20, 20), kGreen);
    EXPECT_EQ(Sprite_CurrentDrawInstance(), nullptr);

    // Refusals raise their texts before anything is drawn.
    Call("draw_sprite", {99, 0, 0, 0});
    s->nineSlice = new CNineSliceData;
    s->nineSlice->enabled = true;
    Call("draw_sprite_general", {double(sprite), 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1, -1, -1, 1});
    s->kind = kSpriteSkeleton;
    Call("draw_sprite_part", {double(sprite), 0, 0, 0, 1, 1, 0, 0});
    s->kind = kSpriteBitmap;
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Trying to draw non-existing sprite.",
                          "This function can't be used to draw sprites that have nine-slice drawing enabled",
                          "draw_sprite_part: not supported for skeleton based sprites"}));
    // No current room: the tiled built-in draws nothing and raises nothing.
    SpriteDraw_SetRoomSizeSource([](int*, int*) { return false; });
    VertexBatch_Flush();
    Call("draw_sprite_tiled", {double(sprite), 0, 0, 0});
    EXPECT_EQ(VertexBatch_State().count, 0);
    EXPECT_EQ(errors.size(), 3u);
}

// The culling test of the room's 32 x 32 view. Under the identity world matrix of a room it takes
// each plane's one coordinate; it must answer as the whole plane sums of the moved centre do, at a
// hair either side of every side, and for centres that are infinite or not a number (whose sums are
// not numbers: never left out). A world matrix that moves the sprites is applied, and the identity
// is noticed again when it comes back.
TEST_F(SpriteDraw, CullingTestAnswersAsThePlaneSums) {
    auto sums = [](float x, float y, float z, float radius) {
        float planes[6][4];
        GR_D3D_GetFrustumPlanes(planes);
        Matrix44 world;
        Matrix_Get(kMatrixWorld, world);
        const float* m = world.m;
        const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float cz = x * m[2] + y * m[6] + z * m[10] + m[14];
        const float r = radius * Matrix_WorldScale();
        for (const float* p : planes) {
            if (p[0] * cx + p[1] * cy + p[2] * cz + p[3] < -r) return false;
        }
        return true;
    };
    struct Case {
        float x, y, r;
        bool seen;
    };
    ASSERT_TRUE(GR_D3D_Frustum().alongAxes);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {16, 16, 0, true},  {-3, 16, 4, true},  {-5, 16, 4, false}, {35, 16, 4, true},   {37, 16, 4, false},
        {16, -3, 4, true},  {16, -5, 4, false}, {16, 35, 4, true},  {16, 37, 4, false},  {inf, 16, 4, true},
        {-inf, 16, 4, true}, {16, inf, 4, true}, {nan, 16, 4, true}, {16, nan, 4, true}, {16, 16, nan, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sprite_IsInFrustum(c.x, c.y, 0, c.r), c.seen) << c.x << "," << c.y << " r " << c.r;
    }
    // A few steps of the last bit either side of each side, and depths beyond the near and far.
    for (float r : {0.0f, 4.0f, 0.3f}) {
        for (float side : {-r, 32 + r}) {
            float x = side;
            for (int i = 0; i < 4; ++i) x = std::nextafter(x, -inf);
            for (int i = 0; i < 8; ++i, x = std::nextafter(x, inf)) {
                EXPECT_EQ(Sprite_IsInFrustum(x, 16, 0, r), sums(x, 16, 0, r)) << x << " r " << r;
                EXPECT_EQ(Sprite_IsInFrustum(16, x, 0, r), sums(16, x, 0, r)) << x << " r " << r;
            }
        }
    }
    for (float z : {-20000.0f, -1.0f, 0.5f, 20000.0f, inf}) {
        EXPECT_EQ(Sprite_IsInFrustum(16, 16, z, 1), sums(16, 16, z, 1)) << z;
    }
    // Moved 100 to the right by the world matrix.
    Matrix44 moved = Matrix_Identity();
    moved.m[12] = 100;
    Matrix_Set(kMatrixWorld, moved);
    EXPECT_TRUE(Sprite_IsInFrustum(-90, 16, 0, 1));
    EXPECT_FALSE(Sprite_IsInFrustum(10, 16, 0, 1));
    Matrix_SetWorldIdentity();
    EXPECT_FALSE(Sprite_IsInFrustum(-90, 16, 0, 1));
    EXPECT_TRUE(Sprite_IsInFrustum(10, 16, 0, 1));
}
