// Sprites made at run time in a running game: a builder-made data file with one sprite on a texture
// page, and an object whose Create event adds sprites from images in the save area, completes a URL
// load by hand, duplicates, replaces, deletes and queries sprites through the built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "files/async_request.h"
#include "files/load_save.h"
#include "gfx/bitmap32.h"
#include "gfx/image_codecs.h"
#include "runner/test_entry.h"
#include "sprite_records.h"
#include "sprites/sprite.h"
#include "sprites/sprite_runtime.h"
#include "sprites/sprite_services.h"
#include "texture_records.h"
#include "vector_records.h"

using namespace gamedata;

namespace {

// What the recorder keeps of one download: the callbacks and context the sprite code handed over,
// so that WatcherCreate can play the HTTP side itself. The URL is copied into a string, so it can
// be checked after the call that passed it has returned.
struct Started {
    std::string url;
    int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int32_t*) = nullptr;
    void (*cleanup)(void*) = nullptr;
    void* context = nullptr;
};

// Filled by WatcherCreate while the game runs and read by the test afterwards. Defaults such as -2
// for a sprite index, or true for maskUserDirty, differ from the expected results, so a step that
// never ran fails its check instead of passing by chance.
struct Seen {
    double strip = -2, stripFrames = -1, stripWidth = -1, stripHeight = -1;
    double single = -2, singleWidth = -1;
    double missing = -2, capitals = -2;
    int32_t sizeBefore = -1, sizeAfter = -1;
    std::vector<Started> started;
    double url = -2;
    int32_t event404 = 0;
    double status404 = -1, body404 = -9, frames404 = -1;
    std::string decodeLog;
    double duplicate = -2;
    int32_t duplicateBitmaps = -1;
    bool duplicatePixelsMatch = false;
    bool userDirty = false, maskUserDirty = true;
    double deleted = -2, existsAfter = -1;
    std::string nameAfter;
    double nextIndex = -2;
    std::vector<double> uvsFrame2, uvsSelf;
    double infoWidth = -1, infoFrames = -1, infoFramesLength = -1;
    bool infoNinesliceUndefined = false;
    std::vector<double> panelModes;
    double qps = -2, qpsType = -1, qpsWidth = -1, qpsFrames = -1;
    double chunkVectorType = -1, chunkVectorFrames = -1;
    bool chunkVectorDrawn = false;
    double panelLeft = -1;
    bool sameObject = false;
} g_seen;

// The width is widened to size_t before the multiplication, so the element count is not worked out
// in int.
std::vector<uint32_t> Pixels(int w, int h, uint32_t colour) {
    return std::vector<uint32_t>(size_t(w) * h, colour);
}

// Answers 0 for a sprite that exists but whose image never decoded, which is how the URL load
// below is told from a finished one.
double Frames(CInstance* self, double sprite) {
    return CallBuiltinReal(self, "sprite_get_number", {ScriptReal(sprite)});
}

// Returns the value as the built-in gave it. The callers read .real without checking the kind, so
// this suits keys that hold numbers; a string would need its kind checked and a release, as with
// sprite_get_name below.
RValue MapValue(CInstance* self, int32_t map, const char* key) {
    return CallBuiltin(self, "ds_map_find_value", {ScriptReal(map), ScriptText(key)});
}

// Runs as the Create event inside the game, so results go to g_seen for the test to check after
// the run. The steps build on each other: strip, single and url are used again further down. A
// failing ASSERT_TRUE leaves only this function, and the fields after it keep their defaults.
void WatcherCreate(CInstance* self, CInstance*) {
    // Downloads go to a recorder; instance boxes are still marked by the runner's walk.
    const SpriteRuntimeHooks saved = Sprite_RuntimeHooks();
    // Starts from a copy of the installed hooks, so only httpGet changes and the other hooks keep
    // working.
    SpriteRuntimeHooks hooks = saved;
    hooks.httpGet = [](const char* url, int32_t, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int32_t*),
                       void (*cleanup)(void*), void* context) -> int32_t {
        g_seen.started.push_back(Started{url, completion, cleanup, context});
        // Request ids count from 1: the first recorded download answers 1.
        return int32_t(g_seen.started.size());
    };
    // 100 is chosen because 3 does not divide it: 100 / 3 gives 33, and 3 * 33 = 99 leaves one
    // column over.
    const auto strip = Pixels(100, 20, 0xFF0000FFu);
    ASSERT_TRUE(write_png_file("strip.png", strip.data(), 100, 20));

    // A 100 x 20 image cut into 3 frames: 33 x 20 each, the last column dropped; 0 frames is 1.
    g_seen.strip = CallBuiltinReal(self, "sprite_add", {ScriptText("strip.png"), ScriptReal(3), ScriptReal(0),
                                                        ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.stripFrames = Frames(self, g_seen.strip);
    g_seen.stripWidth = CallBuiltinReal(self, "sprite_get_width", {ScriptReal(g_seen.strip)});
    g_seen.stripHeight = CallBuiltinReal(self, "sprite_get_height", {ScriptReal(g_seen.strip)});
    g_seen.single = CallBuiltinReal(self, "sprite_add", {ScriptText("strip.png"), ScriptReal(0), ScriptReal(0),
                                                         ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.singleWidth = CallBuiltinReal(self, "sprite_get_width", {ScriptReal(g_seen.single)});

    // Missing files and capital schemes add nothing and start no request.
    g_seen.sizeBefore = Sprite_TableSize();
    // The table size was taken just before this call and is taken again after the next one, so
    // equal sizes show that neither failed add left an entry behind.
    g_seen.missing = CallBuiltinReal(self, "sprite_add", {ScriptText("missing.png"), ScriptReal(1), ScriptReal(0),
                                                          ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    // Installed before the capital-scheme call, so that a request started by it would be recorded.
    // The test later finds exactly one entry, the one for the lower-case URL.
    Sprite_SetRuntimeHooks(hooks);
    g_seen.capitals = CallBuiltinReal(self, "sprite_add", {ScriptText("HTTP://host/a.png"), ScriptReal(1),
                                                           ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.sizeAfter = Sprite_TableSize();

    // A URL load answered 404 with a body: the event's map, and the sprite stays without frames.
    g_seen.url = CallBuiltinReal(self, "sprite_add", {ScriptText("http://host/a.png"), ScriptReal(1), ScriptReal(0),
                                                      ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    // The index is handed out before any answer has come; the recorder only stored the request.
    // Unless exactly one was stored, the whole block is skipped and the 404 fields keep their
    // defaults.
    if (g_seen.started.size() == 1) {
        // Taken by value: a reference into the vector would dangle if another request were
        // recorded while the callbacks run.
        const Started s = g_seen.started[0];
        auto* request = new HTTP_REQ_CONTEXT(s.url.c_str(), 16, nullptr, nullptr, nullptr, false);
        std::memcpy(request->data, "not found", 9);
        // Nine is the length of "not found" without its terminator; the body is measured by this
        // count.
        request->received = 9;
        request->httpStatus = 404;
        int32_t map = -1;
        // The completion returns the number of the event to raise and writes the id of the map
        // made for it. No event is dispatched here, so this code destroys the map itself.
        g_seen.event404 = s.completion(request, s.context, &map);
        g_seen.status404 = MapValue(self, map, "http_status").real;
        g_seen.body404 = MapValue(self, map, "status").real;
        g_seen.frames404 = Frames(self, g_seen.url);
        CallBuiltin(self, "ds_map_destroy", {ScriptReal(map)});
        // A body that starts like a JPEG but is none is tried as GIF and PNG before giving up.
        std::memcpy(request->data, "\xFF\xD8\xFF\x00garbage", 11);
        // Four marker bytes and the seven letters of "garbage" make 11. The zero among them rules
        // out a string copy, and the hex escape ends at the "g" because that is no hex digit.
        request->received = 11;
        request->httpStatus = 200;
        // The same request and context serve a second answer, which works because cleanup has not
        // run yet. The call overwrites map, so the first map had to be destroyed before it.
        s.completion(request, s.context, &map);
        CallBuiltin(self, "ds_map_destroy", {ScriptReal(map)});
        // Comes after the last completion, since both callbacks are given the same context. The
        // request object is separate and is deleted on its own.
        s.cleanup(s.context);
        AsyncRequest_Delete(request);
    }

    // The data file's sprite duplicated: bitmaps of its own, read back from the page.
    g_seen.duplicate = CallBuiltinReal(self, "sprite_duplicate", {ScriptReal(0)});
    if (const CSprite* copy = Sprite_Get(int32_t(g_seen.duplicate))) {
        g_seen.duplicateBitmaps = copy->bitmapCount;
        // The count is tested first, so bitmaps[2] is read only when there are three. The last
        // frame of spr_panel is the one filled with 0xFF00FF00, so a match also shows that the
        // frame order was kept.
        g_seen.duplicatePixelsMatch = copy->bitmapCount == 3 && copy->bitmaps[2]->width == 16 &&
                                      copy->bitmaps[2]->pixels[0] == 0xFF00FF00u;
    }

    // Replacing a sprite marks the boxes of the instances drawing it, not of those masking with it.
    Sprite_SetRuntimeHooks(saved);
    // The instance draws with one sprite and masks with the other, so each replacement below
    // touches exactly one of the two roles.
    self->spriteIndex = int32_t(g_seen.single);
    self->maskIndex = int32_t(g_seen.strip);
    // Cleared so that a set bit afterwards can only come from a replacement. The mask sprite goes
    // first: it is expected to leave the bit clear, so the second check needs no further reset.
    self->flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    CallBuiltin(self, "sprite_replace", {ScriptReal(g_seen.strip), ScriptText("strip.png"), ScriptReal(2),
                                         ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.maskUserDirty = (self->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0;
    CallBuiltin(self, "sprite_replace", {ScriptReal(g_seen.single), ScriptText("strip.png"), ScriptReal(2),
                                         ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    g_seen.userDirty = (self->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0;
    // Detaches the instance from both sprites before the later steps, one of which deletes single.
    self->spriteIndex = -1;
    self->maskIndex = -1;

    // Queries: the info struct, and frame -1 as the instance's own frame (image index 2.7 uses 2).
    RValue info = CallBuiltin(self, "sprite_get_info", {ScriptReal(g_seen.strip)});
    if (RValue_Kind(info) == VALUE_OBJECT) {
        g_seen.infoWidth = QPObjectBase::FindSlotByName(info.object, "width")->real;
        g_seen.infoFrames = QPObjectBase::FindSlotByName(info.object, "num_subimages")->real;
        const RValue* frames = QPObjectBase::FindSlotByName(info.object, "frames");
        // -1 stands for "not an array", which the expected length of 2 cannot match.
        g_seen.infoFramesLength = RValue_Kind(*frames) == VALUE_ARRAY ? frames->array->Length() : -1;
        // This sprite came from a plain image, so it has no nine-slice settings; sprite 0 below
        // has them and yields an object.
        g_seen.infoNinesliceUndefined =
            RValue_Kind(*QPObjectBase::FindSlotByName(info.object, "nineslice")) == VALUE_UNDEFINED;
    }
    // Done after the last read, because frames points into the object being released.
    RValue_Release(info);
    // The data file's nine-slice settings as an object, the same one every time.
    RValue slices = CallBuiltin(self, "sprite_get_nineslice", {ScriptReal(0)});
    RValue panelInfo = CallBuiltin(self, "sprite_get_info", {ScriptReal(0)});
    if (RValue_Kind(slices) == VALUE_OBJECT && RValue_Kind(panelInfo) == VALUE_OBJECT) {
        // Compares the pointers, not the contents: two equal copies would fail. Both values are
        // still held here, so neither object can have been freed and its address used again.
        g_seen.sameObject = QPObjectBase::FindSlotByName(panelInfo.object, "nineslice")->object == slices.object;
        g_seen.panelLeft = static_cast<CNineSliceData*>(slices.object)->left;
        for (int32_t m : static_cast<CNineSliceData*>(slices.object)->tileModes) g_seen.panelModes.push_back(m);
    }
    RValue_Release(panelInfo);
    // With three frames, 2.7 has to be cut down to 2, the last one; rounding would give 3, which
    // is past the end. The UVs of frame -1 must then equal those of frame 2.
    self->imageIndex = 2.7;
    g_seen.uvsFrame2 = ArrayReals(CallBuiltin(self, "sprite_get_uvs", {ScriptReal(0), ScriptReal(2)}));
    g_seen.uvsSelf = ArrayReals(CallBuiltin(self, "sprite_get_uvs", {ScriptReal(0), ScriptReal(-1)}));
    self->imageIndex = 0;

    // Vector sprites: a ".qps" file from the save area, and the data file's own.
    const std::vector<uint8_t> qps = EncodeVectorData(VectorSample(7));
    // The extension is in capitals on purpose: it is still recognised, unlike the capital URL
    // scheme above.
    ASSERT_TRUE(LoadSave_WriteSaveFile("shape.QPS", qps.data(), qps.size()));
    g_seen.qps = CallBuiltinReal(self, "sprite_add", {ScriptText("shape.QPS"), ScriptReal(1), ScriptReal(0),
                                                      ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    RValue qpsInfo = CallBuiltin(self, "sprite_get_info", {ScriptReal(g_seen.qps)});
    if (RValue_Kind(qpsInfo) == VALUE_OBJECT) {
        g_seen.qpsType = QPObjectBase::FindSlotByName(qpsInfo.object, "type")->real;
        g_seen.qpsWidth = QPObjectBase::FindSlotByName(qpsInfo.object, "width")->real;
        g_seen.qpsFrames = QPObjectBase::FindSlotByName(qpsInfo.object, "num_subimages")->real;
    }
    RValue_Release(qpsInfo);
    // Looked up by name, so the checks do not depend on where the sprite stands in the table.
    const double shape = double(Sprite_Find("spr_shape"));
    g_seen.chunkVectorType = Sprite_Get(int32_t(shape)) != nullptr ? Sprite_Get(int32_t(shape))->kind : -1;
    // Two frames are expected although the data file gives this sprite a single image: the count
    // comes from the vector data, not from the bitmap fill.
    g_seen.chunkVectorFrames = Frames(self, shape);
    if (CSprite* s = Sprite_Get(int32_t(shape))) g_seen.chunkVectorDrawn = s->DrawVector(1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);

    // A deleted sprite stays deleted; the next sprite takes a new index.
    g_seen.deleted = CallBuiltinReal(self, "sprite_delete", {ScriptReal(g_seen.single)});
    g_seen.existsAfter = CallBuiltinReal(self, "sprite_exists", {ScriptReal(g_seen.single)});
    RValue name = CallBuiltin(self, "sprite_get_name", {ScriptReal(g_seen.single)});
    // The text is copied into the string before the value that holds it is released.
    g_seen.nameAfter = RValue_Kind(name) == VALUE_STRING ? name.str->text : "";
    RValue_Release(name);
    // Reusing the freed slot would hand back the index of single, which was added before url. An
    // index above url's therefore shows that the slot stayed empty.
    g_seen.nextIndex = CallBuiltinReal(self, "sprite_add", {ScriptText("strip.png"), ScriptReal(1), ScriptReal(0),
                                                            ScriptReal(0), ScriptReal(0), ScriptReal(0)});
}

class SpritesRuntimeGame : public GameRunTest {};

// Builds the data file, runs the game for one frame and then checks what WatcherCreate left in
// g_seen. The run's text is attached to several checks, so a failure shows what the game printed.
TEST_F(SpritesRuntimeGame, ScriptsAddChangeDeleteAndQuerySprites) {
    const std::string dir = (std::filesystem::temp_directory_path() / "sprites-runtime-game").string();
    // Removes what an earlier run may have left in this fixed directory, so old files cannot take
    // part.
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"watcher_create", WatcherCreate}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord watcher;
    // The name has to match the one registered with the module above; it is what links the event
    // to WatcherCreate.
    watcher.events = {Event(0, 0, "watcher_create")};
    ASSERT_TRUE(objects.Add("obj_watcher", watcher, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 64;
    room.height = 64;
    room.instances = {Place("obj_watcher", 0, 0)};
    ASSERT_TRUE(rooms.Add("rm_sprites", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "sprites";
    header.projectName = "sprites-test";
    header.displayName = "Sprites";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    const std::string path = WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        SpriteSource panel;
        panel.record.name = "spr_panel";
        // Three different fills, so that a frame read back from the texture page can be told from
        // its neighbours.
        panel.frames = {Image::Filled(16, 16, 0xFF0000FFu), Image::Filled(16, 16, 0xFFFF0000u),
                        Image::Filled(16, 16, 0xFF00FF00u)};
        NineSliceRecord slices;
        slices.left = 4;
        slices.tileModes[0] = 2;
        slices.tileModes[4] = 7;  // out of range: loads as stretch
        panel.record.nineSlice = slices;
        // A vector sprite whose bitmap fill lies on its frame entry.
        SpriteSource shape;
        shape.record.name = "spr_shape";
        shape.record.kind = 1;
        // Built from a different sample number than the .qps file, 8 against 7, so the two vector
        // sprites are separate data.
        shape.record.vector = std::make_shared<VectorRecord>(VectorSample(8));
        shape.frames = {Image::Filled(2, 2, 0xFF00FFFFu)};
        // The order fixes the indices: spr_panel becomes 0, which WatcherCreate uses as a literal,
        // and spr_shape 1, so the first sprite added at run time is 2.
        WriteSpritesWithFrames(builder, {panel, shape}, TextureEncoding::Raw, 256);
    });
    // Must come before the run, since the Create event writes into it during Runner_RunForTest.
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    // One frame is enough: everything happens in the Create event, and the download is answered by
    // hand, so there is nothing to wait for.
    options.frames = 1;
    const RunnerTestResult run = Runner_RunForTest(options);

    EXPECT_EQ(g_seen.strip, 2.0) << run.Text();  // after the data file's two sprites
    EXPECT_EQ(g_seen.stripFrames, 3.0);
    EXPECT_EQ(g_seen.stripWidth, 33.0);
    EXPECT_EQ(g_seen.stripHeight, 20.0);
    EXPECT_EQ(g_seen.singleWidth, 100.0);
    EXPECT_EQ(g_seen.missing, -1.0);
    EXPECT_EQ(g_seen.capitals, -1.0);
    EXPECT_EQ(g_seen.sizeAfter, g_seen.sizeBefore);

    // Stops the test here if the count is wrong, because the next check reads element 0.
    ASSERT_EQ(g_seen.started.size(), 1u) << run.Text();
    EXPECT_EQ(g_seen.started[0].url, "http://host/a.png");
    // The same number under which the image-loaded handler is registered in the download test, as
    // Event(7, 60).
    EXPECT_EQ(g_seen.event404, 60);
    EXPECT_EQ(g_seen.status404, 404.0);
    // The map's status is 0 even for a 404 that came with a body; only http_status tells the two
    // apart.
    EXPECT_EQ(g_seen.body404, 0.0);
    EXPECT_EQ(g_seen.frames404, 0.0);
    EXPECT_NE(run.Text().find("Failed to decode data in Sprite_Add http://host/a.png"), std::string::npos) << run.Text();

    EXPECT_EQ(g_seen.duplicateBitmaps, 3);
    EXPECT_TRUE(g_seen.duplicatePixelsMatch);
    EXPECT_TRUE(g_seen.userDirty);
    EXPECT_FALSE(g_seen.maskUserDirty);

    EXPECT_EQ(g_seen.infoWidth, 50.0);  // replaced with 2 frames of the 100-pixel strip
    EXPECT_EQ(g_seen.infoFrames, 2.0);
    EXPECT_EQ(g_seen.infoFramesLength, 2.0);
    EXPECT_TRUE(g_seen.infoNinesliceUndefined);
    EXPECT_TRUE(g_seen.sameObject);
    EXPECT_EQ(g_seen.panelLeft, 4.0);
    // Mode 2 at position 0 survives, and the 7 written at position 4 reads back as 0.
    EXPECT_EQ(g_seen.panelModes, (std::vector<double>{2, 0, 0, 0, 0}));
    // Checked before the comparison, since two empty arrays would also be equal.
    ASSERT_EQ(g_seen.uvsFrame2.size(), 8u);
    EXPECT_EQ(g_seen.uvsSelf, g_seen.uvsFrame2);

    EXPECT_GT(g_seen.qps, 0.0);
    EXPECT_EQ(g_seen.qpsType, 1.0);
    // The vector file brings its own size and frame count; the frame argument of 1 given to
    // sprite_add does not override the 2 frames.
    EXPECT_EQ(g_seen.qpsWidth, 64.0);
    EXPECT_EQ(g_seen.qpsFrames, 2.0);
    EXPECT_EQ(g_seen.chunkVectorType, 1.0);
    EXPECT_EQ(g_seen.chunkVectorFrames, 2.0);
    EXPECT_TRUE(g_seen.chunkVectorDrawn);

    EXPECT_EQ(g_seen.deleted, 1.0);
    EXPECT_EQ(g_seen.existsAfter, 0.0);
    EXPECT_EQ(g_seen.nameAfter, "<undefined>");
    EXPECT_GT(g_seen.nextIndex, g_seen.url);
}

}  // namespace
