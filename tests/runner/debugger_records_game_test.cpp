// The remote debugger's records of a running game's graphics, sprites, physics, rooms and timelines,
// through the game path: a builder-made bytecode game whose instance has a sprite and a physics
// body, with room and instance creation code, a timeline and a surface, read by a client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bytecode_assembler.h"
#include "bytecode_game_support.h"
#include "compiled_game_support.h"
#include "debug_data_writer.h"
#include "debugger_client.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "runner/test_entry.h"
#include "sprite_records.h"
#include "timeline_records.h"

using namespace gamedata;
using namespace debugger_client;

namespace {

// Builds the game file and its debug data in dir and returns the game file's path. The order of
// code fixes the entry numbers the test expects later: the Create event is 0, rm_create 1,
// inst_create 2 and tl_moment 3, so a new entry belongs at the end. A step that fails is reported
// through EXPECT_TRUE, and the function still goes on and returns the path.
std::string WriteGame(const std::string& dir) {
    std::string error;
    GameDataBuilder builder;
    std::vector<BytecodeFunction> code;
    BytecodeFunction create("ev_ball_create");
    // The call is what puts the flush notice in the queue that the client waits for. Popz drops
    // its return value, which nothing uses.
    create.Line(0).Call("draw_texture_flush", 0).Popz(kBcVar).Exit();
    code.push_back(create);
    // Empty bodies are enough, since the test looks at the index and address of these entries and
    // not at any effect of running them.
    for (const char* name : {"rm_create", "inst_create", "tl_moment"}) {
        BytecodeFunction empty(name);
        empty.Line(0).Exit();
        code.push_back(empty);
    }

    SpriteSource block;
    block.record.name = "spr_block";
    block.record.width = 16;
    block.record.height = 12;
    block.record.xOrigin = 8;
    block.record.yOrigin = 6;
    block.frames = {Image::Filled(16, 12, 0xFFFFFFFF)};
    WriteSpritesWithFrames(builder, {block}, TextureEncoding::Raw, 64);

    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord ball;
    ball.sprite = 0;
    ball.usesPhysics = true;
    ball.shape = 0;
    // The density has to be above zero for the body to have the mass and inertia the client
    // checks.
    ball.density = 0.5f;
    ball.points = {8, 8, 8, 8};
    ball.events = {Event(0, 0, "ev_ball_create")};
    EXPECT_TRUE(objects.Add("obj_ball", ball, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.physics = true;
    room.gravityY = 0;
    room.creationCode = "rm_create";
    RoomInstancePlacement placed = Place("obj_ball", 40, 50);
    placed.xscale = placed.yscale = 2;  // a circle body scales alike on both axes
    placed.creationCode = "inst_create";
    room.instances = {placed};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_records", room, std::nullopt, &error)) << error;
    // The timelines are written from the callback because a moment names its code, and the table
    // that turns "tl_moment" into an entry number is handed over only there. Resolve comes before
    // WriteTimelines.
    const std::string path = bytecode_game::WriteBytecodeGameFile(
        dir, builder, code, {}, objects, rooms, "records", [&](const CodeNameTable& names) {
            AssetTable<TimelineRecord> timelines{"timeline"};
            TimelineRecord timeline;
            timeline.moments = {{7, "tl_moment"}};
            EXPECT_TRUE(timelines.Add("tl_debug", timeline, std::nullopt, &error)) << error;
            EXPECT_TRUE(timelines.Resolve(&error)) << error;
            EXPECT_TRUE(WriteTimelines(builder, timelines, names, &error)) << error;
        });
    DebugDataSource debug;
    // One blank source per code entry, and below it one name for the single placed instance. The
    // description must give that name back as "inst_ball".
    debug.sources.resize(code.size());
    debug.instanceNames = {std::string("inst_ball")};
    EXPECT_TRUE(DebugData_WriteFile(dir + "/data.qpdebug", debug, &error)) << error;
    return path;
}

// Reads a reply field by field; reading past the end gives zeros and clears ok.
struct Cursor {
    // A reference, not a copy: once the test assigns the next reply to the same vector, an older
    // cursor points into the new bytes and must not be used again.
    const std::vector<uint8_t>& r;
    size_t at;
    bool ok = true;
    uint32_t U32() {
        // ok is never set back to true, and at moves on even after an overrun, so one test of ok
        // or of the end position covers all earlier reads.
        if (at + 4 > r.size()) ok = false;
        const uint32_t v = Get32(r, at);
        at += 4;
        return v;
    }
    int32_t S32() { return int32_t(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint64_t U64() {
        // The low word comes first, so the words 1 and 2 give 0x200000001. It is read in its own
        // statement because the operands of | have no fixed order of evaluation.
        const uint64_t low = U32();
        return low | (uint64_t(U32()) << 32);
    }
    std::string Text() {
        const uint32_t n = U32();
        // The count includes one closing byte that is not part of the text: "rm_records" has count
        // 11 and an empty text has count 1. A count of 0 is therefore an error, and the cursor
        // then stays just behind the count.
        if (n == 0 || at + n > r.size()) {
            ok = false;
            return "";
        }
        std::string t(reinterpret_cast<const char*>(r.data()) + at, n - 1);
        at += n;
        return t;
    }
    // Does no bounds check itself; an overrun shows at the next U32 or Text, or when at is
    // compared with the reply's size.
    void Skip(size_t n) { at += n; }
};

class DebuggerRecordsGameTest : public GameRunTest {};

// The game runs on the test's own thread while a second thread plays the debugger client. The
// client waits for the queued notices, pauses the game, and then reads status, instance, pixels
// and description in turn. The surface id and the instance id learned on the way serve as input
// for the later requests.
TEST_F(DebuggerRecordsGameTest, StatusInstanceDescriptionAndPixelsOfARunningGame) {
    const std::string dir = testing::TempDir() + "debugger_records";
    const int port = FreePort();
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir);
    options.frames = 20000;
    options.arguments = {"-debugger", std::to_string(port)};
    // An 8 x 4 surface with known pixels, made after the Create event has flushed the textures.
    std::atomic<int32_t> surface{-1};
    std::vector<uint8_t> written(8 * 4 * 4);
    // The 128 bytes all differ (1, 8, 15, and so on, wrapping from 253 to 4 at index 37), so
    // shifted rows or swapped channels cannot pass as equal.
    for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i * 7 + 1);
    options.afterFrame[2] = [&](RunnerTestWatch&) {
        const int32_t id = GR_Surface_Create(8, 4, -1, kSurfaceFormatDefault);
        GRTexture::WriteRect(written.data(), GR_Texture_GetGPUTexture(GR_Surface_GetTexture(id)), 0, 0, 8, 4);
        // Published last, when the pixels are already in the surface.
        surface = id;
    };
    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    // Only the client thread adds failures and the test reads them after the join, so the vector
    // needs no lock. A failed check does not end the conversation; the later ones still run.
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    options.stopWhen = [&] { return done.load(); };
    std::thread client([&] {
        Client c;
        check(c.Connect(port) && c.Login(), "login");
        // The queue brings the texture flush and the surface's creation (status 1 empties it).
        std::string queued;
        // The replies are gathered in one string because each reply empties the queue and the two
        // notices may come in different ones. The limit of 400 rounds, with 5 ms of sleep each,
        // keeps a missing notice from hanging the test.
        for (int i = 0; i < 400 && (queued.find("Flushed all textures") == std::string::npos ||
                                    queued.find("Create 8x4 surface") == std::string::npos);
             ++i) {
            std::vector<uint8_t> f;
            Put32(f, 0);
            Put32(f, 0);
            c.Command(1, f);
            const std::vector<uint8_t> r = c.Reply();
            queued.append(r.begin(), r.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        check(queued.find("Flushed all textures") != std::string::npos, "the flush notice is queued");
        check(queued.find("Create 8x4 surface") != std::string::npos, "the surface's creation is queued");
        // Pausing waits until both notices are in, because the surface is made after a frame and a
        // game paused too early might never get that far.
        c.Command(3);

        // Paused status with the instance list, the render states and the textures.
        std::vector<uint8_t> f;
        Put32(f, 1 | 2 | 4);
        c.Command(11, f);
        std::vector<uint8_t> r = c.Reply();
        Cursor s{r, 12};
        check(s.U32() == 1, "paused");
        s.Skip(4 + 8);
        check(s.U64() == 0xFFFFFFFFFFFFFFFFull, "no interpreter state between frames");
        check(s.U32() == 0, "no globals asked for");
        s.Text();
        s.Skip(6 * 4);
        const uint32_t instances = s.U32();
        const uint32_t id = s.U32();
        // Each instance takes 8 bytes, of which the id has used 4, so one instance leaves 4 to
        // skip. With none, the unsigned sum wraps and moves the cursor back over the id just read.
        s.Skip(size_t(instances) * 8 - 4);
        check(instances == 1 && id >= 100000, "the instance list");
        // The 38 are the 35 values of the loop, the drawing colour, the alpha and a final zero.
        check(s.U32() == 38, "38 render-state values");
        std::vector<uint32_t> states;
        for (int i = 0; i < 35; ++i) states.push_back(s.U32());
        check(states[5] == 5 && states[6] == 6 && states[11] == 1 && states[33] == 5 && states[34] == 6,
              "states 1 to 35 in order: the blend factors and blending on");
        s.U32();  // the drawing colour
        check(s.U32() == 255 && s.U32() == 0, "drawing alpha 255, then 0");
        const uint32_t textures = s.U32();
        // Both counts stand before both lists. A texture takes one word, a surface two: its id and
        // its texture.
        const uint32_t surfaces = s.U32();
        std::vector<int32_t> inUse;
        for (uint32_t i = 0; i < textures; ++i) inUse.push_back(s.S32());
        int32_t surfaceTexture = -1;
        for (uint32_t i = 0; i < surfaces; ++i) {
            const int32_t sid = s.S32();
            const int32_t tex = s.S32();
            if (sid == surface.load()) surfaceTexture = tex;
        }
        check(surfaceTexture >= 0 && textures >= 2 &&
                  std::find(inUse.begin(), inUse.end(), surfaceTexture) != inUse.end(),
              "the texture slots in use, the surface and its texture among them");
        // Ending exactly at the reply's size proves that every field before had the expected
        // width.
        check(s.Text().empty() && s.ok && s.at == r.size(), "the block ends with an empty error text");

        // The instance record: sprite extent scaled by the instance, the body's values.
        f.clear();
        Put32(f, 1);
        Put32(f, id);
        c.Command(7, f);
        r = c.Reply();
        Cursor in{r, 24};
        in.Skip(8);
        const float x = in.F32(), y = in.F32();
        // The extent starts 208 bytes into the record: 8 skipped, 8 for x and y, and these 192.
        in.Skip(208 - 16);
        const float extent[4] = {in.F32(), in.F32(), in.F32(), in.F32()};
        // The sprite is 16 by 12 with its origin at 8, 6, so a scale of 2 gives 32, 24, 16 and 12.
        check(extent[0] == 32 && extent[1] == 24 && extent[2] == 16 && extent[3] == 12,
              "sprite extent times the scale: " + std::to_string(extent[0]) + " " + std::to_string(extent[2]));
        const uint32_t active = in.U32(), fixedRotation = in.U32();
        in.Skip(4 * 5);
        const float px = in.F32(), py = in.F32();
        in.Skip(4 * 4);
        const uint32_t dynamic = in.U32(), kinematic = in.U32();
        const float inertia = in.F32(), mass = in.F32();
        in.U32();
        check(active == 1 && fixedRotation == 0 && dynamic == 1 && kinematic == 0, "the body's flags");
        // The body sits at the instance, offset by no more than the scaled sprite.
        check(px >= x && px <= x + 32 && py >= y && py <= y + 24,
              "phy_position as read: " + std::to_string(px) + " at x " + std::to_string(x));
        check(mass > 0 && inertia > 0, "mass and inertia");
        check(in.U32() == 0xFFFFFFFFu, "timeline index without path state");

        // Pixels: the surface, its texture by index, and an id that names nothing.
        f.clear();
        // Three pairs follow, each an id and a word telling whether it names a surface (0) or a
        // texture (1).
        Put32(f, 3);
        Put32(f, uint32_t(surface.load()));
        Put32(f, 0);
        Put32(f, uint32_t(surfaceTexture));
        Put32(f, 1);
        Put32(f, 9999);
        Put32(f, 0);
        c.Command(18, f);
        r = c.Reply();
        Cursor p{r, 12};
        check(p.U32() == 3, "three answers");
        // The first two answers must carry the same pixels. They differ in the surface id, which
        // is -1 when the texture was asked for directly.
        for (int32_t expectSurface : {surface.load(), -1}) {
            const int32_t tex = p.S32(), sid = p.S32();
            const uint32_t w = p.U32(), h = p.U32(), bytes = p.U32();
            // The size tests come first so that std::equal never runs past the end of the reply.
            const bool same = bytes == written.size() && p.at + bytes <= r.size() &&
                              std::equal(written.begin(), written.end(), r.begin() + long(p.at));
            p.Skip(bytes);
            check(tex == surfaceTexture && sid == expectSurface && w == 8 && h == 4 && same,
                  "pixels read back for surface " + std::to_string(expectSurface));
        }
        check(p.S32() == -1 && p.at == r.size(), "a missing surface answers -1");

        // The game description's creation-code and timeline sections.
        c.Command(2);
        r = c.Reply();
        // The earlier sections vary in length, so they have to be walked field by field to reach
        // the two under test. Testing ok in the loops stops a misread count from spinning on.
        Cursor d{r, 12};
        d.Skip(12);
        d.U32();
        for (uint32_t i = 0, n = d.U32(); i < n && d.ok; ++i) {
            d.U32();
            d.Text();
        }
        d.U32();
        for (uint32_t o = 0, n = d.U32(); o < n && d.ok; ++o) {
            d.Skip(24);
            d.Text();
            // Each object has 15 event lists, one per type, each with its own count even when it
            // is empty.
            for (int type = 0; type < 15; ++type)
                for (uint32_t e = 0, m = d.U32(); e < m && d.ok; ++e) {
                    d.Skip(16);
                    d.Text();
                }
        }
        d.U32();
        for (uint32_t i = 0, n = d.U32(); i < n && d.ok; ++i) {
            // An entry that starts with all ones has no 16-byte body and goes straight to its
            // name.
            if (d.U32() != 0xFFFFFFFFu) d.Skip(16);
            d.Text();
        }
        d.U32();
        for (uint32_t i = 0, n = d.U32(); i < n && d.ok; ++i) d.Text();
        for (uint32_t i = 0, n = d.U32(); i < n && d.ok; ++i) {
            d.U32();
            d.Text();
        }
        // The reads in these checks advance the cursor, and && keeps them in order. When one
        // comparison fails, the reads after it are skipped and the following checks are out of
        // step, so the first failure reported is the one to look at.
        check(d.U32() == 0x43434F44u && d.U32() == 1 && d.Text() == "rm_records", "CCOD names the room");
        check(d.U32() == 1 && d.U64() != 0, "the room's creation code is entry 1 with its address");
        check(d.U32() == 1 && d.U32() == 2 && d.U64() != 0, "the placed instance's creation code is entry 2");
        check(d.Text() == "inst_ball" && d.U32() == id, "the instance's name from the debug data, and its id");
        check(d.U32() == 0x544D4C4Eu && d.U32() == 1 && d.Text() == "tl_debug" && d.U32() == 1, "TMLN");
        check(d.U32() == 7 && d.U32() == 3 && d.U64() != 0 && d.at == r.size(), "the moment at 7 runs entry 3");

        c.Command(4);
        c.Close();
        // Leaves the runner some time with the connection closed before stopWhen ends the run.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    const RunnerTestResult run = Runner_RunForTest(options);
    done = true;
    // Must come before the ASSERT, which may return: destroying a thread that is still joinable
    // ends the process, and the client uses this function's locals by reference.
    client.join();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
