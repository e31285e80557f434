// Sequence elements drawn in a running game: a builder-made data file whose room holds, on an asset
// layer, a sequence element playing a sprite track that moves one pixel a frame and a text track
// whose word overflows its frame. The application surface read back each frame shows the sprite at
// its key's place and the text only inside its frame; the layer_sequence_* built-ins called from the
// object's step move the head, pause it, and answer for elements of other kinds and other rooms.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "sequence_game_support.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/room_request.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "draw/text.h"
#include "font_records.h"
#include "gfx/gr_texture.h"
#include "gfx/render_state.h"
#include "gfx/texture_table.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/sequence_draw.h"
#include "runner/debug_overlay.h"
#include "runner/test_entry.h"
#include "sequence_records.h"
#include "sequences/sequence_manager.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

// The window, the shown room and the surface read back share this size, so pixel (x, y) of a shot
// is entry y * 64 + x.
constexpr int kWidth = 64, kHeight = 32;
// Red sits in the low byte and alpha in the high one. The sprite is filled with this value and the
// shots are compared with it directly.
constexpr uint32_t kRed = 0xFF0000FFu;
// The text track's place and frame.
constexpr int kTextX = 8, kTextY = 12, kFrameW = 10, kFrameH = 14;
// The test needs this many recorded frames. The run is allowed four more, 16 in all, so the frame
// limit does not cut the recording short.
constexpr int kFrames = 12;

// What the event functions and the segment hooks leave for the test body to judge after the run.
// They are plain functions with no fixture to write to, hence the one global. The test resets it
// before the run, since it outlives a single test in the process. One Post Draw call fills an
// entry of heads and an entry of shots, so the same index in both means the same frame.
struct Seen {
    int frame = 0;
    int32_t element = -1;
    std::vector<double> heads;                 // the element's head as drawn, per frame
    std::vector<std::vector<uint32_t>> shots;  // the application surface, per frame
    std::vector<std::string> failures;         // built-in answers that differ from the expected
    int textSegments = 0;                      // debug-bar "Text" segments opened, in their colour
    int textSegmentsClosed = 0;
    std::vector<bool> open;  // the segments opened and not yet closed: true for "Text"
} g_seen;

// The debug bar's segments as the frame opens them, passed on to the overlay.
void RecordSegmentBegin(uint32_t colour, const char* name) {
    // The name alone decides what goes on the open stack, while the count of opened segments also
    // needs the colour. A "Text" segment in a wrong colour is therefore counted only when it
    // closes, and the test's comparison of the two counts fails.
    const bool text = std::strcmp(name, "Text") == 0;
    if (text && colour == kTextSegmentColour) ++g_seen.textSegments;
    g_seen.open.push_back(text);
    DebugBar_BeginSegment(colour, name);
}
void RecordSegmentEnd() {
    // The hooks go in during a Step event, so a segment opened before that can end here with no
    // entry of its own. Segments nest, so the last one opened is the one that ends.
    if (!g_seen.open.empty()) {
        if (g_seen.open.back()) ++g_seen.textSegmentsClosed;
        g_seen.open.pop_back();
    }
    DebugBar_EndSegment();
}

// The test body renders this before it calls WriteGame, whose builder callback captures nothing
// and reads the font from here.
RenderedFont g_font;

// Notes a wrong answer and lets the event go on, so the later cases still run. The test prints the
// whole list once the run is over.
void Expect(bool ok, const std::string& what) {
    if (!ok) g_seen.failures.push_back(what);
}

double Real(CInstance* self, const char* name, std::vector<RValue> args) {
    return CallBuiltinReal(self, name, std::move(args));
}

// Gives null both for an id the current room does not hold and for an element of another kind. The
// type test has to come before the cast.
LayerElementSequence* ElementOf(int32_t id) {
    LayerElement* e = Layer_FindElement(Room_Current(), id, nullptr);
    return e != nullptr && e->type == kElementSequence ? static_cast<LayerElementSequence*>(e) : nullptr;
}

// The built-in cases that need a running room, on an element the script makes off screen.
void BuiltinCases(CInstance* self) {
    using V = std::vector<RValue>;
    // At y = 40 the element lies below the 32 pixel high surface, so it does not disturb the
    // shots. The sequence is named by text here and by index in the far room below.
    const double made = Real(self, "layer_sequence_create",
                             V{ScriptText("Seq"), ScriptReal(0), ScriptReal(40), ScriptText("seq_show")});
    Expect(made >= 0, "create");
    LayerElementSequence* element = ElementOf(int32_t(made));
    Expect(element != nullptr && element->instanceId >= 0, "made element has an instance");
    // The cases below read and write through this pointer, so they cannot go on without it. The
    // failures are already noted.
    if (element == nullptr) return;
    auto head = [&] { return Real(self, "layer_sequence_get_headpos", V{ScriptReal(made)}); };
    auto dir = [&] { return Real(self, "layer_sequence_get_headdir", V{ScriptReal(made)}); };
    auto call = [&](const char* name, double value) {
        Real(self, name, V{ScriptReal(made), ScriptReal(value)});
    };

    // The head is held to 0 up to the length, both ends included: -5 gives 0 and 1000 gives 30,
    // not 29.
    call("layer_sequence_headpos", -5);
    Expect(head() == 0, "headpos -5 gives 0");
    call("layer_sequence_headpos", 1000);
    Expect(head() == 30, "headpos past the length gives the length");
    // The earlier calls may have left bits set, so the mask is cleared first. The head already
    // stands at 30, and setting 30 again must leave the mask at zero; the move to 12 must then set
    // exactly one bit.
    element->changedMask = 0;
    call("layer_sequence_headpos", 30);
    Expect(element->changedMask == 0, "the current head leaves the mask");
    call("layer_sequence_headpos", 12);
    Expect(element->changedMask == 0x4000000u, "a new head sets its bit");
    // Only the sign of the value counts: 0 leaves the direction at 1, and -0.1 turns it to a full
    // -1.
    call("layer_sequence_headdir", 0);
    Expect(dir() == 1, "headdir 0 keeps");
    call("layer_sequence_headdir", -0.1);
    Expect(dir() == -1, "headdir -0.1 gives -1");

    // Marking the instance finished by hand reaches the restart branch of play without waiting for
    // the end. The direction is still -1 from the case above, so play restarts at 30 - 1 = 29 and
    // clears the mark.
    CSequenceInstance* instance = SequenceManager::GetInstance(element->instanceId);
    instance->finished = 1;
    Real(self, "layer_sequence_play", V{ScriptReal(made)});
    Expect(head() == 29 && instance->finished == 0, "play when finished backwards starts at length - 1");
    // With the direction back at 1, the same restart begins at 0. The mark has to be set again
    // because the last play cleared it.
    call("layer_sequence_headdir", 1);
    instance->finished = 1;
    Real(self, "layer_sequence_play", V{ScriptReal(made)});
    Expect(head() == 0 && instance->finished == 0, "play when finished forwards starts at 0");
    // Paused and finished are separate answers: the play above cleared the finished mark, so
    // pausing here must not bring it back.
    Real(self, "layer_sequence_pause", V{ScriptReal(made)});
    Expect(Real(self, "layer_sequence_is_paused", V{ScriptReal(made)}) == 1, "paused");
    Expect(Real(self, "layer_sequence_is_finished", V{ScriptReal(made)}) == 0, "not finished");
    call("layer_sequence_speedscale", 2.5);
    Expect(Real(self, "layer_sequence_get_speedscale", V{ScriptReal(made)}) == 2.5, "speed scale");
    Expect(Real(self, "layer_sequence_get_length", V{ScriptReal(made)}) == 30, "length");

    // Starting from a cleared mask, the five setters must leave exactly 0xC100. That is three bits
    // for five calls, so a setter does not have a bit to itself, and a stray extra bit fails the
    // check too.
    element->changedMask = 0;
    call("layer_sequence_x", 3);
    call("layer_sequence_y", 50);
    call("layer_sequence_angle", 90);
    call("layer_sequence_xscale", 2);
    call("layer_sequence_yscale", 3);
    Expect(element->changedMask == (0x4000u | 0x100u | 0x8000u), "setters mark their bits");
    Expect(Real(self, "layer_sequence_get_x", V{ScriptReal(made)}) == 3 &&
               Real(self, "layer_sequence_get_y", V{ScriptReal(made)}) == 50 &&
               Real(self, "layer_sequence_get_angle", V{ScriptReal(made)}) == 90 &&
               Real(self, "layer_sequence_get_xscale", V{ScriptReal(made)}) == 2 &&
               Real(self, "layer_sequence_get_yscale", V{ScriptReal(made)}) == 3,
           "getters");
    // The kind is tested before the object is read, as the object field only has meaning for an
    // object value. The reference is released once the checks are done.
    RValue sequence = CallBuiltin(self, "layer_sequence_get_sequence", V{ScriptReal(made)});
    Expect(RValue_Kind(sequence) == VALUE_OBJECT && sequence.object->objectKind == OBJECT_KIND_SEQUENCE,
           "get_sequence is the sequence struct");
    RValue_ReleaseIfCounted(sequence);
    // Compared by pointer, so a copy with equal fields would fail.
    RValue played = CallBuiltin(self, "layer_sequence_get_instance", V{ScriptReal(made)});
    Expect(RValue_Kind(played) == VALUE_OBJECT && played.object == instance, "get_instance is the instance");
    RValue_ReleaseIfCounted(played);

    // Another element's kind: presets, a console line, and destroy removes it.
    const double sprite =
        Real(self, "layer_sprite_create", V{ScriptText("Seq"), ScriptReal(0), ScriptReal(40), ScriptReal(0)});
    // On a sprite element the getters answer with fixed presets. The -1 for the head cannot be
    // mistaken for a real head, which is never below 0.
    Expect(Real(self, "layer_sequence_get_headdir", V{ScriptReal(sprite)}) == 1, "headdir of a sprite is 1");
    Expect(Real(self, "layer_sequence_get_headpos", V{ScriptReal(sprite)}) == -1,
           "headpos of a sprite is -1");
    // The call must leave the sprite at the x of 0 it was made with. It also writes the console
    // line that the test body searches the run's text for.
    Real(self, "layer_sequence_x", V{ScriptReal(sprite), ScriptReal(7)});
    Expect(Real(self, "layer_sprite_get_x", V{ScriptReal(sprite)}) == 0, "layer_sequence_x leaves a sprite");
    Expect(Real(self, "layer_sequence_exists", V{ScriptText("Seq"), ScriptReal(sprite)}) == 0,
           "a sprite is no sequence");
    // Unlike the setter above, destroy does act on an element of another kind.
    Real(self, "layer_sequence_destroy", V{ScriptReal(sprite)});
    Expect(Real(self, "layer_sprite_exists", V{ScriptText("Seq"), ScriptReal(sprite)}) == 0,
           "destroy removes a sprite");

    // sequence_instance_exists takes a sequence index, not an element id.
    RValue yes = CallBuiltin(self, "sequence_instance_exists", V{ScriptReal(0)});
    // The game holds one sequence, at index 0. The element id has to differ from that for this
    // case to tell the two kinds of number apart.
    RValue no = CallBuiltin(self, "sequence_instance_exists", V{ScriptReal(made)});
    Expect(RValue_Kind(yes) == VALUE_BOOL && yes.real != 0, "played index exists");
    Expect(RValue_Kind(no) == VALUE_BOOL && no.real == 0, "element id is no played index");

    Expect(Real(self, "layer_sequence_exists", V{ScriptText("Seq"), ScriptReal(made)}) == 1, "exists");
    Real(self, "layer_sequence_destroy", V{ScriptReal(made)});
    Expect(Real(self, "layer_sequence_exists", V{ScriptText("Seq"), ScriptReal(made)}) == 0, "destroyed");

    // An element made in a room that has not started has no sequence instance.
    Real(self, "layer_set_target_room", V{ScriptReal(1)});
    // The layer "Far" exists only in room 1, so its name is found only while that room is the
    // target.
    const double other = Real(self, "layer_sequence_create",
                              V{ScriptText("Far"), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
    // Moving the head has nothing to act on here, and the getter gives the same -1 as for an
    // element of the wrong kind.
    Real(self, "layer_sequence_headpos", V{ScriptReal(other), ScriptReal(5)});
    Expect(other >= 0 && Real(self, "layer_sequence_get_headpos", V{ScriptReal(other)}) == -1,
           "no instance before the room starts");
    // Without the reset, the later layer calls of the run would still be aimed at room 1.
    Real(self, "layer_reset_target_room", V{});
}

// Counts the frames and acts as the game's script: the built-in cases in frame 1, a jump of the
// head in frame 4 and a pause in frame 7. Post Draw records frame n at index n - 1, so these show
// up in heads[3] and heads[6].
void CtrlStep(CInstance* self, CInstance*) {
    ++g_seen.frame;
    // The room's own element is looked up before BuiltinCases adds others to the same layer, so
    // the first element is the one the room was built with. Its id is then kept for the rest of
    // the run.
    if (g_seen.element < 0) {
        CRoomLayer* layer = Layer_FindByName(Room_Current(), "Seq");
        if (layer != nullptr && layer->firstElement != nullptr) g_seen.element = layer->firstElement->id;
    }
    const RValue element = ScriptReal(g_seen.element);
    if (g_seen.frame == 1) {
        BuiltinCases(self);
        // Installed from inside the run and after the cases, so the drawing of frame 1 is already
        // recorded. The test body puts the overlay's own functions back afterwards.
        TimingSegmentHooks record;
        record.begin = &RecordSegmentBegin;
        record.end = &RecordSegmentEnd;
        TimingSegments_Install(record);
    }
    if (g_seen.frame == 4) CallBuiltin(self, "layer_sequence_headpos", {element, ScriptReal(20)});
    if (g_seen.frame == 7) CallBuiltin(self, "layer_sequence_pause", {element});
}

void CtrlPostDraw(CInstance* self, CInstance*) {
    // Every clip level pushed for the overflowing text was undone with the states it changed.
    Expect(SequenceDraw_TextClipLevels() == 0 && RenderStateManager::GetState(kRsStencilEnable) == 0 &&
               RenderStateManager::GetState(kRsColorWriteEnable) != 0,
           "text clip states restored");
    // Read after the frame's drawing, together with the shot, so the head is the one the block on
    // that shot was placed by.
    g_seen.heads.push_back(CallBuiltinReal(self, "layer_sequence_get_headpos", {ScriptReal(g_seen.element)}));
    g_seen.shots.push_back(ReadApplicationSurface(kWidth, kHeight));
    if (g_seen.frame >= kFrames) Run_RoomRequest() = -100;
}

KeyframeRecord KeyAt(float frame, float length, std::vector<KeyChannelRecord> channels) {
    KeyframeRecord k;
    k.key = frame;
    k.length = length;
    k.channels = std::move(channels);
    return k;
}

// Builds a track of two values per key: x goes in the channel a new record starts with, y in
// channel 1. With interpolation on, the values between two keys are blended.
SequenceTrackRecord PairTrack(const char* name, int32_t subType, std::vector<std::array<float, 3>> keys) {
    SequenceTrackRecord t;
    t.model = "QPRealTrack";
    t.name = name;
    t.subType = subType;
    t.interpolation = 1;
    for (const auto& [frame, x, y] : keys) {
        KeyChannelRecord cx, cy;
        cx.value = x;
        cy.channel = 1;
        cy.value = y;
        t.keys.push_back(KeyAt(frame, 1, {cx, cy}));
    }
    return t;
}

SequenceRecord ShowSequence() {
    SequenceRecord s;
    s.name = "seq_show";
    s.playbackSpeed = 1;
    s.playbackSpeedType = 1;
    s.length = 30;
    SequenceTrackRecord block;
    block.model = "QPGraphicTrack";
    block.name = "block";
    KeyChannelRecord sprite;
    sprite.number = 0;
    block.keys = {KeyAt(0, 30, {sprite})};
    // The keys run from x = 0 at frame 0 to x = 30 at frame 30, so the block's x equals the head:
    // at head 12 it covers columns 12 to 15. The test relies on this to find the block.
    block.children = {PairTrack("position", 14, {{0, 0, 0}, {30, 30, 0}})};
    SequenceTrackRecord label;
    label.model = "QPTextTrack";
    label.name = "label";
    KeyChannelRecord text;
    // One word with no space to break at and far wider than the 10 pixel frame, so wrapping cannot
    // make it fit and the clip has something to cut.
    text.text = "WWWWWWWW";
    text.number = 1;  // wrapped and clipped to its frame
    text.font = 0;
    label.keys = {KeyAt(0, 30, {text})};
    label.children = {PairTrack("position", 14, {{0, kTextX, kTextY}}),
                      PairTrack("frameSize", 20, {{0, kFrameW, kFrameH}})};
    // The list copies the tracks, so both must be complete by this line.
    s.tracks = {block, label};
    return s;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord ctrl;
    // These names must match the ones the test registers in its CompiledTestModule, whose code
    // table is passed in.
    ctrl.events = {Event(3, 0, "ctrl_step"), Event(8, 77, "ctrl_post_draw")};
    EXPECT_TRUE(objects.Add("obj_ctrl", ctrl, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    const RoomSourceRecord room = SequenceElementRoom(kWidth, kHeight, "obj_ctrl");
    EXPECT_TRUE(rooms.Add("rm_show", room, std::nullopt, &error)) << error;
    RoomSourceRecord far;
    far.width = far.height = 32;
    far.dataLevel = 3;
    RoomLayerRecord farLayer;
    farLayer.name = "Far";
    farLayer.id = 3;
    // The same layer kind as "Seq" in the shown room, so it can take the sequence element the
    // script makes there.
    farLayer.kind = 3;
    far.layers = {farLayer};
    EXPECT_TRUE(rooms.Add("rm_far", far, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = header.projectName = header.displayName = "seqdraw";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    // The game starts in rm_show. The far room is index 1, the number the script passes to
    // layer_set_target_room, and is not entered during the run.
    header.roomOrder = {0, 1};
    return WriteObjectRoomGame(
        dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
            SpriteSource block;
            block.record.name = "spr_block";
            block.record.width = block.record.height = 4;
            block.frames = {Image::Filled(4, 4, kRed)};
            // The order of these lists fixes the indices used elsewhere: the block is sprite 0 and
            // the label's font is font 0 in ShowSequence, and seq_show is sequence 0, which the
            // room's element plays.
            WriteSpritesAndFonts(builder, {block}, {g_font}, TextureEncoding::Raw, 256);
            WriteSequences(builder, {ShowSequence()});
        });
}

class SequenceDrawGame : public GameRunTest {};

// Shots are stored row by row, so (12, 1) is entry 76. There is no bounds check: the caller keeps
// x and y inside the surface and tests the shot's size first.
uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[size_t(y * kWidth + x)];
}

TEST_F(SequenceDrawGame, ElementDrawsItsTracksAndScriptsMoveAndPauseIt) {
    FontSource source;
    source.name = "fnt_label";
    source.faceName = "DejaVu Sans Mono";
    // The face is read from the system's font folder, so the test depends on this font being
    // installed at this path.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    source.faceBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    source.size = 11.0f;
    std::string error;
    ASSERT_TRUE(RenderFont(source, &g_font, &error)) << error;

    const std::string dir = (std::filesystem::temp_directory_path() / "sequence-draw-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"ctrl_step", CtrlStep}, {"ctrl_post_draw", CtrlPostDraw}});
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, module.CodeNames());
    options.frames = kFrames + 4;
    const RunnerTestResult run = Runner_RunForTest(options);
    // The recording hooks are replaced before the first assertion on the run, since a failed
    // ASSERT leaves the test at once and would keep them installed for later tests.
    TimingSegmentHooks overlay;
    overlay.begin = &DebugBar_BeginSegment;
    overlay.end = &DebugBar_EndSegment;
    TimingSegments_Install(overlay);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // The text track's drawing is timed in the debug bar's "Text" segment, once a frame (the game
    // draws no other text), and every one is closed.
    EXPECT_GE(g_seen.textSegments, kFrames - 1);
    EXPECT_EQ(g_seen.textSegmentsClosed, g_seen.textSegments);
    EXPECT_TRUE(g_seen.failures.empty()) << ::testing::PrintToString(g_seen.failures);
    EXPECT_NE(run.Text().find("layer_sequence_x() - invalid sequence element specified"), std::string::npos)
        << run.Text();
    ASSERT_GE(g_seen.shots.size(), size_t(kFrames)) << run.Text();

    for (size_t f = 0; f < g_seen.shots.size(); ++f) {
        const std::vector<uint32_t>& shot = g_seen.shots[f];
        // A surface that could not be read gives an empty shot, which must stop the test before At
        // indexes into it.
        ASSERT_EQ(shot.size(), size_t(kWidth * kHeight));
        // The block sits where its position key puts it: x = head.
        const int x = int(g_seen.heads[f]);
        ASSERT_LT(x + 3, kWidth);
        // Row 1 lies within the block's rows 0 to 3. Both edge columns must be red and their
        // neighbours not, which fixes place and width: at head 20, columns 20 and 23 are red, 19
        // and 24 are not.
        EXPECT_EQ(At(shot, x, 1), kRed) << "frame " << f << " head " << g_seen.heads[f];
        EXPECT_EQ(At(shot, x + 3, 1), kRed) << "frame " << f;
        // At x = 0 there is no column to the left to test.
        if (x > 0) EXPECT_NE(At(shot, x - 1, 1), kRed) << "frame " << f;
        EXPECT_NE(At(shot, x + 4, 1), kRed) << "frame " << f;
        // The overflowing word shows inside its frame and nowhere right of it.
        const uint32_t back = At(shot, kWidth - 1, kHeight - 1);
        // The bottom right corner, away from both tracks, stands for the background. Alpha is
        // masked out, so only a difference in colour counts as lit.
        auto Lit = [back](uint32_t pixel) { return (pixel & 0xFFFFFFu) != (back & 0xFFFFFFu); };
        int inside = 0, outside = 0;
        // The scan starts at the text's corner, below the block's rows, so the block is not
        // counted as text.
        for (int y = kTextY; y < kHeight; ++y) {
            for (int c = kTextX; c < kWidth; ++c) {
                if (!Lit(At(shot, c, y))) continue;
                // The frame covers columns 8 to 17 and rows 12 to 25. The limits work out at 19
                // and 27, which leaves two pixels of slack on the right and at the bottom.
                if (c <= kTextX + kFrameW + 1 && y <= kTextY + kFrameH + 1) {
                    ++inside;
                } else {
                    ++outside;
                }
            }
        }
        // Asks for some lit pixels as well, since a label that was not drawn at all would pass the
        // outside check.
        EXPECT_GT(inside, 4) << "frame " << f;
        EXPECT_EQ(outside, 0) << "frame " << f;
    }
    // The head moves a frame a frame, jumps to 20 when the script moves it and stops when paused.
    ASSERT_GE(g_seen.heads.size(), size_t(kFrames));
    EXPECT_EQ(g_seen.heads[1] - g_seen.heads[0], 1);
    // The jump to 20 comes in the Step of frame 4. Both 20 and 21 are accepted, so the check does
    // not depend on whether the head advances once more before the draw.
    EXPECT_GE(g_seen.heads[3], 20);
    EXPECT_LE(g_seen.heads[3], 21);
    // The pause comes in the Step of frame 7, so heads[6] is the first paused head and the twelfth
    // must still equal it.
    EXPECT_EQ(g_seen.heads[kFrames - 1], g_seen.heads[6]);
    EXPECT_EQ(g_seen.heads[8], g_seen.heads[7]);
}

}  // namespace
