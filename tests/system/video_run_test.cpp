// Video playback in a running game: a builder-made data file whose "obj_main" Step event drives the
// video built-ins as compiled game code does, and whose async "other" event records "video_start"
// and "video_end". The clips are encoded by the test into the game's folder; one is streamed from a
// server of the test's own on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "collections/async_load.h"
#include "collections/ds_map.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"
#include "support/video_encoder.h"
#include "system/video_services.h"

using namespace gamedata;

namespace {

// A one-shot HTTP server: answers the first request with the bytes and no length, then closes
// (an input that cannot seek).
class StreamServer {
public:
    // Listening is set up before the thread starts, so the port is known when the constructor
    // returns and a client connecting before the first accept simply waits in the listen queue.
    explicit StreamServer(std::string body) : m_body(std::move(body)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Only the loopback interface is bound. The port field stays zero, so the system picks a
        // free port, which getsockname then reads back.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting the listener down wakes the accept that Serve blocks in. It then fails, Serve
    // returns and the join can finish.
    ~StreamServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int Port() const { return m_port; }

private:
    // Takes one client at a time until accept fails. The request is read once and ignored, so
    // whatever path is asked for gets the clip.
    void Serve() {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            char request[2048];
            (void)::recv(client, request, sizeof request, 0);
            // With no Content-Length, closing the connection is what marks the end of the body.
            // MSG_NOSIGNAL on the sends keeps a client that hangs up early from ending the process
            // with SIGPIPE.
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: video/x-matroska\r\n\r\n";
            (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            (void)::send(client, m_body.data(), m_body.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string m_body;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Filled by Step and VideoEvent while the game runs and checked by the test afterwards. Some
// defaults are chosen to fail their check if the phase is never reached, such as endWhileLooping =
// true and done = false.
struct Seen {
    // Position in Step's sequence: 0 to 6 are working phases, and 7 falls into the default case
    // and does nothing.
    int phase = 0;
    int startSteps = 0;
    // Number of Breathe calls, each at least 5 ms. It is set back to 0 on entering phases 3 and 5,
    // which use it as a timer.
    int waited = 0;
    std::string url;
    // before any open
    double statusBefore = -1, volumeBefore = -1, durationBefore = -1;
    std::vector<double> drawBefore;
    std::vector<double> statusAfterBadNames;
    // the first clip
    double statusAfterOpen = -1, duration = -1;
    std::vector<double> draw;
    int surfaceWidth = 0, surfaceHeight = 0;
    std::vector<uint32_t> pixels;
    int volumeSets = -1;
    double volume = -1;
    double secondOpenStatus = -1;
    // events, in order
    std::vector<std::string> events;
    // Length of events when looping began. Searches for the second clip's "video_end" start here,
    // because the first clip's is already in the list.
    size_t eventsWhenLooping = 0;
    double loopingStatus = -1;
    bool endWhileLooping = true;
    double streamStatus = -1;
    bool done = false;
};
// Global because the code table holds plain functions, which have no other way to hand results to
// the test.
Seen g_seen;

double Real(CInstance* self, const char* name, std::vector<RValue> args = {}) {
    return CallBuiltinReal(self, name, std::move(args));
}

// Copies an array result into doubles and then releases it. A result that is not an array gives an
// empty vector, so callers check the size before indexing.
std::vector<double> Reals(CInstance* self, const char* name) {
    RValue value = CallBuiltin(self, name, {});
    std::vector<double> reals;
    for (int32_t i = 0; RValue_Kind(value) == VALUE_ARRAY && i < value.array->Length(); ++i)
        reals.push_back(RValue_GetReal(*value.array->ElementAt(i)));
    RValue_Release(value);
    return reals;
}

bool Got(const char* type, size_t from = 0) {
    for (size_t i = from; i < g_seen.events.size(); ++i)
        if (g_seen.events[i] == type) return true;
    return false;
}

// Real time passes for the player thread while frames run on the fake clock.
void Breathe() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++g_seen.waited;
}

// Copies the surface through a temporary buffer at 4 bytes a pixel: a 32 by 16 surface takes 2048
// bytes and yields 512 entries in pixels, row after row.
void ReadSurface(CInstance* self, double surface) {
    const int width = static_cast<int>(Real(self, "surface_get_width", {ScriptReal(surface)}));
    const int height = static_cast<int>(Real(self, "surface_get_height", {ScriptReal(surface)}));
    g_seen.surfaceWidth = width;
    g_seen.surfaceHeight = height;
    const double buffer = Real(self, "buffer_create", {ScriptReal(width * height * 4), ScriptReal(0), ScriptReal(1)});
    CallBuiltin(self, "buffer_get_surface", {ScriptReal(buffer), ScriptReal(surface), ScriptReal(0)});
    // The bytes belong to the buffer, so they are copied out before buffer_delete.
    IBuffer* bytes = Buffer_Get(static_cast<int32_t>(buffer));
    g_seen.pixels.assign(static_cast<size_t>(width) * height, 0);
    std::memcpy(g_seen.pixels.data(), bytes->Data(), g_seen.pixels.size() * 4);
    CallBuiltin(self, "buffer_delete", {ScriptReal(buffer)});
}

// A state machine advanced by the Step event. A phase either moves on or breathes and tries again
// at the next step, since the player's progress and its events arrive between steps.
void Step(CInstance* self, CInstance*) {
    switch (g_seen.phase) {
    case 0:
        // The clip plays in real time from its opening: open it once the first frames, which carry
        // the renderer's one-time costs (seconds on a loaded machine), are behind.
        if (++g_seen.startSteps < 30) break;
        g_seen.statusBefore = Real(self, "video_get_status");
        g_seen.volumeBefore = Real(self, "video_get_volume");
        g_seen.durationBefore = Real(self, "video_get_duration");
        g_seen.drawBefore = Reals(self, "video_draw");
        // None of these names may open, so the status must stay 0 after each. The test puts a
        // playable clip at ../outside.mkv, so that refusal cannot come from a missing or broken
        // file.
        for (const char* name : {"file:///etc/hostname", "concat:a|b", "../outside.mkv", "/etc/hostname"}) {
            Real(self, "video_open", {ScriptText(name)});
            g_seen.statusAfterBadNames.push_back(Real(self, "video_get_status"));
        }
        Real(self, "video_open", {ScriptText("clip.mkv")});
        g_seen.statusAfterOpen = Real(self, "video_get_status");
        g_seen.duration = Real(self, "video_get_duration");
        g_seen.phase = 1;
        break;
    case 1: {
        // Until a converted frame has reached the surface.
        g_seen.draw = Reals(self, "video_draw");
        // Playing is not enough: the surface id in draw[1] is -1 until there is a surface. The
        // size is tested first, so a short result is never indexed.
        if (Real(self, "video_get_status") == 2 && g_seen.draw.size() == 3 && g_seen.draw[1] >= 0) {
            ReadSurface(self, g_seen.draw[1]);
            // A top byte of 0xFF means an opaque pixel has been written. Until then the phase
            // repeats.
            if (!g_seen.pixels.empty() && (g_seen.pixels[0] >> 24) == 0xFF) {
                // The counter's change over two identical calls is recorded. The test expects 1,
                // so setting the same volume again must not be applied again.
                const int before = Video_VolumeApplications();
                Real(self, "video_set_volume", {ScriptReal(0.5)});
                Real(self, "video_set_volume", {ScriptReal(0.5)});
                g_seen.volumeSets = Video_VolumeApplications() - before;
                g_seen.volume = Real(self, "video_get_volume");
                Real(self, "video_seek_to", {ScriptReal(0)});
                Real(self, "video_close");
                g_seen.phase = 2;
                break;
            }
        }
        Breathe();
        break;
    }
    case 2:
        // The next open waits for the first clip's end event. The test also checks that the
        // message about closing the player before playing a new one was never logged.
        if (Got("video_end")) {
            Real(self, "video_open", {ScriptText("clip.mkv")});
            g_seen.secondOpenStatus = Real(self, "video_get_status");
            Real(self, "video_enable_loop", {ScriptReal(1)});
            Real(self, "video_seek_to", {ScriptReal(1800)});
            g_seen.eventsWhenLooping = g_seen.events.size();
            g_seen.waited = 0;
            g_seen.phase = 3;
        }
        Breathe();
        break;
    case 3:
        // From 1.8 s into the 2 s clip, looping plays on through the end for 600 ms with no "video_end".
        if (g_seen.waited >= 120) {
            g_seen.loopingStatus = Real(self, "video_get_status");
            g_seen.endWhileLooping = Got("video_end", g_seen.eventsWhenLooping);
            Real(self, "video_close");
            g_seen.phase = 4;
        }
        Breathe();
        break;
    case 4:
        // The close in phase 3 must still deliver "video_end" although looping was on.
        if (Got("video_end", g_seen.eventsWhenLooping)) {
            Real(self, "video_open", {ScriptText(g_seen.url.c_str())});
            g_seen.waited = 0;
            g_seen.phase = 5;
        }
        Breathe();
        break;
    case 5:
        // Gives up after about 1000 waits, at least 5 seconds, so a stream that never plays still
        // lets the sequence finish and shows up as a wrong streamStatus.
        if (Real(self, "video_get_status") == 2 || g_seen.waited > 1000) {
            g_seen.streamStatus = Real(self, "video_get_status");
            // The stream cannot seek, so this call is expected to log the "No capability" message
            // that the test looks for.
            Real(self, "video_seek_to", {ScriptReal(100)});
            Real(self, "video_close");
            g_seen.phase = 6;
        }
        Breathe();
        break;
    case 6:
        if (Video_IsClosed() == -1) {
            g_seen.done = true;
            g_seen.phase = 7;
        }
        Breathe();
        break;
    default:
        break;
    }
}

// Records the "type" entry of the current async map, or "?" when there is no map or no such entry,
// so an unexpected event still takes its place in the order.
void VideoEvent(CInstance*, CInstance*) {
    CDS_Map* map = DsMap_Find(AsyncEvent_CurrentMap());
    RValue key;
    RValue_FromText(key, "type");
    MapEntry* entry = map ? map->Find(key) : nullptr;
    RValue_Release(key);
    g_seen.events.push_back(entry ? RValue_TextOrEmpty(entry->value) : "?");
}

// Static because the descriptor keeps a bare pointer to the entries, which must outlive
// FillModule.
std::vector<CodeTableEntry>& Table() {
    static std::vector<CodeTableEntry> table;
    return table;
}

int FillModule(CompiledCodeDescriptor* descriptor) {
    Table() = {CodeTable_EventEntry("cvx_Object_obj_main_Step_0", Step),
               CodeTable_EventEntry("cvx_Object_obj_main_Other_70", VideoEvent)};
    // Count and pointer are taken after the assignment above, which may move the vector's storage.
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    descriptor->codeTable = Table().data();
    return 0;
}

// Writes a game with one object and one room holding one instance of it, and returns the data
// file's path. The code names must match those in FillModule for the events to reach Step and
// VideoEvent.
std::string WriteGame(const std::string& dir) {
    std::string error;
    CodeNameTable code;
    code.Add("cvx_Object_obj_main_Step_0");
    code.Add("cvx_Object_obj_main_Other_70");
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord main;
    ObjectEventRecord step;
    step.type = 3;
    step.code = "cvx_Object_obj_main_Step_0";
    ObjectEventRecord video;
    video.type = 7;
    video.subtype = 70;
    video.code = "cvx_Object_obj_main_Other_70";
    main.events = {step, video};
    EXPECT_TRUE(objects.Add("obj_main", main, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord start;
    RoomInstancePlacement placement;
    placement.object = "obj_main";
    placement.id = 100000;
    start.instances = {placement};
    EXPECT_TRUE(rooms.Add("rm_start", start, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "video";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class VideoRunTest : public GameRunTest {};

TEST_F(VideoRunTest, OpensDrawsClosesLoopsAndStreamsFromTheStepEvent) {
    // The process id keeps simultaneous runs apart. The game gets a subfolder so that a clip can
    // lie just outside it.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("video-run-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "game");
    TestClip clip;
    // Three vertical bands: columns 0 to 7 black, 8 to 15 white, the rest red. The pixel checks at
    // 0, 9 and 20 take one sample from each in the top row.
    clip.pixel = [](int, int x, int, uint8_t& luma, uint8_t& u, uint8_t& v) {
        if (x < 8) {
            luma = 16, u = 128, v = 128;
        } else if (x < 16) {
            luma = 235, u = 128, v = 128;
        } else {
            luma = 81, u = 90, v = 240;  // red
        }
    };
    // 50 frames must read back as 2000 ms, so each lasts 40 ms.
    clip.frames = 50;
    clip.soundRate = 8000;
    std::string error;
    ASSERT_TRUE(EncodeTestClip((dir / "game" / "clip.mkv").string(), clip, &error)) << error;
    ASSERT_TRUE(EncodeTestClip((dir / "outside.mkv").string(), clip, &error)) << error;
    std::string bytes;
    {
        std::ifstream in(dir / "game" / "clip.mkv", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    StreamServer server(bytes);
    const std::string path = WriteGame((dir / "game").string());

    // Cleared before the url is set, so a repeated run in the same process starts again at phase
    // 0.
    g_seen = {};
    g_seen.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/clip.mkv";
    CompiledCode_SetModule(FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    // Upper limit for the whole sequence. If the frames run out before phase 6 completes, done
    // stays false.
    options.frames = 2000;
    const RunnerTestResult run = Runner_RunForTest(options);
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    Video_ShutdownAll();
    std::filesystem::remove_all(dir);
    // Checked only after the module, players and folder are cleaned up, so a failed run leaves
    // nothing behind.
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g_seen.statusBefore, 0);
    EXPECT_EQ(g_seen.volumeBefore, 1);
    EXPECT_EQ(g_seen.durationBefore, 0);
    EXPECT_EQ(g_seen.drawBefore, (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(g_seen.statusAfterBadNames, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_TRUE(run.Logged("Video player being freed\n"));

    // Preparing, or already playing: the player thread may have started before the status is read.
    EXPECT_TRUE(g_seen.statusAfterOpen == 1 || g_seen.statusAfterOpen == 2) << g_seen.statusAfterOpen;
    EXPECT_EQ(g_seen.duration, 2000);
    ASSERT_EQ(g_seen.draw.size(), 3u);
    EXPECT_EQ(g_seen.draw[0], 0);
    EXPECT_EQ(g_seen.draw[2], -1);
    EXPECT_EQ(g_seen.surfaceWidth, 32);
    EXPECT_EQ(g_seen.surfaceHeight, 16);
    ASSERT_EQ(g_seen.pixels.size(), 32u * 16u);
    // Pixels are stored as red, green, blue, alpha bytes, so on a little-endian machine alpha is
    // the top byte and red the lowest. Video-range luma 16 becomes 0 and 235 becomes 255.
    EXPECT_EQ(g_seen.pixels[0], 0xFF000000u);   // luma 16
    EXPECT_EQ(g_seen.pixels[9], 0xFFFFFFFFu);   // luma 235, clamped
    EXPECT_EQ(g_seen.pixels[20], 0xFF0000FFu);  // red reads red
    EXPECT_EQ(g_seen.volumeSets, 1);
    EXPECT_FLOAT_EQ(g_seen.volume, 0.5);

    // Fatal on failure, because events[0] is read next.
    ASSERT_GE(g_seen.events.size(), 2u);
    EXPECT_EQ(g_seen.events[0], "video_start");
    EXPECT_TRUE(g_seen.secondOpenStatus == 1 || g_seen.secondOpenStatus == 2) << g_seen.secondOpenStatus;
    EXPECT_NE(g_seen.loopingStatus, 0);
    EXPECT_FALSE(g_seen.endWhileLooping);
    EXPECT_EQ(g_seen.streamStatus, 2) << run.Text();
    EXPECT_TRUE(run.Logged("Error seeking video (No capability)\n"));
    EXPECT_TRUE(g_seen.done);
    EXPECT_FALSE(run.Logged("Please close video player before attempting to play a new one\n"));
}

}  // namespace
