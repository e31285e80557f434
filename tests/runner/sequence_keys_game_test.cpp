// Stretch keys in a running game, read back from the application surface each frame: a builder-made
// room plays a sequence (10 frames, one a game frame, played once) holding
//   - a graphic track of two stretch keys showing a sprite whose origin is (2, 2) at (20, 10),
//   - a nested-sequence track of one stretch key, whose nested sequence moves a block one pixel a
//     frame, and
//   - an instance track of two stretch keys, each binding an instance of a sprite-drawing object.
// A stretch key lasts up to the next key's start and the last one up to the sequence's end, so the
// sprite never moves by its origin, the nested block keeps moving and an instance is always shown,
// on every frame up to the end and after it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "sequence_game_support.h"
#include "core/base/memory_manager.h"
#include "core/runtime/room_request.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "sequence_records.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 64, kHeight = 32, kFrames = 14;
constexpr float kLength = 10;
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
// Where each track draws: the graphic's position (its sprite's origin is 2, 2), the nested block's
// row and the instances' place.
constexpr int kDotX = 20, kDotY = 10, kNestY = 20, kMobX = 40, kMobY = 10;

struct Seen {
    int frame = 0;
    std::vector<double> heads;
    std::vector<std::vector<uint32_t>> shots;
} g_seen;

// The room's sequence element (the instances the instance track makes join its layer too).
int32_t SequenceElement() {
    CRoom* room = Room_Current();
    return room != nullptr && !room->sequenceElementIds.empty() ? room->sequenceElementIds[0] : -1;
}

void CtrlPostDraw(CInstance* self, CInstance*) {
    ++g_seen.frame;
    g_seen.heads.push_back(CallBuiltinReal(self, "layer_sequence_get_headpos", {ScriptReal(SequenceElement())}));
    g_seen.shots.push_back(ReadApplicationSurface(kWidth, kHeight));
    if (g_seen.frame >= kFrames) Run_RoomRequest() = -100;
}

KeyframeRecord StretchKey(float frame, int32_t number) {
    KeyframeRecord k;
    k.key = frame;
    k.length = 1;
    k.stretch = true;
    KeyChannelRecord c;
    c.number = number;
    k.channels = {c};
    return k;
}

// A position track: a key at each frame given, interpolated between them.
SequenceTrackRecord Position(std::vector<std::array<float, 3>> keys) {
    SequenceTrackRecord t;
    t.model = "QPRealTrack";
    t.name = "position";
    t.subType = 14;
    t.interpolation = 1;
    for (const auto& [frame, x, y] : keys) {
        KeyframeRecord k;
        k.key = frame;
        KeyChannelRecord cx, cy;
        cx.value = x;
        cy.channel = 1;
        cy.value = y;
        k.channels = {cx, cy};
        t.keys.push_back(k);
    }
    return t;
}

SequenceTrackRecord Track(const char* model, const char* name, std::vector<KeyframeRecord> keys,
                          std::vector<SequenceTrackRecord> children) {
    SequenceTrackRecord t;
    t.model = model;
    t.name = name;
    t.keys = std::move(keys);
    t.children = std::move(children);
    return t;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord ctrl, mob;
    ctrl.events = {Event(8, 77, "ctrl_post_draw")};
    mob.sprite = 2;
    EXPECT_TRUE(objects.Add("obj_ctrl", ctrl, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_mob", mob, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    const RoomSourceRecord room = SequenceElementRoom(kWidth, kHeight, "obj_ctrl");
    EXPECT_TRUE(rooms.Add("rm_keys", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = header.projectName = header.displayName = "seqkeys";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
        SequenceRecord shown;
        shown.name = "seq_keys";
        shown.playbackSpeed = 1;
        shown.playbackSpeedType = 1;
        shown.length = kLength;
        shown.tracks = {
            Track("QPGraphicTrack", "dot", {StretchKey(0, 0), StretchKey(5, 0)}, {Position({{0, kDotX, kDotY}})}),
            Track("QPSequenceTrack", "nest", {StretchKey(0, 1)}, {Position({{0, 0, kNestY}})}),
            Track("QPInstanceTrack", "mob", {StretchKey(0, 1), StretchKey(5, 1)}, {Position({{0, kMobX, kMobY}})}),
        };
        SequenceRecord inner;
        inner.name = "seq_inner";
        inner.playbackSpeed = 1;
        inner.playbackSpeedType = 1;
        inner.length = kLength;
        KeyframeRecord whole;
        whole.key = 0;
        whole.length = kLength;
        whole.channels = {KeyChannelRecord{}};
        whole.channels[0].number = 1;
        inner.tracks = {Track("QPGraphicTrack", "block", {whole}, {Position({{0, 0, 0}, {kLength, kLength, 0}})})};
        WriteSequences(builder, {shown, inner});
        SpriteSource dot, block, mobSprite;
        dot.record.name = "spr_dot";
        dot.record.width = dot.record.height = 4;
        dot.record.xOrigin = dot.record.yOrigin = 2;
        dot.frames = {Image::Filled(4, 4, kRed)};
        block.record.name = "spr_block";
        block.record.width = block.record.height = 4;
        block.frames = {Image::Filled(4, 4, kGreen)};
        mobSprite.record.name = "spr_mob";
        mobSprite.record.width = mobSprite.record.height = 4;
        mobSprite.frames = {Image::Filled(4, 4, kBlue)};
        WriteSpritesWithFrames(builder, {dot, block, mobSprite}, TextureEncoding::Raw, 256);
    });
}

class SequenceKeysGame : public GameRunTest {};

uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[size_t(y * kWidth + x)];
}

// Whether the 4 x 4 square at (x, y) is filled with the colour and the pixels just outside it are not.
bool SquareAt(const std::vector<uint32_t>& shot, int x, int y, uint32_t colour) {
    if (At(shot, x, y) != colour || At(shot, x + 3, y + 3) != colour) return false;
    if (x > 0 && At(shot, x - 1, y) == colour) return false;
    if (y > 0 && At(shot, x, y - 1) == colour) return false;
    return At(shot, x + 4, y + 3) != colour && At(shot, x + 3, y + 4) != colour;
}

TEST_F(SequenceKeysGame, StretchKeysLastToTheNextKeyAndTheLastToTheEnd) {
    const std::string dir = (std::filesystem::temp_directory_path() / "sequence-keys-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"ctrl_post_draw", CtrlPostDraw}});
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, module.CodeNames());
    options.frames = kFrames + 4;
    const RunnerTestResult run = Runner_RunForTest(options);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_GE(g_seen.shots.size(), size_t(kFrames)) << run.Text();
    bool sawEnd = false;
    for (size_t f = 0; f < g_seen.shots.size(); ++f) {
        const std::vector<uint32_t>& shot = g_seen.shots[f];
        ASSERT_EQ(shot.size(), size_t(kWidth * kHeight));
        const double head = g_seen.heads[f];
        SCOPED_TRACE("frame " + std::to_string(f) + " head " + std::to_string(head));
        sawEnd = sawEnd || head == kLength;
        // The sprite's origin is taken off on every frame, the last of each key and the end included.
        EXPECT_TRUE(SquareAt(shot, kDotX - 2, kDotY - 2, kRed));
        // The instance of the active key is shown on every frame.
        EXPECT_TRUE(SquareAt(shot, kMobX, kMobY, kBlue));
        // The nested block moves with the head for as long as its key lasts.
        if (head < kLength) EXPECT_TRUE(SquareAt(shot, int(head), kNestY, kGreen));
    }
    EXPECT_TRUE(sawEnd) << "the run reached the sequence's end";
}

}  // namespace
