// The leaderboard extension loaded by the engine as the game declares it (content/extensions), with
// a table that records the async events it queues: uploads are ranked in downloads, kept over a
// reload, the best 100 per board stay, the player's name comes from the package option, and a
// damaged score file is put aside and replaced. A whole game uploads and receives the ranked board
// through the runner's own table and async events.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "collections/async_load.h"
#include "extension/extension_interface.h"
#include "core/runtime/script_string.h"
#include "extension_records.h"
#include "files/load_save.h"
#include "objects/event_dispatch.h"
#include "runner/compiled_game_support.h"
#include "runner/extension_services.h"
#include "runner/test_entry.h"
#include "support/extension_test_support.h"
#include "support/game_data_fixture.h"
#include "test_paths.h"

using namespace gamedata;

namespace {

// Drives the leaderboard library through the engine's extension loader and checks the async
// replies it queues. In the direct tests the runner table is filled as usual and two of its
// entries are then replaced, so building a map and posting an event append to g_maps and g_events,
// which the tests read back. Load has to run before Call, because Call looks functions up by name
// among the loaded packages. The last test leaves the recording table out and runs a whole game,
// whose step and async functions note what they see in g_game.
constexpr const char* kBoard = "StellaneTopScore";

// One queued async event: its kind and the map's entries as texts ("7" for the real 7).
struct Event {
    int32_t kind = 0;
    std::map<std::string, std::string> values;
};
std::vector<std::map<std::string, std::string>> g_maps;
// Events stand in the order they were posted, so back() is the reply to the latest call. A
// reference into the vector holds until the next post, as push_back may move the elements.
std::vector<Event> g_events;

// Uses the default stream format of six significant digits, so 50.0 becomes "50". Expected ids and
// scores go through this function too, which makes the two sides comparable as texts.
std::string NumberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Reads count entries of three arguments each: key, double, text. va_arg checks nothing, so the
// order and types here must match what the caller passes. The returned index is the map handle
// that RecordPost takes.
int32_t RecordMap(int32_t count, ...) {
    va_list args;
    va_start(args, count);
    std::map<std::string, std::string> map;
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        // A null text marks a number, so (key, 7.0, null) is stored as "7"; otherwise the text
        // wins and the number is ignored. emplace keeps the first value if a key comes twice.
        map.emplace(key, text != nullptr ? std::string(text) : NumberText(real));
    }
    va_end(args);
    g_maps.push_back(std::move(map));
    return static_cast<int32_t>(g_maps.size() - 1);
}

void RecordPost(int32_t map, int32_t kind) {
    Event event;
    event.kind = kind;
    // The map is copied, so its handle stays usable after the post. An unknown handle still
    // records an event, but without values, and a later at() on it throws instead of reading
    // outside g_maps.
    if (map >= 0 && map < static_cast<int32_t>(g_maps.size())) event.values = g_maps[static_cast<size_t>(map)];
    g_events.push_back(std::move(event));
}

void RecordingTable(QPRunnerInterface* table) {
    // The fill comes first, so that it cannot put the regular functions back over the two
    // recording ones.
    RunnerInterface_Fill(table);
    table->mapNewFrom = RecordMap;
    table->asyncPostMap = RecordPost;
}

struct Entry {
    std::string name;
    double score;
    int rank;
};
// Takes the "entries" text of a download reply, a JSON object holding an array that is also called
// "entries". Text that does not parse, or has no such key, gives an empty vector, so callers check
// the size before indexing.
std::vector<Entry> Entries(const std::string& text) {
    std::vector<Entry> entries;
    json_object* root = json_tokener_parse(text.c_str());
    json_object* list = nullptr;
    if (root != nullptr && json_object_object_get_ex(root, "entries", &list)) {
        for (size_t i = 0; i < json_object_array_length(list); ++i) {
            json_object* item = json_object_array_get_idx(list, i);
            json_object *name, *score, *rank;
            json_object_object_get_ex(item, "name", &name);
            json_object_object_get_ex(item, "score", &score);
            json_object_object_get_ex(item, "rank", &rank);
            entries.push_back({json_object_get_string(name), json_object_get_double(score), json_object_get_int(rank)});
        }
    }
    // list and its items are borrowed from root, so root is released after the rows have copied
    // their names. A null root is accepted here.
    json_object_put(root);
    return entries;
}

// m_packages is an editable copy of the declared packages: a test may change a record before Load,
// which writes the records into a new data file.
class LeaderboardTest : public LibrarySuite<LeaderboardTest> {
protected:
    static void SetUpTestSuite() {
        OpenDirectory("leaderboard-program", {{QP_LEADERBOARD_LIBRARY, "libleaderboard.so"}});
    }
    void SetUp() override {
        LibrarySuite::SetUp();
        LoadSave_SetGameName("leaderboard-test");
        m_store = Win32_GetSaveDirectory() + "leaderboard_scores.json";
        // Scores outlive the process, so a store left by an earlier run would add rows to the
        // boards. A leftover ".bad" file would satisfy the check in
        // DamagedStoreIsPutAsideAndReplaced by itself.
        std::filesystem::remove(m_store);
        std::filesystem::remove(m_store + ".bad");
        Extension_SetInterfaceFiller(RecordingTable);
        std::string error;
        ASSERT_TRUE(SourceTree_ReadExtensions(QP_SOURCE_DIR "/content", &m_packages, &error)) << error;
        // The option test indexes m_packages[0] and relies on this check.
        ASSERT_EQ(m_packages.size(), 1u);
    }
    void TearDown() override {
        // The library is freed before the recorded events are cleared, so anything posted while it
        // is being freed does not reach the next test.
        Extension_FreeAll();
        Extension_SetInterfaceFiller(nullptr);
        LoadSave_ResetRoots();
        g_maps.clear();
        g_events.clear();
    }

    // Loads the packages as the game data file declares them (the library's store is opened).
    void Load() {
        // A test may call Load again after Extension_FreeAll to open the store anew. The built
        // bytes live in m_data and so outlast this call. A failed ASSERT in here ends Load, not
        // the test that called it.
        GameDataBuilder builder;
        WriteExtensions(builder, m_packages);
        ASSERT_TRUE(m_data.Build(builder));
        const DataChunk* chunk = m_data.Find("EXTN");
        std::string error;
        ASSERT_TRUE(Extension_LoadPackages(m_data.bytes.data(), m_data.bytes.size(), chunk->payloadOffset, chunk->size,
                                           &error))
            << error;
        Extension_InitNative();
    }
    // With no text the function is called without arguments; with one it gets exactly three: text,
    // a, b. The real field is returned without looking at the result's kind, so this suits
    // functions that return a number.
    double Call(const char* name, const char* text = nullptr, double a = 0, double b = 0) {
        const int32_t id = Extension_FindFunction(name);
        EXPECT_GE(id, 0) << name;
        RValue args[3];
        int32_t count = 0;
        if (text != nullptr) {
            RValue_FromText(args[0], text);
            RValue_FromReal(args[1], a);
            RValue_FromReal(args[2], b);
            count = 3;
        }
        RValue result;
        RValue_InitUndefined(result);
        EXPECT_TRUE(Extension_CallByIndex(nullptr, nullptr, id, count, args, result));
        // Bounded by count, not by the array size, because the elements of args are left unset
        // when there is no text.
        for (int32_t i = 0; i < count; ++i) RValue_Release(args[i]);
        return result.real;
    }
    double Upload(double score) { return Call("steam_upload_score_ext", kBoard, score, 1); }
    // first and last are ranks and both are included: with three rows on the board, (2, 2) gives
    // one row and (1, 10) gives three. The reply is read from the back of g_events, so it has to
    // be queued before the call returns.
    std::vector<Entry> Download(double first, double last) {
        const double id = Call("steam_download_scores", kBoard, first, last);
        EXPECT_GE(id, 1);
        EXPECT_FALSE(g_events.empty());
        const Event& event = g_events.back();
        EXPECT_EQ(event.kind, 69);
        EXPECT_EQ(event.values.at("event_type"), "leaderboard_download");
        EXPECT_EQ(event.values.at("id"), NumberText(id));
        return Entries(event.values.at("entries"));
    }

    std::vector<ExtensionPackageRecord> m_packages;
    BuiltGameData m_data;
    std::string m_store;
};

TEST_F(LeaderboardTest, UploadsAreRankedInDownloadsAndKeptOverAReload) {
    ExtensionCapture capture;
    Load();
    EXPECT_EQ(Call("steam_initialised"), 1.0) << capture.Text();
    EXPECT_EQ(Call("steam_stats_ready"), 1.0);
    EXPECT_EQ(Call("steam_is_overlay_enabled"), 0.0);
    EXPECT_EQ(Call("steam_is_overlay_activated"), 0.0);
    EXPECT_EQ(Call("steam_update"), 0.0);

    double ids[3];
    const double scores[3] = {50, 200, 120};
    for (int i = 0; i < 3; ++i) {
        ids[i] = Upload(scores[i]);
        EXPECT_GE(ids[i], 1.0);
        // One event more per upload shows that the reply is queued during the call itself.
        ASSERT_EQ(g_events.size(), size_t(i + 1));
        const Event& event = g_events.back();
        EXPECT_EQ(event.kind, 69);
        EXPECT_EQ(event.values.at("event_type"), "leaderboard_upload");
        // The number returned by the upload comes back as post_id, which lets a game match replies
        // to its calls.
        EXPECT_EQ(event.values.at("post_id"), NumberText(ids[i]));
        EXPECT_EQ(event.values.at("success"), "1");
        EXPECT_EQ(event.values.at("updated"), "1");
        EXPECT_EQ(event.values.at("lb_name"), kBoard);
        EXPECT_EQ(event.values.at("score"), NumberText(scores[i]));
    }
    EXPECT_LT(ids[0], ids[1]);

    std::vector<Entry> rows = Download(1, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].score, 200);
    EXPECT_EQ(rows[1].score, 120);
    EXPECT_EQ(rows[2].score, 50);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i)].rank, i + 1);
        EXPECT_EQ(rows[size_t(i)].name, "PLAYER");
    }
    EXPECT_EQ(Download(2, 2).size(), 1u);

    // After this the rows can be there again only if the library stored them: 50, 200 and 120 were
    // uploaded before the free and nothing after it.
    Extension_FreeAll();
    Load();
    rows = Download(1, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].score, 200);
    EXPECT_EQ(capture.Count("leaderboard:"), 0) << capture.Text();
}

TEST_F(LeaderboardTest, EachBoardKeepsItsBestHundredRows) {
    Load();
    // Of the scores 1 to 105 the five lowest drop out, which leaves 105 down to 6.
    for (int score = 1; score <= 105; ++score) Upload(score);
    std::vector<Entry> rows = Download(1, 200);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().score, 105);
    EXPECT_EQ(rows.back().score, 6);
    Upload(3);
    EXPECT_EQ(g_events.back().values.at("updated"), "0");  // below every kept row
    // The board already holds a 50, so this adds a second row with that score. That makes 101
    // rows, the 6 falls out and 7 becomes the last one.
    Upload(50);
    EXPECT_EQ(g_events.back().values.at("updated"), "1");
    rows = Download(1, 200);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.back().score, 7);
}

TEST_F(LeaderboardTest, PlayerNameComesFromThePackageOption) {
    ASSERT_EQ(m_packages[0].options.size(), 1u);
    // Has to happen before Load, which copies the option's value into the data file.
    m_packages[0].options[0].value = "ada";
    Load();
    Upload(10);
    const std::vector<Entry> rows = Download(1, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "ada");
}

TEST_F(LeaderboardTest, DamagedStoreIsPutAsideAndReplaced) {
    // An ofstream does not create missing directories, and on a first run the save directory may
    // not exist yet.
    std::filesystem::create_directories(std::filesystem::path(m_store).parent_path());
    // The text is valid JSON, but its row has a number as name and no score, so the damage lies in
    // the content and not in the syntax. The temporary stream closes at the end of the statement,
    // before Load reads the file.
    std::ofstream(m_store) << "{\"version\": 1, \"next\": 1, \"boards\": {\"b\": [ {\"name\": 5} ]}}";
    ExtensionCapture capture;
    Load();
    EXPECT_EQ(capture.Count("leaderboard: the score file " + m_store + " is damaged"), 1) << capture.Text();
    EXPECT_TRUE(std::filesystem::exists(m_store + ".bad"));
    EXPECT_EQ(Call("steam_initialised"), 1.0);
    EXPECT_TRUE(Download(1, 10).empty());
    Upload(77);
    Extension_FreeAll();
    Load();
    const std::vector<Entry> rows = Download(1, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 77);
    // Still one message after the second load, so the file written since then was read without
    // complaint.
    EXPECT_EQ(capture.Count("is damaged"), 1);
}

// ---- a whole game

// The game calls the library as compiled code does and takes its replies as Steam async events
// (type 7, subtype 69), reading async_load: three uploads, then a download of the ranked board.
struct GameSeen {
    int frame = 0;
    std::vector<std::string> uploads;  // "post_id score success" per upload reply
    std::string entries;               // the download reply's entries text
    // Starts at -1, whose text differs from an empty downloadReplyId, so a download that was never
    // asked for fails the comparison at the end.
    double downloadId = -1;
    std::string downloadReplyId;
};
GameSeen g_game;

// Takes over the arguments and releases them after the call, so callers can pass fresh ScriptText
// values without keeping them. A result that is not a real gives -1.
double CallExtension(CInstance* self, const char* name, std::vector<RValue> args) {
    const int32_t id = Extension_FindFunction(name);
    EXPECT_GE(id, 0) << name;
    RValue result;
    RValue_InitUndefined(result);
    Extension_CallByIndex(self, self, id, int32_t(args.size()), args.data(), result);
    for (RValue& a : args) RValue_Release(a);
    return RValue_Kind(result) == VALUE_REAL ? result.real : -1;
}

// Meant for use inside the async event, while AsyncEvent_CurrentMap names that event's map. A
// value that is neither string nor real gives "?".
std::string MapText(CInstance* self, const char* key) {
    RValue value = CallBuiltin(self, "ds_map_find_value", {ScriptReal(AsyncEvent_CurrentMap()), ScriptText(key)});
    std::string text = RValue_Kind(value) == VALUE_STRING ? value.str->text
                       : RValue_Kind(value) == VALUE_REAL ? NumberText(value.real)
                                                           : "?";
    // The text has been copied by now; releasing the value earlier could free the string it was
    // read from.
    RValue_ReleaseIfCounted(value);
    return text;
}

// Uploads go out in frame 1 and the download in frame 3, which leaves steps between them for the
// upload replies. The room request follows from frame 6 on, within the ten frames the test allows.
void GameStep(CInstance* self, CInstance*) {
    ++g_game.frame;
    if (g_game.frame == 1) {
        for (double score : {50.0, 200.0, 120.0}) {
            CallExtension(self, "steam_upload_score_ext", {ScriptText(kBoard), ScriptReal(score), ScriptReal(1)});
        }
    }
    if (g_game.frame == 3) {
        g_game.downloadId =
            CallExtension(self, "steam_download_scores", {ScriptText(kBoard), ScriptReal(1), ScriptReal(10)});
    }
    if (g_game.frame >= 6) Run_RoomRequest() = -100;
}

void GameAsync(CInstance* self, CInstance*) {
    const std::string type = MapText(self, "event_type");
    if (type == "leaderboard_upload") {
        // The parts are joined by single spaces, as in "1 50 1". The test's checks for " 50 " and
        // for a trailing " 1" depend on this form.
        g_game.uploads.push_back(MapText(self, "post_id") + " " + MapText(self, "score") + " " +
                                 MapText(self, "success"));
    } else if (type == "leaderboard_download") {
        g_game.entries = MapText(self, "entries");
        g_game.downloadReplyId = MapText(self, "id");
    }
}

class LeaderboardGame : public GameRunTest {};

TEST_F(LeaderboardGame, AGameUploadsScoresAndReceivesTheRankedBoard) {
    const std::string dir = (std::filesystem::temp_directory_path() / "leaderboard-game").string();
    std::filesystem::remove_all(dir);
    // These names tie the functions to the object's events below and must match the code names
    // given there.
    CompiledTestModule module({{"lb_step", GameStep}, {"lb_async", GameAsync}});
    std::string error;
    std::vector<ExtensionPackageRecord> packages;
    ASSERT_TRUE(SourceTree_ReadExtensions(QP_SOURCE_DIR "/content", &packages, &error)) << error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord scorer;
    // The leading :: is needed, because plain Event means the recording struct of this namespace.
    // The arguments are type, subtype and code name.
    scorer.events = {::Event(3, 0, "lb_step"), ::Event(7, 69, "lb_async")};
    EXPECT_TRUE(objects.Add("obj_scorer", scorer, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_scorer", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_scores", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "scores";
    header.projectName = "leaderboard-game";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    RunnerTestOptions options;
    options.dataFile = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames(),
                                           [&](GameDataBuilder& builder) { WriteExtensions(builder, packages); });
    // copy_file does not create directories, so this waits until the game has been written into
    // dir, which was removed above.
    std::filesystem::copy_file(QP_LEADERBOARD_LIBRARY, dir + "/libleaderboard.so",
                               std::filesystem::copy_options::overwrite_existing);
    // The same name as header.projectName, so that the store removed here is the one the run will
    // use. The roots are reset before the run starts.
    LoadSave_SetGameName("leaderboard-game");
    const std::string store = Win32_GetSaveDirectory() + "leaderboard_scores.json";
    LoadSave_ResetRoots();
    std::filesystem::remove(store);
    g_game = GameSeen{};
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    ASSERT_EQ(g_game.uploads.size(), 3u) << run.Text();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(g_game.uploads[i].substr(g_game.uploads[i].size() - 2), " 1") << i;
    // The spaces on both sides keep the match to the whole score field, so a score of 150 would
    // not pass.
    EXPECT_NE(g_game.uploads[0].find(" 50 "), std::string::npos) << g_game.uploads[0];
    EXPECT_EQ(g_game.downloadReplyId, NumberText(g_game.downloadId));
    const std::vector<Entry> rows = Entries(g_game.entries);
    ASSERT_EQ(rows.size(), 3u) << g_game.entries;
    EXPECT_EQ(rows[0].score, 200);
    EXPECT_EQ(rows[1].score, 120);
    EXPECT_EQ(rows[2].score, 50);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i)].rank, i + 1);
        EXPECT_EQ(rows[size_t(i)].name, "PLAYER");
    }
    EXPECT_FALSE(run.Logged("leaderboard:", true)) << run.Text();
    std::filesystem::remove(store);
}

}  // namespace
