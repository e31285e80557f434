// Whole games over the runner's test entry. One fetches from a server of the test: http_get reaches
// the HTTP async event (other 62) with its map, and sprite_add of a URL loads the image the server
// sends and reports it as an image-loaded event (other 60). Another runs the engine's WebSocket
// server and a ws client socket in the same game.
#include <filesystem>
#include <mutex>

#include "collections/async_load.h"
#include "collections/ds_map.h"
#include "core/base/memory_manager.h"
#include "core/runtime/room_request.h"
#include "files/load_save.h"
#include "gfx/image_codecs.h"
#include "net/http_test_server.h"
#include "net/net_test_support.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// Carries values between the test body and the event handlers, which are plain functions and can
// capture nothing. The test sets baseUrl before the run, the handlers fill the rest, and the test
// reads it once the run is over. The ids start unequal (getId -2 against id -1, spriteId -2
// against spriteEventId -1), so an event that never came can't pass as a match.
struct Seen {
    std::string baseUrl;
    std::mutex pngLock;
    std::string png;
    double getId = -2, spriteId = -2;
    double id = -1, status = -9, httpStatus = -1, headerValue = -1, spriteWidth = -1, spriteEventId = -1;
    std::string result, header;
    int frame = 0;
    bool gotHttp = false, gotImage = false;
} g_seen;

RValue MapValue(CInstance* self, int32_t map, const char* key) {
    return CallBuiltin(self, "ds_map_find_value", {ScriptReal(map), ScriptText(key)});
}
// Gives -999 for a value that isn't a VALUE_REAL, a number the checks don't accept, so a wrong
// kind turns up as a failed comparison and not as a plausible 0.
double MapReal(CInstance* self, int32_t map, const char* key) {
    RValue v = MapValue(self, map, key);
    return RValue_Kind(v) == VALUE_REAL ? v.real : -999;
}
// The text is copied before the release, since v.str may not outlive its last reference.
std::string MapText(CInstance* self, int32_t map, const char* key) {
    RValue v = MapValue(self, map, key);
    std::string text = RValue_Kind(v) == VALUE_STRING ? v.str->text : "<not a string>";
    RValue_ReleaseIfCounted(v);
    return text;
}

// Makes the image the server will send, then starts both requests. The image has to be in png
// before sprite_add asks for it, or the server would answer with an empty body.
void FetchCreate(CInstance* self, CInstance*) {
    // The sides differ, so a width of 12 at the end can't come from the two being swapped.
    const std::vector<uint32_t> pixels(12 * 7, 0xFF00FF00u);
    write_png_file("served.png", pixels.data(), 12, 7);
    size_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile("served.png", &size);
    {
        std::lock_guard<std::mutex> hold(g_seen.pngLock);
        // The length is given because PNG data holds zero bytes, which would cut a plain C string
        // short.
        if (bytes != nullptr) g_seen.png.assign(reinterpret_cast<const char*>(bytes), size);
    }
    MemoryManager_Deallocate(bytes);
    g_seen.getId = CallBuiltinReal(self, "http_get", {ScriptText((g_seen.baseUrl + "/text").c_str())});
    g_seen.spriteId = CallBuiltinReal(self, "sprite_add",
                                      {ScriptText((g_seen.baseUrl + "/image.png").c_str()), ScriptReal(1),
                                       ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
}

// Ends the game once both answers are in, or gives up at frame 2000. Until then each frame sleeps
// 5 ms, which leaves the network 2000 x 5 ms, about 10 seconds. The first condition also does the
// counting, so it must stay ahead of the second.
void FetchStep(CInstance*, CInstance*) {
    if (++g_seen.frame >= 2000 || (g_seen.gotHttp && g_seen.gotImage)) Run_RoomRequest() = -100;
    if (g_seen.frame < 2000 && !(g_seen.gotHttp && g_seen.gotImage))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void FetchHttp(CInstance* self, CInstance*) {
    const int32_t map = AsyncEvent_CurrentMap();
    // Such an event mustn't set gotHttp: the game could then end with status 1 recorded in place
    // of the final 0.
    if (MapReal(self, map, "status") == 1) return;  // progress
    g_seen.gotHttp = true;
    g_seen.id = MapReal(self, map, "id");
    g_seen.status = MapReal(self, map, "status");
    g_seen.httpStatus = MapReal(self, map, "http_status");
    g_seen.result = MapText(self, map, "result");
    // The headers are a map of their own; the event's map holds its index, read as a number first.
    g_seen.header = MapText(self, int32_t(MapReal(self, map, "response_headers")), "X-Served-By");
}

void FetchImage(CInstance* self, CInstance*) {
    const int32_t map = AsyncEvent_CurrentMap();
    g_seen.gotImage = true;
    g_seen.spriteEventId = MapReal(self, map, "id");
    // Asked inside the event, so the sprite must already have the loaded image's size when the
    // event runs.
    g_seen.spriteWidth = CallBuiltinReal(self, "sprite_get_width", {ScriptReal(g_seen.spriteEventId)});
}

class HttpGame : public GameRunTest {};

TEST_F(HttpGame, HttpGetAndSpriteAddOfAUrlReachTheirEvents) {
    // Keeps a proxy set in the environment from taking the requests meant for the local server.
    // The 1 overwrites an existing value.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The image is read from g_seen at each request because it doesn't exist yet when the server
    // is built: FetchCreate makes it during the run.
    TestHttpServer server(false, [](const SeenRequest& request, TestConnection& c) {
        if (request.target == "/image.png") {
            std::lock_guard<std::mutex> hold(g_seen.pngLock);
            c.Send(TestHttpServer::Response(200, g_seen.png, "Content-Type: image/png\r\n"));
        } else {
            c.Send(TestHttpServer::Response(200, "fetched", "X-Served-By: test\r\n"));
        }
    });
    const std::string dir = (std::filesystem::temp_directory_path() / "http-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"fetch_create", FetchCreate},
                               {"fetch_step", FetchStep},
                               {"fetch_http", FetchHttp},
                               {"fetch_image", FetchImage}});
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord fetcher;
    // The names tie each event to its function and must match the entries given to the module
    // above.
    fetcher.events = {::Event(0, 0, "fetch_create"), ::Event(3, 0, "fetch_step"),
                      ::Event(7, 62, "fetch_http"), ::Event(7, 60, "fetch_image")};
    std::string error;
    EXPECT_TRUE(objects.Add("obj_fetcher", fetcher, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_fetcher", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_http", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "http";
    header.projectName = "http-game";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    RunnerTestOptions options;
    options.dataFile = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());
    options.frames = 2000;
    // Has to be set before the run, as FetchCreate builds both URLs from it.
    g_seen.baseUrl = server.Url("");
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    ASSERT_TRUE(g_seen.gotHttp) << run.Text();
    EXPECT_GE(g_seen.getId, 0);
    EXPECT_EQ(g_seen.id, g_seen.getId);
    EXPECT_EQ(g_seen.status, 0);
    EXPECT_EQ(g_seen.result, "fetched");
    EXPECT_EQ(g_seen.httpStatus, 200);
    EXPECT_EQ(g_seen.header, "test");
    ASSERT_TRUE(g_seen.gotImage) << run.Text();
    EXPECT_EQ(g_seen.spriteEventId, g_seen.spriteId);
    EXPECT_EQ(g_seen.spriteWidth, 12) << run.Text();
    std::filesystem::remove_all(dir);
}

// obj_ws: a WebSocket server and a framed ws client of it in one game.
struct WsSeen {
    int port = 0;
    double server = -1, client = -1, succeeded = -1;
    std::vector<int> types;
    std::vector<std::string> payloads;
    int frame = 0;
    bool synchronous = false;  // the client connects with network_connect and the game ends at once
    double connected = -999;
} g_ws;

// The server is created first so that the client finds something listening. The URL has no port;
// that goes in as its own argument.
void WsCreate(CInstance* self, CInstance*) {
    g_ws.server =
        CallBuiltinReal(self, "network_create_server", {ScriptReal(6), ScriptReal(g_ws.port), ScriptReal(4)});
    g_ws.client = CallBuiltinReal(self, "network_create_socket", {ScriptReal(6)});
    g_ws.connected = CallBuiltinReal(self, g_ws.synchronous ? "network_connect" : "network_connect_async",
                                     {ScriptReal(g_ws.client), ScriptText("ws://127.0.0.1"), ScriptReal(g_ws.port)});
}

// Ends the game when both packets are in, at frame 2000, or on the first step of a synchronous
// run, whose connect call has returned by then.
void WsStep(CInstance*, CInstance*) {
    if (++g_ws.frame >= 2000 || g_ws.payloads.size() == 2 || g_ws.synchronous) Run_RoomRequest() = -100;
    if (g_ws.payloads.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Type 4 reports how the async connect went and is the cue to send, since the client can't send
// before it is connected. Type 3 brings received data.
void WsNetwork(CInstance* self, CInstance*) {
    const int32_t map = AsyncEvent_CurrentMap();
    const int type = int(MapReal(self, map, "type"));
    g_ws.types.push_back(type);
    if (type == 4) {
        g_ws.succeeded = MapReal(self, map, "succeeded");
        for (const char* text : {"one", "two"}) {
            const double buffer =
                CallBuiltinReal(self, "buffer_create", {ScriptReal(16), ScriptReal(1), ScriptReal(1)});
            CallBuiltinReal(self, "buffer_write", {ScriptReal(buffer), ScriptReal(11), ScriptText(text)});
            // Three bytes go out, just the letters of "one" or "two", so whatever the write puts
            // after the text stays out of the payload.
            CallBuiltinReal(self, "network_send_packet",
                            {ScriptReal(g_ws.client), ScriptReal(buffer), ScriptReal(3)});
            CallBuiltinReal(self, "buffer_delete", {ScriptReal(buffer)});
        }
    } else if (type == 3) {
        IBuffer* buffer = Buffer_Get(int32_t(MapReal(self, map, "buffer")));
        if (buffer != nullptr)
            g_ws.payloads.emplace_back(reinterpret_cast<const char*>(buffer->Data()),
                                       size_t(MapReal(self, map, "size")));
    }
}

// Both WebSocket tests run this game and differ in g_ws and the frame limit. The module must hold
// ws_create, ws_step and ws_async, the names the events use.
std::string WriteWsGame(const std::string& dir, const CompiledTestModule& module) {
    std::filesystem::remove_all(dir);
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord peer;
    peer.events = {::Event(0, 0, "ws_create"), ::Event(3, 0, "ws_step"), ::Event(7, 68, "ws_async")};
    std::string error;
    EXPECT_TRUE(objects.Add("obj_ws", peer, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_ws", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_ws", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "ws";
    header.projectName = "ws-game";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());
}

TEST_F(HttpGame, WebSocketServerAndClientInOneGame) {
    const std::string dir = (std::filesystem::temp_directory_path() / "ws-game").string();
    CompiledTestModule module({{"ws_create", WsCreate}, {"ws_step", WsStep}, {"ws_async", WsNetwork}});
    RunnerTestOptions options;
    options.dataFile = WriteWsGame(dir, module);
    options.frames = 2000;
    // The tests share g_ws, so a frame count, payload or synchronous flag left by another run
    // could end this game early. The reset also clears the port, which is why that is set
    // afterwards.
    g_ws = WsSeen{};
    g_ws.port = FreePort();
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_ws.succeeded, 1) << run.Text();
    // Compares the whole list, so a handshake message leaking into the data events would fail too.
    EXPECT_EQ(g_ws.payloads, (std::vector<std::string>{"one", "two"})) << run.Text();
    EXPECT_TRUE(run.Logged("WebSocket connection established", true)) << run.Text();
    EXPECT_TRUE(run.Logged("WebSocket handshake completed, switching to WS protocol.", true));
    std::filesystem::remove_all(dir);
}

// A synchronous connect says what it waits for, then waits until the game's own server (polled
// while it waits) takes the client.
TEST_F(HttpGame, WebSocketSynchronousConnectSaysWhatItWaitsFor) {
    const std::string dir = (std::filesystem::temp_directory_path() / "ws-sync-game").string();
    CompiledTestModule module({{"ws_create", WsCreate}, {"ws_step", WsStep}, {"ws_async", WsNetwork}});
    RunnerTestOptions options;
    options.dataFile = WriteWsGame(dir, module);
    options.frames = 10;
    g_ws = WsSeen{};
    g_ws.port = FreePort();
    g_ws.synchronous = true;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_GE(g_ws.connected, 0) << run.Text();
    // Built after the run, because the client's number isn't known before. The log names the bare
    // host, without the scheme of the URL.
    const std::string waiting = "Socket(" + std::to_string(int(g_ws.client)) +
                                "): Waiting for synchronous connection to 127.0.0.1 to complete...\n";
    EXPECT_TRUE(run.Logged(waiting)) << run.Text();
    std::filesystem::remove_all(dir);
}

}  // namespace
