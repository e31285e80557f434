// A whole game over the runner's test entry: an object with a networking async event (other, 68)
// runs a framed server and an async client in one game, and sees the connect result, the server's
// connect, the data and the disconnect.
#include <algorithm>
#include <filesystem>
#include <map>

#include "collections/async_load.h"
#include "collections/ds_map.h"
#include "core/runtime/room_request.h"
#include "files/buffer_table.h"
#include "net/net_test_support.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

struct GameSeen {
    int port = 0;
    double server = -1, client = -1;
    std::vector<int> types;
    std::string payload;
    double succeeded = -1;
    int frame = 0;
    std::map<CInstance*, int> heard;  // obj_ear instances: networking events each received
    int deafHeard = 0;
    bool disconnected = false;
    double kept = -1;          // the map a handler made after destroying async_load
    bool keptTookTheId = false;
    double keptAfter = -1;     // its pair, read at the next step
};
GameSeen g_seen;

double MapReal(const char* key, int32_t id = AsyncEvent_CurrentMap()) {
    CDS_Map* map = DsMap_Find(id);
    RValue name;
    RValue_FromText(name, key);
    MapEntry* entry = map != nullptr ? map->Find(name) : nullptr;
    RValue_Release(name);
    return entry != nullptr && RValue_Kind(entry->value) == VALUE_REAL ? entry->value.real : -999;
}

// obj_peer is object 0, obj_ear 1, obj_deaf 2.
void GameCreate(CInstance* self, CInstance*) {
    CallBuiltinReal(self, "instance_deactivate_object", {ScriptReal(2)});
    g_seen.server = CallBuiltinReal(self, "network_create_server", {ScriptReal(0), ScriptReal(g_seen.port), ScriptReal(4)});
    g_seen.client = CallBuiltinReal(self, "network_create_socket", {ScriptReal(0)});
    CallBuiltinReal(self, "network_connect_async",
                    {ScriptReal(g_seen.client), ScriptText("127.0.0.1"), ScriptReal(g_seen.port)});
}

void GameStep(CInstance*, CInstance*) {
    if (g_seen.kept >= 0 && g_seen.keptAfter == -1) g_seen.keptAfter = MapReal("kept", int32_t(g_seen.kept));
    if (++g_seen.frame >= 400 || g_seen.disconnected) Run_RoomRequest() = -100;
}

void GameNetwork(CInstance* self, CInstance*) {
    const int type = int(MapReal("type"));
    g_seen.types.push_back(type);
    // An instance made by a handler does not receive the event being delivered.
    if (g_seen.types.size() == 1) {
        CallBuiltinReal(self, "instance_create_depth", {ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(1)});
        // A handler may destroy async_load and make a map of its own, which takes the freed id: the
        // end of the delivery leaves that map alone.
        const double load = AsyncEvent_CurrentMap();
        CallBuiltinReal(self, "ds_map_destroy", {ScriptReal(load)});
        g_seen.kept = CallBuiltinReal(self, "ds_map_create");
        g_seen.keptTookTheId = g_seen.kept == load;
        CallBuiltinReal(self, "ds_map_add", {ScriptReal(g_seen.kept), ScriptText("kept"), ScriptReal(7)});
    }
    if (type == 4) {
        g_seen.succeeded = MapReal("succeeded");
        const int32_t buffer = CallBuiltinReal(self, "buffer_create", {ScriptReal(64), ScriptReal(0), ScriptReal(1)});
        CallBuiltinReal(self, "buffer_write", {ScriptReal(buffer), ScriptReal(11), ScriptText("over the wire")});
        CallBuiltinReal(self, "network_send_packet", {ScriptReal(g_seen.client), ScriptReal(buffer), ScriptReal(14)});
        CallBuiltinReal(self, "buffer_delete", {ScriptReal(buffer)});
    } else if (type == 3) {
        IBuffer* buffer = Buffer_Get(int32_t(MapReal("buffer")));
        if (buffer != nullptr)
            g_seen.payload.assign(reinterpret_cast<const char*>(buffer->Data()), size_t(MapReal("size")));
        CallBuiltinReal(self, "network_destroy", {ScriptReal(g_seen.client)});
    } else if (type == 2) {
        g_seen.disconnected = true;  // the game ends at the next step, after every listener heard it
    }
}

void EarNetwork(CInstance* self, CInstance*) {
    ++g_seen.heard[self];
}
void DeafNetwork(CInstance*, CInstance*) {
    ++g_seen.deafHeard;
}

class NetworkGame : public GameRunTest {};

TEST_F(NetworkGame, AFramedServerAndAnAsyncClientInOneGame) {
    const std::string dir = (std::filesystem::temp_directory_path() / "network-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"net_create", GameCreate},
                               {"net_step", GameStep},
                               {"net_async", GameNetwork},
                               {"ear_async", EarNetwork},
                               {"deaf_async", DeafNetwork}});
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord peer;
    peer.events = {::Event(0, 0, "net_create"), ::Event(3, 0, "net_step"), ::Event(7, 68, "net_async")};
    std::string error;
    EXPECT_TRUE(objects.Add("obj_peer", peer, std::nullopt, &error)) << error;
    ObjectRecord ear, deaf;
    ear.events = {::Event(7, 68, "ear_async")};
    deaf.events = {::Event(7, 68, "deaf_async")};
    EXPECT_TRUE(objects.Add("obj_ear", ear, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_deaf", deaf, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_ear", 0, 0), Place("obj_deaf", 0, 0), Place("obj_peer", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_net", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "net";
    header.projectName = "network-game";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    RunnerTestOptions options;
    options.dataFile = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());
    options.frames = 400;
    options.arguments = {"-networkdebug", "-debugoutput", dir + "/debug.txt"};
    g_seen = GameSeen{};
    g_seen.port = FreePort();
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // In one engine the server accepts the reply (type 1) and sends its answer in the same step; the
    // client reads the answer, and posts its result (type 4), after it.
    EXPECT_EQ(g_seen.types, (std::vector<int>{1, 4, 3, 2})) << run.Text();
    EXPECT_EQ(g_seen.succeeded, 1);
    EXPECT_TRUE(g_seen.keptTookTheId);
    EXPECT_EQ(g_seen.keptAfter, 7) << "the handler's own map outlives the delivery";
    EXPECT_EQ(g_seen.payload, std::string("over the wire\0", 14));
    EXPECT_LT(g_seen.frame, 400) << "the game ended on the disconnect";
    std::vector<int> heard;
    for (const auto& entry : g_seen.heard) heard.push_back(entry.second);
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<int>{3, 4})) << "the placed ear hears all four, the one made in a handler the later three";
    EXPECT_EQ(g_seen.deafHeard, 0) << "a deactivated instance hears nothing";
    EXPECT_TRUE(run.Logged("RCV : ", true)) << "-networkdebug dumps what arrives";
    EXPECT_EQ(Network_SlotsInUse(), 0) << "shutdown frees every slot";
    std::filesystem::remove_all(dir);
}

}  // namespace
