// The sprite built-ins of the resource group on sprites read from a builder-made sprites chunk.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "files/load_save.h"
#include "game_data_builder.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_blob.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "sprite_records.h"
#include "sprites/sprite.h"
#include "system_test_support.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

// A function-local static lets the hook in SetUp record through it: that lambda has no captures,
// so it could not reach a member of the fixture. The list outlives each test and has to be
// cleared; repeats are kept, in call order.
std::vector<int32_t>& Dirtied() {
    static std::vector<int32_t> sprites;
    return sprites;
}

class SpriteBuiltinTest : public SystemBuiltinTest {
protected:
    void SetUp() override {
        SystemBuiltinTest::SetUp();
        Sprite_FreeAll();
        Console_Settings().gameFormat2 = true;  // the builder writes data of the newer format
        Sprite_Init();
        Dirtied().clear();
        System_Hooks().dirtyInstanceBoxes = [](int32_t sprite) { Dirtied().push_back(sprite); };
        SpriteSource box;
        box.record.name = "spr_box";
        box.record.width = 30;
        box.record.height = 40;
        box.record.xOrigin = 5;
        box.record.yOrigin = 6;
        box.record.bboxLeft = 2;
        box.record.bboxTop = 3;
        box.record.bboxRight = 27;
        box.record.bboxBottom = 36;
        box.record.playbackSpeed = 12.0f;
        box.record.playbackSpeedType = 1;
        for (int i = 0; i < 3; ++i) box.frames.push_back(Image::Filled(30, 40, 0xFF0000FFu));
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        WriteSpritesWithFrames(builder, {box}, TextureEncoding::Raw, 128);
        std::string error;
        ASSERT_TRUE(builder.Build(&m_image, &error)) << error;
        const GameDataImage view(m_image.data(), m_image.size());
        std::vector<DataChunk> chunks;
        ASSERT_TRUE(view.WalkChunks(&chunks, &error)) << error;
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("SPRT"))
                ASSERT_TRUE(Sprite_Load(m_image.data() + c.payloadOffset, c.size, m_image.data(), m_image.size()));
        }
        // The loop above passes silently when there is no sprite chunk, so this is the check that
        // the sprite arrived. The tests rely on index 0.
        ASSERT_EQ(Sprite_Find("spr_box"), 0);
    }
    void TearDown() override {
        // The hook, the sprites and the format flag are all program-wide, so each is put back; a
        // hook left in place would go on recording for other tests.
        System_Hooks().dirtyInstanceBoxes = nullptr;
        Sprite_FreeAll();
        Console_Settings().gameFormat2 = false;
        SystemBuiltinTest::TearDown();
    }
    // A member rather than a local of SetUp, so the bytes passed to Sprite_Load stay alive until
    // after TearDown has freed the sprites.
    std::vector<uint8_t> m_image;
};

TEST_F(SpriteBuiltinTest, QueriesReadTheSpriteOrAnswerForNone) {
    struct Case {
        const char* name;
        double box;
        double none;
    };
    const Case cases[] = {
        {"sprite_exists", 1, 0},         {"sprite_get_number", 3, -1},     {"sprite_get_width", 30, -1},
        {"sprite_get_height", 40, -1},   {"sprite_get_xoffset", 5, -1},    {"sprite_get_yoffset", 6, -1},
        {"sprite_get_bbox_mode", 0, -1}, {"sprite_get_bbox_left", 2, -1},  {"sprite_get_bbox_top", 3, -1},
        {"sprite_get_bbox_right", 27, -1}, {"sprite_get_bbox_bottom", 36, -1}, {"sprite_get_speed", 12, -1},
        {"sprite_get_speed_type", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal(c.name, {Real(0)}), c.box) << c.name;
        EXPECT_EQ(CallReal(c.name, {Real(99)}), c.none) << c.name;
    }
    EXPECT_EQ(CallText("sprite_get_name", {Real(0)}), "spr_box");
    EXPECT_EQ(CallText("sprite_get_name", {Real(99)}), "<undefined>");
    Lines().clear();
    Call("sprite_set_speed", {Real(99), Real(1), Real(0)});
    EXPECT_EQ(AllLines(), "Sprite id 99 not found\n");
    // The call replaces both values: speed 12 of type 1 becomes 7.5 of type 0. 7.5 has an exact
    // binary form, so the comparison can be exact.
    Call("sprite_set_speed", {Real(0), Real(7.5), Real(0)});
    EXPECT_EQ(CallReal("sprite_get_speed", {Real(0)}), 7.5);
    EXPECT_EQ(CallReal("sprite_get_speed_type", {Real(0)}), 0);
}

TEST_F(SpriteBuiltinTest, SettersChangeTheSpriteAndDirtyInstanceBoxes) {
    // The origin moves and the bounding radius follows: from (0, 0) the far corner of 30 x 40 is 50.
    Call("sprite_set_offset", {Real(0), Real(0), Real(0)});
    // sqrt(900 + 1600) = 50. From the loaded origin (5, 6) the far corner would be at (25, 34),
    // about 42.2 away, so 50 is the value for the new origin.
    EXPECT_EQ(Sprite_Get(0)->cullRadius, 50);
    EXPECT_EQ(CallReal("sprite_get_xoffset", {Real(0)}), 0);
    // Outside manual mode the box stays, but instance boxes are still marked.
    Call("sprite_set_bbox", {Real(0), Real(1), Real(1), Real(9), Real(9)});
    EXPECT_EQ(CallReal("sprite_get_bbox_right", {Real(0)}), 27);
    Call("sprite_set_bbox_mode", {Real(0), Real(2)});
    Call("sprite_set_bbox", {Real(0), Real(1), Real(1), Real(9), Real(9)});
    EXPECT_EQ(CallReal("sprite_get_bbox_right", {Real(0)}), 9);
    // One entry for each of the four calls above, all for sprite 0: the offset, the ignored box,
    // the mode and the accepted box.
    EXPECT_EQ(Dirtied(), (std::vector<int32_t>{0, 0, 0, 0}));
    Call("sprite_set_offset", {Real(99), Real(0), Real(0)});
    EXPECT_EQ(Dirtied().size(), 4u);
}

TEST_F(SpriteBuiltinTest, RunTimeOperationsCheckTheirSprites) {
    // The first two rows put the missing sprite on either side of the operation. Sprite 0 comes
    // from the data file and was never duplicated, which is what the surface row needs; the last
    // row passes one argument too many.
    ExpectErrors({
        {"sprite_assign", {Real(99), Real(0)}, "Cannot assign to or from non-existing sprite"},
        {"sprite_merge", {Real(0), Real(99)}, "Cannot merge to or from non-existing sprite"},
        {"sprite_add_from_surface", {Real(0), Real(0), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0)},
         "sprite_add_from_surface() requires the destination sprite to have been duplicated"},
        {"sprite_get_nineslice", {Real(0), Real(0)},
         "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument"},
    });
    EXPECT_EQ(CallReal("sprite_duplicate", {Real(99)}), -1);
    EXPECT_EQ(CallReal("sprite_delete", {Real(99)}), -1);
    EXPECT_EQ(CallReal("sprite_replace", {Real(99), Real(0), Real(1), Real(0), Real(0), Real(0), Real(0)}), -1);
    // A surface that is not there still leaves a new, empty sprite.
    const double made = CallReal("sprite_create_from_surface",
                                 {Real(-1), Real(0), Real(0), Real(8), Real(8), Real(0), Real(0), Real(0), Real(0)});
    // Sprite 0 is the only one loaded, so the new sprite takes index 1, and its generated name
    // ends in the same number.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(CallText("sprite_get_name", {Real(made)}), "__newsprite1");
    EXPECT_EQ(CallReal("asset_get_index", {RValue(Text("__newsprite1"))}), 1);

    // One call and the exact console text it must print. A result of -2 means the returned value
    // is not compared, as in the sprite_save row.
    struct Notice {
        const char* name;
        std::vector<RValue> args;
        double result;
        const char* line;
    };
    const Notice notices[] = {
        {"sprite_prefetch", {Real(99)}, 0, "sprite_prefetch: Sprite id 99 not found\n"},
        {"sprite_flush", {Real(99)}, 0, "sprite_flush: Sprite id 99 not found\n"},
        {"sprite_prefetch_multi", {Real(0)}, -1, "sprite_prefetch_multi: parameter should be array of sprite indices\n"},
        {"sprite_set_nineslice", {Real(0), Real(5)}, -1,
         "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"},
        {"sprite_save", {Real(0), Real(0), Real(0)}, -2, "sprite_save() failed - no bitmap data available\n"},
    };
    for (const Notice& n : notices) {
        Lines().clear();
        RValue r = Call(n.name, n.args);
        if (n.result != -2) EXPECT_EQ(r.real, n.result) << n.name;
        EXPECT_EQ(AllLines(), n.line) << n.name;
    }
    // Success gives 0 as well, the same as the missing sprite above, so the console line is what
    // tells the two apart.
    EXPECT_EQ(CallReal("sprite_prefetch", {Real(0)}), 0);
    EXPECT_EQ(CallReal("sprite_set_cache_size", {Real(0), Real(1)}), 0);
}

// Decodes a PNG file of the save area: its words, empty when there is none.
std::vector<uint32_t> SavedPng(const std::string& name, int* width, int* height) {
    // A missing file leaves the stream unreadable and the byte vector empty, so the decoder is
    // handed zero bytes. Binary mode keeps Windows from translating line-end bytes inside the PNG.
    std::ifstream in(Win32_GetSaveDirectory() + name, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    std::vector<uint32_t> words;
    if (uint8_t* pixels = ReadPNG_DecodeNew(file.data(), uint32_t(file.size()), width, height)) {
        // The decoder's buffer belongs to the caller. Its pixels, four bytes each, are copied out
        // before the buffer goes back to the memory manager.
        words.resize(size_t(*width) * size_t(*height));
        std::memcpy(words.data(), pixels, words.size() * 4);
        MemoryManager_Deallocate(pixels);
    }
    return words;
}

TEST_F(SpriteBuiltinTest, SavesWriteTheFrameBitmapsOfRunTimeSprites) {
    // Three 16 x 16 frames of their own colours, kept as bitmaps as a sprite made at run time keeps them.
    auto* sprite = new CSprite;
    sprite->width = sprite->height = 16;
    sprite->frameCount = sprite->bitmapCount = 3;
    sprite->bitmaps = new CBitmap32*[3];
    const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    // Each bitmap is 16 x 16 = 256 words. The vector is a temporary that dies at the end of the
    // statement, so its pointer is good only during the constructor call.
    for (int i = 0; i < 3; ++i) sprite->bitmaps[i] = new CBitmap32(16, 16, std::vector<uint32_t>(256, colours[i]).data());
    const double index = Sprite_Add(sprite, "spr_frames");

    Call("sprite_save_strip", {Real(index), RValue(Text("saved-sprites/strip.png"))});
    // Starting from zero means a strip that was not written fails the size checks, which are fatal
    // because the loop after them indexes into the words.
    int w = 0, h = 0;
    const std::vector<uint32_t> strip = SavedPng("saved-sprites/strip.png", &w, &h);
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 16);
    // The bottom row is sampled at the first and last column of each frame, where a shift by one
    // pixel would show: x = 15 gives colours[0], x = 16 gives colours[1]. The highest index, 15 *
    // 48 + 47 = 767, is the last of the 768 words.
    for (int x : {0, 15, 16, 31, 32, 47}) EXPECT_EQ(strip[size_t(15 * 48 + x)], colours[x / 16]) << x;

    Call("sprite_save", {Real(index), Real(1), RValue(Text("saved-sprites/frame.png"))});
    const std::vector<uint32_t> frame = SavedPng("saved-sprites/frame.png", &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(frame, std::vector<uint32_t>(256, colours[1]));

    // The sprite of the data file keeps no bitmaps: nothing is written.
    Lines().clear();
    Call("sprite_save_strip", {Real(0), RValue(Text("saved-sprites/none.png"))});
    EXPECT_EQ(AllLines(), "sprite_save_strip() failed - Missing bitmap data\n");
    EXPECT_TRUE(SavedPng("saved-sprites/none.png", &w, &h).empty());
}

}  // namespace
