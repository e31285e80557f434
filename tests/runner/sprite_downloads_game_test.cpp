// Sprites added from damaged images and failed downloads in a running game: a damaged JPEG (its start
// marker followed by a marker the decoder refuses) added from a file answers -1, and served by a
// server of the test on 127.0.0.1 it ends in the image-loaded event with the decode failure on the
// debug console; a download from a closed port says why it failed. The game runs on through all of
// them.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "collections/async_load.h"
#include "compiled_game_support.h"
#include "core/runtime/room_request.h"
#include "files/load_save.h"
#include "net/http_test_server.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// The start of a JPEG, then a marker code no decoder knows (0x02) and bytes after it.
const std::string kDamagedJpeg = std::string("\xFF\xD8\xFF\x02", 4) + std::string(60, 'a');

struct Seen {
    std::string damagedUrl, closedUrl;
    double fromFile = -2, fromUrl = -2, fromClosedPort = -2;
    std::vector<double> loaded;  // the sprite ids of the image-loaded events
    double framesOfUrl = -2;
    int frame = 0;
} g_seen;

// A port nothing listens on: one the system hands out, closed again.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

RValue Add(CInstance* self, const std::string& name) {
    return CallBuiltin(self, "sprite_add", {ScriptText(name.c_str()), ScriptReal(1), ScriptReal(0), ScriptReal(0),
                                            ScriptReal(0), ScriptReal(0)});
}

double Real(RValue v) {
    const double real = RValue_Kind(v) == VALUE_REAL ? v.real : -999;
    RValue_ReleaseIfCounted(v);
    return real;
}

void LoaderCreate(CInstance* self, CInstance*) {
    LoadSave_WriteSaveFile("damaged.jpg", kDamagedJpeg.data(), kDamagedJpeg.size());
    g_seen.fromFile = Real(Add(self, "damaged.jpg"));
    g_seen.fromUrl = Real(Add(self, g_seen.damagedUrl));
    g_seen.fromClosedPort = Real(Add(self, g_seen.closedUrl));
}

void LoaderStep(CInstance*, CInstance*) {
    if (++g_seen.frame >= 2000 || g_seen.loaded.size() == 2) Run_RoomRequest() = -100;
    if (g_seen.loaded.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void LoaderImage(CInstance* self, CInstance*) {
    const double id = CallBuiltinReal(self, "ds_map_find_value",
                                      {ScriptReal(AsyncEvent_CurrentMap()), ScriptText("id")});
    g_seen.loaded.push_back(id);
    if (id == g_seen.fromUrl) g_seen.framesOfUrl = CallBuiltinReal(self, "sprite_get_number", {ScriptReal(id)});
}

class SpriteDownloadsGame : public GameRunTest {};

TEST_F(SpriteDownloadsGame, DamagedImagesAndFailedDownloadsFailTheLoadNotTheGame) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    TestHttpServer server(false, [](const SeenRequest&, TestConnection& c) {
        c.Send(TestHttpServer::Response(200, kDamagedJpeg, "Content-Type: image/jpeg\r\n"));
    });
    const std::string dir = (std::filesystem::temp_directory_path() / "sprite-downloads-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module(
        {{"loader_create", LoaderCreate}, {"loader_step", LoaderStep}, {"loader_image", LoaderImage}});
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord loader;
    loader.events = {Event(0, 0, "loader_create"), Event(3, 0, "loader_step"), Event(7, 60, "loader_image")};
    std::string error;
    ASSERT_TRUE(objects.Add("obj_loader", loader, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_loader", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    ASSERT_TRUE(rooms.Add("rm_loads", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "downloads";
    header.windowWidth = header.windowHeight = 32;
    header.roomOrder = {0};
    g_seen = Seen{};
    g_seen.damagedUrl = server.Url("/damaged.jpg");
    g_seen.closedUrl = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/gone.png";
    RunnerTestOptions options;
    options.dataFile = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());
    options.frames = 2000;
    const RunnerTestResult run = Runner_RunForTest(options);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g_seen.fromFile, -1) << run.Text();
    EXPECT_GE(g_seen.fromUrl, 0);
    EXPECT_GE(g_seen.fromClosedPort, 0);
    ASSERT_EQ(g_seen.loaded.size(), 2u) << run.Text();
    EXPECT_EQ(g_seen.framesOfUrl, 0) << run.Text();
    EXPECT_TRUE(run.Logged("Failed to decode data in Sprite_Add " + g_seen.damagedUrl + "\n")) << run.Text();
    EXPECT_TRUE(run.Logged("HttpError:", true)) << run.Text();
}

}  // namespace
