// Nine-slice sprites: the settings object as scripts see it (properties, errors, the cache flag, its
// life under the collector) and nine-slice drawing read back from a surface.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/value_cases_support.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variables.h"
#include "core/runtime/weak_ref.h"
#include "draw/primitives.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "engine_fixture.h"
#include "gfx/bitmap32.h"
#include "gfx/display_device.h"
#include "gfx/draw_state.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_runtime.h"
#include "support/gc_test_support.h"

namespace {

// The error and console hooks take plain function pointers, so their lambdas cannot capture the
// fixture. They reach the running test's strings through these two globals, which are set in SetUp
// and null again after TearDown.
std::vector<std::string>* g_errors = nullptr;
std::string* g_console = nullptr;

// Runs on the object model and collector alone, with no graphics device. Raised errors and console
// text land in members, so a test can compare exact messages and count warnings.
class NineSliceObject : public testing::Test {
protected:
    void SetUp() override {
        global = GcTest_StartWithGlobal();
        g_errors = &errors;
        g_console = &console;
        // g_errors and g_console must point at the members before the handlers go in, because both
        // lambdas dereference them without a null check.
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        Console_SetCapture([](const char* text) { *g_console += text; });
        Console_EnableDebugConsole(true);
        Sprite_Init();
    }
    // The sprites and roots go before the collection, so it can reclaim what they held. The hooks
    // are removed before the pointers they write through become null.
    void TearDown() override {
        Sprite_FreeAll();
        GcTest_DropRoots();
        GC_CollectAll();
        GcTest_RestoreDefaults();
        Console_SetCapture(nullptr);
        Error_SetHandler(previous);
        g_errors = nullptr;
        g_console = nullptr;
    }
    // Makes a settings object and stores it in a named slot of the global object, which keeps it
    // reachable. The returned pointer is borrowed, so the caller must not free it.
    CNineSliceData* Keep(const char* name) {
        RValue value;
        RValue_InitUndefined(value);  // the maker releases what its out value held
        NineSlice_NewObject(value);
        QPObjectBase::SetNamedObject(global, name, value.object, 0);
        return static_cast<CNineSliceData*>(value.object);
    }
    // Without an index the slot is read directly. With one, the read goes through
    // Variable_GetFromObject, the path that raises the index errors checked below. Callers release
    // a result that holds an array.
    static RValue Get(QPObjectBase* object, const char* name, int32_t index = ARRAY_INDEX_NONE) {
        const int32_t id = Variable_SlotIdForName(name);
        if (index == ARRAY_INDEX_NONE) return *object->ReadSlot(id);
        RValue out;
        RValue_InitUndefined(out);
        Variable_GetFromObject(object, id, index, &out, false, false);
        return out;
    }
    // Takes over the value: it is released here after the store, so a caller can pass a fresh
    // array and forget it.
    static void Set(QPObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
        Variable_SetOnObject(object, Variable_SlotIdForName(name), index, &value);
        RValue_Release(value);
    }
    static RValue Array(std::vector<double> reals) {
        RValue v;
        v.kind = VALUE_ARRAY;
        v.flags = 0;
        v.array = Array_New();
        v.array->SetLength(int32_t(reals.size()));
        for (size_t i = 0; i < reals.size(); ++i) RValue_FromReal(*v.array->ElementAt(int32_t(i)), reals[i]);
        return v;
    }
    static std::vector<int32_t> Modes(const CNineSliceData* n) { return {n->tileModes, n->tileModes + 5}; }

    QPObjectBase* global = nullptr;
    std::vector<std::string> errors;
    std::string console;
    ScriptErrorHandler previous = nullptr;
};

// The rows share one object and run in order, so each row's stored modes build on the row before.
// The two-element row raises and must leave {1, 2, 3, 4, 0} from the first row untouched.
TEST_F(NineSliceObject, PropertiesConvertCheckAndMarkTheCache) {
    CNineSliceData* n = Keep("slices");
    EXPECT_STREQ(n->classText, "NineSlice");
    RValue left = Get(n, "left");
    EXPECT_EQ(RValue_Kind(left), VALUE_REAL);
    EXPECT_EQ(left.real, 0.0);

    struct Case {
        const char* what;
        std::vector<double> modes;  // empty: a plain number
        std::vector<int32_t> stored;
        const char* error;
        // How many times the invalid-mode warning must appear for this row, exactly.
        int consoleLines;
    };
    const Case cases[] = {
        {"bad mode defaults to stretch", {1, 2, 3, 4, 7}, {1, 2, 3, 4, 0}, nullptr, 1},
        {"two elements raise", {1, 2}, {1, 2, 3, 4, 0}, "Array passed to tilemode property is too small - should have 5 elements", 0},
        {"six use the first five", {4, 3, 2, 1, 0, 9}, {4, 3, 2, 1, 0}, nullptr, 0},
        {"a number changes nothing", {}, {4, 3, 2, 1, 0}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both handlers append, so the texts of the previous row have to be emptied out first.
        errors.clear();
        console.clear();
        if (c.modes.empty()) {
            RValue three;
            RValue_FromReal(three, 3);
            Set(n, "tilemode", three);
        } else {
            Set(n, "tilemode", Array(c.modes));
        }
        EXPECT_EQ(Modes(n), c.stored);
        EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        size_t lines = 0;
        // Stepping one past each match lets the search move on; without the ++at it would find the
        // same line for ever.
        for (size_t at = 0; (at = console.find("Invalid mode (7) passed to tilemode property in nineslice, "
                                               "defaulting to stretch mode\n", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(int(lines), c.consoleLines) << console;
    }

    // Elements: in range read and write one mode; 5 and -1 raise; scalars refuse any index.
    errors.clear();
    RValue two;
    RValue_FromReal(two, 2);
    // Element 4 was left at 0 by the last array row, and element 0 at 4, so the two checks below
    // tell the write and the read apart.
    Set(n, "tilemode", two, 4);
    EXPECT_EQ(n->tileModes[4], 2);
    EXPECT_EQ(Get(n, "tilemode", 0).real, 4.0);
    Get(n, "tilemode", 5);
    Get(n, "tilemode", -1);
    Get(n, "left", 0);
    EXPECT_EQ(errors, (std::vector<std::string>{"trying to access index 5 from an array with 5 elements",
                                                "trying to access index -1 from an array with 5 elements",
                                                "trying to index a property which is not an array"}));
    RValue whole = Get(n, "tilemode");
    ASSERT_EQ(RValue_Kind(whole), VALUE_ARRAY);
    EXPECT_EQ(whole.array->Length(), 5);
    RValue_Release(whole);

    // "enabled" leaves the cache as it is; a guide rebuilds it.
    n->geometry.dirty = false;
    RValue one;
    RValue_FromReal(one, 1);
    Set(n, "enabled", one);
    EXPECT_TRUE(n->enabled);
    EXPECT_FALSE(n->geometry.dirty);
    RValue five;
    RValue_FromReal(five, 5.7);
    Set(n, "left", five);
    // The fraction is dropped, not rounded: 5.7 is stored as 5.
    EXPECT_EQ(n->left, 5);
    EXPECT_TRUE(n->geometry.dirty);
}

// Settings fetched from a sprite are the same object each time and start disabled. The sprite
// alone keeps them alive: the RValue locals here do not count as references for the collector.
TEST_F(NineSliceObject, AttachedSettingsSurviveACollection) {
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(index);
    RValue first, again, loose;
    RValue_InitUndefined(first);
    RValue_InitUndefined(again);
    RValue_InitUndefined(loose);
    Sprite_GetNineSliceObject(sprite, first);
    Sprite_GetNineSliceObject(sprite, again);
    ASSERT_EQ(RValue_Kind(first), VALUE_OBJECT);
    EXPECT_EQ(first.object, again.object);
    EXPECT_FALSE(static_cast<CNineSliceData*>(first.object)->enabled);
    NineSlice_NewObject(loose);
    // Weak references let the test see an object die without keeping it alive. Once a target is
    // null, the matching RValue's pointer is stale and must not be followed.
    CWeakRef* attached = GcTest_Watch(first.object);
    CWeakRef* unattached = GcTest_Watch(loose.object);
    GC_CollectAll();
    EXPECT_NE(attached->target, nullptr);
    EXPECT_EQ(unattached->target, nullptr);
    // Detaching removes the last thing holding the object, so the next collection clears its weak
    // reference.
    Sprite_AttachNineSliceObject(sprite, nullptr);
    GC_CollectAll();
    EXPECT_EQ(attached->target, nullptr);
    GC_RemoveRoot(attached);
    GC_RemoveRoot(unattached);
}

// ------------------------------------------------------------------ drawing

constexpr int kSurfaceWidth = 128, kSurfaceHeight = 64;

// A 32 x 32 frame whose pixel (x, y) has red 7x + 1 and green 7y + 1, so a read-back pixel names the
// source pixel it shows.
uint32_t Coded(int x, int y) {
    // The largest code is 7 * 31 + 1 = 218, which fits a byte. The steps of 7 leave room for a
    // channel read back a little too high.
    return 0xFF000000u | uint32_t(7 * y + 1) << 8 | uint32_t(7 * x + 1);
}

// A 32 x 32 panel with 8-pixel guides on every side, which leaves a 16 x 16 centre. Tests change
// slices directly, draw to a surface and ask which source pixel each surface pixel shows.
class NineSliceDraw : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        Display_State().deviceReady = true;
        Sprite_Init();
        std::vector<uint32_t> pixels(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) pixels[size_t(y) * 32 + x] = Coded(x, y);
        auto* s = new CSprite;
        s->width = s->height = 32;
        s->frameCount = s->bitmapCount = 1;
        s->bitmaps = new CBitmap32*[1]{new CBitmap32(32, 32, pixels.data())};
        s->CreateTextures();
        s->BuildTexturePageEntries();
        sprite = Sprite_Get(Sprite_Add(s, "spr_panel"));
        slices = new CNineSliceData;
        slices->left = slices->top = slices->right = slices->bottom = 8;
        slices->enabled = true;
        sprite->SetNineSlice(slices);
        surface = GR_Surface_Create(kSurfaceWidth, kSurfaceHeight, -1, kSurfaceFormatDefault);
    }
    // Surfaces and sprites are freed before the base class tears down the graphics side they were
    // made on.
    void TearDown() override {
        GR_Surface_FreeAll();
        Sprite_FreeAll();
        EngineGl::TearDown();
    }
    // Draws into the cleared surface and reads it back.
    void Draw(float x, float y, float w, float h, int mode = 0) {
        // A failed ASSERT leaves only Draw, not the calling test, so shot may then still hold the
        // previous picture or null.
        ASSERT_TRUE(GR_Surface_PushTarget(0, surface));
        GR_Draw_Clear(0);
        EXPECT_TRUE(slices->Draw(sprite, x, y, w, h, 0, 0xFFFFFF, 1, 0, mode));
        // The queued vertices must be flushed while the surface is still the target; after the pop
        // they would go elsewhere.
        VertexBatch_Flush();
        GR_Surface_PopTarget();
        shot.reset(GR_Surface_Screenshot_Part(surface, 0, 0, kSurfaceWidth, kSurfaceHeight));
        ASSERT_NE(shot, nullptr);
    }
    // The source pixel a surface pixel shows, or (-1, -1) where nothing was drawn.
    std::pair<int, int> Source(int x, int y) const {
        const uint32_t p = shot->pixels[size_t(y) * kSurfaceWidth + x];
        // Draw clears to 0, so zero alpha marks a pixel that nothing covered.
        if ((p >> 24) == 0) return {-1, -1};
        // Undoes Coded: red 218 gives (218 - 1) / 7 = 31, and the integer division also maps 219
        // to 224 onto 31.
        return {int((p & 0xFF) - 1) / 7, int(((p >> 8) & 0xFF) - 1) / 7};
    }
    CSprite* sprite = nullptr;
    CNineSliceData* slices = nullptr;
    int32_t surface = -1;
    std::unique_ptr<CBitmap32> shot;
};

using Px = std::pair<int, int>;

TEST_F(NineSliceDraw, CornersKeepTheirSizeAndTheCentreStretches) {
    Draw(0, 0, 100, 50);
    EXPECT_EQ(Source(3, 3), Px(3, 3));
    EXPECT_EQ(Source(7, 7), Px(7, 7));
    // The right slice starts at 100 - 8 = 92 and the bottom one at 50 - 8 = 42, so this is the
    // first pixel of the source corner at (24, 24).
    EXPECT_EQ(Source(92, 42), Px(24, 24));
    EXPECT_EQ(Source(99, 49), Px(31, 31));
    EXPECT_EQ(Source(8, 8), Px(8, 8));      // the centre: 84 x 34 from 16 x 16
    EXPECT_EQ(Source(91, 41), Px(23, 23));
    // Pixel centre 50.5 lies 42.5 into the 84-pixel centre: 42.5 * 16 / 84 is about 8.1, so source
    // column 8 + 8 = 16.
    EXPECT_EQ(Source(50, 25), Px(16, 16));
    EXPECT_EQ(Source(100, 25), Px(-1, -1));

    // Narrower than both guides: the left 8 columns and the first 4 of the right slice.
    Draw(0, 0, 12, 32);
    EXPECT_EQ(Source(7, 3), Px(7, 3));
    // Column 9 is the second of the right slice, which starts at source column 24. The cut takes
    // away its outer columns, not its inner ones.
    EXPECT_EQ(Source(9, 3), Px(25, 3));
    EXPECT_EQ(Source(12, 3), Px(-1, -1));
    // Narrower than the left guide: only its first 5 columns.
    Draw(0, 0, 5, 32);
    EXPECT_EQ(Source(4, 3), Px(4, 3));
    EXPECT_EQ(Source(5, 3), Px(-1, -1));

    // A negative width mirrors the panel to the left of x.
    Draw(60, 0, -40, 32);
    // The panel covers columns 20 to 59 with its left edge at 59, so source column 0 shows there
    // and column 31 at 20.
    EXPECT_EQ(Source(59, 3), Px(0, 3));
    EXPECT_EQ(Source(20, 3), Px(31, 3));
    EXPECT_EQ(Source(19, 3), Px(-1, -1));
}

TEST_F(NineSliceDraw, TileModesRepeatMirrorAndHide) {
    // Top edge repeated over 20 pixels from a 16-pixel source: the second tile is cut to 4 pixels.
    slices->tileModes[1] = 1;
    // Writing the fields from C++ bypasses the property setter, so the cache has to be marked
    // stale by hand or the old geometry would be drawn.
    slices->geometry.dirty = true;
    Draw(0, 0, 36, 32);
    EXPECT_EQ(Source(8, 3), Px(8, 3));
    EXPECT_EQ(Source(23, 3), Px(23, 3));
    // The top edge starts at 8 and its tile is 16 wide, so column 24 begins the second tile at
    // source column 8 again.
    EXPECT_EQ(Source(24, 3), Px(8, 3));
    EXPECT_EQ(Source(27, 3), Px(11, 3));
    EXPECT_EQ(Source(28, 3), Px(24, 3));  // the right corner

    // Mirror on the centre: the second tile column and row are flipped.
    slices->tileModes[1] = 0;
    slices->tileModes[4] = 2;
    slices->geometry.dirty = true;
    Draw(0, 0, 48, 48);
    EXPECT_EQ(Source(8, 8), Px(8, 8));
    // The centre is 48 - 16 = 32 wide, two tiles. The flipped second one runs backwards from
    // source column 23 at 24 to column 8 at 39.
    EXPECT_EQ(Source(24, 10), Px(23, 10));
    EXPECT_EQ(Source(39, 10), Px(8, 10));
    EXPECT_EQ(Source(10, 24), Px(10, 23));

    // Hidden centre: a hole, the rest drawn; the cache is kept until something changes.
    slices->tileModes[4] = 4;
    slices->geometry.dirty = true;
    Draw(0, 0, 48, 48);
    EXPECT_EQ(Source(20, 20), Px(-1, -1));
    EXPECT_EQ(Source(20, 3), Px(14, 3));
    EXPECT_FALSE(slices->geometry.dirty);
    const int vertices = slices->geometry.count;
    Draw(0, 0, 48, 48);
    // A redraw with the same size must not append to the cached vertices.
    EXPECT_EQ(slices->geometry.count, vertices);

    // Mirrored panels keep the winding of their triangles on screen.
    auto winding = [&](float w) {
        slices->BuildGeometry(w, 48, 0, sprite);
        const float* p = slices->geometry.positions;
        // The sign of the first triangle's cross product tells which way round it goes. Mirroring
        // x alone would flip that sign, so equal results mean the vertex order was adjusted.
        return (p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0]) > 0;
    };
    EXPECT_EQ(winding(48), winding(-48));
}

TEST_F(NineSliceDraw, TrimmedFramesKeepTheirBorders) {
    // The frame's stored image is its 24 x 24 middle (offset 4, 4), at (4, 4) of the frame's texture.
    TexturePageEntry* e = sprite->entries[0];
    // The entry is edited before this test's first Draw, so no geometry exists yet that would need
    // marking stale. Position and offset are both 4, so frame pixel (4, 4) still shows texel (4,
    // 4).
    e->x = e->y = 4;
    e->w = e->h = 24;
    e->x_offset = e->y_offset = 4;
    e->crop_width = e->crop_height = 24;
    Draw(0, 0, 64, 64);
    EXPECT_EQ(Source(1, 1), Px(-1, -1));
    EXPECT_EQ(Source(4, 4), Px(4, 4));
    // The right corner starts at 64 - 8 = 56, so 57 shows source 25. Pixel 61 would be source 29,
    // past the stored image's last column 27, and stays empty.
    EXPECT_EQ(Source(57, 57), Px(25, 25));
    EXPECT_EQ(Source(61, 61), Px(-1, -1));
}

}  // namespace
