// Sprites changed at run time and the sprite queries, on the OpenGL device: frames read back from
// (half-size) pages, strips, merges, alpha from another sprite, refusals, and the UVs, texture and
// info struct of frames on pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "draw/surfaces.h"
#include "engine_fixture.h"
#include "files/async_request.h"
#include "gfx/display_device.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_runtime.h"

namespace {

std::vector<std::string>* g_errors = nullptr;

// A sprite of frames held as bitmaps of their own, each one colour.
int32_t BitmapSprite(int w, int h, const std::vector<uint32_t>& colours) {
    auto* s = new CSprite;
    s->width = w;
    s->height = h;
    s->frameCount = s->bitmapCount = static_cast<int32_t>(colours.size());
    s->bitmaps = new CBitmap32*[colours.size()];
    for (size_t i = 0; i < colours.size(); ++i) {
        std::vector<uint32_t> pixels(size_t(w) * h, colours[i]);
        s->bitmaps[i] = new CBitmap32(w, h, pixels.data());
    }
    s->CreateTextures();
    s->BuildTexturePageEntries();
    return Sprite_Add(s, "spr_bitmaps");
}

class SpriteRuntime : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        g_errors = &errors;
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        Sprite_Init();
    }
    void TearDown() override {
        Sprite_FreeAll();
        for (TexturePageEntry* e : pageEntries) {
            TPE_Unregister(e);
            delete e;
        }
        ObjectModel_Reset();
        ObjectPool_FreeAll();
        Error_SetHandler(previous);
        g_errors = nullptr;
        EngineGl::TearDown();
    }
    // A page texture of size x size whose pixel (x, y) is 0xFF000000 | y << 8 | x.
    int Page(int size) {
        std::vector<uint32_t> pixels(size_t(size) * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) pixels[size_t(y) * size + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
        return GR_Texture_CreateFromData(size, size, pixels.data(), size * size * 4);
    }
    // A sprite of the data file's kind: one frame on a page entry it does not own.
    int32_t PageSprite(TexturePageEntry entry, int w, int h) {
        auto* e = new TexturePageEntry(entry);
        TPE_Register(e);
        pageEntries.push_back(e);
        auto* s = new CSprite;
        s->width = w;
        s->height = h;
        s->frameCount = 1;
        s->entries = new TexturePageEntry*[1]{e};
        return Sprite_Add(s, "spr_page");
    }
    RValue Call(const char* name, std::vector<double> arguments) {
        RValue result;
        RValue_InitUndefined(result);
        int count = 0;
        const BuiltinListEntry* list = SpriteDraw_Builtins(&count);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(list[i].name, name) != 0) continue;
            std::vector<RValue> args(arguments.size());
            for (size_t k = 0; k < arguments.size(); ++k) RValue_FromReal(args[k], arguments[k]);
            list[i].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
            return result;
        }
        ADD_FAILURE() << "no built-in " << name;
        return result;
    }
    std::vector<double> Reals(RValue value) {
        std::vector<double> out;
        if (RValue_Kind(value) == VALUE_ARRAY) {
            for (int32_t i = 0; i < value.array->Length(); ++i) out.push_back(value.array->ElementAt(i)->real);
        }
        RValue_Release(value);
        return out;
    }
    std::vector<TexturePageEntry*> pageEntries;
    std::vector<std::string> errors;
    ScriptErrorHandler previous = nullptr;
};

TEST_F(SpriteRuntime, UVsTextureAndInfoReadFramesOnPages) {
    const int page = Page(256);
    const int32_t s = PageSprite({64, 32, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)}, 16, 16);
    EXPECT_EQ(Reals(Call("sprite_get_uvs", {double(s), 0})),
              (std::vector<double>{0.25, 0.125, 0.3125, 0.1875, 0, 0, 1, 1}));
    RValue texture = Call("sprite_get_texture", {double(s), 0});
    EXPECT_EQ(RValue_Kind(texture), VALUE_PTR);
    EXPECT_EQ(texture.ptr, Sprite_Get(s)->entries[0]);

    // A null entry reports zeros in the info struct and the whole texture as UVs.
    Sprite_Get(s)->entries[0] = nullptr;
    EXPECT_EQ(Reals(Call("sprite_get_uvs", {double(s), 0})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    RValue info = Call("sprite_get_info", {double(s)});
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    const RValue* frames = QPObjectBase::FindSlotByName(info.object, "frames");
    ASSERT_EQ(RValue_Kind(*frames), VALUE_ARRAY);
    ASSERT_EQ(frames->array->Length(), 1);
    EXPECT_EQ(QPObjectBase::FindSlotByName(frames->array->ElementAt(0)->object, "crop_width")->real, 0.0);
    EXPECT_EQ(QPObjectBase::FindSlotByName(info.object, "frame_speed")->real, 1.0);
    EXPECT_EQ(QPObjectBase::FindSlotByName(info.object, "frame_type")->real, -1.0);
    RValue_Release(info);
    Sprite_Get(s)->entries[0] = pageEntries[0];

    // Missing sprites leave the info result alone; other kinds are refused.
    RValue missing = Call("sprite_get_info", {99});
    EXPECT_EQ(RValue_Kind(missing), VALUE_UNDEFINED);
    Sprite_Get(s)->kind = kSpriteSkeleton;
    RValue skeleton = Call("sprite_get_texture", {double(s), 0});
    EXPECT_EQ(RValue_Kind(skeleton), VALUE_REAL);
    EXPECT_EQ(skeleton.real, -1.0);
    Sprite_Get(s)->kind = kSpriteVector;
    Call("sprite_get_uvs", {double(s), 0});
    Sprite_Get(s)->kind = kSpriteBitmap;
    Call("sprite_get_uvs", {99, 0});
    EXPECT_EQ(errors, (std::vector<std::string>{"sprite_get_texture: not supported for skeleton based sprites",
                                                "sprite_get_uvs: not supported for vector sprites",
                                                "Trying to get texture from non-existing sprite."}));
}

TEST_F(SpriteRuntime, DuplicatingAHalfSizePageGivesHalfSizeBitmapsDrawnAtSourceSize) {
    const int page = Page(32);
    // The frame is 16 x 16 but stored at half size: 8 x 8 texels at (4, 2), offset (2, 0) in the frame.
    const int32_t s = PageSprite({4, 2, 8, 8, 2, 0, 16, 16, 16, 16, int16_t(page)}, 16, 16);
    const int32_t copy = Sprite_Duplicate(s);
    ASSERT_GE(copy, 0);
    const CSprite* c = Sprite_Get(copy);
    ASSERT_EQ(c->bitmapCount, 1);
    EXPECT_EQ(c->bitmaps[0]->width, 8);
    EXPECT_EQ(c->bitmaps[0]->height, 8);
    EXPECT_EQ(c->bitmaps[0]->pixels[0], 0u);                             // left of the stored image
    EXPECT_EQ(c->bitmaps[0]->pixels[1], 0xFF000000u | 2u << 8 | 4u);     // page texel (4, 2)
    ASSERT_TRUE(c->entriesOwned);
    EXPECT_EQ(c->entries[0]->crop_width, 16);
    EXPECT_EQ(c->entries[0]->original_height, 16);
    EXPECT_STREQ(Sprite_GetName(copy), ("__newsprite" + std::to_string(copy)).c_str());
    EXPECT_EQ(Sprite_Find(Sprite_GetName(copy)), copy);
}

TEST_F(SpriteRuntime, StripsMergesAlphaAndRefusals) {
    // More frames than columns: the load fails.
    CSprite strip;
    std::vector<uint32_t> pixels(4 * 2, 0xFF0000FFu);
    EXPECT_FALSE(strip.LoadFromImage(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 2, 5, false, false, false,
                                     0, 0, true));
    EXPECT_TRUE(strip.LoadFromImage(reinterpret_cast<const uint8_t*>(pixels.data()), 4, 2, 4, false, false, false, 0,
                                    0, true));
    EXPECT_EQ(strip.frameCount, 4);
    EXPECT_EQ(strip.width, 1);

    // A sprite merged with itself doubles once; assigned to itself it stays.
    const int32_t a = BitmapSprite(4, 4, {0xFF0000FFu, 0xFF00FF00u});
    Sprite_Merge(a, a);
    EXPECT_EQ(Sprite_Get(a)->frameCount, 4);
    EXPECT_EQ(Sprite_Get(a)->bitmaps[3]->pixels[0], 0xFF00FF00u);
    EXPECT_TRUE(Sprite_Assign(a, a));
    EXPECT_EQ(Sprite_Get(a)->frameCount, 4);

    // Alpha from another sprite's brightness: min(alpha, (r + g + b) / 3), frames taken in turn.
    const int32_t mask = BitmapSprite(4, 4, {0xFF303030u, 0xFFFFFFFFu});
    Sprite_SetAlphaFromSprite(Sprite_Get(a), Sprite_Get(mask));
    EXPECT_EQ(Sprite_Get(a)->bitmaps[0]->pixels[0] >> 24, 0x30u);
    EXPECT_EQ(Sprite_Get(a)->bitmaps[1]->pixels[0] >> 24, 0xFFu);
    EXPECT_EQ(Sprite_Get(a)->bitmaps[2]->pixels[0] >> 24, 0x30u);

    // A sprite without bitmaps of its own cannot be merged into.
    const int32_t page = PageSprite({0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(Page(8))}, 4, 4);
    Sprite_Merge(page, a);
    Sprite_SetAlphaFromSprite(Sprite_Get(page), Sprite_Get(a));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "sprite_merge() requires the destination sprite to have been duplicated",
                          "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated"}));
    EXPECT_EQ(Sprite_Get(page)->frameCount, 1);

    // Names past the path limit are refused, not cut; the table is unchanged.
    const int32_t size = Sprite_TableSize();
    EXPECT_EQ(Sprite_AddFromFile(std::string(1100, 'a').c_str(), 1, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_TableSize(), size);
    // A deleted slot stays empty; its index is never reused.
    EXPECT_TRUE(Sprite_Delete(mask));
    EXPECT_FALSE(Sprite_Delete(mask));
    EXPECT_EQ(Sprite_AddEmpty(), size);
}

TEST_F(SpriteRuntime, PlaceholdersAreA64PixelFrame) {
    Display_State().deviceReady = true;
    const int32_t index = Sprite_AddEmpty();
    ASSERT_EQ(Sprite_SetPlaceholder(index), index);
    const CSprite* s = Sprite_Get(index);
    ASSERT_EQ(s->bitmapCount, 1);
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 64);
    EXPECT_EQ(s->bitmaps[0]->pixels[0] >> 24, 0u);  // the corner stays clear

    // A failed download with a placeholder asked for: the circle, and no map for the event.
    int32_t added = -1;
    SpriteAsyncInfo* info = Sprite_CreateAsync(&added, 0, 0, 1, 0);
    auto* request = new HTTP_REQ_CONTEXT("http://host/x.png", 0, nullptr, nullptr, nullptr, false);
    request->httpStatus = 500;
    int32_t map = 7;
    EXPECT_EQ(Sprite_AddAsyncCompleteOrPlaceholder(request, info, &map), 60);
    EXPECT_EQ(map, -1);
    EXPECT_EQ(Sprite_Get(added)->frameCount, 1);
    Sprite_AddAsyncFree(info);
    AsyncRequest_Delete(request);
    GR_Surface_FreeAll();
}

}  // namespace
